// The file commands, the input lock and the macros as the user and scripts type them: what is
// written where, what is refused, and what the lock and the macro player let through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "commands/execute_line.h"
#include "commands/file_commands.h"
#include "commands/macros.h"
#include "commands/run_command.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/options.h"
#include "core/page.h"
#include "output/logging.h"
#include "output/save_text.h"
#include "output/show_text.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/new_file.h"
#include "platform/paths.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

class FileCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    InstallFileCommands();
    InstallMacroCommand();
    output::InstallLogging();
    WindowTable::Get().Activate(channel);
    output::ShowText(channel, "first line", -1, 0);
    output::ShowText(channel, "second line", -1, 0);
  }
  void TearDown() override {
    ResetMacrosForTests();
    SetInputLock(false);
    CommandsTest::TearDown();
  }
  // A line as a script runs it in a window: not typed by the user.
  void Script(int window, const std::string& line) {
    ExecuteLine(line + "\r\n", server, window);
    Settle();
  }
  std::string Home(const std::string& name) const { return home->path() + "/" + name; }

  test::TempDir elsewhere;  // a folder outside the program directory
};

// Each case runs one line (typed, or as a script runs it) in the channel and looks at the file.
TEST_F(FileCommandsTest, SavingTheWindowTextWritesOnlyNewFilesAndKeepsScriptsInTheProgramDirectory) {
  const std::string outside = elsewhere.path() + "/outside.txt";
  WriteFile(Home("exists.txt"), "keep me");
  WriteFile(elsewhere.path() + "/target.txt", "not yours");
  ASSERT_EQ(::symlink((elsewhere.path() + "/target.txt").c_str(), Home("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere.path() + "/dangling.txt").c_str(), Home("dangling.txt").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), Home("away").c_str()), 0);
  struct Case {
    const char* name;
    std::string line;
    bool typed;
    std::string file;      // where the text would go
    bool written;          // the file holds the window's text afterwards
    const char* shown;     // part of the report
  };
  const Case cases[] = {
      {"typed, relative to the program directory", "/writetofile x saved.txt", true, Home("saved.txt"), true, "Saved"},
      {"a script, inside", "/writetofile x script.txt", false, Home("script.txt"), true, "Saved"},
      {"typed, outside", "/writetofile x " + outside, true, outside, true, "Saved"},
      {"a script, outside", "/writetofile x " + elsewhere.path() + "/by_script.txt", false,
       elsewhere.path() + "/by_script.txt", false, "not in the program directory"},
      {"a script, out with ..", "/writetofile x ../escape.txt", false, home->path() + "/../escape.txt", false,
       "not in the program directory"},
      {"a script, through a linked folder", "/writetofile x away/through.txt", false,
       elsewhere.path() + "/through.txt", false, "not in the program directory"},
      {"an existing file", "/writetofile x exists.txt", true, "", false, "exists already"},
      {"a link to a file", "/writetofile x link.txt", true, "", false, "exists already"},
      {"a dangling link", "/writetofile x dangling.txt", true, elsewhere.path() + "/dangling.txt", false,
       "exists already"},
      {"a missing folder", "/writetofile x nofolder/f.txt", true, Home("nofolder/f.txt"), false, "Cannot write"},
  };
  for (const Case& c : cases) {
    fe->Clear();
    const std::string text = output::WindowText(channel);
    if (c.typed) Type(channel, c.line);
    else Script(channel, c.line);
    EXPECT_FALSE(Shown(c.shown).empty()) << c.name << "\n" << AllShown();
    if (!c.file.empty()) {
      if (c.written) EXPECT_EQ(ReadFile(c.file), text) << c.name;
      else EXPECT_FALSE(Exists(c.file)) << c.name;
    }
  }
  EXPECT_EQ(ReadFile(Home("exists.txt")), "keep me");
  EXPECT_EQ(ReadFile(elsewhere.path() + "/target.txt"), "not yours");
  EXPECT_TRUE(Sent().empty());
}

// The forms that are not saves: one argument shows the usage (nothing goes to the server), a DCC
// chat is not handled, and no argument opens the save dialog.
TEST_F(FileCommandsTest, SaveCommandFormsAndTheDialog) {
  EXPECT_EQ(RunCommand("/writetofile one.txt\r\n", server), 1);
  EXPECT_EQ(RunCommand("/writetortf one.rtf\r\n", server), 1);
  EXPECT_FALSE(Exists(Home("one.txt")));
  EXPECT_EQ(Shown("Usage: /writetofile").size(), 1u) << AllShown();
  EXPECT_EQ(Shown("Usage: /writetortf").size(), 1u) << AllShown();

  // The dialog offers a name; the user's answer counts as typed, even for a script's command.
  fe->text_answers.push_back(elsewhere.path() + "/dialog.txt");
  const std::string text = output::WindowText(channel);
  Script(channel, "/writetofile");
  EXPECT_EQ(ReadFile(elsewhere.path() + "/dialog.txt"), text) << AllShown();
  Script(channel, "/writetortf");  // cancelled: nothing
  EXPECT_TRUE(Sent().empty());

  sessions::CreateRequest r;
  r.name = "peer";
  r.kind = sessions::kDccWindow;
  r.owning_server = server;
  const int dcc = WindowTable::Get().Create(r);
  WindowTable::Get().Activate(dcc);
  EXPECT_EQ(RunCommand("/writetofile x dcc.txt\r\n", server), 0);
  EXPECT_FALSE(Exists(Home("dcc.txt")));
}

// The plain text is cut at 100000 bytes, never inside a character.
TEST_F(FileCommandsTest, PlainTextIsCutAtTheCapOnACharacter) {
  const std::string line(999, 'a');
  for (int i = 0; i < 120; ++i) output::ShowText(channel, "\xC3\xA9" + line, -1, 0);
  const std::string text = output::WindowText(channel);
  EXPECT_LE(text.size(), output::kWindowTextCap);
  EXPECT_GT(text.size(), output::kWindowTextCap - 1100);
  Type(channel, "/writetofile x big.txt");
  EXPECT_EQ(ReadFile(Home("big.txt")), text);
}

// Bytes that are no UTF-8 (another code page) and control bytes leave as the front ends show them.
TEST_F(FileCommandsTest, PlainTextIsWrittenAsValidUtf8) {
  WindowTable::Get().Activate(query);
  output::ShowText(query, "caf\xE9 \xC3\xA9 tab\there", -1, 0);
  Type(query, "/writetofile x utf8.txt");
  const std::string text = ReadFile(Home("utf8.txt"));
  EXPECT_NE(text.find("caf\xC3\xA9 \xC3\xA9 tab\there\r\n"), std::string::npos) << text;
}

TEST_F(FileCommandsTest, RtfCarriesTheRunsWithTheirColoursAndEscapes) {
  WindowTable::Get().Activate(query);
  // Bold, a colour (4: red in the palette), braces, a backslash, an accented letter and one beyond
  // the 16-bit range.
  output::ShowText(query, "\x02" "bold\x02 \x03" "4red\x03 {x} a\\b \xC3\xA9 \xF0\x9F\x98\x80", -1, 0);
  Type(query, "/writetortf x out.rtf");
  const std::string rtf = ReadFile(Home("out.rtf"));
  ASSERT_FALSE(rtf.empty()) << AllShown();
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_EQ(rtf.back(), '\n');
  EXPECT_NE(rtf.find("{\\colortbl ;"), std::string::npos);
  EXPECT_NE(rtf.find("\\red255\\green0\\blue0;"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\b bold}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\{x\\}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("a\\\\b"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\u233?"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\u-10179?\\u-8704?"), std::string::npos) << rtf;  // U+1F600 as a surrogate pair
  EXPECT_NE(rtf.find("\\par"), std::string::npos);
  // Only ASCII in the document, and the groups balance.
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    EXPECT_LT(static_cast<unsigned char>(rtf[i]), 0x80u);
    if (rtf[i] == '\\') ++i;
    else if (rtf[i] == '{') ++depth;
    else if (rtf[i] == '}') --depth;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_FALSE(Exists(Home("out2.rtf")));
  Type(query, "/writetortf x out.rtf");  // never over an existing file
  EXPECT_EQ(ReadFile(Home("out.rtf")), rtf);
}

TEST_F(FileCommandsTest, LoggingStartsAndStopsAndKeepsScriptsInTheProgramDirectory) {
  Type(channel, "/logging #chan chan.log 2");
  EXPECT_FALSE(Shown("Logging of #chan: on, to chan.log (time prefix)").empty()) << AllShown();
  output::ShowText(channel, "logged line", -1, 0);
  const std::string log = ReadFile(Home("chan.log"));
  EXPECT_NE(log.find("--- Log of #chan opened"), std::string::npos) << log;
  EXPECT_NE(log.find("logged line"), std::string::npos) << log;
  Type(channel, "/logging #chan *");
  EXPECT_FALSE(Shown("Logging of #chan: off").empty()) << AllShown();

  fe->Clear();
  Script(channel, "/logging #chan " + elsewhere.path() + "/log.txt 0");
  EXPECT_FALSE(Shown("not in the program directory").empty()) << AllShown();
  EXPECT_FALSE(Exists(elsewhere.path() + "/log.txt"));
  Script(channel, "/logging #nowhere x.log");
  EXPECT_FALSE(Shown("No window named #nowhere").empty()) << AllShown();

  // Without arguments: the dialog; a front end without pages shows the state and the command.
  fe->Clear();
  fe->pages_open = false;
  Type(channel, "/logging");
  EXPECT_FALSE(Shown("Logging of #chan: off").empty()) << AllShown();
  EXPECT_FALSE(Shown("/logging <window> <file | *>").empty()) << AllShown();
}

// The logging dialog as a page: the file and the boxes are edited, Start and Stop act on the window.
TEST_F(FileCommandsTest, LoggingPageStartsAndStopsTheLog) {
  fe->pages_open = true;
  Type(channel, "/logging");
  ASSERT_EQ(fe->pages().size(), 1u);
  core::PageModel& page = *fe->pages().back();
  EXPECT_EQ(page.Title(), "Logging of #chan");
  ASSERT_EQ(page.Records().size(), 1u);
  EXPECT_EQ(page.Records()[0].detail, "not logging");
  std::vector<core::PageField> fields = page.Fields(0);
  for (core::PageField& f : fields) {
    if (f.key == "file") f.value = Home("page.log");
    if (f.key == "202") f.value = "0";  // no time prefix
    if (f.key == "204") f.value = "1";  // the window's text first
  }
  EXPECT_TRUE(page.Save(0, fields).ok);
  ASSERT_EQ(page.Actions().size(), 2u);
  const core::PageResult started = page.Act(0, 0);
  EXPECT_TRUE(started.ok) << started.message << "\n" << AllShown();
  EXPECT_EQ(page.Records()[0].detail, "logging");
  output::ShowText(channel, "after the start", -1, 0);
  EXPECT_FALSE(page.Act(0, 0).ok);  // logging already
  EXPECT_TRUE(page.Act(1, 0).ok);
  EXPECT_FALSE(page.Act(1, 0).ok);  // not logging
  const std::string log = ReadFile(Home("page.log"));
  EXPECT_NE(log.find("first line"), std::string::npos) << log;
  EXPECT_NE(log.find("after the start"), std::string::npos) << log;
  EXPECT_NE(log.find("[Log file closed]"), std::string::npos) << log;
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "MoreLog", "202", ""), "0");
}

TEST_F(FileCommandsTest, LockingAsksForThePasswordAndDropsLinesUntilItIsRight) {
  Type(channel, "/locking secret");
  EXPECT_TRUE(InputLocked());
  EXPECT_FALSE(Shown(config::Msg(332)).empty());

  struct Step {
    const char* name;
    std::optional<std::string> answer;  // to the password prompt (nullopt: cancelled)
    bool sent, locked_after;
  };
  const Step steps[] = {
      {"cancelled", std::nullopt, false, true},
      {"wrong", "guess", false, true},
      {"right", "secret", true, false},
  };
  for (const Step& s : steps) {
    fe->text_answers = {s.answer};
    Type(channel, "hello");
    EXPECT_EQ(!Sent().empty(), s.sent) << s.name;
    EXPECT_EQ(InputLocked(), s.locked_after) << s.name;
  }
  EXPECT_FALSE(Shown(config::Msg(330)).empty());
  EXPECT_FALSE(Shown(config::Msg(329)).empty());
}

TEST_F(FileCommandsTest, LockDialogAsksTwiceAndLockingUnlocksWithoutAskingAgain) {
  struct Case {
    const char* name;
    std::deque<std::optional<std::string>> answers;
    bool locked;
  };
  const Case cases[] = {
      {"both the same", {"pw", "pw"}, true},
      {"they differ", {"pw", "pv"}, false},
      {"cancelled", {std::nullopt}, false},
      {"too long", {std::string(100, 'x')}, false},
  };
  for (const Case& c : cases) {
    SetInputLock(false);
    fe->text_answers = c.answers;
    Type(channel, "/locking");
    EXPECT_EQ(InputLocked(), c.locked) << c.name;
    EXPECT_TRUE(fe->text_answers.empty()) << c.name;
  }
  EXPECT_FALSE(SetInputLock(true, std::string(100, 'x')));
  EXPECT_FALSE(InputLocked());

  // Locked: "/locking" asks for the password that unlocks, then does not ask for a new one.
  ASSERT_TRUE(SetInputLock(true, "pw"));
  fe->text_answers = {"pw", "left over"};
  Type(channel, "/locking");
  EXPECT_FALSE(InputLocked());
  EXPECT_EQ(fe->text_answers.size(), 1u);
  // A script cannot replace the password of a locked input.
  ASSERT_TRUE(SetInputLock(true, "pw"));
  EXPECT_EQ(RunCommand("/locking other\r\n", server), 1);
  fe->text_answers = {"other"};
  Type(channel, "hello");
  EXPECT_TRUE(InputLocked());
}

TEST_F(FileCommandsTest, MacroRecordsTypedLinesAndPlaysThemBack) {
  Type(channel, "/macro >greet");
  EXPECT_TRUE(MacroRecording());
  Type(channel, "hello there");
  Type(channel, "/locking pw");  // not kept: it carries a password
  EXPECT_TRUE(InputLocked());
  SetInputLock(false);
  Type(query, "hi bob");
  Type(channel, "/macro +other");  // refused while recording
  EXPECT_FALSE(Shown("A macro is being recorded").empty()) << AllShown();
  Type(channel, "/macro .");
  EXPECT_FALSE(MacroRecording());
  const auto lines = ParseMacro(ReadFile(MacroFile("greet")));
  ASSERT_EQ(lines.size(), 2u) << ReadFile(MacroFile("greet"));
  EXPECT_EQ(lines[0].window, "#chan");
  EXPECT_EQ(lines[0].text, "hello there");
  EXPECT_EQ(lines[1].window, "bob");
  EXPECT_EQ(lines[1].text, "hi bob");
  const std::size_t before = Sent().size();

  // Played at once from the server window: each line goes to the window it was typed in.
  WindowTable::Get().Activate(server);
  Type(server, "/macro +greet");
  EXPECT_TRUE(PumpUntil([] { return !MacroPlaying(); }, 5000));
  Settle();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent[before], "PRIVMSG #chan :hello there");
  EXPECT_EQ(sent[before + 1], "PRIVMSG bob :hi bob");
}

