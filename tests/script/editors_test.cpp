// The script editors as pages: records added, saved and removed through the models, the limits of
// the records, protected scripts, and the commands that open them or show them as text.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "platform/ini.h"
#include "platform/ui_loop.h"
#include "script/aliases.h"
#include "script/editors.h"
#include "script/files.h"
#include "script/protect.h"
#include "script/records.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

namespace ini = platform::ini;
using core::PageField;
using core::PageFieldKind;

// Each test runs after ScriptTest's setup and then flushes the ini cache, so reads from the record
// files see only what this test wrote through the editors and commands.
class EditorsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ini::FlushCache();
  }

  // Matches names exactly with ==, so alias names must carry their leading slash ("/hello"). Each
  // call takes a fresh Records() list, so the index reflects the records as they are now.
  static std::optional<std::size_t> IndexOf(core::PageModel& page, const std::string& name) {
    const auto records = page.Records();
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].name == name) return i;
    return std::nullopt;
  }
  // Changes only the first field with that key. A missing key is a non-fatal failure that leaves
  // the fields unchanged, so a following Save still runs with the old values.
  static void Set(std::vector<PageField>& fields, const std::string& key, const std::string& value) {
    for (PageField& f : fields)
      if (f.key == key) {
        f.value = value;
        return;
      }
    ADD_FAILURE() << "no field " << key;
  }
  // The pointer points into `fields`. It stays valid only while that vector lives unchanged, and
  // it is nullptr when no field has the key.
  static const PageField* Get(const std::vector<PageField>& fields, const std::string& key) {
    for (const PageField& f : fields)
      if (f.key == key) return &f;
    return nullptr;
  }
  // Reads in binary, so CR LF line ends survive for comparison. nullopt means the file could not
  // be opened, which the tests take as "no such file". An empty string means the file exists and
  // is empty.
  static std::optional<std::string> File(const std::string& name, int kind) {
    std::ifstream in(ScriptPath(name, kind), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Saves one field's new value in the record of that name.
  core::PageResult SaveField(core::PageModel& page, const std::string& record, const std::string& key,
                             const std::string& value) {
    // Looks the record up by name at call time instead of taking a stored index. An unknown name
    // gives a failed result with "no record NAME" and never reaches Save.
    const auto at = IndexOf(page, record);
    if (!at) return {false, "no record " + record};
    auto fields = page.Fields(*at);
    Set(fields, key, value);
    return page.Save(*at, fields);
  }
};

// Follows one alias through its life: Add, Save with script and flags, rename, then Delete. At
// each step it checks the editor's record list, the script file on disk and whether ExpandAlias
// still runs it.
TEST_F(EditorsTest, AnAliasAddedAndSavedInTheEditorRunsAtOnceAndGoesWithDelete) {
  auto page = MakeEditor(RecordKind::kAlias);
  ASSERT_TRUE(page->CanAdd());
  const auto added = page->Add("hello");
  ASSERT_TRUE(added.ok) << added.message;
  ASSERT_TRUE(IndexOf(*page, "/hello"));
  EXPECT_EQ(File("/hello", kAliasScript), "");  // a new alias has an empty script file

  // An alias without script text does nothing yet.
  std::string line = "/hello world\r\n";
  // The record exists but its script file is empty, so the typed line is not expanded.
  EXPECT_FALSE(ExpandAlias(line, server));

  auto fields = page->Fields(*IndexOf(*page, "/hello"));
  ASSERT_NE(Get(fields, "script"), nullptr);
  EXPECT_EQ(Get(fields, "script")->kind, PageFieldKind::kLongText);
  Set(fields, "script", "/msg $channel hi $1\n");  // an editor's LF becomes the file's CR LF
  Set(fields, "CPopup", "1");
  Set(fields, "DescriptionTip", "says hi");
  const auto saved = page->Save(*IndexOf(*page, "/hello"), fields);
  ASSERT_TRUE(saved.ok) << saved.message;
  EXPECT_EQ(File("/hello", kAliasScript), "/msg $channel hi $1\r\n");

  line = "/hello world\r\n";
  EXPECT_TRUE(ExpandAlias(line, server));
  // $channel became the channel's name and $1 the first word after "/hello" in "/hello world".
  EXPECT_EQ(host->typed(), std::vector<std::string>{"0:/msg #chan hi world"});
  const std::string file = RecordFile(RecordKind::kAlias);
  EXPECT_EQ(ini::ReadString(file, "/hello", "CPopup", ""), "1");
  // SPopup was never set in the fields, yet the saved record holds "0" for it.
  EXPECT_EQ(ini::ReadString(file, "/hello", "SPopup", ""), "0");
  EXPECT_EQ(ini::ReadString(file, "/hello", "DescriptionTip", ""), "says hi");

  // A rename moves the script file with the record.
  ASSERT_TRUE(SaveField(*page, "/hello", "name", "greet").ok);
  // Saving the name "greet" stored it as "/greet": the leading slash is added to the new name too.
  EXPECT_FALSE(IndexOf(*page, "/hello"));
  ASSERT_TRUE(IndexOf(*page, "/greet"));
  EXPECT_EQ(File("/hello", kAliasScript), std::nullopt);
  EXPECT_EQ(File("/greet", kAliasScript), "/msg $channel hi $1\r\n");

  // Delete removes the record and its script file, and the alias stops expanding.
  ASSERT_TRUE(page->Delete(*IndexOf(*page, "/greet")).ok);
  EXPECT_FALSE(IndexOf(*page, "/greet"));
  EXPECT_EQ(File("/greet", kAliasScript), std::nullopt);
  line = "/greet world\r\n";
  EXPECT_FALSE(ExpandAlias(line, server));
}

// Three aliases are made through the record command, so the editor lists /a, /b, /c.
TEST_F(EditorsTest, ASaveReachesTheRecordShownEvenWhenAnotherChangeMovedIt) {
  for (const char* line : {"/_alias /a 0 0 /say a", "/_alias /b 0 0 /say b", "/_alias /c 0 0 /say c"})
    ASSERT_EQ(RecordCommandHandler(std::string(line) + "\r\n", server, channel), 1);
  auto page = MakeEditor(RecordKind::kAlias);
  // The index of "/b" is taken before the list changes.
  const std::size_t b = *IndexOf(*page, "/b");
  auto fields = page->Fields(b);
  // Meanwhile a script removes "/a": "/c" moves to the place "/b" was shown at.
  ASSERT_EQ(RecordCommandHandler("/_alias /a 0 0\r\n", server, channel), 1);
  Set(fields, "script", "/say b2");
  // Save still writes the record whose fields were fetched. /c's script keeps its old text.
  ASSERT_TRUE(page->Save(b, fields).ok);
  EXPECT_EQ(File("/b", kAliasScript), "/say b2\r\n");
  EXPECT_EQ(File("/c", kAliasScript), "/say c\r\n");
}

// Each case must fail with a message that contains `reason`, and it must change neither the page's
// record count nor the alarm list.
TEST_F(EditorsTest, LimitsOfTheRecordsAreRefusedWithAReasonAndStoreNothing) {
  auto aliases = MakeEditor(RecordKind::kAlias);
  auto alarms = MakeEditor(RecordKind::kAlarm);
  auto events = MakeEditor(RecordKind::kEvent);
  ASSERT_TRUE(aliases->Add("/keep").ok);
  ASSERT_TRUE(alarms->Add("wake").ok);
  ASSERT_TRUE(events->Add("E1").ok);
  // 1000 bytes, one more than the 999 the event-mask case allows.
  const std::string long_masks(1000, 'm');

  // `record` selects the kind of change: nullptr tries Add(value), otherwise the case saves field
  // `key` of that record with `value`.
  struct Case {
    const char* what;
    core::PageModel* page;
    const char* record;  // nullptr: an Add of `value`
    const char* key;
    std::string value;
    const char* reason;  // a part of the message
  } cases[] = {
      {"a name of 100 bytes", aliases.get(), nullptr, "", "/" + std::string(99, 'n'), "at most 99"},
      {"a name with a path in it", aliases.get(), nullptr, "", "/../x", "Not a valid script name"},
      {"an alias name with a space", aliases.get(), nullptr, "", "/a b", "spaces"},
      {"a name that is taken", aliases.get(), nullptr, "", "/KEEP", "exists already"},
      {"an empty name", alarms.get(), nullptr, "", "  ", "empty"},
      {"a shortcut of 20 bytes", aliases.get(), "/keep", "Shortcut", std::string(20, 's'), "at most 19"},
      {"a popup group of 50 bytes", aliases.get(), "/keep", "PopupGroup", std::string(50, 'g'), "at most 49"},
      {"a description of 100 bytes", aliases.get(), "/keep", "DescriptionTip", std::string(100, 'd'), "at most 99"},
      {"a rename onto another alias", aliases.get(), "/keep", "name", "/greet", ""},
      {"an hour of 24", alarms.get(), "wake", "AlarmHour", "24", "0 to 23"},
      {"a day that is no number", alarms.get(), "wake", "AlarmDay", "3x", "not a number"},
      {"a minute below 0", alarms.get(), "wake", "AlarmMin", "-1", "0 to 59"},
      {"event masks past 999 bytes", events.get(), "E1", "EventMask", long_masks, "at most 999"},
      {"a name emptied", aliases.get(), "/keep", "name", " ", "empty"},
  };
  // "/greet" is added only after the table is built, so case 8 renames /keep onto an alias that
  // exists.
  ASSERT_TRUE(aliases->Add("/greet").ok);
  // Case 8 is the rename. Its empty reason would match any message, because find("") returns 0, so
  // it is narrowed here.
  cases[8].reason = "exists already";
  const std::string alias_file = RecordFile(RecordKind::kAlias);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Snapshot of every alarm as "name hour:minute", taken before each case. It shows that a
    // refused alarm field leaves the stored times as they were.
    const std::vector<std::string> before_alarms = [] {
      std::vector<std::string> out;
      for (const AlarmRecord& a : Alarms()) out.push_back(a.name + " " + std::to_string(a.hour) + ":" + std::to_string(a.minute));
      return out;
    }();
    const std::size_t before = c.page->Records().size();
    // A case with a record saves one field through SaveField; one without adds a new record named
    // by `value`.
    const core::PageResult r = c.record ? SaveField(*c.page, c.record, c.key, c.value) : c.page->Add(c.value);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
    EXPECT_EQ(c.page->Records().size(), before);
    std::vector<std::string> after_alarms;
    for (const AlarmRecord& a : Alarms()) after_alarms.push_back(a.name + " " + std::to_string(a.hour) + ":" + std::to_string(a.minute));
    EXPECT_EQ(after_alarms, before_alarms);
  }
  // The refused 20-byte shortcut left /keep with no Shortcut at all.
  EXPECT_EQ(ini::ReadString(alias_file, "/keep", "Shortcut", ""), "");
  // The refused name "/../x" created no script file.
  EXPECT_EQ(File("/../x", kAliasScript), std::nullopt);
}

