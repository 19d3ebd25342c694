// The terminal front end on a pseudo terminal: the nick list pane driven from the keyboard and the
// mouse, the selection the scripts read, and a scrolled page that a trim of the scrollback leaves alone.
#include <gtest/gtest.h>

#include "core/special_occasions.h"
#include "dispatch/dispatch_channels.h"
#include "output/show_text.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/pty.h"
#include "ui/terminal.h"

namespace vanta::ui {
namespace {

class TerminalNicksTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    server = MakeServerWindow("127.0.0.1", 1, "me");
    channel = MakeWindow("#chan", sessions::kChannelWindow, server);
    sessions::WindowTable::Get().Activate(channel);
    TerminalOptions o;
    o.in_fd = o.out_fd = pty.slave();
    o.term = "xterm-256color";
    o.signals = false;
    auto t = std::make_unique<Terminal>(o);
    ASSERT_TRUE(t->ok());
    term = t.get();
    core::Install(std::move(t));
    occasions = core::SpecialSubscription([this](const core::SpecialOccasion& o) {
      if (o.name == "NickLeftDoubleClick") double_clicks.push_back({o.window, std::string(o.arguments)});
      return core::SpecialLock::kNotLocked;
    });
  }
  void TearDown() override {
    occasions.Reset();
    core::Install(nullptr);
    CoreTest::TearDown();
  }
  core::WindowInfo Info(int n) { return sessions::WindowTable::Get().Info(n); }
  std::optional<std::string> Selected(bool deselect = false) { return term->SelectedNick(Info(channel), deselect); }
  // A left click on the screen cell (x, y), 0-based.
  void Click(int x, int y, bool ctrl = false) {
    const std::string b = ctrl ? "16" : "0";
    const std::string at = std::to_string(x + 1) + ";" + std::to_string(y + 1);
    term->Feed("\x1b[<" + b + ";" + at + "M\x1b[<" + b + ";" + at + "m");
  }

  test::Pty pty;
  Terminal* term = nullptr;
  int server = -1, channel = -1;
  core::SpecialSubscription occasions;
  std::vector<std::pair<int, std::string>> double_clicks;
};

TEST_F(TerminalNicksTest, TheKeyboardSelectsNicksAndEnterDoubleClicksOne) {
  dispatch::NickListReplace(channel, {"@alice", "+bob", "carol", "dave"});
  term->Render(true);
  EXPECT_FALSE(Selected().has_value());
  term->Feed("\x1bn");            // Alt+N: the nick list takes the keys
  term->Feed("\x1b[B \x1b[B ");   // Down, Space, Down, Space: bob and carol
  EXPECT_EQ(Selected(), "bob");
  term->Feed("\x1b[A ");          // Up, Space: bob again, deselected
  EXPECT_EQ(Selected(), "carol");
  term->Feed("\x1b[H\r");         // Home, Enter: alice is double-clicked
  ASSERT_EQ(double_clicks.size(), 1u);
  EXPECT_EQ(double_clicks[0], std::make_pair(channel, std::string("alice")));
  term->Feed("\x1b");             // Esc: back to the input line
  term->Feed("hi\r");
  EXPECT_TRUE(term->InputLineHasText(Info(channel)) == false);
  // Reading with deselect walks through the selection.
  term->Feed("\x1bn\x1b[F ");     // End, Space: dave as well
  EXPECT_EQ(Selected(true), "carol");
  EXPECT_EQ(Selected(true), "dave");
  EXPECT_FALSE(Selected(true).has_value());
  // A key that is not the pane's goes to the input line and takes the focus with it.
  term->Feed("x");
  EXPECT_TRUE(term->InputLineHasText(Info(channel)));
  term->Feed(" ");
  EXPECT_FALSE(Selected().has_value());
  // Another window has no selection of its own; Alt+N outside a channel does nothing.
  sessions::WindowTable::Get().Activate(server);
  term->Feed("\x1bn ");
  EXPECT_FALSE(term->SelectedNick(Info(server), false).has_value());
}

TEST_F(TerminalNicksTest, ClicksSelectAndADoubleClickRaisesTheOccasion) {
  dispatch::NickListReplace(channel, {"@alice", "+bob", "carol"});
  term->Render(true);
  // The pane is at the right edge of the text rows, which start below the title line.
  const int x = 100 - 2, top = 1;
  Click(x, top + 1);
  EXPECT_EQ(Selected(), "bob");
  Click(x, top + 2, true);  // Ctrl+click adds carol
  EXPECT_EQ(Selected(true), "bob");
  EXPECT_EQ(Selected(true), "carol");
  Click(x, top + 2);
  Click(x, top + 2);  // at once again: a double-click
  ASSERT_EQ(double_clicks.size(), 1u);
  EXPECT_EQ(double_clicks[0].second, "carol");
  EXPECT_EQ(Selected(), "carol");
  Click(x, top + 10);  // below the list: nothing
  Click(5, top + 2);   // in the text: nothing for the list
  EXPECT_EQ(Selected(), "carol");
  EXPECT_EQ(double_clicks.size(), 1u);
}

// The user reads older text while the scrollback is trimmed at its front: the page stays.
TEST_F(TerminalNicksTest, ATrimDoesNotMoveAScrolledPage) {
  SetPref("General", "ScrollbackChars", "3000");
  output::ReloadTextSettings();
  for (int i = 0; i < 200; ++i) output::ShowText(channel, "line " + std::to_string(i), -1, 0);
  term->Render(false);
  term->Feed("\x1b[5~");  // PageUp
  term->Render(false);
  const auto page = term->TextRows();
  ASSERT_GT(term->ScrolledBack(), 0u);
  for (int i = 200; i < 350; ++i) output::ShowText(channel, "line " + std::to_string(i), -1, 0);
  term->Render(false);
  EXPECT_EQ(output::OutputOf(channel)->view.PlainText().find("line 0\n"), std::string::npos);  // trimmed meanwhile
  EXPECT_EQ(term->TextRows(), page);
  EXPECT_TRUE(output::OutputOf(channel)->view.ScrolledAway());
}

}  // namespace
}  // namespace vanta::ui