TEST_F(FileCommandsTest, MacroRefusesToRecordWhilePlayingAndAsksForAPlainName) {
  platform::EnsureParentDir(MacroFile("slow"));
  WriteFile(MacroFile("slow"), "0\t#chan\tone\n60000\t#chan\ttwo\n");
  Type(channel, "/macro -slow");
  EXPECT_TRUE(PumpUntil([this] { return Sent().size() == 1; }, 5000));
  EXPECT_TRUE(MacroPlaying());
  Type(channel, "/macro >rec");
  EXPECT_FALSE(MacroRecording());
  EXPECT_FALSE(Shown("A macro is playing").empty()) << AllShown();
  Type(channel, "/macro .");
  EXPECT_FALSE(MacroPlaying());
  EXPECT_FALSE(Shown("The macro slow was stopped").empty()) << AllShown();

  // A plain name asks first: no plays nothing, yes plays.
  const std::size_t before = Sent().size();
  fe->yes_no_answers = {false};
  Type(channel, "/macro slow");
  EXPECT_FALSE(MacroPlaying());
  SetPref("General", "MacroReal", "0");
  config::LoadOptions();
  fe->yes_no_answers = {true};
  Type(channel, "/macro slow");
  EXPECT_TRUE(PumpUntil([] { return !MacroPlaying(); }, 5000));
  Settle();
  EXPECT_EQ(Sent().size(), before + 2);

  // Names that are no file names, and names of no macro.
  fe->Clear();
  Type(channel, "/macro +.hidden");
  EXPECT_FALSE(Shown("is not a macro name").empty()) << AllShown();
  Type(channel, "/macro +missing");
  EXPECT_FALSE(Shown("No macro is named missing").empty()) << AllShown();
  Type(channel, "/macro .");
  EXPECT_FALSE(Shown(config::Msg(1279)).empty()) << AllShown();
}

