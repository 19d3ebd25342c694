// Window logs: what AppendLine writes to a logging window's file, the three ways to start a log,
// stopping, the new-day header, protected records, hostile window names, failures and rotation.
#include "app/test_reset.h"
#include "output/logging.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "config/options.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"

namespace vanta::output {
namespace {

using sessions::WindowTable;

class LogFrontEnd : public test::RecordingFrontEnd {
 public:
  void TrayNotify(std::string_view title, std::string_view text, int) override {
    tray.push_back(std::string(title) + ": " + std::string(text));
  }
  bool AskYesNo(std::string_view title, std::string_view text, bool default_answer) override {
    questions.emplace_back(text);
    return RecordingFrontEnd::AskYesNo(title, text, default_answer);
  }
  std::vector<std::string> tray, questions;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every regular file below dir, relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
  static std::set<std::string>* out = nullptr;
  static std::size_t cut = 0;
  std::set<std::string> files;
  out = &files;
  cut = dir.size() + 1;
  nftw(dir.c_str(),
       [](const char* f, const struct stat* st, int, struct FTW*) {
         if (S_ISREG(st->st_mode)) out->insert(std::string(f).substr(cut));
         return 0;
       },
       16, FTW_PHYS);
  return files;
}

// Descriptors of this process that are open on `path`.
int OpenDescriptorsOn(const std::string& path) {
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = ::readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
    const std::string t = len > 0 ? std::string(target, static_cast<std::size_t>(len)) : std::string();
    if (t == path || t == path + " (deleted)") ++count;
  }
  ::closedir(d);
  return count;
}

// Decodes a protected log: every record's data minus its key, checked against the key's CRC.
bool DecodeProtected(std::string_view file, std::string* plain) {
  auto u32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
    return v;
  };
  std::size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 8) return false;
    const uint32_t k = u32(at), n = u32(at + 4);
    at += 8;
    if (k == 0 || file.size() - at < std::size_t{k} + n) return false;
    const std::string key(file.substr(at, k));
    at += k;
    std::string piece;
    for (uint32_t i = 0; i < n; ++i)
      piece += static_cast<char>(static_cast<unsigned char>(file[at + i]) - static_cast<unsigned char>(key[i % k]));
    at += n;
    if (std::to_string(Crc32(piece)) != key) return false;
    *plain += piece;
  }
  return true;
}

class LoggingTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto f = std::make_unique<LogFrontEnd>();
    lfe = f.get();
    fe = lfe;
    core::Install(std::move(f));
    InstallLogging();
    SetPref("General", "LogDir", "LOG");
    SetPref("MoreOptions", "TimeStamp", "0");
    config::ReloadDirectories();
    ReloadTextSettings();
    SetTime(2026, 12, 9, 7, 5, 3);
    platform::SetLocalTimeSource([this] { return now; });
    server = MakeServerWindow("irc.test", 6667);
  }
  void TearDown() override {
    app::DetachTestHooks();
    CoreTest::TearDown();
  }
  void SetTime(int year, int mon, int day, int h, int m, int s) {
    now.tm = {};
    now.tm.tm_year = year - 1900;
    now.tm.tm_mon = mon - 1;
    now.tm.tm_mday = day;
    now.tm.tm_hour = h;
    now.tm.tm_min = m;
    now.tm.tm_sec = s;
  }
  void Show(int n, std::string_view text, int mode = 0) { ShowText(n, text, -1, 0, {.mode = mode}); }
  std::string Log(const std::string& file) const { return home->path() + "/LOG/" + file; }
  // A log of the fixture's network (the server "irc.test" on port 6667).
  std::string Net(const std::string& file) const { return Log("irc.test/" + file); }
  static sessions::WindowSlot& Slot(int n) { return *WindowTable::Get().Slot(n); }

  LogFrontEnd* lfe = nullptr;
  platform::LocalTime now;
  int server = -1;
};

