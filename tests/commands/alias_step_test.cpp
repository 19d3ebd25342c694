// Typed aliases the whole way through the program's own parts: a record command typed in a channel
// makes the alias, the alias step expands it with the script engine's host, and what it says reaches
// the wire; an alias that keeps naming itself stops with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/execute_line.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "script/files.h"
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

// The aliases a new profile is seeded with get their scripts at start-up and work as typed; a
// script the user wrote for one is kept, and a second start writes nothing.
TEST_F(AliasStepTest, TheSeededAliasesWork) {
  ASSERT_TRUE(config::LoadResourceLibrary());
  config::PrepareFileSet();
  MarkDirty(script::RecordKind::kAlias);
  ASSERT_TRUE(script::WriteScriptFile("RETURN /PRIVMSG own :$1*\r\n", "/N", script::kAliasScript));
  EXPECT_EQ(script::SeedAliasScripts(), 23);
  EXPECT_EQ(script::SeedAliasScripts(), 0);
  const struct {
    const char* typed;
    const char* sent;
  } cases[] = {
      {"/J #new", "JOIN #new"},
      {"/M bob hi there", "PRIVMSG bob :hi there"},
      {"/N bob kept", "PRIVMSG own :bob kept"},
      {"/OP bob", "MODE #chan +o bob"},
      {"/B *!*@bad", "MODE #chan +b *!*@bad"},
      {"/K bob go away", "KICK #chan bob :go away"},
      {"/T a new topic", "TOPIC #chan :a new topic"},
      {"/W bob", "WHOIS bob"},
      {"/P gone now", "PART #chan :gone now"},
  };
  for (const auto& c : cases) {
    const std::size_t before = Sent().size();
    Type(channel, c.typed);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(std::min(before, sent.size())), sent.end()),
              std::vector<std::string>{c.sent})
        << c.typed;
  }
}

}  // namespace
}  // namespace vanta::commands