TEST_F(EditorsTest, EventsKeepTheirFlagsMasksAndConditions) {
  auto page = MakeEditor(RecordKind::kEvent);
  ASSERT_TRUE(page->Add("OnJoin").ok);
  const std::size_t at = *IndexOf(*page, "OnJoin");
  auto fields = page->Fields(at);
  // A new event starts active, and IsO starts at "2".
  EXPECT_EQ(Get(fields, "Active")->value, "1");
  EXPECT_EQ(Get(fields, "IsO")->value, "2");
  Set(fields, "Locked", "1");
  Set(fields, "EventMask", ":*!*@* JOIN *\r\n\r\n:*!*@* PART *\r\n");  // the empty line is dropped
  Set(fields, "RefuseMask", ":me!*@* *");
  // IsO "1" and IsV "0" are read back below as kMustHold and kMustNotHold. IsIRCX, never set,
  // reads as kNotTested.
  Set(fields, "IsO", "1");
  Set(fields, "IsV", "0");
  Set(fields, "script", "/say hi");
  ASSERT_TRUE(page->Save(at, fields).ok);

  const auto list = Events();
  const EventRecord* e = nullptr;
  for (const EventRecord& r : list->records)
    if (r.name == "OnJoin") e = &r;
  ASSERT_NE(e, nullptr);
  // Locked was set. Multi-hit and Case stay at the values a new event had.
  EXPECT_TRUE(e->active && e->locked);
  EXPECT_FALSE(e->multi_hit || e->match_case);
  EXPECT_EQ(e->event_masks, ":*!*@* JOIN *\xFF\xFF:*!*@* PART *");
  EXPECT_EQ(e->refuse_masks, ":me!*@* *");
  EXPECT_EQ(e->is_o, kMustHold);
  EXPECT_EQ(e->is_v, kMustNotHold);
  EXPECT_EQ(e->is_ircx, kNotTested);
  EXPECT_EQ(File("OnJoin", kEventScript), "/say hi\r\n");
  // The page shows the masks one per line again.
  EXPECT_EQ(Get(page->Fields(at), "EventMask")->value, ":*!*@* JOIN *\r\n:*!*@* PART *");
}

