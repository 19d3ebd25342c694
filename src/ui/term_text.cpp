/*
 * Decodes text into glyphs by the platform's display rule, each with the code to draw, its cells
 * and its byte span. Widths, fitted prefixes, display UTF-8 and row breaks are all built on that
 * glyph list. Cell widths come from wcwidth, so they follow the C library's current locale. A
 * separate path rewrites text set in a symbol-encoded font, one byte at a time, through a lookup
 * table.
 */
#include "ui/term_text.h"

#include "platform/codec.h"

#include <wchar.h>

#include <algorithm>

namespace vanta::ui {

char32_t DisplayCode(char32_t code) {
  code = platform::VisibleChar(code);
  if (code < 0x7F) return code;
  const int w = wcwidth(static_cast<wchar_t>(code));
  // A negative wcwidth means the locale cannot print the character, so U+FFFD is drawn instead.
  if (w < 0) return 0xFFFD;
  return code;
}

int CellWidth(char32_t code) {
  if (code < 0x7F) return 1;
  const int w = wcwidth(static_cast<wchar_t>(code));
  if (w < 0) return 1;  // drawn as U+FFFD
  // AppendGlyphs measures the drawn code, so a replacement is measured rather than the original.
  // Any width above 2 is capped at 2.
  return w > 2 ? 2 : w;
}

void AppendGlyphs(std::string_view text, std::vector<Glyph>& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t cp = platform::ReadDisplayChar(text, pos, &len);
    Glyph g;
    g.code = DisplayCode(cp);
    g.width = static_cast<uint8_t>(CellWidth(g.code));
    // The offset is relative to text, so Wrap adds its slice start back.
    g.offset = static_cast<uint32_t>(pos);
    g.bytes = static_cast<uint8_t>(len);
    out.push_back(g);
    pos += len;
  }
}

std::vector<Glyph> DecodeGlyphs(std::string_view text) {
  std::vector<Glyph> out;
  out.reserve(text.size());
  AppendGlyphs(text, out);
  return out;
}

int DisplayWidth(std::string_view text) {
  int cells = 0;
  for (const Glyph& g : DecodeGlyphs(text)) cells += g.width;
  return cells;
}

void AppendUtf8(std::string& out, char32_t cp) { platform::AppendUtf8(out, static_cast<uint32_t>(cp)); }

std::string DisplayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const Glyph& g : DecodeGlyphs(text)) AppendUtf8(out, g.code);
  return out;
}

std::string FitWidth(std::string_view text, int cells) {
  std::string out;
  int used = 0;
  for (const Glyph& g : DecodeGlyphs(text)) {
    // Stops at the first glyph that overflows. "ab" followed by a wide character in 3 cells gives
    // "ab", leaving one cell empty, and nothing after the wide character is taken.
    if (used + g.width > cells) break;
    used += g.width;
    AppendUtf8(out, g.code);
  }
  return out;
}

namespace {
// The classic Symbol font's characters for 0x20..0x7E and 0xA0..0xFE (0 where it has none).
constexpr char16_t kSymbolLow[0x5F] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C,
};
// Indexed by code - 0xA0, covering 0xA0..0xFE as kSymbolLow covers 0x20..0x7E; an entry of 0
// leaves the code unchanged.
constexpr char16_t kSymbolHigh[0x5F] = {
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194,
    0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118,
    0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4,
    0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x27E8, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0,      0x27E9, 0x222B, 0x2320,
    0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD,
};
}  // namespace

bool IsSymbolEncodedFace(std::string_view face) {
  static constexpr std::string_view kFaces[] = {"Symbol", "OpenSymbol", "StarSymbol", "Standard Symbols PS",
                                                "Standard Symbols L"};
  for (std::string_view f : kFaces)
    if (f.size() == face.size() && std::equal(f.begin(), f.end(), face.begin(), [](char a, char b) {
          // Lengths must match, and each pair of bytes is compared with bit 0x20 set on both,
          // which ignores ASCII letter case.
          return (a | 0x20) == (b | 0x20);
        }))
      return true;
  return false;
}

char32_t SymbolFontChar(char32_t code) {
  char16_t mapped = 0;
  if (code >= 0x20 && code <= 0x7E) mapped = kSymbolLow[code - 0x20];
  else if (code >= 0xA0 && code <= 0xFE) mapped = kSymbolHigh[code - 0xA0];
  // Codes outside both ranges come back unchanged, so callers detect a mapping by comparing with
  // the input.
  return mapped ? mapped : code;
}

std::string SymbolFontText(std::string_view text) {
  std::string out;
  // Each mapped value fits in 16 bits, so it needs at most three UTF-8 bytes per input byte.
  out.reserve(text.size() * 3);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t cp = platform::ReadDisplayChar(text, pos, &len);
    if (len == 0) break;
    // A byte read as a character of the code page stands for itself, the font's code.
    const bool single = len == 1 && static_cast<unsigned char>(text[pos]) >= 0x80;
    const char32_t code = single ? static_cast<unsigned char>(text[pos]) : cp;
    // Anything the table leaves unchanged, including every code above 0xFF, keeps its source bytes
    // rather than display UTF-8.
    if (code <= 0xFF && SymbolFontChar(code) != code) AppendUtf8(out, SymbolFontChar(code));
    else out.append(text.substr(pos, len));
    pos += len;
  }
  return out;
}

std::vector<std::size_t> WrapGlyphs(const std::vector<Glyph>& glyphs, int width) {
  std::vector<std::size_t> rows{0};
  if (width < 2) width = 2;  // room for one wide character
  std::size_t start = 0;
  while (start < glyphs.size()) {
    int used = 0;
    std::size_t i = start;
    std::size_t last_blank = 0;  // index after the last blank in the row, 0 = none
    while (i < glyphs.size() && used + glyphs[i].width <= width) {
      used += glyphs[i].width;
      if (glyphs[i].code == ' ') last_blank = i + 1;
      ++i;
    }
    // All remaining glyphs fit, so this row is the last and no further start is recorded.
    if (i >= glyphs.size()) break;
    // glyphs[i] does not fit; combining marks always fit, so they stay with the character before.
    std::size_t next = i;
    // The blank is used only if at least half the fitting glyphs stay on the row. Width 10 over
    // "hello world again" fits ten glyphs, and 6 >= 5, so the next row starts at "world". A blank
    // at index 2 would give 3 < 5, and the row breaks at the width.
    if (last_blank > start && last_blank < i && last_blank - start >= (i - start) / 2) next = last_blank;
    if (next == start) next = start + 1;  // always make progress
    rows.push_back(next);
    start = next;
  }
  return rows;
}

}  // namespace vanta::ui