// "/macro ?": the stored macros as a page (play, edit, remove), or as text lines.
TEST_F(FileCommandsTest, MacroPageListsPlaysEditsAndRemoves) {
  platform::EnsureParentDir(MacroFile("a"));
  WriteFile(MacroFile("a"), "0\t#chan\tfrom a\n");
  WriteFile(MacroFile("b"), "0\tbob\tfrom b\n0\tbob\tagain\n");
  fe->pages_open = false;
  Type(channel, "/macro ?");
  EXPECT_FALSE(Shown("a (1 line)").empty()) << AllShown();
  EXPECT_FALSE(Shown("b (2 lines)").empty()) << AllShown();

  fe->pages_open = true;
  Type(channel, "/macro ?");
  ASSERT_EQ(fe->pages().size(), 2u);  // every page asked for is kept, opened or not
  core::PageModel& page = *fe->pages().back();
  const auto records = page.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].name, "b");
  EXPECT_EQ(records[1].detail, "2 lines");
  const std::size_t before = Sent().size();
  EXPECT_TRUE(page.Act(0, 0).ok);
  EXPECT_TRUE(PumpUntil([] { return !MacroPlaying(); }, 5000));
  Settle();
  ASSERT_EQ(Sent().size(), before + 1);
  EXPECT_EQ(Sent().back(), "PRIVMSG #chan :from a");

  auto fields = page.Fields(1);
  for (auto& f : fields)
    if (f.key == "lines") f.value = "0\tbob\tonly this\r\nnot a macro line\r\n";
  EXPECT_TRUE(page.Save(1, fields).ok);
  EXPECT_EQ(ParseMacro(ReadFile(MacroFile("b"))), (std::vector<MacroLine>{{0, "bob", "only this"}}));
  EXPECT_TRUE(page.Delete(0).ok);
  EXPECT_FALSE(Exists(MacroFile("a")));
  EXPECT_EQ(page.Records().size(), 1u);
}

