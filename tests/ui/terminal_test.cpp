// The terminal front end on a pseudo terminal: keys in, lines to the input handler, scrolling,
// dialogs, and the terminal restored after a crash.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "config/file_set.h"
#include "config/options.h"
#include "config/user_status.h"
#include "core/debug_console.h"
#include "core/special_occasions.h"
#include "dispatch/dispatch_channels.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/pty.h"
#include "ui/terminal.h"
#include "ui/typing_guard.h"

namespace vanta::ui {
namespace {

struct Typed {
  int window;
  std::string line;
  bool literally;
};

class TerminalTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    server = MakeServerWindow("127.0.0.1", 1, "me");
    channel = MakeWindow("#chan", sessions::kChannelWindow, server);
    sessions::WindowTable::Get().Activate(channel);
    SetInputHandler([this](int w, std::string_view line, bool literally) {
      typed.push_back({w, std::string(line), literally});
    });
    TerminalOptions o;
    o.in_fd = o.out_fd = pty.slave();
    o.term = "xterm-256color";
    o.signals = false;
    auto t = std::make_unique<Terminal>(o);
    ASSERT_TRUE(t->ok());
    term = t.get();
    core::Install(std::move(t));
  }
  void TearDown() override {
    core::Install(nullptr);  // restores the terminal
    SetInputHandler(nullptr);
    CoreTest::TearDown();
  }

  test::Pty pty;
  Terminal* term = nullptr;
  int server = -1, channel = -1;
  std::vector<Typed> typed;
};

TEST_F(TerminalTest, EnterRunsTheLineAndAltEnterSaysItLiterally) {
  term->Feed("hello");
  term->Feed("\r");
  term->Feed("/join #x\x1b\r");
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].window, channel);
  EXPECT_EQ(typed[0].line, "hello");
  EXPECT_FALSE(typed[0].literally);
  EXPECT_EQ(typed[1].line, "/join #x");
  EXPECT_TRUE(typed[1].literally);
  term->Feed("\r");  // an empty line runs nothing
  EXPECT_EQ(typed.size(), 2u);
}

TEST_F(TerminalTest, EditingKeysAndHistoryPerWindow) {
  term->Feed("hello wrld\x1b[D\x1b[D\x1b[D");  // three to the left
  term->Feed("o");
  term->Feed("\x05 again\r");                   // Ctrl+E, then more
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "hello world again");
  term->Feed("one two\x17\x17x\r");             // Ctrl+W twice
  EXPECT_EQ(typed.back().line, "x");
  term->Feed("\x1b[A\x1b[A\r");                 // Up twice: the older line again
  EXPECT_EQ(typed.back().line, "hello world again");
  // Another window has its own history.
  term->Feed("\x1b" "1");
  EXPECT_EQ(sessions::WindowTable::Get().Active(), server);
  term->Feed("\x1b[A\r");
  EXPECT_EQ(typed.back().line, "hello world again");  // unchanged: nothing to recall there
  EXPECT_EQ(typed.size(), 3u);
}

// "/autotype" and "/eval" fill an input line: the last line waits there to be edited, earlier lines
// go into that window's history, and nothing runs until Enter.
TEST_F(TerminalTest, InputTextSetByACommandIsEditedAndRunLikeTyped) {
  term->SetInputText(sessions::WindowTable::Get().Info(channel), "first\r\nsecond\r\nlast");
  EXPECT_TRUE(typed.empty());
  EXPECT_TRUE(term->InputLineHasText(sessions::WindowTable::Get().Info(channel)));
  term->Feed(" one\r");
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "last one");
  term->Feed("\x1b[A\x1b[A\r");  // Up twice: past "last one", the line before the last
  EXPECT_EQ(typed.back().line, "second");
  // Another window's input line is its own.
  term->SetInputText(sessions::WindowTable::Get().Info(server), "elsewhere");
  term->Feed("\r");
  EXPECT_EQ(typed.size(), 2u);
  term->Feed("\x1b" "1\r");
  EXPECT_EQ(typed.back().line, "elsewhere");
}

TEST_F(TerminalTest, WindowSwitchingKeys) {
  auto& t = sessions::WindowTable::Get();
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  term->Feed("\x1b" "3");
  EXPECT_EQ(t.Active(), query);
  term->Feed("\x0e");  // Ctrl+N wraps to the first
  EXPECT_EQ(t.Active(), server);
  term->Feed("\x10");  // Ctrl+P
  EXPECT_EQ(t.Active(), query);
  term->Feed("\x1b[1;3D");  // Alt+Left
  EXPECT_EQ(t.Active(), channel);
  term->Feed("\x1b" "9");  // no ninth window: nothing happens
  EXPECT_EQ(t.Active(), channel);
}

