// The watch lists at their places in the dispatcher (ignore, not-talk, black list, auto-op and
// auto-voice), the notify list's ISON lines and replies, and the list commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "commands/execute_line.h"
#include "commands/watch_commands.h"
#include "core/special_occasions.h"
#include "dispatch/numerics.h"
#include "dispatch/watch_lists.h"
#include "dispatcher_support.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/sound_player.h"
#include "platform/threads.h"
#include "text/words.h"

namespace vanta::dispatch::test {
namespace {

// Fixture with the dispatcher and the watch lists installed. run_script is replaced by a recorder
// that returns 0, so black list tests see each script run instead of executing it.
class WatchListsTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    InstallDispatcher();
    InstallWatchLists();
    GetWatchListHooks().run_script = [this](int window, std::string_view script, std::string_view args, int channel) {
      runs.push_back({window, std::string(script), std::string(args), channel});
      return 0;
    };
  }
  void TearDown() override {
    // Only Ignore is removed here. Tests that write other sections delete them at their end.
    platform::ini::DeleteSection(config::PrefIni(), "Ignore");
    DispatchTest::TearDown();
  }
  // Rewrites a section from scratch with keys "1" to "n" in order. For example, {"a","b"} gives
  // 1=a and 2=b, and an empty vector leaves the section absent.
  void List(const std::string& section, const std::vector<std::string>& entries) {
    platform::ini::DeleteSection(config::PrefIni(), section);
    for (std::size_t i = 0; i < entries.size(); ++i) SetPref(section, std::to_string(i + 1), entries[i]);
  }
  struct Run {
    int window;
    std::string script, arguments;
    int channel;
  };
  std::vector<Run> runs;
};

TEST_F(WatchListsTest, IgnoreAndNotTalkMatchTheSender) {
  struct Case {
    std::vector<std::string> entries;
    std::string line;
    bool match;
  };
  // Entries match the sender's nick!user@host case-insensitively, with '?' and '*' as wildcards,
  // or a server name sender. Only messages count, never the target, and an entry with a blank
  // matches nothing.
  const Case cases[] = {
      {{"bob"}, ":bob!x@y PRIVMSG me :hi", true},
      {{"bob"}, ":bobby!x@y PRIVMSG me :hi", false},
      {{"BOB"}, ":bob!x@y NOTICE me :hi", true},
      {{"*!*@spam.host"}, ":anyone!u@spam.host PRIVMSG #c :buy", true},
      {{"*!*@spam.host"}, ":anyone!u@ham.host PRIVMSG #c :buy", false},
      {{"b?b"}, ":bib!x@y PRIVMSG me :hi", true},
      {{"*bot"}, ":spambot!x@y PRIVMSG me :hi", true},
      {{"*bot"}, ":bots!x@y PRIVMSG me :hi", false},
      {{"joe!*@*.example"}, ":joe!u@h.example PRIVMSG me :x", true},
      {{"joe!*@*.example"}, ":joe!u@h.example.org PRIVMSG me :x", false},
      {{"irc.server"}, ":irc.server NOTICE me :hello", true},
      {{"bob"}, ":bob!x@y JOIN #c", false},              // only messages
      {{"bob"}, ":carol!x@y PRIVMSG bob :hi", false},    // the target is not the sender
      {{"bob *"}, ":bob!x@y PRIVMSG me :hi", false},  // an entry with a blank makes the line masks ask for more
      {{"x", "y", "*!*@z.net"}, ":q!w@z.net PRIVMSG me :x", true},
      {{}, ":bob!x@y PRIVMSG me :hi", false},
  };
  // Both lists get the same entries, so the ignore and talk alert checks must agree for every
  // case.
  for (const Case& c : cases) {
    List("Ignore", c.entries);
    List("NotTalk", c.entries);
    EXPECT_EQ(IsIgnored(c.line), c.match) << c.line;
    EXPECT_EQ(IsTalkAlert(c.line), c.match) << c.line;
  }
  platform::ini::DeleteSection(config::PrefIni(), "NotTalk");
}

