// The line front end started without a server: it prints the server list with the way to connect,
// and "/connect <name>" connects a record of it. Against a scripted server on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/core_fixture.h"
#include "support/scripted_server.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

TEST(ServerListStdio, PrintsTheListAndConnectsARecordByName) {
  TempDir home;
  {
    VantaProcess vanta({"--ui=stdio"}, home.path());
    ASSERT_TRUE(vanta.WaitOutput("Server list (43 servers):")) << vanta.output();
    ASSERT_TRUE(vanta.WaitOutput("/connect <number or name>")) << vanta.output();
    EXPECT_NE(vanta.output().find("1. Local test network  127.0.0.1:6667"), std::string::npos) << vanta.output();
    EXPECT_NE(vanta.output().find("IP v6 servers"), std::string::npos) << vanta.output();
    vanta.CloseInput();
    EXPECT_EQ(vanta.WaitExit(10s), 0) << vanta.output();
  }

  // A list of the user's own: one record for the scripted server, connected by name.
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  {
    std::ofstream list(home.path() + "/USERS/Administrator/server.ini", std::ios::trunc);
    list << "[Contents]\r\nNum=1\r\nName1=Scripted\r\n[Scripted]\r\nAddress=127.0.0.1\r\nPort=" << srv.port()
         << "\r\nNick=stdionick\r\nEMail=s@example.invalid\r\nName=Stdio User\r\nInit=/join #fromlist\r\n";
  }
  VantaProcess vanta({"--ui=stdio"}, home.path());
  ASSERT_TRUE(vanta.WaitOutput("Server list (1 server):")) << vanta.output();
  vanta.Type("/connect scripted\n");
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client("stdionick"));
  EXPECT_TRUE(srv.expect_sent("JOIN #fromlist"));
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(10s), 0) << vanta.output();
}

}  // namespace
}  // namespace vanta::test
