// The commands that reach outside the chat: programs and documents through an argument vector, the
// computer's shutdown only when allowed and confirmed, message boxes, the media commands over the
// sound player's list, the blocked-files and sound pages, and the DCC and plug-in words that say they
// are not available instead of going to the server.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dcc_words.h"
#include "commands/execute_line.h"
#include "commands/media_commands.h"
#include "commands/system_commands.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "config/options.h"
#include "core/page.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sound_player.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;

// Records the message boxes, beeps and pages as well.
class SystemRecorder : public test::RecordingFrontEnd {
 public:
  // Each override records its call under mu before returning.
  void MessageBox(std::string_view title, std::string_view text) override {
    std::lock_guard lock(mu);
    boxes.push_back(std::string(title) + "|" + std::string(text));
  }
  void Beep() override {
    std::lock_guard lock(mu);
    ++beeps;
  }
  // The page is kept even when has_pages is false, so a test can still drive it; returning false
  // tells the command that no page opened, and it then prints text instead.
  bool OpenPage(std::shared_ptr<core::PageModel> page) override {
    std::lock_guard lock(mu);
    pages.push_back(page);
    return has_pages;
  }
  // Records the title and the text handed to the editor; edit_answer is returned as the edited
  // text, and an empty optional stands for a cancelled edit.
  std::optional<std::string> EditText(std::string_view title, std::string_view text) override {
    std::lock_guard lock(mu);
    edited.push_back(std::string(title) + "|" + std::string(text));
    return edit_answer;
  }
  std::mutex mu;
  std::vector<std::string> edited;
  std::optional<std::string> edit_answer;
  std::vector<std::string> boxes;
  int beeps = 0;
  std::vector<std::shared_ptr<core::PageModel>> pages;
  bool has_pages = true;
};

class SystemCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    // Both raw pointers are taken before the recorder is moved into core::Install, which takes
    // ownership; sys reaches the extra records, fe serves the base fixture's checks.
    auto rec = std::make_unique<SystemRecorder>();
    sys = rec.get();
    fe = rec.get();
    core::Install(std::move(rec));
    InstallSystemCommands();
    InstallMediaCommands();
    InstallDccWords();
    // No program really starts: the starter records what would have run.
    platform::SetProcessStarterForTests([this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return platform::StartResult{start_status, 0};
    });
    // Two sound files and a text file go into the sound folder; the text file shows that only
    // sound files are listed.
    sound_dir = platform::ResolvePath("SOUND");
    platform::EnsureDir(sound_dir);
    std::ofstream(sound_dir + "/ding.wav") << "RIFF";
    std::ofstream(sound_dir + "/dong.ogg") << "OggS";
    std::ofstream(sound_dir + "/notes.txt") << "not a sound";
    config::LoadOptions();
  }
  // Restores the real starter and waits up to 5000 ms for background threads, so nothing started
  // by one test is still running when the next begins.
  void TearDown() override {
    platform::SetProcessStarterForTests(nullptr);
    platform::WaitForThreads(5000);
    platform::SetSoundPlayerProgramForTests("");
    CommandsTest::TearDown();
  }
  // Waits for background threads first, so sounds started by the last command are in the record
  // before it is read.
  std::vector<std::string> Played() {
    platform::WaitForThreads(5000);
    return platform::PlayedSoundsForTests();
  }

  SystemRecorder* sys = nullptr;
  std::vector<std::vector<std::string>> started;
  platform::StartStatus start_status = platform::StartStatus::kStarted;
  std::string sound_dir;
};