// The numbers of "/_event" read as names in the editor: the list names the flags and conditions an
// event has, and each field's label says which number it is.
TEST_F(EditorsTest, EventFlagsAndConditionsAreShownByName) {
  struct Case {
    const char* command;
    const char* detail;
  };
  // Flags are sums of the label numbers below. 19 = 16+2+1 gives "active, locked, whole line". 40
  // = 32+8 gives "multi-hit, case" with no Active bit, shown as "off". The detail shows only the
  // first mask ("a" of "+a|||+b").
  const Case cases[] = {
      {"/_event e1 1 0 0 +:*!*@* JOIN *|||/say hi", "active  :*!*@* JOIN *"},
      {"/_event e2 19 2 1 +:*!*@* PRIVMSG #* :*hi*|||/say hi", "active, locked, whole line; not voiced, needs operator  :*!*@* PRIVMSG #* :*hi*"},
      {"/_event e3 40 8 0 +a|||+b|||/say hi", "off, multi-hit, case; needs IRC operator  a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RecordCommand command;
    ASSERT_EQ(ParseRecordCommand(c.command, &command), RecordParse::kOk);
    std::string error;
    ASSERT_TRUE(ApplyRecordCommand(command, &error)) << error;
  }
  auto page = MakeEditor(RecordKind::kEvent);
  const auto records = page->Records();
  for (const Case& c : cases) {
    // "/_event " is 8 characters long, so substr(8, 2) takes the two-letter names e1, e2, e3.
    const std::string name = std::string(c.command).substr(8, 2);
    const auto at = IndexOf(*page, name);
    ASSERT_TRUE(at.has_value()) << name;
    EXPECT_EQ(records[*at].detail, c.detail);
  }
  const auto fields = page->Fields(*IndexOf(*page, "e2"));
  const std::pair<const char*, const char*> labels[] = {
      {"Active", "(1)"}, {"Locked", "(2)"}, {"After", "(4)"}, {"MH", "(8)"}, {"GB", "(16)"}, {"Case", "(32)"},
      {"IsV", "(condition 1)"}, {"IsO", "(condition 2)"}, {"IsIRCX", "(condition 32)"}};
  // Each field's label must contain its flag or condition number in parentheses.
  for (const auto& [key, number] : labels) {
    ASSERT_NE(Get(fields, key), nullptr) << key;
    EXPECT_NE(Get(fields, key)->label.find(number), std::string::npos) << key << ": " << Get(fields, key)->label;
  }
}

// The special-event page offers one fixed record per occasion and cannot add records.
TEST_F(EditorsTest, SpecialEventsListEveryOccasionAndAnEmptyScriptRemovesTheFile) {
  auto page = MakeEditor(RecordKind::kSpecialEvent);
  EXPECT_FALSE(page->CanAdd());
  const auto records = page->Records();
  ASSERT_EQ(records.size(), SpecialOccasionNames().size());
  EXPECT_EQ(records.front().name, "IncomingPrivates");
  EXPECT_EQ(records.back().name, "OnPower");
  // An occasion with no script file shows an empty detail. Once the file exists, the detail reads
  // "script".
  EXPECT_EQ(records[*IndexOf(*page, "OnConnect")].detail, "");

  ASSERT_TRUE(SaveField(*page, "OnConnect", "script", "/join #home\r\n").ok);
  EXPECT_EQ(File("OnConnect", kSpecialEventScript), "/join #home\r\n");
  EXPECT_EQ(page->Records()[*IndexOf(*page, "OnConnect")].detail, "script");

  // Saving an empty script deletes the file instead of leaving an empty one.
  ASSERT_TRUE(SaveField(*page, "OnConnect", "script", "").ok);
  EXPECT_EQ(File("OnConnect", kSpecialEventScript), std::nullopt);
  EXPECT_EQ(page->Records()[*IndexOf(*page, "OnConnect")].detail, "");
}

TEST_F(EditorsTest, AlarmsKeepTheirTimes) {
  auto page = MakeEditor(RecordKind::kAlarm);
  ASSERT_TRUE(page->Add("hourly").ok);
  const std::size_t at = *IndexOf(*page, "hourly");
  auto fields = page->Fields(at);
  // 9999 in a time field means any value, so this alarm is due at minute 0 of every hour.
  for (const char* key : {"AlarmDay", "AlarmMonth", "AlarmYear", "AlarmHour"}) Set(fields, key, "9999");
  Set(fields, "AlarmMin", "0");
  Set(fields, "script", "/msg #chan on the hour");
  ASSERT_TRUE(page->Save(at, fields).ok);
  const auto alarms = Alarms();
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].day, kAnyTime);
  EXPECT_EQ(alarms[0].hour, kAnyTime);
  EXPECT_EQ(alarms[0].minute, 0);
  // The detail reads year-month-day hour:minute, with stars for each field left at any.
  EXPECT_EQ(page->Records()[at].detail, "****-**-** **:00");
  EXPECT_EQ(File("hourly", kAlarmScript), "/msg #chan on the hour\r\n");
}

