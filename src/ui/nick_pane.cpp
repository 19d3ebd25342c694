/*
 * Turns keys and clicks in the nick list pane into cursor moves and an Outcome for the terminal,
 * and keeps the selected nicks by name. The list size is passed in on each call, so the stored
 * cursor may lie past the end until SetCursor or Top clamps it. Top scrolls the visible window,
 * and FirstSelected prunes the selection against the current entries.
 */
#include "ui/nick_pane.h"

#include <algorithm>

#include "dispatch/nick_list.h"
#include "text/ascii.h"

namespace vanta::ui {

NickPane::Outcome NickPane::OnKey(const Key& key, std::size_t size, int height) {
  // A page is one row less than the pane's height, or 1 for a pane of one row or less.
  const std::size_t page = height > 1 ? static_cast<std::size_t>(height - 1) : 1;
  // Keys with Alt or Ctrl never belong to the pane; kIgnored hands them on to the terminal.
  if (key.mods & (kModAlt | kModCtrl)) return Outcome::kIgnored;
  switch (key.code) {
    case KeyCode::Up:
      if (cursor_ > 0) --cursor_;
      return Outcome::kMoved;
    case KeyCode::Down:
      SetCursor(cursor_ + 1, size);
      return Outcome::kMoved;
    case KeyCode::PageUp:
      cursor_ = cursor_ > page ? cursor_ - page : 0;
      return Outcome::kMoved;
    case KeyCode::PageDown:
      SetCursor(cursor_ + page, size);
      return Outcome::kMoved;
    case KeyCode::Home:
      cursor_ = 0;
      return Outcome::kMoved;
    case KeyCode::End:
      // End clamps through SetCursor: the last entry, or 0 for an empty list.
      SetCursor(size, size);
      return Outcome::kMoved;
    case KeyCode::Enter:
      return size > 0 ? Outcome::kActivate : Outcome::kMoved;
    case KeyCode::Escape:
    case KeyCode::Tab:
      return Outcome::kLeave;
    case KeyCode::Char:
      if (key.ch == ' ') return size > 0 ? Outcome::kToggle : Outcome::kMoved;
      return Outcome::kIgnored;
    default:
      return Outcome::kIgnored;
  }
}

// row counts from top_, the first entry drawn. A click below the last entry also forgets the
// previous click, so it breaks a double-click.
NickPane::Outcome NickPane::OnClick(int row, std::size_t size, uint32_t now_ms) {
  if (row < 0) return Outcome::kIgnored;
  const std::size_t entry = top_ + static_cast<std::size_t>(row);
  if (entry >= size) {
    last_click_entry_.reset();
    return Outcome::kIgnored;
  }
  cursor_ = entry;
  // The difference is taken in uint32_t, so it stays right when the millisecond clock wraps
  // between the two clicks.
  const bool twice = last_click_entry_ == entry && now_ms - last_click_ms_ <= kDoubleClickMs;
  if (twice) {
    last_click_entry_.reset();  // a third click starts a new double-click
    return Outcome::kActivate;
  }
  last_click_entry_ = entry;
  last_click_ms_ = now_ms;
  return Outcome::kMoved;
}

// Example: a height of 10 shows all of 10 entries, but for 11 entries it shows 9, and the last row
// counts the rest.
int NickPane::EntryRows(std::size_t size, int height) {
  if (height <= 1) return 1;
  return size > static_cast<std::size_t>(height) ? height - 1 : height;
}

// Scrolls as little as needed to bring the cursor into the h rows, then pulls top_ back so the
// last page is full. Example: with 50 entries, 10 rows, cursor 30 and top 0, top becomes 21.
std::size_t NickPane::Top(std::size_t size, int height) {
  const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 1;
  SetCursor(cursor_, size);
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + h) top_ = cursor_ + 1 - h;
  // No empty rows at the bottom while entries above are hidden.
  if (size <= h) top_ = 0;
  else if (top_ > size - h) top_ = size - h;
  return top_;
}

void NickPane::SetCursor(std::size_t index, std::size_t size) {
  cursor_ = size == 0 ? 0 : std::min(index, size - 1);
}

bool NickPane::Selected(std::string_view nick) const {
  return std::any_of(selected_.begin(), selected_.end(),
                     [&](const std::string& s) { return text::EqualsNoCase(s, nick); });
}

// An empty nick is never added.
void NickPane::Toggle(std::string_view nick) {
  if (Selected(nick)) Deselect(nick);
  else if (!nick.empty()) selected_.emplace_back(nick);
}

void NickPane::SelectOnly(std::string_view nick) {
  selected_.clear();
  if (!nick.empty()) selected_.emplace_back(nick);
}

void NickPane::Deselect(std::string_view nick) {
  std::erase_if(selected_, [&](const std::string& s) { return text::EqualsNoCase(s, nick); });
}

// Returns the nick as the entry spells it, which may differ in case from the stored one. Surviving
// nicks keep their selection order, and a nick that appears in several entries is still kept only
// once.
std::optional<std::string> NickPane::FirstSelected(const std::vector<std::string>& entries) {
  if (selected_.empty()) return std::nullopt;
  std::optional<std::string> first;
  std::vector<bool> present(selected_.size(), false);
  for (const std::string& e : entries) {
    const std::string_view nick = dispatch::EntryNick(e);
    for (std::size_t i = 0; i < selected_.size(); ++i) {
      if (!text::EqualsNoCase(selected_[i], nick)) continue;
      present[i] = true;
      if (!first) first = std::string(nick);
    }
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < selected_.size(); ++i)
    if (present[i]) kept.push_back(std::move(selected_[i]));
  selected_ = std::move(kept);
  return first;
}

}  // namespace vanta::ui
