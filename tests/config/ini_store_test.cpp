// INI conventions: record lists, multi-line values, stored texts, the scrambler, and durability of
// writes under concurrency and kills.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "config/file_problems.h"
#include "config/ini_store.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "support/core_fixture.h"

namespace vanta::config {
namespace {

namespace ini = platform::ini;

class IniStoreTest : public test::CoreTest {};

// Closing the gap moves every later name up one place; it is one rewrite of the file (besides the
// record's own section), not two for every name that moves.
TEST_F(IniStoreTest, DeleteOfTheFirstOfManyMovesTheRestInOneWrite) {
  for (int i = 1; i <= 30; ++i) ASSERT_TRUE(ListAdd("l.ini", "r" + std::to_string(i), {{"Port", std::to_string(i)}}));
  const auto changes = ini::ChangeCount();
  ASSERT_TRUE(ListDelete("l.ini", "r1"));
  EXPECT_EQ(ini::ChangeCount(), changes + 2);
  std::vector<std::string> expect;
  for (int i = 2; i <= 30; ++i) expect.push_back("r" + std::to_string(i));
  EXPECT_EQ(ListEnumerate("l.ini"), expect);
  EXPECT_EQ(ini::ReadString("l.ini", "Contents", "Name29"), "r30");
  EXPECT_EQ(ini::ReadString("l.ini", "Contents", "Name30", "gone"), "gone");
  EXPECT_EQ(ini::ReadString("l.ini", "r30", "Port"), "30");
}

TEST_F(IniStoreTest, DeleteMiddleOfThreeKeepsNamesContiguous) {
  for (auto n : {"alpha", "beta", "gamma"}) ASSERT_TRUE(ListAdd("l.ini", n, {{"Active", "1"}}));
  ASSERT_TRUE(ListDelete("l.ini", "BETA"));
  EXPECT_EQ(ini::ReadInt("l.ini", "Contents", "Num", 0), 2);
  EXPECT_EQ(ini::ReadString("l.ini", "Contents", "Name1"), "alpha");
  EXPECT_EQ(ini::ReadString("l.ini", "Contents", "Name2"), "gamma");
  EXPECT_EQ(ini::ReadString("l.ini", "Contents", "Name3", "absent"), "absent");
  EXPECT_EQ(ini::ReadString("l.ini", "beta", "Active", "gone"), "gone");
  EXPECT_EQ(ini::ReadString("l.ini", "gamma", "Active"), "1");
}

// Found by the config_store fuzz target: with a count far above the names, each missing name cost two
// rewrites of the file and left an empty key behind (a count of 100000 took hours on a disk).
TEST_F(IniStoreTest, DeleteUnderADamagedCountMovesOnlyRealNames) {
  ini::WriteString("l.ini", "Contents", "Num", "400");
  ini::WriteString("l.ini", "Contents", "Name1", "a");
  ini::WriteString("l.ini", "Contents", "Name2", "b");
  ini::WriteString("l.ini", "Contents", "Name5", "e");
  ASSERT_TRUE(ListDelete("l.ini", "a"));
  EXPECT_EQ(ListEnumerate("l.ini"), (std::vector<std::string>{"b", "e"}));
  EXPECT_EQ(ini::ReadInt("l.ini", "Contents", "Num", 0), 399);
  // Num, then "b" and "e" moved up one place each: no empty keys for the missing names.
  EXPECT_EQ(ini::SectionEntries("l.ini", "Contents").size(), 3u);
}

// Each empty number takes the name after it, so every name after the first empty number moves down by
// one, and the names before it stay where they are.
TEST_F(IniStoreTest, DeleteMovesEveryNameAfterTheFirstGapDownByOne) {
  ini::WriteString("l.ini", "Contents", "Num", "6");
  for (auto [key, name] : {std::pair{"Name1", "a"}, {"Name2", "b"}, {"Name4", "d"}, {"Name5", "e"}, {"Name6", "f"}})
    ini::WriteString("l.ini", "Contents", key, name);
  ASSERT_TRUE(ListDelete("l.ini", "b"));
  EXPECT_EQ(ini::ReadInt("l.ini", "Contents", "Num", 0), 5);
  const std::pair<const char*, const char*> expect[] = {
      {"Name1", "a"}, {"Name2", ""}, {"Name3", "d"}, {"Name4", "e"}, {"Name5", "f"}, {"Name6", ""}};
  for (auto [key, name] : expect) EXPECT_EQ(ini::ReadString("l.ini", "Contents", key), name) << key;
}

TEST_F(IniStoreTest, DeleteOfAnUnlistedNameChangesNothing) {
  ASSERT_TRUE(ListAdd("l.ini", "one"));
  EXPECT_FALSE(ListDelete("l.ini", "two"));
  EXPECT_EQ(ListCount("l.ini"), 1);
}

TEST_F(IniStoreTest, RenameMovesKeysAndRefusesToMergeIntoAnotherRecord) {
  ASSERT_TRUE(ListAdd("l.ini", "old", {{"Address", "127.0.0.1"}, {"Port", "6667"}}));
  ASSERT_TRUE(ListAdd("l.ini", "other", {{"Port", "7000"}}));
  ASSERT_TRUE(ListRename("l.ini", "old", "new"));
  EXPECT_EQ(ini::ReadString("l.ini", "Contents", "Name1"), "new");
  EXPECT_EQ(ini::ReadString("l.ini", "new", "Address"), "127.0.0.1");
  EXPECT_EQ(ini::ReadString("l.ini", "old", "Port", "gone"), "gone");
  EXPECT_FALSE(ListRename("l.ini", "new", "other"));
  EXPECT_EQ(ini::ReadString("l.ini", "other", "Port"), "7000");
  EXPECT_TRUE(ListRename("l.ini", "new", "NEW"));  // only the spelling changes
  EXPECT_EQ(ini::ReadString("l.ini", "Contents", "Name1"), "NEW");
  EXPECT_EQ(ini::ReadString("l.ini", "new", "Port"), "6667");
  EXPECT_FALSE(ListRename("l.ini", "missing", "x"));
  EXPECT_FALSE(ListRename("l.ini", "NEW", "bad]name"));
}

TEST_F(IniStoreTest, EnumerateSkipsGaps) {
  ini::WriteString("l.ini", "Contents", "Num", "4");
  ini::WriteString("l.ini", "Contents", "Name1", "a");
  ini::WriteString("l.ini", "Contents", "Name3", "c");
  ini::WriteString("l.ini", "Contents", "Name4", "d");
  EXPECT_EQ(ListEnumerate("l.ini"), (std::vector<std::string>{"a", "c", "d"}));
}

// A damaged count never hides a record that is there nor sends a new one past the limit: the list is
// read by its name keys, the count written back, and the server window told once per file.
TEST_F(IniStoreTest, DamagedCountIsReadFromTheNamesAndRepaired) {
  MakeServerWindow("127.0.0.1", 6667);
  const struct {
    const char* num;  // nullptr: no "Num" key
    int names;
    int want_count;
    bool damaged;
  } cases[] = {
      {"-5", 24, 24, true},          {"2147483647", 24, 24, true}, {"4294967295", 3, 3, true},
      {"many", 2, 2, true},          {nullptr, 5, 5, true},        {"3", 24, 24, true},
      {"100001", 1, 1, true},        {"24", 24, 24, false},        {"30", 24, 30, false},
      {"0", 0, 0, false},            {nullptr, 0, 0, false},
  };
  int file = 0;
  for (const auto& c : cases) {
    const std::string path = "damaged" + std::to_string(++file) + ".ini";
    const std::string what = std::string(c.num ? c.num : "(none)") + " with " + std::to_string(c.names) + " names";
    std::vector<ini::KeyEdit> contents;
    if (c.num) contents.push_back({"Num", c.num});
    std::vector<std::string> names;
    for (int i = 1; i <= c.names; ++i) {
      names.push_back("r" + std::to_string(i));
      contents.push_back({"Name" + std::to_string(i), names.back()});
    }
    ASSERT_TRUE(ini::WriteKeys(path, "Contents", contents));
    EXPECT_EQ(ListEnumerate(path), names) << what;
    EXPECT_EQ(ListCount(path), c.want_count) << what;
    if (c.damaged) {
      EXPECT_EQ(ini::ReadInt(path, "Contents", "Num", -1), c.want_count) << what;
    }
    // The next add lands after the records and is listed.
    ASSERT_TRUE(ListAdd(path, "added")) << what;
    names.push_back("added");
    EXPECT_EQ(ListEnumerate(path), names) << what;
    EXPECT_EQ(ListFind(path, "added"), c.want_count + 1) << what;
    const std::string said = "\"" + path + "\": the record count";
    if (c.damaged) {
      EXPECT_TRUE(WaitShown(said, "", 5000)) << what;
    } else {
      PumpUntil([] { return false; }, 50);
      EXPECT_TRUE(Shown(said).empty()) << what;
    }
  }
  // Said once per file, however often the file is read before the repair lands.
  for (const auto& line : {"\"damaged1.ini\": the record count", "\"damaged2.ini\": the record count"})
    EXPECT_EQ(Shown(line).size(), 1u) << line;
}

// Damage the reader passes over is said once per file, naming it (and the limit of a line), and the
// good parts of the file still read.
TEST_F(IniStoreTest, DamagedIniFilesAreSaidOnceAndTheirGoodPartsRead) {
  MakeServerWindow("127.0.0.1", 6667);
  InstallFileProblemReports();
  std::string random_bytes;
  std::mt19937 rng(99);
  for (int i = 0; i < 4000; ++i) random_bytes += static_cast<char>(rng() % 256);
  const struct {
    std::string name;
    std::string body;    // between "[S]\r\ngood=1\r\n" and "[T]\r\nafter=2\r\n"
    std::string said;    // "" for a sound file
  } cases[] = {
      {"long.ini", "big=" + std::string(1 << 20, 'x') + "\r\n", "a line of 1048580 bytes (the most is 65536)"},
      {"nul.ini", std::string("k=a\0b\r\n\0\0\r\n", 11), "3 NUL bytes"},
      {"random.ini", "\r\n" + random_bytes + "\r\n", "no INI line"},
      {"sound.ini", "; a comment\r\nplain text line\r\nk=v\r\n", ""},
  };
  for (const auto& c : cases) {
    const std::string path = platform::ResolvePath(c.name);
    {
      std::ofstream out(path, std::ios::binary);
      out << "[S]\r\ngood=1\r\n" << c.body << "\r\n[T]\r\nafter=2\r\n";
    }
    ini::FlushCache();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ini::ReadInt(c.name, "S", "good", 0), 1) << c.name;
      EXPECT_EQ(ini::ReadInt(c.name, "T", "after", 0), 2) << c.name;
    }
    ASSERT_TRUE(ini::WriteString(c.name, "T", "more", "3")) << c.name;  // a fresh parse of the same damage
    const std::string head = "\"" + c.name + "\" is damaged: ";
    if (c.said.empty()) {
      PumpUntil([] { return false; }, 50);
      EXPECT_TRUE(Shown(head).empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(WaitShown(head, "", 5000)) << c.name;
    PumpUntil([] { return false; }, 50);
    const auto lines = Shown(head);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_NE(lines[0].text.find(c.said), std::string::npos) << lines[0].text;
  }
}

// A file too large to read is said once, reads as empty, and is never replaced by a write.
TEST_F(IniStoreTest, AFileTooLargeToReadIsSaidOnceAndKept) {
  MakeServerWindow("127.0.0.1", 6667);
  InstallFileProblemReports();
  const std::string path = platform::ResolvePath("huge.ini");
  {
    std::ofstream out(path, std::ios::binary);
    out << "[S]\r\ngood=1\r\n";
  }
  ASSERT_EQ(::truncate(path.c_str(), (64 << 20) + 1), 0);
  ini::FlushCache();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ini::ReadInt("huge.ini", "S", "good", 0), 0);
  EXPECT_FALSE(ini::WriteString("huge.ini", "S", "more", "3"));
  ASSERT_TRUE(WaitShown("\"huge.ini\" is not read: it has 67108865 bytes", "", 5000)) << AllShown();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Shown("\"huge.ini\" is not read").size(), 1u) << AllShown();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (64 << 20) + 1);
}

