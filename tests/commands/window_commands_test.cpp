// The window commands: the window-set selectors on their own, and typed lines with their effects on
// the windows, the wire and the front end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <fstream>
#include <map>

#include "commands/execute_line.h"
#include "commands/run_command.h"
#include "commands/window_commands.h"
#include "commands/window_set.h"
#include "commands_fixture.h"
#include "output/show_text.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;

// ---- the selectors -------------------------------------------------------------------------------

// Two servers: 0 "irc.a" with #a, bob and #b; 4 "irc.b" with #far; a DCC chat.
const std::vector<WindowEntry> kTable = {
    {0, 10, sessions::kServerWindow, 0, "irc.a", false},     {1, 11, sessions::kChannelWindow, 0, "#a", true},
    {2, 12, sessions::kQueryWindow, 0, "bob", false},         {3, 13, sessions::kChannelWindow, 0, "#b", false},
    {4, 14, sessions::kServerWindow, 4, "irc.b", true},      {5, 15, sessions::kChannelWindow, 4, "#far", false},
    {6, 16, sessions::kDccWindow, -1, "peer", false},
};

TEST(WindowSet, SelectorsChooseTheirWindows) {
  struct Case {
    const char* selector;
    SelectorUse use;
    int context;
    std::vector<uint64_t> ids;
    bool no_timestamp;
  };
  const SelectorUse T = SelectorUse::kText, W = SelectorUse::kWindow;
  const Case cases[] = {
      {"*", T, 2, {11, 12, 13}, false},  // the server's windows but the server window
      {"*", W, 2, {10, 11, 12, 13, 14, 15}, false},  // every window of every server
      {"#", T, 2, {11, 13}, false},
      {"#", W, 2, {11, 13}, false},
      {"&", T, 1, {12}, false},
      {"!", T, 2, {12}, false},  // the context window
      {"!", W, 2, {}, false},    // a mask there: no window is named "!"
      {"$", W, 1, {10, 11, 12, 13}, false},
      {"$", T, 1, {}, false},    // a mask for the text commands
      {"?", W, 1, {10, 12, 13, 15, 16}, false},  // every window without unseen text, any server
      {"", W, 3, {13}, false},   // none: the context window
      {"", T, 3, {}, false},
      {"#~", T, 2, {11, 13}, true},
      {"*~", T, 2, {11, 12, 13}, true},
      {"!~", T, 3, {13}, true},
      {"B*~", T, 1, {12}, true},  // a mask, case-insensitive, with the "~" taken off
      {"~", T, 1, {}, true},
      {"#~", W, 1, {}, false},   // no "~" for "/clear" and "/close": a mask that matches nothing
      {"#FAR", T, 1, {}, false}, // another server's window
      {"#FAR", W, 1, {}, false},
      {"i*", W, 1, {10}, false}, // the server window by its name
  };
  for (const Case& c : cases) {
    const WindowSelection s = SelectWindows(c.selector, c.use, kTable, 0, c.context);
    EXPECT_EQ(s.ids, c.ids) << "\"" << c.selector << "\" " << (c.use == T ? "text" : "window");
    EXPECT_EQ(s.no_timestamp, c.no_timestamp) << c.selector;
    EXPECT_TRUE(s.complete) << c.selector;
  }
}

TEST(WindowSet, AChoiceStopsAtItsBudget) {
  const WindowSelection s = SelectWindows("*", SelectorUse::kWindow, kTable, 0, 1, 3);
  EXPECT_EQ(s.ids, (std::vector<uint64_t>{10, 11, 12}));
  EXPECT_EQ(s.tested, 3u);
  EXPECT_FALSE(s.complete);
  // The context window costs one look, whatever the table's size.
  const WindowSelection own = SelectWindows("!", SelectorUse::kText, kTable, 0, 5, 1);
  EXPECT_EQ(own.ids, std::vector<uint64_t>{15});
  EXPECT_TRUE(own.complete);
}

// ---- typed lines -----------------------------------------------------------------------------------

class WindowCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    SetPref("MoreOptions", "TimeStamp", "1");
    SetPref("MoreOptions", "TimeStampFormula", "[T]");
    output::ReloadTextSettings();
    two = MakeWindow("#two", sessions::kChannelWindow, server);
    other = MakeServerWindow("irc.other", 6668, "me2");
    far = MakeWindow("#far", sessions::kChannelWindow, other);
    Settle();
    Fresh();
  }
  // The lines sent since the last call.
  std::vector<std::string> Fresh() {
    const std::vector<std::string> all = Sent();
    std::vector<std::string> out(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return out;
  }
  std::size_t seen_ = 0;
  // The windows by name, as they are now.
  std::map<std::string, int> Windows() const {
    std::map<std::string, int> out;
    auto& t = WindowTable::Get();
    for (int n = 0; n < t.Count(); ++n)
      if (auto s = t.Slot(n)) out[s->Name()] = n;
    return out;
  }
  std::string ViewText(const std::string& name) {
    const auto w = Windows();
    auto it = w.find(name);
    if (it == w.end()) return "(closed)";
    auto out = output::OutputOf(it->second);
    return out ? out->view.PlainText() : std::string();
  }
  int two = -1, other = -1, far = -1;
};

const char* const kAllWindows[] = {"irc.test", "#chan", "bob", "#two", "irc.other", "#far"};

TEST_F(WindowCommandsTest, TypedLinesAndTheirEffects) {
  struct Case {
    const char* typed_in;  // window name
    const char* line;
    std::vector<std::string> sent;
    // Each must be among the lines shown: "window<TAB>start of the text", or "window<TAB>*part of it".
    std::vector<std::string> shown;
    std::vector<std::string> cleared;  // windows whose view is empty afterwards; the others keep theirs
    std::vector<std::string> input;    // input lines set ("window:text")
  };
  const Case cases[] = {
      // "/clear" empties the current window only; "$" the current server's windows; "?" every window
      // without unseen text (bob and #far have some); "/clearall" all of them.
      {"#chan", "/clear", {}, {}, {"#chan"}, {}},
      {"#chan", "/clear $", {}, {}, {"irc.test", "#chan", "bob", "#two"}, {}},
      {"#chan", "/clear ?", {}, {}, {"irc.test", "#chan", "#two", "irc.other"}, {}},
      {"bob", "/clearall", {}, {}, {"irc.test", "#chan", "bob", "#two", "irc.other", "#far"}, {}},
      {"bob", "/clear #T*", {}, {}, {"#two"}, {}},
      // "/addtext" writes, sends nothing; "~" leaves out the time stamp; "%s" is the window's name.
      {"bob", "/addtext #~ a note", {}, {"#chan\ta note", "#two\ta note"}, {}, {}},
      {"#chan", "/addtext & hi %s", {}, {"bob\t[T]hi bob"}, {}, {}},
      {"bob", "/addtext ! here", {}, {"bob\t[T]here"}, {}, {}},
      {"bob", "/addtextw #t*~ caf\xc3\xa9", {}, {"#two\tcaf\xc3\xa9"}, {}, {}},
      // "/display", "/say": the text runs in each chosen window, a command there too.
      {"#chan",
       "/display * /me waves",
       {"PRIVMSG #chan :\x01" "ACTION waves\x01", "PRIVMSG bob :\x01" "ACTION waves\x01",
        "PRIVMSG #two :\x01" "ACTION waves\x01"},
       {},
       {},
       {}},
      {"bob", "/say # hi %s", {"PRIVMSG #chan :hi #chan", "PRIVMSG #two :hi #two"}, {}, {}, {}},
      {"bob", "/display ! just here", {"PRIVMSG bob :just here"}, {}, {}, {}},
      {"bob", "/display nomatch hi", {}, {}, {}, {}},
      {"bob", "/display #far hi", {}, {}, {}, {}},  // another server's channel
      // "/achan", "/awin": every channel, every window but the server's.
      {"bob", "/achan /me dances", {"PRIVMSG #chan :\x01" "ACTION dances\x01", "PRIVMSG #two :\x01" "ACTION dances\x01"},
       {}, {}, {}},
      {"irc.test", "/awin hello", {"PRIVMSG #chan :hello", "PRIVMSG bob :hello", "PRIVMSG #two :hello"}, {}, {}, {}},
      // "/autotype": into the input line, nothing runs; an unknown window is named in the window.
      {"#chan", "/autotype bob typed text", {}, {}, {}, {"bob:typed text"}},
      {"#chan", "/autotype nobody x", {}, {"#chan\t*no window \"nobody\""}, {}, {}},
      // "/emulateserver": as if the server had sent the line.
      {"#chan", "/emulateserver :carol!c@h PRIVMSG #chan :emulated", {}, {"#chan\t*emulated"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed_in) + ": " + c.line);
    auto windows = Windows();
    for (const char* name : kAllWindows) {
      const int n = windows.at(name);
      output::ShowText(n, "old", -1, 0);
      auto out = output::OutputOf(n);
      out->new_text.store(std::string(name) == "bob" || std::string(name) == "#far" ? 1 : 0);
    }
    fe->Clear();
    Fresh();
    Type(windows.at(c.typed_in), c.line);
    EXPECT_EQ(Fresh(), c.sent);
    for (const std::string& want : c.shown) {
      const std::string window = want.substr(0, want.find('\t')), text = want.substr(want.find('\t') + 1);
      // The view holds the lines with their time stamps.
      bool found = false;
      const std::string view = ViewText(window);
      for (std::size_t from = 0; from < view.size();) {
        std::size_t end = view.find('\n', from);
        if (end == std::string::npos) end = view.size();
        std::string l = view.substr(from, end - from);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (text[0] == '*' ? l.find(text.substr(1)) != std::string::npos : l.rfind(text, 0) == 0) found = true;
        from = end + 1;
      }
      EXPECT_TRUE(found) << want << " not in:\n" << view;
    }
    for (const char* name : kAllWindows) {
      const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), name) != c.cleared.end();
      if (cleared) EXPECT_EQ(ViewText(name), "") << name;
      else EXPECT_NE(ViewText(name).find("old"), std::string::npos) << name;
    }
    EXPECT_EQ(fe->input_texts(), c.input);
    EXPECT_EQ(WindowTable::Get().Count(), 6) << "no window was opened or closed";
  }
}

