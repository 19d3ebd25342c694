// Scripts in the program: the script commands typed into a window, scripts saying lines on a server
// connection, from the user-interface thread and from other threads, and "/killscripts" reaching a
// script that loops on the user-interface thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/execute_line.h"
#include "commands/run_command.h"
#include "config/file_set.h"
#include "config/options.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "script/commands.h"
#include "script/host.h"
#include "script/interpreter.h"
#include "script/program_host.h"
#include "script/state.h"
#include "script/variables.h"
#include "sessions/connection.h"
#include "sessions/server_session.h"
#include "dispatch/dispatch_channels.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "ui/nick_pane.h"

namespace vanta::script {
namespace {

using sessions::WindowTable;

class ProgramScripts : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SetPref("MoreOptions", "FloodDelay", "0");
    config::ResetOptionsToDefaults();
    InstallProgramHost();
    server = MakeServerWindow("irc.test", 6667, "me");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    WindowTable::Get().Session(server)->ExchangeSocket(platform::net::Socket::Adopt(sv[0]));
    WindowTable::Get().Session(server)->connected.store(1);
    wire_ = sv[1];
    fcntl(wire_, F_SETFL, O_NONBLOCK);
    channel = MakeWindow("#chan", sessions::kChannelWindow, server);
    PumpUntil([] { return platform::RunningThreads() == 0; }, 5000);
    Sent();  // the channel's MODE request
  }
  void TearDown() override {
    PumpUntil([] { return platform::RunningThreads() == 0; }, 5000);
    CoreTest::TearDown();
    for (const char* w : {"/firescript ", "/killscripts", "/define ", "/undefine ", "/destroystaticvariable "})
      commands::BindCommand(w, nullptr);
    InstallHost(nullptr);
    if (wire_ >= 0) close(wire_);
  }
  // Lines that reached the server since the last call.
  std::vector<std::string> Sent() {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(wire_, buf, sizeof buf);
      if (n <= 0) break;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lines;
    std::size_t pos;
    while ((pos = received_.find("\r\n")) != std::string::npos) {
      lines.push_back(received_.substr(0, pos));
      received_.erase(0, pos + 2);
    }
    return lines;
  }
  // Waits until `count` more lines have been sent (or the time is up) and returns them all.
  std::vector<std::string> WaitSent(std::size_t count, int timeout_ms = 5000) {
    std::vector<std::string> all;
    PumpUntil(
        [&] {
          for (auto& l : Sent()) all.push_back(l);
          return all.size() >= count;
        },
        timeout_ms);
    return all;
  }
  void WriteScriptFile(const std::string& name, const std::string& text) {
    platform::EnsureDir(platform::ProgramDir() + "/SCRIPTS");
    std::ofstream(platform::ProgramDir() + "/SCRIPTS/" + name + ".txt") << text;
  }
  void Type(int window, const std::string& line) { commands::TypeInput(window, line); }

  int server = -1, channel = -1;
  int wire_ = -1;
  std::string received_;
};

TEST_F(ProgramScripts, FirescriptRunsAScriptFileThatSaysComputedLines) {
  WriteScriptFile("count",
                  "int i = 0\r\nint sq = 0\r\nFOR (i = 1; i < 4; i++)\r\nsq = i * i\r\n/msg #chan $0 %i% squared is %sq%\r\n"
                  "ENDFOR\r\n/msg #chan done $1*\r\n");
  Type(channel, "/firescript count 0 hello the end");
  EXPECT_EQ(WaitSent(4), (std::vector<std::string>{"PRIVMSG #chan :hello 1 squared is 1",
                                                   "PRIVMSG #chan :hello 2 squared is 4",
                                                   "PRIVMSG #chan :hello 3 squared is 9", "PRIVMSG #chan :done the end"}));
  // Without name or mode the command shows its usage; nothing goes to the server.
  Type(channel, "/firescript count");
  EXPECT_EQ(WaitSent(1, 300), std::vector<std::string>{});
}

TEST_F(ProgramScripts, TextFromTheArgumentsIsSaidAsItCame) {
  // The arguments are the fourth word on: $0 is the first of them.
  WriteScriptFile("echo", "/msg #chan $0*\r\nstring s = \"$0*\"\r\n/msg #chan %s%\r\n");
  Type(channel, "/firescript echo 0 50% of \"it's\" (all) $me %strlen(\"x\")%");
  EXPECT_EQ(WaitSent(2), (std::vector<std::string>{"PRIVMSG #chan :50% of \"it's\" (all) $me %strlen(\"x\")%",
                                                   "PRIVMSG #chan :50% of \"it's\" (all) $me %strlen(\"x\")%"}));
}

TEST_F(ProgramScripts, IdentifiersComeFromTheSessionAndTheWindowTable) {
  WriteScriptFile("ids", "/msg #chan $mynick on $serveraddr in $channel: $totalchannels $totalqueries $remain\r\n"
                         "/msg #chan [$mynotifyip6] [$myip6]\r\n");
  WindowTable::Get().Session(server)->Set(&sessions::ServerSession::current_host, "irc.example");
  // Run in the server window: its channels are counted, and it is the window $channel names.
  Type(server, "/firescript ids 0");
  const std::string v6 = sessions::OwnIPv6NotifyAddress(server), own6 = sessions::OwnIPv6BindAddress(server);
  EXPECT_EQ(WaitSent(2), (std::vector<std::string>{"PRIVMSG #chan :me on irc.example in irc.test: 1 0 0",
                                                   "PRIVMSG #chan :[" + v6 + "] [" + own6 + "]"}));
}

