// Script records: the record commands and the INI keys and script files they leave, names that must
// not leave "SCRIPTS", the list snapshots, the seeded lists, and FindScript's kept texts.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "config/ini_store.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "script/files.h"
#include "script/interpreter.h"
#include "script/records.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

namespace ini = platform::ini;
using Keys = std::map<std::string, std::string>;

class RecordsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ini::FlushCache();
    host->on_command = [](int window, std::string_view line) { return RecordCommandHandler(line, -1, window); };
  }

  int Cmd(const std::string& line) { return RecordCommandHandler(line + "\r\n", server, channel); }
  static std::string File(RecordKind kind) { return RecordFile(kind); }
  // The keys of a record's section, by name.
  static Keys Section(RecordKind kind, const std::string& name) {
    Keys out;
    for (auto& [k, v] : ini::SectionEntries(File(kind), name)) out[k] = v;
    return out;
  }
  std::optional<std::string> Script(const std::string& name, int kind) {
    const std::string path = ScriptPath(name, kind);
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Every file below the program directory with the hidden ones (relative paths).
  std::vector<std::string> AllFilesWithHidden(const std::string& dir = "", std::vector<std::string>* out = nullptr) {
    std::vector<std::string> mine;
    if (!out) out = &mine;
    DIR* d = opendir((home->path() + "/" + dir).c_str());
    while (auto* e = d ? readdir(d) : nullptr) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string rel = dir.empty() ? name : dir + "/" + name;
      if (e->d_type == DT_DIR) AllFilesWithHidden(rel, out);
      else out->push_back(rel);
    }
    if (d) closedir(d);
    return *out;
  }
  // Every file below the program directory (relative paths), for checking nothing lands elsewhere.
  std::vector<std::string> AllFiles(const std::string& dir = "", std::vector<std::string>* out = nullptr) {
    std::vector<std::string> mine;
    if (!out) out = &mine;
    DIR* d = opendir((home->path() + "/" + dir).c_str());
    while (auto* e = d ? readdir(d) : nullptr) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name[0] == '.') continue;
      const std::string rel = dir.empty() ? name : dir + "/" + name;
      struct stat st;
      if (stat((home->path() + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) AllFiles(rel, out);
      else out->push_back(rel);
    }
    if (d) closedir(d);
    return *out;
  }
};