// The list is read from one look at "Contents"; it must still answer exactly as the name keys read one
// by one: any spelling of "Name<k>", no leading zeros, names cut at 99 bytes.
TEST_F(IniStoreTest, NamesReadAsTheirKeysWouldRead) {
  const std::string long_name(120, 'x');
  ini::WriteString("l.ini", "Contents", "Num", "5");
  ini::WriteString("l.ini", "Contents", "name2", "b");
  ini::WriteString("l.ini", "Contents", "NAME1", "a");
  ini::WriteString("l.ini", "Contents", "Name03", "zero-padded");
  ini::WriteString("l.ini", "Contents", "Name4", long_name);
  ini::WriteString("l.ini", "Contents", "Name5", "");
  EXPECT_EQ(ListEnumerate("l.ini"), (std::vector<std::string>{"a", "b", long_name.substr(0, kRecordNameMax)}));
  const struct {
    std::string name;
    int at;
  } cases[] = {{"A", 1}, {"b", 2}, {"zero-padded", 0}, {long_name.substr(0, 99), 4}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ListFind("l.ini", c.name), c.at) << c.name;
  EXPECT_FALSE(ListDelete("l.ini", ""));  // an empty name is never a record, though Name3 and Name5 are empty
  EXPECT_EQ(ListCount("l.ini"), 5);
}

