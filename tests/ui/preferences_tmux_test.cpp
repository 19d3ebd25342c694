// A newcomer changes the quit message in the preferences page, inside tmux: "/preferences" opens the
// page, Tab goes to the first page's settings, Down to the quit message, typing replaces it, Enter
// stores it; the file holds it, and "/quit" offers it.
#include <gtest/gtest.h>

#include <string>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/tmux_session.h"
#include "support/wait.h"

namespace vanta::test {
namespace {

TEST(PreferencesInTmux, TheQuitMessageIsChangedStoredAndUsed) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  const uint16_t port = FreePort(Family::V4);  // nobody listens there: the server window stays
  ASSERT_NE(port, 0);
  TempDir home;
  const std::string command = "env VANTA_HOME=" + home.path() + " " + bin +
                              "/vanta --ui=tui --nick tester --connect 127.0.0.1:" + std::to_string(port) +
                              "; echo VANTA-EXIT-$?; sleep 30";
  TmuxSession tmux{"vanta-prefs"};
  ASSERT_TRUE(tmux.Start(command, 120, 36));
  ASSERT_TRUE(tmux.WaitFor("1:(127.0.0.1)")) << tmux.Screen();

  tmux.Type("/preferences");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Colours and layout")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("Quit message")) << tmux.Screen();

  // The quit message is the twentieth setting of the first page.
  tmux.Keys("Tab");
  for (int i = 0; i < 19; ++i) tmux.Keys("Down");
  tmux.Type("Off to bed, see you");
  ASSERT_TRUE(tmux.WaitFor("(changed)")) << tmux.Screen();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Saved: Quit message.")) << tmux.Screen();
  EXPECT_FALSE(Contains(tmux.Screen(), "(changed)")) << tmux.Screen();
  const std::string stored = Shell("grep -h '^QuitMsg=' " + home.path() + "/USERS/*/pref.ini");
  EXPECT_EQ(Lines(stored).size(), 1u) << stored;
  EXPECT_EQ(stored.rfind("QuitMsg=Off to bed, see you\r", 0), 0u) << stored;  // the file's own line ends

  // Esc leaves the fields, Esc closes the page; "/quit" offers the new message.
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Enter/Tab edit")) << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    for (const auto& row : l)
      if (Contains(row, "Preferences")) return false;
    return true;
  })) << tmux.Screen();
  tmux.Type("/quit");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Quit message")) << tmux.Screen();
  EXPECT_TRUE(Contains(tmux.Screen(), "Off to bed, see you")) << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    for (const auto& row : l)
      if (Contains(row, "Off to bed")) return false;
    return true;
  })) << tmux.Screen();
  tmux.Keys("C-q");
  ASSERT_TRUE(tmux.WaitFor("VANTA-EXIT-0")) << tmux.Screen();
}

}  // namespace
}  // namespace vanta::test