// A line typed in the channel, the process it starts (or none) and what the window shows.
TEST_F(SystemCommandsTest, ProgramsStartWithAnArgumentVectorOrSayWhyNot) {
  // "true" must be on the path; xdg-open may be missing, and the cases that open a file or link
  // then expect no start and a message naming it.
  const std::string true_path = platform::FindProgram("true");
  ASSERT_FALSE(true_path.empty());
  const std::string opener = platform::FindProgram("xdg-open");
  std::ofstream(platform::ResolvePath("readme.txt")) << "text";
  const std::string readme = platform::ResolvePath("readme.txt");
  struct Case {
    std::string typed;
    std::vector<std::string> argv;  // empty: nothing starts
    std::string shown;              // a line containing this, "" for none
    platform::StartStatus status = platform::StartStatus::kStarted;
  };
  const std::string no_opener = "xdg-open";
  const std::vector<Case> cases = {
      {"/run true", {true_path}, ""},
      {"/runabc true 1 2", {true_path, "1", "2"}, ""},  // the four characters are enough
      {"/run true \"two words\" ;rm", {true_path, "two words", ";rm"}, ""},  // no shell reads them
      {"/run no-such-program-here", {}, "no such program or file"},
      {"/run", {}, "Usage: /run"},
      {"/shellexecute true open x", {true_path, "x"}, ""},
      {"/shellexecute readme.txt print", {}, "verb \"print\" is not available"},
      {"/run readme.txt", opener.empty() ? std::vector<std::string>{} : std::vector<std::string>{opener, readme},
       opener.empty() ? no_opener : ""},
      {"/run https://example.invalid/a?b", opener.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{opener, "https://example.invalid/a?b"},
       opener.empty() ? no_opener : ""},
      // The program vanished between the look-up and the start.
      {"/run true", {true_path}, "there is no such program", platform::StartStatus::kNotFound},
      {"/run true", {true_path}, "programs started from here still run", platform::StartStatus::kTooMany},
  };
  // start_status is set before typing, so the last two cases find the program but then get a
  // failed start back.
  for (const Case& c : cases) {
    started.clear();
    fe->Clear();
    start_status = c.status;
    Type(channel, c.typed);
    if (c.argv.empty()) EXPECT_TRUE(started.empty()) << c.typed;
    else EXPECT_EQ(started, std::vector<std::vector<std::string>>{c.argv}) << c.typed;
    // A case with no expected text demands that nothing at all is shown.
    if (!c.shown.empty()) EXPECT_FALSE(Shown(c.shown).empty()) << c.typed << "\n" << AllShown();
    else EXPECT_EQ(AllShown(), "") << c.typed;
  }
  EXPECT_TRUE(Sent().empty());
}

// The verb "edit" edits a text file in the front end's editor and keeps its kind of line ends.
TEST_F(SystemCommandsTest, EditVerbEditsTheTextInTheFrontEnd) {
  // One file ends lines with LF and one with CRLF; bin.dat holds a NUL byte.
  const std::string notes = platform::ResolvePath("notes.txt"), dos = platform::ResolvePath("dos.txt");
  std::ofstream(notes) << "one\ntwo\n";
  std::ofstream(dos) << "one\r\ntwo\r\n";
  std::ofstream(platform::ResolvePath("bin.dat")) << std::string("a\0b", 3);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The editor gets CRLF lines even for an LF file, and the answer is written back with the file's
  // own line ends: "one\r\nthree\r\n" becomes "one\nthree\n" in notes.txt and stays CRLF in
  // dos.txt.
  sys->edit_answer = "one\r\nthree\r\n";
  Type(channel, "/shellexecute notes.txt edit");
  EXPECT_EQ(sys->edited, std::vector<std::string>{"Edit " + notes + "|one\r\ntwo\r\n"});
  EXPECT_EQ(read(notes), "one\nthree\n");
  Type(channel, "/shellexecute dos.txt EDIT");
  EXPECT_EQ(read(dos), "one\r\nthree\r\n");
  // With no answer the edit counts as cancelled: the file keeps its text and a message says it was
  // not changed.
  sys->edit_answer.reset();
  Type(channel, "/shellexecute notes.txt edit");
  EXPECT_EQ(read(notes), "one\nthree\n");
  EXPECT_FALSE(Shown("was not changed").empty()) << AllShown();
  fe->Clear();
  Type(channel, "/shellexecute bin.dat edit");
  Type(channel, "/shellexecute gone.txt edit");
  EXPECT_FALSE(Shown("not a text file").empty()) << AllShown();
  EXPECT_FALSE(Shown("no such file").empty()) << AllShown();
  // Three edits reached the editor (notes, dos, notes again); the binary file and the missing one
  // were refused before it.
  EXPECT_EQ(sys->edited.size(), 3u);
  EXPECT_TRUE(started.empty());
}

