// Numeric replies fed to the handler as the dispatcher would: session state, the end of the
// welcome sequence, channel topics, modes and names, whois and the result views, default display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/special_occasions.h"
#include "config/options.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/network_name.h"
#include "dispatch/result_views.h"
#include "platform/ini.h"
#include "config/file_set.h"
#include "sessions/hooks.h"
#include "sessions/send_queue.h"
#include "dispatch/numerics_fixture.h"

namespace vanta::dispatch::test {
namespace {

using sessions::ServerSession;

// True when any string in v holds needle as a substring, so a shown text still matches when it
// carries more than the needle around it; an empty vector gives false.
bool Contains(const std::vector<std::string>& v, const std::string& needle) {
  return std::any_of(v.begin(), v.end(), [&](const std::string& s) { return s.find(needle) != std::string::npos; });
}
// Index of the first text containing needle, -1 when none.
int IndexOf(const std::vector<std::string>& v, const std::string& needle) {
  // Scans from the front and returns the first hit, so the order checks below compare first
  // occurrences; a repeated needle further on is never seen.
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].find(needle) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// Keeps the base fixture's recording front end, which has no result views, so replies that would
// feed a view fall back to the default text display (ViewsNeverOpenWithoutFrontEndSupport checks
// this).
class NumericsTest : public NumericFixture {
 protected:
  // 353 replies of at most about `line_bytes` bytes, as a server sends a channel's names.
  void FeedNames(const std::string& channel, const std::vector<std::string>& nicks, std::size_t line_bytes = 400) {
    // Every 353 line repeats this prefix; only the nicks after the colon vary.
    const std::string head = ":irc.test 353 me = " + channel + " :";
    std::string line = head;
    for (const std::string& n : nicks) {
      // Sends the line before it would pass line_bytes, but never while it holds only the prefix,
      // so a nick longer than the limit still goes out alone. With line_bytes 400, the 25-byte
      // prefix ":irc.test 353 me = #big :" and a 395-byte line, "member12" needs 395 + 8 + 1 = 404
      // > 400 and starts a new line.
      if (line.size() + n.size() + 1 > line_bytes && line.size() > head.size()) {
        Numeric(line);
        line = head;
      }
      // A space only between nicks, never right after the colon.
      if (line.size() > head.size()) line += ' ';
      line += n;
    }
    // Sends the last partial line; an empty nick list sends no 353 at all.
    if (line.size() > head.size()) Numeric(line);
  }
};

TEST_F(NumericsTest, EndOfWelcomeRunsOnceAndSetsRegistered) {
  auto s = Session(server);
  // These flags, the oper credentials, the user modes and the perform text are what the end of the
  // welcome acts on; each is checked below.
  s->ircx.store(1);
  s->oper.store(1);
  s->Set(&ServerSession::oper_name, "op");
  s->Set(&ServerSession::oper_password, "pw");
  s->Set(&ServerSession::user_modes, "+iw");
  // The empty line between the two commands is expected to be skipped, so only two lines are
  // executed.
  s->Set(&ServerSession::perform, "/join #perf\r\n\r\n/msg x hi");
  SetPref("General", "TempStartupChannel", "#temp");
  SetPref("General", "StartupChannel", "#always");
  std::vector<std::string> executed;
  // Records the perform lines instead of running them as commands.
  sessions::GetHooks().execute_line = [&](int, std::string_view l) { executed.emplace_back(l); };
  int ticks = 0;
  // Adds one only for ticks of this server window, since n == server converts to 0 or 1.
  core::Subscription notify(GetNumericListeners().notify_tick, [&](int n) { ticks += n == server; });

  // A 372 marks the MOTD as in progress until the 376.
  Numeric(":irc.test 372 me :- motd line");
  EXPECT_TRUE(MotdInProgress(server));
  Numeric(":irc.test 376 me :End of MOTD command");
  EXPECT_EQ(s->registered.load(), 1);
  EXPECT_FALSE(MotdInProgress(server));
  EXPECT_EQ(s->ircx.load(), 0) << "the request flag is cleared once sent";
  EXPECT_EQ(s->oper.load(), 0);
  // Order of what goes out: the IRCX request, OPER, the stored user modes, USERHOST of the own
  // nick, the temporary startup channel, then the permanent one.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"IRCX", "OPER op pw", "MODE me +iw", "USERHOST me", "JOIN #temp",
                                              "JOIN #always"}));
  EXPECT_EQ(executed, (std::vector<std::string>{"/join #perf", "/msg x hi"}));
  // ReadString gives its default "gone" only when the key is absent, so this proves the temporary
  // channel was removed from the preferences.
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "General", "TempStartupChannel", "gone"), "gone");
  EXPECT_EQ(ticks, 1) << "the notify list is polled once at once";
  auto slot = sessions::WindowTable::Get().Slot(server);
  // The notify list is polled once at once and then by a timer on the server window.
  EXPECT_TRUE(platform::UiLoop::Get().TimerActive(slot->id, kNotifyTimer));
  EXPECT_TRUE(WaitShown("End of MOTD command", "irc.test")) << "376 is still shown";

  // A second 376 (after a MOTD request) sends and joins nothing; the startup channel is joined at
  // every connection, the temporary one was used up.
  Numeric(":irc.test 376 me :End of MOTD command");
  // registered is already 1, so a repeated 376 acts on nothing.
  EXPECT_TRUE(Sent().empty());
  // Clearing registered stands for a new connection; ircx and oper were cleared and the temporary
  // channel was used up, so only the modes, USERHOST and the permanent channel return.
  s->registered.store(0);
  Numeric(":irc.test 376 me :End of MOTD command");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"MODE me +iw", "USERHOST me", "JOIN #always"}));
}

