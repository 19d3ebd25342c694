// The status line and the window list as laid out for the windows and sessions of the core (the
// recording front end stands in for the terminal): what the status line says of the active window,
// what is left out when it is narrow, network tags, the private-chat colour and the marks of
// windows scrolled out of view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/user_status.h"
#include "dispatch/network_name.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "ui/status_line.h"
#include "ui/term_view.h"

namespace vanta::ui {
namespace {

using sessions::WindowTable;

class StatusLineTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    platform::SetLocalTimeSource([] {
      platform::LocalTime t;
      t.tm.tm_hour = 9;
      t.tm.tm_min = 5;
      return t;
    });
    server = MakeServerWindow("irc.example", 6667, "alice");
    channel = MakeWindow("#test", sessions::kChannelWindow, server);
    other = MakeWindow("#other", sessions::kChannelWindow, server);
    query = MakeWindow("bob", sessions::kQueryWindow, server);
    session = WindowTable::Get().Session(server);
    session->Set(&sessions::ServerSession::own_user_mode_text, "iw");
    session->connected.store(1);
    WindowTable::Get().Activate(channel);
  }
  std::string Line(int width) {
    return StatusLineText(BuildStatusLine(GatherStatus(WindowTable::Get().Active()), width, ColourDepth::k16));
  }

  int server = -1, channel = -1, other = -1, query = -1;
  std::shared_ptr<sessions::ServerSession> session;
};

TEST_F(StatusLineTest, WhatItSaysOfTheActiveWindow) {
  // Before the server named its network the server window's name stands for it; no lag yet.
  EXPECT_EQ(Line(100), "[09:05] [alice(+iw)] [irc.example]");

  dispatch::NoteSupportedTokens(*session, "CHANTYPES=# NETWORK=ExampleNet :are supported");
  session->lag_ms.store(1250);
  session->away.store(1);
  config::TakeStatus(*config::ReadStatusPreset(672), "alice");
  output::OutputOf(other)->new_text.store(1);
  output::OutputOf(query)->new_text.store(1);
  const std::string full = "[09:05] [alice(+iw)] [ExampleNet] [lag 1.25s] [away] [Busy] [act 3,4]";
  EXPECT_EQ(Line(100), full);
  // The status of tray mode 1 stands out (red, bold); the query's activity has the private colour.
  const auto parts = BuildStatusLine(GatherStatus(channel), 100, ColourDepth::k16);
  for (const auto& p : parts) {
    if (p.text == "[Busy]") EXPECT_TRUE(p.style.bold);
    if (p.text == "4") EXPECT_EQ(p.style, EntryActivityColour(1, true, ColourDepth::k16));
    if (p.text == "3") EXPECT_EQ(p.style, ActivityColour(1, ColourDepth::k16));
  }

  struct Case {
    int width;
    std::string line;
  } narrow[] = {
      {static_cast<int>(full.size()), full},
      {static_cast<int>(full.size()) - 2, "[09:05] [alice(+iw)] [ExampleNet] [lag 1.25s] [away] [Busy] [act 3]"},
      {40, "[09:05] [alice(+iw)] [ExampleNet] [away]"},
      {5, ""},
      {0, ""},
  };
  for (const auto& c : narrow) EXPECT_EQ(Line(c.width), c.line) << c.width;

  // Disconnected: said so, and no lag.
  session->connected.store(0);
  EXPECT_EQ(Line(100), "[09:05] [alice(+iw)] [ExampleNet (disconnected)] [away] [Busy] [act 3,4]");
  // No window: the clock and the status.
  WindowTable::Get().ResetForTests();
  EXPECT_EQ(StatusLineText(BuildStatusLine(GatherStatus(-1), 100, ColourDepth::k16)), "[09:05] [Busy]");
}

