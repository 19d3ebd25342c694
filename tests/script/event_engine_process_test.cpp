// The event engine in the shipped program, driven as a user drives it: the "OnLoad" lines run at
// start-up (and "-e" lines instead of them), a special event joins a channel at login, and a user
// timer speaks in the channel it was made in; a second client on a local ngircd sees it all.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

void WriteScript(const std::string& home, const std::string& file, const std::string& text) {
  platform::EnsureDir(home + "/SCRIPTS");
  std::ofstream(home + "/SCRIPTS/" + file + ".txt", std::ios::binary) << text;
}

TEST(EventEngineProcess, OnLoadLoginAndATimerInTheShippedProgram) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #spevent");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#spevent"));

  TempDir home;
  WriteScript(home.path(), "KOnLoad", "/_alias /hello 0 0 /msg $channel hello from onload\r\n");
  WriteScript(home.path(), "KOnLogin", "/join #spevent\r\n");
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(bob.expect_line(":alice!* JOIN *#spevent", 10s)) << alice.output();
  ASSERT_TRUE(alice.WaitOutput("#spevent\t")) << alice.output();
  alice.Type("/hello\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #spevent :hello from onload", 10s)) << alice.output();
  alice.Type("/timer t1 2 1 /say ! tick\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #spevent :tick", 10s)) << alice.output();
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #spevent :tick", 10s)) << alice.output();
  alice.Type("/timer t1\n");
  EXPECT_TRUE(alice.WaitOutput("No such timer")) << alice.output();
  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
}

TEST(EventEngineProcess, DashELinesRunInsteadOfOnLoad) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #dashe");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#dashe"));

  TempDir home;
  WriteScript(home.path(), "KOnLoad", "/_alias /hello 0 0 /msg $channel hello from onload\r\n");
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice", "-e",
                      "/_alias /hello 0 0 /msg $channel hello from e||/_alias /bye 0 0 /msg $channel bye"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/join #dashe\n");
  ASSERT_TRUE(bob.expect_line(":alice!* JOIN *#dashe", 10s));
  ASSERT_TRUE(alice.WaitOutput("#dashe\t")) << alice.output();
  // (Each alias runs on a thread of its own: one line at a time keeps the order.)
  alice.Type("/hello\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #dashe :hello from e", 10s)) << alice.output();
  alice.Type("/bye\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #dashe :bye", 10s)) << alice.output();
  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
}

}  // namespace
}  // namespace vanta::test