TEST_F(WindowCommandsTest, CloseClosesTheChosenWindows) {
  struct Case {
    const char* typed_in;
    const char* line;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"#chan", "/close", {"irc.test", "bob", "#two", "irc.other", "#far"}},
      {"bob", "/close #", {"irc.test", "bob", "irc.other", "#far"}},
      {"bob", "/close &", {"irc.test", "#chan", "#two", "irc.other", "#far"}},
      {"bob", "/close #t*", {"irc.test", "#chan", "bob", "irc.other", "#far"}},
      {"bob", "/close *", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The windows as the fixture made them.
    auto have = Windows();
    if (!have.count("irc.test")) server = MakeServerWindow("irc.test", 6667, "me");
    have = Windows();
    for (const auto& [name, kind, owner] : std::vector<std::tuple<std::string, int, std::string>>{
             {"#chan", sessions::kChannelWindow, "irc.test"}, {"bob", sessions::kQueryWindow, "irc.test"},
             {"#two", sessions::kChannelWindow, "irc.test"}, {"irc.other", sessions::kServerWindow, ""},
             {"#far", sessions::kChannelWindow, "irc.other"}}) {
      have = Windows();
      if (have.count(name)) continue;
      if (kind == sessions::kServerWindow) MakeServerWindow(name, 6668, "me2");
      else MakeWindow(name, kind, have.at(owner));
    }
    Settle();
    Type(Windows().at(c.typed_in), c.line);
    PumpUntil([&] { return static_cast<int>(Windows().size()) == static_cast<int>(c.left.size()); }, 5000);
    std::vector<std::string> left;
    for (const auto& [name, n] : Windows()) left.push_back(name);
    std::vector<std::string> want = c.left;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
  }
}