// Look-ups answer from the list as it is now: after each edit of this program, after another program
// replaced the file, and for each of two lists side by side.
TEST_F(IniStoreTest, LookUpsFollowEveryChangeOfTheList) {
  for (auto n : {"alpha", "beta", "gamma"}) ASSERT_TRUE(ListAdd("l.ini", n));
  EXPECT_EQ(ListFind("l.ini", "GAMMA"), 3);
  ASSERT_TRUE(ListDelete("l.ini", "alpha"));
  EXPECT_EQ(ListFind("l.ini", "alpha"), 0);
  EXPECT_EQ(ListFind("l.ini", "gamma"), 2);
  ASSERT_TRUE(ListRename("l.ini", "beta", "delta"));
  EXPECT_EQ(ListFind("l.ini", "beta"), 0);
  EXPECT_EQ(ListFind("l.ini", "Delta"), 1);
  ASSERT_TRUE(ListAdd("l.ini", "beta"));
  ASSERT_TRUE(ListAdd("l.ini", "BETA"));  // a second record of the name: the first is found
  EXPECT_EQ(ListEnumerate("l.ini"), (std::vector<std::string>{"delta", "gamma", "beta", "BETA"}));
  EXPECT_EQ(ListFind("l.ini", "beta"), 3);

  const std::string path = platform::ResolvePath("l.ini");
  std::ofstream(path + ".new", std::ios::binary) << "[Contents]\r\nNum=2\r\nName1=x\r\nName2=y\r\n";
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(ListFind("l.ini", "y"), 2);
  EXPECT_EQ(ListFind("l.ini", "gamma"), 0);
  EXPECT_EQ(ListEnumerate("l.ini"), (std::vector<std::string>{"x", "y"}));

  ASSERT_TRUE(ListAdd("m.ini", "y"));
  EXPECT_EQ(ListFind("m.ini", "y"), 1);
  EXPECT_EQ(ListFind("l.ini", "y"), 2);
  EXPECT_EQ(ListFind("m.ini", "x"), 0);
}

