// The user's own data through typed lines: the address book ("/setuser...", "/addressbook"),
// "/dns", the notes, the settings in memory, the diagnostic dumps and "/load ".
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "commands/debug_dump.h"
#include "commands/execute_line.h"
#include "commands/notes.h"
#include "commands/user_data.h"
#include "commands/watch_commands.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "config/options.h"
#include "config/setting.h"
#include "dispatch/address_book.h"
#include "dispatch/numerics.h"
#include "platform/ini.h"
#include "platform/threads.h"
#include "script/load_command.h"
#include "script/records.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;

// Reads the whole file in binary mode by streaming its buffer; a file that cannot be opened
// inserts nothing, so the result is an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class UserDataTest : public CommandsTest {
 protected:
  // The base fixture runs first so the windows and settings exist before the user data commands
  // and "/load " are installed for typed lines to reach.
  void SetUp() override {
    CommandsTest::SetUp();
    InstallUserDataCommands();
    script::InstallLoadCommand();
  }

  // The record of `nick` as the file holds it, all 5620 bytes ("" when the nick has none).
  std::string RawRecord(const std::string& nick) {
    // FindUser returns the record's index, or a negative value when the nick has none. Records are
    // fixed-size, so with 5620-byte records, index 2 starts at byte 11240.
    const int i = dispatch::FindUser(server, nick);
    if (i < 0) return {};
    const std::string file = FileText(dispatch::AddressBookPath(server));
    const std::size_t at = static_cast<std::size_t>(i) * dispatch::kRecordSize;
    // A file that ends before the record starts gives an empty string. resize then pads with NULs
    // to the full record, so any offset IntAt reads stays inside the string.
    std::string r = file.size() > at ? file.substr(at, dispatch::kRecordSize) : std::string();
    r.resize(dispatch::kRecordSize, '\0');
    return r;
  }
  // Copies four bytes at a record offset in host byte order. memcpy avoids an unaligned read; the
  // offset must leave four bytes before the record's end.
  int32_t IntAt(const std::string& nick, std::size_t offset) {
    const std::string r = RawRecord(nick);
    int32_t v = 0;
    std::memcpy(&v, r.data() + offset, sizeof v);
    return v;
  }
  // A shown line containing the needle counts as an error only when its colour is 255.
  bool ShownError(const std::string& needle) {
    for (const auto& l : Shown(needle))
      if (l.colour == 255) return true;
    return false;
  }
};

// Each line typed in the channel window, then what the address book holds.
TEST_F(UserDataTest, SetUserCommandsEditTheRecordOfTheNick) {
  // The cases share one record and run in order, so each check sees the earlier edits: "+" takes
  // level 7 to 8, "--" brings it back to 7, and the long-host case still expects 7.
  struct Case {
    std::string line;
    std::function<bool()> check;
  };
  // 600 bytes is more than the host field holds; the check expects it read back cut to 499 bytes.
  const std::string long_host(600, 'h');
  const Case cases[] = {
      {"/setuserident newbie ~nb", [this] { return dispatch::ReadUser(server, "NEWBIE")->user == "~nb"; }},
      {"/setuserdomain newbie 127.0.0.1",
       [this] { return dispatch::ReadUser(server, "newbie")->host == "127.0.0.1"; }},
      {"/setuserlevel newbie 2 7", [this] { return IntAt("newbie", 1104) == 7; }},
      {"/setuserlevel newbie 2 +", [this] { return IntAt("newbie", 1104) == 8; }},
      {"/setuserlevel newbie 2 --", [this] { return IntAt("newbie", 1104) == 7; }},
      {"/setuserlevel newbie 4 9",  // other levels change nothing
       [this] { return IntAt("newbie", 1100) == 0 && IntAt("newbie", 1108) == 0 && IntAt("newbie", 1112) == 0; }},
      {"/setuserdata newbie 99 -5", [this] { return IntAt("newbie", 1112 + 4 * 99) == -5; }},
      {"/setuserdata newbie 100 1",
       [this] { return IntAt("newbie", 1512) == 0 && ShownError("the index is 0 to 99"); }},
      {"/setuserstring newbie 10 hello", [this] { return dispatch::ReadUser(server, "newbie")->TextAt(10) == "hello"; }},
      // Past the end: cut so that the NUL is the record's last byte.
      {"/setuserstring newbie 4090 abcdefghijklmnop",
       [this] {
         // Offset 4090 lands on record byte 5610, so the texts start at byte 1520 (5610 − 4090).
         // Bytes 5610 to 5618 leave room for 9 of the 16 letters before the NUL at 5619. A file
         // size that is still a whole number of records shows nothing was written past the record.
         const std::string r = RawRecord("newbie");
         return r.substr(5610, 9) == "abcdefghi" && r[5619] == '\0' &&
                FileText(dispatch::AddressBookPath(server)).size() % dispatch::kRecordSize == 0;
       }},
      {"/setuserstring newbie 4096 x", [this] { return ShownError("the offset is 0 to 4095"); }},
      // A long host stays in its field: the counters after it are untouched.
      {"/setuserdomain newbie " + long_host,
       [this] {
         return dispatch::ReadUser(server, "newbie")->host == std::string(499, 'h') && IntAt("newbie", 1104) == 7;
       }},
      {"/setuserdata newbie 3", [this] { return ShownError("Usage: /setuserdata"); }},
  };
  // Every case is typed in the channel, and none may send anything to the server.
  for (const Case& c : cases) {
    Type(channel, c.line);
    EXPECT_TRUE(c.check()) << c.line;
    EXPECT_TRUE(Sent().empty()) << c.line;
  }
  // Every edit went to the same record, including the one looked up as "NEWBIE", so the book holds
  // one user.
  EXPECT_EQ(dispatch::AddressBookState(server).count, 1);
}

