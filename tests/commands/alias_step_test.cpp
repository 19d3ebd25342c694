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
#include "platform/threads.h"
#include "script/aliases.h"
#include "script/host.h"
#include "script/program_host.h"
#include "script/records.h"
#include "script/state.h"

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
  // What the last round left is not sent as a raw line.
  EXPECT_TRUE(Sent().empty()) << ::testing::PrintToString(Sent());
}

// Aliases whose scripts call themselves, directly or through others, on threads of their own: the
// chain counts as nested runs, so the fourth level does not run and says why.
TEST_F(AliasStepTest, AnAliasCallingItselfStopsAtTheFourthLevel) {
  const struct {
    const char* what;
    std::vector<std::string> aliases;
    const char* typed;
    std::vector<std::string> sent;
    int refused;  // refusals shown
  } cases[] = {
      {"itself", {"/_alias /self 0 0 /msg bob self|||/self"}, "/self", {"self", "self", "self"}, 1},
      {"a cycle of two",
       {"/_alias /ping 0 0 /msg bob ping|||/pong", "/_alias /pong 0 0 /msg bob pong|||/ping"},
       "/ping",
       {"ping", "pong", "ping"},
       1},
      {"backslash lines only", {"/_alias /bs 0 0 \\/msg bob bs|||\\/bs"}, "/bs", {"bs", "bs", "bs"}, 1},
  };
  for (const auto& c : cases) {
    for (const std::string& alias : c.aliases) Type(channel, alias);
    const std::size_t shown_before = Shown("nested more than 3 deep").size();
    const std::size_t sent_before = Sent().size();
    Type(channel, c.typed);
    std::vector<std::string> said;
    const std::vector<std::string> sent = Sent();
    for (std::size_t i = sent_before; i < sent.size(); ++i) said.push_back(sent[i].substr(sent[i].find(':') + 1));
    EXPECT_EQ(said, c.sent) << c.what;
    EXPECT_EQ(Shown("nested more than 3 deep").size() - shown_before, static_cast<std::size_t>(c.refused))
        << c.what << AllShown();
    EXPECT_EQ(platform::RunningThreads(), 0) << c.what;
  }
}

// "/killscripts" ends a chain whose first run started before it, also where the next alias has not
// started yet when the kill comes.
TEST_F(AliasStepTest, KillScriptsEndsAChainOfAliases) {
  Type(channel, "/_alias /first 0 0 /second|||/killscripts");
  Type(channel, "/_alias /second 0 0 /msg bob second ran");
  Type(channel, "/first");
  EXPECT_TRUE(Sent().empty()) << ::testing::PrintToString(Sent());
  // A new chain runs again.
  Type(channel, "/second");
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG bob :second ran"});
}

// The macro table holds 99 macros: a new one beyond them is refused here with a message, and the line
// is not sent to the server; a macro already there still takes a new value.
TEST_F(AliasStepTest, TheHundredthDefineIsRefusedWithAMessage) {
  script::ClearGlobalMacros();
  for (int i = 0; i < script::kMaxGlobalMacros; ++i) Type(channel, "/define m" + std::to_string(i) + " v");
  EXPECT_EQ(script::GlobalMacroCount(), script::kMaxGlobalMacros);
  Type(channel, "/define one_more v");
  Type(channel, "/define m5 new value");
  EXPECT_TRUE(Sent().empty()) << ::testing::PrintToString(Sent());
  EXPECT_TRUE(WaitShown("The macro table is full (99 macros): one_more is not defined", "#chan")) << AllShown();
  EXPECT_EQ(Shown("macro table is full").size(), 1u);
  EXPECT_EQ(script::GlobalMacros()[5].value, "new value");
  script::ClearGlobalMacros();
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