// A talk alert plays the "BeepInMsgFile" the user chose, found by its name in the sound folders.
TEST_F(WatchListsTest, TalkAlertPlaysTheChosenSound) {
  // "true" runs and exits without sound. The player still records each file it was asked to play.
  platform::SetSoundPlayerProgramForTests("true");  // plays nothing; the files are recorded
  const std::string dir = platform::ResolvePath("SOUND");
  platform::EnsureDir(dir);
  // The chosen name must exist in the SOUND folder for the alert to find it.
  std::ofstream(dir + "/alert.wav") << "RIFF";
  SetPref("General", "BeepInMsgFile", "alert.wav");
  List("NotTalk", {"bob"});
  Query("bob");
  Feed(":bob!x@y PRIVMSG me :hi");
  Feed(":carol!x@y PRIVMSG me :hi");
  // Playing happens on a thread, so the record is read only after the threads have finished.
  platform::WaitForThreads(5000);
  // Only bob's message plays. carol is not on the NotTalk list, so exactly one resolved path is
  // expected.
  EXPECT_EQ(platform::PlayedSoundsForTests(),
            std::vector<std::string>{platform::ResolvePath(platform::SafeJoin(dir, "alert.wav"))});
  platform::ini::DeleteSection(config::PrefIni(), "NotTalk");
  platform::SetSoundPlayerProgramForTests("");
}

TEST_F(WatchListsTest, AnIgnoredSenderShowsNothing) {
  // Plain nicks and host masks both hide PRIVMSG and NOTICE. An ignored private message opens no
  // query, and "bobby" is not matched by "bob".
  List("Ignore", {"bob", "*!*@spam.host"});
  Query("carol");
  Feed(":bob!x@y PRIVMSG me :secret");
  Feed(":bob!x@y NOTICE me :secret notice");
  Feed(":spammer!s@spam.host PRIVMSG me :buy");
  Feed(":bobby!x@y PRIVMSG me :visible");
  EXPECT_EQ(AllShown().find("secret"), std::string::npos) << AllShown();
  EXPECT_EQ(AllShown().find("buy"), std::string::npos) << AllShown();
  EXPECT_EQ(Find("bob"), -1);  // no query was opened
  EXPECT_NE(AllShown().find("visible"), std::string::npos) << AllShown();
}

TEST_F(WatchListsTest, BlackListRunsItsScriptWhereTheOwnNickIsOperator) {
  struct Case {
    const char* name;
    std::string own_entry;
    std::string line;
    bool runs;
  };
  // The script runs on a join only where the own nick's entry starts with '@' or '.'. '+' or '%'
  // is not enough. A PRIVMSG from a listed sender runs nothing while CheckBLMsg is left unset.
  const Case cases[] = {
      {"join, own operator", "@me", ":bad!u@evil.host JOIN :#c", true},
      {"join without colon", "@me", ":bad!u@evil.host JOIN #c", true},
      {"join, own owner", ".me", ":bad!u@evil.host JOIN :#c", true},
      {"join, own only voiced", "+me", ":bad!u@evil.host JOIN :#c", false},
      {"join, own half-operator", "%me", ":bad!u@evil.host JOIN :#c", false},
      {"not listed", "@me", ":good!u@fine.host JOIN :#c", false},
      {"message, CheckBLMsg off", "@me", ":bad!u@evil.host PRIVMSG #c :hi", false},
  };
  List("Black", {"*!*@evil.host"});
  // The script a new profile is seeded with.
  config::WriteMultiLine(config::PrefIni(), "General", "BlackListScript",
                         "/MODE $channel -o $nick\r\n/MODE $channel +b %DefaultBanFromMask(\"$0\")%\r\n"
                         "/KICK $channel $nick :Black Listed");
  const int w = Channel("#c");
  for (const Case& c : cases) {
    runs.clear();
    // The own nick's status is reset before each case, because that status decides whether the
    // script runs.
    NickListReplace(w, {c.own_entry, "other"});
    Feed(c.line);
    ASSERT_EQ(runs.size(), c.runs ? 1u : 0u) << c.name;
    if (c.runs) {
      EXPECT_EQ(runs[0].window, w) << c.name;
      EXPECT_EQ(runs[0].channel, w) << c.name;
      // The script receives the whole raw line as its arguments. Both the window and the channel
      // are the channel window.
      EXPECT_EQ(runs[0].arguments, c.line) << c.name;
      EXPECT_NE(runs[0].script.find("/KICK $channel $nick :Black Listed"), std::string::npos) << c.name;
      EXPECT_NE(runs[0].script.find("\r\n"), std::string::npos) << c.name;  // FF FF joiners became CR LF
    }
  }
  platform::ini::DeleteSection(config::PrefIni(), "Black");
}