TEST_F(RecordsTest, AliasCommandsLeaveTheirKeysAndFiles) {
  struct Step {
    const char* line;
    Keys keys;              // the record's section afterwards (empty: no record)
    const char* script;     // the script file afterwards (nullptr: none)
  } steps[] = {
      {"/_alias /hi 3 0 +says hello|||/say hello $1",
       {{"SPopup", "1"}, {"CPopup", "1"}, {"QPopup", "0"}, {"DPopup", "0"}, {"WPopup", "0"},
        {"DescriptionTip", "says hello"}},
       "/say hello $1\r\n"},
      // "@" appends; the description stays; the flags are written again.
      {"/_alias /hi 0 0 @/say again",
       {{"SPopup", "0"}, {"CPopup", "0"}, {"QPopup", "0"}, {"DPopup", "0"}, {"WPopup", "0"},
        {"DescriptionTip", "says hello"}},
       "/say hello $1\r\n/say again\r\n"},
      // "*" keeps the script; a shortcut other than "0" is written; "-" is the popup group.
      {"/_alias /HI 16 F5 *",
       {{"SPopup", "0"}, {"CPopup", "0"}, {"QPopup", "0"}, {"DPopup", "0"}, {"WPopup", "1"},
        {"DescriptionTip", "says hello"}, {"ShortCut", "F5"}},
       "/say hello $1\r\n/say again\r\n"},
      // Without "@" the file starts over; pieces in order; control bytes of a description are stored as "$h".
      {"/_alias /hi 0 0 -Greetings|||+\x02" "bold|||/one|||/two\r\n",
       {{"SPopup", "0"}, {"CPopup", "0"}, {"QPopup", "0"}, {"DPopup", "0"}, {"WPopup", "0"},
        {"DescriptionTip", "$h02bold"}, {"ShortCut", "F5"}, {"PopupGroup", "Greetings"}},
       "/one\r\n/two\r\n"},
      // Nothing after the shortcut: the alias and its file are gone.
      {"/_alias /hi 0 0", {}, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(Cmd(s.line), 1);
    EXPECT_EQ(Section(RecordKind::kAlias, "/hi"), s.keys);
    EXPECT_EQ(config::ListFind(File(RecordKind::kAlias), "/hi") > 0, !s.keys.empty());
    const auto script = Script("/hi", kAliasScript);
    if (s.script) EXPECT_EQ(script, std::string(s.script));
    else EXPECT_FALSE(script.has_value());
  }
  // A name without its "/" gets one; the list stays compact after a deletion.
  EXPECT_EQ(Cmd("/_alias a 0 0 /x"), 1);
  EXPECT_EQ(Cmd("/_alias b 0 0 /y"), 1);
  EXPECT_EQ(Cmd("/_alias /a 0 0"), 1);
  EXPECT_EQ(config::ListEnumerate(File(RecordKind::kAlias)), std::vector<std::string>{"/b"});
  EXPECT_EQ(ini::ReadString(File(RecordKind::kAlias), "Contents", "Name1"), "/b");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(RecordsTest, EventCommandsSetFlagsConditionsAndMasks) {
  const Keys all_two = {{"IsV", "2"}, {"IsO", "2"}, {"IsQ", "2"}, {"IsSYSOP", "2"}, {"IsADMIN", "2"}, {"IsIRCX", "2"}};
  auto with = [](Keys keys, const Keys& more) {
    for (auto& [k, v] : more) keys[k] = v;
    return keys;
  };
  const Keys flags_active = {{"Active", "1"}, {"Locked", "0"}, {"After", "0"}, {"MH", "0"}, {"GB", "0"}, {"Case", "0"}};
  struct Step {
    const char* line;
    Keys keys;
    const char* script;
  } steps[] = {
      // Needs operator status (lowest bit of REQUIRED: IsO), forbids voice (lowest of FORBIDDEN: IsV).
      {"/_event E1 1 2 1 +:*!*@* JOIN *|||/say hi",
       with(with(flags_active, all_two), {{"IsO", "1"}, {"IsV", "0"}, {"EventMask", ":*!*@* JOIN *"}}),
       "/say hi\r\n"},
      // "@": masks are added as further lines (joined with FF FF); FORBIDDEN 0 sets no "0".
      {"/_event E1 1 0 0 @+:* PART *|||-:bad!*@*|||/say more",
       with(with(flags_active, all_two),
            {{"EventMask", ":*!*@* JOIN *\xFF\xFF:* PART *"}, {"RefuseMask", ":bad!*@*"}}),
       "/say hi\r\n/say more\r\n"},
      // Only the lowest bit of each counts: 12 -> IsQ 1, 48 -> IsADMIN 0. All six flags.
      {"/_event E1 63 12 48 *",
       with(with({{"Active", "1"}, {"Locked", "1"}, {"After", "1"}, {"MH", "1"}, {"GB", "1"}, {"Case", "1"}}, all_two),
            {{"IsQ", "1"}, {"IsADMIN", "0"}, {"EventMask", ":*!*@* JOIN *\xFF\xFF:* PART *"}, {"RefuseMask", ":bad!*@*"}}),
       "/say hi\r\n/say more\r\n"},
      // A script without "@" starts the masks over too.
      {"/_event E1 0 0 0 /fresh",
       with({{"Active", "0"}, {"Locked", "0"}, {"After", "0"}, {"MH", "0"}, {"GB", "0"}, {"Case", "0"}}, all_two),
       "/fresh\r\n"},
      {"/_event e1 0 0 0", {}, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(Cmd(s.line), 1);
    EXPECT_EQ(Section(RecordKind::kEvent, "E1"), s.keys);
    const auto script = Script("E1", kEventScript);
    if (s.script) EXPECT_EQ(script, std::string(s.script));
    else EXPECT_FALSE(script.has_value());
  }
  EXPECT_EQ(config::ListCount(File(RecordKind::kEvent)), 0);
}

TEST_F(RecordsTest, AlarmsAndSpecialEvents) {
  EXPECT_EQ(Cmd("/_alarm hourly 9999 9999 9999 9999 0 /say on the hour"), 1);
  EXPECT_EQ(Section(RecordKind::kAlarm, "hourly"),
            (Keys{{"AlarmDay", "9999"}, {"AlarmMonth", "9999"}, {"AlarmYear", "9999"}, {"AlarmHour", "9999"}, {"AlarmMin", "0"}}));
  EXPECT_EQ(Script("hourly", kAlarmScript), "/say on the hour\r\n");
  const auto alarms = Alarms();
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].name, "hourly");
  EXPECT_EQ(alarms[0].hour, kAnyTime);
  EXPECT_EQ(alarms[0].minute, 0);

  const uint64_t before = RecordChanges(RecordKind::kSpecialEvent);
  EXPECT_EQ(Cmd("/_spevent OnConnect /join #x|||+not a key"), 1);
  EXPECT_EQ(Script("OnConnect", kSpecialEventScript), "/join #x\r\n+not a key\r\n");
  EXPECT_EQ(Cmd("/_spevent OnConnect @/mode #x +n"), 1);
  EXPECT_EQ(Script("OnConnect", kSpecialEventScript), "/join #x\r\n+not a key\r\n/mode #x +n\r\n");
  EXPECT_EQ(Cmd("/_spevent OnConnect"), 1);
  EXPECT_FALSE(Script("OnConnect", kSpecialEventScript).has_value());
  EXPECT_EQ(RecordChanges(RecordKind::kSpecialEvent), before + 3);
}

TEST_F(RecordsTest, FilePiecesAndProtectedScripts) {
  const std::string plain = home->path() + "/piece.txt";
  std::ofstream(plain, std::ios::binary) << "line one\r\nline two";
  EXPECT_EQ(Cmd("/_alias /p 0 0 /first|||?" + plain + "|||/last"), 1);
  EXPECT_EQ(Script("/p", kAliasScript), "/first\r\nline one\r\nline two\r\n/last\r\n");
  // A relative name is taken in the program directory.
  EXPECT_EQ(Cmd("/_alias /p 0 0 ?piece.txt"), 1);
  EXPECT_EQ(Script("/p", kAliasScript), "line one\r\nline two\r\n");

  const std::string locked = home->path() + "/locked.bin";
  const std::string bytes = std::string("VRCSCRIPT\0\x02", 11) + std::string(251, '\0') + "\x01\xFE\r\n";
  std::ofstream(locked, std::ios::binary) << bytes;
  EXPECT_EQ(Cmd("/_alias /p 0 0 /ignored before|||?" + locked + "|||/ignored after"), 1);
  EXPECT_EQ(Script("/p", kAliasScript), bytes);

  // A piece naming a missing file: an error, the other pieces still count.
  EXPECT_EQ(Cmd("/_alias /p 0 0 ?" + home->path() + "/missing.txt|||/still"), 1);
  EXPECT_EQ(Script("/p", kAliasScript), "/still\r\n");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("missing.txt"), std::string::npos);
}