TEST_F(SystemCommandsTest, ShutdownWindowsNeedsTheSettingAndAYes) {
  struct Case {
    const char* name;
    const char* typed;
    bool allowed;
    std::vector<bool> answers;
    std::vector<std::string> argv;  // empty: nothing runs
    const char* shown;
  };
  const Case cases[] = {
      {"not allowed: not even asked", "/shutdownwindows 0", false, {true}, {}, "switched off"},
      {"allowed, answered no", "/shutdownwindows 0", true, {false}, {}, "cancelled"},
      {"allowed, nobody answers", "/shutdownwindows 2", true, {}, {}, "cancelled"},
      {"shut down", "/shutdownwindows 0", true, {true}, {"systemctl", "poweroff"}, "Asked the system to shut down"},
      {"forced shut down", "/shutdownwindows 1", true, {true}, {"systemctl", "poweroff", "-i"}, "shut down"},
      {"restart", "/shutdownwindows 2", true, {true}, {"systemctl", "reboot"}, "restart"},
      {"any other mode: forced restart", "/shutdownwindows 9", true, {true}, {"systemctl", "reboot", "-i"}, "restart"},
  };
  for (const Case& c : cases) {
    started.clear();
    fe->Clear();
    // The mode picks the call: 0 powers off, 1 powers off with "-i", 2 reboots, and any other
    // number reboots with "-i".
    SetPref("MoreOptions", "AllowShutdownWindows", c.allowed ? "1" : "0");
    fe->yes_no_answers.assign(c.answers.begin(), c.answers.end());
    Type(channel, c.typed);
    if (c.argv.empty()) EXPECT_TRUE(started.empty()) << c.name;
    else EXPECT_EQ(started, std::vector<std::vector<std::string>>{c.argv}) << c.name;
    EXPECT_FALSE(Shown(c.shown).empty()) << c.name << "\n" << AllShown();
    // When shutdown is not allowed, the question is never asked and the queued answer stays;
    // otherwise every queued answer is used up.
    EXPECT_EQ(fe->yes_no_answers.size(), c.allowed || c.answers.empty() ? 0u : c.answers.size()) << c.name;
  }
  // No systemctl: said so.
  started.clear();
  fe->Clear();
  // The yes is given, but systemctl fails to start, so the message names the program that could
  // not run.
  start_status = platform::StartStatus::kNotFound;
  fe->yes_no_answers = {true};
  Type(channel, "/shutdownwindows 0");
  EXPECT_FALSE(Shown("Cannot run \"systemctl\"").empty()) << AllShown();
  EXPECT_TRUE(Sent().empty());
}

// Shutdown closes the server window only later, so the test pumps until the window's id is gone;
// the id is used because window indices can move when windows close.
TEST_F(SystemCommandsTest, ShutdownClosesTheServerWindowAndShutdownAllEndsTheLoop) {
  const int warn_off = config::OptionIndex("MoreOptions", "WarnOff");
  config::SetOptionInt(warn_off, 1);
  const uint64_t server_id = WindowTable::Get().Slot(server)->id;
  Type(channel, "/shutdown");
  PumpUntil([&] { return WindowTable::Get().FindById(server_id) < 0; }, 5000);
  EXPECT_LT(WindowTable::Get().FindById(server_id), 0);
  // WarnOff was set to 1 beforehand; both shutdown words leave it at 0.
  EXPECT_EQ(config::OptionInt(warn_off), 0);

  config::SetOptionInt(warn_off, 1);
  EXPECT_FALSE(platform::UiLoop::Get().QuitRequested());
  // "/shutdownall" is run here without a typing window and asks the UI loop to quit.
  ExecuteLine("/shutdownall\r\n", -1, -1);
  EXPECT_TRUE(platform::UiLoop::Get().QuitRequested());
  EXPECT_EQ(config::OptionInt(warn_off), 0);
}

