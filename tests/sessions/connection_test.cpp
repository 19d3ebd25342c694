// The connection thread against a server played by the test: connect, register, read lines,
// report failures and retry.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/hooks.h"
#include "sessions/secure_transport.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/scripted_server.h"

namespace vanta::sessions {
namespace {

using namespace std::chrono_literals;
using test::Family;
using test::ScriptedServer;

class ConnectionTest : public test::CoreTest {
 protected:
  ConnectionTest() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    SetPref("MoreOptions", "FloodDelay", "0");
  }
  // A server window for host:port and its connection started.
  int Connect(const std::string& host, uint16_t port, const std::string& password = "") {
    int n = MakeServerWindow(host, port, "tester");
    if (n < 0) return n;
    WindowTable::Get().Session(n)->Set(&ServerSession::password, password);
    StartConnection(n, "", 0);
    return n;
  }
  std::shared_ptr<ServerSession> SessionOf(int n) { return WindowTable::Get().Session(n); }
};

TEST_F(ConnectionTest, RegistersOverIPv4) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  int n = Connect("127.0.0.1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("USER tester *", 5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  auto lines = srv.sent_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("USER ", 0), 0u) << "USER precedes NICK and no PASS is sent without a password";
  EXPECT_TRUE(WaitShown("Connecting to 127.0.0.1", "127.0.0.1"));
  EXPECT_TRUE(WaitShown("Connected to 127.0.0.1"));
  EXPECT_TRUE(Shown("Resolving").empty()) << "a dotted address needs no resolving";
  auto s = SessionOf(n);
  EXPECT_TRUE(s->connected.load());
  // The window counts as active once the registration lines have gone out.
  EXPECT_TRUE(test::wait_until([&] { return WindowTable::Get().Slot(n)->active.load() != 0; }, 5s));
  // Server lines are shown and PING is answered.
  srv.recv(":irc.test 001 tester :Welcome");
  srv.recv("PING :abc");
  EXPECT_TRUE(srv.expect_sent("PONG :abc", 5s));
  EXPECT_TRUE(WaitShown(":irc.test 001 tester :Welcome"));
}

TEST_F(ConnectionTest, SendsPasswordFirst) {
  ScriptedServer srv(Family::V4);
  Connect("127.0.0.1", srv.port(), "sekrit");
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.wait_lines(3, 5s));
  auto lines = srv.sent_lines();
  EXPECT_EQ(lines[0], "PASS sekrit");
  EXPECT_EQ(lines[1].rfind("USER tester \"", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "NICK tester");
}

TEST_F(ConnectionTest, RegistersOverIPv6Literal) {
  if (!test::loopback_available(Family::V6)) GTEST_SKIP() << "no IPv6 loopback";
  ScriptedServer srv(Family::V6);
  ASSERT_TRUE(srv.ok()) << srv.error();
  int n = Connect("::1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  EXPECT_TRUE(SessionOf(n)->ipv6.load());
  EXPECT_TRUE(WaitShown("Connected to ::1"));
  EXPECT_TRUE(Shown("Resolving").empty());
}

TEST_F(ConnectionTest, NameIsResolvedFirst) {
  ScriptedServer srv(Family::V4);
  int n = Connect("localhost", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  EXPECT_TRUE(WaitShown("Resolving localhost"));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  EXPECT_EQ(SessionOf(n)->Get(&ServerSession::current_host), "127.0.0.1");
  EXPECT_EQ(WindowTable::Get().Slot(n)->Name(), "127.0.0.1");  // the window takes the host's address
}

TEST_F(ConnectionTest, SplitPingIsDispatchedOnce) {
  ScriptedServer srv(Family::V4);
  Connect("127.0.0.1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  srv.send_raw_parts({"PI", "NG :split\r", "\n"}, 50ms);
  EXPECT_TRUE(srv.expect_sent("PONG :split", 5s));
  EXPECT_TRUE(srv.expect_not_sent("PONG*", 300ms));
}

TEST_F(ConnectionTest, HostileChunksDoNotBreakTheConnection) {
  ScriptedServer srv(Family::V4);
  Connect("127.0.0.1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  srv.send_raw(std::string(25000, 'x'));  // far past the line buffer, no line end
  srv.send_raw(std::string("tail\r\nPING :a\0b\r\nPING :after\r\n", 30));
  EXPECT_TRUE(srv.expect_sent("PONG :ab", 5s));  // the NUL is dropped, the line kept
  EXPECT_TRUE(srv.expect_sent("PONG :after", 5s));
  auto cut = Shown("xxxx");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_LT(cut[0].text.size(), 10000u);
}

TEST_F(ConnectionTest, RefusedWithoutReconnectReportsOnce) {
  uint16_t port = test::FreePort(Family::V4);
  int n = Connect("127.0.0.1", port);
  ASSERT_TRUE(WaitShown("Connection refused)"));
  ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 5000));
  EXPECT_EQ(Shown("Connection refused").size(), 1u) << AllShown();
  EXPECT_FALSE(SessionOf(n)->connected.load());
  EXPECT_TRUE(WindowTable::Get().Valid(n));
}

TEST_F(ConnectionTest, RefusedWithReconnectRetriesExactly) {
  SetPref("MoreOptions", "MaxReconnect", "3");
  ResetRetryCounter();
  uint16_t port = test::FreePort(Family::V4);
  int n = MakeServerWindow("127.0.0.1", port);
  SessionOf(n)->reconnect.store(1);
  StartConnection(n, "", 0);
  ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 15000));
  // One outage: every attempt says it connects, the refusal is told once.
  EXPECT_EQ(Shown("Connection refused").size(), 1u) << AllShown();
  EXPECT_EQ(Shown("Connecting to").size(), 3u);
  EXPECT_EQ(RetryCounter(), 3);
}

TEST_F(ConnectionTest, LostConnectionReportsAndReconnects) {
  ScriptedServer srv(Family::V4);
  int n = Connect("127.0.0.1", srv.port());
  SessionOf(n)->reconnect.store(1);
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  srv.drop();
  EXPECT_TRUE(WaitShown("Disconnected"));
  // The reconnect starts a new attempt on the same window.
  EXPECT_TRUE(test::wait_until([&] { return srv.accept_count() >= 2; }, 8s));
  EXPECT_TRUE(srv.expect_sent("NICK tester", 5s));
  EXPECT_TRUE(WindowTable::Get().Valid(n));
}

// An outage runs from the first failure to the next welcome: the failure is told once in it, and
// again in the next outage.
TEST_F(ConnectionTest, AFailureIsToldOncePerOutage) {
  ScriptedServer srv(Family::V4);
  int n = Connect("127.0.0.1", srv.port());
  SessionOf(n)->reconnect.store(1);
  auto disconnected = [&] { return Shown("Disconnected").size(); };
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  ASSERT_TRUE(srv.recv(":irc.scripted.test 001 tester :Welcome"));
  ASSERT_TRUE(srv.wait_lines(2));  // the client read on
  ASSERT_TRUE(PumpUntil([&] { return SessionOf(n)->welcome_tick.load() != 0; }, 5000));
  srv.drop();
  ASSERT_TRUE(WaitShown("Disconnected"));
  // The reconnect is dropped before any welcome: the same outage, told already.
  ASSERT_TRUE(test::wait_until([&] { return srv.accept_count() >= 2; }, 8s));
  srv.accept(5s);
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  srv.drop();
  ASSERT_TRUE(test::wait_until([&] { return srv.accept_count() >= 3; }, 10s));
  srv.accept(5s);
  EXPECT_EQ(disconnected(), 1u) << AllShown();
  // Welcomed again, then lost: a new outage is told.
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  ASSERT_TRUE(srv.recv(":irc.scripted.test 001 tester :Welcome"));
  ASSERT_TRUE(PumpUntil([&] { return SessionOf(n)->welcome_tick.load() != 0; }, 5000));
  srv.drop();
  ASSERT_TRUE(PumpUntil([&] { return disconnected() >= 2; }, 5000)) << AllShown();
  SessionOf(n)->reconnect.store(0);
}

TEST_F(ConnectionTest, DisconnectSendsQuitAndReports) {
  SetPref("General", "QuitMsg", "bye now");
  ScriptedServer srv(Family::V4);
  int n = Connect("127.0.0.1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  Disconnect(n);
  EXPECT_TRUE(srv.expect_sent("QUIT :bye now", 5s));
  EXPECT_TRUE(WaitShown("Disconnected"));
  EXPECT_TRUE(srv.wait_client_closed(5s));
  EXPECT_FALSE(SessionOf(n)->connected.load());
}

// An end the user asked for, or a server's orderly close, is reported without a system error: the
// error a failed call of the connection thread left behind earlier is no reason for it.
// The thread's first attempt is refused, its retry connects: the refusal is no reason for the end.
TEST_F(ConnectionTest, AnOrderlyEndReportsNoSystemError) {
  SetPref("MoreOptions", "MaxReconnect", "3");
  for (const bool by_user : {true, false}) {
    SCOPED_TRACE(by_user ? "disconnect" : "the server closes");
    fe->Clear();
    ResetRetryCounter();
    const uint16_t port = test::FreePort(Family::V4);
    const int n = MakeServerWindow("127.0.0.1", port);
    SessionOf(n)->reconnect.store(1);
    StartConnection(n, "", 0);
    ASSERT_TRUE(WaitShown("Connection refused"));
    ScriptedServer srv(Family::V4, port);
    ASSERT_TRUE(srv.accept(10s));
    ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
    SessionOf(n)->reconnect.store(0);
    if (by_user) Disconnect(n);
    else srv.drop();
    ASSERT_TRUE(WaitShown("Disconnected"));
    for (const auto& l : Shown("Disconnected")) EXPECT_EQ(l.text.find(" ("), std::string::npos) << AllShown();
    EXPECT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 5000));
    WindowTable::Get().Close(n, true);
  }
}