// A DCC window made with no server (-1) has no address book to edit. Settle lets queued work
// finish before checking that no record for bob appeared.
TEST_F(UserDataTest, SetUserDoesNothingInADccChat) {
  const int dcc = MakeWindow("dcc-bob", sessions::kDccWindow, -1);
  AttachDcc(dcc);
  ExecuteLine("/setuserident bob x\r\n", server, dcc);
  Settle();
  EXPECT_EQ(dispatch::FindUser(server, "bob"), -1);
}

TEST_F(UserDataTest, SetOptionChangesOnlyTheCopiesInMemory) {
  // The file holds 1 beforehand; the later "/_set ShowJoin 0" must change only the copy in memory.
  SetPref("General", "ShowJoin", "1");
  // 10240 bytes exceeds both limits checked below, 99 and 999 bytes.
  const std::string ten_kb(10240, 'v');
  struct Case {
    std::string line;
    std::function<bool()> check;
  };
  const Case cases[] = {
      {"/_set PirchNotice 0", [] { return config::OptionInt("General", "PirchNotice") == 0; }},
      {"/_set kickdestroy 1", [] { return config::OptionInt("General", "OnKickDestroy") == 1; }},
      // Settings outside the option table: read through their declarations.
      {"/_set ShowJoin 0", [] { return config::Read(config::IntSetting{"General", "ShowJoin", 1}) == 0; }},
      {"/_set RawServer 2", [] { return dispatch::RawServerMode() == 2; }},
      {"/_set FloodDelay 250",
       [] { return config::Read(config::TextSetting{"MoreOptions", "FloodDelay", "100"}) == "250"; }},
      // A value longer than the setting holds is refused, and the setting keeps its value.
      {"/_set MailServer " + ten_kb,
       [this] { return config::OptionText("General", "MailServer").empty() && ShownError("at most 99 bytes"); }},
      {"/_set VoiceFrequency " + ten_kb,
       [this] {
         // The refused value leaves the setting at its empty default.
         return config::Read(config::TextSetting{"General", "VoiceFrequency", ""}).empty() &&
                ShownError("at most 999 bytes");
       }},
      {"/_set FilesDir elsewhere", [] { return config::FilesDir().size() > 10 && config::FilesDir().ends_with("/elsewhere"); }},
      {"/_set Bogus 1", [this] { return ShownError("Unknown option"); }},
      {"/_set ip 127.0.0.2",
       [this] { return WindowTable::Get().Session(server)->bind4_override.load() == inet_addr("127.0.0.2"); }},
      {"/_set ip not-an-address",
       [this] { return WindowTable::Get().Session(server)->bind4_override.load() == inet_addr("127.0.0.2"); }},
      {"/_set notifyip6 ::1",
       [this] { return WindowTable::Get().Session(server)->Get(&sessions::ServerSession::notify6_override) == "::1"; }},
  };
  // Cases run in order: the "not-an-address" case passes only if the address set by the previous
  // case survives. The trace is cut to 40 bytes so the 10 KB lines do not flood the output.
  for (const Case& c : cases) {
    Type(channel, c.line);
    EXPECT_TRUE(c.check()) << c.line.substr(0, 40);
  }
  EXPECT_TRUE(Sent().empty());
  // Nothing went to the file, and the stored values come back with the options.
  EXPECT_EQ(config::PrefInt("General", "ShowJoin", 7), 1);
  EXPECT_EQ(config::PrefString("General", "MailServer", "none"), "none");
  // Reloading reads the file again and drops the memory-only changes, so PirchNotice returns to 1
  // and RawServer to 0.
  Type(channel, "/reloadoptions");
  EXPECT_EQ(config::Read(config::IntSetting{"General", "ShowJoin", 1}), 1);
  EXPECT_EQ(config::OptionInt("General", "PirchNotice"), 1);
  EXPECT_EQ(dispatch::RawServerMode(), 0);
  EXPECT_EQ(config::OptionText("General", "MailServer"), "");
}

