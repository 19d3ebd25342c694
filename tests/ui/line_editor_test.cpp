/*
 * Tests the single-line input editor, the input history, the Tab completer and the setting-name
 * candidates for "/set", all without a terminal. Editing cases are tables: Make builds an editor
 * with a given text and cursor, one operation runs, and Show renders the result with "|" at the
 * cursor so that text and cursor are checked in one string. The completer tests call Complete
 * repeatedly on the same editor, because each further call cycles to the next match until an edit
 * ends the cycle.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ui/completion.h"
#include "ui/line_editor.h"

namespace vanta::ui {
namespace {

// "|" marks the cursor in the expected texts.
std::string Show(const LineEditor& ed) {
  // The cursor is a byte offset into the UTF-8 text, so the marker lands between bytes; the
  // editor's own moves keep it on a character boundary.
  std::string s = ed.text();
  s.insert(ed.cursor(), "|");
  return s;
}

// Set leaves the cursor at the end of the new text (Set("new") then Insert("s") gives "news|"), so
// SetCursor must come after Set or the chosen cursor would be lost.
LineEditor Make(std::string_view text, std::size_t cursor) {
  LineEditor ed;
  ed.Set(text);
  ed.SetCursor(cursor);
  return ed;
}

TEST(LineEditor, EditingKeys) {
  using Op = std::function<void(LineEditor&)>;
  struct Case {
    const char* name;
    const char* text;
    std::size_t cursor;
    Op op;
    const char* expect;
  } cases[] = {
      {"insert", "helo", 3, [](LineEditor& e) { e.Insert("l"); }, "hell|o"},
      {"left over a wide character", "a\xE6\x97\xA5", 4, [](LineEditor& e) { e.Left(); }, "a|\xE6\x97\xA5"},
      {"right over an emoji", "\xF0\x9F\x98\x80x", 0, [](LineEditor& e) { e.Right(); }, "\xF0\x9F\x98\x80|x"},
      {"left at the start", "ab", 0, [](LineEditor& e) { e.Left(); }, "|ab"},
      {"right at the end", "ab", 2, [](LineEditor& e) { e.Right(); }, "ab|"},
      {"home", "abc", 2, [](LineEditor& e) { e.Home(); }, "|abc"},
      {"end", "abc", 1, [](LineEditor& e) { e.End(); }, "abc|"},
      {"backspace removes a whole character", "x\xC3\xA9", 3, [](LineEditor& e) { e.Backspace(); }, "x|"},
      {"backspace at the start", "ab", 0, [](LineEditor& e) { e.Backspace(); }, "|ab"},
      {"backspace over an invalid byte", "a\xE9", 2, [](LineEditor& e) { e.Backspace(); }, "a|"},
      {"delete", "abc", 1, [](LineEditor& e) { e.Delete(); }, "a|c"},
      {"delete at the end", "abc", 3, [](LineEditor& e) { e.Delete(); }, "abc|"},
      {"kill to end (Ctrl+K)", "hello world", 5, [](LineEditor& e) { e.KillToEnd(); }, "hello|"},
      {"kill to start (Ctrl+U)", "hello world", 6, [](LineEditor& e) { e.KillToStart(); }, "|world"},
      {"delete word back (Ctrl+W)", "say hello  ", 11, [](LineEditor& e) { e.DeleteWordBack(); }, "say |"},
      {"delete word back mid-word", "say hello", 7, [](LineEditor& e) { e.DeleteWordBack(); }, "say |lo"},
      {"delete word forward (Alt+D)", "say hello there", 3, [](LineEditor& e) { e.DeleteWordForward(); }, "say| there"},
      {"word left", "one two three", 13, [](LineEditor& e) { e.WordLeft(); }, "one two |three"},
      {"word right", "one two three", 0, [](LineEditor& e) { e.WordRight(); }, "one| two three"},
      {"yank what was killed", "hello world", 5,
       [](LineEditor& e) {
         // KillToEnd at 5 removes " world" and keeps it; Home moves to 0; Yank inserts the kept
         // text there, leaving the cursor after it: " world|hello".
         e.KillToEnd();
         e.Home();
         e.Yank();
       },
       " world|hello"},
      {"set cursor inside a character moves to its start", "\xE6\x97\xA5", 2, [](LineEditor&) {}, "|\xE6\x97\xA5"},
  };
  // A fresh editor per case, so no kill buffer or offer carries over from an earlier case.
  for (const auto& c : cases) {
    LineEditor ed = Make(c.text, c.cursor);
    c.op(ed);
    EXPECT_EQ(Show(ed), c.expect) << c.name;
  }
}

// A prompt's offered text: typing or pasting replaces it, every other edit or move keeps it (and
// ends the offer, so the next character is inserted).
TEST(LineEditor, OfferedTextIsReplacedByTheFirstInsert) {
  using Op = std::function<void(LineEditor&)>;
  struct Case {
    const char* name;
    Op op;
    const char* expect;
    bool still_offered;
  } cases[] = {
      {"untouched", [](LineEditor&) {}, "vanta|", true},
      {"typing replaces it", [](LineEditor& e) { e.Insert("a"); e.Insert("lice"); }, "alice|", false},
      {"a paste replaces it", [](LineEditor& e) { e.Insert("bob"); }, "bob|", false},
      {"an empty insert keeps it", [](LineEditor& e) { e.Insert(""); }, "vanta|", false},
      {"End, then typing appends", [](LineEditor& e) { e.End(); e.Insert("2"); }, "vanta2|", false},
      {"Left, then typing inserts", [](LineEditor& e) { e.Left(); e.Insert("x"); }, "vantx|a", false},
      {"Home", [](LineEditor& e) { e.Home(); }, "|vanta", false},
      {"Backspace edits it", [](LineEditor& e) { e.Backspace(); e.Insert("o"); }, "vanto|", false},
      {"Ctrl+U empties it", [](LineEditor& e) { e.KillToStart(); e.Insert("z"); }, "z|", false},
      {"Set ends the offer", [](LineEditor& e) { e.Set("new"); e.Insert("s"); }, "news|", false},
  };
  for (const auto& c : cases) {
    LineEditor ed;
    // An offer shows the text with the cursor at its end ("vanta|"); whether the first Insert
    // replaces it depends on offered().
    ed.Offer("vanta");
    ASSERT_TRUE(ed.offered()) << c.name;
    c.op(ed);
    EXPECT_EQ(Show(ed), c.expect) << c.name;
    EXPECT_EQ(ed.offered(), c.still_offered) << c.name;
  }
  // With nothing offered there is nothing to replace, so offered() stays false and a later Insert
  // simply inserts.
  LineEditor empty;
  empty.Offer("");
  EXPECT_FALSE(empty.offered());  // nothing to replace
}

TEST(LineEditor, LengthIsCappedWithoutSplittingACharacter) {
  LineEditor ed;
  // One free byte is left: the two-byte é is refused whole (Insert returns false, size unchanged),
  // "y" then fills the line to kMaxBytes, and "z" is refused.
  ed.Set(std::string(LineEditor::kMaxBytes - 1, 'x'));
  EXPECT_FALSE(ed.Insert("\xC3\xA9"));  // two bytes do not fit into one
  EXPECT_EQ(ed.text().size(), LineEditor::kMaxBytes - 1);
  EXPECT_TRUE(ed.Insert("y"));
  EXPECT_FALSE(ed.Insert("z"));
  EXPECT_EQ(ed.text().size(), LineEditor::kMaxBytes);
}

TEST(LineEditor, VisiblePartFollowsTheCursor) {
  LineEditor ed;
  ed.Set(std::string(100, 'a'));
  // The cursor sits at the end after Set; 100 - start characters plus one cursor cell must fit 20
  // cells, so start is at least 81.
  const std::size_t start = ed.VisibleStart(20);
  EXPECT_GT(start, 80u);            // the end of the line is visible
  EXPECT_LE(100 - start + 1, 20u);  // and the cursor cell fits
  ed.Home();
  EXPECT_EQ(ed.VisibleStart(20), 0u);
  // Wide characters: the cursor after 30 ideographs (60 cells) in a 20-cell field.
  std::string wide;
  // Each ideograph is three bytes and two cells wide: 90 bytes, 60 cells.
  for (int i = 0; i < 30; ++i) wide += "\xE6\x97\xA5";
  ed.Set(wide);
  // With the cursor at the end, at most 9 ideographs (18 cells) plus the cursor cell fit, so ws is
  // a multiple of 3 and at least 63.
  const std::size_t ws = ed.VisibleStart(20);
  EXPECT_EQ(ws % 3, 0u);  // at a character boundary
  EXPECT_LE((wide.size() - ws) / 3 * 2 + 1, 20u);
}

TEST(InputHistory, BrowsingKeepsTheDraft) {
  InputHistory h;
  std::string out;
  // An empty history has nothing older, so Older returns false and leaves out unset.
  EXPECT_FALSE(h.Older("draft", &out));
  h.Add("first");
  h.Add("second");
  // Adding the same text right after itself stores it once, and an empty line is ignored, so only
  // two entries remain.
  h.Add("second");  // a repeat is kept once
  h.Add("");        // empty lines are not kept
  EXPECT_EQ(h.size(), 2u);
  // The first Older keeps "draft" as the line being written; walking back with Newer past the
  // newest entry returns it.
  ASSERT_TRUE(h.Older("draft", &out));
  EXPECT_EQ(out, "second");
  ASSERT_TRUE(h.Older(out, &out));
  EXPECT_EQ(out, "first");
  EXPECT_FALSE(h.Older(out, &out));  // the oldest: stays
  ASSERT_TRUE(h.Newer(&out));
  EXPECT_EQ(out, "second");
  ASSERT_TRUE(h.Newer(&out));
  EXPECT_EQ(out, "draft");  // back to what was being written
  EXPECT_FALSE(h.Newer(&out));
}

TEST(InputHistory, KeepsTheNewestEntries) {
  InputHistory h;
  for (std::size_t i = 0; i < InputHistory::kMaxEntries + 10; ++i) h.Add("line " + std::to_string(i));
  EXPECT_EQ(h.size(), InputHistory::kMaxEntries);
  std::string out, last;
  while (h.Older(last, &out)) last = out;
  EXPECT_EQ(last, "line 10");
}

TEST(NickCompleter, Cases) {
  // Mode prefixes are stripped before matching and the match ignores case, so "BO" finds "+Bob"
  // and completes to "Bob".
  const std::vector<std::string> nicks = {"@Alice", "@alfred", "+Bob", "bobby", "carol"};
  struct Case {
    const char* name;
    const char* text;  // cursor at the end
    std::string start_suffix, text_suffix;
    int tabs;
    const char* expect;  // "|" marks the cursor; nullptr: nothing completed
  } cases[] = {
      {"start of line, default suffix: addressed", "al", "", "", 1, "Alice: |"},
      {"inside the text, default suffix", "hi al", "", "", 1, "hi Alice |"},
      {"start of line, QuickCompleteS", "al", ": ", ", ", 1, "Alice: |"},
      {"inside the text, QuickCompleteT", "hi al", ": ", ", ", 1, "hi Alice, |"},
      {"case ignored, prefix skipped", "BO", "", "", 1, "Bob: |"},
      {"second tab: next match", "al", ":", "", 2, "alfred:|"},
      {"tabs wrap around", "al", ":", "", 3, "Alice:|"},
      {"no match", "zed", "", "", 1, nullptr},
      {"empty word", "hello ", "", "", 1, nullptr},
  };
  for (const auto& c : cases) {
    LineEditor ed;
    ed.Set(c.text);
    NickCompleter comp;
    bool ok = false;
    // Each call after the first cycles to the next match in list order: "al" gives Alice, then
    // alfred, then wraps to Alice; with empty suffixes a word at the line start gets ": " and one
    // inside the text gets " ".
    for (int i = 0; i < c.tabs; ++i) ok = comp.Complete(ed, nicks, c.start_suffix, c.text_suffix);
    if (!c.expect) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(ed.text(), c.text) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_EQ(Show(ed), c.expect) << c.name;
    }
  }
}

TEST(NickCompleter, CompletesInTheMiddleAndRestartsAfterEditing) {
  LineEditor ed;
  ed.Set("hi ca, bye");
  // The cursor stands after "ca" in the middle of the line; only the word before the cursor is
  // replaced and the text after it stays.
  ed.SetCursor(5);
  NickCompleter comp;
  const std::vector<std::string> nicks = {"carol", "cat"};
  ASSERT_TRUE(comp.Complete(ed, nicks, ":", ""));
  EXPECT_EQ(Show(ed), "hi carol |, bye");
  ASSERT_TRUE(comp.Complete(ed, nicks, ":", ""));
  EXPECT_EQ(Show(ed), "hi cat |, bye");
  // Typing ends the cycle: the next Tab completes the new word.
  ed.Insert("b");
  ed.Backspace();
  ed.Backspace();
  ed.Insert("x");
  EXPECT_FALSE(comp.Complete(ed, nicks, ":", ""));
}

TEST(NickCompleter, QueryPartnerAndBareNicks) {
  // Every leading mode symbol is dropped and the order is kept.
  EXPECT_EQ(CompletionCandidates({"@op", "+voice", "plain", ".owner", "%half"}),
            (std::vector<std::string>{"op", "voice", "plain", "owner", "half"}));
}

TEST(SettingNames, OnlyTheNameWordOfASetLineCompletes) {
  const struct {
    const char* line;
    bool names;
  } cases[] = {
      {"/set Quit", true},      {"/SET q", true},           {"/set -clear Qu", true},
      {"/set -default Qu", true}, {"/set ", false},         {"/set QuitMsg ", false},
      {"/set QuitMsg bye", false}, {"/settle x", false},     {"hello /set q", false},
      {"/set -clear", false},
  };
  // Candidates come only when the cursor is in a non-empty name word right after "/set" (any case,
  // optionally after -clear or -default); an empty word, a later word or another command yields
  // none.
  for (const auto& c : cases)
    EXPECT_EQ(!SettingNameCandidates(c.line, std::string_view(c.line).size()).empty(), c.names) << c.line;
  // Completed through the nick completer: a key alone, with a blank after it; Tab again cycles.
  LineEditor ed;
  ed.Set("/set QuitM");
  NickCompleter comp;
  // Passing " " as both suffixes makes the completed setting name end with a single blank,
  // wherever the word is.
  ASSERT_TRUE(comp.Complete(ed, SettingNameCandidates(ed.text(), ed.cursor()), " ", " "));
  EXPECT_EQ(Show(ed), "/set QuitMsg |");
}

}  // namespace
}  // namespace vanta::ui