// Windows past the tenth: Alt+Q..Alt+P for 11 to 20, Alt+J for any number, Alt+A for the most
// urgent activity; Alt+S shows the menu of the user statuses.
TEST_F(TerminalTest, KeysForWindowsBeyondTenAndTheStatusMenu) {
  auto& t = sessions::WindowTable::Get();
  std::vector<int> rooms;  // windows 3..12
  for (int i = 3; i <= 12; ++i) rooms.push_back(MakeWindow("#room" + std::to_string(i), sessions::kChannelWindow, server));
  term->Feed("\x1b" "w");
  EXPECT_EQ(t.Active(), rooms.back());
  term->Feed("\x1b" "q");
  EXPECT_EQ(t.Active(), rooms[8]);
  term->Feed("\x1b" "j");
  term->Feed("4\r");
  EXPECT_EQ(t.Active(), rooms[1]);
  term->Feed("\x1b" "j" "99\r");  // no such window: said in the window the user stays in
  EXPECT_EQ(t.Active(), rooms[1]);
  EXPECT_NE(output::OutputOf(rooms[1])->view.PlainText().find("There is no window 99: the windows are numbered 1 to 12."),
            std::string::npos);
  term->Feed("\x1b" "j" "x\r");   // not a number
  EXPECT_EQ(t.Active(), rooms[1]);
  EXPECT_NE(output::OutputOf(rooms[1])->view.PlainText().find("type a window number"), std::string::npos);

  auto out = [](int w) { return output::OutputOf(w); };
  out(rooms[3])->new_text.store(1);
  out(rooms[7])->new_text.store(1);
  out(rooms[7])->mention.store(1);
  term->Feed("\x1b" "a");  // the mention first
  EXPECT_EQ(t.Active(), rooms[7]);
  term->Feed("\x1b" "a");
  EXPECT_EQ(t.Active(), rooms[3]);
  term->Feed("\x1b" "a");  // nothing left: it stays
  EXPECT_EQ(t.Active(), rooms[3]);

  // Private messages and mentions are one tier, taken in the order of the window list after the
  // active window; plain text comes after both, even the window right next to the active one.
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  t.Activate(rooms[8]);
  out(rooms[9])->new_text.store(1);
  out(query)->new_text.store(1);
  out(rooms[2])->new_text.store(1);
  out(rooms[2])->mention.store(1);
  for (int expected : {query, rooms[2], rooms[9]}) {
    term->Feed("\x1b" "a");
    EXPECT_EQ(t.Active(), expected);
  }

  // The status menu: a digit picks; Down and Enter pick the next after the current one; q closes it.
  SetPref("status-673", "SetNickChange", "0");
  SetPref("status-674", "SetNickChange", "0");
  term->Feed("\x1b" "s");
  term->Feed("3");
  ASSERT_TRUE(config::CurrentStatus());
  EXPECT_EQ(config::CurrentStatus()->number, 673);
  term->Feed("\x1b" "s");
  term->Feed("\x1b[B\r");
  EXPECT_EQ(config::CurrentStatus()->number, 674);
  term->Feed("\x1b" "s" "q");
  EXPECT_EQ(config::CurrentStatus()->number, 674);
  term->Feed("typed\r");  // the keys went to the dialogs, not to the input line
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "typed");
  const std::size_t from = pty.output().size();
  term->Render(true);
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    shown = pty.output().find("Back soon", from) != std::string::npos;
    if (!shown) usleep(10000);
  }
  EXPECT_TRUE(shown) << "the status line names the status";
}

TEST_F(TerminalTest, TextTypedInOneWindowStaysThere) {
  term->Feed("draft");
  term->Feed("\x1b" "1");
  EXPECT_FALSE(term->InputLineHasText({server, sessions::WindowTable::Get().Slot(server)->id, 1, ""}));
  EXPECT_TRUE(term->InputLineHasText({channel, sessions::WindowTable::Get().Slot(channel)->id, 2, ""}));
  term->Feed("\x1b" "2\r");
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "draft");
}

TEST_F(TerminalTest, MultiLinePasteRunsEachLine) {
  term->Feed("say: ");
  term->Feed("\x1b[200~one\r\ntwo\n\nthree\x1b[201~");
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].line, "say: one");
  EXPECT_EQ(typed[1].line, "two");
  // The unfinished last line waits in the input line.
  term->Feed("!\r");
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(typed[2].line, "three!");
  // A paste of one line is just typed.
  term->Feed("\x1b[200~just text\x1b[201~");
  EXPECT_EQ(typed.size(), 3u);
}

// More than a few pasted lines wait for the user's answer: Esc (or n) sends nothing and leaves the
// input line as it was, Enter sends them all and keeps the unfinished rest in the input line.
TEST_F(TerminalTest, ALongPasteAsksFirst) {
  std::string paste;
  for (int i = 1; i <= 20; ++i) paste += "line " + std::to_string(i) + "\n";
  paste += "rest";
  const std::string bracketed = "\x1b[200~" + paste + "\x1b[201~";
  struct Case {
    const char* name;
    std::string answer;
    std::size_t sent;
  } cases[] = {{"Esc", "\x1b[27;1u", 0}, {"n", "n", 0}, {"Enter", "\r", 20}, {"y", "y", 20}};
  for (const auto& c : cases) {
    typed.clear();
    term->Feed("draft");
    term->Feed(bracketed);
    EXPECT_TRUE(typed.empty()) << c.name << ": nothing goes before the answer";
    term->Feed(c.answer);
    ASSERT_EQ(typed.size(), c.sent) << c.name;
    if (c.sent) {
      EXPECT_EQ(typed.front().line, "draftline 1") << c.name;
      EXPECT_EQ(typed.back().line, "line 20") << c.name;
      EXPECT_EQ(typed.back().window, channel) << c.name;
    }
    // The input line: the rest of the paste after sending, the draft after cancelling.
    term->Feed("!\r");
    ASSERT_FALSE(typed.empty()) << c.name;
    EXPECT_EQ(typed.back().line, c.sent ? "rest!" : "draft!") << c.name;
  }
  // Five lines are sent at once.
  typed.clear();
  term->Feed("\x1b[200~a\nb\nc\nd\ne\n\x1b[201~");
  EXPECT_EQ(typed.size(), 5u);
}

