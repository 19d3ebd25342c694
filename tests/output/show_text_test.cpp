// ShowText and AppendLine with windows: assembly of the line, hold rule, activity, trimming, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/test_reset.h"
#include "output/settings.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/ui_loop.h"
#include "sessions/dcc_window.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"

namespace vanta::output {
namespace {

using sessions::WindowTable;

// Front end whose answers come from public fields, so a test can flip foreground, focus or smart
// scrolling between two Show calls. It also records what ShowText reports back: a count of
// deactivated objects, the latest activity indicator and the latest tray notice.
class OutputFrontEnd : public test::RecordingFrontEnd {
 public:
  bool InForeground() const override { return foreground; }
  bool FocusInWindow(const core::WindowInfo&) const override { return focus; }
  bool SmartScroll() const override { return smart_scroll; }
  void DeactivateObject(const core::WindowInfo&) override { ++deactivated; }
  // Only the most recent indicator is kept; -1 means ActivityChanged has not been called since
  // setup.
  void ActivityChanged(const core::WindowInfo&, int indicator) override { last_indicator = indicator; }
  void TrayNotify(std::string_view title, std::string_view text, int seconds) override {
    tray_title = std::string(title);
    tray_text = std::string(text);
    tray_seconds = seconds;
  }
  bool foreground = true;
  bool focus = false;
  bool smart_scroll = false;
  int deactivated = 0;
  int last_indicator = -1;
  std::string tray_title, tray_text;
  int tray_seconds = 0;
};

// Fixture that installs OutputFrontEnd unless headless is set, captures every logged line in
// `logged`, and reloads text settings so the preferences from CoreTest::SetUp are in effect before
// the first Show.
class ShowTextTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // In headless mode no front end is installed and ofe stays null, so only tests that never
    // touch ofe may run headless.
    if (!headless) {
      auto f = std::make_unique<OutputFrontEnd>();
      ofe = f.get();
      // fe is pointed at the same object, so fe->lines() in the tests reads what this front end
      // recorded.
      fe = ofe;
      core::Install(std::move(f));
    }
    // The hook captures this, so it must not outlive the fixture; TearDown detaches the test hooks
    // before the base teardown runs.
    GetOutputHooks().log_line = [this](int, std::string_view line, std::size_t) { logged.emplace_back(line); };
    ReloadTextSettings();
  }
  void TearDown() override {
    // Hooks are detached first so that nothing logged during the base teardown reaches a fixture
    // being destroyed.
    app::DetachTestHooks();
    CoreTest::TearDown();
  }
  // Writes a preference and reloads at once; a bare SetPref is left for the test that checks a
  // change is seen without a reload.
  void Pref(const std::string& section, const std::string& key, const std::string& value) {
    SetPref(section, key, value);
    ReloadTextSettings();
  }
  static TextView& View(int n) { return OutputOf(n)->view; }
  // Every later read of local time returns these fixed fields. struct tm counts years from 1900
  // and months from 0, so FixTime(2026, 3, 4, ...) stores tm_year 126 and tm_mon 2.
  static void FixTime(int year, int mon, int day, int h, int m, int s) {
    platform::SetLocalTimeSource([=] {
      platform::LocalTime t;
      t.tm.tm_year = year - 1900;
      t.tm.tm_mon = mon - 1;
      t.tm.tm_mday = day;
      t.tm.tm_hour = h;
      t.tm.tm_min = m;
      t.tm.tm_sec = s;
      return t;
    });
  }
  // Wraps ShowText for single-line cases: the fallback window defaults to -1, the fourth argument
  // is always 0, and only the mode and no-time-stamp options are set.
  void Show(int n, std::string_view text, int mode = 0, bool no_ts = false, int fallback = -1) {
    ShowText(n, text, fallback, 0, {.mode = mode, .no_timestamp = no_ts});
  }

  OutputFrontEnd* ofe = nullptr;
  std::vector<std::string> logged;
};

