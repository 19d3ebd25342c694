// Typed aliases (one round of ExpandAlias) and the identifiers their scripts use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ini.h"
#include "script/aliases.h"
#include "script/files.h"
#include "script/identifiers.h"
#include "script/interpreter.h"
#include "script/records.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

class AliasesTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    platform::ini::FlushCache();
  }
  void Alias(const std::string& command) { ASSERT_EQ(RecordCommandHandler(command + "\r\n", -1, channel), 1); }
  std::vector<std::string> Typed() const { return host->typed(); }
};

TEST_F(AliasesTest, ExpansionRunsTheScriptAndSplicesItsResult) {
  Alias("/_alias /hi 3 0 +says hello|||/msg $channel hello $1");
  Alias("/_alias /M 0 0 RETURN /MODE $channel $1*");
  Alias("/_alias /twice 0 0 RETURN /hi again");
  Alias("/_alias /quiet 0 0 +no script");
  struct Case {
    const char* text;
    bool expanded;
    const char* after;
    std::vector<std::string> typed;  // lines the script ran, "<window>:<line>"
  } cases[] = {
      // The script ran in the server window; $channel names the active window, $1 the first word.
      {"/hi world\r\n", true, "", {"0:/msg #chan hello world"}},
      {"/HI there\r\n", true, "", {"0:/msg #chan hello there"}},
      {"/M +i\r\n", true, "/MODE #chan +i", {}},
      {"/M +k key\r\n", true, "/MODE #chan +k key", {}},
      // One round: the result may name another alias; the caller expands again.
      {"/twice\r\n", true, "/hi again", {}},
      // Only the first line that names an alias; lines before and after stay.
      {"/raw x\r\n/M +n\r\n/M +t\r\n", true, "/raw x\r\n/MODE #chan +n/M +t\r\n", {}},
      // No match, no script, no slash, a longer word: nothing changes.
      {"/hip hop\r\n", false, "/hip hop\r\n", {}},
      {"/quiet\r\n", false, "/quiet\r\n", {}},
      {"hi world\r\n", false, "hi world\r\n", {}},
      {"", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host->Clear();
    std::string text = c.text;
    EXPECT_EQ(ExpandAlias(text, server), c.expanded);
    EXPECT_EQ(text, c.after);
    EXPECT_EQ(Typed(), c.typed);
  }
  EXPECT_TRUE(Errors().empty());
}

// "/help" lists the aliases with their descriptions, as stored ("$h" escapes, formatting codes)
// and without the alias's own name in front.
TEST_F(AliasesTest, HelpListsTheAliasesWithTheirDescriptions) {
  Alias("/_alias /J 0 0 RETURN /join $1*");
  Alias("/_alias /JOINED 0 0 RETURN /x");
  Alias("/_alias quiet 0 0 RETURN /x");
  const std::string file = RecordFile(RecordKind::kAlias);
  ASSERT_TRUE(platform::ini::WriteString(file, "/J", "DescriptionTip",
                                         "$h02$h034/J$h02$h03 Join a channel: $h02/J$h02 #channel"));
  ASSERT_TRUE(platform::ini::WriteString(file, "/JOINED", "DescriptionTip", "/JOIN twice"));
  MarkDirty(RecordKind::kAlias);
  std::vector<commands::HelpWord> words;
  AliasHelp(words);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].word, "/J");
  EXPECT_EQ(words[0].description, "Join a channel: /J #channel");
  EXPECT_EQ(words[1].description, "/JOIN twice");  // another name's start stays
  EXPECT_EQ(words[2].word, "/quiet");
  EXPECT_EQ(words[2].description, "");
}