// A timed prompt that opens while the user types: the keys of that typing (Enter among them) go on
// to the input line, the prompt keeps its offered text. Once the user has paused, it takes keys.
TEST_F(TerminalTest, ATimedPromptDoesNotTakeTheKeysOfALineBeingTyped) {
  auto& loop = platform::UiLoop::Get();
  term->Feed("hel");
  loop.Post([this] { term->Feed("lo\r"); });
  EXPECT_EQ(term->AskTextTimed("Nick", "Nick in use, another:", "guest42", 300), std::nullopt);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "hello");
  // Idle before it opened: the prompt has the keys, typing replaces its offer.
  std::this_thread::sleep_for(std::chrono::milliseconds(TypingGuard::kPauseMs + 50));
  loop.Post([this] { term->Feed("mine\r"); });
  EXPECT_EQ(term->AskTextTimed("Nick", "Nick in use, another:", "guest42", 5000), "mine");
  EXPECT_EQ(typed.size(), 1u);
}

// The templates' markers (a character between 0x12 bytes: the first symbol font of "symbol.dat") are
// drawn as the characters that font has there; other text keeps its characters.
TEST_F(TerminalTest, SymbolMarkersAreDrawnAsTheirCharacters) {
  {
    // Two records: "OpenSymbol" (laid out as the Symbol font) and "DejaVu Sans".
    std::string records(120, '\0');
    records.replace(28, 10, "OpenSymbol");
    records.replace(60 + 28, 11, "DejaVu Sans");
    records[23] = records[60 + 23] = 2;
    FILE* f = fopen(platform::ResolvePath(config::FileSetPath("symbol.dat")).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(records.data(), 1, records.size(), f);
    fclose(f);
  }
  output::ShowText(channel, "\x12\xAE\x12 bob joined, \xAE stays", -1, 0);
  output::ShowText(channel, "\x12\x12@\x12 a second font's marker", -1, 0);
  term->Render(true);
  std::string all;
  for (const std::string& row : term->TextRows()) all += row + "\n";
  EXPECT_NE(all.find("\xE2\x86\x92 bob joined, \xC2\xAE stays"), std::string::npos) << all;
  EXPECT_NE(all.find("@ a second font's marker"), std::string::npos) << all;
}

TEST_F(TerminalTest, TabCompletesFromTheNickList) {
  dispatch::NickListReplace(channel, {"@alice", "+bob", "carol"});
  term->Feed("al\t\r");
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "alice: ");
  // A query completes its partner; "QuickCompleteS" follows a nick that starts the line.
  const int qs = config::OptionIndex("General", "QuickCompleteS");
  ASSERT_GE(qs, 0);
  config::SetOptionText(qs, ": ");
  const int query = MakeWindow("dave", sessions::kQueryWindow, server);
  sessions::WindowTable::Get().Activate(query);
  term->Feed("da\t\r");
  EXPECT_EQ(typed.back().line, "dave: ");
  term->Feed("hi d\t\r");
  EXPECT_EQ(typed.back().line, "hi dave ");
  config::SetOptionText(qs, "");
}

// A channel of 100,000 members: the nick list shows the entries that fit at its top and counts the
// rest, and follows changes.
TEST_F(TerminalTest, ABigNickListShowsItsTopAndCountsTheRest) {
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back("member" + std::to_string(i));
  names.push_back("@chief");
  dispatch::NickListReplace(channel, names);
  term->Render(true);
  // 30 rows: the nick list has 27, the last says how many more there are.
  std::size_t from = 0;  // the output of the frame looked at starts here
  auto shown = [&](const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (pty.output().find(text, from) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  };
  EXPECT_TRUE(shown("+99975 more"));
  EXPECT_TRUE(shown("chief"));  // its prefix is drawn in its own colour
  dispatch::NickListInsert(channel, "+newcomer");
  from = pty.output().size();
  term->Render(true);  // a whole frame, so the text is not only the cells that changed
  EXPECT_TRUE(shown("+99976 more"));
  EXPECT_TRUE(shown("newcomer"));
}

TEST_F(TerminalTest, PageUpScrollsAndNewTextDoesNotMoveThePage) {
  for (int i = 0; i < 200; ++i) output::ShowText(channel, "line " + std::to_string(i), -1, 0);
  term->Render(false);
  EXPECT_EQ(term->ScrolledBack(), 0u);
  term->Feed("\x1b[5~");
  term->Render(false);
  const std::size_t back = term->ScrolledBack();
  EXPECT_GT(back, 10u);
  auto out = output::OutputOf(channel);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->view.ScrolledAway());
  EXPECT_TRUE(term->SmartScroll());
  output::ShowText(channel, "a new line", -1, 0);
  term->Render(false);
  EXPECT_EQ(term->ScrolledBack(), back + 1);  // the page stays where the user put it
  term->Feed("\x1b[6~\x1b[6~\x1b[6~");
  term->Render(false);
  EXPECT_EQ(term->ScrolledBack(), 0u);
  EXPECT_FALSE(out->view.ScrolledAway());
}

