// A newcomer's first two starts, in tmux against a local ngircd: started without arguments, the
// program asks for a nick and a name, then shows the server list; the loopback record's port is
// edited on the page and Enter connects it. The second start asks nothing, shows the list with the
// same record picked, and Enter connects again with the nick given the first time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/tmux_session.h"
#include "support/wait.h"

namespace vanta::test {
namespace {


TEST(ServerListInTmux, FirstStartAsksTheNickThenConnectsFromTheList) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  TempDir home;
  const std::string command = "env VANTA_HOME=" + home.path() + " USER=someone " + std::string(bin) +
                              "/vanta; echo VANTA-EXIT-$?; sleep 30";

  {
    TmuxSession tmux{"vanta-servlist1"};
    ASSERT_TRUE(tmux.Start(command, 110, 34));
    ASSERT_TRUE(tmux.WaitFor("Which nick")) << tmux.Screen();
    EXPECT_TRUE(Contains(tmux.Screen(), "someone")) << "the login name is offered: " << tmux.Screen();
    tmux.Keys("C-u");
    tmux.Type("newbie");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("full name")) << tmux.Screen();
    tmux.Keys("C-u");
    tmux.Type("New Bie");
    tmux.Keys("Enter");

    // The list, grouped, with the loopback record picked; its fields carry the nick just given (every
    // record of the list is written with it first: one atomic write each, slow on a busy machine).
    ASSERT_TRUE(tmux.WaitFor("Server list", Ms(30000))) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("Local test network")) << tmux.Screen();
    std::string screen = tmux.Screen();
    EXPECT_TRUE(Contains(screen, "Other Servers")) << screen;
    EXPECT_TRUE(Contains(screen, "127.0.0.1:6667")) << screen;
    ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
      for (const auto& row : l)
        if (Contains(row, "Nick") && Contains(row, "newbie")) return true;
      return false;
    })) << tmux.Screen();

    // Tab into the fields, down to the port, and the local server's port in place of 6667.
    tmux.Keys("Tab");
    for (int i = 0; i < 3; ++i) tmux.Keys("Down");
    tmux.Keys("C-u");
    tmux.Type(std::to_string(srv.port()));
    tmux.Keys("Enter");  // saves and connects
    ASSERT_TRUE(tmux.WaitFor("Welcome", Ms(15000))) << tmux.Screen();
    screen = tmux.Screen();
    EXPECT_FALSE(Contains(screen, "Server list")) << "the page closed: " << screen;
    EXPECT_TRUE(Contains(screen, "newbie")) << screen;
    tmux.Keys("C-q");  // a server is connected: asked first
    ASSERT_TRUE(tmux.WaitFor("still connected")) << tmux.Screen();
    tmux.Type("y");
    ASSERT_TRUE(tmux.WaitFor("VANTA-EXIT-0")) << tmux.Screen();
  }

  {
    TmuxSession tmux{"vanta-servlist2"};
    ASSERT_TRUE(tmux.Start(command, 110, 34));
    ASSERT_TRUE(tmux.WaitFor("Server list")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("127.0.0.1:" + std::to_string(srv.port()))) << "the port was saved: " << tmux.Screen();
    EXPECT_FALSE(Contains(tmux.Screen(), "Which nick")) << "asked a second time: " << tmux.Screen();
    tmux.Keys("Enter");  // the record picked last time
    ASSERT_TRUE(tmux.WaitFor("Welcome", Ms(15000))) << tmux.Screen();
    EXPECT_TRUE(Contains(tmux.Screen(), "newbie")) << tmux.Screen();
    tmux.Keys("C-q");  // a server is connected: asked first
    ASSERT_TRUE(tmux.WaitFor("still connected")) << tmux.Screen();
    tmux.Type("y");
    ASSERT_TRUE(tmux.WaitFor("VANTA-EXIT-0")) << tmux.Screen();
  }
}

// The first start as a newcomer types: the nick is typed straight over the one offered (no key to
// clear it first) and is exactly what the profile and every record of the list keep. Esc on the
// server list leaves a screen that says how to go on.
TEST(ServerListInTmux, FirstStartTypingReplacesTheOfferedNick) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  TempDir home;
  const std::string command = "env VANTA_HOME=" + home.path() + " USER=someone " + std::string(bin) +
                              "/vanta; echo VANTA-EXIT-$?; sleep 30";
  TmuxSession tmux{"vanta-firstnick"};
  ASSERT_TRUE(tmux.Start(command, 110, 34));
  ASSERT_TRUE(tmux.WaitFor("Which nick")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("someone")) << "the login name is offered: " << tmux.Screen();
  tmux.Type("alice");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("full name")) << tmux.Screen();
  tmux.Type("Alice Example");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Server list", Ms(30000))) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    for (const auto& row : l)
      if (Contains(row, "Nick") && Contains(row, "alice")) return true;
    return false;
  })) << tmux.Screen();
  EXPECT_FALSE(Contains(tmux.Screen(), "someonealice")) << tmux.Screen();

  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("F4 opens the server list, /help lists commands")) << tmux.Screen();
  EXPECT_FALSE(Contains(tmux.Screen(), "Server list")) << tmux.Screen();

  // The profile's defaults and every record of the list hold the nick and the name as typed.
  const std::string nicks = Shell("grep -rh -e '^DefaultNick=' -e '^Nick=' '" + home.path() + "' | tr -d '\\r' | sort -u");
  EXPECT_EQ(Lines(nicks), (std::vector<std::string>{"DefaultNick=alice", "Nick=alice"})) << nicks;
  EXPECT_NE(Shell("grep -rh '^DefaultName=' '" + home.path() + "'").find("DefaultName=Alice Example"),
            std::string::npos);

  tmux.Keys("C-q");  // nothing is connected: no question
  ASSERT_TRUE(tmux.WaitFor("VANTA-EXIT-0")) << tmux.Screen();
}

}  // namespace
}  // namespace vanta::test