// A disconnect that lands after the connection is made but before the first read used to end the
// thread silently: no "Disconnected", no end-of-connection steps. The ident hook runs in exactly
// that gap.
TEST_F(ConnectionTest, DisconnectBeforeTheFirstReadStillReports) {
  ScriptedServer srv(Family::V4);
  std::atomic<int> n{-1};
  std::atomic<bool> hooked{false};
  core::Subscription ident(sessions::StartIdent(), [&](bool, std::string_view) {
    Disconnect(n.load());
    hooked = true;
  });
  n = MakeServerWindow("127.0.0.1", srv.port(), "tester");
  StartConnection(n, "", 0);
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(test::wait_until([&] { return hooked.load(); }, 5s));
  EXPECT_TRUE(WaitShown("Disconnected"));
  EXPECT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 5000));
  EXPECT_EQ(Shown("Disconnected").size(), 1u) << AllShown();
  EXPECT_FALSE(SessionOf(n)->connected.load());
}

TEST_F(ConnectionTest, ClosingTheWindowEndsABlockedThread) {
  ScriptedServer srv(Family::V4);
  srv.silent();
  int n = Connect("127.0.0.1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(test::wait_until([&] { return !srv.sent_lines().empty(); }, 5s));
  platform::UiLoop::Get().CallSync([&] { WindowTable::Get().Close(n, true); });
  EXPECT_TRUE(test::wait_until([] { return platform::RunningThreads() == 0; }, 5s));
  EXPECT_EQ(WindowTable::Get().Count(), 0);
}

TEST_F(ConnectionTest, FloodDelaySpacesLinesOnTheWire) {
  SetPref("MoreOptions", "FloodDelay", "200");
  ScriptedServer srv(Family::V4);
  int n = Connect("127.0.0.1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  std::this_thread::sleep_for(300ms);
  SendToServer("PRIVMSG #a :1\r\nPRIVMSG #a :2\r\nPRIVMSG #a :3\r\n", n);
  ASSERT_TRUE(srv.expect_sent("PRIVMSG #a :3", 5s));
  auto timed = srv.sent_with_times();
  std::vector<test::Clock::time_point> at;
  for (auto& l : timed)
    if (l.text.rfind("PRIVMSG #a", 0) == 0) at.push_back(l.at);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1] - at[0], 180ms);
  EXPECT_GE(at[2] - at[1], 180ms);
}