// A double click of the left or middle button in the text is the active window's double-click
// occasion, with the window's name; F6 and Shift+F6 raise them without a mouse. Clicks too slow, too
// far apart, of different buttons or outside the text are no double click; the wheel scrolls.
TEST_F(TerminalTest, DoubleClicksAndTheirKeysRaiseTheWindowsOccasions) {
  platform::FakeClock clock(50000);
  std::vector<std::string> raised;
  core::SpecialSubscription listen([&raised](const core::SpecialOccasion& o) {
    raised.push_back(std::string(o.name) + " " + std::to_string(o.window) + " " + std::string(o.arguments));
    return core::SpecialLock::kNotLocked;
  });
  const std::string left = "\x1b[<0;5;3M\x1b[<0;5;3m", middle = "\x1b[<1;5;3M\x1b[<1;5;3m";
  struct Case {
    const char* what;
    std::vector<std::string> clicks;  // each fed 100 ms after the one before
    std::vector<std::string> raised;
  };
  const std::string near_left = "\x1b[<0;6;3M\x1b[<0;6;3m", other_row = "\x1b[<0;5;4M\x1b[<0;5;4m";
  const std::string in_input_line = "\x1b[<0;5;30M\x1b[<0;5;30m";  // the last of 30 rows
  const Case cases[] = {
      {"left twice", {left, left}, {"WindowDoubleClick 1 #chan"}},
      {"middle twice", {middle, middle}, {"WindowMiddleDoubleClick 1 #chan"}},
      {"a column apart", {left, near_left}, {"WindowDoubleClick 1 #chan"}},
      {"three times: one double click", {left, left, left}, {"WindowDoubleClick 1 #chan"}},
      {"another row", {left, other_row}, {}},
      {"two buttons", {left, middle}, {}},
      {"in the input line", {in_input_line, in_input_line}, {}},
      {"F6", {"\x1b[17~"}, {"WindowDoubleClick 1 #chan"}},
      {"Shift+F6", {"\x1b[17;2~"}, {"WindowMiddleDoubleClick 1 #chan"}},
  };
  for (const Case& c : cases) {
    raised.clear();
    for (const std::string& click : c.clicks) {
      term->Feed(click);
      clock.Advance(100);
    }
    EXPECT_EQ(raised, c.raised) << c.what;
    clock.Advance(1000);  // the next case starts afresh
  }
  raised.clear();
  term->Feed(left);
  clock.Advance(601);
  term->Feed(left);
  EXPECT_TRUE(raised.empty()) << "too slow";

  for (int i = 0; i < 200; ++i) output::ShowText(channel, "line " + std::to_string(i), -1, 0);
  term->Render(false);
  term->Feed("\x1b[<64;5;3M\x1b[<64;5;3M");
  term->Render(false);
  EXPECT_EQ(term->ScrolledBack(), 6u);
  term->Feed("\x1b[<65;5;3M");
  term->Render(false);
  EXPECT_EQ(term->ScrolledBack(), 3u);
}

// A flood of lines draws frames at a bounded rate, not once a line; lines into a window not shown
// only draw when its activity mark changes; a key draws at once; the last line is shown in the end.
TEST_F(TerminalTest, AFloodOfTextDrawsFramesNotLines) {
  auto& loop = platform::UiLoop::Get();
  const int other = MakeWindow("#other", sessions::kChannelWindow, server);
  sessions::WindowTable::Get().Activate(channel);
  auto settle = [&] {
    const uint32_t start = platform::Ticks();
    while (static_cast<int32_t>(platform::Ticks() - start) < 60) loop.RunOnce(5);
  };
  settle();
  struct Case {
    const char* name;
    int window;
    uint64_t max_extra;  // frames beyond one per 20 ms
  } cases[] = {{"shown window", channel, 3}, {"window not shown", other, 1}};
  for (const auto& c : cases) {
    const uint64_t before = term->Frames();
    const uint32_t start = platform::Ticks();
    for (int i = 0; i < 300; ++i) {
      output::ShowText(c.window, std::string(c.name) + " line " + std::to_string(i), -1, 0);
      loop.RunOnce(0);
    }
    const uint64_t drawn = term->Frames() - before;
    const auto elapsed = static_cast<uint64_t>(static_cast<int32_t>(platform::Ticks() - start));
    if (c.window == channel) EXPECT_LE(drawn, elapsed / 20 + c.max_extra) << c.name << " in " << elapsed << " ms";
    else EXPECT_LE(drawn, c.max_extra) << c.name;
    settle();
  }
  // The last frame came after the last line.
  const auto rows = term->TextRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.back().find("shown window line 299"), std::string::npos) << rows.back();
  const uint64_t before = term->Frames();
  term->Feed("k");
  loop.RunOnce(0);
  EXPECT_EQ(term->Frames(), before + 1);  // no waiting for a frame
}

TEST_F(TerminalTest, YesNoAndTextDialogsAnswerFromTheKeyboard) {
  auto& loop = platform::UiLoop::Get();
  loop.Post([this] { term->Feed("y"); });
  EXPECT_TRUE(term->AskYesNo("VantaIRC", "Really?", false));
  loop.Post([this] { term->Feed("\x1b"); });
  EXPECT_FALSE(term->AskYesNo("VantaIRC", "Really?", true));
  loop.Post([this] { term->Feed("\r"); });
  EXPECT_TRUE(term->AskYesNo("VantaIRC", "Default yes", true));
  loop.Post([this] { term->Feed("\x15new value\r"); });  // Ctrl+U clears the pre-filled text
  EXPECT_EQ(term->AskText("Nick", "New nick:", "old", false), std::optional<std::string>("new value"));
  loop.Post([this] { term->Feed("secret\r"); });
  EXPECT_EQ(term->AskText("Login", "Password:", "", true), std::optional<std::string>("secret"));
  EXPECT_EQ(pty.output().find("secret"), std::string::npos);  // masked
  loop.Post([this] { term->Feed("\x1b"); });
  EXPECT_EQ(term->AskText("Nick", "New nick:", "old", false), std::nullopt);
  EXPECT_EQ(term->AskTextTimed("Nick", "New nick:", "old", 50), std::nullopt);  // nobody answers
  // Typing after the dialogs goes to the input line again.
  term->Feed("after\r");
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "after");
}

