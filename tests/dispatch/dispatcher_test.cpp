// The server line dispatcher fed lines directly: what each command shows, where and in which
// colour, what it does to windows and nick lists, and what it sends back.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "core/special_occasions.h"
#include "config/format.h"
#include "dispatch/registration.h"
#include "output/appearance.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "sessions/hooks.h"
#include "sessions/talk_state.h"
#include "dispatcher_support.h"

namespace vanta::dispatch::test {
namespace {

using sessions::WindowTable;
// Part lines are expected in this fixed colour value, not one read from config::Colours() as the
// getters below do.
constexpr uint32_t kPartColour = 14787751;

// The colour getters are functions rather than values, so each case reads the configured colour
// when it runs, after SetUp has loaded the options, and not when the static case table is
// initialised.
uint32_t Ok() { return config::Colours().ok; }
uint32_t Err() { return config::Colours().error; }
uint32_t Info() { return config::Colours().info; }
uint32_t Text() { return config::Colours().text; }

// ---- what a line shows, where and in which colour ----

struct ShowCase {
  // Case label; the generator at the instantiation also turns it into the gtest parameter name.
  const char* name;
  // A raw server line without CR LF; Feed appends the terminator.
  const char* line;
  const char* window;  // window the text must appear in
  // Exactly one shown line of the window must contain this substring; a second match fails the
  // size check just as a missing one does.
  const char* needle;
  // Called after the line is fed, so it yields the colour configured at that moment; lambdas
  // without captures convert to this pointer type.
  uint32_t (*colour)();
};

// Each ShowCase runs in a fresh DispatchTest with its own server window and socket pair.
class ShowTable : public DispatchTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowTable, ShowsInWindowAndColour) {
  const ShowCase& c = GetParam();
  // Every case starts from the same scene: channel #c where me is an operator, bob is plain and
  // carol is voiced, plus an open query with dave. A line can therefore land in a channel or a
  // query, or fall back to the server window irc.test.
  Channel("#c", {"@me", "bob", "+carol"});
  Query("dave");
  // Drops what window creation showed, so only output of the fed line is counted.
  fe->Clear();
  Feed(c.line);
  auto got = In(c.window, c.needle);
  // On failure AllShown() lists every captured line, which shows where the text actually went.
  ASSERT_EQ(got.size(), 1u) << c.name << "\n" << AllShown();
  EXPECT_EQ(got[0].colour, c.colour()) << c.name;
}

// Cases naming #nowin have no window for their target and check that the text falls back to the
// server window. The two kick cases differ only by victim: another nick is shown in the error
// colour, the own nick in the text colour.
const ShowCase kShowCases[] = {
    {"join other", ":eve!e@h.example JOIN :#c", "#c", "eve (e@h.example) has joined #c", Ok},
    {"part other", ":bob!b@h PART #c :later", "#c", "bob has left #c later", [] { return kPartColour; }},
    {"part without window", ":bob!b@h PART #nowin :bye", "irc.test", "bob has left #nowin", [] { return kPartColour; }},
    {"topic", ":bob!b@h TOPIC #c :fresh topic", "#c", "bob changes the topic of #c to: fresh topic", Ok},
    {"topic without window", ":bob!b@h TOPIC #nowin :t", "irc.test", "changes the topic of #nowin", Ok},
    {"kick other", ":bob!b@h KICK #c carol :flooding", "#c", "carol was kicked from #c by bob (flooding)", Err},
    {"kick own", ":bob!b@h KICK #c me :out", "#c", "me was kicked from #c by bob (out)", Text},
    {"mode channel", ":bob!b@h MODE #c +m", "#c", "bob sets mode +m", Ok},
    {"own user mode", ":me MODE me :+i", "irc.test", "me sets mode +i", Ok},
    {"channel message", ":bob!b@h PRIVMSG #c :hello all", "#c", "<bob> hello all", Text},
    {"message to channel without window", ":bob!b@h PRIVMSG #nowin :x", "irc.test", "<bob> x", Text},
    {"message in open query", ":dave!d@h PRIVMSG me :psst", "dave", "<dave> psst", Text},
    {"channel action", ":bob!b@h PRIVMSG #c :\x01" "ACTION waves\x01", "#c", "*bob waves", Ok},
    {"private action without query", ":zed!z@h PRIVMSG me :\x01" "ACTION nods\x01", "irc.test", "*zed nods", Ok},
    {"ctcp request", ":zed!z@h PRIVMSG me :\x01VERSION\x01", "irc.test", "CTCP zed (zed!z@h) VERSION", Err},
    {"dcc offer", ":zed!z@h PRIVMSG me :\x01" "DCC CHAT chat 1 2\x01", "irc.test", "**DCC** zed (zed!z@h) DCC CHAT chat 1 2", Err},
    {"channel notice", ":bob!b@h NOTICE #c :to all", "#c", "bob =|= to all", Err},
    {"ctcp reply", ":bob!b@h NOTICE me :\x01VERSION client 1.0\x01", "irc.test", "CTCP VERSION REPLY from bob : client 1.0", Info},
    // Group notices in the forms the wall commands send them (to each member, by nick).
    {"chanops notice", ":bob!b@h NOTICE me :-CHANOPS- #c:ops only", "#c", "<bob>(=CHANOPS=) ops only", Err},
    {"chanops notice to the channel", ":bob!b@h NOTICE @#c :-CHANOPS- ops only", "#c", "<bob>(=CHANOPS=) ops only", Err},
    {"own wall notice", ":bob!b@h NOTICE me :VantaIRC wALLV(#c) : voiced", "#c", "<bob>(=wALLV=) voiced", Err},
    {"own wall notice to operators", ":bob!b@h NOTICE me :VantaIRC wALLEXO(#c) : ops: read", "#c",
     "<bob>(=wALLEXO=) ops: read", Err},
    {"wallop relay", ":bob!b@h NOTICE me :[\x02WallOp\x02:\x02#c\x02] relayed words", "#c",
     "<bob>(=WallOp=) relayed words", Err},
    {"invite in the active window", ":bob!b@h INVITE me :#secret", "#c", "bob invites you to #secret", Text},
    {"wallops", ":oper!o@h WALLOPS :net split", "irc.test", "WALLOPS", Ok},
    {"silence", ":me!m@h SILENCE +*!*@bad", "irc.test", "Silence: +*!*@bad", Ok},
    {"whisper", ":bob!b@h WHISPER #c me :psst", "#c", "bob whispers in #c", Err},
    {"knock", ":bob!b@h KNOCK #c 471 full", "#c", "bob knocks on #c (471 full (+l))", Err},
    {"data", ":bob!b@h DATA #c x :y", "#c", "***data*** bob", Err},
    {"unknown command", ":bob!b@h FROB #c some words", "#c", "<bob> [bob!b@h] FROB some words", Ok},
    {"unknown command without window", ":bob!b@h FROB #nowin w", "irc.test", "<bob> [bob!b@h] FROB w", Ok},
    {"error line", "ERROR :Closing Link: me (bye)", "irc.test", "ERROR :Closing Link", Err},
    {"other prefix-less line", "NOTAUTH hello", "irc.test", "NOTAUTH hello", Info},
    {"redirect", "REDIRECT other.host 6667", "irc.test", "REDIRECT other.host", Err},
};

// Gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'; for example "join other" gives join_other.
INSTANTIATE_TEST_SUITE_P(Lines, ShowTable, ::testing::ValuesIn(kShowCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // isalnum on a negative char value is undefined, so the cast keeps
                           // bytes above 127 in range.
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// ---- JOIN ----

TEST_F(DispatchTest, OwnJoinOpensActiveChannelWindowWithTopicPending) {
  // This join counts as the own one because the prefix nick equals "me", the nick the fixture's
  // server window was made with.
  Feed(":me!m@h JOIN :#new");
  const int w = Find("#new");
  ASSERT_GE(w, 0);
  EXPECT_EQ(WindowTable::Get().Kind(w), sessions::kChannelWindow);
  EXPECT_EQ(WindowTable::Get().Slot(w)->active.load(), 1);
  // The own join leaves a topic-pending mark on the new window.
  EXPECT_TRUE(TakeTopicPending(w));
  ASSERT_EQ(In("#new", "me (m@h) has joined #new").size(), 1u) << AllShown();
  EXPECT_EQ(In("#new", "has joined")[0].colour, Ok());
  // A second own JOIN (a rejoin) reuses the window.
  Feed(":me!m@h JOIN #new");
  // A count of 2 is the server window plus this one channel window, so the rejoin made no
  // duplicate.
  EXPECT_EQ(Find("#new"), w);
  EXPECT_EQ(WindowTable::Get().Count(), 2);
}

// A join by someone else to a channel with no window creates none and, unlike a part or a topic,
// shows nothing in the server window either.
TEST_F(DispatchTest, OtherJoinWithoutWindowShowsNothing) {
  fe->Clear();
  Feed(":bob!b@h JOIN #elsewhere");
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
  EXPECT_LT(Find("#elsewhere"), 0);
}

TEST_F(DispatchTest, OtherJoinAddsPlainEntryAndSorts) {
  const int w = Channel("#c", {"@me", "zed"});
  // The new nick goes in without a prefix and the list stays sorted, prefixed entries before plain
  // ones, so alice lands between @me and zed.
  Feed(":alice!a@h JOIN #c");
  EXPECT_EQ(NickListEntries(w), (std::vector<std::string>{"@me", "alice", "zed"}));
}

TEST_F(DispatchTest, JoinChecksRunForEveryJoin) {
  std::vector<std::string> seen;
  // The join listener receives each JOIN line without the CR LF that Feed adds, whether or not the
  // channel has a window.
  core::Subscription checks(Listeners().join, [&](int, std::string_view l) { seen.emplace_back(l); });
  Channel("#c");
  Feed(":bob!b@h JOIN #c");
  Feed(":bob!b@h JOIN #nowin");
  EXPECT_EQ(seen, (std::vector<std::string>{":bob!b@h JOIN #c", ":bob!b@h JOIN #nowin"}));
}

// ---- PART ----

TEST_F(DispatchTest, OwnPartClosesTheChannelWindow) {
  const int w = Channel("#c", {"me", "bob"});
  (void)w;
  Feed(":me!m@h PART #c");
  // Closing happens through the loop, so it is pumped for up to the given limit until the window
  // is gone.
  PumpUntil([&] { return Find("#c") < 0; }, 1000);
  EXPECT_LT(Find("#c"), 0);
  // The front end records exactly one destroyed window, #c.
  EXPECT_EQ(fe->destroyed(), (std::vector<std::string>{"#c"}));
}

TEST_F(DispatchTest, OtherPartRemovesTheNick) {
  const int w = Channel("#c", {"me", "@bob"});
  // A part by another nick removes its entry whatever its prefix (@bob here) and leaves the window
  // open.
  Feed(":bob!b@h PART #c :bye");
  EXPECT_EQ(NickListEntries(w), (std::vector<std::string>{"me"}));
  EXPECT_EQ(Find("#c"), w);
}

class HeadlessDispatchTest : public DispatchTest {
 protected:
  // headless is set in the constructor, so it is already in place when SetUp runs.
  HeadlessDispatchTest() { headless = true; }
};

TEST_F(HeadlessDispatchTest, OwnPartLeavesAnInactiveWindow) {
  const int w = Channel("#c", {"me"});
  Feed(":me!m@h PART #c");
  // Headless, an own part keeps the window but marks it inactive; one loop pass gives any deferred
  // close a chance to happen before the check.
  platform::UiLoop::Get().RunOnce(20);
  ASSERT_EQ(Find("#c"), w);
  EXPECT_EQ(WindowTable::Get().Slot(w)->active.load(), 0);
}

// ---- KICK ----

struct KickCase {
  const char* name;
  // Value for General/OnKickRejoin: whether a JOIN for the channel goes back after the own kick.
  bool rejoin;
  // Value for General/OnKickDestroy: whether the window closes, which also moves the kick text to
  // the server window.
  bool destroy;
};
class KickTable : public DispatchTest, public ::testing::WithParamInterface<KickCase> {};

TEST_P(KickTable, OwnKick) {
  const KickCase& k = GetParam();
  // The bool converts to 0 or 1 for the integer option.
  config::SetOptionInt(config::OptionIndex("General", "OnKickRejoin"), k.rejoin);
  config::SetOptionInt(config::OptionIndex("General", "OnKickDestroy"), k.destroy);
  const int w = Channel("#c", {"@bob", "me"});
  // Both what was sent and what was shown are cleared, so the checks see only the kick's effects.
  ClearSent();
  fe->Clear();
  Feed(":bob!b@h KICK #c me :go away");
  EXPECT_EQ(WasSent("JOIN #c"), k.rejoin) << ::testing::PrintToString(Sent());
  // A destroyed window sends the kick notice to the server window; otherwise irc.test shows none
  // of it.
  EXPECT_EQ(In("irc.test", "me was kicked from #c").size(), k.destroy ? 1u : 0u) << AllShown();
  // Waits until the window's presence matches the expected outcome; in the kept cases the
  // condition already holds.
  PumpUntil([&] { return (Find("#c") < 0) == k.destroy; }, 1000);
  if (k.destroy) {
    EXPECT_LT(Find("#c"), 0);
  } else {
    ASSERT_EQ(Find("#c"), w);
    // The own entry is gone and the window stays, inactive, holding only @bob.
    EXPECT_EQ(NickListEntries(w), (std::vector<std::string>{"@bob"}));
    EXPECT_EQ(WindowTable::Get().Slot(w)->active.load(), 0);
  }
}

// The four combinations cover each setting alone, both and neither; the names are valid gtest
// identifiers already, so no sanitising is needed.
INSTANTIATE_TEST_SUITE_P(Settings, KickTable,
                         ::testing::Values(KickCase{"plain", false, false}, KickCase{"rejoin", true, false},
                                           KickCase{"destroy", false, true}, KickCase{"both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A new welcome (a reconnection) counts no channel window as joined until the server confirms its
// JOIN: text typed there meanwhile is not taken for said.
TEST_F(DispatchTest, WelcomeForgetsJoinedChannelsUntilTheirJoin) {
  const int w = Channel("#c", {"me"});
  Session()->connected.store(1);
  // Talk state combines the session's connected flag with the window's joined mark: 001 clears the
  // mark, the own JOIN restores it, and clearing connected overrides both for channel and server
  // windows alike.
  ASSERT_EQ(sessions::WindowTalkState(w), sessions::TalkState::kConnected);
  Feed(":irc.test 001 me :Welcome to the Test Network me!m@h");
  EXPECT_EQ(sessions::WindowTalkState(w), sessions::TalkState::kNotJoined);
  Feed(":me!m@h JOIN :#c");
  EXPECT_EQ(sessions::WindowTalkState(w), sessions::TalkState::kConnected);
  Session()->connected.store(0);
  EXPECT_EQ(sessions::WindowTalkState(w), sessions::TalkState::kDisconnected);
  EXPECT_EQ(sessions::WindowTalkState(server), sessions::TalkState::kDisconnected);
}

TEST_F(DispatchTest, KickOfOtherRemovesVictimOnly) {
  const int w = Channel("#c", {"@me", "bob", "carol"});
  ClearSent();
  // A kick sent by the own nick removes only the victim's entry and triggers no rejoin, since the
  // victim is not the user.
  Feed(":me!m@h KICK #c bob :bye");
  EXPECT_EQ(NickListEntries(w), (std::vector<std::string>{"@me", "carol"}));
  EXPECT_FALSE(WasSent("JOIN #c"));
}

// ---- QUIT and KILL ----

TEST_F(DispatchTest, QuitShowsInEveryWindowOfTheNick) {
  const int a = Channel("#a", {"bob", "me"});
  const int b = Channel("#b", {"@bob"});
  const int other = Channel("#other", {"me"});
  Query("bob");
  fe->Clear();
  // QUIT names no channel, so it is shown in each channel whose list holds bob and in bob's query;
  // #other and the server window get nothing.
  Feed(":bob!b@h QUIT :Quit: gone");
  for (const char* win : {"#a", "#b", "bob"}) {
    auto got = In(win, "bob has quit IRC (Quit: gone)");
    EXPECT_EQ(got.size(), 1u) << win << "\n" << AllShown();
  }
  EXPECT_TRUE(In("#other").empty());
  EXPECT_TRUE(In("irc.test").empty());
  EXPECT_EQ(NickListEntries(a), (std::vector<std::string>{"me"}));
  // #b held only @bob, so its list ends up empty.
  EXPECT_TRUE(NickListEntries(b).empty());
  EXPECT_EQ(NickListEntries(other), (std::vector<std::string>{"me"}));
}

TEST_F(DispatchTest, KillActsAsQuitForTheVictim) {
  const int a = Channel("#a", {"bob", "me"});
  fe->Clear();
  // KILL names its victim as the argument, not as the prefix; the victim is handled as quitting,
  // and the killer and reason appear in the text.
  Feed(":oper!o@h KILL bob :spam");
  EXPECT_EQ(In("#a", "bob was killed by oper (spam)").size(), 1u) << AllShown();
  EXPECT_EQ(NickListEntries(a), (std::vector<std::string>{"me"}));
}

// ---- NICK ----

TEST_F(DispatchTest, NickOfOtherRenamesEntriesAndQuery) {
  const int a = Channel("#a", {"@bob", "me"});
  const int none = Channel("#none", {"me"});
  const int q = Query("bob");
  const int multi = Query("carol,bob");
  fe->Clear();
  // NICK keeps each entry's prefix and renames the query window; in a comma-separated multi-target
  // query name only the matching part changes, so carol,bob becomes carol,robert.
  Feed(":bob!b@h NICK :robert");
  EXPECT_EQ(In("#a", "bob is now known as robert").size(), 1u) << AllShown();
  EXPECT_EQ(In("bob", "bob is now known as robert").size(), 1u) << AllShown();
  // #none has no bob, so it shows nothing.
  EXPECT_TRUE(In("#none").empty());
  EXPECT_EQ(NickListEntries(a), (std::vector<std::string>{"@robert", "me"}));
  EXPECT_EQ(NickListEntries(none), (std::vector<std::string>{"me"}));
  EXPECT_EQ(WindowTable::Get().Slot(q)->Name(), "robert");
  EXPECT_EQ(WindowTable::Get().Slot(multi)->Name(), "carol,robert");
}

TEST_F(DispatchTest, OwnNickChangeUpdatesTheSession) {
  const int a = Channel("#a", {"@me"});
  Feed(":me!m@h NICK newme");
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::nick), "newme");
  EXPECT_EQ(NickListEntries(a), (std::vector<std::string>{"@newme"}));
  // The new nick is the own one from now on.
  Feed(":bob!b@h KICK #a newme :x");
  EXPECT_EQ(In("#a", "newme was kicked")[0].colour, Text());
}

// The own nick as the server reports it may be longer than a nick typed by the user: later
// changes of it are still recognised as the own ones, whether it came from a NICK line or from the
// server information reply.
TEST_F(DispatchTest, LongOwnNicksStayRecognised) {
  const int a = Channel("#a", {"@me"});
  // At 120 characters this nick is longer than a typed one would be.
  const std::string long_nick(120, 'a');
  Feed(":me!m@h NICK :" + long_nick);
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::nick), long_nick);
  Feed(":" + long_nick + "!m@h NICK :short");
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::nick), "short");
  EXPECT_EQ(NickListEntries(a), (std::vector<std::string>{"@short"}));