// A symbolic link in the program directory, where a script file or a list file belongs, never leads a
// record edit elsewhere: the link is replaced by a plain file with the edit, and the place it points
// to gets neither the change nor a lock or temporary file.
TEST_F(RecordsTest, EditsReplaceLinksInsteadOfWritingThroughThem) {
  const vanta::test::TempDir outside;
  ASSERT_EQ(Cmd("/_alias /seed 0 0 /seed"), 1);
  ASSERT_EQ(Cmd("/_event seed 1 0 0 +*x*|||/seed"), 1);
  const struct {
    std::string at;        // the file in the program directory that is a link
    std::string line;      // the edit
    std::string expect;    // a piece the replaced file holds afterwards
  } cases[] = {
      {ScriptPath("/foo", kAliasScript), "/_alias /foo 0 0 @text", "outside\r\ntext\r\n"},
      {platform::ResolvePath(File(RecordKind::kAlias)), "/_alias /bar 0 0 /echo bar", "[/bar]"},
      {platform::ResolvePath(File(RecordKind::kEvent)), "/_event ev 1 0 0 +*y*|||/echo y", "[ev]"},
      {platform::ResolvePath(File(RecordKind::kEvent)), "/_event seed 1 0 0 @+*z*", "*x*\xFF\xFF*z*"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string target = outside.path() + "/target" + std::to_string(++n);
    {
      std::ifstream in(c.at, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::ofstream(target, std::ios::binary) << (ss.str().empty() ? std::string("outside\r\n") : ss.str());
    }
    ::unlink(c.at.c_str());
    ASSERT_EQ(::symlink(target.c_str(), c.at.c_str()), 0);
    std::ifstream before_in(target, std::ios::binary);
    std::stringstream before;
    before << before_in.rdbuf();
    ini::FlushCache();
    EXPECT_EQ(Cmd(c.line), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(c.at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::ifstream after_in(c.at, std::ios::binary);
    std::stringstream after;
    after << after_in.rdbuf();
    EXPECT_NE(after.str().find(c.expect), std::string::npos) << after.str();
    std::ifstream target_in(target, std::ios::binary);
    std::stringstream still;
    still << target_in.rdbuf();
    EXPECT_EQ(still.str(), before.str());
  }
  std::vector<std::string> there;
  for (DIR* d = opendir(outside.path().c_str()); d;) {
    dirent* e = readdir(d);
    if (!e) {
      closedir(d);
      break;
    }
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") there.push_back(e->d_name);
  }
  EXPECT_EQ(there.size(), std::size(cases));  // the targets only
  EXPECT_TRUE(Errors().empty());
}

// The script file is written before the record: when it cannot be written, no record is made without
// it, and an existing record keeps what it had.
TEST_F(RecordsTest, RecordIsWrittenOnlyAfterItsScript) {
  ASSERT_EQ(Cmd("/_alias /kept 3 0 /old"), 1);
  const std::string scripts = home->path() + "/SCRIPTS";
  // A folder where the script file belongs: the replacing rename fails.
  const struct {
    std::string line;
    std::string name;
    bool listed_after;
    Keys keys_after;
  } cases[] = {
      {"/_alias /new 1 0 /body", "/new", false, {}},
      {"/_alias /kept 0 0 /body", "/kept", true,
       {{"SPopup", "1"}, {"CPopup", "1"}, {"QPopup", "0"}, {"DPopup", "0"}, {"WPopup", "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file = ScriptPath(c.name, kAliasScript);
    ::unlink(file.c_str());
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    Cmd(c.line);
    EXPECT_EQ(config::ListFind(File(RecordKind::kAlias), c.name) > 0, c.listed_after);
    EXPECT_EQ(Section(RecordKind::kAlias, c.name), c.keys_after);
    ::rmdir(file.c_str());
  }
}

// Record edits killed at random moments (50 kills): every listed record has its keys and its script
// file, and the temporary files the kills left are removed by the start-up clean-up. A soak test
// (label "soak"), run by `make soak`, not by the quick suite.
TEST_F(RecordsTest, DISABLED_KilledEditsLeaveWholeRecords) {
  std::mt19937 rng(4321);
  for (int round = 0; round < 50; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        const std::string name = "/r" + std::to_string(i % 7);
        if (i % 3 == 2) Cmd("/_alias " + name + " 0 0");
        else Cmd("/_alias " + name + " 1 0 +tip " + std::to_string(i) + "|||/echo " + std::to_string(i));
        Cmd("/_event e" + std::to_string(i % 5) + " 1 0 0 +*" + std::to_string(i) + "*|||/echo " + std::to_string(i));
      }
    }
    ::usleep(2000 + rng() % 30000);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    ini::FlushCache();
    for (const RecordKind kind : {RecordKind::kAlias, RecordKind::kEvent})
      for (const std::string& name : config::ListEnumerate(File(kind))) {
        SCOPED_TRACE("round " + std::to_string(round) + ": " + name);
        EXPECT_FALSE(Section(kind, name).empty());
        EXPECT_TRUE(Script(name, ScriptKindOf(kind)).has_value());
      }
  }
  // What the kills left is older than the clean-up's two seconds once this run is over.
  int left = 0;
  for (const std::string& rel : AllFilesWithHidden()) {
    if (rel.size() < 4 || rel.substr(rel.size() - 4) != ".tmp") continue;
    ++left;
    const struct timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home->path() + "/" + rel).c_str(), old, 0), 0);
  }
  config::PrepareFileSet();
  for (const std::string& rel : AllFilesWithHidden())
    EXPECT_FALSE(rel.size() >= 4 && rel.substr(rel.size() - 4) == ".tmp") << rel << " of " << left;
}

TEST_F(RecordsTest, MissingWordsAreNotHandledAndBadNamesAreRefused) {
  for (const char* line : {"/_alias ", "/_alias /hi", "/_alias /hi 3", "/_event E1 1 2", "/_event ",
                           "/_alarm a 1 2 3 4", "/_spevent "}) {
    EXPECT_EQ(Cmd(line), 0) << line;
  }
  const std::vector<std::string> bad = {
      "/_alias /../../evil 0 0 /x",   "/_alias /a/b 0 0 /x",          "/_alias / 0 0 /x",
      "/_alias /c:x 0 0 /x",          "/_alias /a\\b 0 0 /x",         "/_alias /a]b 0 0 /x",
      "/_event ..\\evil 1 0 0 /x",    "/_event a\x01z 1 0 0 /x",      "/_event .. 1 0 0 /x",
      "/_alarm ../t 1 1 1 1 1 /x",    "/_spevent ../../OnConnect /x", "/_spevent On\x7F 1",
      "/_alias /" + std::string(120, 'n') + " 0 0 /x"};
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    const std::size_t errors = Errors().size();
    EXPECT_EQ(Cmd(line), 1);
    ASSERT_EQ(Errors().size(), errors + 1);
    EXPECT_NE(Errors().back().find("Not a valid script name"), std::string::npos);
  }
  EXPECT_EQ(config::ListCount(File(RecordKind::kAlias)), 0);
  EXPECT_EQ(config::ListCount(File(RecordKind::kEvent)), 0);
  EXPECT_EQ(config::ListCount(File(RecordKind::kAlarm)), 0);
  // Nothing was written anywhere: no script file, no record file.
  for (const std::string& f : AllFiles()) EXPECT_EQ(f.find("SCRIPTS"), std::string::npos) << f;
  struct stat st;
  EXPECT_NE(stat((home->path() + "/../evil.txt").c_str(), &st), 0);
}

TEST_F(RecordsTest, DefinitionBlocksCreateRecords) {
  RunRequest r;
  r.window = channel;
  r.script = "alias greet {\n/say hello $1\n}\nevent JOINER {\n/say welcome\n}\n/say done";
  RunScript(r);
  const auto greet = Script("/greet", kAliasScript);
  ASSERT_TRUE(greet.has_value());
  EXPECT_NE(greet->find("/say hello $1"), std::string::npos);
  EXPECT_EQ(config::ListEnumerate(File(RecordKind::kAlias)), std::vector<std::string>{"/greet"});
  EXPECT_EQ(Section(RecordKind::kEvent, "JOINER")["Active"], "1");
  EXPECT_EQ(Section(RecordKind::kEvent, "JOINER")["IsO"], "2");
  EXPECT_TRUE(Script("JOINER", kEventScript).has_value());
  auto aliases = Aliases();
  ASSERT_EQ(aliases->records.size(), 1u);
  EXPECT_EQ(aliases->records[0].name, "/greet");
}

TEST_F(RecordsTest, ListsAreSnapshotsThatChangesReplace) {
  EXPECT_EQ(Cmd("/_alias /one 5 0 +first|||/x"), 1);
  auto first = Aliases();
  ASSERT_EQ(first->records.size(), 1u);
  EXPECT_EQ(first->records[0].description, "first");
  EXPECT_EQ(first->records[0].popup, (std::array<bool, 5>{true, false, true, false, false}));
  EXPECT_EQ(Aliases(), first);  // unchanged: the same list
  EXPECT_EQ(Cmd("/_alias /two 0 0 /y"), 1);
  auto second = Aliases();
  EXPECT_NE(second, first);
  ASSERT_EQ(second->records.size(), 2u);
  // The old snapshot is still whole for whoever holds it.
  ASSERT_EQ(first->records.size(), 1u);
  EXPECT_EQ(first->records[0].name, "/one");
  // A change of the file by other means is seen too.
  ini::WriteString(File(RecordKind::kAlias), "/two", "DescriptionTip", "edited");
  EXPECT_EQ(Aliases()->records[1].description, "edited");

  EXPECT_EQ(Cmd("/_event ev 9 0 0 +a|||+b|||/x"), 1);
  auto events = Events();
  ASSERT_EQ(events->records.size(), 1u);
  EXPECT_TRUE(events->records[0].active);
  EXPECT_TRUE(events->records[0].multi_hit);
  EXPECT_EQ(events->records[0].is_v, kNotTested);
  events->progress[0].store(1);
  EXPECT_EQ(Events()->progress[0].load(), 1);  // same list
  MarkDirty(RecordKind::kEvent);
  EXPECT_EQ(Events()->progress[0].load(), 0);  // reloaded: progress starts over
  EXPECT_EQ(events->progress[0].load(), 1);
}

TEST_F(RecordsTest, SeededListsLoad) {
  ASSERT_TRUE(config::LoadResourceLibrary()) << "libvres.so not found (VANTA_BIN)";
  config::SeedFiles();
  auto aliases = Aliases();
  ASSERT_EQ(aliases->records.size(), 24u);
  EXPECT_EQ(aliases->records[0].name, "/M");
  EXPECT_EQ(aliases->records[0].description.substr(0, 11), "$h02$h034/M");
  auto events = Events();
  ASSERT_EQ(events->records.size(), 1u);
  const EventRecord& e = events->records[0];
  EXPECT_EQ(e.name, "GENERALIGNORE");
  EXPECT_TRUE(e.active);
  EXPECT_TRUE(e.locked);
  for (int32_t c : {e.is_v, e.is_o, e.is_q, e.is_sysop, e.is_admin, e.is_ircx}) EXPECT_EQ(c, kNotTested);
  int lines = 1;
  for (std::size_t p = e.event_masks.find("\xFF\xFF"); p != std::string::npos; p = e.event_masks.find("\xFF\xFF", p + 2))
    ++lines;
  EXPECT_EQ(lines, 3);
}

TEST_F(RecordsTest, FindScriptReadsAnUnchangedFileOnce) {
  ASSERT_TRUE(WriteScript("/say cached\r\n", "/c", kAliasScript));
  const std::string path = ScriptPath("/c", kAliasScript);
  // A file changed moments ago is read every time (its clock may not show a second change yet).
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  std::string text;
  const uint64_t reads = ScriptFileReads();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(FindScript(&text, "/c", kAliasScript), 13);
    EXPECT_EQ(text, "/say cached\r\n");
  }
  EXPECT_EQ(ScriptFileReads(), reads + 1);
  // Rewritten in place by another program, its time even set back: the size tells.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "/say changed!\r\n";
  }
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  EXPECT_EQ(FindScript(&text, "/c", kAliasScript), 15);
  EXPECT_EQ(text, "/say changed!\r\n");
  // Through WriteScript: a new file.
  ASSERT_TRUE(WriteScript("/say new\r\n", "/c", kAliasScript));
  EXPECT_EQ(FindScript(&text, "/c", kAliasScript), 10);
  EXPECT_EQ(text, "/say new\r\n");
  ASSERT_TRUE(DeleteScript("/c", kAliasScript));
  EXPECT_EQ(FindScript(&text, "/c", kAliasScript), 0);
}

}  // namespace
}  // namespace vanta::script::test
