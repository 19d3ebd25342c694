// INI conventions: record lists, multi-line values, stored texts, the scrambler, and durability of
// writes under concurrency and kills.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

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

TEST_F(IniStoreTest, EnumerateSkipsGapsAndCapsADamagedCount) {
  ini::WriteString("l.ini", "Contents", "Num", "4");
  ini::WriteString("l.ini", "Contents", "Name1", "a");
  ini::WriteString("l.ini", "Contents", "Name3", "c");
  ini::WriteString("l.ini", "Contents", "Name4", "d");
  EXPECT_EQ(ListEnumerate("l.ini"), (std::vector<std::string>{"a", "c", "d"}));
  ini::WriteString("l.ini", "Contents", "Num", "2000000000");
  EXPECT_EQ(ListCount("l.ini"), kMaxRecords);
}

// The list is read from one look at "Contents"; it must still answer exactly as the name keys read one
// by one: any spelling of "Name<k>", no leading zeros, nothing past the count, names cut at 99 bytes.
TEST_F(IniStoreTest, NamesReadAsTheirKeysWouldRead) {
  const std::string long_name(120, 'x');
  ini::WriteString("l.ini", "Contents", "Num", "5");
  ini::WriteString("l.ini", "Contents", "name2", "b");
  ini::WriteString("l.ini", "Contents", "NAME1", "a");
  ini::WriteString("l.ini", "Contents", "Name03", "zero-padded");
  ini::WriteString("l.ini", "Contents", "Name4", long_name);
  ini::WriteString("l.ini", "Contents", "Name6", "past the count");
  ini::WriteString("l.ini", "Contents", "Name5", "");
  EXPECT_EQ(ListEnumerate("l.ini"), (std::vector<std::string>{"a", "b", long_name.substr(0, kRecordNameMax)}));
  const struct {
    std::string name;
    int at;
  } cases[] = {{"A", 1}, {"b", 2}, {"zero-padded", 0}, {"past the count", 0}, {long_name.substr(0, 99), 4}, {"", 0}};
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