TEST_F(AliasesTest, ForeignTextInAnAliasLineStaysText) {
  // A line an event script built from someone else's words: "%" and "$" in the words must not run.
  Alias("/_alias /echo 0 0 /msg $channel $1*");
  std::string text = "/echo %strlen(abc)% $version (x)\r\n";
  EXPECT_TRUE(ExpandAlias(text, server));
  ASSERT_EQ(Typed().size(), 1u);
  // The line as typed keeps its bytes as escapes; the command interpreter decodes them.
  EXPECT_EQ(Typed()[0], "0:/msg #chan \\x25strlen\\x28abc\\x29\\x25 \\x24version \\x28x\\x29");
}

TEST_F(AliasesTest, IdentifiersAreQuotedOnStatementsAndBareOnCommands) {
  const std::string path = home->path() + "/SCRIPTS/Ahi.txt";
  using T = Host::SessionText;
  host->session_texts[server] = {{T::kOwnNick, "alice"},
                                 {T::kUserModes, "+iw"},
                                 {T::kSeenAddress, "host.example"},
                                 {T::kMail, "a@b.c"},
                                 {T::kConnectedHost, "irc.test.net"},
                                 {T::kQueuedBytes, "42"},
                                 {T::kAddress4, "192.0.2.1"},
                                 {T::kNotifyAddress4, "198.51.100.2"},
                                 {T::kAddress6, "2001:db8::1"},
                                 {T::kNotifyAddress6, "2001:db8::2"}};
  struct Case {
    const char* line;
    const char* command;  // what the command line typed
  } cases[] = {
      {"/say $channel|$server|$servernumber|$build|$version|$argc", "/say #chan|irc.test|0|11|6|0"},
      {"string s = $channel\r\n/say %s%", "/say #chan"},
      {"string s = $server\r\n/say %s%!", "/say irc.test!"},
      {"RETURN $channel\r\n", nullptr},
      {"/say $nick/$ident/$IP", "/say joe/jd/h1"},
      {"/say $nickname", "/say joename"},
      {"/say $name in $file", nullptr},
      {"/say $me/$mynick/$usermode/$mydomain/$mymail/$serveraddr", "/say alice/alice/+iw/host.example/a@b.c/irc.test.net"},
      {"/say $message", "/say alicessage"},  // "$me" first, as a prefix
      {"/say $totalwindowsactive $totalchannels $totalqueries", "/say 3 1 1"},
      {"/say $apparative", "/say 1"},  // the fake host's terminal has the focus
      {"string s = $mynick\r\n/say [%s%]", "/say [alice]"},
      // "$myip6" before "$myip", "$mynotifyip6" before "$mynotifyip"; "$remain" a number.
      {"/say $myip6 $myip $mynotifyip6 $mynotifyip $remain", "/say 2001:db8::1 192.0.2.1 2001:db8::2 198.51.100.2 42"},
      {"int n = $remain + 1\r\n/say %n%", "/say 43"},
      {"/say $myident", "/say $myident"},  // not known yet: left as written
      {"/say $unknown $ $", "/say $unknown $ $"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host->Clear();
    RunRequest r;
    r.window = server;
    r.channel_window = channel;
    r.script = c.line;
    r.arguments = ":joe!jd@h1 PRIVMSG #c :hi";
    r.extra = path;
    std::string result;
    r.result = &result;
    RunScript(r);
    if (std::string(c.line).rfind("RETURN", 0) == 0) {
      EXPECT_EQ(result, "#chan");  // a string value, its quotes gone
      continue;
    }
    ASSERT_EQ(Typed().size(), 1u);
    if (c.command) EXPECT_EQ(Typed()[0], "0:" + std::string(c.command));
    else EXPECT_EQ(Typed()[0], "0:/say hi in " + path);
  }
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
  // "$apparative" follows the focus.
  host->Clear();
  host->foreground = false;
  RunRequest r;
  r.window = server;
  r.script = "/say $apparative";
  RunScript(r);
  ASSERT_EQ(Typed().size(), 1u);
  EXPECT_EQ(Typed()[0], "0:/say 0");
}

// "$snick" reads the front end's nick list selection in a channel window, "$ssnick" also deselects
// what it read; other windows give their name; a script without a valid window leaves both as written.
TEST_F(AliasesTest, SelectedNickIdentifiersFollowTheWindowAndWalkTheSelection) {
  const int gone = host->AddWindow(2, "#gone", server);
  host->RemoveWindow(gone);
  struct Case {
    const char* what;
    int window;
    std::vector<std::string> selection;  // of the window, in list order
    const char* script;
    const char* typed;  // the line after the identifiers
    std::size_t left_selected;
  } cases[] = {
      {"channel", channel, {"alice", "bob"}, "/say $snick $snick", "/say alice alice", 2},
      {"walk", channel, {"alice", "bob"}, "/say $ssnick,$ssnick,$ssnick.", "/say alice,bob,.", 0},
      {"prefix order", channel, {"bob"}, "/say [$SNICK][$ssnickname]", "/say [bob][bobname]", 0},
      {"nothing selected", channel, {}, "/say [$snick][$ssnick]", "/say [][]", 0},
      {"query", query, {"x"}, "/say $snick $ssnick", "/say bob bob", 1},
      {"server", server, {}, "/say $snick", "/say irc.test", 0},
      {"window gone", gone, {"alice"}, "/say $snick $ssnick", "/say $snick $ssnick", 1},
      // No failure is ever caught and survived: a fault ends the program.
      {"crash counters", channel, {}, "/say $crashnum $mcrashnum", "/say 0 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host->Clear();
    host->selection.clear();
    host->selection[c.window] = c.selection;
    auto ctx = MakeContext(c.window);
    std::string line = c.script;
    SubstituteIdentifiers(*ctx, line);
    EXPECT_EQ(line, c.typed);
    EXPECT_EQ(host->selection[c.window].size(), c.left_selected);
  }
  // On a statement line the nick is a quoted string like any other text.
  host->Clear();
  host->selection[channel] = {"carol"};
  RunRequest r;
  r.window = channel;
  r.script = "string s = $ssnick\r\n/say <%s%>";
  RunScript(r);
  ASSERT_EQ(Typed().size(), 1u);
  EXPECT_EQ(Typed()[0], std::to_string(channel) + ":/say <carol>");
  EXPECT_TRUE(host->selection[channel].empty());
}

TEST_F(AliasesTest, ChannelOfAClosedWindowIsEmptyAndNoWindowLeavesThemAsWritten) {
  const int gone = host->AddWindow(2, "#gone", server);
  host->RemoveWindow(gone);
  RunRequest r;
  r.window = server;
  r.channel_window = gone;
  r.script = "/say [$channel]";
  RunScript(r);
  ASSERT_EQ(Typed().size(), 1u);
  EXPECT_EQ(Typed()[0], "0:/say []");
  // Without a window: the identifiers that need one stay, the others are replaced.
  host->Clear();
  r.window = -1;
  r.script = "int x = 1\r\n\\say $channel $build";
  RunScript(r);
  ASSERT_EQ(host->executed().size(), 1u);
  EXPECT_EQ(host->executed()[0], "s0:say $channel 11");
}

TEST_F(AliasesTest, TheClockIsReadOncePerLine) {
  int reads = 0;
  platform::SetLocalTimeSource([&reads] {
    ++reads;
    platform::LocalTime t;
    t.tm.tm_year = 126;
    t.tm.tm_mon = 1;
    t.tm.tm_mday = 3;
    t.tm.tm_hour = 4;
    t.tm.tm_min = 5;
    t.tm.tm_sec = 6;
    t.millis = 7;
    return t;
  });
  RunRequest r;
  r.window = server;
  r.script = "/say $year-$month-$day $hour:$minute:$second.$msecond";
  RunScript(r);
  ASSERT_EQ(Typed().size(), 1u);
  EXPECT_EQ(Typed()[0], "0:/say 2026-02-03 04:05:06.007");
  EXPECT_EQ(reads, 1);
  platform::SetLocalTimeSource(nullptr);
}

}  // namespace
}  // namespace vanta::script::test