  // Longer than a server line's nick field holds: compared as far as that field keeps it.
  const std::string huge(400, 'b');
  Feed(":short!m@h NICK :" + huge);
  // Even after a 400-character nick, a line from it still matches the session nick, so the change
  // to "back" is taken as the user's own.
  Feed(":" + huge + "!m@h NICK :back");
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::nick), "back");

  const std::string told(150, 'c');
  // Numeric 004's first argument is the client's nick as the server sees it; the session adopts
  // it.
  Feed(":irc.test 004 " + told + " irc.test ngircd-26 abc def");
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::nick), told);
  Feed(":" + told + "!m@h NICK :again");
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::nick), "again");
}

// The connection thread changes a nick list while the user-interface thread and the formatter
// read it (the view, lookups, the widest entry); for the thread sanitizer.
TEST_F(DispatchTest, NickListsAreReadWhileTheyChange) {
  const int w = Channel("#busy", {"@me"});
  std::atomic<bool> done{false};
  // The writer runs every mutating nick-list call against the same window the loop below reads.
  std::thread writer([&] {
    for (int round = 0; round < 200; ++round) {
      const std::string n = "user" + std::to_string(round);
      NickListInsert(w, n);
      NickListSetPrefix(w, n, '+');
      NickListSetAddress(w, n, "~u", "host");
      NickListRename(w, n, n + "_");
      // Every third round removes the renamed entry, so the list both grows and shrinks.
      if (round % 3 == 0) NickListRemove(w, n + "_");
      // Rounds 49, 99, 149 and 199 swap in a whole new list; round 199 removes nothing afterwards,
      // so the list ends as this one with @me, which the final check relies on.
      if (round % 50 == 49) NickListReplace(w, {"@me", "a", "+b", "%c"});
    }
    done.store(true);
  });
  std::size_t seen = 0;
  // The results of every read are added to seen; the final check needs at least one pass to have
  // run.
  while (!done.load()) {
    const NickListPart part = NickListView(w, 0, 20);
    seen += part.entries.size() + static_cast<std::size_t>(part.widest);
    // Adding 1 before the cast keeps a result of -1 from wrapping to a huge size_t.
    seen += NickListHas(w, "@me") + static_cast<std::size_t>(NickStanding(w, "a") + 1);
    seen += NickListEntries(w).size() + NickListRows(w).size();
    seen += static_cast<std::size_t>(output::AlignmentCount("a", w));
  }
  writer.join();
  EXPECT_GT(seen, 0u);
  // NickListFind returns the entry as stored, prefix included.
  EXPECT_EQ(NickListFind(w, "me"), "@me");
}