TEST_F(WatchListsTest, AutoOpAndAutoVoiceGiveStatusOnJoin) {
  struct Case {
    const char* name;
    std::vector<std::string> op, voice;
    std::string own_entry;
    std::string line;
    std::vector<std::string> sent;
  };
  // An entry is either a mask alone, good for every channel, or "channel mask". Status is given
  // only where the own nick is '@' or '.', never to the own nick, and both lists can apply to one
  // joiner.
  const Case cases[] = {
      {"mask alone, every channel", {"friend"}, {}, "@me", ":friend!u@h JOIN :#c", {"MODE #c +o friend"}},
      {"channel and mask", {"#c *!*@trusted.net"}, {}, "@me", ":x!u@trusted.net JOIN :#c", {"MODE #c +o x"}},
      {"other channel", {"#other friend"}, {}, "@me", ":friend!u@h JOIN :#c", {}},
      {"own nick not operator", {"friend"}, {}, "+me", ":friend!u@h JOIN :#c", {}},
      {"voice", {}, {"#c pal"}, "@me", ":pal!u@h JOIN #c", {"MODE #c +v pal"}},
      {"both lists", {"pal"}, {"pal"}, ".me", ":pal!u@h JOIN :#c", {"MODE #c +o pal", "MODE #c +v pal"}},
      {"the own nick as mask", {"me"}, {}, "@me", ":me!u@h JOIN :#c", {}},
      {"not listed", {"friend"}, {"pal"}, "@me", ":stranger!u@h JOIN :#c", {}},
  };
  const int w = Channel("#c");
  for (const Case& c : cases) {
    List("AutoOp", c.op);
    List("AutoVoice", c.voice);
    NickListReplace(w, {c.own_entry});
    ClearSent();
    Feed(c.line);
    std::vector<std::string> modes;
    // Only "MODE #c +" lines are compared, so other lines a join may send do not disturb the case.
    for (const std::string& l : Sent())
      if (l.rfind("MODE #c +", 0) == 0) modes.push_back(l);
    EXPECT_EQ(modes, c.sent) << c.name;
  }
  platform::ini::DeleteSection(config::PrefIni(), "AutoOp");
  platform::ini::DeleteSection(config::PrefIni(), "AutoVoice");
}

TEST_F(WatchListsTest, IsonLinesStayWithin510Bytes) {
  std::vector<std::string> nicks;
  // Each nick is "nick", 25 letters and one or two digits, i.e. 30 or 31 bytes. 100 of them with
  // separators come to over 3000 bytes, far more than one ISON line holds.
  for (int i = 0; i < 100; ++i) nicks.push_back("nick" + std::string(25, 'a' + i % 26) + std::to_string(i));
  nicks.push_back("bad nick");            // a blank: not sendable
  nicks.push_back(std::string(600, 'x'));  // longer than a line
  // The nick with a blank and the 600-byte nick must be dropped. The other 100 must keep their
  // order across the lines.
  const auto lines = BuildIsonLines(nicks);
  ASSERT_GT(lines.size(), 1u);
  std::vector<std::string> carried;
  for (const std::string& l : lines) {
    EXPECT_LE(l.size(), kMaxIsonLine);
    EXPECT_EQ(l.rfind("ISON ", 0), 0u);
    // Each line's words after "ISON " are collected to check that nothing is lost or reordered
    // between lines.
    for (vanta::text::TokenReader r(std::string_view(l).substr(5));;) {
      std::string_view w;
      if (!r.Next(w)) break;
      carried.emplace_back(w);
    }
  }
  EXPECT_EQ(carried, std::vector<std::string>(nicks.begin(), nicks.begin() + 100));
  // A single nick gives one line, and no nicks give no lines at all.
  EXPECT_EQ(BuildIsonLines({"one"}), std::vector<std::string>{"ISON one"});
  EXPECT_TRUE(BuildIsonLines({}).empty());
}