TEST_F(TerminalTest, ResultViewsAreOverlaysThatEscapeCloses) {
  auto slot = sessions::WindowTable::Get().Slot(server);
  core::WindowInfo info{server, slot->id, 1, slot->Name()};
  EXPECT_TRUE(term->OpenResultView(info, core::FrontEnd::ResultView::ChannelList));
  term->ResultViewAddRow(info, core::FrontEnd::ResultView::ChannelList, {"#one", "5", "first topic"});
  term->Render(false);
  term->Feed("typed");  // the view has the keyboard while it is open
  term->Feed("\x1b");
  // The lone ESC is flushed by a short timer.
  auto& loop = platform::UiLoop::Get();
  const uint32_t start = platform::Ticks();
  while (static_cast<int32_t>(platform::Ticks() - start) < 100) loop.RunOnce(10);
  term->Feed("x\r");
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].line, "x");
}

TEST_F(TerminalTest, TheDebuggerConsoleHasItsOwnInputLineAndKeys) {
  EXPECT_TRUE(term->HasDebugConsole());
  core::SetDebugConsoleWaiting(true);
  core::DebugConsoleClear();
  EXPECT_TRUE(term->DebugConsoleOpen("VantaIRC Script Debugger"));
  EXPECT_FALSE(term->DebugConsoleOpen("VantaIRC Script Debugger"));  // shown already
  term->DebugConsolePrint("[*] Ready at line: #break.\r\n");
  term->Render(false);
  term->Feed("watch x\r");
  term->Feed("\x1b[19~");  // F8
  term->Feed("\x1b[20~");  // F9
  auto take = [] {
    auto next = core::DebugConsoleTake();
    return next && *next ? **next : std::string("<none>");
  };
  EXPECT_EQ(take(), "watch x");
  EXPECT_EQ(take(), "STEP");
  EXPECT_EQ(take(), "EXIT");
  EXPECT_TRUE(typed.empty());  // nothing reached the window's input
  EXPECT_TRUE(PumpUntil([&] { return pty.output().find("Ready at line: #break.") != std::string::npos; }, 5000));
  // Escape closes it: the waiting session hears so, and keys go to the window again.
  term->Feed("\x1b");
  auto& loop = platform::UiLoop::Get();
  const uint32_t start = platform::Ticks();
  while (static_cast<int32_t>(platform::Ticks() - start) < 100) loop.RunOnce(10);
  auto closed = core::DebugConsoleTake();
  ASSERT_TRUE(closed.has_value());
  EXPECT_FALSE(closed->has_value());
  core::SetDebugConsoleWaiting(false);
  term->Feed("x\r");
  ASSERT_EQ(typed.size(), 1u);
}

// ---- every key of the keymap, with the modifiers it ignores ----

// Modifier bits of the xterm parameter (the parameter is 1 + these).
constexpr int kS = 1, kA = 2, kC = 4;
// CSI forms: arrows, Home and End by letter; the others by number and "~"; keys and characters by
// code point and "u".
std::string Letter(char final, int mods) {
  return mods ? "\x1b[1;" + std::to_string(1 + mods) + final : std::string("\x1b[") + final;
}
std::string Tilde(int n, int mods) {
  return "\x1b[" + std::to_string(n) + (mods ? ";" + std::to_string(1 + mods) : std::string()) + "~";
}
std::string Code(int code, int mods) { return "\x1b[" + std::to_string(code) + ";" + std::to_string(1 + mods) + "u"; }