// ---- MODE ----

struct ModeCase {
  const char* name;
  const char* modes;
  // The nick list expected after the line, in list order: '.' entries first, then '@', '%' and
  // '+', then plain nicks, each group alphabetical.
  std::vector<std::string> after;
  bool queries;  // a MODE query for the channel goes out
};
class ModeTable : public DispatchTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTable, NickListAndQuery) {
  const ModeCase& m = GetParam();
  // There is one nick for each standing, so every mode letter has a target of every rank.
  const int w = Channel("#c", {"@me", "%hal", "+val", "bob", ".own"});
  ClearSent();
  // The line comes from me, and the case's mode text is appended as given, including the forms
  // with a ':'-prefixed trailing argument.
  Feed(std::string(":me!m@h MODE #c ") + m.modes);
  EXPECT_EQ(NickListEntries(w), m.after) << m.name;
  // WasSent compares whole lines, so only a bare "MODE #c" query counts.
  EXPECT_EQ(WasSent("MODE #c"), m.queries) << ::testing::PrintToString(Sent());
}

// A higher rank replaces a lower prefix, but voicing @me changes nothing, and taking a rank away
// leaves these nicks plain. b consumes its own argument before o reaches bob. Lines whose modes
// touch no nick send a MODE query; nick modes, even for an unknown nick, do not.
const ModeCase kModeCases[] = {
    {"op", "+o bob", {".own", "@bob", "@me", "%hal", "+val"}, false},
    {"op as trailing argument", "+o :bob", {".own", "@bob", "@me", "%hal", "+val"}, false},
    {"deop", "-o me", {".own", "%hal", "+val", "bob", "me"}, false},
    {"voice plain", "+v bob", {".own", "@me", "%hal", "+bob", "+val"}, false},
    {"voice an operator changes nothing", "+v me", {".own", "@me", "%hal", "+val", "bob"}, false},
    {"devoice", "-v val", {".own", "@me", "%hal", "bob", "val"}, false},
    {"op a voiced nick", "+o val", {".own", "@me", "@val", "%hal", "bob"}, false},
    {"op a half-operator", "+o hal", {".own", "@hal", "@me", "+val", "bob"}, false},
    {"halfop", "+h bob", {".own", "@me", "%bob", "%hal", "+val"}, false},
    {"dehalfop", "-h hal", {".own", "@me", "+val", "bob", "hal"}, false},
    {"owner", "+q me", {".me", ".own", "%hal", "+val", "bob"}, false},
    {"deowner", "-q own", {"@me", "%hal", "+val", "bob", "own"}, false},
    {"several", "+o-v bob val", {".own", "@bob", "@me", "%hal", "val"}, false},
    {"ban before op", "+bo *!*@x bob", {".own", "@bob", "@me", "%hal", "+val"}, false},
    {"unknown nick", "+o nobody", {".own", "@me", "%hal", "+val", "bob"}, false},
    {"limit", "+l 10", {".own", "@me", "%hal", "+val", "bob"}, true},
    {"limit as trailing argument", "+l :10", {".own", "@me", "%hal", "+val", "bob"}, true},
    {"flag only", "+nt", {".own", "@me", "%hal", "+val", "bob"}, true},
    {"flag as trailing argument", ":+m", {".own", "@me", "%hal", "+val", "bob"}, true},
};
// The same sanitising as the show table: every non-alphanumeric character becomes '_'.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTable, ::testing::ValuesIn(kModeCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST_F(DispatchTest, UserModeSendsNoQuery) {
  ClearSent();
  // A mode line aimed at the user's own nick sends nothing, unlike the channel flag changes in the
  // mode table.
  Feed(":me MODE me :+iw");
  EXPECT_TRUE(Sent().empty()) << ::testing::PrintToString(Sent());
}

