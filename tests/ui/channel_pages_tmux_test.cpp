// The channel control page in the terminal against a real server: opened with "/control" in a
// channel, the topic typed into its field and saved, a mode flag toggled and saved; the other user
// on the channel sees the TOPIC and the MODE the page sent, and nothing goes out when nothing changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/tmux_session.h"
#include "support/wait.h"

namespace vanta::test {
namespace {

TEST(ChannelPagesTmux, ControlPageSetsTopicAndModes) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);

  TempDir home;
  const std::string command = "env VANTA_HOME=" + home.path() + " " + bin + "/vanta --ui=tui --connect 127.0.0.1:" +
                              std::to_string(srv.port()) + " --nick alice; echo VANTA-EXIT-$?; sleep 30";
  TmuxSession tmux{"vanta-chanpages"};
  ASSERT_TRUE(tmux.Start(command, 100, 30));
  ASSERT_TRUE(tmux.WaitFor("Welcome")) << tmux.Screen();
  tmux.Type("/join #pages");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("2:#pages")) << tmux.Screen();

  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.register_as("bob"));
  ASSERT_TRUE(bob.send_line("JOIN #pages"));
  ASSERT_TRUE(bob.expect_line("*366 bob #pages*"));

  tmux.Type("/control");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Channel control - #pages")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("Topic")) << tmux.Screen();

  // Saved with nothing changed: nothing is sent.
  tmux.Keys("C-s");
  ASSERT_TRUE(tmux.WaitFor("Nothing changed")) << tmux.Screen();

  // Into the fields (the topic first), a new topic typed over the empty one, Enter saves.
  tmux.Keys("Enter");
  tmux.Type("Pages are here");
  tmux.Keys("Enter");
  ASSERT_TRUE(bob.expect_line(":alice!*TOPIC #pages :Pages are here")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("Sent: TOPIC #pages")) << tmux.Screen();

  // Down to "Invitation only" (after n and t), Space toggles it, Ctrl+S saves.
  tmux.Keys("Down");
  tmux.Keys("Down");
  tmux.Keys("Down");
  tmux.Keys("Space");
  tmux.Keys("C-s");
  ASSERT_TRUE(bob.expect_line(":alice!*MODE #pages +i*")) << tmux.Screen();

  // Esc leaves the fields, Esc closes the page; the channel's topic is shown in the window.
  tmux.Keys("Escape");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    return !l.empty() && Contains(l[0], "Pages are here");
  })) << tmux.Screen();
}

}  // namespace
}  // namespace vanta::test