// The line "abc def" is typed (cursor at its end), `before` moves in it, the key is pressed, "X" is
// typed and the line is run.
TEST_F(TerminalTest, EditingKeysWithEveryModifierTheyIgnore) {
  struct Case {
    std::string name, before, key, expected;
  };
  const std::string home = "\x1b[H";
  std::vector<Case> cases;
  for (int m : {0, kS, kC, kC | kS}) {
    const std::string tag = " mods " + std::to_string(m);
    cases.push_back({"Left" + tag, "", Letter('D', m), m & kC ? "abc Xdef" : "abc deXf"});
    cases.push_back({"Right" + tag, home, Letter('C', m), m & kC ? "abcX def" : "aXbc def"});
    cases.push_back({"Home" + tag, "", Letter('H', m), "Xabc def"});
    cases.push_back({"End" + tag, home, Letter('F', m), "abc defX"});
  }
  // Alt+Home and Alt+End belong to the accelerator tables (none are loaded here).
  for (int m : {kA, kA | kS, kA | kC, kA | kC | kS}) {
    const std::string tag = " mods " + std::to_string(m);
    cases.push_back({"Home" + tag, "", Letter('H', m), "abc defX"});
    cases.push_back({"End" + tag, home, Letter('F', m), "Xabc def"});
  }
  for (int m = 0; m < 8; ++m) {
    const std::string tag = " mods " + std::to_string(m);
    cases.push_back({"Delete" + tag, home, Tilde(3, m), "Xbc def"});
    cases.push_back({"Backspace" + tag, "", m ? Code(127, m) : "\x7f", m & (kA | kC) ? "abc X" : "abc deX"});
    cases.push_back({"Insert" + tag, "", Tilde(2, m), "abc defX"});
    cases.push_back({"F5" + tag, "", Tilde(15, m), "abc defX"});
    cases.push_back({"Escape" + tag, "", Code(27, m), "abc defX"});
  }
  cases.push_back({"Alt+Backspace", "", "\x1b\x7f", "abc X"});
  // Control keys, also with Alt and Shift.
  for (const std::string& ctrl_a : {std::string("\x01"), std::string("\x1b\x01"), Code('a', kC | kS),
                                    Code('a', kC | kA | kS), Code('A', kC)})
    cases.push_back({"Ctrl+A as " + ctrl_a.substr(1), "", ctrl_a, "Xabc def"});
  cases.push_back({"Ctrl+E", home, "\x05", "abc defX"});
  cases.push_back({"Ctrl+Alt+E", home, "\x1b\x05", "abc defX"});
  cases.push_back({"Ctrl+K", home + "\x1b[C", "\x0b", "aX"});
  cases.push_back({"Ctrl+U", "\x1b[D", "\x15", "Xf"});
  cases.push_back({"Ctrl+W", "", "\x17", "abc X"});
  cases.push_back({"Ctrl+Y", "\x17", "\x19", "abc defX"});
  cases.push_back({"Ctrl+D with text", home, "\x04", "Xbc def"});
  cases.push_back({"Ctrl+Shift+D with text", home, Code('d', kC | kS), "Xbc def"});
  // The formatting keys type the codes other clients read (the "CommonCodes" default).
  cases.push_back({"Ctrl+B", "", "\x02", "abc def\x02X"});
  cases.push_back({"Ctrl+C", home, "\x03", "\x03Xabc def"});
  cases.push_back({"Ctrl+]", "", "\x1d", "abc def\x1dX"});
  cases.push_back({"Ctrl+_", "", "\x1f", "abc def\x1fX"});
  cases.push_back({"Ctrl+V", "", "\x16", "abc def\x16X"});
  cases.push_back({"Ctrl+O", "", "\x0f", "abc def\x0fX"});
  cases.push_back({"Ctrl+Shift+B", "", Code('b', kC | kS), "abc def\x02X"});
  for (const char* unbound : {"\x06", "\x07", "\x1a", "\x1c"})
    cases.push_back({"unbound Ctrl key " + std::to_string(unbound[0]), "", std::string(unbound, 1), "abc defX"});
  cases.push_back({"Ctrl+Space", "", std::string("\0", 1), "abc defX"});
  cases.push_back({"Ctrl+Alt+1", "", Code('1', kC | kA), "abc defX"});
  // Alt keys.
  cases.push_back({"Alt+B", "", "\x1b" "b", "abc Xdef"});
  cases.push_back({"Alt+Shift+B", "", Code('b', kA | kS), "abc Xdef"});
  cases.push_back({"Alt with an upper-case B", "", "\x1b" "B", "abc defX"});
  cases.push_back({"Alt+F", home, "\x1b" "f", "abcX def"});
  cases.push_back({"Alt+D", home, "\x1b" "d", "X def"});
  cases.push_back({"Alt+X", "", "\x1b" "x", "abc defX"});
  cases.push_back({"Alt+!", "", "\x1b!", "abc defX"});
  // Characters.
  cases.push_back({"Shift+a", "", Code('a', kS), "abc defaX"});
  cases.push_back({"a two-byte character", "", "\xc3\xa9", "abc def\xc3\xa9X"});
  cases.push_back({"a byte that is not UTF-8", "", "\xff", "abc def\xffX"});

  for (const auto& c : cases) {
    const std::size_t before = typed.size();
    term->Feed("abc def");
    term->Feed(c.before);
    term->Feed(c.key);
    term->Feed("X\r");
    ASSERT_EQ(typed.size(), before + 1) << c.name;
    EXPECT_EQ(typed.back().line, c.expected) << c.name;
    EXPECT_EQ(typed.back().window, channel) << c.name;
    EXPECT_FALSE(typed.back().literally) << c.name;
  }
}

TEST_F(TerminalTest, EnterTabAndHistoryWithEveryModifier) {
  dispatch::NickListReplace(channel, {"alice"});
  for (int m = 0; m < 8; ++m) {
    const std::string tag = "mods " + std::to_string(m);
    term->Feed("x");
    term->Feed(m ? Code(13, m) : "\r");
    ASSERT_FALSE(typed.empty()) << tag;
    EXPECT_EQ(typed.back().line, "x") << tag;
    EXPECT_EQ(typed.back().literally, (m & kA) != 0) << tag;
    // Only a plain Tab completes.
    term->Feed("al");
    term->Feed(m == 0 ? "\t" : m == kS ? "\x1b[Z" : m == kA ? "\x1b\t" : Code(9, m));
    term->Feed("\r");
    EXPECT_EQ(typed.back().line, m == 0 ? "alice: " : "al") << tag;
  }
  // Up and Down browse the history with any modifier but Alt.
  for (int m : {0, kS, kC, kC | kS}) {
    const std::string tag = "mods " + std::to_string(m);
    term->Feed("first\r");
    term->Feed("second\r");
    term->Feed("draft");
    term->Feed(Letter('A', m));
    term->Feed(Letter('A', m));
    term->Feed(Letter('B', m));
    term->Feed("!\r");
    EXPECT_EQ(typed.back().line, "second!") << tag;
    term->Feed("draft");
    term->Feed(Letter('A', m));
    term->Feed(Letter('B', m));
    term->Feed("\r");
    EXPECT_EQ(typed.back().line, "draft") << tag;  // the line being written comes back
  }
}

TEST_F(TerminalTest, WindowKeysWithEveryModifier) {
  auto& t = sessions::WindowTable::Get();
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  struct Case {
    std::string name, key;
    int from, to;
  };
  std::vector<Case> cases;
  for (int m : {kA, kA | kS, kA | kC, kA | kC | kS}) {
    const std::string tag = " mods " + std::to_string(m);
    cases.push_back({"Left" + tag, Letter('D', m), channel, server});
    cases.push_back({"Right" + tag, Letter('C', m), channel, query});
    cases.push_back({"Up" + tag, Letter('A', m), server, query});  // wraps to the last
    cases.push_back({"Down" + tag, Letter('B', m), query, server});
  }
  for (const std::string& next : {std::string("\x0e"), std::string("\x1b\x0e"), Code('n', kC | kS)})
    cases.push_back({"Ctrl+N", next, channel, query});
  for (const std::string& prev : {std::string("\x10"), std::string("\x1b\x10")})
    cases.push_back({"Ctrl+P", prev, channel, server});
  cases.push_back({"Alt+1", "\x1b" "1", query, server});
  cases.push_back({"Alt+2", "\x1b" "2", server, channel});
  cases.push_back({"Alt+Shift+3", Code('3', kA | kS), server, query});
  cases.push_back({"Alt+0, no tenth window", "\x1b" "0", channel, channel});
  cases.push_back({"Ctrl+Alt+1 is no window key", Code('1', kA | kC), channel, channel});
  for (const auto& c : cases) {
    t.Activate(c.from);
    term->Feed(c.key);
    EXPECT_EQ(t.Active(), c.to) << c.name;
  }
}