// The line as shown (display prefix " " with time stamps off) behind each combination of flags;
// keep-codes writes the assembled line itself. The command form begins an empty file with the byte
// order mark and its header.
TEST_F(LoggingTest, PrefixesAndCodesOfTheCommandForm) {
  struct Case {
    int flags;
    std::string line;
  } cases[] = {
      {0, " bold and red\r\n"},
      {2, "[07:05:03]  bold and red\r\n"},
      {4, "[9-12-2026]  bold and red\r\n"},
      {6, "[9-12-2026 , 07:05:03]  bold and red\r\n"},
      {1, " \x0F\x03\x07\x03\x07\x02" "bold\x02 and \x03" "4red\r\n"},
      {3, "[07:05:03]  \x0F\x03\x07\x03\x07\x02" "bold\x02 and \x03" "4red\r\n"},
  };
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string file = Log("cmd" + std::to_string(c.flags) + ".log");
    ASSERT_EQ(StartLogCommand(ch, file, c.flags), 1);
    Show(ch, "\x02" "bold\x02 and \x03" "4red");
    EXPECT_EQ(ReadFile(file),
              "--- Log of #chan opened 09/12/2026 07:05:03 ---\r\n" + c.line);
  }
  // No byte order mark unless the setting asks for one; then an empty file begins with it, and a
  // file that already holds text gets none.
  EXPECT_EQ(ReadFile(Log("cmd0.log")).find("\xEF\xBB\xBF"), std::string::npos);
  SetPref("MoreOptions", "LogByteOrderMark", "1");
  ASSERT_EQ(StartLogCommand(ch, Log("bom.log"), 0), 1);
  EXPECT_EQ(ReadFile(Log("bom.log")), "\xEF\xBB\xBF--- Log of #chan opened 09/12/2026 07:05:03 ---\r\n");
  ASSERT_EQ(StartLogCommand(ch, Log("cmd0.log"), 0), 1);
  EXPECT_EQ(ReadFile(Log("cmd0.log")).find("\xEF\xBB\xBF"), std::string::npos);
}

TEST_F(LoggingTest, CommandFormWritesTheWindowTextAndStarStops) {
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  Show(ch, "before one");
  Show(ch, "before two");
  ASSERT_EQ(StartLogCommand(ch, Log("text.log"), 8 | 16), 1);
  std::string plain;
  ASSERT_TRUE(DecodeProtected(ReadFile(Log("text.log")), &plain));
  EXPECT_EQ(plain, "--- Log of #chan opened 09/12/2026 07:05:03 ---\r\n before one\r\n before two\r\n");

  ASSERT_EQ(StartLogCommand(ch, "*", 2), 1);
  auto& slot = Slot(ch);
  EXPECT_EQ(LogOf(slot).open.load(), 0);
  EXPECT_EQ(LogOf(slot).time_prefix.load(), 0);
  EXPECT_EQ(LogOf(slot).protect.load(), 1);  // "*" leaves the protected flag
  const std::string before = ReadFile(Log("text.log"));
  Show(ch, "not logged");
  EXPECT_EQ(ReadFile(Log("text.log")), before);
  EXPECT_EQ(OpenDescriptorsOn(Log("text.log")), 0);
}

TEST_F(LoggingTest, ProtectedRecordOfATwoBytePiece) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
  std::string out;
  AppendPiece(out, "ab", true);
  // CRC-32 of "ab" is 2659403885: key "2659403885" (10 bytes), 'a'+'2' = 147, 'b'+'6' = 152.
  const std::string expected = std::string("\x0A\0\0\0\x02\0\0\0", 8) + "2659403885" + "\x93\x98";
  EXPECT_EQ(out, expected);
  // A byte plus its key byte wraps at 256.
  out.clear();
  AppendPiece(out, "\xFF", true);
  const std::string key = std::to_string(Crc32("\xFF"));
  EXPECT_EQ(static_cast<unsigned char>(out.back()), static_cast<unsigned char>(0xFF + key[0]) & 0xFF);

  const std::string path = home->path() + "/piece.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WritePiece(fd, "ab", true));
  EXPECT_TRUE(WritePiece(fd, "ab", false));
  ::close(fd);
  EXPECT_EQ(ReadFile(path), expected + "ab");
}