// ---- TOPIC ----

TEST_F(DispatchTest, TopicIsStoredAndCutWhenLong) {
  const int w = Channel("#c");
  Feed(":bob!b@h TOPIC #c :a new topic");
  EXPECT_EQ(Topic(w), "a new topic");
  // A topic of 1999 characters is kept whole; one of 2000 is stored cut to its first 1990.
  Feed(":bob!b@h TOPIC #c :" + std::string(1999, 'x'));
  EXPECT_EQ(Topic(w).size(), 1999u);
  Feed(":bob!b@h TOPIC #c :" + std::string(2000, 'y'));
  EXPECT_EQ(Topic(w), std::string(1990, 'y'));
}

// ---- PRIVMSG ----

// Only someone else's words mark a window as a mention: the user's own join (the rejoin of a
// reconnect), nick change and echoed lines, and the server's replies, never do. Words addressed to
// the user ("nick:" or "nick," first) are also drawn on the mention background.
TEST_F(DispatchTest, MentionsComeOnlyFromOthers) {
  const int ch = Channel("#c", {"me", "bob"});
  // Indicator 2 marks a mention, 1 plain new text and 0 no change. The cases show that "meme:" is
  // not the nick, that the nick inside a line or an action raises 2 without the background, and
  // that after the NICK to me2 only me2 counts.
  struct Case {
    std::string line;
    int indicator;     // the channel's activity indicator after the line
    bool highlighted;  // the line is drawn on the mention background
  } cases[] = {
      {":bob!b@h PRIVMSG #c :me: are you there", 2, true},
      {":bob!b@h PRIVMSG #c :ME, lunch?", 2, true},
      {":bob!b@h PRIVMSG #c :hello me", 2, false},
      {":bob!b@h PRIVMSG #c :\x01" "ACTION waves at me\x01", 2, false},
      {":bob!b@h NOTICE #c :me: a notice", 2, true},
      {":bob!b@h PRIVMSG #c :hello all", 1, false},
      {":bob!b@h PRIVMSG #c :meme: no", 1, false},
      {":me!m@h JOIN #c", 1, false},
      {":me!m@h PRIVMSG #c :me: talking to myself", 1, false},
      {":irc.test 332 me #c :me wrote this topic", 1, false},
      {":irc.test 333 me #c me 1700000000", 1, false},
      {":bob!b@h MODE #c +o me", 1, false},
      {":me!m@h NICK :me2", 0, false},
      {":bob!b@h PRIVMSG #c :me: the old nick", 1, false},
      {":bob!b@h PRIVMSG #c :me2: the new nick", 2, true},
  };
  // The channel's output state; its flags are reset before each line so every case is judged on
  // its own.
  auto out = output::OutputOf(ch);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The server window is made active before every line, so #c is never the active window while
    // its indicator is measured.
    sessions::WindowTable::Get().Activate(server);
    out->new_text = 0;
    out->mention = 0;
    out->attention = 0;
    // Runs already in the view before the line; only runs added after it are checked for the
    // mention background.
    const std::size_t runs_before = out->view.RunCount();
    Feed(c.line);
    EXPECT_EQ(output::ActivityIndicator(ch), c.indicator);
    bool highlighted = false;
    std::size_t i = 0;
    out->view.ForEachRun([&](output::RunKind, const output::CharFormat& f, std::string_view) {
      // Only the background's low 24 bits are compared against 0x00FFFF.
      if (i++ >= runs_before && (f.background & 0xFFFFFF) == 0x00FFFF) highlighted = true;
    });
    EXPECT_EQ(highlighted, c.highlighted);
  }
}