TEST_F(StatusLineTest, SeveralServersTagTheirWindows) {
  EXPECT_FALSE(SeveralServers());
  const int second = MakeServerWindow("irc.other", 6667, "alice");
  const int test2 = MakeWindow("#test", sessions::kChannelWindow, second);
  EXPECT_TRUE(SeveralServers());
  dispatch::NoteSupportedTokens(*WindowTable::Get().Session(second), "NETWORK=Other\x02Net :x");
  EXPECT_EQ(NetworkOf(server), "irc.example");
  EXPECT_EQ(NetworkOf(second), "OtherNet");

  // The window list as the terminal builds it for two "#test" windows.
  std::vector<WindowEntry> entries;
  auto& table = WindowTable::Get();
  for (int i = 0; i < table.Count(); ++i) {
    WindowEntry e{table.Slot(i)->Name()};
    if (table.Kind(i) != sessions::kServerWindow) e.network = NetworkOf(table.OwningServer(i));
    entries.push_back(e);
  }
  const auto items = BuildWindowList(entries, test2, 200, ColourDepth::k16);
  std::vector<std::string> texts;
  for (const auto& it : items) texts.push_back(it.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"1:irc.example", "2:irc.example/#test", "3:irc.example/#other",
                                             "4:irc.example/bob", "5:irc.other", "6:OtherNet/#test"}));
}

TEST(WindowListMarks, WindowsOutOfViewAreMarkedInTheirMostUrgentColour) {
  std::vector<WindowEntry> w;
  for (int i = 0; i < 20; ++i) w.push_back({"#room" + std::to_string(i + 1)});
  w[1].activity = 2;                                // a mention far left
  w[18].activity = 1;
  w[18].private_chat = true;                        // private text far right
  w[19].activity = 1;
  const auto depth = ColourDepth::k16;
  auto items = BuildWindowList(w, 10, 40, depth);
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items.front().text, "<");
  EXPECT_EQ(items.front().window, -1);
  EXPECT_EQ(items.front().style, ActivityColour(2, depth));
  EXPECT_EQ(items.back().text, ">");
  EXPECT_EQ(items.back().x, 39);
  EXPECT_EQ(items.back().style, EntryActivityColour(1, true, depth));
  bool active_shown = false;
  for (const auto& it : items) {
    EXPECT_LE(it.x + static_cast<int>(it.text.size()), 40) << it.text;
    if (it.active) active_shown = it.text == "11:#room11";
  }
  EXPECT_TRUE(active_shown);
  // The first window active: nothing out of view on the left, the rest marked on the right.
  items = BuildWindowList(w, 0, 40, depth);
  EXPECT_EQ(items.front().text, "1:#room1");
  EXPECT_EQ(items.back().text, ">");
  // Everything fits: no marks.
  items = BuildWindowList(std::vector<WindowEntry>(w.begin(), w.begin() + 3), 2, 80, depth);
  EXPECT_EQ(items.size(), 3u);
  // The private colour is the window list's too, and differs from the others.
  EXPECT_NE(EntryActivityColour(1, true, depth), ActivityColour(1, depth));
  EXPECT_NE(EntryActivityColour(1, true, depth), ActivityColour(2, depth));
  EXPECT_NE(EntryActivityColour(1, true, depth), ActivityColour(3, depth));
  EXPECT_EQ(EntryActivityColour(2, true, depth), ActivityColour(2, depth));
}

TEST(Layout, TheStatusLineSitsUnderTheTextBesideTheNickList) {
  struct Case {
    int rows, cols, nick_width;
    Rect text, status, nicks;
  } cases[] = {
      {24, 80, 0, {1, 0, 20, 80}, {21, 0, 1, 80}, {}},
      {24, 80, 12, {1, 0, 20, 67}, {21, 0, 1, 67}, {1, 68, 21, 12}},
      {5, 80, 0, {1, 0, 1, 80}, {2, 0, 1, 80}, {}},
      {4, 80, 0, {1, 0, 1, 80}, {}, {}},  // too few rows: no status line
  };
  for (const auto& c : cases) {
    const Layout l = ComputeLayout(c.rows, c.cols, c.nick_width, true);
    EXPECT_EQ(l.text, c.text) << c.rows << "x" << c.cols;
    EXPECT_EQ(l.status, c.status) << c.rows << "x" << c.cols;
    EXPECT_EQ(l.nicks, c.nicks) << c.rows << "x" << c.cols;
    EXPECT_EQ(l.windows, (Rect{c.rows - 2, 0, 1, c.cols}));
  }
}

}  // namespace
}  // namespace vanta::ui
