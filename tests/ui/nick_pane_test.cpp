// The nick list pane's model: its keys, clicks and double-clicks, scrolling with the cursor, and the
// selection read in list order; the mouse reports the terminal decodes for it.
#include <gtest/gtest.h>

#include "ui/key_decoder.h"
#include "ui/nick_pane.h"

namespace vanta::ui {
namespace {

Key K(KeyCode code, uint8_t mods = 0) {
  Key k;
  k.code = code;
  k.mods = mods;
  return k;
}
Key Ch(char32_t c, uint8_t mods = 0) {
  Key k;
  k.code = KeyCode::Char;
  k.ch = c;
  k.mods = mods;
  return k;
}

using O = NickPane::Outcome;

TEST(NickPane, KeysMoveTheCursorWithinTheListAndSayWhatToDo) {
  NickPane p;
  const std::size_t size = 50;
  const int height = 10;
  struct Step {
    Key key;
    O outcome;
    std::size_t cursor;
  } steps[] = {
      {K(KeyCode::Up), O::kMoved, 0},          // already at the top
      {K(KeyCode::Down), O::kMoved, 1},
      {K(KeyCode::PageDown), O::kMoved, 10},   // a page is one row less than the pane
      {K(KeyCode::End), O::kMoved, 49},
      {K(KeyCode::Down), O::kMoved, 49},       // already at the bottom
      {K(KeyCode::PageUp), O::kMoved, 40},
      {K(KeyCode::Home), O::kMoved, 0},
      {Ch(' '), O::kToggle, 0},
      {K(KeyCode::Enter), O::kActivate, 0},
      {K(KeyCode::Escape), O::kLeave, 0},
      {K(KeyCode::Tab), O::kLeave, 0},
      {Ch('x'), O::kIgnored, 0},               // typing goes back to the input line
      {K(KeyCode::Down, kModAlt), O::kIgnored, 0},  // window keys too
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(KeyName(s.key));
    EXPECT_EQ(p.OnKey(s.key, size, height), s.outcome);
    EXPECT_EQ(p.cursor(), s.cursor);
  }
  // An empty list has nothing to select or activate.
  NickPane empty;
  EXPECT_EQ(empty.OnKey(Ch(' '), 0, height), O::kMoved);
  EXPECT_EQ(empty.OnKey(K(KeyCode::Enter), 0, height), O::kMoved);
  EXPECT_EQ(empty.OnKey(K(KeyCode::End), 0, height), O::kMoved);
  EXPECT_EQ(empty.cursor(), 0u);
}

TEST(NickPane, LayoutScrollsWithTheCursorAndKeepsAMoreRow) {
  EXPECT_EQ(NickPane::EntryRows(5, 10), 10);   // everything fits
  EXPECT_EQ(NickPane::EntryRows(10, 10), 10);
  EXPECT_EQ(NickPane::EntryRows(11, 10), 9);   // the last row counts the rest
  EXPECT_EQ(NickPane::EntryRows(11, 1), 1);
  NickPane p;
  const std::size_t size = 100;
  const int rows = NickPane::EntryRows(size, 10);
  EXPECT_EQ(p.Top(size, rows), 0u);
  p.SetCursor(8, size);
  EXPECT_EQ(p.Top(size, rows), 0u);    // still visible
  p.SetCursor(9, size);
  EXPECT_EQ(p.Top(size, rows), 1u);    // one past the page: scrolls by one
  p.SetCursor(99, size);
  EXPECT_EQ(p.Top(size, rows), 91u);   // the last page
  p.SetCursor(50, size);
  EXPECT_EQ(p.Top(size, rows), 50u);   // moving up puts the cursor on the top row
  // The list shrank under the cursor: both follow.
  EXPECT_EQ(p.Top(20, NickPane::EntryRows(20, 10)), 11u);
  EXPECT_EQ(p.cursor(), 19u);
  EXPECT_EQ(p.Top(3, NickPane::EntryRows(3, 10)), 0u);
  EXPECT_EQ(p.cursor(), 2u);
}

TEST(NickPane, ClicksMoveTheCursorAndTwoQuickOnesOnAnEntryDoubleClick) {
  NickPane p;
  const std::size_t size = 30;
  p.SetCursor(25, size);
  ASSERT_EQ(p.Top(size, 9), 17u);
  EXPECT_EQ(p.OnClick(2, size, 1000), O::kMoved);
  EXPECT_EQ(p.cursor(), 19u);                            // rows count from the first entry shown
  EXPECT_EQ(p.OnClick(2, size, 1000 + NickPane::kDoubleClickMs), O::kActivate);
  EXPECT_EQ(p.OnClick(2, size, 1500), O::kMoved);        // a third click starts again
  EXPECT_EQ(p.OnClick(3, size, 1600), O::kMoved);        // another entry: no double-click
  EXPECT_EQ(p.OnClick(3, size, 1601 + NickPane::kDoubleClickMs), O::kMoved);  // too slow
  EXPECT_EQ(p.OnClick(20, size, 1700), O::kIgnored);     // below the last entry
  EXPECT_EQ(p.OnClick(3, size, 1710), O::kMoved);        // the miss in between ends the pair
  EXPECT_EQ(p.OnClick(-1, size, 1720), O::kIgnored);
}

TEST(NickPane, TheFirstSelectedNickFollowsTheListOrderAndForgetsNicksThatLeft) {
  NickPane p;
  EXPECT_FALSE(p.FirstSelected({"@alice", "bob"}).has_value());
  p.Toggle("bob");
  p.Toggle("Alice");
  p.Toggle("dave");
  EXPECT_TRUE(p.Selected("ALICE"));
  const std::vector<std::string> list = {"@alice", "+bob", "carol"};
  EXPECT_EQ(p.FirstSelected(list), "alice");  // as the list spells it, prefix removed
  EXPECT_FALSE(p.Selected("dave"));            // no longer in the channel
  p.Deselect("alice");
  EXPECT_EQ(p.FirstSelected(list), "bob");
  p.Toggle("bob");
  EXPECT_FALSE(p.HasSelection());
  EXPECT_FALSE(p.FirstSelected(list).has_value());
  p.Toggle("carol");
  p.SelectOnly("bob");
  EXPECT_EQ(p.FirstSelected(list), "bob");
  EXPECT_FALSE(p.Selected("carol"));
}

TEST(KeyDecoderMouse, SgrReportsBecomeMouseEventsAndMotionIsDropped) {
  struct Case {
    const char* bytes;
    bool event;
    MouseEvent want;
  } cases[] = {
      {"\x1b[<0;10;5M", true, {MouseEvent::kLeft, true, 0, 9, 4}},
      {"\x1b[<0;10;5m", true, {MouseEvent::kLeft, false, 0, 9, 4}},
      {"\x1b[<16;1;1M", true, {MouseEvent::kLeft, true, kModCtrl, 0, 0}},
      {"\x1b[<2;3;4M", true, {MouseEvent::kRight, true, 0, 2, 3}},
      {"\x1b[<64;3;4M", true, {MouseEvent::kWheelUp, true, 0, 2, 3}},
      {"\x1b[<65;3;4M", true, {MouseEvent::kWheelDown, true, 0, 2, 3}},
      {"\x1b[<32;3;4M", false, {}},  // motion with a button held
      {"\x1b[<0;0;4M", false, {}},   // no such cell
      {"\x1b[<0;3M", false, {}},     // too few numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    KeyDecoder d;
    std::vector<InputEvent> out;
    d.Feed(c.bytes, out);
    d.Feed("a", out);  // the decoder goes on after the report
    ASSERT_EQ(out.size(), c.event ? 2u : 1u);
    if (c.event) {
      EXPECT_EQ(out[0].kind, InputEvent::kMouse);
      EXPECT_EQ(out[0].mouse, c.want);
    }
    EXPECT_EQ(out.back().key.text, "a");
  }
  // A report split over two reads.
  KeyDecoder d;
  std::vector<InputEvent> out;
  d.Feed("\x1b[<0;12", out);
  EXPECT_TRUE(out.empty());
  d.Feed(";7M", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mouse, (MouseEvent{MouseEvent::kLeft, true, 0, 11, 6}));
}

}  // namespace
}  // namespace vanta::ui