TEST_F(TerminalTest, PageKeysScrollWithEveryModifier) {
  for (int i = 0; i < 200; ++i) output::ShowText(channel, "line " + std::to_string(i), -1, 0);
  term->Render(false);
  for (int m = 0; m < 8; ++m) {
    term->Feed(Tilde(5, m));
    term->Render(false);
    const std::size_t back = term->ScrolledBack();
    EXPECT_GT(back, 10u) << m;
    term->Feed(Tilde(6, m));
    term->Render(false);
    EXPECT_EQ(term->ScrolledBack(), 0u) << m;
  }
}

// Ctrl+D only deletes, also on an empty line; Ctrl+Q ends the program, at once while no server is
// connected (the question when one is is in the tmux tests).
TEST_F(TerminalTest, CtrlDDeletesAndCtrlQQuits) {
  auto& loop = platform::UiLoop::Get();
  term->Feed("x\x1b[H\x04");  // deletes the x
  term->Feed("\x04\x04");
  EXPECT_FALSE(loop.QuitRequested());
  term->Feed("\x11");
  EXPECT_TRUE(loop.QuitRequested());
  EXPECT_TRUE(typed.empty());
}

// The dialogs' keys: every answer key of a yes/no question, the editing keys of a text prompt
// (with the modifiers they ignore), and the keys that close a message.
TEST_F(TerminalTest, DialogKeysWithEveryModifier) {
  auto& loop = platform::UiLoop::Get();
  struct YesNo {
    std::string name, keys;
    bool default_answer, expected;
  };
  const std::vector<YesNo> yes_no = {
      {"y", "y", false, true},
      {"Y", "Y", false, true},
      {"Alt+y", "\x1b" "y", false, true},
      {"n", "n", true, false},
      {"N", "N", true, false},
      {"Alt+n", "\x1b" "n", true, false},
      {"Ctrl+Y is no answer", "\x19\r", false, false},
      {"Enter keeps the default", "\r", true, true},
      {"Ctrl+Enter", Code(13, kC), true, true},
      {"Escape", Code(27, 0), true, false},
      {"Shift+Escape", Code(27, kS), true, false},
      {"Tab toggles", "\t\r", false, true},
      {"Shift+Tab toggles", "\x1b[Z\r", false, true},
      {"Left toggles", "\x1b[D\r", true, false},
      {"Ctrl+Right toggles", Letter('C', kC) + "\r", true, false},
      {"other keys do nothing", "x\x1b[A\r", true, true},
  };
  for (const auto& c : yes_no) {
    loop.Post([this, keys = c.keys] { term->Feed(keys); });
    EXPECT_EQ(term->AskYesNo("VantaIRC", "Really?", c.default_answer), c.expected) << c.name;
  }
  struct Text {
    std::string name, keys;
    std::optional<std::string> expected;
  };
  std::vector<Text> text = {
      {"Ctrl+A", "\x01" "X\r", "Xold text"},
      {"Ctrl+Alt+A", "\x1b\x01" "X\r", "Xold text"},
      {"Ctrl+E", "\x1b[H\x05X\r", "old textX"},
      {"Ctrl+K", "\x1b[H\x1b[C\x0bX\r", "oX"},
      {"Ctrl+U", "\x1b[D\x15X\r", "Xt"},
      {"Ctrl+W", "\x17X\r", "old X"},
      {"Ctrl+Y does nothing", "\x17\x19X\r", "old X"},
      // The offered text is replaced by the first character typed or pasted; a move keeps it.
      {"typing replaces the offer", "alice\r", "alice"},
      {"a paste replaces the offer", "\x1b[200~bob\x1b[201~\r", "bob"},
      {"Enter takes the offer", "\r", "old text"},
      {"Alt+x is not typed", "\x1b" "xX\r", "X"},
      {"Shift+a is typed", Code('a', kS) + "\r", "a"},
      {"Escape cancels", "X" + Code(27, 0), std::nullopt},
      {"Ctrl+Enter accepts", "X" + Code(13, kC), "X"},
  };
  for (int m = 0; m < 8; ++m) {
    const std::string tag = " mods " + std::to_string(m);
    text.push_back({"Left" + tag, Letter('D', m) + "X\r", "old texXt"});
    text.push_back({"Right" + tag, "\x1b[H" + Letter('C', m) + "X\r", "oXld text"});
    text.push_back({"Home" + tag, Letter('H', m) + "X\r", "Xold text"});
    text.push_back({"End" + tag, "\x1b[H" + Letter('F', m) + "X\r", "old textX"});
    text.push_back({"Delete" + tag, "\x1b[H" + Tilde(3, m) + "X\r", "Xld text"});
    text.push_back({"Backspace" + tag, (m ? Code(127, m) : "\x7f") + "X\r", "old texX"});
  }
  for (const auto& c : text) {
    loop.Post([this, keys = c.keys] { term->Feed(keys); });
    EXPECT_EQ(term->AskText("Nick", "New nick:", "old text", false), c.expected) << c.name;
  }
  // A message or a result view closes with Enter, Escape or a plain q (with any modifier for the
  // first two); other keys leave it open. A view has the keyboard while it is open.
  auto slot = sessions::WindowTable::Get().Slot(server);
  const core::WindowInfo info{server, slot->id, 1, slot->Name()};
  const std::string stay = "Q" + Code('q', kS) + "\x1b" "q" + Code('q', kC) + " " + Letter('A', 0) + Tilde(6, kS);
  for (const std::string& close : {std::string("\r"), Code(27, 0), std::string("q"), Code(13, kA), Code(27, kC)}) {
    typed.clear();
    ASSERT_TRUE(term->OpenResultView(info, core::FrontEnd::ResultView::Links));
    term->Feed(stay);
    EXPECT_TRUE(typed.empty()) << close.substr(1);
    term->Feed(close);
    term->Feed("z\r");
    ASSERT_EQ(typed.size(), 1u) << close.substr(1);
    EXPECT_EQ(typed[0].line, "z") << close.substr(1);
  }
  for (const std::string& close : {std::string("\r"), Code(27, 0), std::string("q")}) {
    loop.Post([this, close] { term->Feed(close); });
    term->MessageBox("VantaIRC", "A message");
  }
  term->Feed("after\r");
  EXPECT_EQ(typed.back().line, "after");
}