// A secure transport library that cannot start a client (missing altogether, or without its client
// entry) fails the attempt: message 95 once for the outage, retries by the retry counter, nothing
// sent in clear, and no "Disconnected" as if a connection had been made and lost.
TEST_F(ConnectionTest, SecureStartWithoutTheLibraryFailsTheAttempt) {
  struct Case {
    const char* library;
    bool help_page;  // the help page is opened when the library itself is missing
  };
  for (const Case& c : {Case{"NOSUCHSSL.DLL", true}, Case{"LANGEN.DLL", false}}) {
    SCOPED_TRACE(c.library);
    tls::SetLibraryNameForTests(c.library);
    fe->Clear();
    SetPref("MoreOptions", "MaxReconnect", "2");
    ResetRetryCounter();
    ScriptedServer srv(Family::V4);
    ASSERT_TRUE(srv.ok()) << srv.error();
    int n = MakeServerWindow("127.0.0.1", srv.port(), "tester");
    SessionOf(n)->secure_requested.store(1);
    SessionOf(n)->reconnect.store(1);
    StartConnection(n, "", 0);
    ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 15000)) << AllShown();
    EXPECT_EQ(Shown("Cannot connect").size(), 1u) << AllShown();
    EXPECT_EQ(srv.accept_count(), 2);
    EXPECT_TRUE(Shown("Disconnected").empty()) << AllShown();
    EXPECT_FALSE(Shown("Secure connection to 127.0.0.1 failed: the secure transport library").empty()) << AllShown();
    EXPECT_EQ(srv.received_bytes(), "") << "nothing may go out in clear";
    EXPECT_EQ(RetryCounter(), 2);
    EXPECT_FALSE(SessionOf(n)->connected.load());
    EXPECT_EQ(fe->documents().size(), c.help_page ? 2u : 0u);
    platform::UiLoop::Get().CallSync([&] { WindowTable::Get().Close(n, true); });
    tls::SetLibraryNameForTests("");
  }
}