// Received formatting codes are read as other clients send them unless the setting says the
// program's own table; either way a channel line shows the attribute its sender meant.
TEST_F(DispatchTest, ReceivedCodesFollowTheSetting) {
  const int ch = Channel("#c", {"me", "bob"});
  // Each code pair wraps one word. With CommonCodes 1, 0x1D means italic and 0x1E strikeout; with
  // 0 the program's own table makes 0x1D strikeout and 0x16 italic.
  struct Case {
    const char* common;  // "Appearance"/"CommonCodes"
    std::string text;
    // The attributes expected on the word between the two code bytes.
    bool italic, strikeout;
  } cases[] = {
      {"1", "\x1Dleaning\x1D", true, false},
      {"1", "\x1E" "crossed\x1E", false, true},
      {"0", "\x1D" "crossed\x1D", false, true},
      {"0", "\x16leaning\x16", true, false},
  };
  auto out = output::OutputOf(ch);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetPref("Appearance", "CommonCodes", c.common);
    // LoadOptions makes the new CommonCodes value current before the line is fed.
    config::LoadOptions();
    // Strips the opening and closing code bytes to leave the word; only the run whose text equals
    // it is checked.
    const std::string word = c.text.substr(1, c.text.size() - 2);
    Feed(":bob!b@h PRIVMSG #c :" + c.text);
    bool found = false;
    out->view.ForEachRun([&](output::RunKind, const output::CharFormat& f, std::string_view t) {
      // Runs from earlier cases stay in the view; words repeat only between cases that expect the
      // same attributes, so checking them again still holds.
      if (t != word) return;
      found = true;
      EXPECT_EQ(f.italic, c.italic);
      EXPECT_EQ(f.strikeout, c.strikeout);
    });
    EXPECT_TRUE(found) << out->view.PlainText();
  }
}

TEST_F(DispatchTest, PrivateMessageOpensQueryWindow) {
  // A private message to the own nick with no query open creates a query named after the sender,
  // owned by this server, and shows the text only there.
  Feed(":zed!z@h PRIVMSG me :are you there?");
  const int q = Find("zed");
  ASSERT_GE(q, 0);
  EXPECT_EQ(WindowTable::Get().Kind(q), sessions::kQueryWindow);
  EXPECT_EQ(WindowTable::Get().OwningServer(q), server);
  EXPECT_EQ(In("zed", "<zed> are you there?").size(), 1u) << AllShown();
  EXPECT_TRUE(In("irc.test", "are you there").empty());
}