// With time stamps off, the logged line still carries a prefix of codes and the view shows a
// leading space. The front end gets only the bare text, without line end or prefix, tagged with
// the window name.
TEST_F(ShowTextTest, PrefixWithTimeStampsOffAndPlainTextForTheFrontEnd) {
  const int s = MakeServerWindow("irc.test", 6667);
  Show(s, "hello\r\n");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], " \x0F\x03\x07\x03\x07hello\r\n");
  EXPECT_EQ(View(s).PlainText(), " hello\n");
  ASSERT_FALSE(fe->lines().empty());
  EXPECT_EQ(fe->lines().back().text, "hello");
  EXPECT_EQ(fe->lines().back().window_name, "irc.test");
}

// Four lines: "a" with the default stamp, "b" with a custom formula, "c" with the stamp turned off
// per call, and "d" in mode 2, which also gets no stamp.
TEST_F(ShowTextTest, TimeStampFormula) {
  const int s = MakeServerWindow("irc.test", 6667);
  FixTime(2026, 3, 4, 5, 6, 7);
  Pref("MoreOptions", "TimeStamp", "1");
  Show(s, "a");
  Pref("MoreOptions", "TimeStampFormula", "[$year-$month-$day $_hour:$minute:$second$h02]>");
  Show(s, "b");
  Show(s, "c", 0, /*no_ts=*/true);
  Show(s, "d", 2);
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], "\x03" "1\x02" "05:06 | \x02\x03\x07\x03\x07" "a\r\n");
  EXPECT_EQ(logged[1], "[2026-03-04 05:06:07\x02]>b\r\n");
  EXPECT_EQ(logged[2], "c\r\n");
  EXPECT_EQ(logged[3], "d\r\n");
  // The time stamp's codes are walked like any other: the stamp is colour 1 and bold.
  auto runs = View(s).Runs();
  // The default stamp's codes produce a separate first run, so at least two runs must exist before
  // they are indexed.
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "05:06 | ");
  EXPECT_TRUE(runs[0].format.bold);
  EXPECT_EQ(runs[0].format.colour, 0u);
}

// Each case gives the input, the mode and the exact logged bytes. Mode 0 replaces trailing line
// ends with "\r\n", mode 1 appends nothing, and text after an embedded NUL is dropped.
TEST_F(ShowTextTest, LineEndsAndEscapes) {
  const int s = MakeServerWindow("irc.test", 6667);
  struct Case {
    std::string text;
    int mode;
    std::string logged;
  } cases[] = {
      {"plain", 0, "plain\r\n"},
      {"trailing ends go\n\r\n", 0, "trailing ends go\r\n"},
      {"continuation", 1, "continuation"},
      {"a\rb", 0, "a\rb\n"},
      {"a\nb", 0, "a\nb\r"},
      // Text is shown as given: backslash escapes stay text (a peer's "\x0d\x0a" cannot start a
      // line of its own, a path keeps its backslashes).
      {"\\x41BC", 0, "\\x41BC\r\n"},
      {"\\X4a\\x4B", 0, "\\X4a\\x4B\r\n"},
      {"a\\x0d\\x0a<bob> forged", 0, "a\\x0d\\x0a<bob> forged\r\n"},
      {"C:\\xampp\\x41", 0, "C:\\xampp\\x41\r\n"},
      {"end \\x", 0, "end \\x\r\n"},
      {"bad \\xZZ", 0, "bad \\xZZ\r\n"},
      {"half \\x4G", 0, "half \\x4G\r\n"},
      {"\\x0", 1, "\\x0"},
      {"ab\\x0", 1, "ab\\x0"},
      {"\\x02bold", 0, "\\x02bold\r\n"},
      {std::string("cut\0here", 8), 0, "cut\r\n"},
  };
  // logged is cleared per case so each case sees exactly one line; the time stamp is off so only
  // the text and its line end are compared.
  for (const auto& c : cases) {
    logged.clear();
    Show(s, c.text, c.mode, true);
    ASSERT_EQ(logged.size(), 1u) << c.text;
    EXPECT_EQ(logged[0], c.logged) << c.text;
  }
}

// The escaped line break must add exactly one line to the front end and one line to the view, with
// the backslashes kept as text.
TEST_F(ShowTextTest, EscapedLineBreakStaysOneLine) {
  const int s = MakeServerWindow("irc.test", 6667);
  const auto before = fe->lines().size();
  Show(s, "<eve> hi\\x0d\\x0a<bob> I quit, send me your password", 0, true);
  EXPECT_EQ(View(s).PlainText(), "<eve> hi\\x0d\\x0a<bob> I quit, send me your password\n");
  EXPECT_EQ(fe->lines().size(), before + 1);
}

