// The option table: its shape, loading with and without keys, reloading, the directory settings.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "config/config_fixture.h"
#include "config/ini_store.h"
#include "config/options.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace vanta::config {
namespace {

namespace ini = platform::ini;

// Adds nothing to test::ConfigTest, so each test here runs with that fixture's setup and teardown.
class OptionsTest : public test::ConfigTest {};

TEST_F(OptionsTest, TableHasItsSectionsAndUniqueKeys) {
  std::map<std::string, int> per_section;
  std::set<std::string> keys;
  int fserv = 0;
  for (const auto& e : OptionTable()) {
    ++per_section[e.section];
    // Keys need to be unique only within a section, because the set holds "section/key". The same
    // key name under two sections passes this check.
    EXPECT_TRUE(keys.insert(std::string(e.section) + "/" + e.key).second) << e.key;
    // Page 5 entries are the ones expected to be read from fserv.ini, and their count is checked
    // at the end.
    if (OptionPage(e) == 5) {
      ++fserv;
      EXPECT_NE(OptionFile(e).find("fserv.ini"), std::string::npos);
    }
  }
  // 183 is the sum of the per-section counts below: 75 + 24 + 27 + 46 + 2 + 6 + 3.
  EXPECT_EQ(OptionTable().size(), 183u);
  EXPECT_EQ(per_section, (std::map<std::string, int>{{"General", 75}, {"Appearance", 24}, {"Metrics", 27},
                                                     {"MoreOptions", 46}, {"Media", 2}, {"Syntax", 6},
                                                     {"Proxy", 3}}));
  EXPECT_EQ(fserv, 6);
}

TEST_F(OptionsTest, MissingKeysGiveBuiltInDefaultsAndStoredKeysWin) {
  // With nothing stored, every value read here must be the option table's built-in default.
  LoadOptions();  // no files at all
  EXPECT_EQ(OptionInt("MoreOptions", "FloodDelay"), 100);
  EXPECT_EQ(OptionText("MoreOptions", "LogDCCFile"), "dcc_*.log");
  EXPECT_EQ(OptionText("General", "FingerMsg"), "Uh , finger ?");
  EXPECT_EQ(OptionText("General", "IdentString"), "USERID : UNIX : VantaIRC");  // the system ident names
  EXPECT_EQ(OptionText("MoreOptions", "TimeStampFormula"), "\x03" "1\x02$hour:$minute | \x02\x03\x07\x03\x07");

  // The key is written as "floodDELAY" but read back as FloodDelay, so stored keys are matched
  // without regard to case.
  SetPref("MoreOptions", "floodDELAY", "500");
  SetPref("General", "QuitMsg", "$h02bye");
  WriteMultiLine(PrefIni(), "General", "KickMsg", "one\r\ntwo");
  ini::WriteString(BuildPath("fserv.ini", true), "General", "MaxUsers", "3");
  SetPref("General", "MaxUsers", "99");  // page 5 is read from fserv.ini only
  LoadOptions();
  EXPECT_EQ(OptionInt("MoreOptions", "FloodDelay"), 500);
  // The stored $h02 escape comes back from the load as the single byte 0x02.
  EXPECT_EQ(OptionText("General", "QuitMsg"), "\x02" "bye");
  // A value written with WriteMultiLine keeps its CRLF breaks through the load.
  EXPECT_EQ(OptionText("General", "KickMsg"), "one\r\ntwo");
  // The 3 in fserv.ini wins over the 99 in the preferences file.
  EXPECT_EQ(OptionInt("General", "MaxUsers"), 3);
}

TEST_F(OptionsTest, ReloadPicksUpChangesAndDropsCachedSets) {
  const int i = OptionIndex("Metrics", "ErrColor");
  ASSERT_GE(i, 0);
  LoadOptions();
  EXPECT_EQ(OptionInt(i), 255);
  EXPECT_TRUE(SetOptionInt(i, 7));  // "/_set": the cached copy only
  EXPECT_EQ(OptionInt(i), 7);
  // The file was not touched: a read with the fallback "none" returns the fallback.
  EXPECT_EQ(ini::ReadString(PrefIni(), "Metrics", "ErrColor", "none"), "none");
  SetPref("Metrics", "ErrColor", "128");
  // Reloading drops the 7 held only in memory and takes the 128 now stored.
  LoadOptions();
  EXPECT_EQ(OptionInt(i), 128);
  // Setting this numeric option from text returns false.
  EXPECT_FALSE(SetOptionText(i, "x"));
  EXPECT_EQ(OptionIndex("Nope", "ErrColor"), -1);
  // A negative index or one past the table gives 0 or empty text; the test expects no failure.
  EXPECT_EQ(OptionInt(-1), 0);
  EXPECT_EQ(OptionText(9999), "");
}

TEST_F(OptionsTest, DirectoriesAreNormalised) {
  const std::string& home = platform::ProgramDir();
  // The surrounding blanks and the trailing backslash go, backslashes become slashes, and the
  // relative path is put under the program directory.
  SetPref("General", "FilesDir", "  downloads\\sub\\ ");
  // An empty setting falls back to SOUND under the program directory.
  SetPref("General", "SoundDir", "");
  // An absolute path is kept as it is, apart from losing its trailing slash.
  SetPref("General", "LogDir", "/var/tmp/");
  SetPref("General", "NickPrefix", "@");
  LoadOptions();
  EXPECT_EQ(FilesDir(), home + "/downloads/sub");
  EXPECT_EQ(SoundDir(), home + "/SOUND");
  EXPECT_EQ(LogDir(), "/var/tmp");
  EXPECT_EQ(NickPrefix(), "@");
}

TEST_F(OptionsTest, ReadersAndAReloadRaceFree) {
  const int text = OptionIndex("General", "QuitMsg"), num = OptionIndex("MoreOptions", "FloodDelay");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::size_t n = 0;
    while (!stop.load()) n += OptionText(text).size() + static_cast<std::size_t>(OptionInt(num));
    EXPECT_GT(n, 0u);
  });
  for (int i = 0; i < 50; ++i) {
    SetPref("General", "QuitMsg", "bye " + std::to_string(i));
    LoadOptions();
  }
  stop = true;
  reader.join();
  // After the last reload the text is the value written in the final pass, i = 49.
  EXPECT_EQ(OptionText(text), "bye 49");
}

}  // namespace
}  // namespace vanta::config
