/*
 * Keeps a multi-line text as a vector of lines with a row and byte-column cursor, handing moves
 * and deletions within one line to LineEditor while splitting and joining lines happens here.
 * goal_ remembers the column Up and Down aim for; every horizontal move or edit resets it to the
 * new column. Bytes counts each line end as two bytes, and Insert and Enter refuse changes that
 * would pass kMaxBytes. lines_ is never empty, so row_ always indexes a line.
 */
#include "ui/text_area.h"

#include <algorithm>

#include "ui/line_editor.h"

namespace vanta::ui {

TextArea::TextArea(std::string_view text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines_.push_back(std::move(line));
      line.clear();
      // A CR directly followed by LF is one line end; skipping the LF keeps it from adding an
      // empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // The last piece is pushed even when empty, so "" gives one empty line and "a\n" gives ["a",
  // ""], which Text turns back into "a\r\n".
  lines_.push_back(std::move(line));
}

std::string TextArea::Text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines_[i];
  }
  return out;
}

std::size_t TextArea::Bytes() const {
  std::size_t n = 0;
  for (const std::string& l : lines_) n += l.size() + 2;
  // Takes back the two bytes counted for the last line, which has no line end; lines_ is never
  // empty, so n is at least 2. Example: ["ab","c"] gives 4 + 3 - 2 = 5, the size of "ab\r\nc".
  return n - 2;
}

// Keeps the cursor on a character boundary of its line, as near the goal column as the line allows.
void TextArea::ClampColumn() {
  LineEditor e;
  e.Set(lines_[row_]);
  e.SetCursor(std::min(goal_, lines_[row_].size()));
  col_ = e.cursor();
}

bool TextArea::Insert(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n' || c == '\t') clean += c == '\t' ? ' ' : c;
  // The limit is checked against the cleaned text, with tabs already turned to spaces and control
  // bytes dropped; on refusal nothing changes.
  if (Bytes() + clean.size() > kMaxBytes) return false;
  std::size_t at = 0;
  while (at <= clean.size()) {
    std::size_t end = clean.find_first_of("\r\n", at);
    const std::string_view piece = std::string_view(clean).substr(at, end == std::string::npos ? std::string::npos : end - at);
    lines_[row_].insert(col_, piece);
    col_ += piece.size();
    if (end == std::string::npos) break;
    // CR LF counts as one break, as in the constructor.
    if (clean[end] == '\r' && end + 1 < clean.size() && clean[end + 1] == '\n') ++end;
    Enter();
    at = end + 1;
  }
  goal_ = col_;
  changed_ = true;
  return true;
}

void TextArea::Enter() {
  // Refused without a word when the two bytes of the new line end would pass kMaxBytes.
  if (Bytes() + 2 > kMaxBytes) return;
  std::string rest = lines_[row_].substr(col_);
  lines_[row_].erase(col_);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(row_) + 1, std::move(rest));
  ++row_;
  col_ = goal_ = 0;
  changed_ = true;
}

void TextArea::Backspace() {
  if (col_ == 0) {
    if (row_ == 0) return;
    // When two lines are joined, the cursor lands where they meet: at the old end of the line
    // above.
    col_ = lines_[row_ - 1].size();
    lines_[row_ - 1] += lines_[row_];
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(row_));
    --row_;
  } else {
    LineEditor e;
    e.Set(lines_[row_]);
    e.SetCursor(col_);
    e.Backspace();
    lines_[row_] = e.text();
    col_ = e.cursor();
  }
  goal_ = col_;
  changed_ = true;
}

void TextArea::Delete() {
  if (col_ >= lines_[row_].size()) {
    if (row_ + 1 >= lines_.size()) return;
    lines_[row_] += lines_[row_ + 1];
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(row_) + 1);
  } else {
    LineEditor e;
    e.Set(lines_[row_]);
    e.SetCursor(col_);
    e.Delete();
    lines_[row_] = e.text();
  }
  changed_ = true;
}

void TextArea::Left() {
  if (col_ == 0) {
    if (row_ > 0) col_ = lines_[--row_].size();
  } else {
    LineEditor e;
    e.Set(lines_[row_]);
    e.SetCursor(col_);
    e.Left();
    col_ = e.cursor();
  }
  goal_ = col_;
}

void TextArea::Right() {
  if (col_ >= lines_[row_].size()) {
    if (row_ + 1 < lines_.size()) {
      ++row_;
      col_ = 0;
    }
  } else {
    LineEditor e;
    e.Set(lines_[row_]);
    e.SetCursor(col_);
    e.Right();
    col_ = e.cursor();
  }
  goal_ = col_;
}

void TextArea::Up(std::size_t rows) {
  // Stops at row 0 instead of wrapping below it, since row_ is unsigned.
  row_ = row_ > rows ? row_ - rows : 0;
  // Uses goal_ rather than col_, so passing through a short line and back returns to the earlier
  // column.
  ClampColumn();
}

void TextArea::Down(std::size_t rows) {
  row_ = std::min(lines_.size() - 1, row_ + rows);
  ClampColumn();
}

}  // namespace vanta::ui
