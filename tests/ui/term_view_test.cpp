/*
 * Tests the terminal view's parts: screen layout, the wrapped view, scroll clamping, accelerator
 * tables and key resolution. WrappedView breaks a TextView's lines into rows of a given width and
 * hands each row back as pieces that point at their run's format. Sync reports whether anything
 * was rebuilt, and stats() counts full reads, appends and wrapped lines to show how much work a
 * sync did. The central test drives a TextView through appends, front trims, middle edits and
 * clears. It checks that a view kept up to date step by step matches one built afresh.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/file_set.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "support/core_fixture.h"

#include "output/text_view.h"
#include "ui/accelerators.h"
#include "ui/term_view.h"
#include "ui/terminal.h"

namespace vanta::ui {
namespace {

TEST(Layout, RegionsFromSmallToLarge) {
  struct Case {
    int rows, cols, nick_width;
    Rect text, nicks;
  } cases[] = {
      {24, 80, 0, {1, 0, 21, 80}, {}},
      {24, 80, 12, {1, 0, 21, 67}, {1, 68, 21, 12}},
      {24, 80, 40, {1, 0, 21, 59}, {1, 60, 21, 20}},  // a quarter of the width at most
      {24, 39, 12, {1, 0, 21, 39}, {}},               // too narrow for a nick list
      {300, 1000, 16, {1, 0, 297, 983}, {1, 984, 297, 16}},
      {2, 80, 0, {1, 0, 0, 80}, {}},
  };
  // The title takes row 0 and the window list and input line the last two rows, so 24 rows leave
  // 21 text rows from row 1. A nick pane costs its width plus one separator column: 80 - 12 - 1 =
  // 67.
  for (const auto& c : cases) {
    const Layout l = ComputeLayout(c.rows, c.cols, c.nick_width);
    EXPECT_EQ(l.text, c.text) << c.rows << "x" << c.cols;
    EXPECT_EQ(l.nicks, c.nicks) << c.rows << "x" << c.cols;
    EXPECT_EQ(l.input, (Rect{c.rows - 1, 0, 1, c.cols}));
  }
  const Layout l = ComputeLayout(24, 80, 0);
  EXPECT_EQ(l.title, (Rect{0, 0, 1, 80}));
  EXPECT_EQ(l.windows, (Rect{22, 0, 1, 80}));
}

// Moving the caret to the end before setting its format makes each call a separate run with its
// own colour and boldness.
void Append(output::TextView& v, std::string_view text, uint32_t colour = 0, bool bold = false) {
  output::CharFormat f;
  f.colour = colour;
  f.bold = bold;
  v.CaretToEnd();
  v.SetCaretFormat(f);
  v.InsertText(text);
}

TEST(WrappedView, LinesWrapAndKeepTheirFormats) {
  output::TextView v;
  Append(v, "hello ");
  Append(v, "world", 255, true);
  Append(v, "\r\n");
  Append(v, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n");
  Append(v, "last line without an end");
  WrappedView w;
  // At 8 columns "hello world" breaks after the blank, which stays at the row's end. The three
  // ideographs take 6 cells and fit on one row.
  ASSERT_TRUE(w.Sync(v, 8));
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < w.RowCount(); ++r) rows.push_back(w.RowText(r));
  EXPECT_EQ(rows, (std::vector<std::string>{"hello ", "world", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "last ",
                                            "line ", "without ", "an end"}));
  std::vector<WrappedView::Piece> pieces;
  w.Row(1, pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, "world");
  EXPECT_EQ(pieces[0].format->colour, 255u);
  EXPECT_TRUE(pieces[0].format->bold);
  // Nothing changed: no rebuild. A new width or new text: rebuilt.
  EXPECT_FALSE(w.Sync(v, 8));
  EXPECT_TRUE(w.Sync(v, 40));
  EXPECT_EQ(w.RowCount(), 3u);
  Append(v, "\r\nmore");
  EXPECT_TRUE(w.Sync(v, 40));
  EXPECT_EQ(w.RowCount(), 4u);
}

TEST(WrappedView, ARowSpanningSeveralRuns) {
  output::TextView v;
  Append(v, "ab", 1);
  Append(v, "cd", 2);
  Append(v, "ef", 3);
  WrappedView w;
  w.Sync(v, 3);
  std::vector<WrappedView::Piece> pieces;
  // At 3 columns the second row "def" crosses a run boundary, so it comes back as two pieces.
  w.Row(1, pieces);  // "def"
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "d");
  EXPECT_EQ(pieces[0].format->colour, 2u);
  EXPECT_EQ(pieces[1].text, "ef");
  EXPECT_EQ(pieces[1].format->colour, 3u);
}

TEST(WrappedView, PlaceholdersAndControlBytesAreVisible) {
  output::TextView v;
  Append(v, "a\x01" "b ");
  v.InsertPicture(3, "[picture]");
  WrappedView w;
  w.Sync(v, 80);
  // The control byte is drawn as its visible control picture, and the picture placeholder as its
  // text.
  EXPECT_EQ(w.RowText(0), "a\xE2\x90\x81" "b [picture]");
}

// Every row of a view as text with the colour and boldness of its pieces.
std::vector<std::string> Rows(WrappedView& w, std::size_t back, int height) {
  std::vector<WrappedView::RowRef> refs;
  w.Page(&back, height, &refs);
  std::vector<std::string> rows;
  std::vector<WrappedView::Piece> pieces;
  for (const auto& r : refs) {
    w.Row(r, pieces);
    std::string row;
    for (const auto& p : pieces)
      row += "<" + std::to_string(p.format->colour) + (p.format->bold ? "b" : "") + ">" + DisplayText(p.text);
    rows.push_back(row);
  }
  return rows;
}

// A view kept up to date step by step shows what a view read afresh shows: appends (also to an
// unfinished line), trims of the front (whole lines, inside a line, inside a line with a
// placeholder or a split UTF-8 sequence), edits in the middle, clearing and width changes.
TEST(WrappedView, KeptUpToDateLikeReadAfresh) {
  using Step = std::function<void(output::TextView&)>;
  auto add = [](std::string text, uint32_t colour = 0, bool bold = false) -> Step {
    return [=](output::TextView& v) { Append(v, text, colour, bold); };
  };
  // A trim deletes n bytes from the front, so it may cut inside a line, a placeholder's line or a
  // UTF-8 sequence split over two appends.
  auto trim = [](std::size_t n) -> Step { return [=](output::TextView& v) { v.DeleteRange(0, n); }; };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"appends",
       {add("one two three four five six\r\n"), add("seven ", 3), add("eight", 4, true), add(" nine\r\n"),
        add("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E wide \xE6\x97\xA5\xE6\x9C\xAC\r\n"), add("\r\n\r\n"),
        add("unfinished "), add("line goes on"), add(" and on\r\nnext", 5), add("e\xCC\x81 combining\r\n")}},
      {"trims",
       {add("alpha beta gamma delta\r\nepsilon zeta eta theta\r\n"), trim(3), add("iota kappa\r\n", 2),
        trim(20), trim(1), add("lambda mu nu xi omicron pi rho\r\n"), trim(26), trim(2), add("sigma")}},
      {"trim into a line with a placeholder",
       {add("first line here\r\nab "), [](output::TextView& v) { v.InsertPicture(1, "[picture]"); },
        add(" cd ef gh\r\nthird line\r\n"), trim(18), add("more\r\n"), trim(3)}},
      {"trim into a line with a split UTF-8 sequence",
       {add("x\xE6\x97"), add("\xA5 yz uvw\r\n", 2), add("tail\r\n"), trim(2), add("again\r\n"), trim(1)}},
      {"edits in the middle and clearing",
       {add("one\r\ntwo\r\nthree\r\n"),
        [](output::TextView& v) {
          v.SetCaret(4);
          v.InsertText("inserted ");
        },
        add("four\r\n"), [](output::TextView& v) { v.DeleteRange(2, 8); }, add("five\r\n"),
        [](output::TextView& v) { v.Clear(); }, add("after clearing\r\n")}},
      {"trim everything",
       {add("short\r\nlines\r\n"), trim(12), add("new start\r\n"), trim(100), add("x")}},
  };
  for (const auto& c : cases) {
    for (int width : {7, 12, 40}) {
      output::TextView v;
      // paged is only ever asked for a few rows, so it wraps lazily; whole is asked for every row.
      // Both must match a fresh view after every step.
      WrappedView paged, whole;  // one shows small pages only, the other every row each time
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        c.steps[i](v);
        paged.Sync(v, width);
        whole.Sync(v, width);
        WrappedView fresh;
        fresh.Sync(v, width);
        const auto expected = Rows(fresh, 0, 1000);
        EXPECT_EQ(Rows(whole, 0, 1000), expected) << c.name << " width " << width << " step " << i;
        EXPECT_EQ(Rows(paged, 0, 2), Rows(fresh, 0, 2)) << c.name << " width " << width << " step " << i;
        EXPECT_EQ(Rows(paged, 1, 3), Rows(fresh, 1, 3)) << c.name << " width " << width << " step " << i;
      }
      // A new width breaks the kept lines again.
      paged.Sync(v, width + 5);
      WrappedView fresh;
      fresh.Sync(v, width + 5);
      EXPECT_EQ(Rows(paged, 0, 1000), Rows(fresh, 0, 1000)) << c.name << " width " << width + 5;
    }
  }
}

TEST(WrappedView, AppendsAndTrimsReadOnlyTheNewText) {
  output::TextView v;
  for (int i = 0; i < 100; ++i) Append(v, "line " + std::to_string(i) + " with a few words\r\n", i % 3);
  WrappedView w;
  w.Sync(v, 12);
  std::size_t back = 0;
  std::vector<WrappedView::RowRef> refs;
  w.Page(&back, 5, &refs);
  const uint64_t wrapped = w.stats().lines_wrapped;
  // Showing a 5-row page wraps only the lines it needs, not all 100.
  EXPECT_LT(wrapped, 10u);  // only the lines of the page
  for (int i = 0; i < 50; ++i) {
    Append(v, "more text\r\n");
    // Each step appends one short line and trims 7 bytes at the front, as a capped scrollback
    // does. This must stay an append of one new row, without a full reread.
    v.DeleteRange(0, 7);
    ASSERT_TRUE(w.Sync(v, 12));
    EXPECT_EQ(w.AddedRows(), 1u);
  }
  EXPECT_EQ(w.stats().full_reads, 1u);
  EXPECT_EQ(w.stats().appends, 50u);
  EXPECT_LT(w.stats().lines_wrapped - wrapped, 60u);
  // A selection changes no text, so Sync reports nothing rebuilt. An insert in the middle does
  // force a second full read, with no added rows.
  v.SetSelection(3, 9);  // selecting changes no text
  EXPECT_FALSE(w.Sync(v, 12));
  v.SetCaret(3);
  v.InsertText("x");
  ASSERT_TRUE(w.Sync(v, 12));
  EXPECT_EQ(w.stats().full_reads, 2u);
  EXPECT_EQ(w.AddedRows(), 0u);
}

TEST(Scrolling, FirstVisibleRow) {
  std::size_t back = 0;
  // With 100 rows and 20 shown, back 0 starts at row 80. Back 500 is clamped to 80, and when all
  // rows fit back is reset to 0.
  EXPECT_EQ(FirstVisibleRow(100, 20, &back), 80u);
  back = 30;
  EXPECT_EQ(FirstVisibleRow(100, 20, &back), 50u);
  back = 500;  // clamped to the top
  EXPECT_EQ(FirstVisibleRow(100, 20, &back), 0u);
  EXPECT_EQ(back, 80u);
  back = 5;
  EXPECT_EQ(FirstVisibleRow(10, 20, &back), 0u);  // everything fits: never scrolled
  EXPECT_EQ(back, 0u);
}

TEST(Accelerators, TableText) {
  AcceleratorTable t;
  const int bad = t.Parse(
      "# comment\n"
      "; another\n"
      "\n"
      "ctrl+alt+x = /say hi\r\n"
      "F5=/motd\n"
      "Shift+F13 = /nothing\n"  // no such key
      "Hyper+A = /nothing\n"    // no such modifier
      "Ctrl++ = /plus\n"
      "no equals sign\n"
      "PageUp =\n"              // no command
      "F5 = /lusers\n");        // a later binding wins
  // The four bad lines are the unknown key, the unknown modifier, the line without "=" and the
  // empty command. Comments, blank lines and the repeated F5 are not counted, leaving three
  // bindings.
  EXPECT_EQ(bad, 4);
  EXPECT_EQ(t.size(), 3u);
  Key k;
  k.code = KeyCode::Char;
  k.ch = 'x';
  k.mods = kModCtrl | kModAlt;
  ASSERT_NE(t.Find(k), nullptr);
  EXPECT_EQ(*t.Find(k), "/say hi");
  k = {};
  k.code = KeyCode::F5;
  EXPECT_EQ(*t.Find(k), "/lusers");
  k = {};
  k.code = KeyCode::Char;
  k.ch = '+';
  k.mods = kModCtrl;
  EXPECT_EQ(*t.Find(k), "/plus");
  // Names are trimmed, modifiers put in Ctrl, Alt, Shift order and key names capitalised; a name
  // with no key after "+" gives "".
  EXPECT_EQ(NormaliseKeyName(" alt+shift+pageup "), "Alt+Shift+PageUp");
  EXPECT_EQ(NormaliseKeyName("Alt+Ctrl+a"), "Ctrl+Alt+A");
  EXPECT_EQ(NormaliseKeyName("Ctrl+"), "");
}

TEST(Accelerators, MainTableFirstThenTheWindowKind) {
  Accelerators a;
  a.SetTable("MENU_MAIN", "F1 = /main\n");
  a.SetTable("MENU_CHANNEL", "F1 = /channel\nF2 = /names\n");
  a.SetTable("MENU_DCC", "F2 = /dcc\n");
  Key f1, f2;
  f1.code = KeyCode::F1;
  f2.code = KeyCode::F2;
  // The main table is searched first, then the kind's table: kind 2 reads the channel table, and
  // kind 4 or any unknown kind the DCC table.
  EXPECT_EQ(*a.Lookup(2, f1), "/main");
  EXPECT_EQ(*a.Lookup(2, f2), "/names");
  EXPECT_EQ(*a.Lookup(4, f2), "/dcc");
  EXPECT_EQ(*a.Lookup(99, f2), "/dcc");  // any other kind uses the DCC table
  EXPECT_EQ(a.Lookup(1, f2), nullptr);
}

// The keymap: the accelerator tables come first in the input line only; the debugger console falls
// back to the text prompt's keys; every built-in key runs an action the terminal has.
TEST(Keymap, ResolveOrderAndBuiltInActions) {
  Accelerators a;
  a.SetTable("MENU_MAIN", "Ctrl+A = /away\n");
  a.SetTable("MENU_QUERY", "Enter = /say\n");
  Key ctrl_a;
  ctrl_a.code = KeyCode::Char;
  ctrl_a.ch = 'a';
  ctrl_a.mods = kModCtrl;
  Key enter;
  enter.code = KeyCode::Enter;
  Key ctrl_u = ctrl_a;
  ctrl_u.ch = 'u';
  Key f4;
  f4.code = KeyCode::F4;
  struct Case {
    const char* name;
    KeyContext context;
    int kind;
    const Key& key;
    std::string_view command;
  } cases[] = {
      {"main table first", KeyContext::kInputLine, 2, ctrl_a, "/away"},
      {"kind table", KeyContext::kInputLine, 3, enter, "/say"},
      {"built in after the tables", KeyContext::kInputLine, 2, enter, "@submit"},
      {"dialogs ignore the tables", KeyContext::kTextPrompt, 2, ctrl_a, "@home"},
      {"console keys", KeyContext::kDebugConsole, 0, enter, "@debug-submit"},
      {"console falls back to the prompt", KeyContext::kDebugConsole, 0, ctrl_u, "@kill-to-start"},
      {"a question has no editing keys", KeyContext::kYesNo, 0, ctrl_u, ""},
      {"unbound", KeyContext::kInputLine, 2, f4, ""},
  };
  // Resolve gives a bound command, an @-named built-in action, or "" when nothing applies. Only
  // the input line consults the tables; kind 3 selects the query table here.
  for (const auto& c : cases) EXPECT_EQ(a.Resolve(c.context, c.kind, c.key), c.command) << c.name;

  for (const KeyBinding& b : BuiltInKeys()) EXPECT_TRUE(IsTerminalAction(b.command)) << b.command;
  for (std::string_view name : {"@redraw", "@next-window", "@previous-window", "@scroll-top", "@scroll-bottom"})
    EXPECT_TRUE(IsTerminalAction(name)) << name;
  EXPECT_FALSE(IsTerminalAction("@no-such-action"));
}

TEST(Accelerators, ShippedTablesParse) {
  test::TempDir home;
  platform::SetProgramDir(home.path());
  // VANTA_BIN, if set, names the directory the resource library is loaded from; every shipped
  // table must parse with no bad line.
  if (const char* bin = getenv("VANTA_BIN")) platform::SetLibraryDir(bin);
  ASSERT_TRUE(config::LoadResourceLibrary());
  for (const char* name : {"MENU_MAIN", "MENU_SERVER", "MENU_CHANNEL", "MENU_QUERY", "MENU_DCC"}) {
    auto data = config::FindResource("ACCELERATOR", name);
    ASSERT_TRUE(data) << name;
    AcceleratorTable t;
    EXPECT_EQ(t.Parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())), 0) << name;
  }
  Accelerators a;
  a.Load();
  Key f2;
  f2.code = KeyCode::F2;
  ASSERT_NE(a.Lookup(1, f2), nullptr);
  EXPECT_EQ(*a.Lookup(1, f2), "/motd");
}

}  // namespace
}  // namespace vanta::ui
