// A typed alias in the shipped program, driven as a user drives it: the alias is made with the record
// command typed into a channel of a local ngircd, then used there; a second client in the channel
// reads what it says.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

TEST(AliasProcess, ATypedAliasSaysHelloToAnotherClientInTheChannel) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #aliases");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#aliases"));

  TempDir home;
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/join #aliases\n");
  ASSERT_TRUE(bob.expect_line(":alice!* JOIN *#aliases", 10s));
  ASSERT_TRUE(alice.WaitOutput("#aliases\t")) << alice.output();

  alice.Type("/_alias /hi 3 0 +says hello|||/msg $channel hello $1\n");
  alice.Type("/hi world\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #aliases :hello world", 10s)) << alice.output();
  // Another word, another line; the alias name in capitals is the same alias.
  alice.Type("/HI again\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #aliases :hello again", 10s)) << alice.output();

  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();

  // The record and the script file it left.
  std::ifstream script(home.path() + "/SCRIPTS/Ahi.txt", std::ios::binary);
  std::stringstream text;
  text << script.rdbuf();
  EXPECT_EQ(text.str(), "/msg $channel hello $1\r\n");
  std::stringstream ini;  // the profile's alias.ini, whatever the profile is called
  DIR* users = opendir((home.path() + "/USERS").c_str());
  while (auto* e = users ? readdir(users) : nullptr) {
    std::ifstream aliases(home.path() + "/USERS/" + e->d_name + "/alias.ini", std::ios::binary);
    if (aliases) ini << aliases.rdbuf();
  }
  if (users) closedir(users);
  EXPECT_NE(ini.str().find("DescriptionTip=says hello"), std::string::npos) << ini.str();
}

// An alias that calls itself runs three levels deep in the shipped program and then stops, saying why:
// the other client reads three lines and then the next one typed.
TEST(AliasProcess, AnAliasCallingItselfStopsAfterThreeLevels) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #runaway");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#runaway"));

  TempDir home;
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/join #runaway\n");
  ASSERT_TRUE(bob.expect_line(":alice!* JOIN *#runaway", 10s));
  ASSERT_TRUE(alice.WaitOutput("#runaway\t")) << alice.output();

  alice.Type("/_alias /loop 0 0 /msg $channel tick|||/loop\n");
  alice.Type("/loop\n");
  EXPECT_TRUE(alice.WaitOutput("scripts nested more than 3 deep: this one does not run")) << alice.output();
  alice.Type("/msg #runaway done\n");
  ASSERT_TRUE(bob.expect_line(":alice!* PRIVMSG #runaway :done", 10s)) << alice.output();
  int ticks = 0;
  for (const std::string& line : bob.received())
    if (line.find("PRIVMSG #runaway :tick") != std::string::npos) ++ticks;
  EXPECT_EQ(ticks, 3);

  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
}

// A package built here and handed to the running program by a second start with "-s": its alias is
// there at once, and says its line when typed.
TEST(AliasProcess, APackageHandedToTheRunningProgramInstallsItsAlias) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #pkg");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#pkg"));

  TempDir home;
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/join #pkg\n");
  ASSERT_TRUE(bob.expect_line(":alice!* JOIN *#pkg", 10s));

  auto le32 = [](uint32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return s;
  };
  const std::string commands = "/_alias /greet 2 0 +from a package|||?%x1\r\n";
  const std::string script = "/msg $channel greetings from the package to $1\r\n";
  const std::string package = std::string("VRC\0\x02", 5) + le32(static_cast<uint32_t>(commands.size())) + commands +
                              le32(static_cast<uint32_t>(script.size())) + script;
  const std::string file = home.path() + "/greet.vrc";
  std::ofstream(file, std::ios::binary) << package;

  VantaProcess second({"-b", "-s", file}, home.path());
  EXPECT_EQ(second.WaitExit(), 0) << second.output();
  ASSERT_TRUE(alice.WaitOutput("Load the file " + file + " ? (y/n)")) << alice.output();
  alice.Type("y\n/greet bob\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #pkg :greetings from the package to bob", 10s)) << alice.output();
  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
  // The extracted file is gone.
  DIR* dyn = opendir((home.path() + "/DYN").c_str());
  while (auto* e = dyn ? readdir(dyn) : nullptr) EXPECT_NE(std::string(e->d_name).rfind("PKG", 0), 0u) << e->d_name;
  if (dyn) closedir(dyn);
}

}  // namespace
}  // namespace vanta::test
