// The command line, and start-up as a real process: hand-over to a running instance, a stale
// control socket, missing libraries.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/startup.h"
#include "config/file_set.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "support/core_fixture.h"
#include "support/scripted_server.h"

namespace vanta::app {
namespace {

TEST(CommandLine, Switches) {
  struct Case {
    std::vector<std::string> words;
    std::function<bool(const StartOptions&)> check;
  } cases[] = {
      {{"-e", "/join #a||/join", "#b"}, [](auto& o) { return o.has_commands && o.commands == "/join #a\r\n/join #b"; }},
      {{"-E", "/x||/y||"}, [](auto& o) { return o.commands == "/x\r\n/y\r\n"; }},
      {{"-b", "-e"}, [](auto& o) { return o.headless && o.has_commands && o.commands.empty(); }},
      {{"-s", "pack.vrc", "-K", "my.ski"}, [](auto& o) { return o.script_package == "pack.vrc" && o.skin_file == "my.ski"; }},
      {{"-m"}, [](auto& o) { return !o.error.empty(); }},
      {{"-p", "-l", "-r", "-dd", "-fuu"},
       [](auto& o) { return o.no_plugins && o.no_placements && o.no_update && o.no_register && o.system_error_dialogs && o.text_mode == 2; }},
      {{"-fa", "-rreg", "-x", "-ds"}, [](auto& o) { return o.text_mode == 0 && o.reregister && o.other_flags.size() == 2; }},
      {{"-bogus", "word", "-v"}, [](auto& o) { return o.unknown.size() == 2 && o.show_version && o.error.empty(); }},
      {{"-p", "", "-b"}, [](auto& o) { return o.no_plugins && !o.headless; }},
      {{"/?"}, [](auto& o) { return o.show_help; }},
      {{"-symbol", "-rr"}, [](auto& o) { return o.edit_symbols && o.repair_associations; }},
      {{"--ui=stdio", "--connect", "127.0.0.1:6667"}, [](auto& o) { return o.ui == "stdio" && o.connect.size() == 1; }},
      {{"--ui=gtk"}, [](auto& o) { return !o.error.empty(); }},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (auto& w : c.words) joined += "[" + w + "]";
    EXPECT_TRUE(c.check(ParseCommandLine(c.words))) << joined;
  }
  EXPECT_TRUE(UsesDefaultArguments({}));
  EXPECT_TRUE(UsesDefaultArguments({"-embedding"}));
  EXPECT_FALSE(UsesDefaultArguments({"-Embedding", "-b"}));
  EXPECT_EQ(SplitCommandWords("-p  -b"), (std::vector<std::string>{"-p", "", "-b"}));
  EXPECT_EQ(MissingLibraryMessage({"libvres.so"}),
            "A VantaIRC DLL is missing !\r\nPlease Run U.EXE to get it from Web or reinstall VantaIRC !\r\nlibvres.so\r\n");
}

// The sending side of a hand-over against a stand-in for the running instance: an acknowledgement
// counts only when the instance holds the argument, and an argument that was not taken is taken back.
class HandOverTest : public test::CoreTest {
 protected:
  enum class Peer { kAnswers, kSilent, kTakesSilently, kNone, kAbsent };
  // Listens on a socket in the program directory and serves one connection as `peer` does.
  void StartPeer(Peer peer) {
    socket_ = home->path() + "/peer.sock";
    request_.clear();
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    ASSERT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listen_, 4), 0);
    if (peer == Peer::kAbsent) return;
    peer_ = std::thread([this, peer] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 3000) != 1) return;
      const int fd = ::accept(listen_, nullptr, nullptr);
      std::string line;
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
      request_ = line;
      if (peer == Peer::kAnswers) (void)!::send(fd, "OK\n", 3, MSG_NOSIGNAL);
      if (peer == Peer::kNone) (void)!::send(fd, "NONE\n", 5, MSG_NOSIGNAL);
      if (peer == Peer::kTakesSilently)
        platform::ini::WriteKeys(config::PrefIni(), "Debug", {{"ExecuteCommands", std::nullopt}, {"ExecuteCommandsPid", std::nullopt}});
      ::close(fd);
    });
  }
  void TearDown() override {
    if (peer_.joinable()) peer_.join();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
    test::CoreTest::TearDown();
  }
  std::string Debug(const std::string& key) {
    return platform::ini::ReadString(config::PrefIni(), "Debug", key, "(none)");
  }
  std::string socket_;
  int listen_ = -1;
  std::thread peer_;
  std::string request_;  // what the peer read; "" when nobody connected
};