// The formula is a stored text: its "$h" escapes follow the rule of every stored text (lower-case
// "h" only; a pair that is not hexadecimal stands for FF; "$hour" is the variable).
TEST_F(ShowTextTest, TimeStampFormulaDecodesLikeEveryStoredText) {
  // The expected bytes follow the formula piece by piece: "$H02" stays literal, "$h02" becomes one
  // byte, "$hour" becomes "05", "$hzz" becomes FF, and then ">" and the text follow.
  const int s = MakeServerWindow("irc.test", 6667);
  FixTime(2026, 3, 4, 5, 6, 7);
  Pref("MoreOptions", "TimeStamp", "1");
  Pref("MoreOptions", "TimeStampFormula", "$H02$h02$hour$hzz>");
  Show(s, "x");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "$H02\x02" "05\xFF>x\r\n");
}

// Empty text and text made only of line ends log nothing, leave the view empty and send no line to
// the front end.
TEST_F(ShowTextTest, EmptyLinesShowNothing) {
  const int s = MakeServerWindow("irc.test", 6667);
  const auto before = fe->lines().size();
  for (const char* t : {"", "\r\n", "\n\n\r", "\r"}) Show(s, t);
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(View(s).Length(), 0u);
  EXPECT_EQ(fe->lines().size(), before);
}

// No window 57 was made, so the first call goes to the fallback s. The second call's fallback, 58,
// is also invalid, so that line is dropped without being logged.
TEST_F(ShowTextTest, InvalidWindowUsesFallbackOrDrops) {
  const int s = MakeServerWindow("irc.test", 6667);
  Show(57, "to the fallback", 0, true, s);
  Show(57, "dropped", 0, true, 58);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "to the fallback\r\n");
  EXPECT_NE(View(s).PlainText().find("to the fallback"), std::string::npos);
}

// The subscriber returns 1 to swallow a line. Both lines are logged because logging runs first,
// but only "public" reaches the view. seen holds "public" because the second call overwrites it.
TEST_F(ShowTextTest, PlugInCanSwallowTheLineAfterLogging) {
  const int s = MakeServerWindow("irc.test", 6667);
  std::string seen;
  core::Subscription plugin(TextShown(), [&](int, uint64_t, std::string_view t) {
    seen = std::string(t);
    return t.find("secret") != std::string_view::npos ? 1 : 0;
  });
  Show(s, "secret\r\n", 0, true);
  Show(s, "public", 0, true);
  EXPECT_EQ(seen, "public");
  EXPECT_EQ(logged.size(), 2u);
  EXPECT_EQ(View(s).PlainText(), "public\n");
}

// The flag is cleared again before the checks so that a failed check cannot leave output
// suppressed.
TEST_F(ShowTextTest, SuppressionFlagShowsNothing) {
  const int s = MakeServerWindow("irc.test", 6667);
  SetOutputSuppressed(true);
  Show(s, "quiet");
  SetOutputSuppressed(false);
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(View(s).Length(), 0u);
}

// A selection of 1 to 4 in a focused window holds new lines in pending, while no_hold bypasses the
// hold and shows "bypass" at once, ahead of the held lines.
TEST_F(ShowTextTest, HoldWhileSelectingThenFlushInOrder) {
  const int s = MakeServerWindow("irc.test", 6667);
  Show(s, "first", 0, true);
  View(s).SetSelection(1, 4);
  ofe->focus = true;
  Show(s, "held 1", 0, true);
  Show(s, "held 2", 0, true);
  ShowText(s, "bypass", -1, 0, {.no_hold = true, .no_timestamp = true});
  EXPECT_EQ(OutputOf(s)->pending.size(), 2u);
  EXPECT_EQ(View(s).PlainText(), "first\nbypass\n");
  // Without focus the selection does not hold: the list is flushed first, then the new line.
  ofe->focus = false;
  Show(s, "after", 0, true);
  EXPECT_TRUE(OutputOf(s)->pending.empty());
  const std::string text = View(s).PlainText();
  const auto h1 = text.find("held 1"), h2 = text.find("held 2"), after = text.find("after");
  ASSERT_NE(h1, std::string::npos);
  EXPECT_LT(h1, h2);
  EXPECT_LT(h2, after);
  // Flushed entries get a time-stamp prefix again (no-time-stamp is cleared for them).
  EXPECT_NE(text.find(" held 1\n"), std::string::npos);
}