TEST_F(UserDataTest, SetWithoutAnOptionShowsItsUsage) {
  // The trailing space gives an empty option name, which must produce the usage and send nothing.
  Type(channel, "/_set ");
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(ShownError("Usage: /_set option value")) << AllShown();
}

TEST_F(UserDataTest, NotesAreCreatedReplacedDeletedAndRenumbered) {
  const std::string path = config::FileSetPath("notebook.ini");
  Type(channel, "/_note alpha one");
  Type(channel, "/_note beta two");
  Type(channel, "/_note gamma three");
  // In the ini file each CR LF becomes two 0xFF bytes, so the note stays on one line; ReadNote
  // turns them back.
  EditNote("beta", "line one\r\nline two");  // a script's lines
  EXPECT_EQ(platform::ini::ReadString(path, "beta", "Note"), "line one\xFF\xFFline two");
  EXPECT_EQ(ReadNote("beta"), "line one\r\nline two");
  // Names match without regard to case, so "ALPHA" deletes "alpha". The list is renumbered: Num
  // drops to 2, and the remaining names keep their order.
  Type(channel, "/_note ALPHA");  // an empty text deletes
  EXPECT_EQ(config::ListEnumerate(path), (std::vector<std::string>{"beta", "gamma"}));
  EXPECT_EQ(platform::ini::ReadString(path, "Contents", "Num"), "2");
  EXPECT_EQ(platform::ini::ReadString(path, "alpha", "Note", "gone"), "gone");
  // Replacing an existing note's text must not add an entry, so the count stays 2.
  Type(channel, "/_note gamma replaced");
  EXPECT_EQ(ReadNote("gamma"), "replaced");
  EXPECT_EQ(config::ListCount(path), 2);
  // "Contents" is the section that holds the list's count, so it is refused as a note name and the
  // count is unchanged.
  Type(channel, "/_note Contents x");
  EXPECT_TRUE(ShownError("not a note name"));
  EXPECT_EQ(config::ListCount(path), 2);
  EXPECT_TRUE(Sent().empty());
  Type(channel, "/_note ");  // no name: the usage, and nothing for the server
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(ShownError("Usage: /_note name [text]"));
}

