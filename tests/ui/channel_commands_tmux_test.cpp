// The channel commands as a person types them in the terminal, with irssi in the channel on the
// other side (both in tmux, on a real ngircd): the topic set, asked for (never cleared by asking),
// cleared with its explicit word, and a kick of irssi's user from the current channel; then a
// setting's name completed with Tab after "/set".
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/tmux_session.h"
#include "support/wait.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

TEST(ChannelCommandsTmux, TopicFormsAndKickAsTyped) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  if (find_program("irssi").empty()) GTEST_SKIP() << "irssi is not installed (scripts/deps installs it)";
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);

  TempDir home;
  TmuxSession vanta{"vanta-chancmds"};
  ASSERT_TRUE(vanta.Start("env VANTA_HOME=" + home.path() + " " + bin + "/vanta --ui=tui --connect 127.0.0.1:" +
                              std::to_string(srv.port()) + " --nick alice; echo VANTA-EXIT-$?; sleep 30",
                          120, 30));
  ASSERT_TRUE(vanta.WaitFor("Welcome")) << vanta.Screen();
  vanta.Type("/join #typed");
  vanta.Keys("Enter");
  ASSERT_TRUE(vanta.WaitFor("2:#typed")) << vanta.Screen();

  // irssi with a home of its own, connected to nothing but this server.
  TempDir irssi_home;
  std::ofstream(irssi_home.path() + "/config")
      << "servers = ( );\nchatnets = { };\nchannels = ( );\n"
         "settings = { core = { real_name = \"peer\"; user_name = \"peer\"; nick = \"irssipeer\"; }; };\n";
  TmuxSession irssi{"vanta-chancmds-irssi"};
  ASSERT_TRUE(irssi.Start("env HOME=" + irssi_home.path() + " LANG=C.UTF-8 TERM=screen irssi --home=" +
                              irssi_home.path() + " -c 127.0.0.1 -p " + std::to_string(srv.port()) + " -n irssipeer",
                          160, 40));
  ASSERT_TRUE(irssi.WaitFor("Welcome to", 15s)) << irssi.Screen();
  irssi.Type("/join #typed");
  irssi.Keys("Enter");
  ASSERT_TRUE(vanta.WaitFor("irssipeer")) << vanta.Screen();

  // Text after the word sets the topic of the channel it is typed in.
  vanta.Type("/topic typed over here");
  vanta.Keys("Enter");
  ASSERT_TRUE(irssi.WaitFor("to: typed over here")) << irssi.Screen();

  // The channel alone, and the word alone, show the topic and leave it as it is.
  vanta.Type("/topic #typed");
  vanta.Keys("Enter");
  EXPECT_TRUE(vanta.WaitFor("TOPIC: typed over here")) << vanta.Screen();
  vanta.Type("/topic");
  vanta.Keys("Enter");
  EXPECT_TRUE(vanta.WaitScreen([](const std::vector<std::string>& l) {
    int n = 0;
    for (const auto& row : l) n += Contains(row, "TOPIC: typed over here") ? 1 : 0;
    return n >= 2;
  })) << vanta.Screen();
  irssi.Type("/topic");
  irssi.Keys("Enter");
  EXPECT_TRUE(irssi.WaitFor("Topic for #typed: typed over here")) << irssi.Screen();

  // Clearing takes the explicit word.
  vanta.Type("/topic -delete");
  vanta.Keys("Enter");
  EXPECT_TRUE(irssi.WaitFor("Topic unset by alice")) << irssi.Screen();

  // A kick of the current channel names only the nick.
  vanta.Type("/kick irssipeer typed out");
  vanta.Keys("Enter");
  EXPECT_TRUE(irssi.WaitFor("kicked from #typed by alice")) << irssi.Screen();
  EXPECT_TRUE(irssi.WaitFor("typed out")) << irssi.Screen();

  // Tab completes a setting's name after "/set".
  vanta.Type("/set QuitM");
  vanta.Keys("Tab");
  vanta.Type("see you");
  vanta.Keys("Enter");
  EXPECT_TRUE(vanta.WaitFor("(General/QuitMsg) is now \"see you\"")) << vanta.Screen();

  irssi.Type("/quit");
  irssi.Keys("Enter");
}

}  // namespace
}  // namespace vanta::test