TEST_F(WatchListsTest, NotifyTickSendsEveryLineAndCountsEachPending) {
  std::vector<std::string> entries;
  for (int i = 0; i < 100; ++i) entries.push_back("watched" + std::string(20, 'q') + std::to_string(i));
  List("Notify", entries);
  Query("partner");
  ClearSent();
  // One tick sends every ISON line at once. The open query's nick rides at the end of the last
  // line, and each line sent counts as one pending reply.
  NotifyTick(server);
  std::vector<std::string> isons;
  for (const std::string& l : Sent())
    if (l.rfind("ISON ", 0) == 0) isons.push_back(l);
  ASSERT_GT(isons.size(), 1u);
  for (const std::string& l : isons) EXPECT_LE(l.size(), kMaxIsonLine);
  EXPECT_NE(isons.back().find(" partner"), std::string::npos);
  EXPECT_EQ(PendingIson(server), static_cast<int>(isons.size()));

  // Without entries the placeholder is asked for, so the lag is still measured.
  List("Notify", {});
  // Called before the second tick, so the later checks of the pending count and the lag start from
  // that tick alone.
  ClearNotify(server);
  ClearSent();
  NotifyTick(server);
  // With an empty list the tick still sends an ISON with the placeholder nick and the query's
  // nick. The lag stays -1 until its reply arrives.
  EXPECT_TRUE(WasSent("ISON VantaIRC_6_Lagger partner"));
  EXPECT_EQ(NotifyLagSeconds(server), -1);
  Feed(":irc.test 303 me :");
  EXPECT_EQ(PendingIson(server), 0);
  EXPECT_EQ(NotifyLagSeconds(server), 0);
  platform::ini::DeleteSection(config::PrefIni(), "Notify");
}

// A notify list past the limit keeps its first 100 nicks, and the server window says so once, naming
// the file and the limit.
TEST_F(WatchListsTest, NotifyListPastTheLimitIsCutAndSaidOnce) {
  const struct {
    int entries;
    std::size_t watched;
    std::size_t said;  // lines about the limit shown so far
  } cases[] = {{100, 100, 0}, {150, 100, 1}, {101, 100, 1}};
  const std::string said = "\"" + config::PrefIni() + "\": the [Notify] list holds ";
  for (const auto& c : cases) {
    std::vector<std::string> entries;
    for (int i = 0; i < c.entries; ++i) entries.push_back("n" + std::to_string(i));
    List("Notify", entries);
    const auto lists = CurrentWatchLists();
    EXPECT_EQ(lists->notify.size(), c.watched) << c.entries;
    EXPECT_EQ(lists->notify.back(), "n" + std::to_string(c.watched - 1)) << c.entries;
    // Runs the UI loop for 50 ms, so a report posted by the reload is shown before it is counted.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(Shown(said).size(), c.said) << c.entries;
  }
  // The single report is the one from the 150-entry list and names that count.
  ASSERT_EQ(Shown(said).size(), 1u);
  EXPECT_NE(Shown(said)[0].text.find("holds 150 entries; only the first 100 nicks are watched"), std::string::npos);
  platform::ini::DeleteSection(config::PrefIni(), "Notify");
}