// After ProtectScript, the editor shows a read-only header with the author instead of the script
// text. A save of other fields leaves the protected file byte for byte as it was, while the record
// file still takes the new flag.
TEST_F(EditorsTest, AProtectedScriptIsShownAsProtectedAndASaveLeavesItAlone) {
  auto page = MakeEditor(RecordKind::kAlias);
  ASSERT_TRUE(page->Add("/secret").ok);
  ASSERT_TRUE(SaveField(*page, "/secret", "script", "/say hidden").ok);
  std::string error;
  ASSERT_TRUE(ProtectScript(ScriptPath("/secret", kAliasScript), "ann", "key", "pw", 3, &error)) << error;
  // The protected bytes are kept to compare after the Save.
  const auto protected_file = File("/secret", kAliasScript);

  const std::size_t at = *IndexOf(*page, "/secret");
  auto fields = page->Fields(at);
  const PageField* script = Get(fields, "script");
  ASSERT_NE(script, nullptr);
  // kReadOnly instead of kLongText, so the page cannot edit the protected script.
  EXPECT_EQ(script->kind, PageFieldKind::kReadOnly);
  EXPECT_NE(script->value.find("<view/exec encrypted script>"), std::string::npos) << script->value;
  EXPECT_NE(script->value.find("Author : ann"), std::string::npos) << script->value;
  EXPECT_EQ(script->value.find("hidden"), std::string::npos);

  Set(fields, "SPopup", "1");
  ASSERT_TRUE(page->Save(at, fields).ok);
  EXPECT_EQ(File("/secret", kAliasScript), protected_file);
  EXPECT_EQ(ini::ReadString(RecordFile(RecordKind::kAlias), "/secret", "SPopup", ""), "1");
}