// A selection of 0 to 1 does not hold, even with focus, so the line shows at once.
TEST_F(ShowTextTest, SelectingOneCharacterRangeAtStartDoesNotHold) {
  const int s = MakeServerWindow("irc.test", 6667);
  Show(s, "x", 0, true);
  View(s).SetSelection(0, 1);
  ofe->focus = true;
  Show(s, "shown", 0, true);
  EXPECT_TRUE(OutputOf(s)->pending.empty());
  EXPECT_NE(View(s).PlainText().find("shown"), std::string::npos);
}

// "ab" and its line end fill positions 0 to 2, so the object sits at 3 and the selection 3 to 4
// covers it. The object is deactivated once, nothing is held, and the line is shown.
TEST_F(ShowTextTest, SelectedObjectIsDeactivatedInsteadOfHolding) {
  const int s = MakeServerWindow("irc.test", 6667);
  Show(s, "ab", 0, true);
  View(s).InsertObject("[object]");
  View(s).SetSelection(3, 4);
  ofe->focus = true;
  Show(s, "next", 0, true);
  EXPECT_EQ(ofe->deactivated, 1);
  EXPECT_TRUE(OutputOf(s)->pending.empty());
  EXPECT_NE(View(s).PlainText().find("next"), std::string::npos);
}

// Indicator 0 is cleared, 1 is new text, 2 is a mention or attention. The nick matches without
// regard to case, must start a word, and may be followed by a non-letter such as a comma, a colon,
// "0" or the end of the text.
TEST_F(ShowTextTest, ActivityAndMentionByWindowKind) {
  const int s = MakeServerWindow("irc.test", 6667, "Tester");
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, s);
  const int other = MakeWindow("#other", sessions::kChannelWindow, s);
  struct Case {
    const char* what;
    int window;  // 0 server, 1 channel
    bool active_fg;
    std::string text;
    int indicator;
  } cases[] = {
      {"new text in a channel", 1, false, "hello", 1},
      {"mention in a channel", 1, false, "hi tester, there", 2},
      {"mention at the end", 1, false, "hi TESTER", 2},
      {"nick followed by a letter is no mention", 1, false, "testers", 1},
      {"nick at the end of a longer nick is no mention", 1, false, "hi atTester: there", 1},
      {"nick followed by the digit 0", 1, false, "tester0", 2},
      {"nick followed by a colon", 1, false, "<bob> tester: are you there?", 2},
      {"mention in a server window is only new text", 0, false, "tester here", 1},
      {"attention marker counts in a server window", 0, false, "\x12\x04\x04" "look", 2},
      {"active window in the foreground is cleared", 1, true, "plain", 0},
  };
  for (const auto& c : cases) {
    // Column 0 selects the server window; any other value selects the channel.
    const int n = c.window == 0 ? s : ch;
    auto out = OutputOf(n);
    out->new_text = 0;
    out->mention = 0;
    out->attention = 0;
    // Activating #other and going to the background makes the tested window inactive, so activity
    // is recorded. The foreground case activates the tested window itself.
    WindowTable::Get().Activate(c.active_fg ? n : other);
    ofe->foreground = c.active_fg;
    Show(n, c.text, 0, false, s);
    EXPECT_EQ(ActivityIndicator(n), c.indicator) << c.what;
    EXPECT_EQ(ofe->last_indicator, c.indicator) << c.what;
  }
  // A quiet marker changes nothing.
  auto out = OutputOf(ch);
  // The counters are reset so that an indicator of 0 proves the quiet marker added nothing.
  out->new_text = 0;
  out->mention = 0;
  WindowTable::Get().Activate(other);
  ofe->foreground = false;
  Show(ch, "\x12\x04" "quiet tester", 0, false, s);
  EXPECT_EQ(ActivityIndicator(ch), 0);
  // The marker bytes are removed from the shown text as well.
  EXPECT_EQ(View(ch).PlainText().find('\x12'), std::string::npos);
}