TEST_F(IniStoreTest, AddRefusesNamesThatCannotBeSections) {
  for (std::string bad : {std::string(""), std::string("a]b"), std::string("a\nb"), std::string(100, 'x'), std::string(" x")})
    EXPECT_FALSE(ListAdd("l.ini", bad)) << bad;
  EXPECT_EQ(ListCount("l.ini"), 0);
  EXPECT_TRUE(ListAdd("l.ini", std::string(99, 'x')));
}

TEST_F(IniStoreTest, MultiLineValuesRoundTrip) {
  struct Case {
    std::string in, stored, back;
  } cases[] = {
      {"one\r\ntwo\r\nthree", "one\xFF\xFFtwo\xFF\xFFthree", "one\r\ntwo\r\nthree"},
      {"lf-cr\n\rnext", "lf-cr\xFF\xFFnext", "lf-cr\r\nnext"},
      // A lone LF would split the INI line: it is stored as a break too.
      {"lone\nlf", "lone\xFF\xFFlf", "lone\r\nlf"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteMultiLine("m.ini", "S", "K", c.in));
    EXPECT_EQ(ini::ReadString("m.ini", "S", "K"), c.stored);
    EXPECT_EQ(ReadMultiLine("m.ini", "S", "K"), c.back);
  }
  ini::WriteString("m.ini", "S", "After", "intact");
  WriteMultiLine("m.ini", "S", "K", "x\ny");
  EXPECT_EQ(ini::ReadString("m.ini", "S", "After"), "intact");
  EXPECT_EQ(DecodeLines("end\xFF"), "end\r\n");
}

