// DCC offers as irssi sends them, on a local ngircd: a chat, a file and the passive forms irssi uses
// behind NAT each reach the client as one line that names the peer, the kind and the address.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>

#include "app/wiring.h"
#include "sessions/connection.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/tmux_session.h"

namespace vanta::dcc {
namespace {

using namespace std::chrono_literals;
using test::RealServer;
using test::ServerKind;

// Sets background_ui before the base setup runs, then installs the program's wiring after it.
class DccOfferPeers : public test::CoreTest {
 protected:
  // Set in the constructor, so it is in place before SetUp runs.
  DccOfferPeers() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    app::InstallProgramWiring();
  }

  // Makes a window for the local server with nick vantapeer and starts its connection. Events are
  // pumped, with a limit of 10000, until the session reports it is registered; on failure
  // everything shown is printed.
  void Connect(uint16_t port) {
    server_ = MakeServerWindow("127.0.0.1", port, "vantapeer");
    ASSERT_GE(server_, 0);
    sessions::StartConnection(server_, "", 0);
    ASSERT_TRUE(PumpUntil([&] {
      auto s = sessions::WindowTable::Get().Session(server_);
      return s && s->registered.load() != 0;
    }, 10000)) << AllShown();
  }

  // Stays -1 until Connect has made the window.
  int server_ = -1;
};

TEST_F(DccOfferPeers, IrssiOffersAreShown) {
  // The test is skipped, not failed, when either program is missing.
  if (test::find_program("irssi").empty() || test::find_program("tmux").empty())
    GTEST_SKIP() << "irssi or tmux is not installed (scripts/deps installs both)";
  RealServer irc(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(irc);
  Connect(irc.port());

  test::TempDir irssi_home;
  // A minimal configuration: no servers, the peer's nick, and a zero command queue speed.
  std::ofstream(irssi_home.path() + "/config")
      << "servers = ( );\nchatnets = { };\nchannels = ( );\n"
         "settings = { core = { real_name = \"peer\"; user_name = \"peer\"; nick = \"irssipeer\"; };\n"
         "  \"irc/core\" = { cmd_queue_speed = \"0msec\"; cmds_max_at_once = \"100\"; }; };\n";
  const std::string file = irssi_home.path() + "/notes.txt";
  // 3000 bytes is 3000 / 1024 ≈ 2.93 KB, which is expected on screen as "2.9 KB".
  std::ofstream(file) << std::string(3000, 'x');
  test::TmuxSession tmux("vanta-dcc-irssi");
  // HOME and --home both point at the temporary directory, so the peer reads only the
  // configuration written above.
  ASSERT_TRUE(tmux.Start("env HOME=" + irssi_home.path() + " LANG=C.UTF-8 TERM=screen irssi --home=" +
                             irssi_home.path() + " -c 127.0.0.1 -p " + std::to_string(irc.port()) + " -n irssipeer",
                         200, 50));
  // Commands are typed only after the peer has received the server's welcome.
  ASSERT_TRUE(tmux.WaitFor("Welcome to", 15s)) << tmux.Screen();

  struct Step {
    std::string command;
    std::string shown;
  };
  const Step steps[] = {
      {"/dcc chat vantapeer", "irssipeer offers a DCC CHAT from 127.0.0.1:"},
      {"/dcc send vantapeer " + file, "irssipeer offers file \"notes.txt\" (2.9 KB) from 127.0.0.1:"},
      {"/dcc chat -passive vantapeer", "irssipeer offers a DCC CHAT, passive: irssipeer asks us to listen"},
      {"/dcc send -passive vantapeer " + file, "irssipeer offers file \"notes.txt\" (2.9 KB), passive"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    tmux.Type(s.command);
    tmux.Keys("Enter");
    // On failure, both the client's shown text and the peer's screen are printed.
    EXPECT_TRUE(WaitShown(s.shown)) << AllShown() << "\n" << tmux.Screen();
  }
  // None of the four offers may have been refused.
  EXPECT_TRUE(Shown("refused a DCC offer").empty()) << AllShown();

  tmux.Type("/quit");
  tmux.Keys("Enter");
}

// WeeChat's headless program outlives the tmux session it was started in: it writes its process id
// to a file and is killed here.
struct KillOnExit {
  // The file that the start script fills with its process id.
  std::string pid_file;
  ~KillOnExit() {
    std::ifstream in(pid_file);
    long pid = 0;
    // Nothing is killed when the file is missing or unreadable. An id of 0 would signal the whole
    // process group and 1 is init, so both are skipped.
    if (in >> pid && pid > 1) kill(static_cast<pid_t>(pid), SIGKILL);
  }
};

TEST_F(DccOfferPeers, WeechatOffersAreShown) {
  if (test::find_program("weechat-headless").empty() || test::find_program("tmux").empty())
    GTEST_SKIP() << "weechat-headless or tmux is not installed";
  RealServer irc(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(irc);
  Connect(irc.port());

  test::TempDir home;
  // The blank in the name checks that the quoted name arrives whole.
  const std::string file = home.path() + "/report two.txt";
  std::ofstream(file) << std::string(100, 'x');
  // The offers are the server's commands, run once WeeChat has connected. WeeChat keeps the blank in
  // the file's name and quotes it.
  const std::string commands = "/set xfer.file.convert_spaces off;/server add t 127.0.0.1/" + std::to_string(irc.port()) +
                               " -notls -nicks=wcpeer -username=peer -realname=peer;"
                               "/set irc.server.t.command /dcc chat vantapeer\\;/dcc send vantapeer " + file + ";"
                               "/connect t";
  test::TmuxSession tmux("vanta-dcc-weechat");
  // Declared after tmux, so it is destroyed first and kills the headless program before the tmux
  // session goes.
  KillOnExit weechat{home.path() + "/weechat.pid"};
  const std::string script = home.path() + "/start-weechat.sh";
  // The script writes its shell's id, then exec replaces the shell with the peer, so the saved id
  // is the peer's.
  std::ofstream(script) << "echo $$ > " << weechat.pid_file << "\nexec env HOME=" << home.path()
                        << " LANG=C.UTF-8 weechat-headless -a --dir " << home.path() << " -r \"" << commands
                        << "\"\n";
  ASSERT_TRUE(tmux.Start("sh " + script, 120, 30));
  // The limit of 20000 leaves time for the peer to start, connect and run its commands.
  EXPECT_TRUE(WaitShown("wcpeer offers a DCC CHAT from 127.0.0.1:", "", 20000)) << AllShown();
  // 100 bytes is under 1024, so the size is shown in bytes.
  EXPECT_TRUE(WaitShown("wcpeer offers file \"report two.txt\" (100 bytes) from 127.0.0.1:", "", 20000)) << AllShown();
  EXPECT_TRUE(Shown("refused a DCC offer").empty()) << AllShown();
}

}  // namespace
}  // namespace vanta::dcc
