// Typed aliases the whole way through the program's own parts: a record command typed in a channel
// makes the alias, the alias step expands it with the script engine's host, and what it says reaches
// the wire; an alias that keeps naming itself stops with an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/execute_line.h"
#include "commands_fixture.h"
#include "platform/ini.h"
#include "script/aliases.h"
#include "script/host.h"
#include "script/program_host.h"
#include "script/records.h"

namespace vanta::commands {
namespace {

class AliasStepTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    platform::ini::FlushCache();
    script::InstallProgramHost();
    script::InstallRecordCommands();
    aliases_ = core::Subscription<bool(std::string&, int)>(
        Aliases(), [](std::string& line, int server_window) { return script::ExpandAlias(line, server_window); });
  }
  void TearDown() override {
    aliases_.Reset();
    script::InstallHost(nullptr);
    CommandsTest::TearDown();
  }
  core::Subscription<bool(std::string&, int)> aliases_;
};

TEST_F(AliasStepTest, ATypedAliasSaysItsLineInTheChannel) {
  Type(channel, "/_alias /hi 3 0 +says hello|||/msg $channel hello $1");
  Type(channel, "/hi world");
  // One alias returning another, which returns a raw line.
  Type(channel, "/_alias /a 0 0 RETURN /b $1");
  Type(channel, "/_alias /b 0 0 RETURN /PRIVMSG bob :$1 via b");
  Type(channel, "/a x");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG #chan :hello world", "PRIVMSG bob :x via b"}));
}

TEST_F(AliasStepTest, AnAliasThatNamesItselfStopsWithAnError) {
  Type(channel, "/_alias /loop 0 0 RETURN /loop $1");
  Type(channel, "/loop again");
  EXPECT_TRUE(WaitShown("Alias expansion stopped after 100 rounds: /loop keeps naming an alias", "#chan"))
      << AllShown();
}

}  // namespace
}  // namespace vanta::commands