// A session that was away when its connection ended says so again at the end of the new welcome,
// with the message of its last AWAY.
TEST_F(NumericsTest, AwayIsSentAgainAfterAReconnect) {
  auto s = Session(server);
  // Each case sends an optional AWAY before the reconnect, sets the away flag as a 306 would, and
  // names the AWAY expected after the next 376.
  struct Case {
    std::string away_line;  // sent before the connection ended ("" for none)
    bool away;              // the session counts as away (the 306 came)
    std::string again;      // the AWAY sent after the welcome ("" for none)
  } cases[] = {
      {"AWAY :gone to lunch", true, "AWAY :gone to lunch"},
      {"away back at 3", true, "AWAY :back at 3"},
      {"", true, "AWAY :away"},  // away by a line this session did not see
      {"AWAY :gone", false, ""},
      {"AWAY", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.away_line);
    // Cleared so one case's message cannot carry over into the next; the third case relies on this
    // to get the default text "away".
    s->Set(&ServerSession::away_message, "");
    // The lower-case case without a colon is expected back as "AWAY :back at 3", so the command is
    // matched without regard to case and its rest becomes the trailing parameter.
    if (!c.away_line.empty()) sessions::Send(server, c.away_line + "\r\n");
    // Drains the socket so the check below sees only what the 376 sent.
    Sent();
    s->away.store(c.away ? 1 : 0);
    s->registered.store(0);  // a new connection
    Numeric(":irc.test 376 me :End of MOTD command");
    const auto sent = Sent();
    // rfind at position 0 is a starts-with test.
    const bool any_away =
        std::any_of(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("AWAY", 0) == 0; });
    // With the away flag off nothing is resent, even after an AWAY with a message.
    if (c.again.empty()) EXPECT_FALSE(any_away) << testing::PrintToString(sent);
    else EXPECT_NE(std::find(sent.begin(), sent.end(), c.again), sent.end()) << testing::PrintToString(sent);
  }
}

