// Script packages: the header and the embedded files read with every length checked, the "%x" file
// numbers, the record commands a package carries, and what a package may not do: start an installer,
// run other commands, copy files of its own choosing into scripts, leave temporary files behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_store.h"
#include "platform/ini.h"
#include "script/files.h"
#include "script/packages.h"
#include "script/records.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

// Encodes n as four bytes, least significant first, which is the length format Build writes before
// the command text and before each embedded file. For example, 5000 (0x1388) becomes the bytes
// 0x88, 0x13, 0x00, 0x00.
std::string Le32(uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return s;
}

// A package: header, command text, embedded files.
std::string Build(const std::string& commands, const std::vector<std::string>& files, int version = 2) {
  // The magic needs the explicit length of 4 because it ends in a NUL, where a C string would
  // stop. The layout is magic at offsets 0–3, version at 4, and command length at 5–8.
  std::string p("VRC\0", 4);
  // The version is stored as a single byte, so 255 is written as 0xFF.
  p += static_cast<char>(version);
  p += Le32(static_cast<uint32_t>(commands.size())) + commands;
  // No file count is written, so the number of embedded files is however many length-prefixed
  // entries fill the rest of the bytes.
  for (const std::string& f : files) p += Le32(static_cast<uint32_t>(f.size())) + f;
  return p;
}

class PackagesTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Flushes the ini cache so that values read through platform::ini in this test come from the
    // files this test writes.
    platform::ini::FlushCache();
  }
  // Skips names that start with '.', which also drops "." and "..". If DYN does not exist, d is
  // null, the loop never runs and the list is empty.
  std::vector<std::string> Dyn() {
    std::vector<std::string> out;
    DIR* d = opendir((home->path() + "/DYN").c_str());
    while (auto* e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
  }
  // Reads in binary so that CR LF endings compare exactly as written. A script file that does not
  // exist yields "".
  std::string Script(const std::string& name, int kind) {
    std::ifstream in(ScriptPath(name, kind), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(PackagesTest, HeadersAndLengthsAreChecked) {
  const std::string ok = Build("/_alias /a 0 0 /x", {"one", "two"});
  // Ninety-nine embedded files are accepted and one hundred are rejected as damaged, so the limit
  // is on the count of files.
  std::string many_files = Build("/_alias /a 0 0 /x", std::vector<std::string>(99, "f"));
  std::string too_many = Build("/_alias /a 0 0 /x", std::vector<std::string>(100, "f"));
  // For "a lying length", ok.substr(0, 5) keeps the magic and version, and Le32(5000) replaces the
  // real command length of 17. ok.substr(9) keeps the rest, so the claimed 5000 bytes run past the
  // end.
  struct Case {
    const char* what;
    std::string bytes;
    PackageError error;
    std::size_t files;
  } cases[] = {
      {"a package", ok, PackageError::kNone, 2},
      {"99 embedded files", many_files, PackageError::kNone, 99},
      {"an installer program", "ZM\x90\x00 rest of an executable", PackageError::kInstaller, 0},
      {"another file", "#!/bin/sh\nrm -rf /\n", PackageError::kNotPackage, 0},
      {"empty", "", PackageError::kNotPackage, 0},
      {"a truncated header", std::string("VRC\0\x02\x05\x00", 7), PackageError::kDamaged, 0},
      {"version 3", Build("/_alias /a 0 0 /x", {}, 3), PackageError::kVersion, 0},
      {"version 255", Build("/_alias /a 0 0 /x", {}, 255), PackageError::kVersion, 0},
      {"no command text", Build("", {}), PackageError::kDamaged, 0},
      {"command text over 10000", Build(std::string(10001, 'x'), {}), PackageError::kDamaged, 0},
      {"a lying length", ok.substr(0, 5) + Le32(5000) + ok.substr(9), PackageError::kDamaged, 0},
      {"a file larger than the package", Build("/_alias /a 0 0 /x", {}) + Le32(0xFFFFFFF0u) + "abc",
       PackageError::kDamaged, 0},
      {"a cut file length", ok + "\x01\x02", PackageError::kDamaged, 0},
      {"100 embedded files", too_many, PackageError::kDamaged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Package p;
    EXPECT_EQ(ParsePackage(c.bytes, &p), c.error);
    // The file count is compared only for accepted packages; after an error the contents of p are
    // not checked.
    if (c.error == PackageError::kNone) {
      EXPECT_EQ(p.files.size(), c.files);
    }
  }
  // Parses the accepted package again to check the exact command text and that the files come back
  // in order.
  Package p;
  ASSERT_EQ(ParsePackage(ok, &p), PackageError::kNone);
  EXPECT_EQ(p.commands, "/_alias /a 0 0 /x");
  EXPECT_EQ(p.files, (std::vector<std::string>{"one", "two"}));
}

TEST_F(PackagesTest, FileNumbersNameTheExtractedFiles) {
  std::vector<std::string> paths;
  // Files 1 to 12 exist, so "%x13" and "%x0" fall outside the range. A "%x" with no digit after it
  // is left as it is.
  for (int i = 1; i <= 12; ++i) paths.push_back("/tmp/f" + std::to_string(i));
  struct Case {
    const char* line;
    const char* expanded;  // nullptr: refused
  } cases[] = {
      {"?%x1", "?/tmp/f1"},
      {"?%x10|||?%x1", "?/tmp/f10|||?/tmp/f1"},  // "%x1" does not take the start of "%x10"
      {"%x12%x2", "/tmp/f12/tmp/f2"},
      {"100%x of it", "100%x of it"},
      {"?%x13", nullptr},
      {"?%x0", nullptr},
      {"?%x100", nullptr},
      {"?%x99999999999999999999", nullptr},
  };
  for (const Case& c : cases) {
    std::string out, error;
    // Expansion must succeed exactly when an expansion is expected. A refusal must explain itself
    // with "does not have". The 20-digit number, beyond 64 bits, must be refused as well.
    EXPECT_EQ(ExpandPackageFiles(c.line, paths, &out, &error), c.expanded != nullptr) << c.line;
    if (c.expanded) EXPECT_EQ(out, c.expanded) << c.line;
    else EXPECT_NE(error.find("does not have"), std::string::npos) << c.line;
  }
}

TEST_F(PackagesTest, APackageCarriesRecordsAndNothingElse) {
  // A file outside the package, used to check that a command naming its path cannot copy it into a
  // script.
  std::ofstream(home->path() + "/private.txt") << "private words";
  const std::string commands =
      "/_alias /pk 1 0 +from a package|||?%x1\r\n"
      "/_event PE 1 0 0 +:* JOIN *|||?%x2\n"
      "/run rm -rf /\r\n"
      "/_alias /gone 0 0 ?%x3\r\n"
      "/_alias /steal 0 0 ?" + home->path() + "/private.txt\r\n"
      "/_alias /../evil 0 0 /x\r\n"
      "/_spevent OnConnect /join #pkg\r\n";
  // Two files are embedded, so "%x3" in /gone names a file the package lacks.
  const PackageInstall result = InstallPackageBytes(Build(commands, {"/say packaged\r\n", "/say joined"}));
  EXPECT_EQ(result.error, PackageError::kNone);
  // Three commands run, and four problems are reported in command order: /run, /gone, /steal and
  // /../evil.
  EXPECT_EQ(result.lines_run, 3);
  ASSERT_EQ(result.problems.size(), 4u);
  EXPECT_NE(result.problems[0].find("not a record command"), std::string::npos);
  EXPECT_NE(result.problems[1].find("embedded file 3"), std::string::npos);
  EXPECT_NE(result.problems[2].find("only its own files"), std::string::npos);
  EXPECT_NE(result.problems[3].find("not a valid script name"), std::string::npos);

  // The first embedded file keeps its own CR LF; the second, written without one, comes back
  // ending in "\r\n".
  EXPECT_EQ(Script("/pk", kAliasScript), "/say packaged\r\n");
  EXPECT_EQ(Script("PE", kEventScript), "/say joined\r\n");
  EXPECT_EQ(Script("OnConnect", kSpecialEventScript), "/join #pkg\r\n");
  EXPECT_EQ(Script("/steal", kAliasScript), "");  // the private file was not copied
  EXPECT_EQ(platform::ini::ReadString(RecordFile(RecordKind::kAlias), "/pk", "DescriptionTip"), "from a package");
  EXPECT_EQ(Aliases()->records.size(), 2u);  // /pk, and /steal without a script (/gone was not run)
  // The extracted files must not outlive the install. Dyn()[0] is evaluated only when the
  // expectation fails, which is when the list is non-empty.
  EXPECT_TRUE(Dyn().empty()) << Dyn()[0];     // the extracted files are gone
  // Nothing from the package was typed as input, so "/run rm -rf /" never reached a window.
  EXPECT_TRUE(host->typed().empty());
}

TEST_F(PackagesTest, InstallingAFileReportsWhatIsWrong) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* box;  // part of the message box
  } cases[] = {
      {"an installer", "ZM\x90\x00", "installer program"},
      {"not a package", "hello", "not a script package"},
      {"version 3", Build("/_alias /a 0 0 /x", {}, 3), "newer version"},
      {"a lying length", Build("/_alias /a 0 0 /x", {}).substr(0, 5) + Le32(9999) + "/_alias", "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The box count is taken first so that each case must add exactly one message box.
    const std::size_t boxes = host->boxes().size();
    const std::string file = home->path() + "/package.vrc";
    // Written in binary so the bytes reach the file unchanged.
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_FALSE(InstallPackage(file));
    ASSERT_EQ(host->boxes().size(), boxes + 1);
    EXPECT_NE(host->boxes().back().find(c.box), std::string::npos) << host->boxes().back();
  }
  // Nothing was written but the package itself: no program, no scripts.
  struct stat st;
  // The rejected installs left no program file and no SCRIPTS directory in the home directory.
  EXPECT_NE(stat((home->path() + "/vanta-script.EXE").c_str(), &st), 0);
  EXPECT_NE(stat((home->path() + "/SCRIPTS").c_str(), &st), 0);
  const std::size_t boxes = host->boxes().size();
  // A file that cannot be read also fails and shows one box.
  EXPECT_FALSE(InstallPackage(home->path() + "/missing.vrc"));
  ASSERT_EQ(host->boxes().size(), boxes + 1);
  const std::string good = home->path() + "/good.vrc";
  std::ofstream(good, std::ios::binary) << Build("/_alias /g 0 0 ?%x1", {"/say good"});
  EXPECT_TRUE(InstallPackage(good));
  // The successful install shows no box; the count stays at its value after the missing file.
  EXPECT_EQ(host->boxes().size(), boxes + 1);
  EXPECT_EQ(Script("/g", kAliasScript), "/say good\r\n");
}

}  // namespace
}  // namespace vanta::script::test
