// The user address book: records fed from server lines, the ring of "MaxUserWatch" records, the own
// address, the nick-list columns, NICK changes, the end of a connection, and damaged files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "config/file_set.h"
#include "dispatch/address_book.h"
#include "dispatcher_support.h"
#include "platform/ini.h"
#include "sessions/server_session.h"

namespace vanta::dispatch::test {
namespace {

// Each test first installs the dispatcher and then the address book, so every line passed to Feed
// reaches the book through the dispatcher's own path.
class AddressBookTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    InstallDispatcher();
    InstallAddressBook();
  }
  std::string Field(const std::string& nick, std::string UserRecord::*field) {
    auto r = ReadUser(server, nick);
    return r ? (*r).*field : "<none>";
  }
};

TEST_F(AddressBookTest, LinesWithAUserPrefixFeedTheBook) {
  struct Case {
    std::string line;
    std::string nick;  // "" when the line records nobody
    std::string user, host;
  };
  // Only lines of the form ":nick!user@host <command> ..." create records. A server name as the
  // prefix, a prefix without '@', a line with no prefix, or a prefix with nothing after it all
  // leave the book unchanged.
  const Case cases[] = {
      {":bob!bobby@host.example PRIVMSG #c :hi", "bob", "bobby", "host.example"},
      {":bob!b2@other.example NOTICE me :hi", "bob", "b2", "other.example"},  // the same record, updated
      {":irc.test NOTICE me :server", "", "", ""},
      {":noat!user PRIVMSG me :x", "", "", ""},
      {"PING :irc.test", "", "", ""},
      {":solo!u@h", "", "", ""},  // no second part
  };
  for (const Case& c : cases) {
    Feed(c.line);
    if (c.nick.empty()) continue;
    EXPECT_EQ(Field(c.nick, &UserRecord::user), c.user) << c.line;
    EXPECT_EQ(Field(c.nick, &UserRecord::host), c.host) << c.line;
  }
  // The two bob lines share one record, so the count is 1. The lookup of "BOB" finds index 0,
  // which shows that nick matching ignores case.
  EXPECT_EQ(AddressBookState(server).count, 1);
  EXPECT_EQ(FindUser(server, "BOB"), 0);
  EXPECT_EQ(FindUser(server, "irc.test"), -1);
}

TEST_F(AddressBookTest, TheRingReplacesTheOldestRecordOnceFull) {
  // Reloading the options is what makes the new MaxUserWatch of 3 take effect before the first
  // record is written.
  SetPref("MoreOptions", "MaxUserWatch", "3");
  config::LoadOptions();
  for (int i = 0; i < 4; ++i) Feed(":u" + std::to_string(i) + "!id@h PRIVMSG #c :x");
  EXPECT_EQ(AddressBookState(server).count, 4);  // MaxUserWatch + 1 records before the ring turns
  EXPECT_EQ(FindUser(server, "u0"), 0);
  // The ring starts at 0. u4 replaces index 0 and the ring moves to 1. u5 takes 1 and u6 takes 2,
  // and then the ring wraps to 0 at MaxUserWatch. u7 then takes 0 again.
  Feed(":u4!id@h PRIVMSG #c :x");
  EXPECT_EQ(FindUser(server, "u4"), 0);  // the first record replaced
  EXPECT_EQ(FindUser(server, "u0"), -1);
  EXPECT_EQ(AddressBookState(server).ring, 1);
  Feed(":u5!id@h PRIVMSG #c :x");
  Feed(":u6!id@h PRIVMSG #c :x");
  EXPECT_EQ(FindUser(server, "u6"), 2);
  EXPECT_EQ(AddressBookState(server).ring, 0);  // wrapped at MaxUserWatch
  Feed(":u7!id@h PRIVMSG #c :x");
  EXPECT_EQ(FindUser(server, "u7"), 0);
  // The ring only covers indexes 0 to MaxUserWatch - 1, so the extra fourth record (u3 at index 3)
  // is never replaced.
  EXPECT_EQ(FindUser(server, "u3"), 3);  // the record after the ring stays
  struct stat st{};
  ASSERT_EQ(stat(AddressBookPath(server).c_str(), &st), 0);
  // The file holds fixed-size records, and here there are exactly MaxUserWatch + 1 of them: 4 *
  // kRecordSize bytes.
  EXPECT_EQ(st.st_size, static_cast<off_t>(4 * kRecordSize));
}