TEST_F(NumericsTest, NoMotdTriggersNothing) {
  // 422 does not count as the end of the welcome here: registered stays 0 and nothing is sent.
  Numeric(":irc.test 422 me :MOTD File is missing");
  EXPECT_EQ(Session(server)->registered.load(), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(NumericsTest, SessionStateReplies) {
  auto s = Session(server);
  Numeric(":irc.test 221 me +iwx");
  // The stored modes leave out the leading '+'.
  EXPECT_EQ(s->Get(&ServerSession::own_user_mode_text), "iwx");
  Numeric(":irc.test 381 me :You are now an IRC operator");
  EXPECT_EQ(s->oper.load(), 1);
  Numeric(":irc.test 293 me :admin");
  EXPECT_EQ(s->admin_oper.load(), 1);
  // Set first so the 305 is seen to clear it.
  s->away.store(1);
  Numeric(":irc.test 305 me :You are no longer marked as being away");
  EXPECT_EQ(s->away.load(), 0);
  // 800 turns IRCX on and shows its fields in the server window.
  Numeric(":irc.test 800 me 1 0 ANON,NTLM 512 *");
  EXPECT_EQ(s->ircx.load(), 1);
  auto t = Texts("irc.test");
  EXPECT_TRUE(Contains(t, "IRCX Status"));
  EXPECT_TRUE(Contains(t, "Version #: 0"));
  EXPECT_TRUE(Contains(t, "Packages : ANON,NTLM"));
  EXPECT_TRUE(Contains(t, "MsgSize : 512"));
  // A hostile 221 longer than the field keeps 19 bytes.
  Numeric(":irc.test 221 me +" + std::string(100, 'x'));
  // The mode field keeps 19 bytes of the 100 sent.
  EXPECT_EQ(s->Get(&ServerSession::own_user_mode_text), std::string(19, 'x'));
}

// 005 names the network (kept short, without codes; shown as before), 306 marks the session away.
TEST_F(NumericsTest, NetworkNameAndAwayReplies) {
  auto s = Session(server);
  EXPECT_EQ(NetworkName(server), "");
  // The \x03 code inside the value is dropped, and the 005 line itself is still shown.
  Numeric(":irc.test 005 me CHANTYPES=# NETWORK=Exa\x03mple PREFIX=(ov)@+ :are supported by this server");
  EXPECT_EQ(NetworkName(server), "Example");
  EXPECT_TRUE(Contains(Texts("irc.test"), "PREFIX=(ov)@+"));
  // NETWORK= in the trailing parameter is not a token and leaves the name as it was.
  Numeric(":irc.test 005 me MODES=4 :NETWORK=not a token");
  EXPECT_EQ(NetworkName(server), "Example");
  // The key is matched without regard to case and the value is cut to 30 bytes.
  Numeric(":irc.test 005 me network=" + std::string(100, 'n') + " :are supported");
  EXPECT_EQ(NetworkName(server), std::string(30, 'n'));
  Numeric(":irc.test 306 me :You have been marked as being away");
  EXPECT_EQ(s->away.load(), 1);
}

TEST_F(NumericsTest, WhoisWithoutViewIsShownInOrder) {
  const char* lines[] = {":irc.test 311 me bob ~b host.example * :Bob Builder",
                         ":irc.test 312 me bob irc.example :Example server",
                         ":irc.test 313 me bob :is an IRC operator",
                         ":irc.test 301 me bob :gone fishing",
                         ":irc.test 317 me bob 42 1700000000 :seconds idle, signon time",
                         ":irc.test 319 me bob :@#a +#b",
                         ":irc.test 318 me bob :End of WHOIS list"};
  for (auto* l : lines) Numeric(l);
  auto t = Texts("irc.test");
  std::vector<std::string> order = {"WHOIS bob?", "bob!~b@host.example - Bob Builder", "bob @ irc.example",
                                    "bob is an IRC operator", "bob is away: gone fishing", "bob signed in @ ",
                                    "bob in @#a +#b", "End of WHOIS list"};
  // Starting at -1 makes a missing line (index -1) fail, and each later line must come after the
  // one before it.
  int last = -1;
  for (auto& o : order) {
    int i = IndexOf(t, o);
    EXPECT_GT(i, last) << o << "\n" << AllShown();
    last = i;
  }
  // Equal counts mean no reply was also shown a second time by the default display.
  EXPECT_EQ(t.size(), order.size()) << "consumed replies are not shown again by the default display\n" << AllShown();
  WhoisRecord r = CurrentWhois(server);
  EXPECT_EQ(r.nick, "bob");
  EXPECT_EQ(r.user, "~b");
  EXPECT_EQ(r.host, "host.example");
  EXPECT_EQ(r.full_name, "Bob Builder");
  EXPECT_EQ(r.server, "irc.example");
  // Operator and away texts are kept as "Yes : " followed by the reply's text.
  EXPECT_EQ(r.operator_text, "Yes : is an IRC operator");
  EXPECT_EQ(r.away_text, "Yes : gone fishing");
  EXPECT_EQ(r.idle_seconds, 42);
  EXPECT_EQ(r.signon_time, 1700000000);
  EXPECT_EQ(r.channels, "@#a +#b");
  // The 318 ends the record, so it no longer counts as pending.
  EXPECT_FALSE(r.pending);
}

// A front end with result views: every view opens and every call is recorded.
class ViewFrontEnd : public vanta::test::RecordingFrontEnd {
 public:
  // Every view opens; the call is logged with the view's number.
  bool OpenResultView(const core::WindowInfo&, ResultView v) override {
    calls.push_back("open " + std::to_string(static_cast<int>(v)));
    return true;
  }
  void ResultViewClear(const core::WindowInfo&, ResultView) override { calls.push_back("clear"); }
  void ResultViewAddRow(const core::WindowInfo&, ResultView, const std::vector<std::string>& c) override {
    std::string row = "row";
    for (auto& x : c) row += "|" + x;
    calls.push_back(row);
  }
  void ResultViewSetLastRow(const core::WindowInfo&, ResultView, int col, std::string_view t) override {
    calls.push_back("last " + std::to_string(col) + " " + std::string(t));
  }
  void ResultViewSetTitle(const core::WindowInfo&, ResultView, std::string_view t) override {
    calls.push_back("title " + std::string(t));
  }
  void ResultViewEnded(const core::WindowInfo&, ResultView) override { calls.push_back("ended"); }
  // Whois results go to their own list instead of the call log, so their fields can be checked one
  // by one.
  void ResultViewWhois(const core::WindowInfo&, const WhoisFields& w) override { whois.push_back(w); }
  std::vector<std::string> calls;
  std::vector<WhoisFields> whois;
};

class NumericViewsTest : public NumericFixture {
 protected:
  // Replaces the front end installed by the base SetUp: both raw pointers are taken before
  // ownership moves into core::Install, and after the move they refer to the installed object.
  void SetUp() override {
    NumericFixture::SetUp();
    auto v = std::make_unique<ViewFrontEnd>();
    views = v.get();
    fe = v.get();
    core::Install(std::move(v));
  }
  ViewFrontEnd* views = nullptr;
};

TEST_F(NumericsTest, ViewsNeverOpenWithoutFrontEndSupport) {
  // Without a front end that opens views, OpenView fails and nothing counts as open.
  EXPECT_FALSE(OpenView(server, ResultView::Whois));
  EXPECT_FALSE(ViewOpen(server, ResultView::Whois));
  // The channel list is shown as text.
  Numeric(":irc.test 322 me #chan 5 :a topic");
  EXPECT_TRUE(WaitShown("#chan 5 :a topic", "irc.test"));
  Numeric(":irc.test 352 me #chan ~u h.example irc.example bob H@ :0 Bob B");
  // A 352 without a view is shown as nick!user@host, the channel in brackets, then the server,
  // flags and the rest.
  EXPECT_TRUE(WaitShown("bob!~u@h.example (#chan) irc.example H@ :0 Bob B", "irc.test")) << AllShown();
}

TEST_F(NumericViewsTest, WhoisViewConsumesAndFillsFields) {
  // for_deny asks for deny lines to be built along with the ban masks.
  ASSERT_TRUE(OpenView(server, ResultView::Whois, /*for_deny=*/true));
  Numeric(":irc.test 311 me bob ~b host.example.org * :Bob");
  Numeric(":irc.test 312 me bob irc.example :x");
  Numeric(":irc.test 318 me bob :End of WHOIS list");
  // The view consumed every reply, so the window shows no text.
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
  ASSERT_EQ(views->whois.size(), 1u);
  auto& w = views->whois[0];
  // The record has ten fields; 7 and 8 hold placeholder texts when no 313 or 301 came.
  ASSERT_EQ(w.fields.size(), 10u);
  EXPECT_EQ(w.fields[0], "bob");
  EXPECT_EQ(w.fields[4], "irc.example");
  EXPECT_EQ(w.fields[7], "<No Operator>");
  EXPECT_EQ(w.fields[8], "<No Away>");
  EXPECT_EQ(w.ban_masks.size(), 15u);
  ASSERT_EQ(w.deny_lines.size(), 15u);
  // Each deny line is "ADD DENY", its mask, then " 0 ".
  EXPECT_EQ(w.deny_lines[0], "ADD DENY " + w.ban_masks[0] + " 0 ");
  EXPECT_FALSE(ViewOpen(server, ResultView::Whois)) << "the end of whois closes the feed";
}

TEST_F(NumericViewsTest, ListFeedsAndTheirEnds) {
  // Channel list: the first entry opens the view.
  Numeric(":irc.test 322 me #a 3 :first");
  Numeric(":irc.test 322 me #b 7 :second");
  EXPECT_EQ(ViewRows(server, ResultView::ChannelList), 2);
  Numeric(":irc.test 323 me :End of LIST");
  EXPECT_FALSE(ViewOpen(server, ResultView::ChannelList));
  auto& c = views->calls;
  EXPECT_NE(std::find(c.begin(), c.end(), "row|#a|3|first"), c.end());
  EXPECT_NE(std::find(c.begin(), c.end(), "row|#b|7|second"), c.end());
  // The end reply closes the view, and the end call is the last one made.
  EXPECT_EQ(c.back(), "ended");
  c.clear();

  // Ban list, who, links, silence: the feed ends with its title.
  struct Case {
    ResultView view;
    std::vector<std::string> lines;
    std::string row;
  };
  // Each case opens its view, feeds entries and the end reply, and names one row the entries must
  // produce; the access list begins with an 803 before its 804 entries.
  const Case cases[] = {
      {ResultView::Ban, {":irc.test 367 me #a *!*@bad.example op 0", ":irc.test 368 me #a :End"}, "row|*!*@bad.example|op|"},
      {ResultView::Ban, {":irc.test 348 me #a *!*@ok.example op 0", ":irc.test 349 me #a :End"}, "row|*!*@ok.example|op|"},
      {ResultView::Who, {":irc.test 352 me #a ~u h s bob G* :0 Bob B", ":irc.test 315 me #a :End"}, "row|bob|~u|h|s|Bob B|o|+"},
      {ResultView::Links, {":irc.test 364 me a.example b.example :1 info", ":irc.test 365 me * :End"}, "row|a.example b.example :1 info"},
      {ResultView::Silence, {":irc.test 271 me me *!*@spam", ":irc.test 272 me :End"}, "row|*!*@spam"},
      {ResultView::Access, {":irc.test 803 me #a :Start", ":irc.test 804 me #a OWNER *!*@x 0", ":irc.test 805 me #a :End"}, "row|OWNER *!*@x 0"},
      {ResultView::Property, {":irc.test 818 me #a TOPIC :hi", ":irc.test 819 me #a :End"}, "row|TOPIC :hi"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.row);
    // Both the shown texts and the call log are cleared so each case is checked alone.
    fe->Clear();
    c.clear();
    ASSERT_TRUE(OpenView(server, k.view));
    for (auto& l : k.lines) Numeric(l);
    EXPECT_FALSE(ViewOpen(server, k.view));
    EXPECT_NE(std::find(c.begin(), c.end(), k.row), c.end()) << ::testing::PrintToString(c);
    EXPECT_EQ(c.back(), "ended");
    // While a view is open, its replies show no text.
    EXPECT_TRUE(fe->lines().empty()) << AllShown();
  }
  // 421 closes the channel-list, access and property feeds.
  ASSERT_TRUE(OpenView(server, ResultView::Access));
  ASSERT_TRUE(OpenView(server, ResultView::Property));
  Numeric(":irc.test 421 me ACCESS :Unknown command");
  EXPECT_FALSE(ViewOpen(server, ResultView::Access));
  EXPECT_FALSE(ViewOpen(server, ResultView::Property));
}

TEST_F(NumericsTest, AccessListWithoutViewShowsNothing) {
  // An access entry with no open view is not shown as text either.
  Numeric(":irc.test 804 me #a OWNER *!*@x 0");
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
}

TEST_F(NumericsTest, NamesInSeveralLinesBuildTheList) {
  int ch = Channel("#chan");
  // An earlier list stays in place while the 353 replies are only collected.
  NickListReplace(ch, {"old"});
  Numeric(":irc.test 353 me = #chan :me @op +voice");
  Numeric(":irc.test 353 me = #chan :.owner %half plain");
  EXPECT_EQ(NickListEntries(ch), (std::vector<std::string>{"old"})) << "the list changes only at the end";
  Numeric(":irc.test 366 me #chan :End of /NAMES list.");
  // The new list is ordered by standing first, then by name.
  EXPECT_EQ(NickListEntries(ch), (std::vector<std::string>{".owner", "@op", "%half", "+voice", "me", "plain"}));
  // The collected text for the channel is dropped once the list is built.
  EXPECT_EQ(PendingNames(server, ch), "");
  // Names for a channel with a window are consumed and not shown.
  EXPECT_TRUE(Texts("irc.test").empty()) << "names for an open window are consumed\n" << AllShown();
}

TEST_F(NumericsTest, NamesOfTwoServersDoNotMix) {
  int other = AddServer("irc.other", "me");
  int a = Channel("#same", server);
  int b = Channel("#same", other);
  // The two servers' replies interleave for a channel of the same name; collections are kept apart
  // per server, so each list gets only its own nicks.
  Numeric(":irc.test 353 me = #same :alice", server);
  Numeric(":irc.other 353 me = #same :zed", other);
  Numeric(":irc.test 353 me = #same :bob", server);
  Numeric(":irc.other 366 me #same :End", other);
  Numeric(":irc.test 366 me #same :End", server);
  EXPECT_EQ(NickListEntries(a), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(NickListEntries(b), (std::vector<std::string>{"zed"}));
}

TEST_F(NumericsTest, NamesForChannelWithoutWindowAreIgnored) {
  int ch = Channel("#mine");
  NickListReplace(ch, {"keep"});
  // With no window for the channel, the names are shown as text instead.
  Numeric(":irc.test 353 me = #elsewhere :x y");
  Numeric(":irc.test 366 me #elsewhere :End");
  // A 366 with no 353 collected leaves the existing list alone.
  Numeric(":irc.test 366 me #mine :End");
  EXPECT_EQ(NickListEntries(ch), (std::vector<std::string>{"keep"}));
  EXPECT_TRUE(WaitShown("x y", "irc.test")) << "shown as text instead";
}

TEST_F(NumericsTest, NamesOfAHundredThousandMembersAreAllListed) {
  int ch = Channel("#big");
  std::vector<std::string> nicks;
  // Every tenth nick carries '@'.
  for (int i = 0; i < 100000; ++i) nicks.push_back((i % 10 == 0 ? "@member" : "member") + std::to_string(i));
  FeedNames("#big", nicks);
  Numeric(":irc.test 366 me #big :End of /NAMES list.");
  // Asks for the first three entries; size still counts all of them.
  const NickListPart view = NickListView(ch, 0, 3);
  EXPECT_EQ(view.size, 100000u);
  // The '@' nicks sort first, and among them by string order, so "@member10" comes before
  // "@member100".
  EXPECT_EQ(view.entries, (std::vector<std::string>{"@member0", "@member10", "@member100"}));
  EXPECT_EQ(NickStanding(ch, "member99999"), kStandingPlain);
  // The widest entry is 12 bytes, the length of any '@' nick with five digits.
  EXPECT_EQ(view.widest, static_cast<int>(std::string("@member99990").size()));
  EXPECT_EQ(PendingNames(server, ch), "");
  EXPECT_TRUE(Texts("#big").empty()) << "a complete list says nothing\n" << AllShown();
}

TEST_F(NumericsTest, NamesWhoseEndNeverComesAreBounded) {
  // Channels whose 366 never comes: only the last kNamesChannels collections stay.
  std::vector<int> windows;
  // Two more channels than collections kept, so the two fed first are expected to be dropped.
  for (std::size_t i = 0; i < kNamesChannels + 2; ++i) {
    const std::string name = "#c" + std::to_string(i);
    windows.push_back(Channel(name));
    Numeric(":irc.test 353 me = " + name + " :alice bob");
  }
  EXPECT_EQ(PendingNames(server, windows[0]), "") << "fed longest ago: gone";
  EXPECT_EQ(PendingNames(server, windows[1]), "");
  for (std::size_t i = 2; i < windows.size(); ++i) EXPECT_EQ(PendingNames(server, windows[i]), "alice bob") << i;
  // Its late 366 changes nothing and is shown as any reply nobody takes.
  NickListReplace(windows[0], {"keep"});
  Numeric(":irc.test 366 me #c0 :End of /NAMES list.");
  EXPECT_EQ(NickListEntries(windows[0]), std::vector<std::string>{"keep"});

  // One channel fed without end stops at the byte budget, pushing out the others' collections.
  int big = Channel("#endless");
  std::vector<std::string> nicks;
  // Each nick is each - 8 letters plus an eight-digit number, 300 bytes, or 301 with its space;
  // the feed goes on until it passes the budget by 1 MiB.
  const std::size_t each = 300;
  for (std::size_t fed = 0, i = 0; fed < kNamesBudget + (1u << 20); fed += each + 1, ++i)
    nicks.push_back(std::string(each - 8, 'a' + static_cast<char>(i % 26)) + std::to_string(10000000 + i));
  // Lines of up to 9000 bytes, far fewer 353 replies than the 400-byte default.
  FeedNames("#endless", nicks, 9000);
  const std::size_t pending = PendingNames(server, big).size();
  // The collection stops at the budget but falls short of it by less than two nicks.
  EXPECT_LE(pending, kNamesBudget);
  EXPECT_GT(pending, kNamesBudget - 2 * each);
  // Room for the big collection was made by dropping every other channel's collection.
  for (int w : windows) EXPECT_EQ(PendingNames(server, w), "");
  Numeric(":irc.test 366 me #endless :End of /NAMES list.");
  const std::size_t listed = NickListView(big, 0, 0).size;
  // n nicks of 301 bytes joined by spaces take n * 301 - 1 bytes, so adding 1 and dividing by 301
  // gives n; with n = 3, (902 + 1) / 301 = 3.
  EXPECT_EQ(listed, (pending + 1) / (each + 1));
  EXPECT_FALSE(Texts("#endless").empty()) << "the cut is told in the channel\n" << AllShown();
  // The channel is told how many nicks made it into the list.
  EXPECT_TRUE(WaitShown(std::to_string(listed) + " are listed", "#endless")) << AllShown();
  // The budget is free again.
  Numeric(":irc.test 353 me = #c1 :carol");
  EXPECT_EQ(PendingNames(server, windows[1]), "carol");
}

TEST_F(NumericsTest, TopicReplies) {
  int ch = Channel("#t");
  // Only a topic marked as pending is shown when its 332 comes.
  SetTopicPending(ch, true);
  Numeric(":irc.test 332 me #t :the topic here");
  EXPECT_EQ(Topic(ch), "the topic here");
  EXPECT_TRUE(WaitShown("#t TOPIC: the topic here", "#t"));
  Numeric(":irc.test 333 me #t alice 1700000000");
  EXPECT_TRUE(WaitShown("TOPIC: alice (", "#t"));
  fe->Clear();
  Numeric(":irc.test 332 me #t :second");
  EXPECT_EQ(Topic(ch), "second");
  // Without the pending mark the topic is stored but not shown.
  EXPECT_TRUE(Texts("#t").empty()) << "only the pending topic is shown";
  // 331 clears the stored topic.
  Numeric(":irc.test 331 me #t :No topic is set");
  EXPECT_EQ(Topic(ch), "");
  SetTopicPending(ch, true);
  // With the mark set, 331 also says in the channel that there is no topic.
  Numeric(":irc.test 331 me #t :No topic is set");
  EXPECT_TRUE(WaitShown("#t has no topic", "#t"));
  Numeric(":irc.test 332 me #t :" + std::string(5000, 'x'));
  // The stored topic is cut to kTopicStored bytes.
  EXPECT_EQ(Topic(ch).size(), kTopicStored);
}

// Times and modes come as a middle or as the trailing parameter; both forms read the same.
TEST_F(NumericsTest, TrailingParameterForms) {
  Channel("#t");
  struct Case {
    std::string line, shown, not_shown;
  } cases[] = {
      // 1700000000 is in November 2023 in every time zone.
      {":irc.test 329 me #t 1700000000", "#t : 2023-11-", "1970"},
      {":irc.test 329 me #t :1700000000", "#t : 2023-11-", "1970"},
      {":irc.test 333 me #t alice :1700000000", "TOPIC: alice (2023-11-", ":17"},
  };
  // "1970" in the output would mean the time read as zero; ":17" would mean the trailing colon was
  // kept with the number.
  for (const Case& c : cases) {
    fe->Clear();
    Numeric(c.line);
    EXPECT_TRUE(WaitShown(c.shown, "#t")) << c.line << "\n" << AllShown();
    EXPECT_FALSE(Contains(Texts("#t"), c.not_shown)) << c.line << "\n" << AllShown();
  }

  auto s = Session(server);
  struct ModeCase {
    std::string line, modes;
  } modes[] = {
      {":irc.test 221 me +iw", "iw"}, {":irc.test 221 me :+iw", "iw"}, {":irc.test 221 me +", ""},
      {":irc.test 221 me :+", ""},     {":irc.test 221 me", ""},
  };
  for (const ModeCase& c : modes) {
    // Each case starts from "stale", so an empty result proves the reply wrote it.
    s->Set(&ServerSession::own_user_mode_text, "stale");
    Numeric(c.line);
    // '+' alone, or no mode parameter at all, leaves an empty text.
    EXPECT_EQ(s->Get(&ServerSession::own_user_mode_text), c.modes) << c.line;
  }
}

TEST_F(NumericsTest, ChannelModesAndPlainText) {
  int ch = Channel("#m");
  // The stored mode text drops the '+' and keeps the argument after the letters.
  Numeric(":irc.test 324 me #m +ntfl 10");
  auto slot = sessions::WindowTable::Get().Slot(ch);
  {
    // The window slot's fields are read under its mutex.
    std::lock_guard lock(slot->mutex);
    EXPECT_EQ(slot->mode_text, "ntfl 10");
  }
  // A reply with 'f' sets the channel's plain-text flag.
  EXPECT_TRUE(ChannelPlainText(ch));
  Numeric(":irc.test 324 me #m +nt");
  EXPECT_TRUE(ChannelPlainText(ch)) << "a reply without f leaves the flag";
  // With IgnoreF on and the options reloaded, a reply with 'f' clears the flag.
  SetPref("General", "IgnoreF", "1");
  config::LoadOptions();
  Numeric(":irc.test 324 me #m +f");
  EXPECT_FALSE(ChannelPlainText(ch));
  // Put back so the setting does not carry into other tests.
  SetPref("General", "IgnoreF", "0");
  config::LoadOptions();
}

TEST_F(NumericsTest, ModeWarningsOncePerWindow) {
  int ch = Channel("#w");
  Numeric(":irc.test 324 me #w +mz");
  size_t first = Texts("#w").size();
  // For +mz without IRCX only 'm' gives a warning line.
  EXPECT_EQ(first, 1u) << "173 for m; z only warns with IRCX\n" << AllShown();
  Numeric(":irc.test 324 me #w +mz");
  // The same modes again add no warning in this window.
  EXPECT_EQ(Texts("#w").size(), first);
  // The letters are only those before the first space.
  Session(server)->ircx.store(1);
  int ch2 = Channel("#w2");
  // IRCX is on now, yet z and m come after the space, so no warning is shown.
  Numeric(":irc.test 324 me #w2 +n zmx");
  EXPECT_TRUE(Texts("#w2").empty()) << AllShown();
  (void)ch;
  (void)ch2;
}

// Each reply is shown once with the mode letter that caused it appended, unless the text already
// ends with it.
TEST_F(NumericsTest, CannotJoinMarks) {
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      {":irc.test 471 me #c :Cannot join channel", "#c :Cannot join channel (+l)"},
      {":irc.test 473 me #c :Cannot join channel", "#c :Cannot join channel (+i)"},
      {":irc.test 474 me #c :Cannot join channel (+b)", "#c :Cannot join channel (+b)"},
      {":irc.test 475 me #c :Cannot join channel", "#c :Cannot join channel (+k)"},
  };
  for (auto& k : cases) {
    fe->Clear();
    Numeric(k.line);
    auto t = Texts("irc.test");
    ASSERT_EQ(t.size(), 1u) << k.line << "\n" << AllShown();
    EXPECT_NE(t[0].find(k.shown), std::string::npos) << t[0];
    // The 474 text that already holds "(+b)" is not given a second one.
    EXPECT_EQ(t[0].find("(+b) (+b)"), std::string::npos);
  }
}

// RAWSERVER and show_numerics together decide how an untaken reply is shown: mode 0 shows its text
// only when show is on, mode 1 shows the raw line yet a handled reply still in its own form, and
// mode 2 shows the raw line even with show off.
TEST_F(NumericsTest, DefaultDisplayModes) {
  struct Case {
    const char* raw_mode;
    uint8_t show;
    const char* line;
    const char* shown;  // "" = nothing
  } cases[] = {
      {"0", 1, ":irc.test 999 me :some text", "some text"},
      {"0", 0, ":irc.test 999 me :some text", ""},
      {"1", 1, ":irc.test 999 me :some text", ":irc.test 999 me :some text"},
      {"1", 1, ":irc.test 471 me #c :full", "#c :full (+l)"},
      {"2", 0, ":irc.test 999 me :x", ":irc.test 999 me :x"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.raw_mode) + " " + k.line);
    SetPref("Appearance", "RAWSERVER", k.raw_mode);
    // Numeric copies show_numerics into numeric_pending before calling the handler, as the
    // dispatcher does.
    Session(server)->show_numerics.store(k.show);
    fe->Clear();
    Numeric(k.line);
    auto t = Texts("irc.test");
    if (!*k.shown) {
      EXPECT_TRUE(t.empty()) << AllShown();
    } else {
      ASSERT_EQ(t.size(), 1u) << AllShown();
      EXPECT_NE(t[0].find(k.shown), std::string::npos) << t[0];
    }
  }
}

TEST_F(NumericsTest, UserhostOfOwnNickShowsAddresses) {
  // A 302 for the own nick is taken (returns true) and shows a heading and the local and remote
  // addresses, five lines in all.
  EXPECT_TRUE(Numeric(":irc.test 302 me :me=+~me@127.0.0.1"));
  auto t = Texts("irc.test");
  EXPECT_TRUE(Contains(t, "IP Information"));
  EXPECT_TRUE(Contains(t, "Local IP4: "));
  EXPECT_TRUE(Contains(t, "Remote IP6: "));
  EXPECT_EQ(t.size(), 5u) << AllShown();
  fe->Clear();
  // A 302 for another nick is not taken and shows no address block.
  EXPECT_FALSE(Numeric(":irc.test 302 me :bob=+~b@h"));
  EXPECT_FALSE(Contains(Texts(), "IP Information"));
}

TEST_F(NumericsTest, FirstIsonStartsUpAndRejoins) {
  std::vector<std::string> events;
  // Records the name of every special occasion raised.
  core::SpecialSubscription listener([&](const core::SpecialOccasion& o) {
    events.emplace_back(o.name);
    return core::SpecialLock::kNotLocked;
  });
  Channel("#one");
  int replies = 0;
  // Every 303 goes to this listener, which claims it.
  core::Subscription ison(GetNumericListeners().ison_reply, [&](int, const core::ParsedLine&) {
    ++replies;
    return true;
  });
  Numeric(":irc.test 303 me :bob");
  Numeric(":irc.test 303 me :bob");
  EXPECT_EQ(replies, 2);
  // Two 303 replies raise OnStartup only once.
  EXPECT_EQ(std::count(events.begin(), events.end(), "OnStartup"), 1);
  auto sent = Sent();
  // The open channel is rejoined only once too.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "JOIN #one"), 1) << ::testing::PrintToString(sent);
}

TEST_F(NumericsTest, HostileNumericsNeverCrash) {
  Channel("#c");
  std::string big(10000, 'A');
  // Short, malformed, overflowing and huge replies, plus one with a NUL inside.
  std::vector<std::string> lines = {
      ":irc.test 311", ":irc.test 311 me", ":irc.test 311 me bob", ":irc.test 317 me bob x y",
      ":irc.test 317 me bob 99999999999999999999 -99999999999", ":irc.test 353 me", ":irc.test 353 me =",
      ":irc.test 353 me = #c", ":irc.test 353 me = #c :", ":irc.test 366", ":irc.test 324 me #c",
      ":irc.test 324 me #c +", ":irc.test 332", ":irc.test 333 me #c", ":irc.test 352 me", ":irc.test 322",
      ":irc.test 800 me", ":irc.test 302 me", ":irc.test 302 me :", ":irc.test 302 me :=", ":irc.test 471",
      ":irc.test 801", ":irc.test 820 me", ":irc.test 221 me", ":irc.test 221", ":irc.test 376",
      ":irc.test 12a me x", ":irc.test -5 me x", ":irc.test 0 me x", ":irc.test 4294967297 me",
      ":irc.test 311 me " + big + " " + big + " " + big + " * :" + big, ":irc.test 353 me = #c :" + big,
      ":irc.test 332 me #c :" + big, ":irc.test 324 me #c +" + big, ":irc.test 999 " + big,
      std::string(":irc.test 311 me a\0b c d", 23)};
  // Each line goes both to the numeric handler and to the built-in stage.
  for (auto& l : lines) {
    Numeric(l);
    Stage(l);
  }
  // Getting here without a crash is what the test checks.
  SUCCEED();
}

}  // namespace
}  // namespace vanta::dispatch::test
