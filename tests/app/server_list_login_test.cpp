// A server-list record connected through the whole program: registration with the record's
// identity and password, then the operator login, the user modes and the record's "Init" lines,
// which run as typed lines in the server window once the welcome has arrived; "/connect" connects a
// record by name; "IsSSL" and "AutoReConnect" reach the connection. Against a scripted server and
// ngircd on loopback.
#include <gtest/gtest.h>

#include "app/wiring.h"
#include "commands/execute_line.h"
#include "config/file_set.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/server_list.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/scripted_server.h"

namespace vanta {
namespace {

using namespace std::chrono_literals;
using sessions::ServerRecord;

class ServerListLogin : public test::CoreTest {
 protected:
  ServerListLogin() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    platform::EnsureDir(config::BuildPath("", true));
    SetPref("MoreOptions", "FloodDelay", "0");
    platform::UiLoop::Get().CallSync([] { app::InstallProgramWiring(); });
  }
  ServerRecord Record(uint16_t port) {
    ServerRecord r = sessions::NewServerRecord("Scripted");
    r.address = "127.0.0.1";
    r.port = std::to_string(port);
    r.nick = "alice";
    r.email = "al@example.invalid";
    r.full_name = "Alice Example";
    r.password = "letmein";
    r.invisible = r.wallops = true;
    r.other_flags = "x";
    r.oper = true;
    r.oper_user = "boss";
    r.oper_pass = "sekrit";
    r.init = "/join #init\r\n/msg bob hello from init\r\n";
    return r;
  }
};

TEST_F(ServerListLogin, OperatorModesAndInitLinesAfterTheWelcome) {
  test::ScriptedServer srv(test::Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const ServerRecord record = Record(srv.port());
  ASSERT_TRUE(sessions::StoreServerRecord(record));
  sessions::ConnectResult result;
  platform::UiLoop::Get().CallSync([&] { result = sessions::ConnectServerRecord(*sessions::LoadServerRecord("Scripted")); });
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(srv.accept(5s));
  // Nothing of the login runs before the welcome.
  EXPECT_TRUE(srv.expect_not_sent("JOIN #init", 300ms));
  ASSERT_TRUE(srv.register_client("alice"));
  const std::vector<std::string> sent = srv.sent_lines();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], "PASS letmein");  // first, then the registration
  auto line = [&](const std::string& prefix) {
    for (const std::string& l : sent)
      if (l.rfind(prefix, 0) == 0) return l;
    return std::string();
  };
  EXPECT_EQ(line("NICK "), "NICK alice");
  EXPECT_EQ(line("USER ").rfind("USER al ", 0), 0u) << line("USER ");
  EXPECT_NE(line("USER ").find(":Alice Example"), std::string::npos) << line("USER ");
  EXPECT_TRUE(srv.expect_sent("OPER boss sekrit"));
  EXPECT_TRUE(srv.expect_sent("MODE alice +x+iw"));
  EXPECT_TRUE(srv.expect_sent("JOIN #init"));
  EXPECT_TRUE(srv.expect_sent("PRIVMSG bob :hello from init"));
}

TEST_F(ServerListLogin, ConnectCommandConnectsARecordByNameOrNumber) {
  test::ScriptedServer srv(test::Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  ServerRecord other = Record(1);
  other.name = "Unused";
  ASSERT_TRUE(sessions::StoreServerRecord(other));
  ServerRecord r = Record(srv.port());
  r.oper = false;
  r.init = "/join #bycommand";
  ASSERT_TRUE(sessions::StoreServerRecord(r));
  platform::UiLoop::Get().CallSync([] { commands::TypeInput(-1, "/connect 2"); });
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.register_client("alice"));
  EXPECT_TRUE(srv.expect_sent("JOIN #bycommand"));
  EXPECT_EQ(sessions::LastSelectedServer(), "Scripted");

  // A name the list does not hold opens nothing and says so.
  const int before = sessions::WindowTable::Get().Count();
  platform::UiLoop::Get().CallSync([] { commands::TypeInput(-1, "/connect No such net"); });
  EXPECT_EQ(sessions::WindowTable::Get().Count(), before);
}

// A record with "IsSSL" connects securely (its certificate trusted from the question), and with
// "AutoReConnect" comes back after the server went away.
TEST_F(ServerListLogin, SecureRecordReconnectsAfterTheServerWentAway) {
  test::RealServer irc(test::ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  ServerRecord r = Record(irc.tls_port());
  r.address = "localhost";
  r.password.clear();
  r.oper = false;
  r.other_flags.clear();
  r.init = "/join #secure";
  r.secure = true;
  r.auto_reconnect = true;
  ASSERT_TRUE(sessions::StoreServerRecord(r));
  fe->trust_answers = {true};
  sessions::ConnectResult result;
  platform::UiLoop::Get().CallSync([&] { result = sessions::ConnectServerRecord(*sessions::LoadServerRecord("Scripted")); });
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(WaitShown("Welcome", "", 15000)) << AllShown();
  auto session = sessions::WindowTable::Get().Session(result.window);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->secure.load(), 1) << AllShown();
  EXPECT_EQ(fe->trust_questions().size(), 1u);
  ASSERT_TRUE(WaitShown("#secure", "", 8000)) << AllShown();

  irc.kill();
  ASSERT_TRUE(WaitShown("Disconnected", "", 8000)) << AllShown();
  ASSERT_TRUE(irc.restart()) << irc.error();
  fe->Clear();
  EXPECT_TRUE(WaitShown("Welcome", "", 20000)) << AllShown();
  EXPECT_EQ(session->secure.load(), 1);
}

}  // namespace
}  // namespace vanta