// A macro's lines are not the user's typing: a file name in them stays in the program directory,
// and so does a macro file a script names by its path, unless the user says yes to it.
TEST_F(FileCommandsTest, MacroFilesAndTheirLinesAreNotTheUsersTyping) {
  const std::string file = elsewhere.path() + "/save.mac";
  WriteFile(file, "0\t#chan\t/writetofile x " + elsewhere.path() + "/by_macro.txt\n0\t#chan\t/writetofile x in.txt\n");
  Script(channel, "/macro +" + file);
  EXPECT_FALSE(Shown("not in the program directory").empty()) << AllShown();
  EXPECT_FALSE(MacroPlaying());
  fe->yes_no_answers = {true};
  Script(channel, "/macro " + file);
  EXPECT_TRUE(PumpUntil([] { return !MacroPlaying(); }, 5000));
  Settle();
  EXPECT_FALSE(Exists(elsewhere.path() + "/by_macro.txt")) << AllShown();
  EXPECT_TRUE(Exists(Home("in.txt"))) << AllShown();
}

// "/addoff" and "/addon" switch the output of every window off and on; only the bare words do.
TEST_F(FileCommandsTest, AddOffAndAddOnSwitchTheOutput) {
  fe->Clear();
  Type(channel, "/addoff");
  EXPECT_TRUE(output::OutputSuppressed());
  output::ShowText(query, "hidden", -1, 0);
  Type(channel, "/addon");
  EXPECT_FALSE(output::OutputSuppressed());
  output::ShowText(query, "shown again", -1, 0);
  EXPECT_TRUE(Shown("hidden").empty());
  EXPECT_FALSE(Shown("shown again").empty());
  EXPECT_EQ(RunCommand("/addoff now\r\n", server), 0);
  EXPECT_FALSE(output::OutputSuppressed());
}