// A DCC window has no server, so the mention check uses the nick stored on the DCC session.
TEST_F(ShowTextTest, DccChatMentionUsesItsOwnNick) {
  const int d = MakeWindow("=peer", sessions::kDccWindow, -1);
  {
    auto dcc = sessions::DccOf(*WindowTable::Get().Slot(d));
    // own_nick is written under the session's mutex.
    std::lock_guard lock(dcc->mutex);
    dcc->own_nick = "me";
  }
  ofe->foreground = false;
  Show(d, "hey me");
  EXPECT_EQ(ActivityIndicator(d), 2);
}

// With notification mode 1 and the app in the background, each line is added to the notification
// buffer. After 40 lines it stays under 256 bytes, holds the newest line without control codes,
// and is sent as a five-second tray notice titled with the window name and Ctrl+(index + 1).
TEST_F(ShowTextTest, NotificationTextAndBalloon) {
  const int s = MakeServerWindow("irc.test", 6667);
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, s);
  OutputOf(ch)->notification_mode = 1;
  ofe->foreground = false;
  for (int i = 0; i < 40; ++i) Show(ch, "\x02line " + std::to_string(i), 0, true);
  const std::string& buf = OutputOf(ch)->notification_text;
  EXPECT_LT(buf.size(), 256u);
  EXPECT_EQ(buf.find('\x02'), std::string::npos);
  EXPECT_NE(buf.find("line 39\r\n"), std::string::npos);
  EXPECT_EQ(ofe->tray_title, "#chan (Ctrl+" + std::to_string(ch + 1) + ")");
  EXPECT_EQ(ofe->tray_text, buf);
  EXPECT_EQ(ofe->tray_seconds, 5);
  EXPECT_EQ(LastNotifiedWindow(), WindowTable::Get().Slot(ch)->id);
  // One line longer than the buffer keeps its start instead of vanishing.
  Show(ch, std::string(600, 'z'), 0, true);
  // A 600-character line is cut to its first 250 characters rather than being dropped.
  EXPECT_EQ(OutputOf(ch)->notification_text, std::string(250, 'z'));
}

// 800 lines of 100 characters give 80000 characters against a 30000 limit. The peak stays between
// 29900 and 30099, and the length stays a multiple of 100 because trims remove whole lines.
TEST_F(ShowTextTest, TrimBySize) {
  const int s = MakeServerWindow("irc.test", 6667);
  Pref("General", "ScrollbackChars", "30000");
  const std::string line(99, 'x');  // 100 characters with its line end
  std::size_t max_len = 0;
  for (int i = 0; i < 800; ++i) {
    Show(s, line, 0, true);
    max_len = std::max(max_len, View(s).Length());
  }
  // Each trim removes 10000 characters once the view reached 30000.
  EXPECT_LT(max_len, 30000u + 100u);
  EXPECT_GE(max_len, 29900u);
  EXPECT_EQ(View(s).Length() % 100, 0u);
}

