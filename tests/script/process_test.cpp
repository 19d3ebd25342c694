// Scripts in the shipped program, driven as a user drives it: the stdio front end, a script file in the
// program directory, "/firescript" typed on standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/scripted_server.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

void WriteScript(const TempDir& home, const std::string& name, const std::string& text) {
  mkdir((home.path() + "/SCRIPTS").c_str(), 0755);
  std::ofstream(home.path() + "/SCRIPTS/" + name + ".txt") << text;
}

TEST(ScriptProcess, TheDebuggerTalksThroughTheStdioConsole) {
  TempDir home;
  WriteScript(home, "dbg", "int x = 5\r\n#break\r\n/raw PRIVMSG #t :x is %x%\r\n");
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "dbgnick"},
                     home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(vanta.WaitOutput("Welcome to the ScriptedNet IRC Network dbgnick")) << vanta.output();
  vanta.Type("/firescript dbg 0\n");
  ASSERT_TRUE(vanta.WaitOutput("VantaIRC Script Debugger\t[*] Ready at line: #break.")) << vanta.output();
  EXPECT_NE(vanta.output().find("VantaIRC Script Debugger\t * Number of local variables:1 "), std::string::npos);
  vanta.Type("WATCH x\n");
  EXPECT_TRUE(vanta.WaitOutput("VantaIRC Script Debugger\t * x = 5")) << vanta.output();
  vanta.Type("SET x 7\n");
  EXPECT_TRUE(vanta.WaitOutput("VantaIRC Script Debugger\t * x = 7")) << vanta.output();
  vanta.Type("EXIT\n");
  EXPECT_TRUE(srv.expect_sent("PRIVMSG #t :x is 7", 5s));
  // With the console gone, typed lines are the window's again.
  vanta.Type("/raw PRIVMSG #t :after\n");
  EXPECT_TRUE(srv.expect_sent("PRIVMSG #t :after", 5s));
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
}

// The whole way: a script in the program directory, started with /firescript in a vanta on standard
// input, joins a channel of a local ngircd, computes in a loop and says its lines; a second client in the
// channel reads them.
TEST(ScriptProcess, AFirescriptScriptTalksToAnotherClientThroughNgircd) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #scripts");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#scripts"));

  TempDir home;
  WriteScript(home, "tables",
              "/join #scripts\r\n"
              "#sleep 300\r\n"
              "int i = 0\r\nint total = 0\r\n"
              "FOR (i = 1; i <= 3; i++)\r\n"
              "total += i * $0\r\n"
              "/msg #scripts $0 times %i% is %strlen(\"$1\")% letters and a total of %total%\r\n"
              "ENDFOR\r\n"
              "IF (total == 6 * $0)\r\n/msg #scripts done: %total%\r\nENDIF\r\n");
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/firescript tables 0 7 seven\n");
  EXPECT_TRUE(bob.expect_line(":alice!* JOIN *#scripts", 10s));
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #scripts :7 times 1 is 5 letters and a total of 7", 10s));
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #scripts :7 times 2 is 5 letters and a total of 21"));
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #scripts :7 times 3 is 5 letters and a total of 42"));
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #scripts :done: 42"));
  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
}

}  // namespace
}  // namespace vanta::test