TEST_F(LoggingTest, ProtectedLogIsRecordsOfEveryPieceAndPrivate) {
  SetPref("MoreOptions", "AutoLogChannel", "1");
  SetPref("MoreLog", "202", "1");
  SetPref("MoreLog", "206", "1");
  const int ch = MakeWindow("#secret", sessions::kChannelWindow, server);
  Show(ch, "\x02hidden\x02 words");
  const std::string file = ReadFile(Net("#secret.log"));
  EXPECT_EQ(file.find("hidden"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(DecodeProtected(file, &plain));
  EXPECT_EQ(plain, "[07:05:03]  hidden words\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(Net("#secret.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggingTest, AutomaticStartByKindAndNamePattern) {
  SetPref("MoreOptions", "AutoLogChannel", "1");
  SetPref("MoreOptions", "AutoLogQuery", "1");
  SetPref("MoreOptions", "LogQueryFile", "query_*.txt");
  SetPref("MoreLog", "202", "1");
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  const int q = MakeWindow("friend", sessions::kQueryWindow, server);
  EXPECT_EQ(LogOf(Slot(server)).open.load(), 0);  // "AutoLogServer" is off
  EXPECT_EQ(LogOf(Slot(ch)).open.load(), 1);
  Show(server, "server text");
  Show(ch, "hello");
  Show(q, "hi there");
  // No header and no byte order mark for automatic logs.
  EXPECT_EQ(ReadFile(Net("#chan.log")), "[07:05:03]  hello\r\n");
  EXPECT_EQ(ReadFile(Net("query_friend.txt")), "[07:05:03]  hi there\r\n");
  EXPECT_EQ(FilesBelow(home->path() + "/LOG"),
            (std::set<std::string>{"irc.test/#chan.log", "irc.test/query_friend.txt"}));
}

TEST_F(LoggingTest, FileNameExpansion) {
  struct Case {
    std::string window, pattern, expand, file;
  } cases[] = {
      {"#a|b", "*.log", "0", "#a-b.log"},
      {"#c", "*|x.log", "0", "#c-x.log"},
      {"#d", "*_$year$month$day.log", "0", "#d_$year$month$day.log"},
      {"#e", "*_$year-$month-$day_$hour$_hour$minute$second.log", "1", "#e_2026-12-09_07070503.log"},
  };
  SetPref("MoreOptions", "AutoLogChannel", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    SetPref("MoreOptions", "LogChannelFile", c.pattern);
    SetPref("MoreLog", "205", c.expand);
    const int ch = MakeWindow(c.window, sessions::kChannelWindow, server);
    Show(ch, "line");
    EXPECT_EQ(ReadFile(Net(c.file)), " line\r\n");
  }
  SetPref("MoreLog", "205", "1");
  EXPECT_EQ(ExpandLogFileName("a|b/$day.$month.log"), "a-b/09.12.log");

  // A name with a date variable moves to the next file when the day changes; the stored name
  // keeps the variable.
  SetPref("MoreOptions", "LogChannelFile", "*_$day.log");
  const int ch = MakeWindow("#daily", sessions::kChannelWindow, server);
  Show(ch, "on the ninth");
  SetTime(2026, 12, 10, 0, 0, 1);
  Show(ch, "on the tenth");
  EXPECT_EQ(ReadFile(Net("#daily_09.log")), " on the ninth\r\n");
  EXPECT_NE(ReadFile(Net("#daily_10.log")).find(" on the tenth\r\n"), std::string::npos);
}

// The date is process-wide: only the first line written anywhere after midnight gets the header.
TEST_F(LoggingTest, NewDayHeader) {
  SetPref("MoreOptions", "AutoLogChannel", "1");
  const int a = MakeWindow("#a", sessions::kChannelWindow, server);
  const int b = MakeWindow("#b", sessions::kChannelWindow, server);
  SetTime(2026, 12, 9, 23, 59, 50);
  Show(a, "late");
  Show(b, "late too");
  SetTime(2026, 12, 10, 0, 0, 5);
  Show(a, "early");
  Show(b, "early too");
  EXPECT_EQ(ReadFile(Net("#a.log")), " late\r\n--- Log of #a, 10/12/2026 00:00:05 ---\r\n early\r\n");
  EXPECT_EQ(ReadFile(Net("#b.log")), " late too\r\n early too\r\n");
}

TEST_F(LoggingTest, ContinuationCarriesOnTheLogLine) {
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  ASSERT_EQ(StartLogCommand(ch, Log("cont.log"), 2), 1);
  const std::size_t header = ReadFile(Log("cont.log")).size();
  Show(ch, "abc");
  Show(ch, "def", 1);
  Show(ch, "ghi");
  EXPECT_EQ(ReadFile(Log("cont.log")).substr(header), "[07:05:03]  abc\r\n[07:05:03] def ghi\r\n");
}

TEST_F(LoggingTest, WindowCloseWritesTheNoteAndClosesTheFile) {
  SetPref("MoreOptions", "AutoLogChannel", "1");
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  Show(ch, "bye");
  EXPECT_EQ(OpenDescriptorsOn(Net("#chan.log")), 1);
  WindowTable::Get().Close(ch, true);
  EXPECT_EQ(ReadFile(Net("#chan.log")), " bye\r\n[Log file closed]\r\n");
  EXPECT_EQ(OpenDescriptorsOn(Net("#chan.log")), 0);
}

TEST_F(LoggingTest, DialogStartAndStop) {
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  Show(ch, "shown before");
  EXPECT_EQ(DialogLogFile(ch), home->path() + "/LOG/irc.test/#chan.log");
  LogDialogBoxes boxes = DialogBoxes();
  EXPECT_TRUE(boxes.time_prefix);
  EXPECT_TRUE(boxes.write_text);
  boxes.time_prefix = false;
  boxes.date_prefix = true;
  boxes.expand_dates = true;
  const std::string file = Log("dlg_$day|x.log");
  ASSERT_EQ(StartLogFromDialog(ch, boxes, file), 1);
  EXPECT_EQ(config::PrefInt("MoreLog", "202", 1), 0);
  EXPECT_EQ(config::PrefInt("MoreLog", "203", 0), 1);
  EXPECT_EQ(config::PrefInt("MoreLog", "205", 0), 1);
  EXPECT_EQ(StartLogFromDialog(ch, boxes, file), 0);
  EXPECT_TRUE(WaitShown("already logging", "#chan", 1000));
  Show(ch, "now logged");
  ASSERT_EQ(StopLogFromDialog(ch), 1);
  EXPECT_EQ(ReadFile(Log("dlg_09-x.log")),
            "--- Log of #chan, 09/12/2026 07:05:03 ---\r\n shown before\r\n"
            "[9-12-2026]  This window is already logging\r\n[9-12-2026]  now logged\r\n[9-12-2026] [Log file closed]\r\n");
  EXPECT_EQ(LogOf(Slot(ch)).open.load(), 0);
  EXPECT_EQ(Shown("Logging stopped").size(), 1u);
  EXPECT_EQ(StopLogFromDialog(ch), 0);
  EXPECT_EQ(Shown("not logging").size(), 1u);
  EXPECT_EQ(OpenDescriptorsOn(Log("dlg_09-x.log")), 0);
}

TEST_F(LoggingTest, DialogProtectedLogAsksBeforeErasing) {
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  platform::EnsureDir(home->path() + "/LOG");
  { std::ofstream(Log("old.log")) << "old text\r\n"; }
  LogDialogBoxes boxes;
  boxes.protect = true;
  boxes.write_text = false;
  boxes.time_prefix = false;

  lfe->yes_no_answers = {false};
  EXPECT_EQ(StartLogFromDialog(ch, boxes, Log("old.log")), 0);
  ASSERT_EQ(lfe->questions.size(), 1u);
  EXPECT_EQ(lfe->questions[0], "Using protected log will ERASE your old log file !! Continue ?");
  EXPECT_EQ(ReadFile(Log("old.log")), "old text\r\n");
  EXPECT_EQ(LogOf(Slot(ch)).open.load(), 1);  // the dialog's settings are in force all the same
  ASSERT_EQ(StartLogCommand(ch, "*", 0), 1);

  lfe->yes_no_answers = {true};
  EXPECT_EQ(StartLogFromDialog(ch, boxes, Log("old.log")), 1);
  Show(ch, "fresh");
  std::string plain;
  ASSERT_TRUE(DecodeProtected(ReadFile(Log("old.log")), &plain));
  EXPECT_EQ(plain, "--- Log of #chan, 09/12/2026 07:05:03 ---\r\n fresh\r\n");
}

TEST_F(LoggingTest, FileThatCannotBeOpenedSwitchesLoggingOff) {
  platform::EnsureDir(home->path() + "/LOG");
  { std::ofstream(Log("plain")) << "a file, not a folder"; }
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  EXPECT_EQ(StartLogCommand(ch, Log("plain/x.log"), 0), 0);
  EXPECT_EQ(LogOf(Slot(ch)).open.load(), 0);
  ASSERT_EQ(lfe->tray.size(), 1u);
  EXPECT_EQ(lfe->tray[0], "#chan: Cannot open the log file: logging is switched off");

  // Automatic logs fail at their first line, once.
  SetPref("MoreOptions", "AutoLogChannel", "1");
  SetPref("MoreOptions", "LogChannelFile", "plain/*.log");
  const int other = MakeWindow("#other", sessions::kChannelWindow, server);
  EXPECT_EQ(LogOf(Slot(other)).open.load(), 1);
  Show(other, "one");
  Show(other, "two");
  EXPECT_EQ(LogOf(Slot(other)).open.load(), 0);
  EXPECT_EQ(lfe->tray.size(), 2u);
  EXPECT_EQ(WriteLog(other, "direct\r\n"), 0);
  EXPECT_EQ(WriteLog(-1, "nowhere\r\n"), 0);
  EXPECT_EQ(WriteLog(999, "nowhere\r\n"), 0);
}

// A channel name longer than a file name may be: the window says that it is not logged, and why.
TEST_F(LoggingTest, NameTooLongForAFileIsReportedInTheWindow) {
  SetPref("MoreOptions", "AutoLogChannel", "1");
  const std::string name = "#" + std::string(300, 'L');
  const int ch = MakeWindow(name, sessions::kChannelWindow, server);
  Show(ch, "first line");
  EXPECT_EQ(LogOf(Slot(ch)).open.load(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Shown("File name too long").empty(); }, 5000)) << AllShown();
  const std::string shown_name = Slot(ch).Name();  // as long as a window name may be
  const auto reports =
      Shown("Cannot open the log file: logging is switched off (" + Net(shown_name + ".log") + ": File name too long)");
  ASSERT_EQ(reports.size(), 1u) << AllShown();
  EXPECT_EQ(reports[0].window_name, shown_name);
  EXPECT_EQ(reports[0].colour, config::Colours().error);
  // The line that found the failure comes first; later lines do not report it again.
  EXPECT_EQ(OutputOf(ch)->view.PlainText().find(" first line\n"), 0u);
  Show(ch, "second line");
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Shown("File name too long").size(), 1u);
  EXPECT_TRUE(FilesBelow(home->path() + "/LOG").empty());
}

// Text leaves the program as valid UTF-8: bytes that are not UTF-8 (the templates' decoration bytes
// in the system code page, a peer's Latin-1) as their CP1252 characters, control bytes from the
// network (ESC, BEL) in their visible form, so a log shown with cat cannot drive the terminal.
// With the keep-codes flag the formatting codes stay bytes; ESC is never one.
TEST_F(LoggingTest, LogsAreUtf8WithoutTerminalControls) {
  const std::string shown = "\x02\x12\xAE\x12 joined \x1b]0;title\x07 and \x1b[2J caf\xC3\xA9 caf\xE9\x7F\x0E";
  struct Case {
    int flags;
    std::string line;
  } cases[] = {
      {0, " \xC2\xAE joined \xE2\x90\x9B]0;title and \xE2\x90\x9B[2J caf\xC3\xA9 caf\xC3\xA9\xE2\x90\xA1\xE2\x90\x8E\r\n"},
      {1, " \x0F\x03\x07\x03\x07\x02\x12\xC2\xAE\x12 joined \xE2\x90\x9B]0;title\x07 and \xE2\x90\x9B[2J caf\xC3\xA9 "
          "caf\xC3\xA9\xE2\x90\xA1\xE2\x90\x8E\r\n"},
      {16, " \xC2\xAE joined \xE2\x90\x9B]0;title and \xE2\x90\x9B[2J caf\xC3\xA9 caf\xC3\xA9\xE2\x90\xA1\xE2\x90\x8E\r\n"},
  };
  const int ch = MakeWindow("#t\x1b[2J\xE9", sessions::kChannelWindow, server);
  const std::string header = "--- Log of #t\xE2\x90\x9B[2J\xC3\xA9 opened 09/12/2026 07:05:03 ---\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string file = Log("utf8_" + std::to_string(c.flags) + ".log");
    ASSERT_EQ(StartLogCommand(ch, file, c.flags), 1);
    Show(ch, shown);
    std::string text = ReadFile(file);
    if (c.flags & 16) {
      std::string plain;
      ASSERT_TRUE(DecodeProtected(text, &plain));
      text = plain;
    }
    EXPECT_EQ(text, header + c.line);
    EXPECT_TRUE(platform::IsValidUtf8(text));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
  }
}