TEST_F(DispatchTest, IncomingPrivatesLockKeepsTheMessageInTheServerWindow) {
  std::vector<std::string> events;
  // The occasions whose lock result the dispatcher obeys.
  core::SpecialSubscription listener([&](const core::SpecialOccasion& o) {
    // Any other occasion is left unlocked, so the rest of the dispatch runs as usual.
    if (o.name != "IncomingPrivates" && o.name != "OnSecureKey") return core::SpecialLock::kNotLocked;
    events.push_back(std::string(o.name) + "|" + std::string(o.arguments));
    // Locking IncomingPrivates stops the query from opening, and the text falls back to the server
    // window.
    return core::SpecialLock::kLocked;
  });
  Feed(":zed!z@h PRIVMSG me :hi");
  EXPECT_LT(Find("zed"), 0);
  EXPECT_EQ(In("irc.test", "<zed> hi").size(), 1u) << AllShown();
  // The occasion gets the raw line with its CR LF; OnSecureKey never fires because the message
  // carries no key.
  EXPECT_EQ(events, (std::vector<std::string>{"IncomingPrivates|:zed!z@h PRIVMSG me :hi\r\n"}));
}

TEST_F(DispatchTest, PlainTextChannelShowsBareText) {
  Channel("#f");
  // Reply 324 records the channel's modes. With "f" among them the message shows as bare text,
  // with its bold codes removed and no <nick> decoration.
  Feed(":irc.test 324 me #f +ntf");  // the channel's modes hold "f"
  Feed(":bob!b@h PRIVMSG #f :\x02raw\x02 text");
  ASSERT_EQ(In("#f", "raw text").size(), 1u) << AllShown();
  EXPECT_TRUE(In("#f", "<bob>").empty());
}

// ---- NOTICE ----

TEST_F(DispatchTest, ServerNoticeGoesToEveryWindowWithNoticeAll) {
  Channel("#a");
  Query("dave");
  fe->Clear();
  // With NOTICEALL at its default, a server notice appears in every window of the server.
  Feed(":irc.test NOTICE me :*** maintenance soon");
  for (const char* w : {"irc.test", "#a", "dave"}) EXPECT_EQ(In(w, "maintenance soon").size(), 1u) << w;
  config::SetOptionInt(config::OptionIndex("Appearance", "NOTICEALL"), 0);
  fe->Clear();
  WindowTable::Get().Activate(Find("#a"));
  Feed(":bob!b@h NOTICE me :just you");
  // With NOTICEALL off, a user notice shows once, in the active window #a, and nowhere else.
  EXPECT_EQ(In("#a", "just you").size(), 1u) << AllShown();
  EXPECT_EQ(fe->lines().size(), 1u);
}

TEST_F(DispatchTest, IgnoredSenderStopsEverything) {
  int alerts = 0;
  // The ignore listener returns true for lines from spam. Such lines are not shown, open no query
  // and never reach the message listener; the next notice, from ok, reaches it once.
  core::Subscription ignore(Listeners().ignored, [](int, std::string_view l) { return l.find(":spam!") == 0; });
  core::Subscription talk(Listeners().message, [&](int, std::string_view) { ++alerts; });
  Channel("#c");
  fe->Clear();
  Feed(":spam!s@h NOTICE #c :buy now");
  Feed(":spam!s@h PRIVMSG me :buy now");
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
  EXPECT_LT(Find("spam"), 0);
  EXPECT_EQ(alerts, 0);
  Feed(":ok!o@h NOTICE #c :fine");
  EXPECT_EQ(alerts, 1);
}

TEST_F(DispatchTest, CtcpPingReplyGoesToTheLagMeasurement) {
  int pings = 0;
  core::Subscription lag(Listeners().ping_reply, [&](int, const core::ParsedLine& l) {
    ++pings;
    EXPECT_EQ(l.nick, "bob");
  });
  fe->Clear();
  // A CTCP PING inside a NOTICE goes to the ping_reply listener with the parsed sender and is not
  // shown.
  Feed(":bob!b@h NOTICE me :\x01PING 12345\x01");
  EXPECT_EQ(pings, 1);
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
}

// ---- prefix-less lines ----

TEST_F(DispatchTest, PingIsAnsweredWithItsArgument) {
  ClearSent();
  fe->Clear();
  Feed("PING :irc.test");
  // The PONG repeats the PING argument as given, with or without its ':'.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PONG :irc.test"}));
  EXPECT_TRUE(fe->lines().empty()) << AllShown();  // "HidePP" is on by default
  config::SetOptionInt(config::OptionIndex("Appearance", "HidePP"), 0);
  Feed("PING 12345");
  EXPECT_TRUE(WasSent("PONG 12345"));
  // With HidePP off, the exchange is shown once in the server window.
  EXPECT_EQ(In("irc.test", "PING - PONG").size(), 1u);
}

TEST_F(DispatchTest, CloneJoinsAndCreateOpensAWindow) {
  ClearSent();
  // CLONE makes the client send a JOIN for the named channel, while CREATE opens a channel window
  // without waiting for a JOIN.
  Feed("CLONE #copy");
  EXPECT_TRUE(WasSent("JOIN #copy"));
  Feed("CREATE #made 0");
  EXPECT_EQ(WindowTable::Get().Kind(Find("#made")), sessions::kChannelWindow);
}

// ---- the pipeline ----

TEST_F(DispatchTest, EarlyConsumersStopTheLine) {
  std::vector<std::string> order;
  auto& h = Listeners();
  // every_line sees each line first and cannot stop it.
  core::Subscription book(h.every_line, [&](int, std::string_view) { order.push_back("book"); });
  // A stage that returns true consumes the line, so later stages and the display never see it.
  core::Subscription plugins(h.plugins, [&](int, std::string_view l) {
    order.push_back("plugins");
    return l.find("plug") != std::string_view::npos;
  });
  core::Subscription ctcp(h.ctcp, [&](int, std::string_view l) {
    order.push_back("ctcp");
    return l.find("ctcp") != std::string_view::npos;
  });
  core::Subscription events(h.events, [&](int, std::string_view l) {
    order.push_back("events");
    return l.find("event") != std::string::npos;
  });
  Channel("#c");
  fe->Clear();
  for (const char* text : {"plug", "ctcp", "event"}) Feed(std::string(":bob!b@h PRIVMSG #c :") + text);
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
  // Traced: "plug" stops at plugins; "ctcp" passes plugins and stops at ctcp; "event" passes both
  // and stops at events. book runs every time.
  EXPECT_EQ(order, (std::vector<std::string>{"book", "plugins", "book", "plugins", "ctcp", "book", "plugins", "ctcp",
                                             "events"}));
  // A line no stage claims goes through to the channel window.
  Feed(":bob!b@h PRIVMSG #c :through");
  EXPECT_EQ(In("#c", "<bob> through").size(), 1u);
}

