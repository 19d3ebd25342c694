// The screen of the terminal front end, without a terminal: the layout of its regions, a text view
// broken into rows of the text region's width, and the window list line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "output/text_view.h"
#include "sessions/talk_state.h"
#include "ui/term_colour.h"
#include "ui/term_text.h"

namespace vanta::ui {

struct Rect {
  int y = 0, x = 0, h = 0, w = 0;
  bool operator==(const Rect&) const = default;
};

// Title line at the top, the text (and the nick list at its right, after a one-column separator),
// the status line under the text (as wide as the text: the nick list goes down beside it), the
// window list line, the input line at the bottom.
struct Layout {
  Rect title, text, separator, nicks, windows, input;
  Rect status;  // empty without a status line
};
// nick_width: the cells the nick list would like (0: no nick list). The nick list is dropped on
// terminals narrower than 40 columns and never takes more than a quarter of the width. The status
// line needs 5 rows or more.
Layout ComputeLayout(int rows, int cols, int nick_width, bool status_line = false);

// A text view as rows of at most `width` cells: every line of the view (the text between line
// ends) wraps by display width.
//
// The copy of the view's text is kept up to date incrementally: text appended at the end is the only
// text read, and text trimmed from the front is dropped from the copy; any other change of the view
// reads it again. Lines are broken into rows when a page needs them and kept until the width
// changes: the wrapped lines are always the last ones, and each knows the number of its first row,
// so finding the page `back` rows above the end is a binary search, and drawing a page costs the
// same in a window of any size.
class WrappedView {
 public:
  // A styled piece of a row: the view's bytes (draw them as DecodeGlyphs shows them) in one format.
  struct Piece {
    std::string_view text;
    const output::CharFormat* format;
  };
  // A row: the line it belongs to and its number within the line. Valid until the next Sync.
  struct RowRef {
    uint32_t line = 0;
    uint32_t row = 0;
  };
  // What Sync did so far (tests and benchmarks).
  struct Stats {
    uint64_t full_reads = 0;     // the whole view read again
    uint64_t appends = 0;        // only appended text read (and the front trimmed)
    uint64_t lines_wrapped = 0;  // lines broken into rows (again)
  };

  // Brings the copy up to date with the view and the rows with the width; true when anything changed.
  bool Sync(const output::TextView& view, int width);
  int width() const { return width_; }
  // Rows that the last Sync added at the end (text appended to the view), for keeping a scrolled
  // page where it is; 0 when the view did not grow at its end.
  std::size_t AddedRows() const { return added_rows_; }
  // The page `*back` rows above the end, `height` rows tall, top to bottom (fewer when the view
  // has fewer rows). *back is clamped so the page never starts above the first row.
  void Page(std::size_t* back, int height, std::vector<RowRef>* rows);
  // The pieces of a row (cleared first).
  void Row(RowRef ref, std::vector<Piece>& out);

  // All rows (breaks every line; for tests and small views).
  std::size_t RowCount();
  void Row(std::size_t r, std::vector<Piece>& out);
  // A row's display text without formats.
  std::string RowText(std::size_t r);
  const Stats& stats() const { return stats_; }

 private:
  struct Line {
    uint64_t begin = 0, end = 0;  // absolute byte offsets of the copy (see text_base_)
    uint32_t chars = 0;           // the view's characters in the line, its line end included
    bool closed = false;          // ends with a line end
    bool exact = true;            // its bytes count as `chars` characters (no placeholders and no
                                  // run that starts inside a UTF-8 sequence), so it can be cut
    int64_t key = 0;              // wrapped lines: the number of its first row
    std::vector<uint32_t> rows;   // wrapped lines: the start of each row, relative to begin
  };
  struct Span {
    uint64_t offset;  // absolute byte offset where the format starts
    uint16_t format;
  };

  uint16_t FormatIndex(const output::CharFormat& f);
  std::string_view Bytes(const Line& l) const {
    return std::string_view(text_).substr(static_cast<std::size_t>(l.begin - text_base_),
                                          static_cast<std::size_t>(l.end - l.begin));
  }
  uint64_t CopyEnd() const { return text_base_ + text_.size(); }
  void Reset();
  void AddRun(output::RunKind kind, const output::CharFormat& format, std::string_view text);
  void AddPart(std::string_view part, uint16_t format, bool placeholder);
  bool TrimFront(std::size_t chars);
  void Unwrap();
  // Breaks line i into rows again from its row `from_row` on (0: all of it).
  void Wrap(std::size_t i, std::size_t from_row);
  // Wraps earlier lines until `rows` rows are wrapped or every line is.
  void ExtendBack(std::size_t rows);
  std::size_t WrappedRows() const {
    return frontier_ < lines_.size() ? static_cast<std::size_t>(key_end_ - lines_[frontier_].key) : 0;
  }
  // The wrapped line holding row `key`.
  std::size_t LineOfKey(int64_t key) const;

  output::TextView::ReadMark mark_;
  int width_ = -1;
  std::size_t added_rows_ = 0;
  std::string text_;        // the view's bytes from text_base_ on, line ends removed
  uint64_t text_base_ = 0;  // absolute offset of text_[0]
  std::deque<Span> spans_;  // ascending offsets
  std::vector<output::CharFormat> formats_;
  std::deque<Line> lines_;
  std::size_t frontier_ = 0;  // lines_[frontier_..] are wrapped
  int64_t key_end_ = 0;       // the number of the row after the last wrapped one
  std::vector<Glyph> scratch_;
  Stats stats_;
};

// Where the page of a scrolled view starts: `back` rows above the bottom, `height` rows a page.
// Returns the first row shown; `back` is clamped to what the view has.
std::size_t FirstVisibleRow(std::size_t rows, int height, std::size_t* back);

// One window of the window list.
struct WindowEntry {
  std::string name;
  int activity = 0;      // 0 nothing, 1 new text, 2 mention, 3 notified
  bool offline = false;  // its server is not connected, or a channel is no longer joined
  std::string network = {};  // shown before the name ("net/#chan") when not empty
  bool private_chat = false;  // a query or DCC chat: new text has a colour of its own
};
// One item as drawn on the window list line.
struct WindowListItem {
  int window = 0;      // window number; -1 for the "<" and ">" marks of windows scrolled out of view
  int x = 0;           // column
  std::string text;    // "N:name" ("N:(name)" when offline), cut to fit
  ActivityStyle style;
  bool active = false;
  bool offline = false;
};
// The window list line for `width` cells: items "N:name" (N the window number + 1; "N:net/name" with
// a network) separated by a space, scrolled so the active window is visible. An offline window's
// name is put in brackets. When windows are scrolled out of view a "<" at the start or a ">" at the
// end says so, in the colour of the most urgent activity among them.
std::vector<WindowListItem> BuildWindowList(const std::vector<WindowEntry>& windows, int active, int width,
                                            ColourDepth depth);

// What the title line says of a window the user cannot talk in: " (disconnected)" or " (not joined)"
// after its name; "" otherwise.
std::string TalkStateMark(sessions::TalkState state);

}  // namespace vanta::ui
