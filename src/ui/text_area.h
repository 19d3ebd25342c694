// The built-in editor of a text of many lines: the lines, a cursor on a character boundary of one
// of them, and the keys' edits (arrows, Home/End, page steps, Enter, Backspace, Delete, typing).
// Lines are UTF-8; a byte that is not part of a valid sequence is a character of its own.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::ui {

class TextArea {
 public:
  // The text keeps at most this many bytes (line ends counted as two); typing beyond is ignored.
  static constexpr std::size_t kMaxBytes = 1u << 20;

  // CR LF, LF and CR each end a line; the cursor starts at the top.
  explicit TextArea(std::string_view text = {});

  // The lines joined with CR LF (a text that ended with a line end ends with one again).
  std::string Text() const;
  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t row() const { return row_; }
  std::size_t col() const { return col_; }  // byte offset in lines()[row()]
  bool changed() const { return changed_; }

  // Inserts text at the cursor; line ends in it break lines, other control bytes are dropped.
  // False when the text would pass kMaxBytes (nothing is inserted then).
  bool Insert(std::string_view text);
  void Enter();
  void Backspace();  // at the start of a line: joins it to the line before
  void Delete();     // at the end of a line: joins the next line to it
  void Left();       // at the start of a line: to the end of the line before
  void Right();      // at the end of a line: to the start of the next
  void Up(std::size_t rows = 1);
  void Down(std::size_t rows = 1);
  void Home() { col_ = goal_ = 0; }
  void End() { col_ = goal_ = lines_[row_].size(); }

 private:
  std::size_t Bytes() const;
  void ClampColumn();

  std::vector<std::string> lines_;
  std::size_t row_ = 0, col_ = 0;
  std::size_t goal_ = 0;  // the column Up and Down aim for
  bool changed_ = false;
};

}  // namespace vanta::ui
