/*
 * Tests for the appearance formatter, which fills a per-kind line template from the Appearance
 * preferences with fields of a parsed IRC line and writes the result into a caller's string. The
 * fixture pins the formatter's clock and switches Unicode display off, so date variables and the
 * choice between "a" and "u" keys are fixed; TearDown clears the pinned time and any channel-view
 * access so nothing carries into the next test. The tests cover the kind-to-key map, template
 * variables and `$h` escapes, fallback to catalogue defaults, highlighting, output limits, nick
 * colours and alignment taken from a fake nick list, and thread safety. SkinAssemblyTest then
 * checks how ApplySkinAppearance builds the stored templates from skin and language halves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/catalogue.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "output/appearance.h"
#include "output/show_text.h"
#include "platform/ini.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "text/escapes.h"

namespace vanta::output {
namespace {

using namespace std::string_literals;

core::ParsedLine Record(std::string prefix, std::string target, std::string command, std::string text) {
  core::ParsedLine p;
  p.kind = core::ParsedLine::kCommand;
  // The prefix is copied, not moved, because the next line still reads it to cut out the nick.
  p.prefix = prefix;
  p.nick = prefix.substr(0, prefix.find('!'));
  p.target = std::move(target);
  p.command = std::move(command);
  p.parameters = std::move(text);
  return p;
}

class AppearanceTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 2024, January. The
    // Variables test expects "$year-$month-$day" as "2024-1-5", so the month is shown 1-based and
    // without padding.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;  // January
    t.tm_mday = 5;
    t.tm_hour = 8;
    t.tm_min = 9;
    t.tm_sec = 3;
    SetAppearanceTimeForTests(&t);
    SetUnicodeDisplay(false);
  }
  void TearDown() override {
    SetAppearanceTimeForTests(nullptr);
    SetChannelViewAccess(nullptr);
    SetUnicodeDisplay(false);
    CoreTest::TearDown();
  }

  // Formats kind 0 (key 101) with `tpl` as its template.
  std::string WithTemplate(const std::string& tpl, const core::ParsedLine& line, int align = 0) {
    // Kind 0 reads key 101 (see KindsMapToTheirKeys), so writing a101 and formatting
    // kAppearMessage exercises exactly this template.
    SetPref("Appearance", "a101", tpl);
    return Format(kAppearMessage, line, {}, {}, {}, {}, align);
  }
  std::string Format(int kind, const core::ParsedLine& line, std::string_view victim = {},
                     std::string_view kick = {}, std::string_view knock = {}, std::string_view tag = {},
                     int align = 0, int window = -1) {
    std::string out;
    // Each fixture call expects a return of 1. Tests that need the 0 result for a bad kind call
    // FormatAppearance directly.
    EXPECT_EQ(FormatAppearance(window, kind, out, line, victim, kick, knock, tag, align), 1);
    return out;
  }

  // From this prefix, $nick is "bob", $ident is "~bu" and $IP is "host.example". Most tests below
  // rely on these values.
  const core::ParsedLine bob = Record("bob!~bu@host.example", "#chan", "PRIVMSG", "hello there");
};

TEST(AppearanceKinds, KindsMapToTheirKeys) {
  // The pairs show kinds 0 to 15 reading the key one above 100 plus the kind, kind 16 reading 100,
  // and kinds 17 to 24 reading 100 plus the kind. Out-of-range kinds -1 and 25 give key 0.
  const std::map<int, int> expected = {{0, 101},  {1, 102},  {5, 106},  {15, 116}, {16, 100}, {17, 117},
                                       {18, 118}, {19, 119}, {23, 123}, {24, 124}, {-1, 0},   {25, 0}};
  for (auto [kind, key] : expected) EXPECT_EQ(TemplateKey(kind), key) << kind;
  std::set<int> keys;
  // With 25 distinct keys running from 100 to 124, no two kinds share a key and the whole range is
  // used.
  for (int kind = 0; kind <= 24; ++kind) keys.insert(TemplateKey(kind));
  EXPECT_EQ(keys.size(), 25u);
  EXPECT_EQ(*keys.begin(), 100);
  EXPECT_EQ(*keys.rbegin(), 124);
}

TEST_F(AppearanceTest, EachKindReadsItsOwnKey) {
  // Each key's template names the key itself, so the output shows which key a kind actually read.
  for (int key = 100; key <= 124; ++key) SetPref("Appearance", "a" + std::to_string(key), "K" + std::to_string(key) + " $nick");
  for (int kind = 0; kind <= 24; ++kind)
    EXPECT_EQ(Format(kind, bob), "K" + std::to_string(TemplateKey(kind)) + " bob") << "kind " << kind;
  std::string out = "keep";
  // An out-of-range kind returns 0 and leaves the caller's buffer as it was.
  EXPECT_EQ(FormatAppearance(-1, 25, out, bob), 0);
  EXPECT_EQ(FormatAppearance(-1, -1, out, bob), 0);
  EXPECT_EQ(out, "keep");
}

TEST_F(AppearanceTest, UnicodeModeReadsTheUKeys) {
  // Unicode display chooses the "u" key of the same number in place of the "a" key.
  SetPref("Appearance", "a101", "ansi $nick");
  SetPref("Appearance", "u101", "utf8 $nick");
  EXPECT_EQ(Format(kAppearMessage, bob), "ansi bob");
  SetUnicodeDisplay(true);
  EXPECT_EQ(Format(kAppearMessage, bob), "utf8 bob");
}

struct VarCase {
  const char* tpl;
  const char* expected;
};

TEST_F(AppearanceTest, Variables) {
  SetPref("MoreOptions", "Prefix", "pre:");
  // The cases show that names match case-insensitively and by prefix, so "$nickname" is $nick
  // followed by the literal "name". "$hour" stays literal while "$_hour" gives the zero-padded
  // hour. Variables with no value give empty text. "$h" with two hex digits is a byte escape, and
  // a non-hex pair such as "ZZ" gives 0xFF. Escapes are decoded before variables, which is why
  // "$h24nick" becomes the nick.
  const VarCase cases[] = {
      {"$nick", "bob"},
      {"$nickname", "bobname"},
      {"$NICK and $Nick", "bob and bob"},
      {"$ident", "~bu"},
      {"$IP", "host.example"},
      {"$ip", "host.example"},
      {"$channel", "#chan"},
      {"$action", "PRIVMSG"},
      {"$actions", "PRIVMSGs"},
      {"$message", "hello there"},
      {"$prefix$message", "pre:hello there"},
      {"$year-$month-$day $_hour:$minute:$second", "2024-1-5 08:09:03"},
      {"$hour", "$hour"},
      {"$victim|$kickmsg|$knockmsg|$noticeid", "|||"},
      {"$$nick", "$bob"},
      {"cost $5 $", "cost $5 $"},
      {"$unknown $nic", "$unknown $nic"},
      {"$h02$nick$h0F", "\x02" "bob\x0F"},
      {"$hZZ$hx", "\xFF$hx"},
      {"$h4", "$h4"},
      {"$h24nick", "bob"},  // the escape gives "$", and the variable follows
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithTemplate(c.tpl, bob), c.expected) << c.tpl;
}

TEST_F(AppearanceTest, EmptyPrefixSettingGivesNothing) {
  // With the Prefix setting never written, $prefix expands to nothing rather than to a
  // placeholder.
  EXPECT_EQ(WithTemplate("[$prefix]", bob), "[]");
}

TEST_F(AppearanceTest, IdentAndHostFromThePrefix) {
  const struct {
    const char* prefix;
    const char* ident;
    const char* host;
  } cases[] = {
      {"bob!~bu@host", "~bu", "host"},     {"bob@host", "", "host"},       {"bob!user", "", ""},
      {"bob@host!user", "", "host!user"},  {"bob!a@b@c", "a", "b@c"},      {"irc.example", "", ""},
      {"bob!@host", "", "host"},
  };
  for (const auto& c : cases) {
    auto line = Record(c.prefix, "#c", "PRIVMSG", "x");
    EXPECT_EQ(WithTemplate("$ident|$IP", line), std::string(c.ident) + "|" + c.host) << c.prefix;
  }
}

TEST_F(AppearanceTest, ActionText) {
  const VarCase cases[] = {
      {"\x01" "ACTION waves\x01", "waves"},
      {"\x01" "ACTION waves\x01\r\n", "waves"},
      {"\x01" "ACTION waves\r\n", "waves"},
      {"\x01" "ACTION two\x01\x01", "two\x01"},
      {"\x01" "ACTION ", ""},
      {"\x01" "ACT", ""},
      {"", ""},
  };
  SetPref("Appearance", "a117", "* $nick $ACTIONMESSAGE");
  for (const auto& c : cases) {
    auto line = Record("bob!b@h", "#c", "PRIVMSG", c.tpl);
    EXPECT_EQ(Format(kAppearAction, line), "* bob "s + c.expected) << c.tpl;
  }
}

TEST_F(AppearanceTest, ExtraArguments) {
  SetPref("Appearance", "a106", "$victim kicked by $nick ($kickmsg)");
  SetPref("Appearance", "a116", "$nick knocks: $knockmsg");
  SetPref("Appearance", "a123", "<$nick>($noticeid) $message");
  EXPECT_EQ(Format(kAppearKick, bob, "alice", "bye"), "alice kicked by bob (bye)");
  EXPECT_EQ(Format(kAppearKnock, bob, {}, {}, "473 #chan (+i)"), "bob knocks: 473 #chan (+i)");
  EXPECT_EQ(Format(kAppearGroupNotice, bob, {}, {}, {}, "=CHANOPS="), "<bob>(=CHANOPS=) hello there");
  // $align inserts as many spaces as the align argument. A negative count gives none, and a huge
  // one is cut by the 9999-byte output limit.
  EXPECT_EQ(WithTemplate("<$nick>$align|", bob, 3), "<bob>   |");
  EXPECT_EQ(WithTemplate("<$nick>$align|", bob, -5), "<bob>|");
  EXPECT_EQ(WithTemplate("$align", bob, 1 << 30).size(), 9999u);
}

TEST_F(AppearanceTest, MissingKeysFallBackToTheCatalogue) {
  // Message 36 is the default for key 101 (101 - 65), so its presence shows the catalogue is
  // loaded.
  ASSERT_TRUE(config::Message(36).has_value()) << "catalogue not loaded";
  for (int kind = 0; kind <= 24; ++kind) {
    const int key = TemplateKey(kind);
    // Every optional argument is set, including align 2, so any variable a default template uses
    // has a value and the missing and stored outputs can be compared byte for byte.
    const std::string missing = Format(kind, bob, "vic", "kick", "knock", "=WallOp=", 2);
    // Catalogue message number key - 65 holds the default for each key. Storing that default must
    // give the same output as leaving the key missing.
    SetPref("Appearance", "a" + std::to_string(key), config::Message(key - 65).value_or(""));
    const std::string stored = Format(kind, bob, "vic", "kick", "knock", "=WallOp=", 2);
    EXPECT_EQ(missing, stored) << "key " << key;
    EXPECT_FALSE(missing.empty()) << "key " << key;
  }
  // Deleting a102 again makes kAppearJoin fall back to the catalogue default, whose decoded bytes
  // are compared as they stand.
  platform::ini::DeleteKey(config::PrefIni(), "Appearance", "a102");
  EXPECT_EQ(Format(kAppearJoin, bob), "\x02\x03" "12\x12\xAE\x12 bob (~bu@host.example) has joined #chan");
}

TEST_F(AppearanceTest, AnEmptyTemplateIsNotReplacedByTheDefault) {
  // An empty stored value counts as a template that produces empty text, not as a missing key.
  SetPref("Appearance", "a101", "");
  EXPECT_EQ(Format(kAppearMessage, bob), "");
}

TEST_F(AppearanceTest, WithoutCatalogueAMissingKeyGivesNothing) {
  // The catalogue is loaded again afterwards so that later tests see their defaults.
  config::UnloadCatalogue();
  EXPECT_EQ(Format(kAppearMessage, bob), "");
  config::LoadCatalogue();
}

TEST_F(AppearanceTest, ChangedSettingsAreSeenAtOnce) {
  // Each SetPref must show in the very next format, so no cached template may outlive a settings
  // change.
  for (int i = 0; i < 20; ++i) {
    SetPref("Appearance", "a101", "v" + std::to_string(i) + " $nick");
    EXPECT_EQ(Format(kAppearMessage, bob), "v" + std::to_string(i) + " bob");
  }
  SetPref("MoreOptions", "Prefix", "P");
  EXPECT_EQ(WithTemplate("$prefix", bob), "P");
}

struct HiliteCase {
  const char* words;
  int space;
  const char* text;
  const char* expected;
};

TEST_F(AppearanceTest, Highlighting) {
  SetPref("MoreOptions", "HiliteFormula", "[%s]");
  // The cases show matching that ignores case but writes the configured spelling. Only the first
  // occurrence is tried, so in "xbob bob" the match inside "xbob" fails and nothing is marked. A
  // HiliteSpace of 0 allows a match inside a word ("[bob]by"). "$me" stands for the nick on the
  // window's server. Percent signs in words or text are plain text.
  const HiliteCase cases[] = {
      {"", 1, "hi bob there", "hi bob there"},
      {"bob", 1, "hi bob, bobby", "hi bob, bobby"},
      {"bob", 1, "hi bob there", "hi [bob] there"},
      {"bob", 1, "bob", "[bob]"},
      {"bob", 1, "hi BOB", "hi [bob]"},
      {"bob", 1, "bob and bob", "[bob] and bob"},
      {"bob", 1, "xbob bob", "xbob bob"},
      {"bob", 1, "hi bob\r\n", "hi [bob]\r\n"},
      {"bob", 1, "hi bob0", "hi [bob]0"},
      {"bob", 0, "hi bobby", "hi [bob]by"},
      {"bob", 0, "xbob bob", "xbob bob"},
      {"bob alice", 1, "alice and bob", "[alice] and [bob]"},
      {"bob  alice", 1, "bob alice", "[bob] alice"},
      {"$me", 1, "hey tester look", "hey [tester] look"},
      {"%s %n", 1, "a %s b %n", "a [%s] b [%n]"},
  };
  const int server = MakeServerWindow("127.0.0.1", 6667, "tester");
  // These calls pass no window, and the test relies on that reaching the session of the first
  // server, index 0, whose nick "tester" fills $me.
  ASSERT_EQ(server, 0);
  for (const auto& c : cases) {
    SetPref("MoreOptions", "Hilite", c.words);
    SetPref("MoreOptions", "HiliteSpace", std::to_string(c.space));
    auto line = Record("bob!b@h", "#c", "PRIVMSG", c.text);
    EXPECT_EQ(WithTemplate("$message", line), c.expected) << c.words << " / " << c.text;
  }
}

// The appearance settings are integers as the INI store reads them: digits up to the first other
// byte, so "0 (off)" turns the word-end rule off as it does for every other reader of the key.
TEST_F(AppearanceTest, HighlightSettingReadsLikeAnyIniInteger) {
  SetPref("MoreOptions", "HiliteFormula", "[%s]");
  SetPref("MoreOptions", "Hilite", "bob");
  SetPref("MoreOptions", "HiliteSpace", "0 (off)");
  ASSERT_EQ(config::PrefInt("MoreOptions", "HiliteSpace", 1), 0);
  EXPECT_EQ(WithTemplate("$message", Record("x!y@z", "#c", "PRIVMSG", "hi bobby")), "hi [bob]by");
}

TEST_F(AppearanceTest, DefaultHighlightFormula) {
  SetPref("MoreOptions", "Hilite", "bob");
  EXPECT_EQ(WithTemplate("$message", Record("x!y@z", "#c", "PRIVMSG", "hi bob")),
            "hi \x02\x04\x03" "4,8bob\x02\x03" "1,0");
}

TEST_F(AppearanceTest, MeIsTheNickOnTheWindowsOwnServer) {
  SetPref("MoreOptions", "HiliteFormula", "[%s]");
  SetPref("MoreOptions", "Hilite", "$me");
  const int first = MakeServerWindow("127.0.0.1", 6667, "alpha");
  const int second = MakeServerWindow("127.0.0.1", 6668, "beta");
  // The channel belongs to the second server, so $me there is "beta"; the first server's own
  // window gives "alpha".
  const int chan = MakeWindow("#c", sessions::kChannelWindow, second);
  ASSERT_GE(chan, 0);
  SetPref("Appearance", "a101", "$message");
  auto line = Record("x!y@z", "#c", "PRIVMSG", "alpha beta");
  EXPECT_EQ(Format(kAppearMessage, line, {}, {}, {}, {}, 0, chan), "alpha [beta]");
  EXPECT_EQ(Format(kAppearMessage, line, {}, {}, {}, {}, 0, first), "[alpha] beta");
  // A window that is gone: the first server's session.
  EXPECT_EQ(Format(kAppearMessage, line, {}, {}, {}, {}, 0, 77), "[alpha] beta");
}

TEST_F(AppearanceTest, ServerTextIsNeverAFormat) {
  SetPref("MoreOptions", "Hilite", "bob");
  SetPref("MoreOptions", "HiliteFormula", "<%s>");
  // Every server field carries % and $ sequences. The expected output shows they pass through as
  // literal text, since only the template is expanded, while highlighting still marks "bob".
  auto line = Record("%s%n$nick!%x@$IP", "$message%s", "%n", "bob %s%s%n $nick $message $h02");
  const std::string out = WithTemplate("$nick|$channel|$action|$message|$ident|$IP", line);
  EXPECT_EQ(out, "%s%n$nick|$message%s|%n|<bob> %s%s%n $nick $message $h02|%x|$IP");
  // The two identical calls must agree, so extra arguments full of format characters give a stable
  // result.
  EXPECT_EQ(Format(kAppearKick, line, "$nick%s", "$message"),
            Format(kAppearKick, line, "$nick%s", "$message"));  // stable, no crash
}

TEST_F(AppearanceTest, OutputStaysWithinTheBuffer) {
  const std::string big(20000, 'x');
  auto line = Record(std::string(5000, 'n') + "!u@h", "#c", "PRIVMSG", big);
  line.nick = std::string(5000, 'n');
  // Message kinds are cut at 9999 bytes and, as the next lines show, the join kind at 999.
  EXPECT_EQ(WithTemplate("<$nick> $message", line).size(), 9999u);
  SetPref("Appearance", "a102", "$message$message");
  EXPECT_EQ(Format(kAppearJoin, line).size(), 999u);
  std::string many;
  for (int i = 0; i < 100; ++i) many += "$message";
  EXPECT_EQ(WithTemplate(many, line).size(), 9999u);
  // The limit counts from what the caller already had in the buffer.
  std::string out = "prefix";
  // Here the limit counts from the 6 bytes already in the buffer, giving 6 + 999.
  FormatAppearance(-1, kAppearJoin, out, line);
  EXPECT_EQ(out.size(), 6u + 999u);
}

TEST_F(AppearanceTest, CutNeverSplitsAUtf8Character) {
  std::string text;
  // 6000 two-byte characters make 12000 bytes. The cut must land after a whole character:
  // "$message" keeps 4999 characters (9998 bytes), "a$message" gives 1 + 9998 = 9999 bytes, and
  // "ab$message" keeps 4998 characters (9998 bytes). So the last byte is always 0xA9.
  for (int i = 0; i < 6000; ++i) text += "\xC3\xA9";  // é
  auto line = Record("bob!b@h", "#c", "PRIVMSG", text);
  for (const char* tpl : {"$message", "a$message", "ab$message"}) {
    const std::string out = WithTemplate(tpl, line);
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out.size(), 9999u);
    EXPECT_EQ(static_cast<unsigned char>(out.back()), 0xA9) << tpl;
  }
}

TEST_F(AppearanceTest, NulEndsTheFields) {
  // The s suffix keeps the embedded NUL in the std::string. Each field is read only up to its
  // first NUL.
  auto line = Record("bob!b@h", "#c", "PRIVMSG", "he\0llo"s);
  line.nick = "bo\0b"s;
  EXPECT_EQ(WithTemplate("<$nick> $message", line), "<bo> he");
  SetPref("Appearance", "a106", "$victim $kickmsg");
  EXPECT_EQ(Format(kAppearKick, line, "vi\0ctim"s, "re\0ason"s), "vi re");
}

// A nick list kept by the test, measured one column per byte unless given pixel widths.
struct FakeLists {
  // The lambdas capture this, so a FakeLists must outlive its installed access, which TearDown
  // clears. operator[] on lists adds an empty list for an unknown window.
  std::map<int, std::vector<std::string>> lists;
  std::map<std::string, int> widths;  // text -> pixels; empty = columns
  bool broken = false;

  std::shared_ptr<const ChannelViewAccess> Access() {
    auto a = std::make_shared<ChannelViewAccess>();
    a->has_entry = [this](int w, std::string_view e) {
      for (const auto& x : lists[w])
        if (x == e) return true;
      return false;
    };
    a->for_each_entry = [this](int w, const std::function<void(std::string_view)>& visit) {
      for (const auto& x : lists[w]) visit(x);
    };
    // text_width is installed only when pixel widths are given or failure is simulated. Unknown
    // text measures 0 pixels and a broken fake returns -1.
    if (!widths.empty() || broken)
      a->text_width = [this](int, std::string_view t) {
        if (broken) return -1;
        auto it = widths.find(std::string(t));
        return it == widths.end() ? 0 : it->second;
      };
    return a;
  }
};

TEST_F(AppearanceTest, ColourNickFollowsTheNickListPrefix) {
  const int server = MakeServerWindow("127.0.0.1", 6667, "tester");
  const int chan = MakeWindow("#c", sessions::kChannelWindow, server);
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  ASSERT_GE(query, 0);
  // Ranks that are set take the colours 1, 2, 3 and 5, and cLVI, 255, is used for nicks without a
  // rank. The cases show '.', '@', '%' and '+' mapping to 1, 2, 5 and 3. A nick missing from the
  // list gets the same colour as an unranked one.
  SetPref("Skins", "LV1", "1");
  SetPref("Skins", "LV2", "2");
  SetPref("Skins", "LV3", "3");
  SetPref("Skins", "LV5", "5");
  SetPref("Skins", "cLVI", "255");
  SetPref("Appearance", "a101", "$colornick:");
  FakeLists fake;
  fake.lists[chan] = {".owner", "@op", "%half", "+voice", "plain"};
  SetChannelViewAccess(fake.Access());
  const struct {
    const char* nick;
    const char* colour;
  } cases[] = {{"owner", "00000001"}, {"op", "00000002"},    {"half", "00000005"},
               {"voice", "00000003"}, {"plain", "000000FF"}, {"stranger", "000000FF"}};
  for (const auto& c : cases) {
    auto line = Record(std::string(c.nick) + "!u@h", "#c", "PRIVMSG", "x");
    EXPECT_EQ(Format(kAppearMessage, line, {}, {}, {}, {}, 0, chan),
              "\x07"s + c.colour + c.nick + "\x07" "00000000:")
        << c.nick;
  }
  auto line = Record("op!u@h", "#c", "PRIVMSG", "x");
  // A query window, an unknown window, and (below) no view access all give the bare nick.
  EXPECT_EQ(Format(kAppearMessage, line, {}, {}, {}, {}, 0, query), "op:");
  EXPECT_EQ(Format(kAppearMessage, line, {}, {}, {}, {}, 0, 500), "op:");
  SetChannelViewAccess(nullptr);
  EXPECT_EQ(Format(kAppearMessage, line, {}, {}, {}, {}, 0, chan), "op:");
}

TEST_F(AppearanceTest, ColourNickDefaultsToMinusOne) {
  const int server = MakeServerWindow("127.0.0.1", 6667, "tester");
  const int chan = MakeWindow("#c", sessions::kChannelWindow, server);
  FakeLists fake;
  fake.lists[chan] = {"@op"};
  SetChannelViewAccess(fake.Access());
  SetPref("Appearance", "a101", "$colornick");
  EXPECT_EQ(Format(kAppearMessage, Record("op!u@h", "#c", "PRIVMSG", "x"), {}, {}, {}, {}, 0, chan),
            "\x07" "FFFFFFFFop\x07" "00000000");
}

TEST_F(AppearanceTest, AlignmentCount) {
  const int server = MakeServerWindow("127.0.0.1", 6667, "tester");
  const int chan = MakeWindow("#c", sessions::kChannelWindow, server);
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  FakeLists fake;
  fake.lists[chan] = {"@alice_long", "bob", "+x"};
  SetChannelViewAccess(fake.Access());
  // The widest entry, "@alice_long", is 11 columns with its rank prefix, so "bob" (3) needs 8
  // spaces. A nick as wide or wider needs 0, and windows that are not channels always give 0.
  EXPECT_EQ(AlignmentCount("bob", chan), 8);
  EXPECT_EQ(AlignmentCount("@alice_long", chan), 0);
  EXPECT_EQ(AlignmentCount("a_nick_wider_than_all", chan), 0);
  EXPECT_EQ(AlignmentCount("bob", query), 0);
  EXPECT_EQ(AlignmentCount("bob", server), 0);
  EXPECT_EQ(AlignmentCount("bob", 900), 0);

  // Pixel widths: the difference in spaces, rounded; exactly half a space rounds down.
  fake.widths = {{" ", 4}, {"a", 10}, {"b", 16}, {"c", 17}, {"d", 19}, {"wide", 22}};
  fake.lists[chan] = {"wide"};
  SetChannelViewAccess(fake.Access());
  EXPECT_EQ(AlignmentCount("a", chan), 3);  // 12 / 4
  EXPECT_EQ(AlignmentCount("b", chan), 1);  // 6 = 1 space + half: down
  EXPECT_EQ(AlignmentCount("c", chan), 1);  // 5
  EXPECT_EQ(AlignmentCount("d", chan), 1);  // 3 = more than half a space: up
  // A negative width from text_width makes the count 0, as does having no view access at all.
  fake.broken = true;
  SetChannelViewAccess(fake.Access());
  EXPECT_EQ(AlignmentCount("a", chan), 0);
  SetChannelViewAccess(nullptr);
  EXPECT_EQ(AlignmentCount("a", chan), 0);
}

TEST_F(AppearanceTest, ColumnWidthCountsCharacters) {
  // Widths count UTF-8 characters, not bytes: the two-byte é and the three-byte € are each one
  // column.
  EXPECT_EQ(ColumnWidth(""), 0);
  EXPECT_EQ(ColumnWidth("bob"), 3);
  EXPECT_EQ(ColumnWidth("b\xC3\xA9" "b"), 3);
  EXPECT_EQ(ColumnWidth("\xE2\x82\xAC"), 1);
}

TEST_F(AppearanceTest, FormattingFromSeveralThreadsWhileSettingsChange) {
  // Under the thread sanitizer this shows that the settings cache is shared safely.
  SetPref("Appearance", "a101", "<$nick> $message");
  SetPref("MoreOptions", "Hilite", "bob");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        std::string out;
        FormatAppearance(-1, kAppearMessage, out, bob);
        // The two templates alternate only in their first byte and share "bob>" at offset 1, so a
        // wrong or torn result shows as a mismatch there.
        if (out.size() < 5 || out.substr(1, 4) != "bob>") ++wrong;
      }
    });
  // The main thread keeps rewriting a101 while the three workers format.
  for (int i = 0; i < 20; ++i) SetPref("Appearance", "a101", (i % 2 ? "<" : "[") + "$nick> $message"s);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(StoredEscapes, Decoding) {
  // Only lowercase "$h" starts an escape, so "$H02" stays as it is. Hex digits may be either case,
  // two characters must follow, and "$hour" and "$hOur" are left alone. A dollar before an escape
  // stays literal.
  const VarCase cases[] = {
      {"$h02bold", "\x02" "bold"}, {"$h7f$h7F", "\x7F\x7F"}, {"$hour", "$hour"},  {"$hOur", "$hOur"},
      {"$hg1", "\xFF"},           {"$h1", "$h1"},           {"$h", "$h"},        {"$H02", "$H02"},
      {"$$h41", "$A"},            {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::DecodeStoredText(c.tpl), c.expected) << c.tpl;
}

class SkinAssemblyTest : public AppearanceTest {
 protected:
  std::string Stored(const std::string& key) {
    // "<missing>" as the default tells an absent key apart from an empty value.
    return platform::ini::ReadString(config::PrefIni(), "Appearance", key, "<missing>", 10000);
  }
};

TEST_F(SkinAssemblyTest, DefaultsGiveSkinHalfSpaceLanguageHalf) {
  // RAWSERVER is not a template key, so assembly must leave its value of "3" in place.
  SetPref("Appearance", "RAWSERVER", "3");
  // The returned 50 matches the 50 entries the seed section is expected to hold. Stored templates
  // keep their $h escapes, which Format decodes.
  EXPECT_EQ(ApplySkinAppearance(), 50);
  // Built-in halves join the catalogue text numbered key + 960, so key 102 uses 1062.
  EXPECT_EQ(Stored("a102"), "$h02$h0312$h12$hAE$h12 " + config::Message(1062).value_or("?"));
  EXPECT_EQ(Stored("a101"), "$h031$h02<$nick>$h02 $message");
  EXPECT_EQ(Stored("u117"), "$h0312$h02*$nick$h02 $actionmessage");
  EXPECT_EQ(Stored("RAWSERVER"), "3");
  EXPECT_EQ(Format(kAppearMessage, bob), "\x03" "1\x02<bob>\x02 hello there");
  // Running it again changes nothing.
  const std::string before = platform::ini::ReadSectionText(config::PrefIni(), "Appearance", 100000);
  // A second run must leave the whole Appearance section byte-identical.
  ApplySkinAppearance();
  EXPECT_EQ(platform::ini::ReadSectionText(config::PrefIni(), "Appearance", 100000), before);
}

TEST_F(SkinAssemblyTest, OwnPrefixOnlyInFrontOfOwnMessages) {
  ApplySkinAppearance();
  SetPref("MoreOptions", "Prefix", "P>");
  // Only the own-message kinds put $prefix before the message; incoming kinds do not.
  EXPECT_EQ(Format(kAppearOwnMessage, bob), "\x03" "1\x02<bob>\x02 P>hello there");
  EXPECT_EQ(Format(kAppearSecureOwn, bob), "\x03" "1\x02<bob>\x02 P>hello there");
  EXPECT_EQ(Format(kAppearMessage, bob), "\x03" "1\x02<bob>\x02 hello there");
  EXPECT_EQ(Format(kAppearSecureMessage, bob), "\x03" "1\x02<bob>\x02 hello there");
}

TEST_F(SkinAssemblyTest, SkinAndLanguageHalvesFromTheProfile) {
  SetPref("SkinAppear", "a103", "S103");
  // Language halves are numbered key - 99, so a103 and u103 read entry "4" of AppearA and AppearU.
  // They are joined to the skin half with a space.
  SetPref("AppearA", "4", "L103 $nick");
  SetPref("AppearU", "4", "U103 $nick");
  SetPref("SkinAppear", "u104", "SU104");
  // An empty skin value makes assembly skip key 105, so both of its stored values stay unchanged.
  SetPref("SkinAppear", "a105", "");
  SetPref("Appearance", "a105", "untouched");
  SetPref("Appearance", "u105", "untouched too");
  SetPref("Appearance", "A103", "old value");
  ApplySkinAppearance();
  EXPECT_EQ(Stored("a103"), "S103 L103 $nick");
  EXPECT_EQ(Stored("u103"), "S103 U103 $nick");
  EXPECT_EQ(Stored("a104"), "$h02$h0700408000$h12$hAC$h12 " + config::Message(1064).value_or("?"));
  EXPECT_EQ(Stored("u104"), "SU104 " + config::Message(1064).value_or("?"));
  EXPECT_EQ(Stored("a105"), "untouched");
  EXPECT_EQ(Stored("u105"), "untouched too");
  const std::string section = platform::ini::ReadSectionText(config::PrefIni(), "Appearance", 100000);
  // After assembly, "old value" from the differently cased key A103 appears nowhere in the
  // section.
  EXPECT_EQ(section.find("old value"), std::string::npos);
}

TEST_F(SkinAssemblyTest, TimeStampFormulaIsCopiedWhenTheSkinHasOne) {
  // A skin without its own TimeStampFormula leaves the user's formula alone, and one with a
  // formula replaces it verbatim, escapes included.
  SetPref("MoreOptions", "TimeStampFormula", "mine");
  ApplySkinAppearance();
  EXPECT_EQ(config::PrefString("MoreOptions", "TimeStampFormula"), "mine");
  SetPref("SkinAppear", "TimeStampFormula", "$h02$hour");
  ApplySkinAppearance();
  EXPECT_EQ(config::PrefString("MoreOptions", "TimeStampFormula"), "$h02$hour");
}

// The seed preferences must hold what the assembly makes from the built-in halves, so a fresh
// profile and a re-applied default skin look the same.
TEST_F(SkinAssemblyTest, SeedTemplatesMatchTheAssembly) {
  const char* source = std::getenv("VANTA_SOURCE");
  // Without the source root in VANTA_SOURCE, the seed file cannot be found and the test is
  // skipped.
  if (source == nullptr) GTEST_SKIP() << "VANTA_SOURCE not set";
  const std::string seed = std::string(source) + "/src/vres/seed/prefini/30-templates.ini";
  ASSERT_TRUE(platform::ini::FileExists(seed));
  ApplySkinAppearance();
  int compared = 0;
  for (const auto& [key, value] : platform::ini::SectionEntries(seed, "Appearance")) {
    EXPECT_EQ(value, Stored(key)) << key;
    ++compared;
  }
  // The seed section must hold exactly as many entries as one assembly writes.
  EXPECT_EQ(compared, 50);
}

}  // namespace
}  // namespace vanta::output