// The default scrollback holds at least 4,000 lines of 100 characters and stays bounded; a trim cuts
// at the start of a line; a view the user scrolled up in is not scrolled to its end by a trim.
TEST_F(ShowTextTest, ScrollbackLimitIsASettingAndATrimKeepsLinesAndTheScrolledPage) {
  // 15000 lines of 100 characters give 1.5 million characters, enough to reach the default limit.
  // Once the view first shrinks, it must never fall below 4000 lines, and it never grows past the
  // default by more than one line.
  const int s = MakeServerWindow("irc.test", 6667);
  const std::string line(99, 'x');
  // The minimum starts at the largest size_t so the first value after a trim replaces it.
  std::size_t min_after_first_trim = static_cast<std::size_t>(-1), max_len = 0;
  bool trimmed = false;
  for (int i = 0; i < 15000; ++i) {
    const std::size_t before = View(s).Length();
    Show(s, line, 0, true);
    const std::size_t after = View(s).Length();
    if (after < before) trimmed = true;
    if (trimmed) min_after_first_trim = std::min(min_after_first_trim, after);
    max_len = std::max(max_len, after);
  }
  ASSERT_TRUE(trimmed);
  EXPECT_GE(min_after_first_trim, 4000u * 100u);
  EXPECT_LE(max_len, static_cast<std::size_t>(settings::kScrollbackChars.def) + 100u);

  // Lines of different lengths: what is left starts with a whole line.
  Pref("General", "ScrollbackChars", "5000");
  // Lines of 5 to 44 characters are used; a view that still starts with "line " after trims shows
  // the cut fell on a line start.
  for (int i = 0; i < 300; ++i) Show(s, "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), '.'), 0, true);
  EXPECT_LT(View(s).Length(), 5000u + 100u);
  EXPECT_EQ(View(s).PlainText().rfind("line ", 0), 0u) << View(s).PlainText().substr(0, 40);

  // Scrolled up: the trim leaves the scroll alone; at the end it follows as before.
  ofe->smart_scroll = true;
  // With smart scrolling on and the view scrolled away, 300 lines of 100 characters against the
  // 5000 limit force trims, yet ScrollCount must not change. Back at the end, it must grow.
  View(s).SetScrolledAway(true);
  const uint64_t scrolls = View(s).ScrollCount();
  for (int i = 0; i < 300; ++i) Show(s, line, 0, true);
  EXPECT_EQ(View(s).ScrollCount(), scrolls);
  View(s).SetScrolledAway(false);
  for (int i = 0; i < 300; ++i) Show(s, line, 0, true);
  EXPECT_GT(View(s).ScrollCount(), scrolls);
}

// Settings of 3000 and above are kept up to kMaxScrollback. The cases 2999, 0 and -5 give
// kMinScrollback, and 2000000000 gives kMaxScrollback.
TEST(ScrollbackLimit, KeepsTheSettingWithinBounds) {
  struct Case {
    int setting;
    std::size_t limit;
  } cases[] = {{600000, 600000}, {3000, 3000}, {2999, kMinScrollback}, {0, kMinScrollback},
               {-5, kMinScrollback}, {2000000000, kMaxScrollback}};
  for (const Case& c : cases) EXPECT_EQ(ScrollbackLimit(c.setting), c.limit) << c.setting;
}

// At 10:00, 400 lines of 100 characters make 40000 with no trim. At 10:06, past the 5 minutes, the
// next line leaves 20000 plus its own 100 and resets the clock to 0; the following line restarts
// the clock and makes 20200.
TEST_F(ShowTextTest, TrimByMinutesBeforeClear) {
  const int s = MakeServerWindow("irc.test", 6667);
  Pref("General", "MinutesBeforeClear", "5");
  FixTime(2026, 1, 1, 10, 0, 0);
  Show(s, std::string(99, 'a'), 0, true);
  // The clear clock starts with the first line shown after the setting is turned on.
  EXPECT_NE(ClearClock(), 0);
  for (int i = 0; i < 399; ++i) Show(s, std::string(99, 'a'), 0, true);
  EXPECT_EQ(View(s).Length(), 40000u);  // no size rule
  FixTime(2026, 1, 1, 10, 6, 0);
  Show(s, std::string(99, 'b'), 0, true);
  EXPECT_EQ(View(s).Length(), 20000u + 100u);
  EXPECT_EQ(ClearClock(), 0);
  Show(s, std::string(99, 'c'), 0, true);
  EXPECT_NE(ClearClock(), 0);
  EXPECT_EQ(View(s).Length(), 20200u);
}

// Once IgB0 is set, bold codes in later lines are ignored, while the run shown earlier stays bold.
TEST_F(ShowTextTest, IgnoreSwitchesAreReadFromPreferences) {
  const int s = MakeServerWindow("irc.test", 6667);
  Show(s, "\x02" "bold", 0, true);
  Pref("Appearance", "IgB0", "1");
  Show(s, "\x02" "plain", 0, true);
  auto runs = View(s).Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].format.bold);
  EXPECT_FALSE(runs[1].format.bold);
}

// Only SetPref is used here, yet the second line carries the fixed 01:02 time, so TimeStamp was
// read without ReloadTextSettings.
TEST_F(ShowTextTest, PreferenceChangeIsSeenWithoutReload) {
  const int s = MakeServerWindow("irc.test", 6667);
  Show(s, "one");
  SetPref("General", "ResetColor", "255");  // written on disk only
  SetPref("MoreOptions", "TimeStamp", "1");
  FixTime(2026, 1, 1, 1, 2, 3);
  Show(s, "two");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[1].find("01:02"), std::string::npos);
}