TEST_F(WatchListsTest, NotifyRepliesReportComingAndGoing) {
  std::vector<std::string> events;
  core::SpecialSubscription listener([&](const core::SpecialOccasion& o) {
    if (o.name == "OnNotify" || o.name == "OnUnNotify" || o.name == "OnStartup")
      events.push_back(std::string(o.name) + " " + std::string(o.arguments));
    return core::SpecialLock::kNotLocked;
  });
  List("Notify", {"bob"});
  Query("carol");
  // A reply nobody asked for is shown as any reply and starts nothing.
  Feed(":irc.test 303 me :bob");
  EXPECT_TRUE(events.empty());
  struct Step {
    std::string reply;
    std::vector<std::string> events;
    int presence;  // carol's
  };
  // carol is watched only through her query. The first answer sets her present without an
  // occasion, and her return raises one. Presence 1 means on and 2 means gone. "Bob" matches bob
  // regardless of case.
  const Step steps[] = {
      {":irc.test 303 me :bob carol", {"OnStartup ", "OnNotify bob"}, 1},
      {":irc.test 303 me :bob carol", {}, 1},
      {":irc.test 303 me :", {"OnUnNotify bob"}, 2},
      {":irc.test 303 me :", {}, 2},
      {":irc.test 303 me :Bob carol", {"OnNotify bob", "OnNotify carol"}, 1},
  };
  for (const Step& s : steps) {
    events.clear();
    NotifyTick(server);
    Feed(s.reply);
    // Both sides are sorted, so the order of occasions within one reply is not part of the check.
    std::vector<std::string> sorted = events, want = s.events;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want) << s.reply;
    EXPECT_EQ(QueryPresence(Find("carol")), s.presence) << s.reply;
  }
  // The server window told of bob each time, carol's query of carol's return.
  EXPECT_EQ(In("irc.test", "bob is on IRC").size(), 2u) << AllShown();
  EXPECT_EQ(In("irc.test", "bob has left IRC").size(), 1u) << AllShown();
  EXPECT_EQ(In("carol", "carol has left IRC").size(), 1u) << AllShown();
  EXPECT_EQ(In("carol", "carol is on IRC").size(), 1u) << AllShown();
  platform::ini::DeleteSection(config::PrefIni(), "Notify");
}