TEST_F(LoggingTest, HostileWindowNamesStayInsideTheLogDirectory) {
  SetPref("MoreOptions", "AutoLogChannel", "1");
  SetPref("MoreOptions", "AutoLogQuery", "1");
  SetPref("MoreOptions", "AutoLogDCC", "1");
  struct Case {
    std::string name;
    int kind;
    std::string file;
  } cases[] = {
      {"#../../evil", sessions::kChannelWindow, "#.._.._evil.log"},
      {"..", sessions::kQueryWindow, "_..log"},
      {"../../x", sessions::kQueryWindow, "_._.._x.log"},
      {"nick/..\\x", sessions::kQueryWindow, "nick_.._x.log"},
      {".hidden", sessions::kQueryWindow, "_hidden.log"},
      {"/etc/passwd", sessions::kQueryWindow, "_etc_passwd.log"},
      {"ctl\x01\x1b", sessions::kQueryWindow, "ctl__.log"},
      {"../peer", sessions::kDccWindow, "dcc__._peer.log"},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    const int n = MakeWindow(c.name, c.kind, c.kind == sessions::kDccWindow ? -1 : server);
    ASSERT_GE(n, 0) << c.name;
    Show(n, "text");
    expected.insert(c.kind == sessions::kDccWindow ? c.file : "irc.test/" + c.file);
  }
  EXPECT_EQ(FilesBelow(home->path() + "/LOG"), expected);
  for (const auto& f : FilesBelow(home->path()))
    EXPECT_TRUE(f.rfind("LOG/", 0) == 0 || f.rfind("USERS/", 0) == 0) << f;
}