// Whatever sends to a session that asked for secure transport (queued lines, scripts, the QUIT of a
// close) while it has no secure channel gets nothing onto a plain socket.
TEST_F(ConnectionTest, SecureRequestedSessionNeverWritesInClear) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  int n = MakeServerWindow("127.0.0.1", srv.port(), "tester");
  auto s = SessionOf(n);
  auto sock = platform::net::Socket::Create(AF_INET);
  ASSERT_TRUE(sock);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(srv.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(sock->ConnectTimeout(reinterpret_cast<sockaddr*>(&a), sizeof a, 5000), 0);
  s->ExchangeSocket(sock);
  ASSERT_TRUE(srv.accept(5s));
  s->secure_requested.store(1);
  EXPECT_EQ(SendToServer("NICK tester\r\n", n), 0);
  EXPECT_EQ(SendImmediately("QUIT :bye\r\n", n), 0);
  EXPECT_TRUE(srv.expect_not_sent("*", 300ms));
  // The same socket takes the text once the session no longer asks for secure transport.
  s->secure_requested.store(0);
  EXPECT_GT(SendImmediately("NICK plain\r\n", n), 0);
  EXPECT_TRUE(srv.expect_sent("NICK plain", 5s));
}

// ---- servers that stop reading, stop answering or drop the connection ---------------------------

