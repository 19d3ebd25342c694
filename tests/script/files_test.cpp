// Script files under "SCRIPTS": names, kinds, the growing read size, atomic writes, and names that
// must not leave the folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "script/files.h"
#include "script_fixture.h"
#include "support/core_fixture.h"

namespace vanta::script::test {
namespace {

// Each test gets a fresh temporary home with a SCRIPTS folder and makes it the host's program_dir,
// so script lookups resolve inside it.
class FilesTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    home = std::make_unique<vanta::test::TempDir>();
    host->program_dir = home->path();
    // The folder must exist before Put runs, because an ofstream does not create directories.
    mkdir((home->path() + "/SCRIPTS").c_str(), 0755);
  }
  void TearDown() override {
    // Clearing the decipher keeps one installed by a test from reaching the tests that follow.
    SetScriptDecipher(nullptr);
    ScriptTest::TearDown();
  }
  void Put(const std::string& file, const std::string& text) { std::ofstream(home->path() + "/SCRIPTS/" + file) << text; }
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    DIR* d = opendir((home->path() + "/SCRIPTS").c_str());
    // If the folder cannot be opened, d is null and the loop never runs, so the result is empty.
    while (auto* e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.' || e->d_name[1] > '.') out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
  }
  std::unique_ptr<vanta::test::TempDir> home;
};

TEST_F(FilesTest, FindsScriptsByKindAndNameWhateverTheCase) {
  Put("plain.txt", "/say plain");
  Put("AHI.TXT", "/say alias");
  Put("Eev.txt", "event");
  Put("KOnConnect.txt", "special");
  Put("Tnoon.txt", "alarm");
  struct Case {
    const char* name;
    int kind;
    const char* text;
  } cases[] = {{"plain", kPlainScript, "/say plain"},        {"/hi", kAliasScript, "/say alias"},
               {"ev", kEventScript, "event"},                 {"OnConnect", kSpecialEventScript, "special"},
               {"noon", kAlarmScript, "alarm"},               {"PLAIN", kPlainScript, "/say plain"}};
  for (const auto& c : cases) {
    std::string text;
    // The files show the stored names: a kind letter before the name (A, E, K, T), no letter for
    // plain scripts, and no leading slash for aliases. Lookup ignores case, so "PLAIN" finds
    // plain.txt, and the answer is the byte length.
    EXPECT_EQ(FindScript(&text, c.name, c.kind), static_cast<long long>(std::string(c.text).size())) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  std::string text;
  EXPECT_EQ(FindScript(&text, "missing", kPlainScript), 0);
  std::string path;
  // A missing file answers 0 when text is asked for and -1 when only the path is asked for; the
  // path is still filled in.
  EXPECT_EQ(FindScript(nullptr, "missing", kPlainScript, &path), -1);
  EXPECT_EQ(path, home->path() + "/SCRIPTS/missing.txt");
}

TEST_F(FilesTest, NamesThatWouldLeaveTheFolderNameNoFile) {
  std::ofstream(home->path() + "/secret.txt") << "private";
  for (const char* name : {"../secret", "..", "a/b", "a\\b", "c:x", "a\x01z", "", "x/../../secret"}) {
    EXPECT_EQ(ScriptPath(name, kPlainScript), "") << name;
    std::string text;
    EXPECT_EQ(FindScript(&text, name, kPlainScript), 0) << name;
    EXPECT_FALSE(WriteScript("x", name, kPlainScript)) << name;
  }
  EXPECT_EQ(ScriptPath("/../secret", kAliasScript), "");
  // Each of the eight rejected names fails WriteScript once, and each failure adds one message
  // box.
  EXPECT_EQ(host->boxes().size(), 8u);
  EXPECT_NE(host->boxes()[0].find("Cannot write the script file"), std::string::npos);
}

TEST_F(FilesTest, LargeScriptsAreReadOnceTheirSizeWasAsked) {
  const std::string big(ScriptBufferSize() + 5000, 'x');
  Put("big.txt", big);
  std::string text;
  // The file is larger than the buffer, so the first read gets 0; asking only for the size grows
  // the buffer to at least size plus 1000, and the next read succeeds.
  EXPECT_EQ(FindScript(&text, "big", kPlainScript), 0);
  std::string path;
  EXPECT_EQ(FindScript(nullptr, "big", kPlainScript, &path), static_cast<long long>(big.size()));
  EXPECT_GE(ScriptBufferSize(), big.size() + 1000);
  EXPECT_EQ(FindScript(&text, "big", kPlainScript), static_cast<long long>(big.size()));
  EXPECT_EQ(text.size(), big.size());
}

TEST_F(FilesTest, WritesReplaceAtomicallyDeleteAndRename) {
  ASSERT_TRUE(WriteScript("one\r\n", "/hi", kAliasScript));
  ASSERT_TRUE(WriteScript("two\r\n", "/hi", kAliasScript));
  std::string text;
  FindScript(&text, "/hi", kAliasScript);
  EXPECT_EQ(text, "two\r\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"Ahi.txt"});  // no temporary file left behind
  ASSERT_TRUE(RenameScript("/hi", "/ho", kAliasScript));
  EXPECT_EQ(FindScript(&text, "/hi", kAliasScript), 0);
  // 5 is the length of "two\r\n", the last text written before the rename.
  EXPECT_EQ(FindScript(&text, "/ho", kAliasScript), 5);
  ASSERT_TRUE(DeleteScript("/ho", kAliasScript));
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(DeleteScript("/ho", kAliasScript));
}

TEST_F(FilesTest, ProtectedScriptsNeedTheirDecipher) {
  Put("locked.txt", std::string("VRCSCRIPT\0\x02", 11) + "body");
  std::string text = "stale";
  // The 11-byte header plus "body" makes 15. With no decipher the text is emptied, but the size is
  // still returned.
  EXPECT_EQ(FindScript(&text, "locked", kPlainScript), 15);
  EXPECT_EQ(text, "");
  SetScriptDecipher([](std::string_view file, std::string_view) -> std::optional<std::string> {
    // The decipher receives the whole file and skips the 11 header bytes here.
    return std::string("/say ") + std::string(file.substr(11));
  });
  EXPECT_EQ(FindScript(&text, "locked", kPlainScript), 15);
  EXPECT_EQ(text, "/say body");
}

}  // namespace
}  // namespace vanta::script::test