// The commands run their lines with the chosen window as this thread's context window: the active
// window never changes, and after each line (a refused one too) the context is the typing window's.
TEST_F(WindowCommandsTest, LinesRunInTheChosenWindowWithoutActivatingIt) {
  auto& t = WindowTable::Get();
  platform::UiLoop::Get().CallSync([&] { t.Activate(query); });
  auto font = [&](int n) { return t.Slot(n)->alternate_font.load(); };
  Type(query, "/display # /fixwindow");
  EXPECT_TRUE(font(channel));
  EXPECT_TRUE(font(two));
  EXPECT_FALSE(font(query));
  EXPECT_EQ(t.Active(), query);
  Type(query, "/fixwindow");
  EXPECT_TRUE(font(query));
  Type(query, "/fixwindow #chan *");
  EXPECT_FALSE(font(channel));
  Type(query, "/achan /fixwindow ! *");  // "!" names no window: nothing changes, an error is shown
  EXPECT_TRUE(font(two));
  Type(query, "/achan /fixwindow");
  EXPECT_EQ(t.Active(), query);
  EXPECT_TRUE(font(channel));
  // A worker thread's lines run in their windows too, and leave the user's active window alone.
  Type(query, "/achan /fixwindow ! *");
  Type(query, "/fixwindow #chan *");
  Type(query, "/fixwindow #two *");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ExecuteLine("/achan /fixwindow\r\n", server, query);
    done.store(true);
  });
  PumpUntil([&] { return done.load(); }, 10000);
  worker.join();
  EXPECT_TRUE(font(channel));
  EXPECT_TRUE(font(two));
  EXPECT_EQ(t.Active(), query);
}