TEST_F(TerminalTest, DebuggerConsoleKeysWithModifiers) {
  core::SetDebugConsoleWaiting(true);
  core::DebugConsoleClear();
  ASSERT_TRUE(term->DebugConsoleOpen("VantaIRC Script Debugger"));
  struct Case {
    std::string key, expected;
  };
  const Case cases[] = {{"\x1bOP", "HELP"},          {Tilde(12, kS), "LIST"}, {Tilde(13, kC), "GLIST"},
                        {Tilde(19, 0), "STEP"},      {Tilde(20, kA), "EXIT"}, {Tilde(23, 0), "DIE"},
                        {"ab\x1b[Dc\x01>\r", ">acb"}, {"xy" + Code(127, kA) + "\r", "x"},
                        {"one\x17two" + Code(13, kC), "two"}};
  auto take = [] {
    auto next = core::DebugConsoleTake();
    return next && *next ? **next : std::string("<none>");
  };
  for (const auto& c : cases) {
    term->Feed(c.key);
    EXPECT_EQ(take(), c.expected) << c.key.substr(1);
  }
  // Keys without a binding there (F4, Tab) send nothing.
  term->Feed(Tilde(14, 0) + "\t");
  EXPECT_EQ(take(), "<none>");
  term->Feed(Code(27, kS));  // Shift+Escape closes it too
  auto closed = core::DebugConsoleTake();
  ASSERT_TRUE(closed.has_value());
  EXPECT_FALSE(closed->has_value());
  core::SetDebugConsoleWaiting(false);
  EXPECT_TRUE(typed.empty());
}

// The shipped accelerator tables: the main table in every window, then the window kind's table,
// before the input line's own keys.
TEST_F(TerminalTest, ShippedAcceleratorsComeFirst) {
  const char* bin = getenv("VANTA_BIN");
  if (!bin) GTEST_SKIP() << "VANTA_BIN not set";
  platform::SetLibraryDir(bin);
  ASSERT_TRUE(config::LoadResourceLibrary());
  core::Install(nullptr);  // a terminal reads the tables when it opens
  TerminalOptions o;
  o.in_fd = o.out_fd = pty.slave();
  o.term = "xterm-256color";
  o.signals = false;
  auto fresh = std::make_unique<Terminal>(o);
  ASSERT_TRUE(fresh->ok());
  term = fresh.get();
  core::Install(std::move(fresh));
  auto& t = sessions::WindowTable::Get();
  struct Case {
    int window;
    std::string key, line;
  };
  const Case cases[] = {{server, Tilde(12, 0), "/motd"}, {server, "\x1b[13~", "/lusers"},
                        {channel, "\x1bOQ", "/topic"}};
  for (const auto& c : cases) {
    t.Activate(c.window);
    term->Feed("draft");
    term->Feed(c.key);
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.back().line, c.line);
    EXPECT_EQ(typed.back().window, c.window);
    term->Feed("\x15");
  }
  t.Activate(channel);
  for (int i = 0; i < 200; ++i) output::ShowText(channel, "line " + std::to_string(i), -1, 0);
  term->Render(false);
  term->Feed(Letter('H', kA));  // Alt+Home: the top
  term->Render(false);
  EXPECT_GT(term->ScrolledBack(), 100u);
  term->Feed(Letter('F', kA));  // Alt+End: the bottom
  term->Render(false);
  EXPECT_EQ(term->ScrolledBack(), 0u);
  const uint64_t frames = term->Frames();
  term->Feed("\x0c");  // Ctrl+L: drawn again in full, then the key's own frame
  EXPECT_EQ(term->Frames(), frames + 2);
  config::UnloadResourceLibrary();
}

// A crash signal restores the terminal before the process dies of it.
TEST(TerminalCrash, AbortRestoresTheTerminal) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TerminalOptions o;
    o.in_fd = o.out_fd = slave;
    o.term = "xterm-256color";
    Terminal t(o);
    if (!t.ok()) _exit(3);
    t.Render(true);
    abort();
  }
  std::string out;
  char buf[4096];
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  for (;;) {  // what is still buffered
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::size_t on = out.find("\x1b[?2004h"), off = out.rfind("\x1b[?2004l");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(on, off);
  EXPECT_NE(out.find("\x1b[?1049l", off), std::string::npos);  // left the alternate screen
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
  close(slave);
  close(master);
}

}  // namespace
}  // namespace vanta::ui