// A line the user's bypass list names skips the CTCP handlers too, and reaches the event scripts.
TEST_F(DispatchTest, BypassListSkipsTheCtcpHandlers) {
  // Turns on the default-event list and adds one pattern matching CTCP VERSION requests;
  // ReloadRegistrationSettings makes the dispatcher read them.
  SetPref("DefaultEvents", "IsUnlocking", "1");
  SetPref("DefaultEvents", "1", ":* PRIVMSG * :\x01VERSION*");
  ReloadRegistrationSettings();
  std::vector<std::string> ctcp, events;
  // Cuts each line at its first CR or LF, so the comparisons ignore the terminator.
  auto line = [](std::string_view l) { return std::string(l.substr(0, l.find_first_of("\r\n"))); };
  auto& h = Listeners();
  core::Subscription ctcp_stage(h.ctcp, [&](int, std::string_view l) {
    ctcp.push_back(line(l));
    return true;
  });
  core::Subscription events_stage(h.events, [&](int, std::string_view l) {
    events.push_back(line(l));
    return true;
  });
  Feed(":bob!b@h PRIVMSG me :\x01VERSION\x01");
  Feed(":bob!b@h PRIVMSG me :\x01TIME\x01");
  // The VERSION request, matched by the pattern, skipped the CTCP stage and reached the event
  // stage. TIME reached the CTCP stage, which consumed it, so it never got to the events.
  EXPECT_EQ(ctcp, std::vector<std::string>{":bob!b@h PRIVMSG me :\x01TIME\x01"});
  EXPECT_EQ(events, std::vector<std::string>{":bob!b@h PRIVMSG me :\x01VERSION\x01"});
  ReloadRegistrationSettings();
}

TEST_F(DispatchTest, RawDisplayModes) {
  Channel("#c");
  core::Subscription plugins(Listeners().plugins,
                             [](int, std::string_view l) { return l.find("eaten") != std::string_view::npos; });
  // With RAWSERVER 4 the raw line is shown in the server window even though a plugin consumed it.
  SetPref("Appearance", "RAWSERVER", "4");
  fe->Clear();
  Feed(":bob!b@h PRIVMSG #c :eaten");
  EXPECT_EQ(In("irc.test", ":bob!b@h PRIVMSG #c :eaten").size(), 1u) << AllShown();
  // With RAWSERVER 3 only lines that pass the early stages are echoed raw. The eaten line is
  // missing, while the kept one appears raw in the text colour and also formatted in #c.
  SetPref("Appearance", "RAWSERVER", "3");
  fe->Clear();
  Feed(":bob!b@h PRIVMSG #c :eaten");
  Feed(":bob!b@h PRIVMSG #c :kept");
  EXPECT_TRUE(In("irc.test", "eaten").empty()) << AllShown();
  EXPECT_EQ(In("irc.test", ":bob!b@h PRIVMSG #c :kept").size(), 1u) << AllShown();
  EXPECT_EQ(In("#c", "<bob> kept").size(), 1u);
  EXPECT_EQ(In("irc.test", ":bob!b@h PRIVMSG #c :kept")[0].colour, Text());
}

TEST_F(DispatchTest, ShowNumericsFlagIsCopiedForEveryLine) {
  for (uint8_t flag : {0, 1, 0}) {
    // Each line copies show_numerics into numeric_pending. Setting pending to the opposite first,
    // over the sequence 0, 1, 0, shows the copy happens in both directions on every line.
    Session()->show_numerics.store(flag);
    Session()->numeric_pending.store(!flag);
    Feed(":irc.test NOTICE me :x");
    EXPECT_EQ(Session()->numeric_pending.load(), flag);
  }
}

TEST_F(DispatchTest, InvalidServerWindowDoesNothing) {
  // Dispatch returns false and does nothing for a negative index, an index with no window, and a
  // channel window instead of a server one; no PONG goes out.
  EXPECT_FALSE(Dispatch(-1, "PING :x\r\n"));
  EXPECT_FALSE(Dispatch(999, "PING :x\r\n"));
  const int c = Channel("#c");
  ClearSent();
  EXPECT_FALSE(Dispatch(c, "PING :x\r\n"));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DispatchTest, InstallMakesTheConnectionHookDispatch) {
  // InstallDispatcher fills the session hooks' dispatch_line, so a line handed to the hook with
  // the server index is answered as if fed directly.
  InstallDispatcher();
  ASSERT_TRUE(static_cast<bool>(sessions::GetHooks().dispatch_line));
  ClearSent();
  sessions::GetHooks().dispatch_line(server, "PING :via.hook\r\n");
  EXPECT_TRUE(WasSent("PONG :via.hook"));
}

// ---- secure messages ----