// A thousand windows: every selector is one pass over the table, the text commands run once per
// window, and nested levels stay inside their budget.
TEST_F(WindowCommandsTest, AThousandWindows) {
  auto& t = WindowTable::Get();
  for (int i = 0; t.Count() < sessions::WindowTable::kCapacity; ++i)
    ASSERT_GE(MakeWindow("q" + std::to_string(i), sessions::kQueryWindow, server), 0);
  const int queries = t.Count() - 5;  // all but the two servers and three channels
  fe->Clear();
  Type(channel, "/addtext &~ %s");
  EXPECT_EQ(static_cast<int>(fe->lines().size()), queries);
  Type(channel, "/display q99* /fixwindow");
  int fixed = 0, named = 0;
  for (int n = 0; n < t.Count(); ++n) {
    fixed += t.Slot(n)->alternate_font.load() ? 1 : 0;
    named += t.Slot(n)->Name().rfind("q99", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(fixed, named);
  // Two levels over a thousand windows would be a million lines: the nested level runs its share
  // of lines (256) and the rest of the outer lines run nothing.
  fe->Clear();
  Type(channel, "/display & /display & /addtext !~ n");
  EXPECT_EQ(fe->lines().size(), 256u);
  Type(channel, "/clear *");
  for (int n = 0; n < t.Count(); ++n) EXPECT_EQ(output::OutputOf(n)->view.Length(), 0u) << n;
  Type(channel, "/close &");
  PumpUntil([&] { return t.Count() == 5; }, 20000);
  EXPECT_EQ(t.Count(), 5);
}

// ---- /play ----------------------------------------------------------------------------------------

class PlayTest : public WindowCommandsTest {
 protected:
  std::string Write(const std::string& name, const std::string& content, const std::string& dir = "") {
    const std::string path = (dir.empty() ? home->path() : dir) + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A line from a script: not typed by the user.
  void FromScript(int window, const std::string& line) {
    WithContextWindow(window, [&] { ExecuteLine(line + "\r\n", server, window); });
    Settle();
  }
  std::vector<std::string> ShownIn(const std::string& window) const {
    std::vector<std::string> out;
    for (const auto& l : fe->lines())
      if (l.window_name == window) out.push_back(l.text);
    return out;
  }
};

TEST_F(PlayTest, EachLineRunsInEachMatchingWindow) {
  Write("lines.txt", "one\r\ntwo\n\n/addtext !~ three\n");
  fe->Clear();
  Type(query, "/play #* lines.txt");
  EXPECT_EQ(Fresh(), (std::vector<std::string>{"PRIVMSG #chan :one", "PRIVMSG #two :one", "PRIVMSG #chan :two",
                                              "PRIVMSG #two :two"}));
  EXPECT_EQ(ShownIn("#two").back(), "three");
  EXPECT_EQ(ShownIn("#chan").back(), "three");
  EXPECT_TRUE(ShownIn("bob").empty()) << AllShown();
  // A missing file plays nothing and says so.
  fe->Clear();
  Type(query, "/play #* missing.txt");
  EXPECT_TRUE(Fresh().empty());
  ASSERT_EQ(fe->lines().size(), 1u) << AllShown();
  EXPECT_NE(fe->lines()[0].text.find("there is no file \"missing.txt\""), std::string::npos) << AllShown();
}

TEST_F(PlayTest, LargeBinaryAndSpecialFilesAreBounded) {
  // 100 MB of zero bytes (a sparse file): binary, refused after one bounded read.
  const std::string big = home->path() + "/big.bin";
  {
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100ll << 20), 0);
    close(fd);
  }
  fe->Clear();
  Type(query, "/play bob big.bin");
  EXPECT_TRUE(Fresh().empty());
  EXPECT_FALSE(Shown("not a text file").empty()) << AllShown();
  // Text larger than what is played: the first lines play, the user is told the rest did not.
  std::string text;
  while (text.size() < (3u << 20)) text += "/addtext !~ x\n";
  Write("long.txt", text);
  fe->Clear();
  Type(query, "/play bob long.txt");
  const auto played = ShownIn("bob");
  EXPECT_EQ(std::count(played.begin(), played.end(), "x"), static_cast<long>(kMaxPlayLines));
  EXPECT_FALSE(Shown("played only in part").empty()) << AllShown();
  // A line longer than 4000 bytes goes on as the next line.
  Write("wide.txt", "/addtext !~ " + std::string(5000, 'w') + "\n");
  fe->Clear();
  Type(query, "/play bob wide.txt");
  const auto wide = ShownIn("bob");
  const std::string first(kMaxPlayLineBytes - std::string("/addtext !~ ").size(), 'w');
  EXPECT_NE(std::find(wide.begin(), wide.end(), first), wide.end());
  // The rest is plain text, said in bob (in as many messages as it takes).
  std::string said;
  for (const std::string& l : Fresh()) {
    EXPECT_EQ(l.rfind("PRIVMSG bob :", 0), 0u) << l;
    said += l.substr(std::string("PRIVMSG bob :").size());
  }
  EXPECT_EQ(said, std::string(5000 - first.size(), 'w'));
  // A named pipe nobody writes to: not a regular file, so nothing waits for it.
  const std::string fifo = home->path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Type(query, "/play bob pipe");
  EXPECT_TRUE(Fresh().empty());
}

TEST_F(PlayTest, OnlyTypedLinesReachFilesOutsideTheProgramFolder) {
  test::TempDir outside;
  const std::string path = Write("out.txt", "/addtext !~ outside\n", outside.path());
  ASSERT_EQ(symlink(path.c_str(), (home->path() + "/link.txt").c_str()), 0);
  Write("in.txt", "/addtext !~ inside\n");
  fe->Clear();
  FromScript(query, "/play bob " + path);
  FromScript(query, "/play bob link.txt");
  FromScript(query, "/play bob ../" + outside.path().substr(outside.path().rfind('/') + 1) + "/out.txt");
  EXPECT_TRUE(ShownIn("bob").size() == 3 && Shown("outside the program folder").size() == 3) << AllShown();
  FromScript(query, "/play bob in.txt");
  EXPECT_EQ(ShownIn("bob").back(), "inside");
  Type(query, "/play bob " + path);
  EXPECT_EQ(ShownIn("bob").back(), "outside");
}

}  // namespace
}  // namespace vanta::commands