TEST_F(AddressBookTest, OwnAddressColumnsAndNickChanges) {
  const int w = Channel("#c", {"@me", "bob"});
  Feed(":me!myid@192.0.2.7 PRIVMSG #c :hello");
  // The own address comes from the first line whose prefix nick is our own. A later line with a
  // different host does not replace it.
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::seen_address), "192.0.2.7");
  EXPECT_EQ(OwnIdent(server).value_or("<none>"), "myid");
  Feed(":me!myid@203.0.113.9 PRIVMSG #c :later");  // learnt once: the first stays
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::seen_address), "192.0.2.7");

  Feed(":bob!bb@bob.host PRIVMSG #c :hi");
  bool found = false;
  // The user and host learnt from bob's line also fill the user and host columns of bob's row in
  // the channel's nick list.
  for (const NickEntry& e : NickListRows(w))
    if (e.text == "bob") {
      found = true;
      EXPECT_EQ(e.user, "bb");
      EXPECT_EQ(e.host, "bob.host");
    }
  EXPECT_TRUE(found);

  // A NICK line moves the record to the new nick, and the old nick is no longer found.
  Feed(":bob!bb@bob.host NICK :robert");
  EXPECT_EQ(FindUser(server, "bob"), -1);
  EXPECT_EQ(Field("robert", &UserRecord::user), "bb");

  // The end of the connection takes the file and what was learnt with it.
  const std::string path = AddressBookPath(server);
  ASSERT_FALSE(path.empty());
  // Closing deletes the file from disk and also clears the learnt own address and ident.
  CloseAddressBook(server);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(FindUser(server, "robert"), -1);
  EXPECT_EQ(Session()->Get(&sessions::ServerSession::seen_address), "");
  EXPECT_FALSE(OwnIdent(server).has_value());
}

TEST_F(AddressBookTest, UpdatesKeepTheRestOfTheRecord) {
  // The lambda writes raw bytes at fixed offsets: a level in the first levels slot, and a
  // NUL-terminated note at text offset 10.
  ASSERT_TRUE(UpdateUser(server, "carol", [](std::string& r) {
    const int32_t level = 7;
    std::memcpy(r.data() + kRecordLevels, &level, sizeof level);
    std::memcpy(r.data() + kRecordText + 10, "note", 5);
  }));
  Feed(":carol!cc@carol.host PRIVMSG #c :hi");
  auto r = ReadUser(server, "carol");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user, "cc");
  EXPECT_EQ(r->levels[0], 7);
  EXPECT_EQ(r->TextAt(10), "note");
  // A host longer than its field is cut; it never reaches the counters.
  Feed(":carol!cc@" + std::string(2000, 'h') + " PRIVMSG #c :hi");
  r = ReadUser(server, "carol");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host.size(), kRecordHostSize - 1);
  EXPECT_EQ(r->levels[0], 7);
}

TEST_F(AddressBookTest, DamagedFilesReadSafely) {
  Feed(":dave!dd@dave.host PRIVMSG #c :hi");
  Feed(":erin!ee@erin.host PRIVMSG #c :hi");
  const std::string path = AddressBookPath(server);
  ASSERT_FALSE(path.empty());
  // Garbage over the first record, without a single NUL; the second cut short.
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // A full record of 'Z' with no NUL anywhere means the nick field has no terminator.
  const std::string junk(kRecordSize, 'Z');
  ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
  // The file is truncated to one full record plus 310 bytes of the second. The test expects erin's
  // nick and user to survive this, while her host is lost.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kRecordSize + 310)), 0);
  close(fd);
  EXPECT_FALSE(ReadUser(server, "dave").has_value());  // the record no longer holds the nick
  auto erin = ReadUser(server, "erin");
  ASSERT_TRUE(erin);
  EXPECT_EQ(erin->user, "ee");
  EXPECT_EQ(erin->host, "");  // cut off with the file
}