// Two networks' channels of one name keep their logs apart: a folder per network, named after the
// server-list record or else the address (and a port other than 6667), made safe for a path.
TEST_F(LoggingTest, TwoNetworksNeverShareALog) {
  SetPref("MoreOptions", "AutoLogChannel", "1");
  const int other_port = MakeServerWindow("irc.test", 6697);
  const int listed = MakeServerWindow("irc.listed", 6667);
  const int hostile = MakeServerWindow("irc.hostile", 6667);
  WindowTable::Get().Session(listed)->Set(&sessions::ServerSession::list_entry_name, "Example Net");
  WindowTable::Get().Session(hostile)->Set(&sessions::ServerSession::list_entry_name, "../../evil");
  struct Case {
    int server;
    std::string line, file;
  } cases[] = {
      {server, "on the first", "irc.test/#test.log"},
      {other_port, "on the second", "irc.test-6697/#test.log"},
      {listed, "on the listed one", "Example Net/#test.log"},
      {hostile, "on the hostile one", "_._.._evil/#test.log"},
  };
  std::set<std::string> expected;
  for (const Case& c : cases) {
    const int ch = MakeWindow("#test", sessions::kChannelWindow, c.server);
    ASSERT_GE(ch, 0);
    Show(ch, c.line);
    expected.insert(c.file);
  }
  for (const Case& c : cases) EXPECT_EQ(ReadFile(Log(c.file)), " " + c.line + "\r\n") << c.file;
  EXPECT_EQ(DialogLogFile(listed), Log("Example Net/irc.listed.log"));
  EXPECT_EQ(FilesBelow(home->path() + "/LOG"), expected);
}

