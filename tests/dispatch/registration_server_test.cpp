// Registration end to end: a connection thread reading from a scripted server and from real
// servers (ngircd, inspircd), with its lines going through the built-in stage and the numeric
// handler in the dispatcher's order.
#include <gtest/gtest.h>

#include "core/special_occasions.h"
#include "core/parsed_line.h"
#include "dispatch/dispatcher.h"
#include "dispatch/numerics.h"
#include "dispatch/registration.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/hooks.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/scripted_server.h"

namespace vanta::dispatch {
namespace {

using namespace std::chrono_literals;
using sessions::ServerSession;
using sessions::WindowTable;
using test::Family;

// Fixture for a real connection thread talking to a server over a socket. background_ui is set in
// the constructor so it is already true when CoreTest::SetUp runs.
class RegistrationServerTest : public test::CoreTest {
 protected:
  RegistrationServerTest() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    // With the flood delay at 0, the client's lines are not spaced apart, so the 5 s waits on what
    // the server received cover only the network and the dispatcher.
    SetPref("MoreOptions", "FloodDelay", "0");
    SetPref("General", "ShowJoin", "0");
    SetPref("General", "ShowLast", "0");
    // The stage reads its settings here, so it sees the three values just set. Any test that
    // changes such prefs must reload again.
    ReloadRegistrationSettings();
    // The dispatcher's order for the stages built here: the built-in stage first, then the
    // numeric path; everything else as the connection's default handling.
    sessions::GetHooks().dispatch_line = [](int n, std::string_view line) {
      core::ParsedLine pl;
      // RegistrationStage gets a ParsedLine whose three raw fields all hold the unparsed line. The
      // full parse happens only afterwards, for the numeric check.
      pl.raw[0] = pl.raw[1] = pl.raw[2] = std::string(line);
      if (RegistrationStage(n, pl)) return;
      // Only a line that parses with result 1 as a numeric takes the numeric path. Every other
      // line, including one that fails to parse, falls through to DefaultDispatch.
      if (core::ParseLine(line, &pl) == 1 && pl.kind == core::ParsedLine::kNumeric) {
        // Session(n) may be empty for a window already closed. In that case HandleNumeric runs
        // without numeric_pending being copied from show_numerics.
        if (auto s = WindowTable::Get().Session(n)) s->numeric_pending.store(s->show_numerics.load());
        HandleNumeric(n, pl);
        return;
      }
      sessions::DefaultDispatch(n, line);
    };
    // Counts OnLogin occasions for the whole test. The subscription is held in the fixture, so it
    // outlives every test body.
    login_listener = core::SpecialSubscription([this](const core::SpecialOccasion& o) {
      if (o.name == "OnLogin") logins.fetch_add(1);
      return core::SpecialLock::kNotLocked;
    });
  }
  int Connect(const std::string& host, uint16_t port, const std::string& nick) {
    // The window is created first so there is a slot number to hand to the connection thread.
    int n = MakeServerWindow(host, port, nick);
    sessions::StartConnection(n, "", 0);
    return n;
  }
  std::shared_ptr<ServerSession> SessionOf(int n) { return WindowTable::Get().Session(n); }
  // Polls until the session exists and its registered flag is 1. It returns false after ms
  // milliseconds, 10 s by default.
  bool WaitRegistered(int n, int ms = 10000) {
    return PumpUntil([&] { auto s = SessionOf(n); return s && s->registered.load() == 1; }, ms);
  }
  void CloseAll(int n) {
    // The window is closed synchronously on the UI loop. The test then waits up to 5 s for the
    // running thread count to reach zero, so no connection thread outlives the test.
    platform::UiLoop::Get().CallSync([&] { WindowTable::Get().Close(n, true); });
    PumpUntil([] { return platform::RunningThreads() == 0; }, 5000);
  }
  std::atomic<int> logins{0};
  core::SpecialSubscription login_listener;
};

// Full welcome from the scripted server. After it the client must ask for its own modes and its
// USERHOST, and must raise exactly one login event.
TEST_F(RegistrationServerTest, WelcomeSequenceCompletesRegistration) {
  test::ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  int n = Connect("127.0.0.1", srv.port(), "tester");
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(WaitRegistered(n)) << AllShown();
  EXPECT_TRUE(srv.expect_sent("MODE tester", 5s));
  EXPECT_TRUE(srv.expect_sent("USERHOST tester", 5s));
  EXPECT_EQ(logins.load(), 1);
  // The server information renamed the window after the server.
  EXPECT_TRUE(PumpUntil([&] { return WindowTable::Get().Slot(n)->Name() == test::ScriptedServer::name; }));
  CloseAll(n);
}

// Before registration, a 433 aimed at * makes the client switch to the alternate nick. Once 001
// and 376 have arrived, the same numeric must bring no NICK within half a second.
TEST_F(RegistrationServerTest, TakenNickWhileRegisteringTriesTheAlternate) {
  SetPref("General", "AlternateNick", "tester_alt");
  test::ScriptedServer srv(Family::V4);
  int n = Connect("127.0.0.1", srv.port(), "tester");
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  srv.recv(std::string(":") + test::ScriptedServer::name + " 433 * tester :Nickname is already in use");
  ASSERT_TRUE(srv.expect_sent("NICK tester_alt", 5s));
  // After registration a taken nick is the user's business.
  const std::string me = std::string(":") + test::ScriptedServer::name;
  srv.recv(me + " 001 tester_alt :Welcome");
  srv.recv(me + " 376 tester_alt :End of /MOTD command.");
  ASSERT_TRUE(WaitRegistered(n));
  srv.recv(std::string(":") + test::ScriptedServer::name + " 433 tester_alt other :Nickname is already in use");
  EXPECT_TRUE(srv.expect_not_sent("NICK *", 500ms));
  CloseAll(n);
}

// The same exchange as the tests above, but with InstallDispatcher called first. Beyond
// registration it checks that the nick from the 433 path is kept, that the MOTD line is shown and
// that there is exactly one login.
TEST_F(RegistrationServerTest, WelcomeThroughTheInstalledDispatcher) {
  InstallDispatcher();
  SetPref("General", "AlternateNick", "tester_alt");
  test::ScriptedServer srv(Family::V4);
  int n = Connect("127.0.0.1", srv.port(), "tester");
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  const std::string me = std::string(":") + test::ScriptedServer::name;
  srv.recv(me + " 433 * tester :Nickname is already in use");
  ASSERT_TRUE(srv.expect_sent("NICK tester_alt", 5s));
  srv.recv(me + " 001 tester_alt :Welcome");
  srv.recv(me + " 004 tester_alt " + test::ScriptedServer::name + " v1 iow bklmnt");
  srv.recv(me + " 372 tester_alt :- hello");
  srv.recv(me + " 376 tester_alt :End of /MOTD command.");
  ASSERT_TRUE(WaitRegistered(n)) << AllShown();
  EXPECT_TRUE(srv.expect_sent("USERHOST tester_alt", 5s));
  EXPECT_EQ(SessionOf(n)->Get(&ServerSession::nick), "tester_alt");
  EXPECT_TRUE(WaitShown("- hello")) << AllShown();
  EXPECT_EQ(logins.load(), 1);
  CloseAll(n);
}

class RealRegistrationTest : public RegistrationServerTest, public ::testing::WithParamInterface<test::ServerKind> {};

TEST_P(RealRegistrationTest, TakenNickThenRegistered) {
  test::RealServer irc(GetParam());
  // After this macro, the test needs a server of the given kind listening on irc.port().
  VANTA_REQUIRE_SERVER(irc);
  test::LineClient holder(irc.family(), irc.port());
  // A second client takes the nick first, so the real server must answer 433 and the session must
  // finish under vantanum2. The wait is stretched to 15 s for real servers.
  ASSERT_TRUE(holder.register_as("vantanum")) << "the nick is taken first";
  SetPref("General", "AlternateNick", "vantanum2");
  int n = Connect("127.0.0.1", irc.port(), "vantanum");
  ASSERT_TRUE(WaitRegistered(n, 15000)) << AllShown();
  EXPECT_EQ(SessionOf(n)->Get(&ServerSession::nick), "vantanum2") << AllShown();
  EXPECT_TRUE(WaitShown("Server name : ", "", 5000)) << AllShown();
  EXPECT_EQ(logins.load(), 1);
  CloseAll(n);
}

// The name generator puts the server kind into each instance's test name.
INSTANTIATE_TEST_SUITE_P(Servers, RealRegistrationTest,
                         ::testing::Values(test::ServerKind::Ngircd, test::ServerKind::Inspircd),
                         [](const auto& info) { return std::string(test::server_kind_name(info.param)); });

}  // namespace
}  // namespace vanta::dispatch