// A front end with pages: it keeps the page it was given.
class PageFrontEnd : public core::FrontEnd {
 public:
  // Returning true tells the editor command that the page was opened, so it shows no text.
  bool OpenPage(std::shared_ptr<core::PageModel> page) override {
    opened = std::move(page);
    return true;
  }
  std::shared_ptr<core::PageModel> opened;
};

TEST_F(EditorsTest, TheCommandsOpenThePageOrShowItAsTextWithTheCommandsThatChangeIt) {
  platform::UiLoop::Get().BindToCurrentThread();
  // Flags 3 include 2, which the record view below reports as "In channel windows' menus (2):
  // yes".
  ASSERT_EQ(RecordCommandHandler("/_alias /hi 3 0 +says hello|||/say hello $1\r\n", server, channel), 1);

  // Without pages: the list, then the record command.
  host->Clear();
  // With the installed front end opening no pages, the command prints the list and then the usage
  // line of "/_alias".
  EXPECT_EQ(EditorCommand(RecordKind::kAlias, "/aliaseditor\r\n", channel), 1);
  std::string all = host->AllShown();
  EXPECT_NE(all.find("Aliases"), std::string::npos) << all;
  EXPECT_NE(all.find("/hi  says hello"), std::string::npos) << all;
  EXPECT_NE(all.find("/_alias NAME FLAGS SHORTCUT SCRIPT"), std::string::npos) << all;

  // One record with its fields and script lines.
  host->Clear();
  // "hi" without its slash still finds "/hi". The script lines are shown prefixed by "| ".
  EXPECT_EQ(EditorCommand(RecordKind::kAlias, "/aliaseditor hi\r\n", channel), 1);
  all = host->AllShown();
  EXPECT_NE(all.find("In channel windows' menus (2): yes"), std::string::npos) << all;
  EXPECT_NE(all.find("| /say hello $1"), std::string::npos) << all;
  host->Clear();
  // An unknown record is reported in text, and the command still counts as handled (1).
  EXPECT_EQ(EditorCommand(RecordKind::kAlias, "/aliaseditor /nothing\r\n", channel), 1);
  EXPECT_NE(host->AllShown().find("no record /nothing"), std::string::npos);

  // With pages: the page opens and nothing is shown.
  auto fe = std::make_unique<PageFrontEnd>();
  PageFrontEnd* pages = fe.get();
  // Install returns the front end it replaces. It is put back at the end so later tests do not get
  // this page front end.
  auto previous = core::Install(std::move(fe));
  host->Clear();
  EXPECT_EQ(EditorCommand(RecordKind::kSpecialEvent, "/speventeditor\r\n", channel), 1);
  ASSERT_NE(pages->opened, nullptr);
  EXPECT_EQ(pages->opened->Title(), "Special events");
  // Once the page opened, nothing was printed to the host.
  EXPECT_EQ(host->AllShown(), "");
  core::Install(std::move(previous));
}

}  // namespace
}  // namespace vanta::script::test