TEST_F(HandOverTest, AcknowledgedOnlyWhenTheInstanceHoldsTheArgument) {
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string me = std::to_string(::getpid());
  struct Case {
    const char* what;
    Peer peer;
    std::string earlier_pid;  // a hand-over of this process stored before ("": none)
    HandOverResult result;
    std::string stored, stored_pid;  // in "Debug" afterwards
    bool requested;
  } cases[] = {
      {"answered", Peer::kAnswers, "", HandOverResult::kHandedOver, "/join #a", me, true},
      {"no answer: taken back", Peer::kSilent, "", HandOverResult::kFailed, "(none)", "(none)", true},
      {"refused: taken back", Peer::kNone, "", HandOverResult::kFailed, "(none)", "(none)", true},
      {"taken, answer lost", Peer::kTakesSilently, "", HandOverResult::kHandedOver, "(none)", "(none)", true},
      {"earlier one still on its way", Peer::kAbsent, std::to_string(::getppid()), HandOverResult::kFailed,
       "earlier", std::to_string(::getppid()), false},
      {"earlier one of a dead process", Peer::kAnswers, std::to_string(dead), HandOverResult::kHandedOver, "/join #a",
       me, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    StartPeer(c.peer);
    if (!c.earlier_pid.empty()) {
      ASSERT_TRUE(platform::ini::WriteKeys(config::PrefIni(), "Debug",
                                           {{"ExecuteCommands", "earlier"}, {"ExecuteCommandsPid", c.earlier_pid}}));
    }
    std::string error;
    EXPECT_EQ(HandRequestOver(socket_, "ExecuteCommands", "/join #a", &error, 500), c.result);
    if (peer_.joinable()) peer_.join();
    EXPECT_EQ(c.result == HandOverResult::kFailed, !error.empty()) << error;
    platform::ini::FlushCache();
    EXPECT_EQ(Debug("ExecuteCommands"), c.stored);
    EXPECT_EQ(Debug("ExecuteCommandsPid"), c.stored_pid);
    EXPECT_EQ(request_, c.requested ? "REQUEST ExecuteCommands" : "");
  }
}

TEST_F(HandOverTest, NothingIsSentWhenTheArgumentCannotBeStored) {
  StartPeer(Peer::kAnswers);
  ASSERT_TRUE(platform::EnsureDir(config::PrefIni()));  // a folder where the file should be
  std::string error;
  EXPECT_EQ(HandRequestOver(socket_, "ExecuteCommands", "/join #a", &error, 500), HandOverResult::kFailed);
  EXPECT_NE(error.find("could not be stored"), std::string::npos) << error;
  ::shutdown(listen_, SHUT_RDWR);
  if (peer_.joinable()) peer_.join();
  EXPECT_EQ(request_, "");
}

// Runs the built program as a child in a temporary program directory.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = getenv("VANTA_BIN");
    if (!bin) GTEST_SKIP() << "VANTA_BIN not set";
    bin_ = bin;
  }
  struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output
  };
  Child Start(const std::vector<std::string>& args, const std::string& program = "") {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
      setenv("VANTA_HOME", home_.path().c_str(), 1);
      dup2(pipe_fds[1], 1);
      dup2(pipe_fds[1], 2);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      std::string exe = program.empty() ? bin_ + "/vanta" : program;
      std::vector<char*> argv{exe.data()};
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    c.out = pipe_fds[0];
    return c;
  }
  // Waits for the child to end (killing it after timeout_ms); returns its exit code and output.
  int Finish(Child& c, std::string* output, int timeout_ms = 10000) {
    int status = 0;
    auto start = std::chrono::steady_clock::now();
    while (waitpid(c.pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms)) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(c.out, buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
    close(c.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Pref(const std::string& key) {
    platform::ini::FlushCache();
    return platform::ini::ReadString(home_.path() + "/USERS/Administrator/pref.ini", "Debug", key);
  }
  bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 10000) {
    auto start = std::chrono::steady_clock::now();
    while (!pred()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string bin_;
  test::TempDir home_;
};

TEST_F(ProgramTest, HandOverRunsTheLinesInTheRunningInstance) {
  // The running instance is connected to a server played by the test: the handed-over lines show
  // up there as the commands they are.
  test::ScriptedServer srv(test::Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  Child first = Start({"-b", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "first"});
  ASSERT_TRUE(srv.accept(std::chrono::seconds(10)));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(WaitFor([&] { return !Pref("Window").empty(); }));
  const std::string socket = Pref("Window");
  EXPECT_EQ(Pref("Process"), std::to_string(first.pid));

  Child second = Start({"-e", "/join #one||/join #two"});
  std::string out;
  EXPECT_EQ(Finish(second, &out), 0) << out;
  EXPECT_TRUE(srv.expect_sent("JOIN #one", std::chrono::seconds(10)));
  EXPECT_TRUE(srv.expect_sent("JOIN #two", std::chrono::seconds(10)));
  EXPECT_EQ(srv.accept_count(), 1);  // the second process never connected anywhere
  EXPECT_EQ(Pref("Window"), socket);  // the second one never took over

  kill(first.pid, SIGTERM);
  std::string first_out;
  EXPECT_EQ(Finish(first, &first_out), 0) << first_out;
  EXPECT_EQ(access(socket.c_str(), F_OK), -1);
  EXPECT_EQ(Pref("Window"), "");
  platform::ini::FlushCache();
  EXPECT_EQ(platform::ini::ReadString(home_.path() + "/OCX.INI", "Vairc", "HWND", "gone"), "gone");
}

// A busy running instance (its server makes it join and leave channels without pause, and each new
// channel rewrites the preferences file) is handed command lines by other processes, two at a time:
// every hand-over is acknowledged, and each runs there exactly once.
TEST_F(ProgramTest, HandOversToABusyInstanceRunExactlyOnce) {
  test::ScriptedServer srv(test::Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  Child first = Start({"-b", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "first"});
  ASSERT_TRUE(srv.accept(std::chrono::seconds(10)));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(WaitFor([&] { return !Pref("Window").empty(); }));

  std::atomic<bool> stop{false};
  std::thread busy([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string channel = "#busy" + std::to_string(i);
      srv.recv(":first!u@h JOIN " + channel);
      srv.recv(":first!u@h PART " + channel);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  constexpr int kPairs = 15;
  for (int i = 0; i < kPairs; ++i) {
    Child a = Start({"-e", "/raw PRIVMSG handover :" + std::to_string(2 * i)});
    Child b = Start({"-e", "/raw PRIVMSG handover :" + std::to_string(2 * i + 1)});
    std::string out;
    EXPECT_EQ(Finish(a, &out), 0) << out;
    EXPECT_EQ(Finish(b, &out), 0) << out;
  }
  auto runs = [&] {
    std::map<std::string, int> count;
    for (const auto& line : srv.sent_lines())
      if (line.rfind("PRIVMSG handover :", 0) == 0) ++count[line.substr(18)];
    return count;
  };
  const bool all = WaitFor([&] { return runs().size() == 2 * kPairs; });
  stop = true;
  busy.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second run would show by now
  EXPECT_TRUE(all);
  const auto count = runs();
  for (int i = 0; i < 2 * kPairs; ++i) {
    auto it = count.find(std::to_string(i));
    EXPECT_EQ(it == count.end() ? 0 : it->second, 1) << "hand-over " << i;
  }
  const std::string pref = home_.path() + "/USERS/Administrator/pref.ini";
  platform::ini::FlushCache();
  EXPECT_EQ(platform::ini::ReadString(pref, "Debug", "ExecuteCommands", "(gone)"), "(gone)");
  EXPECT_GT(platform::ini::ReadString(pref, "LastChannels", "Ch0").size(), 5u);  // it was busy writing
  // A request with nothing stored is refused, not acknowledged.
  EXPECT_FALSE(SendInstanceRequest(Pref("Window"), "ExecuteCommands"));

  kill(first.pid, SIGTERM);
  std::string out;
  EXPECT_EQ(Finish(first, &out), 0) << out;
}

TEST_F(ProgramTest, StaleSocketDoesNotBlockANewStart) {
  Child first = Start({"-b"});
  ASSERT_TRUE(WaitFor([&] { return !Pref("Window").empty(); }));
  const std::string stale = Pref("Window");
  kill(first.pid, SIGKILL);  // dies without cleaning up
  std::string out;
  Finish(first, &out);
  ASSERT_EQ(access(stale.c_str(), F_OK), 0);

  // The new instance finds nobody behind the socket, runs the lines itself and becomes the instance.
  Child second = Start({"-b", "-e", "/echo alone"});
  EXPECT_TRUE(WaitFor([&] { return !Pref("Window").empty() && Pref("Window") != stale; }));
  EXPECT_EQ(access(stale.c_str(), F_OK), -1);
  kill(second.pid, SIGTERM);
  EXPECT_EQ(Finish(second, &out), 0) << out;
}

TEST_F(ProgramTest, HelpAndRefusedSwitchesEndStartUp) {
  for (std::vector<std::string> args : {std::vector<std::string>{"-?"}, {"-b", "-m", "macro.txt"}, {"-b", "-symbol"},
                                        {"-b", "-s", "pack.vrc"}}) {
    Child c = Start(args);
    std::string out;
    EXPECT_EQ(Finish(c, &out), 0) << args.back() << ": " << out;
    EXPECT_EQ(Pref("Window"), "") << args.back();
  }
}

// "LangInstall" makes the next start assemble the templates again (from the skin and language
// halves) and is cleared; without it a start leaves them alone.
TEST_F(ProgramTest, LanguageInstallResetsTheTemplatesAtTheNextStart) {
  const std::string pref = home_.path() + "/USERS/Administrator/pref.ini";
  auto start = [&] {
    Child c = Start({"-b", "-m", "macro.txt"});  // ends right after the templates step
    std::string out;
    EXPECT_EQ(Finish(c, &out), 0) << out;
    platform::ini::FlushCache();
  };
  start();  // the first start seeds the profile
  ASSERT_TRUE(platform::ini::WriteString(pref, "SkinAppear", "a100", "SKIN"));
  auto skinned = [&] { return platform::ini::ReadString(pref, "Appearance", "a100").rfind("SKIN", 0) == 0; };
  start();
  EXPECT_FALSE(skinned());
  ASSERT_TRUE(platform::ini::WriteString(pref, "General", "LangInstall", "1"));
  start();
  EXPECT_TRUE(skinned());
  EXPECT_EQ(platform::ini::ReadString(pref, "General", "LangInstall"), "0");
}

TEST_F(ProgramTest, MissingLibrariesAreFatal) {
  // A copy of the program in a folder of its own finds neither libvres.so nor langen.so.
  const std::string lonely = home_.path() + "/lonely";
  ASSERT_EQ(mkdir(lonely.c_str(), 0755), 0);
  {
    std::ifstream src(bin_ + "/vanta", std::ios::binary);
    std::ofstream dst(lonely + "/vanta", std::ios::binary);
    dst << src.rdbuf();
  }
  chmod((lonely + "/vanta").c_str(), 0755);
  Child c = Start({"-b"}, lonely + "/vanta");
  std::string out;
  EXPECT_EQ(Finish(c, &out), 0);
  EXPECT_NE(out.find("A VantaIRC DLL is missing !\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("libvres.so\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("langen.so\r\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace vanta::app