TEST(MacroFile, ParsesWhatItWritesAndSkipsWhatDoesNotFit) {
  const std::vector<MacroLine> lines = {
      {0, "#chan", "hello"},
      {1500, "bob", "tab\there, back\\slash, \\x41 escape"},
      {kMaxMacroPauseMs, "", "/join #x"},
  };
  EXPECT_EQ(ParseMacro(FormatMacro(lines)), lines);
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"comment and blank", "# note\n\n5\tw\tline\n", 1},
      {"no tabs", "5 w line\n", 0},
      {"no number", "x\tw\tline\n", 0},
      {"empty text", "5\tw\t\n", 0},
      {"CR LF", "5\tw\tline\r\n6\tw\tmore\r\n", 2},
      {"pause too long is cut", "99999999\tw\tline", 1},
      {"too many lines", [] {
         std::string s;
         for (std::size_t i = 0; i < kMaxMacroLines + 5; ++i) s += "0\tw\tl\n";
         return s;
       }(), kMaxMacroLines},
  };
  for (const Case& c : cases) {
    const auto got = ParseMacro(c.text);
    EXPECT_EQ(got.size(), c.count) << c.name;
    for (const MacroLine& l : got) EXPECT_LE(l.pause_ms, kMaxMacroPauseMs) << c.name;
  }
  EXPECT_EQ(ParseMacro(std::string(2, '0') + "\tw\t" + std::string(10000, 'a'))[0].text.size(), kMaxMacroLineBytes);
  const std::string too_long(kMaxMacroName + 1, 'a');
  for (std::string_view bad : {std::string_view(""), std::string_view(".x"), std::string_view("a/b"),
                               std::string_view("a b"), std::string_view(".."), std::string_view(too_long)})
    EXPECT_FALSE(ValidMacroName(bad)) << bad;
  EXPECT_TRUE(ValidMacroName("my-macro_1.v2"));
}

TEST(NewFile, PathWithin) {
  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true}, {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},  {"/x", "/", true},       {"", "/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PathWithin(c.inner, c.outer), c.within) << c.inner << " " << c.outer;
}

}  // namespace
}  // namespace vanta::commands
