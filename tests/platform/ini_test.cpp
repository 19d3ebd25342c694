/*
 * Exercises the INI store in platform/ini.h through its public calls against real files in a fresh
 * folder per test, checking both the values read back and the exact bytes left on disk. Each test
 * writes raw text with the fixture helpers, which bypass the store, then reads or edits through
 * the store and compares. The store remembers parsed files between calls, so tests call FlushCache
 * wherever a check must come from a fresh parse rather than from that memory. Later tests drive
 * the store from several threads and forked processes, kill a writer mid-write, and clear leftover
 * temporary files.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"

namespace vp = vanta::platform;
namespace ini = vanta::platform::ini;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Fixture that makes a new folder under /tmp the program folder for each test, so relative INI
// names like "pref.ini" land inside it, and offers direct file access for setting up and checking
// bytes.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX part in place, so the template must be a writable array rather
    // than a string literal.
    char tmpl[] = "/tmp/vanta-ini-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The program folder is set before the cache is cleared, so nothing the store kept from an
    // earlier test's folder is reused here.
    vp::SetProgramDir(root_);
    ini::FlushCache();
  }
  void TearDown() override {
    ini::FlushCache();
    std::error_code ec;
    // Owner rights are added back on the root before removal in case a test narrowed them; the
    // error_code overloads keep a failed clean-up from throwing out of TearDown.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  // Plain concatenation: backslashes or ".\" prefixes in rel are not translated, so raw checks use
  // forward-slash paths.
  std::string Abs(const std::string& rel) const { return root_ + "/" + rel; }
  void WriteRaw(const std::string& rel, const std::string& text) {
    // Parent folders are created first so nested names such as "USERS/bob/PREF.ini" can be
    // written; binary mode keeps every CR and LF byte as given.
    fs::create_directories(fs::path(Abs(rel)).parent_path());
    std::ofstream(Abs(rel), std::ios::binary) << text;
  }
  // Replaces the file the way an external editor that saves atomically does (new inode).
  void ReplaceRaw(const std::string& rel, const std::string& text) {
    // The text goes to a sibling file that rename then moves over the old name, so the path gets a
    // new inode even when the size is unchanged.
    WriteRaw(rel + ".new", text);
    fs::rename(Abs(rel + ".new"), Abs(rel));
  }
  // Returns an empty string when the file cannot be opened, since nothing is copied from the
  // unopened stream.
  std::string ReadRaw(const std::string& rel) const {
    std::ifstream in(Abs(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The entries of a folder, without the lock files writes leave beside their files (".<name>.lock").
  std::vector<std::string> DirEntries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(rel.empty() ? root_ : Abs(rel))) {
      const std::string name = e.path().filename();
      // A name is skipped only if it is longer than six bytes, starts with a dot and ends in
      // ".lock": ".pref.ini.lock" is skipped, while "..lock" (six bytes) is kept.
      if (name.size() > 6 && name[0] == '.' && name.substr(name.size() - 5) == ".lock") continue;
      names.push_back(name);
    }
    // Directory order is unspecified, so the names are sorted before being compared with expected
    // lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string root_;
};

// A default no case's value equals, so a result equal to it shows the key was not found, as
// opposed to found with an empty value.
constexpr const char* kMissing = "\x01<missing>";

// Reading rules: a leading UTF-8 BOM is skipped; CRLF, LF and a lone CR each end a line; lines
// before any section, comment lines and lines without '=' hold no keys; names match without regard
// to case and are trimmed; the first of a repeated key or section counts; one enclosing pair of
// quotes is removed.
TEST_F(IniTest, ReadsLooseFiles) {
  // Each line of this text feeds one or more cases below; the file ends without a final line end
  // to show the last line is still read.
  WriteRaw("pref.ini",
           "\xEF\xBB\xBF"
           "orphan=before any section\n"
           "[General]\r\n"
           "; a comment=not a key\r\n"
           "\r\n"
           "Nick=Alice\r\n"
           "  Spaced Key  =   spaced value  \n"
           "no equals sign here\n"
           "Quoted=\"  keep inner blanks  \"\n"
           "HalfQuoted=\"open\n"
           "Eq=a=b=c\n"
           "Empty=\n"
           "nick=second occurrence loses\n"
           "Multi=line1\xff\xffline2\n"
           "Escaped=$h02bold$h02\n"
           "Utf8=caf\xc3\xa9\r"
           "AfterCr=lone CR ends a line\n"
           "[ Spaced Section ]\n"
           "k=v\n"
           "[general]\n"
           "Nick=duplicate section loses\n"
           "Other=not seen either\n"
           "[Last]\n"
           "NoNewline=end");
  // One lookup per case: section, key, and the value expected with kMissing as the default.
  struct Case {
    const char* section;
    const char* key;
    std::string want;
  } cases[] = {
      {"General", "Nick", "Alice"},
      {"GENERAL", "NICK", "Alice"},
      {"General", "Spaced Key", "spaced value"},
      {"General", "spaced key", "spaced value"},
      {"General", "Quoted", "  keep inner blanks  "},
      {"General", "HalfQuoted", "\"open"},
      {"General", "Eq", "a=b=c"},
      {"General", "Empty", ""},
      {"General", "Multi", "line1\xff\xffline2"},
      {"General", "Escaped", "$h02bold$h02"},
      {"General", "Utf8", "caf\xc3\xa9"},
      {"General", "AfterCr", "lone CR ends a line"},
      {"General", "; a comment", kMissing},
      {"General", "no equals sign here", kMissing},
      {"General", "Other", kMissing},
      {"General", "orphan", kMissing},
      {"Spaced Section", "k", "v"},
      {"Last", "NoNewline", "end"},
      {"Nope", "Nick", kMissing},
  };
  // The section and key are streamed into the failure message so a failing case names itself.
  for (const auto& c : cases)
    EXPECT_EQ(ini::ReadString("pref.ini", c.section, c.key, kMissing), c.want) << c.section << "/" << c.key;
}

// Missing files give the caller's defaults and are not created by reading; the size cap on
// ReadString counts one byte beyond the text, as a terminator.
TEST_F(IniTest, MissingFileDefaultsAndBufferCaps) {
  EXPECT_EQ(ini::ReadString("nope.ini", "A", "B", "dflt"), "dflt");
  EXPECT_EQ(ini::ReadInt("nope.ini", "A", "B", 42), 42);
  EXPECT_TRUE(ini::SectionNames("nope.ini").empty());
  EXPECT_FALSE(ini::FileExists("nope.ini"));
  EXPECT_FALSE(fs::exists(Abs("nope.ini")));

  WriteRaw("a.ini", "[S]\r\nK=0123456789\r\n");
  struct Case {
    std::size_t cap;
    const char* want;
  } cases[] = {{1000, "0123456789"}, {11, "0123456789"}, {10, "012345678"}, {2, "0"}, {1, ""}, {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(ini::ReadString("a.ini", "S", "K", "", c.cap), c.want) << c.cap;
  // The cap applies to the default too: "long default" capped at 5 gives its first four bytes.
  EXPECT_EQ(ini::ReadString("a.ini", "S", "Missing", "long default", 5), "long");
}

// ReadInt accepts an optional sign and a 0x or 0X prefix, stops at the first byte that is not a
// digit, and falls back to the default when no digits were read at all.
TEST_F(IniTest, ReadIntSemantics) {
  WriteRaw("n.ini",
           "[N]\nplain=12\nneg=-5\nplus=+7\nhex=0x1F\nupperHex=0XfF\nnegHex=-0x10\ntrail=12abc\nalpha=abc\n"
           "empty=\nblank=   \nsign=-\nbarehex=0x\nwrap=4294967295\nbig=4294967297\nquoted=\"33\"\n"
           "padded=   42   \ncolour=16711680\n");
  // Traced from the expectations: "0x" alone gives 0 rather than the default; 4294967295 reads as
  // -1 and 4294967297 as 1, so the value wraps modulo 2^32 into a signed 32-bit int; quotes and
  // padding are stripped before parsing.
  struct Case {
    const char* key;
    int want;
  } cases[] = {{"plain", 12},   {"neg", -5},     {"plus", 7},     {"hex", 31},       {"upperHex", 255},
               {"negHex", -16}, {"trail", 12},   {"alpha", -99},  {"empty", -99},    {"blank", -99},
               {"sign", -99},   {"barehex", 0},  {"wrap", -1},    {"big", 1},        {"quoted", 33},
               {"padded", 42},  {"colour", 16711680}, {"missing", -99}};
  for (const auto& c : cases) EXPECT_EQ(ini::ReadInt("n.ini", "N", c.key, -99), c.want) << c.key;
}

// Each edit must touch only what it names and keep every other byte of the file.
TEST_F(IniTest, WritesEditInPlaceAndKeepTheRestByteIdentical) {
  // Each case starts from the raw "before" text, runs one edit that must return true, and expects
  // the file to equal "after" byte for byte.
  struct Case {
    const char* name;
    std::string before;
    std::function<bool()> edit;
    std::string after;
  } cases[] = {
      {"update keeps order, spelling and line end", "; top\r\n[A]\r\nx = 1\r\nKey=old\r\ny=2\r\n",
       [] { return ini::WriteString("t.ini", "a", "KEY", "new"); }, "; top\r\n[A]\r\nx = 1\r\nKey=new\r\ny=2\r\n"},
      {"update in an LF file keeps LF", "[A]\nKey=old\nz=3\n", [] { return ini::WriteString("t.ini", "A", "Key", "v"); },
       "[A]\nKey=v\nz=3\n"},
      {"new key goes after the section's last key", "[A]\r\nx=1\r\nodd line\r\n\r\n[B]\r\ny=2\r\n",
       [] { return ini::WriteString("t.ini", "A", "New", "n"); },
       "[A]\r\nx=1\r\nNew=n\r\nodd line\r\n\r\n[B]\r\ny=2\r\n"},
      {"new key in a section without keys", "[A]\r\n\r\n[B]\r\n", [] { return ini::WriteString("t.ini", "A", "k", "v"); },
       "[A]\r\nk=v\r\n\r\n[B]\r\n"},
      {"new key when the file lacks its final line end", "[A]\r\nx=1",
       [] { return ini::WriteString("t.ini", "A", "k", "v"); }, "[A]\r\nx=1\r\nk=v\r\n"},
      {"new section goes at the end", "[A]\r\nx=1\r\n; tail comment", [] { return ini::WriteString("t.ini", "B", "k", "v"); },
       "[A]\r\nx=1\r\n; tail comment\r\n\r\n[B]\r\nk=v\r\n"},
      {"new section after a blank last line", "[A]\r\nx=1\r\n\r\n", [] { return ini::WriteString("t.ini", "B", "k", "v"); },
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"only the first of duplicate sections is edited", "[A]\r\nx=1\r\n[a]\r\nk=dup\r\n",
       [] { return ini::WriteString("t.ini", "A", "k", "v"); }, "[A]\r\nx=1\r\nk=v\r\n[a]\r\nk=dup\r\n"},
      {"BOM is kept", "\xEF\xBB\xBF[A]\r\nx=1\r\n", [] { return ini::WriteString("t.ini", "A", "x", "2"); },
       "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
      {"unchanged value rewrites nothing", "[A]\nx = 1 \n", [] { return ini::WriteString("t.ini", "A", "x", "1"); },
       "[A]\nx = 1 \n"},
      {"WriteInt", "[A]\r\n", [] { return ini::WriteInt("t.ini", "A", "n", -1234567890123LL); },
       "[A]\r\nn=-1234567890123\r\n"},
      {"delete key removes every line of it", "[A]\r\nk=1\r\nx=2\r\nK=3\r\n[B]\r\nk=4\r\n",
       [] { return ini::DeleteKey("t.ini", "a", "K"); }, "[A]\r\nx=2\r\n[B]\r\nk=4\r\n"},
      {"delete missing key changes nothing", "[A]\r\nx=2\r\n", [] { return ini::DeleteKey("t.ini", "A", "k"); },
       "[A]\r\nx=2\r\n"},
      {"delete section removes all its occurrences", "; c\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n",
       [] { return ini::DeleteSection("t.ini", "A"); }, "; c\r\n[B]\r\ny=2\r\n"},
      {"delete missing section changes nothing", "[A]\r\n", [] { return ini::DeleteSection("t.ini", "Q"); }, "[A]\r\n"},
      {"several keys set and removed in order", "[A]\r\nk1=a\r\nk2=b\r\nz=keep\r\n",
       [] { return ini::WriteKeys("t.ini", "a", {{"k2", "a"}, {"K1", std::nullopt}, {"k3", "b"}, {"k3", "c"}}); },
       "[A]\r\nk2=a\r\nz=keep\r\nk3=c\r\n"},
      {"several keys into a new section", "", [] { return ini::WriteKeys("t.ini", "N", {{"x", "1"}, {"y", "2"}}); },
       "[N]\r\nx=1\r\ny=2\r\n"},
      {"several keys that change nothing", "[A]\r\nx=1\r\n",
       [] { return ini::WriteKeys("t.ini", "A", {{"x", "1"}, {"gone", std::nullopt}}); }, "[A]\r\nx=1\r\n"},
      {"keys of several sections in one rewrite", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n",
       [] {
         // Sections are matched without regard to case: "b" edits [B]; the new [C] goes at the end
         // after a blank line; removing x leaves [A] with only its header.
         return ini::WriteKeysInSections("t.ini", {{"b", {{"y", "3"}}}, {"C", {{"z", "4"}}}, {"a", {{"x", std::nullopt}}}});
       },
       "[A]\r\n[B]\r\ny=3\r\n\r\n[C]\r\nz=4\r\n"},
      {"a key added after the last key removed before it goes after the key now last",
       "[A]\r\nk1=a\r\n; c\r\nk2=b\r\n\r\n[B]\r\n", [] { return ini::WriteKeys("t.ini", "A", {{"k2", std::nullopt}, {"k3", "c"}}); },
       "[A]\r\nk1=a\r\nk3=c\r\n; c\r\n\r\n[B]\r\n"},
      {"a repeated key removed and set again comes back once", "[A]\r\nk=1\r\nx=2\r\nK=3\r\n",
       [] { return ini::WriteKeys("t.ini", "a", {{"k", std::nullopt}, {"k", "9"}, {"x", "8"}}); }, "[A]\r\nx=8\r\nk=9\r\n"},
      {"a section made and edited again in one rewrite", "[A]\r\nx=1",
       [] {
         // A section created earlier in the same call is found again by a later entry with other
         // casing: "c" overwrites z and appends y, and [D] still follows [C].
         return ini::WriteKeysInSections("t.ini", {{"C", {{"z", "4"}}}, {"D", {{"d", "1"}}}, {"c", {{"z", "5"}, {"y", "1"}}}});
       },
       "[A]\r\nx=1\r\n\r\n[C]\r\nz=5\r\ny=1\r\n\r\n[D]\r\nd=1\r\n"},
      {"every key of a section removed", "[A]\r\nk1=a\r\nk2=b\r\n[B]\r\nk1=c\r\n",
       [] { return ini::WriteKeys("t.ini", "A", {{"k2", std::nullopt}, {"k1", std::nullopt}, {"n", "1"}}); },
       "[A]\r\nn=1\r\n[B]\r\nk1=c\r\n"},
      {"lines before the first section stay, a new section goes after them", "; only a comment\r\nstray=1",
       [] { return ini::WriteString("t.ini", "A", "k", "v"); }, "; only a comment\r\nstray=1\r\n\r\n[A]\r\nk=v\r\n"},
      {"a section replaced keeps its place, later copies go", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n",
       [] { return ini::WriteSectionText("t.ini", "A", "n=1\r\nm=2"); }, "[A]\r\nn=1\r\nm=2\r\n\r\n[B]\r\ny=2\r\n"},
  };
  // SCOPED_TRACE tags failures with the case name; the cache is cleared after the raw write so the
  // edit starts from this case's bytes, not from what the store kept of the previous case's t.ini.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaw("t.ini", c.before);
    ini::FlushCache();
    EXPECT_TRUE(c.edit());
    EXPECT_EQ(ReadRaw("t.ini"), c.after);
  }
}

// A long list edited in one rewrite (the entries after a removed one move down, as the watch lists
// do) keeps every other entry, their order and every other byte of the file; and what the store
// remembers after its own writes reads exactly as the written file parsed afresh.
TEST_F(IniTest, LongListEditsKeepTheRestAndReadAsTheFile) {
  // Three thousand numbered entries in one section, far past the 33-key length where the later
  // test says lookups start to be indexed.
  constexpr int kEntries = 3000;
  auto entry = [](int i) { return "nick" + std::to_string(i) + "!*@*"; };
  // The head and tail stay fixed so the expected file can be rebuilt from the entries alone; the
  // tail's repeated [ignore] section must keep its shadowed value untouched.
  std::string head = "; list\r\n[General]\r\nNick=me\r\n\r\n[Ignore]\r\n";
  std::string tail = "; end of the list\r\n\r\n[Notify]\r\n1=friend\r\n[ignore]\r\n1=shadowed\r\n";
  // Builds the exact expected file: entry i goes under key i+1, each line ends in CRLF, and the
  // tail follows the last entry.
  auto file_with = [&](const std::vector<std::string>& entries) {
    std::string text = head;
    for (std::size_t i = 0; i < entries.size(); ++i) text += std::to_string(i + 1) + "=" + entries[i] + "\r\n";
    return text + tail;
  };
  std::vector<std::string> entries;
  for (int i = 1; i <= kEntries; ++i) entries.push_back(entry(i));
  WriteRaw("pref.ini", file_with(entries));
  ini::FlushCache();

  // Removes one entry the way a numbered list does: every later key takes its successor's value
  // and the last key is deleted. For at=1500 with 3000 entries, keys 1501 to 2999 take the values
  // of keys 1502 to 3000, and key 3000 goes.
  auto remove_at = [&](std::size_t at) {
    std::vector<ini::KeyEdit> edits;
    for (std::size_t i = at; i + 1 < entries.size(); ++i) edits.push_back({std::to_string(i + 1), entries[i + 1]});
    edits.push_back({std::to_string(entries.size()), std::nullopt});
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    return ini::WriteKeys("pref.ini", "Ignore", edits);
  };
  // Collects every section's name, its key/value pairs and its raw text, so one comparison covers
  // all three read paths.
  auto snapshot = [] {
    std::vector<std::string> out;
    for (const auto& name : ini::SectionNames("pref.ini")) {
      out.push_back("[" + name + "]");
      for (const auto& [k, v] : ini::SectionEntries("pref.ini", name)) out.push_back(k + "=" + v);
      // The cap is far above this section's size, so the text is never cut here.
      out.push_back(ini::ReadSectionText("pref.ini", name, 1000000));
    }
    return out;
  };
  const struct {
    const char* name;
    std::function<bool()> edit;
  } steps[] = {
      {"the middle entry removed", [&] { return remove_at(kEntries / 2); }},
      {"the first entry removed", [&] { return remove_at(0); }},
      {"the last entry removed", [&] { return remove_at(entries.size() - 1); }},
      {"an entry added", [&] {
         // The new entry is appended under the next free number, after the current last key.
         entries.push_back("added!*@*");
         return ini::WriteString("pref.ini", "Ignore", std::to_string(entries.size()), entries.back());
       }},
      {"one entry changed", [&] {
         // Index 10 holds key "11"; the lower-case section name still reaches [Ignore] and not its
         // later shadow.
         entries[10] = "changed";
         return ini::WriteString("pref.ini", "ignore", "11", "changed");
       }},
      {"another section changed", [&] {
         // The expected head changes with the edit so file_with still describes the whole file.
         head = "; list\r\n[General]\r\nNick=other\r\n\r\n[Ignore]\r\n";
         return ini::WriteString("pref.ini", "General", "Nick", "other");
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // ASSERT stops the loop at the first failed edit, since later steps assume the entries vector
    // matches the file.
    ASSERT_TRUE(step.edit());
    // The whole file must match, so any byte outside the edited keys that moved would fail here.
    EXPECT_EQ(ReadRaw("pref.ini"), file_with(entries));
    // What the store answers from memory right after its own write must equal what a fresh parse
    // of the file gives.
    const std::vector<std::string> remembered = snapshot();
    ini::FlushCache();
    EXPECT_EQ(remembered, snapshot());
  }
  // The last number holds the last entry and the number after it is unused, so no stale key
  // survives the removals.
  EXPECT_EQ(ini::ReadString("pref.ini", "Ignore", std::to_string(entries.size())), entries.back());
  EXPECT_EQ(ini::ReadString("pref.ini", "Ignore", std::to_string(entries.size() + 1), "none"), "none");
}

// The first of a repeated key counts, in short sections (searched key by key) and in long ones
// (indexed), also for a repeat on either side of the length where the index starts.
TEST_F(IniTest, RepeatedKeysReadTheFirstInShortAndLongSections) {
  // Section lengths on both sides of 33, the length where indexed lookup starts, so the
  // first-occurrence rule is checked in both modes.
  for (int keys : {3, 32, 33, 34, 200}) {
    SCOPED_TRACE(keys);
    std::string text = "[S]\r\n";
    for (int i = 1; i <= keys; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    // Appends a differently cased repeat of the first key and a repeat of the last numbered key,
    // then one more key after them.
    text += "K1=again\r\nk" + std::to_string(keys) + "=again\r\nlast=x\r\n";
    WriteRaw("r.ini", text);
    ini::FlushCache();
    EXPECT_EQ(ini::ReadString("r.ini", "s", "k1"), "1");
    EXPECT_EQ(ini::ReadString("r.ini", "S", "K" + std::to_string(keys)), std::to_string(keys));
    EXPECT_EQ(ini::ReadString("r.ini", "S", "last"), "x");
    // Repeated keys are listed once, so the count is the numbered keys plus "last".
    EXPECT_EQ(ini::SectionEntries("r.ini", "S").size(), static_cast<std::size_t>(keys) + 1);
    ASSERT_TRUE(ini::DeleteKey("r.ini", "S", "k1"));
    EXPECT_EQ(ini::ReadString("r.ini", "S", "k1", "gone"), "gone");
    // After the delete, "again\r\nk" can only appear if the "K1=again" line, which is followed by
    // the repeated last key, is still there.
    EXPECT_EQ(ReadRaw("r.ini").find("again\r\nk"), std::string::npos);  // both lines of k1 went
  }
  // A key repeated in every line of a big hostile file goes in one edit, every line of it.
  std::string text = "[S]\r\n";
  // Fifty thousand lines all of one key: setting it, then removing it in the same call, must drop
  // every one of those lines.
  for (int i = 0; i < 50000; ++i) text += "k=" + std::to_string(i) + "\r\n";
  WriteRaw("r.ini", text + "other=1\r\n");
  ini::FlushCache();
  ASSERT_TRUE(ini::WriteKeys("r.ini", "S", {{"k", "new"}, {"k", std::nullopt}, {"other", "2"}}));
  EXPECT_EQ(ReadRaw("r.ini"), "[S]\r\nother=2\r\n");
}

// Sections removed and appended move the positions of the others: look-ups after such edits find the
// right section, also the first of repeated names.
TEST_F(IniTest, SectionLookUpsFollowSectionsRemovedAndAdded) {
  // The second B is spelled [b], so it is a repeat of [B] that lookups must skip.
  WriteRaw("s.ini", "[A]\r\na=1\r\n[B]\r\nb=1\r\n[C]\r\nc=1\r\n[b]\r\nb=2\r\n[D]\r\nd=1\r\n");
  ini::FlushCache();
  ASSERT_TRUE(ini::DeleteSection("s.ini", "A"));
  EXPECT_EQ(ini::ReadString("s.ini", "C", "c"), "1");
  EXPECT_EQ(ini::ReadString("s.ini", "D", "d"), "1");
  EXPECT_EQ(ini::ReadString("s.ini", "A", "a", "gone"), "gone");
  // WriteSectionText replaces the first B's lines in place and removes the later [b] copy.
  ASSERT_TRUE(ini::WriteSectionText("s.ini", "b", "b=3"));  // the first B kept, the second dropped
  EXPECT_EQ(ini::ReadString("s.ini", "B", "b"), "3");
  EXPECT_EQ(ini::ReadString("s.ini", "D", "d"), "1");
  // E is appended at the end, then C before it is deleted, shifting E's position after it was
  // added.
  ASSERT_TRUE(ini::WriteString("s.ini", "E", "e", "1"));
  ASSERT_TRUE(ini::DeleteSection("s.ini", "C"));
  EXPECT_EQ(ini::ReadString("s.ini", "E", "e"), "1");
  EXPECT_EQ(ini::SectionNames("s.ini"), (std::vector<std::string>{"B", "D", "E"}));
  // No blank line is inserted between B and D, as the source had none; the blank line before E
  // comes from the append.
  EXPECT_EQ(ReadRaw("s.ini"), "[B]\r\nb=3\r\n[D]\r\nd=1\r\n\r\n[E]\r\ne=1\r\n");
}

// Backslash separators and any casing of the folder and file names reach one file, and the first
// write creates the missing folders.
TEST_F(IniTest, FirstWriteCreatesFileAndFolders) {
  EXPECT_TRUE(ini::WriteString("users\\bob\\pref.ini", "General", "Nick", "bob"));
  // A different spelling of the same path adds a second section to the file created by the first
  // write rather than making a new file.
  EXPECT_TRUE(ini::WriteString("users/BOB/PREF.INI", "Metrics", "InfColor", "0"));
  EXPECT_EQ(ReadRaw("users/bob/pref.ini"), "[General]\r\nNick=bob\r\n\r\n[Metrics]\r\nInfColor=0\r\n");
  // FileExists accepts a ".\" prefix and mixed case for the same file.
  EXPECT_TRUE(ini::FileExists(".\\Users\\Bob\\Pref.ini"));
  EXPECT_EQ(DirEntries("users/bob"), std::vector<std::string>{"pref.ini"});  // no temporary files left

  // Deleting from a missing file succeeds without creating it.
  EXPECT_TRUE(ini::DeleteKey("gone.ini", "A", "B"));
  EXPECT_TRUE(ini::DeleteSection("gone.ini", "A"));
  EXPECT_FALSE(fs::exists(Abs("gone.ini")));
}

// Any write whose name or value would change how the file parses is refused with false, and the
// file is left byte-identical.
TEST_F(IniTest, RefusesWritesThatWouldBreakTheFile) {
  const std::string before = "[A]\r\nk=v\r\n";
  struct Case {
    // Values with CR, LF or NUL; keys that are empty, blank, or hold '=', a leading ';', brackets
    // or a line end; section names with ']', a line break or NUL. The "s" literals keep the NUL
    // byte inside the string.
    std::string section, key, value;
  } cases[] = {
      {"A", "k", "two\r\nlines"}, {"A", "k", "lone\nLF"}, {"A", "k", "lone\rCR"}, {"A", "k", "nul\0byte"s},
      {"A", "", "v"},             {"A", "   ", "v"},      {"A", "a=b", "v"},      {"A", ";c", "v"},
      {"A", "[x]", "v"},          {"A", "k\n", "v"},      {"A]", "k", "v"},       {"A\r\n[B", "k", "v"},
      {"A\0"s, "k", "v"},
  };
  for (const auto& c : cases) {
    // The file is rewritten before each case so a wrongly accepted case cannot affect the next.
    WriteRaw("r.ini", before);
    EXPECT_FALSE(ini::WriteString("r.ini", c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(ReadRaw("r.ini"), before);
  }
  // One bad edit among several refuses them all.
  EXPECT_FALSE(ini::WriteKeys("r.ini", "A", {{"k", "new"}, {"k2", "two\r\nlines"}}));
  EXPECT_FALSE(ini::WriteKeys("r.ini", "A", {{"k", std::nullopt}, {"", std::nullopt}}));
  EXPECT_FALSE(ini::WriteKeys("r.ini", "A]", {{"k", "new"}}));
  EXPECT_FALSE(ini::WriteKeysInSections("r.ini", {{"A", {{"k", "new"}}}, {"B]", {{"k", "new"}}}}));
  EXPECT_FALSE(ini::WriteKeysInSections("r.ini", {{"A", {{"k", "new"}}}, {"B", {{"k", "a\nb"}}}}));
  EXPECT_EQ(ReadRaw("r.ini"), before);
  // Section text must consist of key=value lines: a bare line, a section header, or a lone CR
  // inside the text makes the whole replacement fail.
  EXPECT_FALSE(ini::WriteSectionText("r.ini", "A", "ok=1\r\nnot a key line"));
  EXPECT_FALSE(ini::WriteSectionText("r.ini", "A", "ok=1\r\n[B]"));
  EXPECT_FALSE(ini::WriteSectionText("r.ini", "A", "ok=1\rx=2"));
  EXPECT_EQ(ReadRaw("r.ini"), before);
}

// Values holding high bytes, control bytes, '=', ';', brackets, quotes and tabs are written as
// they are and must read back unchanged.
TEST_F(IniTest, ValueBytesRoundTrip) {
  const std::string values[] = {"\xff\xff", "a\xff\xff" "b\xff\xff", "$h02bold$h0F", "caf\xc3\xa9 \xe2\x82\xac",
                                "x=y;z[w]", "\"quoted\"",  "tab\tinside", "\x01\x02\x1f"};
  int i = 0;
  for (const auto& v : values) ASSERT_TRUE(ini::WriteString("b.ini", "S", "k" + std::to_string(i++), v));
  // Pass 0 reads from what the store kept after its writes; pass 1 runs after the cache is
  // cleared, so it reads the file parsed afresh.
  for (int pass = 0; pass < 2; ++pass) {
    i = 0;
    for (const auto& v : values) {
      // Only the fully quoted value differs on reading, since its one enclosing pair of quotes is
      // removed.
      std::string want = v == "\"quoted\"" ? "quoted" : v;  // one pair of quotes is removed on reading
      EXPECT_EQ(ini::ReadString("b.ini", "s", "K" + std::to_string(i++)), want) << "pass " << pass;
    }
    ini::FlushCache();
  }
}

// Listing follows the file order with repeats dropped: [ONE] repeats [One], and B repeats b, so
// neither appears twice.
TEST_F(IniTest, SectionListing) {
  WriteRaw("l.ini", "[One]\nb=2\na=1\nB=dup\n[two]\n[ONE]\nc=3\n[Three]\nx=\"q\"\n");
  EXPECT_EQ(ini::SectionNames("l.ini"), (std::vector<std::string>{"One", "two", "Three"}));
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ini::SectionEntries("l.ini", "one"), (Entries{{"b", "2"}, {"a", "1"}}));
  // SectionEntries strips the quotes from the value as ReadString does.
  EXPECT_EQ(ini::SectionEntries("l.ini", "Three"), (Entries{{"x", "q"}}));
  // A section with no keys, and a section that does not exist, both give an empty list.
  EXPECT_TRUE(ini::SectionEntries("l.ini", "two").empty());
  EXPECT_TRUE(ini::SectionEntries("l.ini", "none").empty());
}

TEST_F(IniTest, SectionTextSupportsRecordRename) {
  WriteRaw("alias.ini",
           "[Contents]\r\nNum=1\r\nName1=/old\r\n\r\n[/old]\r\nText=  \"  padded  \"\r\nFlags=3\r\n\r\n[Next]\r\nk=v\r\n");
  // The section's raw lines come back joined with CRLF, without the trailing blank line; blanks
  // around '=' are trimmed but the value's quotes are kept.
  std::string text = ini::ReadSectionText("alias.ini", "/OLD");
  EXPECT_EQ(text, "Text=\"  padded  \"\r\nFlags=3");
  EXPECT_EQ(ini::ReadSectionText("alias.ini", "absent"), "");

  ASSERT_TRUE(ini::WriteString("alias.ini", "Contents", "Name1", "/new"));
  ASSERT_TRUE(ini::DeleteSection("alias.ini", "/old"));
  // Writing the saved text under a new name appends a new section at the end after a blank line,
  // so a record can be renamed by read, delete and write.
  ASSERT_TRUE(ini::WriteSectionText("alias.ini", "/new", text));
  // Because the quotes were kept in the text, reading the key through the new section still yields
  // the padded value without them.
  EXPECT_EQ(ini::ReadString("alias.ini", "/new", "Text"), "  padded  ");
  EXPECT_EQ(ini::ReadInt("alias.ini", "/new", "Flags", 0), 3);
  EXPECT_EQ(ReadRaw("alias.ini"),
            "[Contents]\r\nNum=1\r\nName1=/new\r\n\r\n[Next]\r\nk=v\r\n\r\n[/new]\r\nText=\"  padded  \"\r\nFlags=3\r\n");

  // Replacing an existing section keeps its place and the blank line before the next section.
  ASSERT_TRUE(ini::WriteSectionText("alias.ini", "Contents", "Num=0\nExtra = 1\n\n"));
  EXPECT_EQ(ReadRaw("alias.ini"),
            "[Contents]\r\nNum=0\r\nExtra=1\r\n\r\n[Next]\r\nk=v\r\n\r\n[/new]\r\nText=\"  padded  \"\r\nFlags=3\r\n");

  // The cap cuts before a line that would not fit whole.
  EXPECT_EQ(ini::ReadSectionText("alias.ini", "/new", 20), "Text=\"  padded  \"");
  // When even the first line does not fit, the result is empty rather than a partial line.
  EXPECT_EQ(ini::ReadSectionText("alias.ini", "/new", 5), "");
}

TEST_F(IniTest, NoticesExternalChanges) {
  WriteRaw("e.ini", "[A]\r\nk=one\r\n");
  EXPECT_EQ(ini::ReadString("e.ini", "A", "k"), "one");
  // Same size but a new inode, so the change shows in the file's identity rather than its length.
  ReplaceRaw("e.ini", "[A]\r\nk=two\r\n");  // same size, new inode
  EXPECT_EQ(ini::ReadString("e.ini", "A", "k"), "two");
  // Written over the same inode with a different size.
  WriteRaw("e.ini", "[A]\r\nk=three\r\n");  // in place, other size
  EXPECT_EQ(ini::ReadString("e.ini", "A", "k"), "three");
  // A write after an external change builds on the changed file.
  ASSERT_TRUE(ini::WriteString("e.ini", "A", "j", "x"));
  // The new key is added after k=three, so the write read the changed file and not the earlier
  // cached copy.
  EXPECT_EQ(ReadRaw("e.ini"), "[A]\r\nk=three\r\nj=x\r\n");
  fs::remove(Abs("e.ini"));
  // The removal is noticed and the default returned instead of a remembered value.
  EXPECT_EQ(ini::ReadString("e.ini", "A", "k", "gone"), "gone");
  // A file that appears later under another spelling is found.
  EXPECT_EQ(ini::ReadString("late.ini", "A", "k", "none"), "none");
  // Created under an upper-case spelling after the lower-case name was looked up and found
  // missing.
  WriteRaw("LATE.INI", "[A]\nk=found\n");
  EXPECT_EQ(ini::ReadString("late.ini", "A", "k", "none"), "found");
  // ... and so is one that a delete should act on.
  EXPECT_EQ(ini::ReadString("later.ini", "A", "k", "none"), "none");
  // The delete must find the upper-case file even though the store last saw this name as missing.
  WriteRaw("LATER.INI", "[A]\nk=1\nj=2\n");
  EXPECT_TRUE(ini::DeleteKey("later.ini", "A", "k"));
  EXPECT_EQ(ReadRaw("LATER.INI"), "[A]\nj=2\n");
}

// Callers keep values derived from a file while its version stands: it must move with every change,
// ours at once and another program's when seen, and stand still otherwise, even right after our own
// write (which is trusted, though the file's time is too new to be).
TEST_F(IniTest, VersionMovesWithEveryChangeAndOnlyThen) {
  // Zero stands for a missing file; a written file gets a non-zero version.
  EXPECT_EQ(ini::Version("v.ini"), 0u);
  ASSERT_TRUE(ini::WriteString("v.ini", "A", "k", "1"));
  const auto first = ini::Version("v.ini");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(ini::ReadString("v.ini", "A", "k"), "1");
  EXPECT_EQ(ini::Version("v.ini"), first);
  // Writing the value already stored changes no bytes, so the version must not move.
  ASSERT_TRUE(ini::WriteString("v.ini", "A", "k", "1"));  // no change, no rewrite
  EXPECT_EQ(ini::Version("v.ini"), first);
  ASSERT_TRUE(ini::WriteKeys("v.ini", "A", {{"k", "2"}, {"j", "3"}}));
  const auto second = ini::Version("v.ini");
  EXPECT_NE(second, first);
  EXPECT_EQ(ini::Version("v.ini"), second);
  // Replaced by another program; the next Version call must see a new value.
  ReplaceRaw("v.ini", "[A]\r\nk=9\r\n");
  EXPECT_NE(ini::Version("v.ini"), second);
  EXPECT_EQ(ini::ReadString("v.ini", "A", "k"), "9");
  fs::remove(Abs("v.ini"));
  // Once the file is gone the version returns to zero.
  EXPECT_EQ(ini::Version("v.ini"), 0u);
}

// A missing file is remembered by the state of its folder; a file created there later under another
// spelling changes that state and is found. The pause lets the folder's time settle first, so the
// remembered state is trusted rather than re-checked on every read.
TEST_F(IniTest, MissingFileIsRememberedUntilItsFolderChanges) {
  // The folder exists under another casing than the one used to read, and the pause follows its
  // creation.
  fs::create_directories(Abs("USERS/bob"));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // The first read finds no file; the second must give the same answer from what was remembered.
  EXPECT_EQ(ini::ReadString("users/bob/pref.ini", "General", "Nick", "none"), "none");
  EXPECT_EQ(ini::ReadString("users/bob/pref.ini", "General", "Nick", "none"), "none");
  // The new file changes the folder's state, so the remembered absence no longer holds.
  WriteRaw("USERS/bob/PREF.ini", "[General]\r\nNick=bob\r\n");
  EXPECT_EQ(ini::ReadString("users/bob/pref.ini", "General", "Nick", "none"), "bob");
  EXPECT_TRUE(ini::WriteString("users/bob/pref.ini", "General", "Away", "1"));
  // The write goes into the existing PREF.ini; no second file with the read's spelling appears.
  EXPECT_EQ(DirEntries("USERS/bob"), std::vector<std::string>{"PREF.ini"});
}

TEST_F(IniTest, PathSpellingsShareOneFile) {
  // Three spellings, the last an absolute path under the root, must all reach one file.
  ASSERT_TRUE(ini::WriteString("dyn\\thread.ini", "ids", "ServerThread", "1"));
  ASSERT_TRUE(ini::WriteString("DYN/THREAD.INI", "ids", "DCCThread", "2"));
  ASSERT_TRUE(ini::WriteString(root_ + "/Dyn/Thread.Ini", "ids", "CheckMail", "3"));
  // Only the first spelling's folder and file names are created on disk.
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"dyn"});
  EXPECT_EQ(DirEntries("dyn"), std::vector<std::string>{"thread.ini"});
  // A ".\" prefix and different casing of path, section and key still reach the value written
  // under "DCCThread".
  EXPECT_EQ(ini::ReadInt(".\\dyn\\THREAD.ini", "IDS", "dccthread", 0), 2);
  EXPECT_EQ(ini::SectionEntries("dyn/thread.ini", "ids").size(), 3u);
}

// A link at an INI file's name is read through, but a write replaces it with a plain file holding
// the whole text: the target and its folder get neither the change nor a lock or temporary file.
TEST_F(IniTest, SymlinkIsReplacedNotWrittenThrough) {
  WriteRaw("real/target.ini", "[A]\r\nk=1\r\nother=x\r\n");
  // The relative target is resolved from the link's folder, so it points at real/target.ini under
  // the root.
  fs::create_symlink("real/target.ini", Abs("link.ini"));
  EXPECT_EQ(ini::ReadString("link.ini", "A", "k"), "1");
  ASSERT_TRUE(ini::WriteString("link.ini", "A", "k", "2"));
  EXPECT_FALSE(fs::is_symlink(Abs("link.ini")));
  EXPECT_EQ(ReadRaw("link.ini"), "[A]\r\nk=2\r\nother=x\r\n");
  EXPECT_EQ(ReadRaw("real/target.ini"), "[A]\r\nk=1\r\nother=x\r\n");
  EXPECT_EQ(ini::ReadString("link.ini", "A", "k"), "2");
  // The target's folder holds only the target, so the write left nothing there.
  EXPECT_EQ(std::distance(fs::directory_iterator(Abs("real")), {}), 1);  // no lock file there either
}

// A rewrite replaces the file, so the new file must be given the old file's mode; masking with
// perms::all drops type and special bits before comparing.
TEST_F(IniTest, WriteKeepsFileMode) {
  WriteRaw("secret.ini", "[A]\r\n");
  fs::permissions(Abs("secret.ini"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ini::WriteString("secret.ini", "A", "pw", "x"));
  EXPECT_EQ(fs::status(Abs("secret.ini")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniTest, FilesThatCannotBeUsedFailSafely) {
  // A folder with an INI name is read as missing and cannot be written or reported as an existing
  // file.
  fs::create_directories(Abs("adir.ini"));
  EXPECT_EQ(ini::ReadString("adir.ini", "A", "k", "d"), "d");
  EXPECT_FALSE(ini::WriteString("adir.ini", "A", "k", "v"));
  EXPECT_FALSE(ini::FileExists("adir.ini"));

  WriteRaw("file", "x");
  // A path that passes through a regular file cannot have its folders created, so the write fails.
  EXPECT_FALSE(ini::WriteString("file/sub.ini", "A", "k", "v"));

  // Root ignores file modes, so the unreadable-file case only means something for another user.
  if (::geteuid() != 0) {
    // A file that exists but cannot be read is never replaced by a file holding only the new key.
    WriteRaw("locked.ini", "[A]\r\nkeep=1\r\n");
    // With no rights at all the file cannot be read, so the write must fail rather than create a
    // file holding only the new key.
    fs::permissions(Abs("locked.ini"), fs::perms::none);
    EXPECT_FALSE(ini::WriteString("locked.ini", "A", "k", "v"));
    fs::permissions(Abs("locked.ini"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadRaw("locked.ini"), "[A]\r\nkeep=1\r\n");
  }
}

// Threads writing different keys of one (initially missing) file, under different spellings of its
// path, while others read: no write is lost and only one file appears.
TEST_F(IniTest, ConcurrentWritersLoseNothing) {
  // Writer t puts key k under spelling (t+k)%3 and in General or Metrics by t's parity, so
  // spellings and sections interleave across threads.
  constexpr int kWriters = 6, kKeys = 30;
  const char* spellings[] = {"pref.ini", "PREF.INI", "Pref.ini"};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([t, &spellings] {
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
        EXPECT_TRUE(ini::WriteString(spellings[(t + k) % 3], t % 2 ? "General" : "Metrics", key, std::to_string(k)));
      }
    });
  }
  // Two readers poll until the writers finish, so reads run against the cache while it is being
  // changed.
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&stop] {
      while (!stop.load()) {
        (void)ini::ReadString("pref.ini", "General", "T1K0");
        (void)ini::SectionNames("PREF.ini");
      }
    });
  }
  // Writers occupy the first kWriters slots and are joined before stop is set; the readers are
  // joined after.
  for (int t = 0; t < kWriters; ++t) threads[t].join();
  stop = true;
  for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

  // One file, spelled as whichever writer created it first.
  auto names = DirEntries();
  ASSERT_EQ(names.size(), 1u);
  // The exact spelling depends on which writer created the file first, so only a case-insensitive
  // match is checked.
  EXPECT_TRUE(strcasecmp(names[0].c_str(), "pref.ini") == 0) << names[0];
  // Checked once from the cache and once after clearing it, so both the remembered state and the
  // file hold every key.
  for (int flush = 0; flush < 2; ++flush) {
    for (int t = 0; t < kWriters; ++t)
      for (int k = 0; k < kKeys; ++k)
        EXPECT_EQ(ini::ReadInt("pref.ini", t % 2 ? "General" : "Metrics", "T" + std::to_string(t) + "K" + std::to_string(k), -1), k);
    ini::FlushCache();
  }
}

// A process killed at any moment of a write leaves either the old or the new file, never a torn one.
TEST_F(IniTest, KillDuringWriteLeavesOldOrNewFile) {
  // The expected file after the n-th rewrite: a 200000-byte body of one letter chosen by n,
  // bracketed by N and End holding n.
  auto content = [](int n) {
    return "[S]\r\nN=" + std::to_string(n) + "\r\nBody=" + std::string(200000, static_cast<char>('a' + n % 26)) +
           "\r\nEnd=" + std::to_string(n) + "\r\n";
  };
  // Three appends in order give exactly content(0), which the assertion confirms before any child
  // runs.
  ASSERT_TRUE(ini::WriteString("k.ini", "S", "N", "0"));
  ASSERT_TRUE(ini::WriteString("k.ini", "S", "Body", std::string(200000, 'a')));
  ASSERT_TRUE(ini::WriteString("k.ini", "S", "End", "0"));
  ASSERT_EQ(ReadRaw("k.ini"), content(0));

  for (int round = 0; round < 8; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has its own copy of the parent's cache after fork, so it clears it to start from
    // the file.
    if (pid == 0) {
      // Child: rewrite the whole section over and over (bounded), then exit.
      ini::FlushCache();
      for (int n = 1; n < 2000; ++n) {
        std::string lines = "N=" + std::to_string(n) + "\r\nBody=" + std::string(200000, static_cast<char>('a' + n % 26)) +
                            "\r\nEnd=" + std::to_string(n);
        // _exit skips the test framework's exit handlers in the child; exit status 2 marks a
        // failed write, though the parent kills the child and does not inspect the status.
        if (!ini::WriteSectionText("k.ini", "S", lines)) ::_exit(2);
      }
      ::_exit(0);
    }
    // The delay grows from 3 to 52 milliseconds over the rounds so the kill lands at different
    // points of a rewrite.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round * 7));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The N value found in whatever file is left selects which complete content it must equal; a
    // mix of two writes or a cut file fails the comparison.
    std::string raw = ReadRaw("k.ini");
    auto pos = raw.find("N=");
    ASSERT_NE(pos, std::string::npos) << "round " << round;
    int n = std::atoi(raw.c_str() + pos + 2);
    EXPECT_EQ(raw, content(n)) << "round " << round;
    ini::FlushCache();
    // After clearing the cache, End must agree with N, so the store also reads a whole file.
    EXPECT_EQ(ini::ReadInt("k.ini", "S", "End", -1), n);
  }
}

// Processes writing one file at once (each its own keys, and all of them one counter through
// UpdateKeys) lose nothing: each write reads the file afresh under a lock the processes share.
TEST_F(IniTest, ProcessesWritingOneFileLoseNothing) {
  constexpr int kProcesses = 3, kRounds = 60;
  ASSERT_TRUE(ini::WriteString("shared.ini", "S", "Count", "0"));
  // Each round adds one key of this process's own and increments the shared counter through
  // UpdateKeys.
  auto work = [](int who) {
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) {
      // The call comes before "&& ok", so it still runs after an earlier failure.
      ok = ini::WriteString("shared.ini", "S", "P" + std::to_string(who) + "K" + std::to_string(i), "1") && ok;
      // The callback receives the current value of each listed key, nullopt when absent, and
      // returns the edits to apply.
      ok = ini::UpdateKeys("shared.ini", "S", {"Count"}, [](const std::vector<std::optional<std::string>>& v) {
             const int n = v[0] ? std::atoi(v[0]->c_str()) : 0;
             return std::vector<ini::KeyEdit>{{"Count", std::to_string(n + 1)}};
           }) && ok;
    }
    return ok;
  };
  std::vector<pid_t> children;
  for (int p = 1; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child exits with 0 only if all its writes and updates succeeded.
    if (pid == 0) ::_exit(work(p) ? 0 : 1);
    children.push_back(pid);
  }
  EXPECT_TRUE(work(0));
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ini::FlushCache();
  // Each of the 3 processes adds 1 per round for 60 rounds, so 180 shows no increment was lost.
  EXPECT_EQ(ini::ReadInt("shared.ini", "S", "Count", -1), kProcesses * kRounds);
  int missing = 0;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kRounds; ++i)
      if (ini::ReadString("shared.ini", "S", "P" + std::to_string(p) + "K" + std::to_string(i)) != "1") ++missing;
  EXPECT_EQ(missing, 0);
  // DirEntries hides lock files, so this also checks that no temporary file remains.
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"shared.ini"});
}

TEST_F(IniTest, UpdateKeysDecidesOnTheCurrentValues) {
  ASSERT_TRUE(ini::WriteString("u.ini", "Debug", "Slot", "taken"));
  std::vector<std::optional<std::string>> seen;
  auto take = [&](const std::vector<std::optional<std::string>>& v) {
    seen = v;
    std::vector<ini::KeyEdit> edits;
    // The key pair is taken only when Slot has a value; otherwise no edits are returned.
    if (v[0]) edits = {{"Slot", std::nullopt}, {"Owner", std::nullopt}};
    return edits;
  };
  // An external edit just before is seen, though the cache knew the file.
  ReplaceRaw("u.ini", "[Debug]\r\nSlot=lines\r\nOwner=7\r\n");
  // Section and key names match without regard to case; the values come back in the order the keys
  // were asked for, with nullopt for the missing "Other".
  ASSERT_TRUE(ini::UpdateKeys("u.ini", "debug", {"slot", "Owner", "Other"}, take));
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"lines", "7", std::nullopt}));
  // Removing every key of the section leaves its header line in place.
  EXPECT_EQ(ReadRaw("u.ini"), "[Debug]\r\n");
  // Nothing to take: nothing written.
  ASSERT_TRUE(ini::UpdateKeys("u.ini", "Debug", {"Slot"}, take));
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt}));
  // A refused edit changes nothing and fails.
  EXPECT_FALSE(ini::UpdateKeys("u.ini", "Debug", {"Slot"}, [](const auto&) {
    return std::vector<ini::KeyEdit>{{"Slot", "ok"}, {"Bad=Key", "x"}};
  }));
  // A section name with ']' fails even though the callback asks for no edits.
  EXPECT_FALSE(ini::UpdateKeys("u.ini", "Bad]", {"Slot"}, [](const auto&) { return std::vector<ini::KeyEdit>{}; }));
  EXPECT_EQ(ReadRaw("u.ini"), "[Debug]\r\n");
  // A missing file is created by the first edit.
  ASSERT_TRUE(ini::UpdateKeys("new/u.ini", "A", {"K"}, [](const auto& v) {
    return std::vector<ini::KeyEdit>{{"K", v[0] ? "again" : "first"}};
  }));
  EXPECT_EQ(ReadRaw("new/u.ini"), "[A]\r\nK=first\r\n");
}

// What interrupted writes leave behind goes at start-up: only the store's own temporary files, only
// old ones whose process is gone, only inside the tree.
TEST_F(IniTest, StaleTemporaryFilesAreRemoved) {
  // A child that exits at once and is reaped gives a process id with no running process behind it.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  // The test runner's parent stands in for a live process; this process's own id is also used.
  const std::string d = std::to_string(dead), live = std::to_string(::getppid()), self = std::to_string(::getpid());
  // A folder outside the root, holding a name that matches the pattern, reached from the root only
  // through the "linked" symlink.
  char outside_tmpl[] = "/tmp/vanta-ini-outside-XXXXXX";
  ASSERT_NE(::mkdtemp(outside_tmpl), nullptr);
  const std::string outside = outside_tmpl;
  std::ofstream(outside + "/.pref.ini." + d + ".0.tmp") << "x";
  ASSERT_EQ(::symlink(outside.c_str(), Abs("linked").c_str()), 0);

  struct Case {
    std::string path;
    bool old;  // written an hour ago
    bool removed;
  } cases[] = {
      {".pref.ini." + d + ".0.tmp", true, true},
      {"USERS/Administrator/.pref.ini." + d + ".12.tmp", true, true},
      {"DYN/deep/er/.thread.ini.x." + d + ".3.tmp", true, true},  // dots in the name
      {"." + std::string(200, 'n') + "." + d + ".0.tmp", true, true},
      {".pref.ini." + self + ".1.tmp", true, true},  // this process's id, from before it started
      {".pref.ini." + d + ".1.tmp", false, false},   // just written: may be a new process's
      {".pref.ini." + live + ".0.tmp", true, false},  // its process is alive
      {"pref.ini." + d + ".0.tmp", true, false},      // not the store's pattern
      {".pref.ini.x" + d + ".0.tmp", true, false},
      {"." + d + ".0.tmp", true, false},
      {".pref.ini." + d + ".0.tmp.bak", true, false},
      {".pref.ini." + d + "..tmp", true, false},
      {"notes.tmp", true, false},
      {"FILES/.song.mp3." + d + "0.tmp", true, false},
  };
  for (const auto& c : cases) {
    WriteRaw(c.path, "[S]\r\n");
    if (c.old) {
      // Access and modification times are both set one hour back, making the file old enough to
      // count as stale.
      struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, Abs(c.path).c_str(), times, 0), 0) << c.path;
    }
  }
  // A folder and a symlink with matching names must be left alone: only regular files are removed.
  fs::create_directories(Abs(".dir." + d + ".0.tmp"));  // a folder of that name stays
  ASSERT_EQ(::symlink("nowhere", Abs(".link." + d + ".0.tmp").c_str()), 0);

  // Five cases are marked removed; the name must be a dot, the file name, a dot, a process id, a
  // dot, a number and ".tmp", and in the last case the id and the number run together, leaving no
  // separate counter.
  EXPECT_EQ(ini::RemoveStaleTemporaryFiles(root_), 5);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(Abs(c.path)), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_directory(Abs(".dir." + d + ".0.tmp")));
  EXPECT_TRUE(fs::is_symlink(Abs(".link." + d + ".0.tmp")));
  EXPECT_TRUE(fs::exists(outside + "/.pref.ini." + d + ".0.tmp"));  // behind a link: not ours
  fs::remove_all(outside);
}

}  // namespace
