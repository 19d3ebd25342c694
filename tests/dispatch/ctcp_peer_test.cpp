// The CTCP replies as other IRC clients see them: irssi (driven in tmux) and WeeChat (headless, its
// server buffer logged) on a local ngircd ask the client for its VERSION, a PING and the TIME, and
// must show each answer as a CTCP reply.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <sstream>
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

// Everything in the log files below `dir`.
std::string ReadLogs(const std::string& dir) {
  std::string out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name);
    std::stringstream text;
    text << in.rdbuf();
    out += text.str();
  }
  closedir(d);
  return out;
}

// WeeChat's headless program outlives the tmux session it was started in (it keeps running, and
// spinning, once its terminal is gone): it writes its process id to a file and is killed here.
struct KillOnExit {
  std::string pid_file;
  ~KillOnExit() {
    std::ifstream in(pid_file);
    long pid = 0;
    if (in >> pid && pid > 1) kill(static_cast<pid_t>(pid), SIGKILL);
  }
};

TEST_F(CtcpPeers, WeechatShowsTheRepliesAsCtcpReplies) {
  if (test::find_program("weechat-headless").empty() || test::find_program("tmux").empty())
    GTEST_SKIP() << "weechat-headless or tmux is not installed";
  RealServer irc(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(irc);
  Connect(irc.port());

  // WeeChat without a terminal: its server buffer goes to a log written at once, and the requests
  // are the server's commands, run when it has connected.
  test::TempDir home;
  const std::string commands =
      "/set logger.file.flush_delay 0;"
      // No send queue of WeeChat's own in the way of its lag measurement.
      "/set irc.server_default.anti_flood_prio_high 0;"
      "/server add t 127.0.0.1/" + std::to_string(irc.port()) + " -notls -nicks=wcpeer -username=peer -realname=peer;"
      "/set irc.server.t.command /ctcp vantapeer version\\;/ctcp vantapeer ping\\;/ctcp vantapeer time;"
      "/connect t";
  test::TmuxSession tmux("vanta-ctcp-weechat");
  KillOnExit weechat{home.path() + "/weechat.pid"};
  // A script that writes its own process id and becomes WeeChat (exec; env execs it in turn).
  const std::string script = home.path() + "/start-weechat.sh";
  std::ofstream(script) << "echo $$ > " << weechat.pid_file << "\nexec env HOME=" << home.path()
                        << " LANG=C.UTF-8 weechat-headless -a --dir " << home.path() << " -r \"" << commands
                        << "\"\n";
  ASSERT_TRUE(tmux.Start("sh " + script, 120, 30));
  const std::string logs = home.path() + "/logs";
  auto logged = [&](const std::string& needle) {
    return test::wait_until([&] { return ReadLogs(logs).find(needle) != std::string::npos; }, 15s, 50ms);
  };
  EXPECT_TRUE(logged("CTCP reply from vantapeer: VERSION VantaIRC \xc2\xae 6.11.0.1 [EN][Linux]")) << ReadLogs(logs);
  EXPECT_TRUE(logged("CTCP reply from vantapeer: PING 0.")) << ReadLogs(logs);
  EXPECT_TRUE(logged("CTCP reply from vantapeer: TIME ")) << ReadLogs(logs);
  EXPECT_TRUE(WaitShown("CTCP VERSION [wcpeer]")) << AllShown();
}

}  // namespace
}  // namespace vanta::dispatch