// The own addresses of a connection that binds to any address are the ones the connection has; the
// preferences file is named by its full path; "$snick" in a server window is the address as entered
// even after registration renamed the window after the server.
TEST_F(ProgramScripts, AddressesPathAndServerNickAreWhatTheConnectionHas) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  auto session = WindowTable::Get().Session(server);
  session->ExchangeSocket(platform::net::Socket::Adopt(client));
  session->Set(&sessions::ServerSession::current_host, "irc.test");
  WindowTable::Get().Slot(server)->SetName("hub.example.net");  // as the 004 reply names it

  WriteScriptFile("where", "/addtext !~ [$myip] [$myip6] [$snick]\r\n/addtext !~ [$prefini]\r\n");
  Type(server, "/firescript where 0");
  EXPECT_TRUE(WaitShown("[127.0.0.1] [::127.0.0.1] [irc.test]")) << AllShown();
  const std::string full = platform::ResolvePath(platform::ProgramDir() + "/" + config::PrefIni());
  ASSERT_EQ(full.front(), '/');
  EXPECT_TRUE(WaitShown("[" + full + "]")) << AllShown();
  session->ExchangeSocket(nullptr);
  ::close(peer);
  ::close(listener);
}

// "$snick" and "$ssnick" read the front end's nick list selection in list order, without prefixes;
// a front end without a selection (as the stdio and headless ones) gives empty texts.
TEST_F(ProgramScripts, SelectedNicksComeFromTheFrontEnd) {
  WriteScriptFile("sel", "/msg #chan [$snick] [$ssnick] [$ssnick] [$snick]\r\n");
  dispatch::NickListReplace(channel, {"@alice", "+bob", "carol"});
  Type(channel, "/firescript sel 0");
  EXPECT_EQ(WaitSent(1), std::vector<std::string>{"PRIVMSG #chan :[] [] [] []"});
  ui::NickPane& pane = fe->NickPaneOf(WindowTable::Get().Slot(channel)->id);
  pane.Toggle("carol");
  pane.Toggle("ALICE");
  pane.Toggle("gone");  // not in the list: never read
  Type(channel, "/firescript sel 0");
  EXPECT_EQ(WaitSent(1), std::vector<std::string>{"PRIVMSG #chan :[alice] [alice] [carol] []"});
  EXPECT_FALSE(pane.HasSelection());
}

TEST_F(ProgramScripts, DelayedFirescriptRunsLaterInAWindowStillThere) {
  WriteScriptFile("later", "/msg #chan later $0\r\n");
  Type(channel, "/firescript later 30 one");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(PendingDelayedScripts(), 1);
  EXPECT_EQ(WaitSent(1), std::vector<std::string>{"PRIVMSG #chan :later one"});
  EXPECT_EQ(PendingDelayedScripts(), 0);
  // The window is gone when the time comes: nothing runs.
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  Type(query, "/firescript later 30 two");
  WindowTable::Get().Close(query, true);
  PumpUntil([] { return PendingDelayedScripts() == 0; });
  EXPECT_TRUE(WaitSent(1, 300).empty());
}

TEST_F(ProgramScripts, MacrosAndStaticsThroughTheirCommands) {
  WriteScriptFile("greet", "GREET $0\r\nstaticint seen = 0\r\n%seen++\r\n/msg #chan seen %seen%\r\n");
  Type(channel, "/define GREET /msg #chan hi");
  Type(channel, "/firescript greet 0 you");
  Type(channel, "/firescript greet 0 again");
  EXPECT_EQ(WaitSent(4), (std::vector<std::string>{"PRIVMSG #chan :hi you", "PRIVMSG #chan :seen 1",
                                                   "PRIVMSG #chan :hi again", "PRIVMSG #chan :seen 2"}));
  Type(channel, "/destroystaticvariable seen");
  Type(channel, "/undefine GREET");
  Type(channel, "/firescript greet 0 x");
  // GREET is plain text now, said in the channel; the static starts again.
  EXPECT_EQ(WaitSent(2), (std::vector<std::string>{"PRIVMSG #chan :GREET x", "PRIVMSG #chan :seen 1"}));
}

TEST_F(ProgramScripts, ScriptsOnOtherThreadsTypeTheirLinesOnTheUserInterfaceThread) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    RunRequest r;
    r.window = channel;
    r.script = "int i = 0\nFOR (i = 0; i < 3; i++)\n/msg #chan from a thread %i%\nENDFOR";
    RunScript(r);
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(WaitSent(3), (std::vector<std::string>{"PRIVMSG #chan :from a thread 0", "PRIVMSG #chan :from a thread 1",
                                                   "PRIVMSG #chan :from a thread 2"}));
}

class ProgramScriptsBackground : public ProgramScripts {
 public:
  ProgramScriptsBackground() { background_ui = true; }
};

TEST_F(ProgramScriptsBackground, KillscriptsTypedWhileAScriptLoopsOnTheUserInterfaceThread) {
  WriteScriptFile("forever", "/msg #chan start\r\n:top\r\n%n++\r\nGOTO top\r\n");
  auto& loop = platform::UiLoop::Get();
  loop.Post([this] { Type(channel, "/firescript forever 0"); });
  EXPECT_EQ(WaitSent(1), std::vector<std::string>{"PRIVMSG #chan :start"});
  EXPECT_EQ(RunsInProgress(), 1);
  // The looping script lets the loop serve what comes in: the typed line reaches the interpreter.
  loop.Post([this] { Type(channel, "/killscripts"); });
  EXPECT_TRUE(PumpUntil([] { return RunsInProgress() == 0; }));
}

}  // namespace
}  // namespace vanta::script
