/*
 * Edits one line of UTF-8 text held as bytes, with a byte cursor that movement and deletion keep
 * on character boundaries through PrevChar and NextChar, which decode at most four bytes around a
 * position. Set and Insert cut incoming text with CutAt, so the line never grows past kMaxBytes.
 * An offered text stays until the first non-empty insert clears it, and any other edit or move
 * only ends the offer. VisibleStart keeps view_start_ between calls so the field scrolls only when
 * the cursor would leave it. InputHistory keeps typed lines and the draft being written while
 * browsing.
 */
#include "ui/line_editor.h"

#include <vector>

#include "text/ascii.h"
#include "ui/term_text.h"

namespace vanta::ui {

namespace {
using text::IsBlank;

// At most max bytes of text, never ending inside a UTF-8 sequence that continues after the cut.
std::string_view CutAt(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // The loop steps back at most three continuation bytes (10xxxxxx), the longest tail a four-byte
  // sequence can leave.
  std::size_t cut = max;
  while (cut > 0 && max - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // Example: for "aé" (61 C3 A9) cut at 2, byte 2 is a continuation, so cut moves to 1, where C3
  // leads a sequence, and "a" is returned. If the byte reached is ASCII or another continuation,
  // the cut goes back to max.
  if (cut < max && static_cast<unsigned char>(text[cut]) < 0xC0) cut = max;  // not a sequence after all
  return text.substr(0, cut);
}
}  // namespace

// The scroll position is reset too, since the old one may point inside or past the new text.
void LineEditor::Set(std::string_view text) {
  text_.assign(CutAt(text, kMaxBytes));
  cursor_ = text_.size();
  view_start_ = 0;
  offered_ = false;
}

void LineEditor::Offer(std::string_view text) {
  Set(text);
  offered_ = !text_.empty();
}

// The budget kMaxBytes - size() cannot underflow, because Set and Insert both keep the text within
// kMaxBytes. An empty insert while offered keeps the offered text but ends the offer. Yank goes
// through here, so yanking over an offered text replaces it.
bool LineEditor::Insert(std::string_view text) {
  if (offered_ && !text.empty()) {
    text_.clear();
    cursor_ = 0;
    view_start_ = 0;
  }
  offered_ = false;
  const std::string_view kept = CutAt(text, kMaxBytes - text_.size());
  text_.insert(cursor_, kept);
  cursor_ += kept.size();
  return kept.size() == text.size();
}

// Returns pos minus the byte length of the last glyph that DecodeGlyphs finds in the slice
// reaching back from pos over up to three continuation bytes, four bytes at most.
std::size_t LineEditor::PrevChar(std::size_t pos) const {
  if (pos == 0) return 0;
  // Step back over the glyph that ends at pos.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
  const auto glyphs = DecodeGlyphs(std::string_view(text_).substr(start, pos - start));
  return pos - glyphs.back().bytes;
}

std::size_t LineEditor::NextChar(std::size_t pos) const {
  if (pos >= text_.size()) return text_.size();
  const std::string_view rest = std::string_view(text_).substr(pos, 4);
  const auto glyphs = DecodeGlyphs(rest);
  return pos + glyphs.front().bytes;
}

// Snaps pos to the start of its character. Example: in "aé" (61 C3 A9) with pos 2, NextChar(2)
// gives 3 and PrevChar(3) decodes C3 A9 as one two-byte glyph, giving 1.
void LineEditor::SetCursor(std::size_t pos) {
  offered_ = false;
  if (pos >= text_.size()) {
    cursor_ = text_.size();
    return;
  }
  cursor_ = PrevChar(NextChar(pos));
}

void LineEditor::Left() {
  offered_ = false;
  cursor_ = PrevChar(cursor_);
}
void LineEditor::Right() {
  offered_ = false;
  cursor_ = NextChar(cursor_);
}

// Blanks are skipped a byte at a time and then the word a character at a time, so the cursor stops
// at the word's first byte or at 0.
void LineEditor::WordLeft() {
  offered_ = false;
  while (cursor_ > 0 && IsBlank(text_[cursor_ - 1])) --cursor_;
  while (cursor_ > 0 && !IsBlank(text_[cursor_ - 1])) cursor_ = PrevChar(cursor_);
}

void LineEditor::WordRight() {
  offered_ = false;
  while (cursor_ < text_.size() && IsBlank(text_[cursor_])) ++cursor_;
  while (cursor_ < text_.size() && !IsBlank(text_[cursor_])) cursor_ = NextChar(cursor_);
}

void LineEditor::Backspace() {
  offered_ = false;
  const std::size_t p = PrevChar(cursor_);
  text_.erase(p, cursor_ - p);
  cursor_ = p;
}

void LineEditor::Delete() {
  offered_ = false;
  text_.erase(cursor_, NextChar(cursor_) - cursor_);
}

// The kill buffer is replaced, not appended to, so at the end of the line this leaves it empty.
void LineEditor::KillToEnd() {
  offered_ = false;
  kill_ = text_.substr(cursor_);
  text_.erase(cursor_);
}

void LineEditor::KillToStart() {
  offered_ = false;
  kill_ = text_.substr(0, cursor_);
  text_.erase(0, cursor_);
  cursor_ = 0;
}

// Steps by byte rather than by character, and each stop is at a blank or at 0.
void LineEditor::DeleteWordBack() {
  offered_ = false;
  std::size_t p = cursor_;
  while (p > 0 && IsBlank(text_[p - 1])) --p;
  while (p > 0 && !IsBlank(text_[p - 1])) --p;
  kill_ = text_.substr(p, cursor_ - p);
  text_.erase(p, cursor_ - p);
  cursor_ = p;
}

void LineEditor::DeleteWordForward() {
  offered_ = false;
  std::size_t p = cursor_;
  while (p < text_.size() && IsBlank(text_[p])) ++p;
  while (p < text_.size() && !IsBlank(text_[p])) ++p;
  kill_ = text_.substr(cursor_, p - cursor_);
  text_.erase(cursor_, p - cursor_);
}

std::size_t LineEditor::WordStart() const {
  std::size_t p = cursor_;
  while (p > 0 && !IsBlank(text_[p - 1])) --p;
  return p;
}

// before[i] holds the cells taken by glyphs 0..i-1, so before[ci] is the cursor's column and the
// entry for the glyph at view_start_ is the current left edge. A start that is not at a glyph, or
// lies right of the cursor, falls back to 0.
std::size_t LineEditor::VisibleStart(int width) {
  if (width < 1) width = 1;
  const auto glyphs = DecodeGlyphs(text_);
  // Cells before each glyph, and before the cursor and the current start.
  int cursor_cells = 0, start_cells = -1;
  std::vector<int> before(glyphs.size() + 1, 0);
  for (std::size_t i = 0; i < glyphs.size(); ++i) before[i + 1] = before[i] + glyphs[i].width;
  std::size_t ci = glyphs.size();
  for (std::size_t i = 0; i <= glyphs.size(); ++i) {
    const std::size_t off = i < glyphs.size() ? glyphs[i].offset : text_.size();
    if (off == cursor_) ci = i;
    if (off == view_start_) start_cells = before[i];
  }
  cursor_cells = before[ci];
  if (start_cells < 0 || static_cast<std::size_t>(start_cells) > static_cast<std::size_t>(cursor_cells)) {
    view_start_ = 0;
    start_cells = 0;
  }
  // The +1 counts the cell the cursor itself occupies.
  if (cursor_cells - start_cells + 1 <= width) return view_start_;
  // Scroll right just enough for the cursor (and a quarter of the field more, so typing does not
  // scroll at every character).
  const int need = cursor_cells + 1 - width + width / 4;
  // Example: width 20, start 0, cursor at cell 30: 31 > 20, so need = 30 + 1 - 20 + 5 = 16, and
  // the view starts at the first glyph at cell 16 or later, the cursor then 14 cells in when a
  // glyph starts at 16.
  for (std::size_t i = 0; i <= ci; ++i)
    if (before[i] >= need || i == ci) {
      view_start_ = i < glyphs.size() ? glyphs[i].offset : text_.size();
      break;
    }
  return view_start_;
}

// Browsing ends and the draft is cleared even when the line is not kept. Past kMaxEntries the
// oldest entry is dropped.
void InputHistory::Add(std::string_view line) {
  if (!line.empty() && (entries_.empty() || entries_.back() != line)) {
    entries_.emplace_back(line);
    if (entries_.size() > kMaxEntries) entries_.pop_front();
  }
  pos_ = entries_.size();
  draft_.clear();
}

// The draft is saved only on the step away from the not-browsing position, so later steps do not
// overwrite it with a shown entry.
bool InputHistory::Older(std::string_view current, std::string* out) {
  if (pos_ > entries_.size()) pos_ = entries_.size();
  if (pos_ == 0) return false;
  if (pos_ == entries_.size()) draft_.assign(current);
  --pos_;
  *out = entries_[pos_];
  return true;
}

// Stepping past the newest entry returns the draft, which stays stored. Only Add clears it.
bool InputHistory::Newer(std::string* out) {
  if (pos_ >= entries_.size()) return false;
  ++pos_;
  *out = pos_ == entries_.size() ? draft_ : entries_[pos_];
  return true;
}

}  // namespace vanta::ui
