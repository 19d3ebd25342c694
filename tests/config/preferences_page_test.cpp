// The preferences as a page: one record per page of the option table, every cached setting of it a
// field of its kind, the values as stored now; Save writes the changed keys and replaces what
// "/_set" changed in memory; refusals write nothing. The one-key form the commands use.
#include <gtest/gtest.h>

#include <map>

#include "config/config_fixture.h"
#include "config/ini_store.h"
#include "config/options.h"
#include "config/preferences_page.h"
#include "platform/ini.h"

namespace vanta::config {
namespace {

namespace ini = platform::ini;
using core::PageField;
using core::PageFieldKind;

// Adds only the Find helper to test::ConfigTest.
class PreferencesPageTest : public test::ConfigTest {
 protected:
  // The record (page) whose fields hold `key`, and the field's place.
  static std::pair<std::size_t, std::size_t> Find(core::PageModel& page, std::string_view key) {
    // Records and fields are scanned in order, and the first field whose key matches wins.
    const auto records = page.Records();
    for (std::size_t r = 0; r < records.size(); ++r) {
      const auto fields = page.Fields(r);
      for (std::size_t f = 0; f < fields.size(); ++f)
        if (fields[f].key == key) return {r, f};
    }
    // A miss fails the test but still returns {0, 0}, so the caller goes on with record 0, field
    // 0.
    ADD_FAILURE() << key << " is on no page";
    return {0, 0};
  }
};

TEST_F(PreferencesPageTest, EveryCachedSettingIsAFieldOfItsKindOnItsPage) {
  auto page = MakePreferencesPage();
  const auto records = page->Records();
  // Eight records, one per page of the option table.
  ASSERT_EQ(records.size(), 8u);
  std::size_t fields = 0;
  std::map<std::string, PageFieldKind> kinds;
  for (std::size_t r = 0; r < records.size(); ++r) {
    EXPECT_FALSE(records[r].name.empty());
    for (const PageField& f : page->Fields(r)) {
      ++fields;
      kinds[f.key] = f.kind;
      // Each field's key must resolve under its page's section, and that table entry must report
      // the page's own number.
      const int index = OptionIndex(PreferencesPages()[r].section, f.key);
      ASSERT_GE(index, 0) << f.key;
      EXPECT_EQ(OptionPage(OptionTable()[static_cast<std::size_t>(index)]), PreferencesPages()[r].page) << f.key;
    }
  }
  // The fields over all pages add up to the number of cached options.
  EXPECT_EQ(fields, static_cast<std::size_t>(kOptionCount));
  const std::pair<const char*, PageFieldKind> expected[] = {
      {"QuitMsg", PageFieldKind::kText},      {"KickMsg", PageFieldKind::kLongText},
      {"PlaySound", PageFieldKind::kFlag},    {"FloodDelay", PageFieldKind::kNumber},
      {"ListFG", PageFieldKind::kColour},     {"ToolbarColor", PageFieldKind::kColour},
      {"MaxUsers", PageFieldKind::kNumber},
  };
  // kinds[key] default-constructs an entry for a key never seen. A missing key therefore shows up
  // as a kind mismatch, not a crash.
  for (const auto& [key, kind] : expected) EXPECT_EQ(kinds[key], kind) << key;
  // The fifth record keeps its settings in fserv.ini instead of the preferences file.
  EXPECT_EQ(PreferencesPages()[4].file, "fserv.ini");
}

TEST_F(PreferencesPageTest, FieldsShowTheFileAndSaveReplacesASetChange) {
  SetPref("General", "QuitMsg", "$h02stored");
  WriteMultiLine(PrefIni(), "General", "KickMsg", "one\r\ntwo");
  LoadOptions();
  const int quit = OptionIndex("General", "QuitMsg");
  SetOptionText(quit, "set in memory");  // as "/_set" would

  auto page = MakePreferencesPage();
  const auto [r, f] = Find(*page, "QuitMsg");
  auto fields = page->Fields(r);
  EXPECT_EQ(fields[f].value, "$h02stored");  // the stored form, escapes and all
  EXPECT_EQ(fields[f].label, "Quit message");
  // A multi-line value arrives as one field value with CRLF between its lines.
  EXPECT_EQ(fields[Find(*page, "KickMsg").second].value, "one\r\ntwo");

  // Nothing edited: Save still puts the stored value back in place of the "/_set" one.
  auto result = page->Save(r, fields);
  EXPECT_TRUE(result.ok) << result.message;
  // The cache again holds the stored text, with its $h02 escape expanded to the byte 0x02.
  EXPECT_EQ(OptionText(quit), "\x02stored");

  int after = 0;
  // The callback counts the calls it gets. One successful save must produce exactly one call.
  page = MakePreferencesPage([&] { ++after; });
  fields[f].value = "Bye $h02now";
  fields[Find(*page, "KickMsg").second].value = "a\r\nb\r\nc";
  fields[Find(*page, "PlaySound").second].value = "0";
  result = page->Save(r, fields);
  ASSERT_TRUE(result.ok) << result.message;
  // The success message names the label of the changed field.
  EXPECT_NE(result.message.find("Quit message"), std::string::npos) << result.message;
  // The read limit of 1000 bytes covers the text. The file holds the escape unexpanded, exactly as
  // typed.
  EXPECT_EQ(ini::ReadString(PrefIni(), "General", "QuitMsg", "", 1000), "Bye $h02now");
  EXPECT_EQ(ReadMultiLine(PrefIni(), "General", "KickMsg"), "a\r\nb\r\nc");
  EXPECT_EQ(ini::ReadString(PrefIni(), "General", "PlaySound", "", 100), "0");
  EXPECT_EQ(OptionText(quit), "Bye \x02now");
  EXPECT_EQ(OptionInt("General", "PlaySound"), 0);
  EXPECT_EQ(after, 1);
  // Reading the fields again after the save shows the new stored form.
  EXPECT_EQ(page->Fields(r)[f].value, "Bye $h02now");
}

TEST_F(PreferencesPageTest, RefusedValuesWriteNothing) {
  SetPref("MoreOptions", "FloodDelay", "500");
  LoadOptions();
  auto page = MakePreferencesPage();
  struct Case {
    const char* key;
    std::string value;
  } cases[] = {
      {"FloodDelay", "fast"},
      {"FloodDelay", "99999999999"},
      {"PlaySound", "2"},                       // a box is 0 or 1
      {"ListFG", "16777216"},                   // past 0x00FFFFFF
      {"QuitMsg", std::string(1000, 'x')},      // the cached copy holds 999 bytes
  };
  for (const Case& c : cases) {
    const auto [r, f] = Find(*page, c.key);
    auto fields = page->Fields(r);
    const std::string before = ini::ReadString(PrefIni(), PreferencesPages()[r].section, c.key, "<none>", 2000);
    fields[f].value = c.value;
    // When field 0 is a flag it is set to 1, so the save also carries an acceptable edit. The
    // whole save must still be refused.
    fields[0].value = fields[0].kind == PageFieldKind::kFlag ? "1" : fields[0].value;  // a good change beside it
    const auto result = page->Save(r, fields);
    EXPECT_FALSE(result.ok) << c.key;
    EXPECT_FALSE(result.message.empty()) << c.key;
    EXPECT_EQ(ini::ReadString(PrefIni(), PreferencesPages()[r].section, c.key, "<none>", 2000), before) << c.key;
  }
  // The cache also keeps 500, so a refusal changes neither the file nor memory.
  EXPECT_EQ(OptionInt("MoreOptions", "FloodDelay"), 500);
}

TEST_F(PreferencesPageTest, TheFileServerPageWritesItsOwnFile) {
  auto page = MakePreferencesPage();
  const auto [r, f] = Find(*page, "MaxUsers");
  auto fields = page->Fields(r);
  fields[f].value = "4";
  ASSERT_TRUE(page->Save(r, fields).ok);
  // The value goes to fserv.ini at the path BuildPath gives for that name.
  EXPECT_EQ(ini::ReadString(BuildPath("fserv.ini", true), "General", "MaxUsers", "", 100), "4");
  // The preferences file gets no copy of the key.
  EXPECT_EQ(ini::ReadString(PrefIni(), "General", "MaxUsers", "<none>", 100), "<none>");
  EXPECT_EQ(OptionInt("General", "MaxUsers"), 4);
}

TEST_F(PreferencesPageTest, StorePreferenceIsTheSameStepForOneKey) {
  const int quit = OptionIndex("General", "QuitMsg");
  // One key is written to the file and updated in the cache in a single call, as a page save does.
  auto r = StorePreference(quit, "See you");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ini::ReadString(PrefIni(), "General", "QuitMsg", "", 1000), "See you");
  EXPECT_EQ(OptionText(quit), "See you");
  // The command form takes any number for a switch.
  r = StorePreference(OptionIndex("General", "PlaySound"), "2");
  EXPECT_TRUE(r.ok) << r.message;
  // A colour given as a word instead of a number is refused.
  EXPECT_FALSE(StorePreference(OptionIndex("Metrics", "ListFG"), "red").ok);
  // An index of -1 names no option and is refused.
  EXPECT_FALSE(StorePreference(-1, "x").ok);
  // A line break in a single-line text value is refused.
  EXPECT_FALSE(StorePreference(quit, "two\r\nlines").ok);
  // None of the refused calls replaced the value from the first store.
  EXPECT_EQ(OptionText(quit), "See you");
}

}  // namespace
}  // namespace vanta::config