// The message box keeps the "|" inside its text, and "/messagebeep" gives exactly one beep
// whatever its number.
TEST_F(SystemCommandsTest, MessagesBeepsAndTheServicesThatAreNotOffered) {
  Type(channel, "/message Time to go | now");
  Type(channel, "/messagebeep 48");
  EXPECT_EQ(sys->boxes, std::vector<std::string>{"Message|Time to go | now"});
  EXPECT_EQ(sys->beeps, 1);
  Type(channel, "/fetch http://127.0.0.1:1/x out.txt");
  EXPECT_FALSE(Shown("web fetch service is not available").empty()) << AllShown();
  Type(channel, "/hidetoicon");
  EXPECT_FALSE(Shown("no tray").empty()) << AllShown();
  EXPECT_TRUE(Sent().empty());
  // The refused fetch leaves no output file behind.
  EXPECT_FALSE(platform::ini::FileExists(platform::ResolvePath("out.txt")));
}

// The DCC words are command lines of "/dcc", which says it is not there yet; nothing reaches the
// server raw.
TEST_F(SystemCommandsTest, DccAndPluginWordsSayTheyAreNotAvailable) {
  // Each DCC word becomes a "/dcc NICK KIND ..." line, and the message quotes that line, so the
  // rewriting is visible in what is shown; every message must appear exactly once.
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"/chat bob", "\"/dcc bob chat\" did nothing"},
      {"/schat bob", "\"/dcc bob securechat\""},
      {"/send bob file.txt", "\"/dcc bob send file.txt\""},
      {"/csend bob a b", "\"/dcc bob csend a b\""},
      {"/manyways bob", "\"/dcc bob mwy\""},
      {"/fserv bob", "\"/dcc bob fserv\""},
      {"/xchat bob ctl", "\"/dcc bob xchat ctl\""},
      {"/xchat * ctl", "ActiveX controls are not available"},
      {"/tchat 127.0.0.1", "\"/dcc * chat 127.0.0.1\""},
      {"/tchat 127.0.0.1 5000", "DCC is not available"},
      {"/send bob", "Usage: /send nick file"},
      {"/dcc6 bob chat", "DCC is not available"},
      {"/icc bob send x", "DCC is not available"},
      {"/dccmsg 3 hello", "DCC is not available"},
      {"/loadplugins", "Plug-ins are not available"},
      {"/unloadplugins x", "Plug-ins are not available"},
  };
  for (const Case& c : cases) {
    fe->Clear();
    Type(channel, c.typed);
    EXPECT_EQ(Shown(c.shown).size(), 1u) << c.typed << "\n" << AllShown();
  }
  EXPECT_TRUE(Sent().empty());
  // DccRewrite moves the word after the nick ("/chess bob" gives "/dcc bob chess") and gives ""
  // when no nick follows.
  EXPECT_EQ(DccRewrite("/chess bob\r\n"), "/dcc bob chess\r\n");
  EXPECT_EQ(DccRewrite("/chat \r\n"), "");
}