// A stand-in cipher: XOR with the key, the way a stream cipher behaves for the message form.
std::optional<std::string> XorCipher(std::string_view key, std::string_view data, bool) {
  std::string out(data);
  // Each byte is combined with the key byte at the same position modulo the key length, so
  // applying it twice gives back the input; the bool argument is not used.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

std::string TestKey() {
  std::string k;
  // 127 letters cycling A to Z, then the blank, 128 bytes in all.
  for (int i = 0; i < 127; ++i) k += static_cast<char>('A' + i % 26);
  return k + ' ';  // a key may end in a blank
}

TEST_F(DispatchTest, SecureKeyOfferSecuresTheQuery) {
  const int q = Query("bob");
  ClearSent();
  fe->Clear();
  // A message made of the key marker followed by the key offers that key for the query with bob.
  Feed(":bob!b@h PRIVMSG me :" + std::string(kSecureKeyMarker) + TestKey());
  auto slot = WindowTable::Get().Slot(q);
  // The offer turns secure messaging on for the query.
  EXPECT_EQ(slot->secure_message.load(), 1);
  {
    // The key is read under the slot's mutex and must be stored whole, trailing blank included.
    std::lock_guard lock(slot->mutex);
    EXPECT_EQ(slot->secure_key, TestKey());
  }
  // The acknowledgement is a NOTICE carrying the marker alone.
  EXPECT_TRUE(WasSent("NOTICE bob :" + std::string(kSecureKeyMarker)));
  EXPECT_EQ(In("bob", config::Msg(178)).size(), 1u) << AllShown();
  // The marker text itself is never shown; only message 178 is.
  EXPECT_TRUE(In("bob", "SECUREMSGKEY").empty());
  // The key file.
  bool found = false;
  // The key is also written to a file in DYN whose name starts with "bob-" and ends in ".KEY";
  // found is true only when its content equals the key byte for byte.
  if (DIR* d = opendir(platform::ResolvePath("DYN").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind("bob-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".KEY") {
        std::ifstream f(platform::ResolvePath("DYN/" + n), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        found = content == TestKey();
      }
    }
    closedir(d);
  }
  EXPECT_TRUE(found);

  // Encrypted messages are shown decrypted.
  GetDispatcherHooks().cipher = XorCipher;
  auto wire = EncryptSecureMessage(TestKey(), "secret words");
  ASSERT_TRUE(wire.has_value());
  fe->Clear();
  Feed(":bob!b@h PRIVMSG me :" + *wire);
  EXPECT_EQ(In("bob", "<bob> secret words").size(), 1u) << AllShown();

  // Cipher bytes that look like formatting codes arrive whole: the received-codes translation leaves
  // the secure form alone and reads the decrypted text instead (0x11, monospace, is dropped there).
  GetDispatcherHooks().cipher = [](std::string_view, std::string_view data, bool) {
    return std::optional<std::string>(std::string(data));
  };
  SetPref("Appearance", "CommonCodes", "1");
  config::LoadOptions();
  fe->Clear();
  // Removing the three code bytes leaves exactly "coded words here".
  Feed(":bob!b@h PRIVMSG me :" + EncodeSecureBytes("coded\x11 words\x0F\x1D here"));
  EXPECT_EQ(In("bob", "<bob> coded words here").size(), 1u) << AllShown();
  // A key offer whose bytes look like codes is taken as sent.
  const std::string coded_key = "\x11\x1D\x0F\x04" + TestKey().substr(4);
  // A query with carol is opened first, so the offer has a window to secure.
  auto carol = WindowTable::Get().Slot(Query("carol"));
  Feed(":carol!c@h PRIVMSG me :" + std::string(kSecureKeyMarker) + coded_key);
  {
    std::lock_guard lock(carol->mutex);
    EXPECT_EQ(carol->secure_key, coded_key);
  }
}

TEST_F(DispatchTest, SecureKeyOfferRefusedForSeveralTargets) {
  const int q = Query("bob,carol");
  ClearSent();
  // In a query with several targets the offer is refused: secure messaging stays off, and the
  // sender gets the failure notice between two 0x03 bytes.
  Feed(":bob!b@h PRIVMSG me :" + std::string(kSecureKeyMarker) + TestKey());
  EXPECT_EQ(WindowTable::Get().Slot(q)->secure_message.load(), 0);
  EXPECT_TRUE(WasSent("NOTICE bob :\x03-SECUREMSGFAILEDEMULTI-\x03"));
}

// Key offers from many nicks at once are bounded: a few are answered at once and one more every
// while; the others write no key file and send no acknowledgement, and say so in their window.
TEST_F(DispatchTest, AFloodOfKeyOffersIsBounded) {
  // The fake clock holds time still, so the offer budget refills only when Advance is called.
  platform::FakeClock clock;
  // Counts every file ending in ".KEY" in DYN, whatever its nick.
  auto key_files = [] {
    int count = 0;
    if (DIR* d = opendir(platform::ResolvePath("DYN").c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        count += n.size() > 4 && n.substr(n.size() - 4) == ".KEY";
      }
      closedir(d);
    }
    return count;
  };
  // Acknowledgements sent or still in the send queue.
  auto acknowledged = [&] {
    // Bytes already flushed plus lines still queued, read under the send mutex, so an
    // acknowledgement waiting on the flood timer counts too.
    std::string out = Bytes();
    {
      std::lock_guard lock(Session()->send_mutex);
      for (const auto& line : Session()->send_queue) out += line;
    }
    int count = 0;
    // Counts NOTICE lines whose text after the first ':' starts with the key marker.
    for (std::size_t at = 0; (at = out.find("NOTICE ", at)) != std::string::npos; ++at)
      count += out.compare(out.find(':', at) + 1, kSecureKeyMarker.size(), kSecureKeyMarker) == 0;
    return count;
  };
  ClearSent();
  // Three hundred offers, each from a different nick, far beyond the burst.
  const int offers = 300;
  for (int i = 0; i < offers; ++i)
    Feed(":nick" + std::to_string(i) + "!u@h PRIVMSG me :" + std::string(kSecureKeyMarker) + TestKey());
  // Only the first kKeyOfferBurst offers are acknowledged and written to file; nick0 is secured,
  // while nick299 is not and is told so in its window.
  EXPECT_EQ(acknowledged(), kKeyOfferBurst);
  EXPECT_EQ(key_files(), kKeyOfferBurst);
  EXPECT_EQ(WindowTable::Get().Slot(Find("nick0"))->secure_message.load(), 1);
  EXPECT_EQ(WindowTable::Get().Slot(Find("nick299"))->secure_message.load(), 0);
  EXPECT_EQ(In("nick299", config::Msg(1181, {"nick299"})).size(), 1u) << AllShown();

  // Time gives room for one more.
  clock.Advance(kKeyOfferEveryMs);
  Feed(":late!u@h PRIVMSG me :" + std::string(kSecureKeyMarker) + TestKey());
  Feed(":later!u@h PRIVMSG me :" + std::string(kSecureKeyMarker) + TestKey());
  EXPECT_EQ(WindowTable::Get().Slot(Find("late"))->secure_message.load(), 1);
  EXPECT_EQ(WindowTable::Get().Slot(Find("later"))->secure_message.load(), 0);
  EXPECT_EQ(acknowledged(), kKeyOfferBurst + 1);
  EXPECT_EQ(key_files(), kKeyOfferBurst + 1);
}

TEST(SecureBytes, RoundTripEveryByte) {
  std::string all;
  // Every byte value from 0 to 255, once each.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string enc = EncodeSecureBytes(all);
  // The string_view of length 4 keeps the NUL inside the literal in the set, so the encoding must
  // avoid CR, LF, NUL and 0x01, the CTCP delimiter.
  EXPECT_EQ(enc.find_first_of(std::string_view("\r\n\0\x01", 4)), std::string::npos);
  // Encoded text begins with "!!".
  EXPECT_EQ(enc.substr(0, 2), "!!");
  auto back = DecodeSecureBytes(enc);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
  // Strings not in the encoded form, such as "%" or "ab", decode to nothing.
  EXPECT_FALSE(DecodeSecureBytes("%").has_value());
  EXPECT_FALSE(DecodeSecureBytes("ab").has_value());
}

}  // namespace
}  // namespace vanta::dispatch::test