TEST_F(WatchListsTest, ListCommandsEditTheSections) {
  using commands::EditWatchList;
  using commands::ListEdit;
  platform::ini::DeleteSection(config::PrefIni(), "Ignore");
  struct Step {
    std::string entry;
    ListEdit result;
    std::vector<std::string> after;
  };
  // Plain and '+' entries are added, and the duplicate check ignores case. An empty entry is
  // refused. A '-' entry is removed regardless of case, a removal renumbers the rest, and an
  // unknown entry reports kNotListed.
  const Step steps[] = {
      {"bob", ListEdit::kAdded, {"bob"}},
      {"+carol", ListEdit::kAdded, {"bob", "carol"}},
      {"*!*@spam.host", ListEdit::kAdded, {"bob", "carol", "*!*@spam.host"}},
      {"BOB", ListEdit::kAlreadyListed, {"bob", "carol", "*!*@spam.host"}},
      {"", ListEdit::kEmpty, {"bob", "carol", "*!*@spam.host"}},
      {"-Bob", ListEdit::kRemoved, {"carol", "*!*@spam.host"}},
      {"-nobody", ListEdit::kNotListed, {"carol", "*!*@spam.host"}},
      {"-*!*@spam.host", ListEdit::kRemoved, {"carol"}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(EditWatchList("Ignore", s.entry), s.result) << s.entry;
    EXPECT_EQ(ReadListSection("Ignore"), s.after) << s.entry;
  }
  // The lists follow the file at once.
  EXPECT_TRUE(IsIgnored(":carol!x@y PRIVMSG me :hi"));
  EXPECT_FALSE(IsIgnored(":bob!x@y PRIVMSG me :hi"));
}

// An edit of a long list moves the later entries down and changes no other byte of the file.
TEST_F(WatchListsTest, EditOfALongListKeepsTheRestOfTheFile) {
  using commands::EditWatchList;
  using commands::ListEdit;
  std::vector<std::string> entries;
  for (int i = 1; i <= 3000; ++i) entries.push_back("nick" + std::to_string(i) + "!*@*");
  auto block = [](const std::vector<std::string>& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) text += std::to_string(i + 1) + "=" + list[i] + "\r\n";
    return text;
  };
  // A Notify entry is written first, so the file holds text outside the Ignore block that must
  // survive every edit.
  ASSERT_TRUE(platform::ini::WriteString(config::PrefIni(), "Notify", "1", "after the list"));
  ASSERT_TRUE(platform::ini::WriteSectionText(config::PrefIni(), "Ignore", block(entries)));
  const std::string path = platform::ResolvePath(config::PrefIni());
  auto raw = [&path] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = raw();
  // The block must appear verbatim, numbered from 1 with CR LF endings, for head and tail to be
  // cut around it.
  const std::size_t at = before.find(block(entries));
  ASSERT_NE(at, std::string::npos);
  const std::string head = before.substr(0, at), tail = before.substr(at + block(entries).size());

  const struct {
    std::string entry;
    ListEdit result;
    std::function<void()> expect;
  } steps[] = {
      {"-NICK1500!*@*", ListEdit::kRemoved, [&] { entries.erase(entries.begin() + 1499); }},
      {"-nick1!*@*", ListEdit::kRemoved, [&] { entries.erase(entries.begin()); }},
      {"-nick3000!*@*", ListEdit::kRemoved, [&] { entries.pop_back(); }},
      {"nick1500!*@*", ListEdit::kAdded, [&] { entries.push_back("nick1500!*@*"); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.entry);
    ASSERT_EQ(EditWatchList("Ignore", s.entry), s.result);
    s.expect();
    // After each edit the file is the same head and tail around the renumbered block, byte for
    // byte.
    EXPECT_EQ(raw(), head + block(entries) + tail);
    EXPECT_EQ(ReadListSection("Ignore"), entries);
  }
  EXPECT_EQ(ReadListSection("Notify"), std::vector<std::string>{"after the list"});
  platform::ini::DeleteSection(config::PrefIni(), "Notify");
}

TEST_F(WatchListsTest, TenThousandIgnoreEntriesStayIndexed) {
  platform::ini::DeleteSection(config::PrefIni(), "Ignore");
  std::string lines;
  for (int i = 1; i <= 10000; ++i) {
    // i % 3 chooses the form. For example, 9999 gives *!*@host9999.example, 10000 gives nick10000
    // and 9998 gives bot9998*!*@*, which matches "bot9998x".
    const std::string e = i % 3 == 0 ? "*!*@host" + std::to_string(i) + ".example"
                          : i % 3 == 1 ? "nick" + std::to_string(i)
                                       : "bot" + std::to_string(i) + "*!*@*";
    lines += std::to_string(i) + "=" + e + "\r\n";
  }
  ASSERT_TRUE(platform::ini::WriteSectionText(config::PrefIni(), "Ignore", lines));
  const auto lists = CurrentWatchLists();
  EXPECT_EQ(lists->ignore.size(), 10000u);
  EXPECT_TRUE(IsIgnored(":x!y@host9999.example PRIVMSG me :a"));
  EXPECT_TRUE(IsIgnored(":nick10000!y@z PRIVMSG me :a"));
  EXPECT_TRUE(IsIgnored(":bot9998x!y@z PRIVMSG me :a"));
  // host10001 is beyond the list, and a JOIN is never a message, so both lookups must fail.
  EXPECT_FALSE(IsIgnored(":x!y@host10001.example PRIVMSG me :a"));
  EXPECT_FALSE(IsIgnored(":nick1!y@z JOIN #c"));
}

}  // namespace
}  // namespace vanta::dispatch::test

namespace vanta::dispatch::test {
namespace {

// The shipped "BlackListScript" through the program's own script interpreter. The nick and the ban
// leave as the server wrote them, also where they hold a backslash or what looks like an escape.
TEST_F(WatchListsTest, TheShippedBlackListScriptDeopsBansAndKicks) {
  // With the program's wiring installed, the script's effect is checked through the lines sent,
  // not through the recorded runs.
  app::InstallProgramWiring();
  Session()->connected.store(1);  // typed lines go out only on a connection
  List("Black", {"*!*@evil*"});
  config::WriteMultiLine(config::PrefIni(), "General", "BlackListScript",
                         "/MODE $channel -o $nick\r\n/MODE $channel +b %DefaultBanFromMask(\"$0\")%\r\n"
                         "/KICK $channel $nick :Black Listed");
  struct Case {
    std::string nick, host;
  };
  // The second case carries backslashes in both nick and host. They must reach the server exactly
  // as written.
  const std::vector<Case> cases = {{"bad", "evil.host"}, {"bad\\guy", "evil\\x41.host"}};
  const int channel = Channel("#c");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nick);
    // The joiner is listed as an operator so the deop has a target, and the own nick is '@' so the
    // script runs.
    NickListReplace(channel, {"@me", "@" + c.nick});
    ClearSent();
    Feed(":" + c.nick + "!u@" + c.host + " JOIN :#c");
    // The script's lines leave in its order: the deop and the ban before the kick, although "/MODE"
    // is no built-in command and "/KICK" is.
    auto kicked = [&] {
      for (const std::string& l : Sent())
        if (l.rfind("KICK #c " + c.nick + " :", 0) == 0 && l.find("Black Listed") != std::string::npos) return true;
      return false;
    };
    // Waits up to 5 s for the kick, the script's last line. The deop and the ban must already be
    // out by then, and they must be the only other lines.
    PumpUntil([&] { return kicked(); }, 5000);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "MODE #c -o " + c.nick);
    // The ban mask built for these joiners is "*!*@" followed by their host.
    EXPECT_EQ(sent[1], "MODE #c +b *!*@" + c.host);
    EXPECT_TRUE(kicked()) << ::testing::PrintToString(sent);
  }
  platform::ini::DeleteSection(config::PrefIni(), "Black");
}

