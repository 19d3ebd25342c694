#include "ui/term_text.h"

#include "platform/codec.h"

#include <wchar.h>

namespace vanta::ui {

char32_t DisplayCode(char32_t code) {
  code = platform::VisibleChar(code);
  if (code < 0x7F) return code;
  const int w = wcwidth(static_cast<wchar_t>(code));
  if (w < 0) return 0xFFFD;
  return code;
}

int CellWidth(char32_t code) {
  if (code < 0x7F) return 1;
  const int w = wcwidth(static_cast<wchar_t>(code));
  if (w < 0) return 1;  // drawn as U+FFFD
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
    if (used + g.width > cells) break;
    used += g.width;
    AppendUtf8(out, g.code);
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
    if (i >= glyphs.size()) break;
    // glyphs[i] does not fit; combining marks always fit, so they stay with the character before.
    std::size_t next = i;
    if (last_blank > start && last_blank < i && last_blank - start >= (i - start) / 2) next = last_blank;
    if (next == start) next = start + 1;  // always make progress
    rows.push_back(next);
    start = next;
  }
  return rows;
}

}  // namespace vanta::ui