TEST_F(UserDataTest, DebugDumpsAppendWithSecretsMasked) {
  // The two passwords are set so the dumps can be checked for masking.
  auto session = WindowTable::Get().Session(server);
  session->Set(&sessions::ServerSession::password, "server-sekrit");
  session->Set(&sessions::ServerSession::oper_password, "oper-sekrit");
  Type(channel, "/debug soptions " + std::to_string(server));
  Type(channel, "/debug soptions " + std::to_string(server));
  Type(channel, "/debug woptions");
  Type(channel, "/debug other");
  // The channel's number names no server session, so this gives the error shown below and writes
  // nothing.
  Type(channel, "/debug soptions " + std::to_string(channel));  // a channel has no session
  const std::string soptions = FileText(home->path() + "/soptions.dbg");
  EXPECT_NE(soptions.find("password=********"), std::string::npos) << soptions;
  EXPECT_NE(soptions.find("nick=me"), std::string::npos);
  // Neither secret may appear in the dump in any form.
  EXPECT_EQ(soptions.find("sekrit"), std::string::npos);
  EXPECT_NE(soptions.find("---- soptions", soptions.find("---- soptions") + 1), std::string::npos);  // appended
  EXPECT_NE(FileText(home->path() + "/woptions.dbg").find("name=#chan"), std::string::npos);
  EXPECT_TRUE(ShownError("no such window with a server session"));
  // An unknown dump kind writes no file at all.
  EXPECT_EQ(access((home->path() + "/other.dbg").c_str(), F_OK), -1);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(UserDataTest, DnsLooksUpNamesAddressesAndNicks) {
  Type(channel, "/dns localhost");
  // The lookup runs on a worker thread, so the test pumps until no threads run and a result line
  // exists. A name's results go to the window it was typed in.
  EXPECT_TRUE(PumpUntil([&] { return platform::RunningThreads() == 0 && !Shown("/dns: localhost: ").empty(); }))
      << AllShown();
  for (const auto& l : Shown("/dns: localhost: ")) EXPECT_EQ(l.window, channel);
  // With "*" before it, the address's results go to the server window, as the next line checks.
  Type(channel, "/dns *127.0.0.1");
  EXPECT_TRUE(PumpUntil([&] { return platform::RunningThreads() == 0 && !Shown("/dns: 127.0.0.1 ").empty(); }));
  for (const auto& l : Shown("/dns: 127.0.0.1 ")) EXPECT_EQ(l.window, server);
  Type(channel, "/setuserdomain carol 127.0.0.1");
  Type(channel, "/dns carol");
  EXPECT_TRUE(WaitShown("carol is at 127.0.0.1"));
  EXPECT_TRUE(PumpUntil([&] { return platform::RunningThreads() == 0 && Shown("/dns: 127.0.0.1 ").size() >= 2; }));
  // With no argument, the command shows its usage.
  Type(channel, "/dns");
  EXPECT_TRUE(WaitShown("Usage: /dns"));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(UserDataTest, AddressBookPageShowsAndStoresUsers) {
  Type(channel, "/setuserdomain dave example.org");
  // Texts are stored at offsets 0 and 100 so the page can be checked for both.
  Type(channel, "/setuserstring dave 0 first");
  Type(channel, "/setuserstring dave 100 later");
  auto page = MakeAddressBookPage(server);
  auto records = page->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "dave");
  auto fields = page->Fields(0);
  // Looks a field up by key and throws when it is absent, so a missing key fails the test.
  auto field = [&](const std::string& key) -> core::PageField& {
    for (auto& f : fields)
      if (f.key == key) return f;
    throw std::runtime_error(key);
  };
  EXPECT_EQ(field("host").value, "example.org");
  // The "texts" value lists only "100: later". Saving "text" below changes offset 0 and leaves
  // offset 100 as it was.
  EXPECT_EQ(field("texts").value, "100: later");
  field("user").value = "~d";
  field("level3").value = "12";
  // "data" takes space-separated index=value pairs. "level3" lands in levels[2].
  field("data").value = "5=50 99=-1";
  field("text").value = "changed";
  EXPECT_TRUE(page->Save(0, fields).ok);
  const auto u = dispatch::ReadUser(server, "dave");
  EXPECT_EQ(u->user, "~d");
  EXPECT_EQ(u->levels[2], 12);
  EXPECT_EQ(u->data[5], 50);
  EXPECT_EQ(u->data[99], -1);
  EXPECT_EQ(u->TextAt(0), "changed");
  EXPECT_EQ(u->TextAt(100), "later");
  // Index 100 is outside 0 to 99, so the save reports failure.
  field("data").value = "100=1";
  EXPECT_FALSE(page->Save(0, fields).ok);
  EXPECT_TRUE(page->Add("erin").ok);
  EXPECT_EQ(page->Records().size(), 2u);
  // With pages the command opens one; without, it shows the page as text and names the commands.
  Type(channel, "/addressbook");
  ASSERT_EQ(fe->pages().size(), 1u);
  EXPECT_EQ(fe->pages()[0]->Records().size(), 2u);
  // With pages closed, the same command prints the book as text and names the editing commands.
  fe->pages_open = false;
  Type(channel, "/addressbook");
  EXPECT_TRUE(WaitShown("Address book of"));
  EXPECT_FALSE(Shown("erin").empty());
  EXPECT_FALSE(Shown("/setuserdomain").empty());
}

TEST_F(UserDataTest, LoadAppliesSkinsAndInstallsPackages) {
  Type(channel, "/load missing.vrc");
  EXPECT_TRUE(ShownError("/load: no such file"));
  // A folder is reported the same as a missing file, which makes two such messages.
  Type(channel, "/load ../../etc");  // a folder, not a file
  EXPECT_EQ(Shown("/load: no such file").size(), 2u);

  // The skin replaces the whole SkinAppear section, so the stale a101 disappears. Its values are
  // also copied into Appearance, its General section is ignored, and prefbak.ini is left as a
  // backup.
  std::ofstream(home->path() + "/blue.ski") << "[SkinAppear]\na100=$h02skinned\n[General]\nQuitMsg=from a skin\n";
  SetPref("SkinAppear", "a101", "left over");
  Type(channel, "/load blue.ski");
  EXPECT_FALSE(Shown("skin").empty()) << AllShown();
  const std::string pref = config::PrefIni();
  EXPECT_EQ(platform::ini::ReadString(pref, "SkinAppear", "a100"), "$h02skinned");
  EXPECT_EQ(platform::ini::ReadString(pref, "SkinAppear", "a101", "gone"), "gone");
  // rfind with position 0 returns 0 only when the value starts with the skin's text.
  EXPECT_EQ(platform::ini::ReadString(pref, "Appearance", "a100").rfind("$h02skinned", 0), 0u)
      << platform::ini::ReadString(pref, "Appearance", "a100");
  EXPECT_NE(platform::ini::ReadString(pref, "General", "QuitMsg"), "from a skin");
  EXPECT_TRUE(platform::ini::FileExists(config::FileSetPath("prefbak.ini")));

  const std::string commands = "/_alias /fromload 0 0 /echo loaded\r\n";
  // The package is this five-byte header followed by the command text's length in four bytes,
  // least significant first. The command line here is 36 bytes, so the length bytes are 0x24, 0,
  // 0, 0.
  std::string package("VRC\0\x02", 5);
  const uint32_t n = static_cast<uint32_t>(commands.size());
  for (int i = 0; i < 4; ++i) package += static_cast<char>((n >> (8 * i)) & 0xFF);
  package += commands;
  std::ofstream(home->path() + "/tools.vrc", std::ios::binary) << package;
  Type(channel, "/load tools.vrc");
  // A nonzero ListFind result means the alias from the package was recorded.
  EXPECT_NE(config::ListFind(script::RecordFile(script::RecordKind::kAlias), "/fromload"), 0) << AllShown();
  EXPECT_TRUE(Sent().empty());
}

// A list command whose entry is listed already says so; nothing goes to the server.
TEST_F(UserDataTest, ListCommandsRefuseADuplicateHere) {
  InstallWatchListCommands();
  // Deleting the Ignore section gives a known empty list, so "dup" becomes entry "1".
  platform::ini::DeleteSection(config::PrefIni(), "Ignore");
  Type(channel, "/ignore dup");
  EXPECT_TRUE(Sent().empty());
  // The duplicate check ignores case, so "DUP" is refused.
  Type(channel, "/ignore DUP");
  EXPECT_TRUE(ShownError("\"DUP\" is on the ignore list already"));
  // The "-" prefix removes the entry, so key "1" is gone and the default "none" comes back.
  Type(channel, "/ignore -dup");
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "Ignore", "1", "none"), "none");
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace vanta::commands
