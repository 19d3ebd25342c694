// The terminal's nick list pane (ui/nick_pane.h): the focus key, the pane's keys, the selection the
// scripts read ($snick, $ssnick), the double-click occasion, and the mouse reports of the terminal.
#include "core/special_occasions.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/nick_list.h"
#include "platform/clock.h"
#include "sessions/window_table.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

namespace {

// A negative window number means no window is active; only channel windows have a nick list to
// show.
bool IsChannel(int window) {
  return window >= 0 && sessions::WindowTable::Get().Kind(window) == sessions::kChannelWindow;
}

// The nick of entry `index` of a window's list ("" when there is none).
std::string NickAt(int window, std::size_t index) {
  // A view of one entry starting at `index`; an index past the end gives no entries, hence the
  // empty nick.
  const auto part = dispatch::NickListView(window, index, 1);
  return part.entries.empty() ? std::string() : std::string(dispatch::EntryNick(part.entries.front()));
}

// Bounds are half-open, so row r.y + r.h and column r.x + r.w lie outside, and a rect with zero
// width or height contains nothing.
bool Inside(const Rect& r, int y, int x) { return y >= r.y && y < r.y + r.h && x >= r.x && x < r.x + r.w; }

}  // namespace

bool Terminal::Impl::FocusNickPane() {
  const int a = Active();
  // Focus is refused when the active window is not a channel or the layout leaves the pane no
  // room; the flags are then left alone.
  if (!IsChannel(a) || layout.nicks.w <= 0 || layout.nicks.h <= 0) return false;
  nick_focus = true;
  d_nicks = d_input = true;
  return true;
}

bool Terminal::Impl::NickPaneKey(const struct Key& k) {
  const int a = Active();
  // If the pane is gone while it still has focus (another window, or a narrower layout), focus is
  // dropped and the key goes back to the caller.
  if (!IsChannel(a) || layout.nicks.w <= 0) {
    nick_focus = false;
    return false;
  }
  NickPane& pane = StateOf(a).nicks;
  // A view of zero entries is asked for only to learn the list's total size.
  const std::size_t size = dispatch::NickListView(a, 0, 0).size;
  d_nicks = true;
  // EntryRows gets the pane's height so OnKey works with the rows that show entries.
  switch (pane.OnKey(k, size, NickPane::EntryRows(size, layout.nicks.h))) {
    case NickPane::Outcome::kIgnored:
      nick_focus = false;
      return false;
    case NickPane::Outcome::kLeave:
      nick_focus = false;
      d_input = true;
      return true;
    case NickPane::Outcome::kMoved:
      return true;
    case NickPane::Outcome::kToggle:
      // The nick is looked up after OnKey has moved the cursor, so it names the entry now under
      // it.
      pane.Toggle(NickAt(a, pane.cursor()));
      return true;
    case NickPane::Outcome::kActivate:
      ActivateNick(a, NickAt(a, pane.cursor()));
      return true;
  }
  return true;
}

void Terminal::Impl::Mouse(const MouseEvent& m) {
  // Releases are ignored, and so is every press while Top() returns true.
  if (!m.press || Top()) return;
  const int a = Active();
  if (m.button == MouseEvent::kWheelUp || m.button == MouseEvent::kWheelDown) {
    if (Inside(layout.text, m.y, m.x) || Inside(layout.nicks, m.y, m.x)) {
      // The wheel over the text or the nick pane scrolls the text three lines at a time, up being
      // positive.
      Scroll(m.button == MouseEvent::kWheelUp ? 3 : -3);
      Schedule();
    }
    return;
  }
  if (Inside(layout.text, m.y, m.x)) {
    TextClick(m);
    return;
  }
  last_press = LastPress{};  // a press elsewhere ends a double click in the text
  if (m.button != MouseEvent::kLeft || !IsChannel(a) || !Inside(layout.nicks, m.y, m.x)) return;
  NickPane& pane = StateOf(a).nicks;
  const std::size_t size = dispatch::NickListView(a, 0, 0).size;
  // The row within the pane, counted from its first row.
  const int row = m.y - layout.nicks.y;
  if (row >= NickPane::EntryRows(size, layout.nicks.h)) return;  // the "+N more" row
  // OnClick gets the current ticks along with the row.
  const NickPane::Outcome outcome = pane.OnClick(row, size, platform::Ticks());
  if (outcome == NickPane::Outcome::kIgnored) return;
  const std::string nick = NickAt(a, pane.cursor());
  d_nicks = true;
  if (outcome == NickPane::Outcome::kActivate) {
    // On activation the selection is narrowed to the activated nick before the occasion is raised.
    pane.SelectOnly(nick);
    ActivateNick(a, nick);
  } else if (m.mods & kModCtrl) {
    pane.Toggle(nick);
  } else {
    pane.SelectOnly(nick);
  }
}

void Terminal::Impl::ActivateNick(int window, std::string_view nick) {
  if (nick.empty()) return;
  const std::string copy(nick);  // the listeners may change the list
  core::RaiseSpecial("NickLeftDoubleClick", window, copy);
}

std::optional<std::string> Terminal::SelectedNick(const core::WindowInfo& w, bool deselect) {
  auto it = impl_->windows.find(w.id);
  // Empty when the window has no state here, nothing is selected, or the window is not a channel.
  if (it == impl_->windows.end() || !it->second.nicks.HasSelection() || !IsChannel(w.number)) return std::nullopt;
  NickPane& pane = it->second.nicks;
  auto first = pane.FirstSelected(dispatch::NickListEntries(w.number));
  if (first && deselect) {
    pane.Deselect(*first);
    // The pane is redrawn only when the window is the one on screen.
    if (w.number == impl_->Active()) {
      impl_->d_nicks = true;
      impl_->Schedule();
    }
  }
  return first;
}

}  // namespace vanta::ui