TEST_F(SystemCommandsTest, MediaCommandsWithoutAPlayerSaySo) {
  // With the player marked missing, each media command says so exactly once, even the ones that do
  // not play anything.
  platform::SetSoundPlayerMissingForTests();
  for (const char* typed : {"/playsound ding.wav", "/playstop", "/playflush", "/playclear", "/playclear 0"}) {
    fe->Clear();
    Type(channel, typed);
    EXPECT_EQ(Shown("No sound player here").size(), 1u) << typed << "\n" << AllShown();
  }
  fe->Clear();
  Type(channel, "/playtrack 3");
  EXPECT_FALSE(Shown("No CD player").empty()) << AllShown();
}

TEST_F(SystemCommandsTest, MediaCommandsWorkTheSoundPlayersList) {
  // With "true" as the player, each sound is recorded as played; the record is the whole history,
  // so each step compares only the part added since the previous step.
  platform::SetSoundPlayerProgramForTests("true");
  struct Step {
    const char* typed;
    std::vector<std::string> played;   // the player's files since the previous step
    std::vector<std::string> list;     // the list afterwards
    const char* shown;                 // "" for nothing
  };
  const std::string ding = sound_dir + "/ding.wav", dong = sound_dir + "/dong.ogg";
  // "/playsound" plays a file and appends it to the list; a file that cannot be found under the
  // sound folder is reported and neither played nor listed. "/playflush" plays every entry in
  // order and keeps them, "/playclear N" removes the zero-based entry N, and a bare "/playclear"
  // empties the list.
  const Step steps[] = {
      {"/playsound ding.wav", {ding}, {ding}, ""},
      {"/playsound SOUND/dong.ogg", {dong}, {ding, dong}, ""},
      {"/playsound missing.wav", {}, {ding, dong}, "Sound file missing.wav not found"},
      {"/playsound ../../../etc/passwd.wav", {}, {ding, dong}, "not found"},
      {"/playflush", {ding, dong}, {ding, dong}, ""},
      {"/playclear 5", {}, {ding, dong}, "no entry 5 (entries 0 to 1)"},
      {"/playclear x", {}, {ding, dong}, "Usage: /playclear"},
      {"/playclear 0", {}, {dong}, ""},
      {"/playstop", {}, {dong}, "Nothing is playing"},
      {"/playclear", {}, {}, ""},
      {"/playflush", {}, {}, "The play list is empty"},
  };
  // seen counts the history entries that earlier steps have already checked.
  std::size_t seen = 0;
  for (const Step& s : steps) {
    fe->Clear();
    Type(channel, s.typed);
    const std::vector<std::string> all = Played();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), s.played)
        << s.typed;
    seen = all.size();
    EXPECT_EQ(platform::SoundList().entries, s.list) << s.typed;
    if (*s.shown) EXPECT_EQ(Shown(s.shown).size(), 1u) << s.typed << "\n" << AllShown();
    else EXPECT_EQ(AllShown(), "") << s.typed;
  }
}