// A line carries one time stamp: a log with a time or date prefix of its own leaves out the
// display's stamp; a log without one keeps the display's.
TEST_F(LoggingTest, OneTimeStampPerLine) {
  SetPref("MoreOptions", "TimeStamp", "1");
  SetPref("MoreOptions", "TimeStampFormula", "[$hour:$minute]$h20");
  ReloadTextSettings();
  const int ch = MakeWindow("#chan", sessions::kChannelWindow, server);
  struct Case {
    int flags;
    std::string line;
  } cases[] = {
      {0, "[07:05] said\r\n"},
      {2, "[07:05:03] said\r\n"},
      {4, "[9-12-2026] said\r\n"},
      {1, "[07:05] said\r\n"},
      {3, "[07:05:03] said\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string file = Log("stamp" + std::to_string(c.flags) + ".log");
    ASSERT_EQ(StartLogCommand(ch, file, c.flags), 1);
    const std::size_t header = ReadFile(file).size();
    Show(ch, "said");
    EXPECT_EQ(ReadFile(file).substr(header), c.line);
  }
}

// Rotation: the file we hold is checked against its path at most once a second; a file moved away
// keeps the lines of that second, and the next line after the check starts a new file.
TEST_F(LoggingTest, RotatedFileIsReopened) {
  platform::FakeClock clock(5000);
  SetPref("MoreOptions", "AutoLogChannel", "1");
  const int ch = MakeWindow("#rot", sessions::kChannelWindow, server);
  Show(ch, "one");
  ASSERT_EQ(::rename(Net("#rot.log").c_str(), Net("#rot.log.1").c_str()), 0);
  Show(ch, "two");
  clock.Advance(1001);
  Show(ch, "three");
  EXPECT_EQ(ReadFile(Net("#rot.log.1")), " one\r\n two\r\n");
  EXPECT_EQ(ReadFile(Net("#rot.log")), " three\r\n");

  ASSERT_EQ(::unlink(Net("#rot.log").c_str()), 0);
  clock.Advance(1001);
  Show(ch, "four");
  EXPECT_EQ(ReadFile(Net("#rot.log")), " four\r\n");
  EXPECT_EQ(OpenDescriptorsOn(Net("#rot.log")), 1);
}

}  // namespace
}  // namespace vanta::output