// A black list meeting a flood of joins fills its own bound, says so once, and never takes the
// user's turn: a line typed meanwhile leaves next, and each user's deop, ban and kick stay in order.
TEST_F(WatchListsTest, ABlackListFloodWaitsBehindTheUsersLines) {
  app::InstallProgramWiring();
  // The 200 ms flood delay holds the script lines in the queue. 200 joiners at three lines each
  // overrun the black list's bound.
  SetPref("MoreOptions", "FloodDelay", "200");
  Session()->connected.store(1);
  List("Black", {"*!*@evil.host"});
  config::WriteMultiLine(config::PrefIni(), "General", "BlackListScript",
                         "/MODE $channel -o $nick\r\n/MODE $channel +b $nick!*@*\r\n/KICK $channel $nick :Black Listed");
  std::vector<std::string> nicks = {"@me"};
  for (int i = 0; i < 200; ++i) nicks.push_back("@bad" + std::to_string(i));
  Channel("#c", nicks);
  ClearSent();
  for (int i = 0; i < 200; ++i) Feed(":bad" + std::to_string(i) + "!u@evil.host JOIN :#c");
  // The drop is reported once, however many lines the bound refuses.
  EXPECT_EQ(Shown("Automatic lines of \"black list\" are dropped").size(), 1u) << AllShown();
  // typed_by_user puts this line ahead of the queued automatic lines.
  commands::ExecuteLine("/raw PRIVMSG #c :typed meanwhile\r\n", server, -1, {.typed_by_user = true});
  auto typed_out = [&] {
    const auto sent = Sent();
    return std::find(sent.begin(), sent.end(), "PRIVMSG #c :typed meanwhile") != sent.end();
  };
  EXPECT_TRUE(PumpUntil(typed_out, 1000)) << "the typed line passes the black list's queued lines";
  // Over 12 lines means four complete triplets plus the typed line, before the automatic order is
  // checked.
  PumpUntil([&] { return Sent().size() > 12; }, 5000);
  const std::vector<std::string> sent = Sent();
  ASSERT_GE(sent.size(), 12u);
  // At most the line already on its way goes before it.
  const auto typed_at = std::find(sent.begin(), sent.end(), "PRIVMSG #c :typed meanwhile");
  // Only the one automatic line already on its way may precede the typed line.
  EXPECT_LE(typed_at - sent.begin(), 1) << ::testing::PrintToString(sent);
  std::vector<std::string> automatic = sent;
  automatic.erase(automatic.begin() + (typed_at - sent.begin()));
  // Automatic lines come in triplets in join order. For example, i=3 checks bad1's deop, ban and
  // kick. A trailing incomplete triplet is not checked.
  for (std::size_t i = 0; i + 2 < automatic.size(); i += 3) {
    const std::string nick = "bad" + std::to_string(i / 3);
    EXPECT_EQ(automatic[i], "MODE #c -o " + nick);
    EXPECT_EQ(automatic[i + 1], "MODE #c +b " + nick + "!*@*");
    EXPECT_EQ(automatic[i + 2], "KICK #c " + nick + " :Black Listed");
  }
  platform::ini::DeleteSection(config::PrefIni(), "Black");
}

}  // namespace
}  // namespace vanta::dispatch::test