TEST_F(SystemCommandsTest, BlockedFilesPageAndCommandsEditTheFileMasks) {
  // Reads the masks under keys "1", "2", ... up to the first empty value, so a gap left by a
  // deletion would cut the list short there.
  auto masks = [] {
    std::vector<std::string> out;
    for (int k = 1;; ++k) {
      const std::string v = platform::ini::ReadString(config::PrefIni(), "File Masks", std::to_string(k), "");
      if (v.empty()) return out;
      out.push_back(v);
    }
  };
  SetPref("File Masks", "1", "*.exe");
  SetPref("File Masks", "2", "*.pif");
  SetPref("File Masks", "3", "*.bat");
  const std::vector<std::string> seeded = masks();
  ASSERT_EQ(seeded.size(), 3u);
  Type(channel, "/blockedfiles");
  ASSERT_EQ(sys->pages.size(), 1u);
  core::PageModel& page = *sys->pages[0];
  EXPECT_EQ(page.Records().size(), seeded.size());
  // Adding refuses a mask that is already listed, whatever its case ("*.VBS"), and one that holds
  // a line break.
  EXPECT_TRUE(page.Add("*.vbs").ok);
  EXPECT_FALSE(page.Add("*.VBS").ok);  // listed already
  EXPECT_FALSE(page.Add("a\r\nb").ok);
  auto records = page.Records();
  ASSERT_EQ(records.back().name, "*.vbs");
  auto fields = page.Fields(0);
  ASSERT_EQ(fields.size(), 1u);
  fields[0].value = "*.com";
  // Saving record 0 replaces the first mask and Delete(1) drops the second; the stored keys are
  // written again without a gap, in the order built in expected.
  EXPECT_TRUE(page.Save(0, fields).ok);
  EXPECT_TRUE(page.Delete(1).ok);
  std::vector<std::string> expected = seeded;
  expected[0] = "*.com";
  expected.erase(expected.begin() + 1);
  expected.push_back("*.vbs");
  EXPECT_EQ(masks(), expected);

  // Without pages: the list as text, and the commands that change it.
  sys->has_pages = false;
  fe->Clear();
  Type(channel, "/blockedfiles -*.vbs");
  Type(channel, "/blockedfiles +*.js");
  Type(channel, "/blockedfiles +*.js");
  Type(channel, "/blockedfiles +" + std::string(2000, 'm'));  // longer than a list entry: refused
  Type(channel, "/blockedfiles");
  // "*.vbs" was last and is removed, and "*.js" is appended in its place.
  expected.back() = "*.js";
  EXPECT_EQ(masks(), expected);
  EXPECT_EQ(Shown("a mask is at most 999 bytes").size(), 1u) << AllShown();
  EXPECT_EQ(Shown("is listed already").size(), 1u) << AllShown();
  EXPECT_EQ(Shown("*.js").size(), 3u) << AllShown();  // added, listed already, in the list
  EXPECT_EQ(Shown("/blockedfiles +<mask>").size(), 1u) << AllShown();
}

// The page lists only ding.wav and dong.ogg, and offers the actions Play and Stop.
TEST_F(SystemCommandsTest, SoundManagerListsTheSoundsAndPlaysOne) {
  platform::SetSoundPlayerProgramForTests("true");
  Type(channel, "/soundmanager");
  ASSERT_EQ(sys->pages.size(), 1u);
  core::PageModel& page = *sys->pages[0];
  const auto records = page.Records();
  ASSERT_EQ(records.size(), 2u);  // the text file is no sound
  EXPECT_EQ(records[0].name, "ding.wav");
  EXPECT_EQ(records[1].name, "dong.ogg");
  ASSERT_EQ(page.Actions(), (std::vector<std::string>{"Play", "Stop"}));
  // Act(0, 1) runs action 0 (Play) on record 1, so dong.ogg is the one played.
  EXPECT_TRUE(page.Act(0, 1).ok);
  EXPECT_EQ(Played(), std::vector<std::string>{sound_dir + "/dong.ogg"});

  // With the player missing, playing from the page fails, and the text form still lists the sounds
  // while saying there is no player.
  platform::SetSoundPlayerMissingForTests();
  EXPECT_FALSE(page.Act(0, 0).ok);
  sys->has_pages = false;
  fe->Clear();
  Type(channel, "/soundmanager");
  EXPECT_EQ(Shown("ding.wav").size(), 1u) << AllShown();
  EXPECT_FALSE(Shown("No sound player here").empty()) << AllShown();
}

// Blanks separate words, quotes keep blanks inside and join with the text next to them ("d\"e
// f\"g" gives "de fg"), and an unclosed quote runs to the end; a line of blanks gives no words.
TEST(ArgumentWordsTest, BlanksSeparateAndQuotesKeepTogether) {
  EXPECT_EQ(ArgumentWords("  a  \"b c\" d\"e f\"g \"open"),
            (std::vector<std::string>{"a", "b c", "de fg", "open"}));
  EXPECT_TRUE(ArgumentWords("   ").empty());
}

}  // namespace
}  // namespace vanta::commands