// A server that accepts one client and never reads from it, with a small receive buffer so the
// client's socket fills soon.
class DeafServer {
 public:
  DeafServer() {
    listen_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int small = 4096;
    setsockopt(listen_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_.get(), 1) == 0 &&
        getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  uint16_t port() const { return port_; }
  bool Accept() {
    pollfd p{listen_.get(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    conn_.reset(accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return conn_.valid();
  }
  // Resets the connection: a client blocked in a send gets an error.
  void Reset() {
    linger l{1, 0};
    setsockopt(conn_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    conn_.reset();
  }

 private:
  test::UniqueFd listen_, conn_;
  uint16_t port_ = 0;
};

// One server stops reading while the client keeps sending to it: no other server, window or request
// waits for it, and after the stall time-out the connection is given up.
TEST_F(ConnectionTest, AServerThatStopsReadingFreezesNothing) {
  SetPref("MoreOptions", "SendStallTimeout", "4");
  DeafServer deaf;
  ASSERT_NE(deaf.port(), 0);
  ScriptedServer live(Family::V4);
  const int a = Connect("127.0.0.1", deaf.port());
  ASSERT_TRUE(deaf.Accept());
  // A small send buffer on the client's side too: the connection fills within a few dozen lines.
  ASSERT_TRUE(test::wait_until([&] { return SessionOf(a)->Socket() != nullptr; }, 5s));
  const int small = 4096;
  setsockopt(SessionOf(a)->Socket()->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const int b = Connect("127.0.0.1", live.port());
  ASSERT_TRUE(live.accept(5s));
  ASSERT_TRUE(live.expect_sent("NICK tester", 5s));

  // Lines for the deaf server, handed to the user-interface thread as typed lines would be.
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    const std::string line = "PRIVMSG #deaf :" + std::string(480, 'd') + "\r\n";
    while (!stop.load()) {
      platform::UiLoop::Get().Post([&, line] {
        for (int i = 0; i < 20; ++i) SendToServer(line, a);
      });
      std::this_thread::sleep_for(2ms);
    }
  });
  std::this_thread::sleep_for(500ms);  // long enough to fill the deaf connection's buffers

  // The other server's PINGs are answered and the user-interface thread serves requests throughout.
  bool all_answered = true, ui_served = true;
  for (int i = 0; i < 8 && all_answered && ui_served; ++i) {
    const std::string token = "t" + std::to_string(i);
    live.recv("PING :" + token);
    all_answered = static_cast<bool>(live.expect_sent("PONG :" + token, 3s));
    std::atomic<bool> served{false};
    platform::UiLoop::Get().Post([&served] { served = true; });
    ui_served = test::wait_until([&] { return served.load(); }, 3s);
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(all_answered) << "the second server's PINGs were answered";
  EXPECT_TRUE(ui_served) << "the user-interface thread kept serving requests";
  EXPECT_TRUE(WaitShown("has not read what was sent to it for", WindowTable::Get().Slot(a)->Name(), 10000))
      << AllShown();
  stop = true;
  feeder.join();
  deaf.Reset();  // (also frees a user-interface thread stuck in a send)
  EXPECT_TRUE(WaitShown("Disconnected"));
  EXPECT_TRUE(SessionOf(b)->connected.load());
}

TEST_F(ConnectionTest, ARegistrationThatNeverEndsTimesOut) {
  SetPref("MoreOptions", "RegisterTimeout", "1");
  ScriptedServer srv(Family::V4);
  srv.silent();
  const int n = Connect("127.0.0.1", srv.port());
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  EXPECT_TRUE(WaitShown("has not completed the registration within 1 seconds", "", 8000)) << AllShown();
  EXPECT_TRUE(srv.wait_client_closed(5s));
  EXPECT_TRUE(WaitShown("Disconnected"));
  EXPECT_FALSE(SessionOf(n)->connected.load());
}

// A quiet connection gets a PING of our own: answered, it stays and the lag is kept; unanswered, it
// is given up.
TEST_F(ConnectionTest, AQuietConnectionIsCheckedWithAPing) {
  SetPref("MoreOptions", "PingIdle", "1");
  SetPref("MoreOptions", "PingTimeout", "2");
  ScriptedServer answering(Family::V4);
  answering.auto_pong();
  const int n = Connect("127.0.0.1", answering.port());
  ASSERT_TRUE(answering.accept(5s));
  ASSERT_TRUE(answering.register_client());
  ASSERT_TRUE(answering.expect_sent("PING :*", 5s));
  ASSERT_TRUE(answering.expect_sent("PING :*", 5s)) << "the next quiet second, the next check";
  EXPECT_TRUE(test::wait_until([&] { return SessionOf(n)->lag_ms.load() >= 0; }, 3s));
  EXPECT_TRUE(SessionOf(n)->connected.load());
  EXPECT_TRUE(Shown("PONG").empty()) << "the answers to our own PING are not shown";

  ScriptedServer deaf(Family::V4);
  const int m = Connect("127.0.0.1", deaf.port());
  ASSERT_TRUE(deaf.accept(5s));
  ASSERT_TRUE(deaf.register_client());
  ASSERT_TRUE(deaf.expect_sent("PING :*", 5s));
  EXPECT_TRUE(WaitShown("has not answered a PING for 2 seconds", "", 8000)) << AllShown();
  EXPECT_TRUE(deaf.wait_client_closed(5s));
  EXPECT_TRUE(test::wait_until([&] { return !SessionOf(m)->connected.load(); }, 5s));
  EXPECT_TRUE(SessionOf(n)->connected.load());
}

// A server that accepts and closes at once: the pauses between attempts grow and the retries run out.
TEST_F(ConnectionTest, ReconnectsBackOffAndStop) {
  SetPref("MoreOptions", "MaxReconnect", "3");
  ResetRetryCounter();
  ScriptedServer srv(Family::V4);
  const int n = MakeServerWindow("127.0.0.1", srv.port());
  SessionOf(n)->reconnect.store(1);
  StartConnection(n, "", 0);
  std::vector<test::Clock::time_point> at;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(srv.accept(10s)) << "attempt " << i + 1;
    at.push_back(test::Clock::now());
    ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
    srv.drop();
  }
  EXPECT_GE(at[1] - at[0], 900ms);
  EXPECT_GE(at[2] - at[1], 1900ms) << "the second pause is twice the first";
  EXPECT_FALSE(srv.accept(5s)) << "three attempts in all";
  EXPECT_EQ(srv.accept_count(), 3);
  EXPECT_EQ(Shown("Next attempt in 2 seconds").size(), 1u) << AllShown();
  EXPECT_TRUE(Shown("Next attempt in 4 seconds").empty());
  EXPECT_EQ(RetryCounter(), 3);
}

// A registration that lasted gives the retries back: the server may drop the client again and again.
TEST_F(ConnectionTest, ALastingRegistrationResetsTheRetries) {
  SetPref("MoreOptions", "MaxReconnect", "2");
  SetPref("MoreOptions", "ReconnectResetAfter", "1");
  ResetRetryCounter();
  ScriptedServer srv(Family::V4);
  const int n = MakeServerWindow("127.0.0.1", srv.port());
  SessionOf(n)->reconnect.store(1);
  StartConnection(n, "", 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(srv.accept(10s)) << "attempt " << i + 1;
    ASSERT_TRUE(srv.register_client());
    std::this_thread::sleep_for(1300ms);
    srv.drop();
  }
  ASSERT_TRUE(srv.accept(10s)) << "still reconnecting after three lasting registrations";
  EXPECT_TRUE(Shown("Next attempt").empty()) << "no pause grew";
}

}  // namespace
}  // namespace vanta::sessions
