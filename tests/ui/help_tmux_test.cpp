// End to end: "/help" in the terminal front end inside tmux. In a window it lists the commands and
// the terminal's own keys; with no window at all it comes as a message, line by line.
#include <gtest/gtest.h>

#include <string>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/tmux_session.h"

namespace vanta::test {
namespace {

class HelpInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = TmuxTestBin();
    if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
    vanta = bin + "/vanta";
  }
  std::string Command(const std::string& arguments) const {
    return "env VANTA_HOME=" + home.path() + " " + vanta + " --ui=tui --nick tester " + arguments + "; sleep 30";
  }

  TempDir home;
  std::string vanta;
};

TEST_F(HelpInTerminal, CommandsAndKeysInTheWindow) {
  const uint16_t port = FreePort(Family::V4);  // nobody listens there: the server window stays
  ASSERT_NE(port, 0);
  TmuxSession tmux{"vanta-help"};
  ASSERT_TRUE(tmux.Start(Command("--connect 127.0.0.1:" + std::to_string(port)), 120, 40));
  ASSERT_TRUE(tmux.WaitFor("1:(127.0.0.1)")) << tmux.Screen();
  tmux.Type("/help msg");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("/msg target text  Send a message to a nick or channel (IRC)")) << tmux.Screen();
  // The whole list ends with the keys of the terminal's dialogs, from its keymap.
  tmux.Type("/help");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Keys: the script debugger")) << tmux.Screen();
  EXPECT_TRUE(Contains(tmux.Screen(), "end the script (DIE)")) << tmux.Screen();
  tmux.Type("/help keys");
  tmux.Keys("Enter");
  // Its start, a few pages up: the keys of the shipped accelerator tables come first.
  bool top = false;
  for (int page = 0; page < 10 && !top; ++page) {
    tmux.Keys("PageUp");
    top = tmux.WaitFor("Keys: the input line of every window", Ms(1000));
  }
  ASSERT_TRUE(top) << tmux.Screen();
  EXPECT_TRUE(Contains(tmux.Screen(), "the server list (F1 there lists its keys)")) << tmux.Screen();
}

TEST_F(HelpInTerminal, WithoutAWindowAsAMessage) {
  TmuxSession tmux{"vanta-help"};
  ASSERT_TRUE(tmux.Start(Command(""), 120, 40));
  ASSERT_TRUE(tmux.WaitFor("Server list")) << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& rows) {
    for (const std::string& r : rows)
      if (Contains(r, "Server list")) return false;
    return true;
  })) << tmux.Screen();
  tmux.Type("/help");
  tmux.Keys("Enter");
  // Each line of the help is a line of the message.
  ASSERT_TRUE(tmux.WaitFor("\xE2\x94\x82 IRC ")) << tmux.Screen();
  EXPECT_TRUE(Contains(tmux.Screen(), "\xE2\x94\x82   /server host")) << tmux.Screen();
  EXPECT_FALSE(Contains(tmux.Screen(), "\xE2\x90\x8A")) << tmux.Screen();  // no line end shown as a symbol
}

}  // namespace
}  // namespace vanta::test
