// The nick list pane of a channel window in the terminal front end, without a terminal: the keyboard
// cursor, the first entry shown and the selection. The list itself is kept by dispatch; the pane keeps
// positions and the selected nicks (without their status prefix) only, so a list of any size costs
// nothing here, and a nick that leaves the channel is simply no longer found.
//
// Keys while the pane has the focus (Alt+N gives it the focus, ui/terminal.h):
//   Up, Down, PageUp, PageDown, Home, End   move the cursor
//   Space                                   select or deselect the nick under the cursor
//   Enter                                   the nick under the cursor is "double-clicked"
//   Escape, Tab                             back to the input line
// Any other key leaves the pane too and goes on to the input line.
// A click on an entry selects just that nick (Ctrl+click adds or removes it); a second click on the
// same entry within kDoubleClickMs is a double-click.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/key_decoder.h"

namespace vanta::ui {

class NickPane {
 public:
  static constexpr uint32_t kDoubleClickMs = 400;

  // What a key or click asks of the terminal.
  enum class Outcome : uint8_t {
    kIgnored,   // not a key of the pane: the terminal leaves the pane and handles the key itself
    kMoved,     // the cursor or the selection changed: draw the pane again
    kToggle,    // select or deselect the entry under the cursor (the terminal knows its nick)
    kActivate,  // the entry under the cursor was double-clicked (Enter)
    kLeave,     // back to the input line
  };

  // A key for a list of `size` entries shown in `height` rows.
  Outcome OnKey(const Key& key, std::size_t size, int height);
  // A press of the left button on row `row` of the pane (0 is its top), at `now_ms`: the cursor
  // moves there. kIgnored below the last entry, kActivate for a double-click, else kMoved.
  Outcome OnClick(int row, std::size_t size, uint32_t now_ms);

  // Rows of entries a pane `height` rows tall shows for `size` entries: all of them, or when not all
  // fit, one row less (the last row counts the entries below).
  static int EntryRows(std::size_t size, int height);

  // The first entry shown for `size` entries in `height` rows, scrolled so the cursor is visible
  // (and the cursor kept within the list).
  std::size_t Top(std::size_t size, int height);
  std::size_t cursor() const { return cursor_; }
  void SetCursor(std::size_t index, std::size_t size);

  // The selection, by nick (compared without regard to case, as IRC nicks are).
  bool Selected(std::string_view nick) const;
  void Toggle(std::string_view nick);
  void SelectOnly(std::string_view nick);
  void Deselect(std::string_view nick);
  void ClearSelection() { selected_.clear(); }
  bool HasSelection() const { return !selected_.empty(); }
  // The first selected nick in the order of `entries` (entry texts, their prefixes included), nullopt
  // when none of them is selected. Selected nicks no longer in the list are forgotten.
  std::optional<std::string> FirstSelected(const std::vector<std::string>& entries);

 private:
  std::size_t cursor_ = 0;
  std::size_t top_ = 0;
  std::vector<std::string> selected_;
  // The last click, for double-clicks.
  std::optional<std::size_t> last_click_entry_;
  uint32_t last_click_ms_ = 0;
};

}  // namespace vanta::ui
