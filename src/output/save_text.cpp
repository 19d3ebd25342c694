/*
 * Turns a window's text into the bytes of a saved file. WindowText copies the view's plain text
 * with CR LF line ends up to kWindowTextCap bytes, and WindowTextForFile passes that through the
 * display UTF-8 converter and trims it to the cap again. ViewAsRtf walks the styled runs twice:
 * first to number every font and colour used, then to write each run as an RTF group that refers
 * to those numbers.
 */
#include "output/save_text.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "output/show_text.h"
#include "output/text_view.h"
#include "platform/codec.h"

namespace vanta::output {

namespace {

// The face written for the view's default font: the terminal draws a fixed-pitch font.
constexpr const char* kDefaultFace = "Courier New";

// Colours are 0x00BBGGRR, so 0x0000FFFF gives "\red255\green255\blue0;".
void AppendColour(std::string& out, uint32_t c) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "\\red%u\\green%u\\blue%u;", c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu);
  out += buf;
}

// A font name as RTF text: the characters that end or open a group, and controls, go.
std::string FaceText(std::string_view face) {
  std::string out;
  for (char c : face)
    if (c != '\\' && c != '{' && c != '}' && c != ';' && static_cast<unsigned char>(c) >= 0x20) out += c;
  // A face with every character removed falls back to kDefaultFace, so a table entry always has a
  // name.
  return out.empty() ? std::string(kDefaultFace) : out;
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t code = platform::ReadDisplayChar(text, i, &len);
    // A length of 0 still moves one byte on, so the loop always advances.
    i += len == 0 ? 1 : len;
    if (code == '\n') {
      out += "\\par\n";
    } else if (code == '\t') {
      out += "\\tab ";
    } else if (code == '\\' || code == '{' || code == '}') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x20 || code == 0x7F) {
      continue;
    } else if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      // UTF-16 units, each as a signed 16-bit number.
      auto unit = [&out](uint32_t u) {
        out += "\\u";
        out += std::to_string(static_cast<int16_t>(static_cast<uint16_t>(u)));
        out += '?';
      };
      if (code > 0xFFFF) {
        const uint32_t v = static_cast<uint32_t>(code) - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
      } else {
        unit(code);
      }
    }
  }
}

}  // namespace

std::string WindowText(int n) {
  auto out = OutputOf(n);
  if (!out) return {};
  const std::string plain = out->view.PlainText();
  std::string text;
  text.reserve(std::min(plain.size(), kWindowTextCap) + 64);
  for (char c : plain) {
    // CR LF takes two bytes, so the check counts both; a line end that would pass the cap is
    // dropped with all text after it.
    const std::size_t add = c == '\n' ? 2 : 1;
    if (text.size() + add > kWindowTextCap) break;
    if (c == '\n') text += "\r\n";
    else text += c;
  }
  // Never end in the middle of a UTF-8 sequence.
  const std::size_t end = text.size();
  std::size_t lead = end;
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto c = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (end - (lead - 1) < want) text.resize(lead - 1);
  }
  return text;
}

std::string WindowTextForFile(int n) {
  std::string out;
  platform::AppendDisplayUtf8(out, WindowText(n), platform::kKeepLineEnds | platform::KeepControl('\t'));
  // Visible forms and CP1252 characters can make the text longer than the cap; the cut steps back
  // from out[end] past continuation bytes, so it falls just before a lead byte.
  if (out.size() > kWindowTextCap) {
    std::size_t end = kWindowTextCap;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
  }
  return out;
}

std::string ViewAsRtf(const TextView& view) {
  const std::vector<StyledRun> runs = view.Runs();

  // The tables: colours in order of first use (index 0 is RTF's "auto"), fonts by their index.
  std::map<uint32_t, int> colours;
  std::vector<uint32_t> colour_order;
  std::map<uint16_t, int> fonts;
  auto colour_index = [&](uint32_t c) {
    // Colours are keyed on the low 24 bits, and numbering starts at 1 because entry 0 is the empty
    // "auto" slot written as ";".
    auto [it, added] = colours.emplace(c & 0xFFFFFFu, static_cast<int>(colour_order.size()) + 1);
    if (added) colour_order.push_back(c & 0xFFFFFFu);
    return it->second;
  };
  // Font 0 is number 0 to match \deff0; any other font gets the next number on its first use.
  fonts.emplace(0, 0);
  for (const StyledRun& r : runs) {
    colour_index(r.format.colour);
    if (!r.format.no_background) colour_index(r.format.background);
    fonts.emplace(r.format.font, static_cast<int>(fonts.size()));
  }

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
  for (const auto& [index, number] : fonts) {
    const FontSpec spec = view.Font(index);
    out += "{\\f" + std::to_string(number) + "\\fmodern\\fcharset0 " + FaceText(spec.face) + ";}";
  }
  out += "}\n{\\colortbl ;";
  for (uint32_t c : colour_order) AppendColour(out, c);
  out += "}\n";

  for (const StyledRun& r : runs) {
    const CharFormat& f = r.format;
    out += "{\\f" + std::to_string(fonts[f.font]);
    // \fs is in half points, so a height of 10 becomes \fs20.
    out += "\\fs" + std::to_string(std::clamp<int>(f.height, 1, 1638) * 2);
    // The same masked key as in colour_index, so every lookup finds an entry from the first pass.
    out += "\\cf" + std::to_string(colours[f.colour & 0xFFFFFFu]);
    if (!f.no_background) out += "\\highlight" + std::to_string(colours[f.background & 0xFFFFFFu]);
    if (f.bold) out += "\\b";
    if (f.italic) out += "\\i";
    if (f.strikeout) out += "\\strike";
    switch (f.underline) {
      case Underline::None: break;
      case Underline::Single: out += "\\ul"; break;
      case Underline::Dotted: out += "\\uld"; break;
      case Underline::Double: out += "\\uldb"; break;
    }
    // The space ends the last control word, so the run's first letter is not read as part of it.
    out += ' ';
    AppendEscaped(out, r.text);
    out += '}';
  }
  out += "}\n";
  return out;
}

std::string WindowRtf(int n) {
  auto out = OutputOf(n);
  if (!out) return {};
  return ViewAsRtf(out->view);
}

}  // namespace vanta::output
