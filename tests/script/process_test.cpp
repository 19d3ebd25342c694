// Scripts in the shipped program, driven as a user drives it: the stdio front end, a script file in the
// program directory, "/firescript" typed on standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/core_fixture.h"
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

}  // namespace
}  // namespace vanta::test