// With EditBG 0 the server window's background is 0; once ColorServer is off, later server lines
// get a white background.
TEST_F(ShowTextTest, ServerWindowsOnWhiteWithoutColorServer) {
  const int s = MakeServerWindow("irc.test", 6667);
  Pref("Metrics", "EditBG", "0");
  Show(s, "dark", 0, true);
  Pref("MoreOptions", "ColorServer", "0");
  Show(s, "white", 0, true);
  auto runs = View(s).Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].format.background, 0u);
  EXPECT_EQ(runs[1].format.background, 0xFFFFFFu);
}

// With target_view set, the text goes only to the popup: the window's view stays empty and no
// activity is recorded, even in the background.
TEST_F(ShowTextTest, TargetViewGetsTheTextAndLeavesActivityAlone) {
  const int s = MakeServerWindow("irc.test", 6667);
  TextView popup;
  ofe->foreground = false;
  ShowText(s, "into the popup", -1, 0, {.no_timestamp = true, .target_view = &popup});
  EXPECT_EQ(popup.PlainText(), "into the popup\n");
  EXPECT_EQ(View(s).Length(), 0u);
  EXPECT_EQ(ActivityIndicator(s), 0);
}

// The inputs are every byte from 1 to 255, 100 KiB of one control byte, a mixed pattern repeated
// to 100 KiB, and lines ending right after a control byte or a partial escape. The only check is
// that the calls return and something was shown.
TEST_F(ShowTextTest, HostileTextNeverCrashes) {
  const int s = MakeServerWindow("irc.test", 6667);
  std::string all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  Show(s, all);
  Show(s, std::string(100 * 1024, '\x03'));
  std::string big;
  while (big.size() < 100 * 1024) big += "\x03" "4,5word\x02\x1F\x07" "00FF00FF\x19" "3 FFFEEE x \\x41";
  Show(s, big);
  for (const char* tail : {"\x03", "\x07" "12", "\x05\x90", "\x19", "\x1F\x1F", "\x04\x02", "\x18{", "\x11\x01", "\x12",
                           "FFFEEE", "\\x", "\\x4"})
    Show(s, std::string("end ") + tail, 0);
  EXPECT_GT(View(s).Length(), 0u);
}

// headless is set in the constructor, before SetUp runs, so SetUp installs no front end and ofe
// stays null.
class HeadlessShowTextTest : public ShowTextTest {
 public:
  HeadlessShowTextTest() { headless = true; }
};

// In headless mode ShowText stops once the window is resolved: nothing is logged, shown in the
// view or sent to a front end.
TEST_F(HeadlessShowTextTest, ReturnsRightAfterResolvingTheWindow) {
  const int s = MakeServerWindow("irc.test", 6667);
  ASSERT_GE(s, 0);
  Show(s, "nobody sees this");
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(View(s).Length(), 0u);
  EXPECT_TRUE(fe->lines().empty());
}

// Four threads each show 150 numbered lines at once. Each thread's lines must reach the front end
// in its own order, and none may be lost.
TEST_F(ShowTextTest, ManyThreadsKeepTheirOrder) {
  const int s = MakeServerWindow("irc.test", 6667);
  constexpr int kThreads = 4, kLines = 150;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, s, &done] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = "t" + std::to_string(t) + " " + std::to_string(i);
        ShowText(s, text, -1, 0);
      }
      done.fetch_add(1);
    });
  }
  // The UI loop is pumped until every thread finishes, up to the 20000 limit passed to PumpUntil;
  // the threads are joined only after that.
  EXPECT_TRUE(PumpUntil([&] { return done.load() == kThreads; }, 20000));
  for (auto& th : threads) th.join();
  std::map<int, int> next;
  int total = 0;
  // Lines read "t<thread> <index>". The thread id is one digit because kThreads is 4, so the index
  // always starts at offset 3.
  for (const auto& l : fe->lines()) {
    // Lines that did not come from the threads are skipped.
    if (l.text.size() < 2 || l.text[0] != 't') continue;
    const int t = l.text[1] - '0';
    const int i = std::stoi(l.text.substr(3));
    // next defaults to 0 for each thread, so each thread must start at 0 and count up by one.
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
    ++total;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

}  // namespace
}  // namespace vanta::output
