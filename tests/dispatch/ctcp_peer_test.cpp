// The CTCP replies as other IRC clients see them: irssi (driven in tmux) on a local ngircd asks the
// client for its VERSION, a PING and the TIME, and must show each answer as a CTCP reply.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dispatch/dispatcher.h"
#include "sessions/connection.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/tmux_session.h"

namespace vanta::dispatch {
namespace {

using namespace std::chrono_literals;
using test::RealServer;
using test::ServerKind;

class CtcpPeers : public test::CoreTest {
 protected:
  CtcpPeers() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    InstallDispatcher();
  }

  // Connects the client to the server as "vantapeer" and waits for its registration.
  void Connect(uint16_t port) {
    server_ = MakeServerWindow("127.0.0.1", port, "vantapeer");
    ASSERT_GE(server_, 0);
    sessions::StartConnection(server_, "", 0);
    ASSERT_TRUE(PumpUntil([&] {
      auto s = sessions::WindowTable::Get().Session(server_);
      return s && s->registered.load() != 0;
    }, 10000)) << AllShown();
  }

  int server_ = -1;
};

TEST_F(CtcpPeers, IrssiShowsTheRepliesAsCtcpReplies) {
  if (test::find_program("irssi").empty() || test::find_program("tmux").empty())
    GTEST_SKIP() << "irssi or tmux is not installed (scripts/deps installs both)";
  RealServer irc(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(irc);
  Connect(irc.port());

  // irssi with a home of its own: a config that names no network, so only -c is connected to.
  test::TempDir irssi_home;
  std::ofstream(irssi_home.path() + "/config")
      << "servers = ( );\nchatnets = { };\nchannels = ( );\n"
         "settings = { core = { real_name = \"peer\"; user_name = \"peer\"; nick = \"irssipeer\"; };\n"
         // No send queue of irssi's own in the way of its lag measurement.
         "  \"irc/core\" = { cmd_queue_speed = \"0msec\"; cmds_max_at_once = \"100\"; }; };\n";
  test::TmuxSession tmux("vanta-ctcp-irssi");
  ASSERT_TRUE(tmux.Start("env HOME=" + irssi_home.path() + " LANG=C.UTF-8 TERM=screen irssi --home=" +
                             irssi_home.path() + " -c 127.0.0.1 -p " + std::to_string(irc.port()) + " -n irssipeer",
                         200, 50));
  ASSERT_TRUE(tmux.WaitFor("Welcome to", 15s)) << tmux.Screen();

  tmux.Type("/ctcp vantapeer VERSION");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitFor("CTCP VERSION reply from vantapeer: VantaIRC")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("6.11.0.1 [EN][Linux]")) << tmux.Screen();
  EXPECT_TRUE(WaitShown("CTCP VERSION [irssipeer]")) << AllShown();

  tmux.Type("/ctcp vantapeer PING");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitFor("CTCP PING reply from vantapeer")) << tmux.Screen();

  // irssi's own ping sends the time of the request and measures the lag from the answer.
  tmux.Type("/ping vantapeer");
  tmux.Keys("Enter");
  // On loopback the lag is well under a second, which irssi only finds with its whole argument back.
  EXPECT_TRUE(tmux.WaitFor("CTCP PING reply from vantapeer: 0.")) << tmux.Screen();

  tmux.Type("/ctcp vantapeer TIME");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitFor("CTCP TIME reply from vantapeer: ")) << tmux.Screen();
  EXPECT_TRUE(WaitShown("CTCP TIME irssipeer")) << AllShown();

  tmux.Type("/quit");
  tmux.Keys("Enter");
}

}  // namespace
}  // namespace vanta::dispatch