TEST_F(IniStoreTest, ScramblerRoundTrips) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  for (const std::string& v : {std::string(""), std::string("a"), std::string("secret"), std::string(700, 'q'), binary}) {
    const std::string s = Scramble(v);
    EXPECT_EQ(Unscramble(s), v);
    EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
    if (!v.empty()) {
      EXPECT_EQ(s.find(v), std::string::npos);
    }
  }
  EXPECT_EQ(Scramble(""), "");
  ASSERT_TRUE(WriteSecret("s.ini", "A", "Password", "pw"));
  EXPECT_NE(ini::ReadString("s.ini", "A", "Password"), "pw");
  EXPECT_EQ(ReadSecret("s.ini", "A", "Password"), "pw");
  ASSERT_TRUE(WriteSecret("s.ini", "A", "Password", ""));
  EXPECT_EQ(ini::ReadString("s.ini", "A", "Password", "x"), "");
  std::string out = "junk";
  for (const char* bad : {"abc", "a===", "!!!!", "QQ=A"}) {
    EXPECT_FALSE(Unscramble(bad, &out)) << bad;
    EXPECT_EQ(out, "");
  }
}

TEST_F(IniStoreTest, TwoThreadsWritingDifferentKeysLoseNothing) {
  auto writer = [](const char* key) {
    for (int i = 0; i < 200; ++i) ini::WriteInt("race.ini", "S", std::string(key) + std::to_string(i), i);
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  ini::FlushCache();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(ini::ReadInt("race.ini", "S", "a" + std::to_string(i), -1), i);
    EXPECT_EQ(ini::ReadInt("race.ini", "S", "b" + std::to_string(i), -1), i);
  }
}

// A child rewrites a section of two keys (and another key) in a loop and is killed at random moments: the file always
// holds a complete old or new state.
TEST_F(IniStoreTest, KilledWriterLeavesOldOrNewFile) {
  ASSERT_TRUE(ini::WriteString("k.ini", "S", "A", "0"));
  ASSERT_TRUE(ini::WriteString("k.ini", "S", "B", "0"));
  ASSERT_TRUE(ini::WriteString("k.ini", "T", "Keep", std::string(3000, 'k')));
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 1;; ++i) {
        const std::string v = std::to_string(round * 1000000 + i);
        ini::WriteSectionText("k.ini", "S", "A=" + v + "\r\nB=" + v);
        ini::WriteInt("k.ini", "U", "Last", i);
      }
    }
    usleep(1000 + rng() % 20000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ini::FlushCache();
    const int a = ini::ReadInt("k.ini", "S", "A", -1), b = ini::ReadInt("k.ini", "S", "B", -1);
    EXPECT_GE(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ini::ReadString("k.ini", "T", "Keep", "", 4000), std::string(3000, 'k'));
  }
}

}  // namespace
}  // namespace vanta::config