TEST(UserRecordTest, ParsesAnyBytes) {
  struct Case {
    std::string bytes;
    bool has;
    std::string nick, user;
  };
  // A record of only NUL bytes, or no bytes at all, yields nothing. Ten 'n' bytes yield a
  // 10-character nick. An all-'x' buffer yields fields that fill their whole size, with no
  // terminator needed.
  const Case cases[] = {
      {MakeUserRecord("nick", "user", "host"), true, "nick", "user"},
      {MakeUserRecord("nick", "user", "host").substr(0, 305), true, "nick", "user"},
      {std::string(kRecordSize, '\0'), false, "", ""},
      {"", false, "", ""},
      {std::string(10, 'n'), true, std::string(10, 'n'), ""},
      {std::string(kRecordSize * 2, 'x'), true, std::string(kRecordNickSize, 'x'), std::string(kRecordUserSize, 'x')},
  };
  for (const Case& c : cases) {
    auto r = ParseUserRecord(c.bytes);
    ASSERT_EQ(r.has_value(), c.has) << c.bytes.size();
    if (!r) continue;
    EXPECT_EQ(r->nick, c.nick);
    EXPECT_EQ(r->user, c.user);
    // The text field is always kRecordTextSize long, however short the input. Asking for text at
    // its very end returns an empty string.
    EXPECT_EQ(r->text.size(), kRecordTextSize);
    EXPECT_EQ(r->TextAt(kRecordTextSize), "");
  }
  // MakeUserRecord always returns exactly kRecordSize bytes. An overlong nick is stored cut to
  // kRecordNickSize - 1 characters.
  EXPECT_EQ(MakeUserRecord(std::string(400, 'a'), "", "").size(), kRecordSize);
  EXPECT_EQ(ParseUserRecord(MakeUserRecord(std::string(400, 'a'), "", ""))->nick.size(), kRecordNickSize - 1);
}

}  // namespace
}  // namespace vanta::dispatch::test

#include "script/interpreter.h"
#include "script/program_host.h"

namespace vanta::dispatch::test {
namespace {

// Scripts read the book: $myident, and the user functions.
TEST_F(AddressBookTest, ScriptsReadTheBook) {
  script::InstallProgramHost();
  const int w = Channel("#c", {"@me"});
  // Runs the script in the channel window and returns whatever its RETURN produced.
  auto run = [&](const std::string& text) {
    std::string result;
    script::RunRequest r;
    r.window = w;
    r.script = text;
    r.result = &result;
    script::RunScript(r);
    return result;
  };
  // Before any own ident is known, $myident is not replaced and stays as literal text.
  EXPECT_EQ(run("RETURN \"$myident\""), "$myident");  // not recorded yet: left as written
  Feed(":me!myid@192.0.2.7 PRIVMSG #c :hello");
  Feed(":bob!bobby@bob.host PRIVMSG #c :hi");
  // The friend level goes in the third 32-bit levels slot (offset +8), and data slot 99 goes at 4
  // * 99 bytes into the data area.
  UpdateUser(server, "bob", [](std::string& r) {
    const int32_t level = 5, data = 42;
    std::memcpy(r.data() + kRecordLevels + 8, &level, sizeof level);
    std::memcpy(r.data() + kRecordData + 4 * 99, &data, sizeof data);
    std::memcpy(r.data() + kRecordText + 4000, "end", 4);
  });
  EXPECT_EQ(run("RETURN $myident"), "myid");
  EXPECT_EQ(run("RETURN GetUserIdent(\"bob\")"), "bobby");
  EXPECT_EQ(run("RETURN GetUserDomain(\"BOB\")"), "bob.host");
  EXPECT_EQ(run("RETURN GetUserFriendLevel(\"bob\")"), "5");
  EXPECT_EQ(run("RETURN GetUserData(\"bob\", 99)"), "42");
  // Slot 100 was never written, and reading it returns 0.
  EXPECT_EQ(run("RETURN GetUserData(\"bob\", 100)"), "0");
  EXPECT_EQ(run("RETURN GetUserString(\"bob\", 4000)"), "end");
  EXPECT_EQ(run("RETURN GetUserIdent(\"nobody\")"), "");
  // The ban mask keeps only the host. GetMask with type 4 turns the host into "*.*".
  EXPECT_EQ(run("RETURN DefaultBanFromMask(\"bob!bobby@bob.host\")"), "*!*@bob.host");
  EXPECT_EQ(run("RETURN GetMask(\":bob!bobby@bob.host\", 4)"), "bob!bobby@*.*");
  EXPECT_EQ(run("RETURN IdentFromMask(\"bob!bobby@bob.host\")"), "bobby");
}

}  // namespace
}  // namespace vanta::dispatch::test
