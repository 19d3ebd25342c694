// The server list: records read and written key by key, the defaults, the address pick, the user
// modes, the session a record connects with, the checks before connecting, auto-connect one record
// per five-second tick, and the seeded list.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "config/file_set.h"
#include "config/format.h"
#include "config/ini_store.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/server_list.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/ports.h"

namespace vanta::sessions {
namespace {

namespace ini = platform::ini;

class ServerListTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    platform::EnsureDir(config::BuildPath("", true));
  }
  std::string Raw(const std::string& section, const std::string& key) {
    return ini::ReadString(ServerListPath(), section, key, "<missing>", 10000);
  }
  // A record with every key set to something other than its default.
  static ServerRecord Full() {
    ServerRecord r;
    r.name = "Test net";
    r.address = "127.0.0.1 127.0.0.2";
    r.port = "+6697";
    r.nick = "alice";
    r.email = "alice@example.invalid";
    r.full_name = "Alice \x02" "Bold";
    r.password = "server secret";
    r.invisible = r.wallops = r.server_msg = true;
    r.other_flags = "x";
    r.extended = true;
    r.oper = true;
    r.oper_user = "opuser";
    r.oper_pass = "oper secret";
    r.auto_connect = r.auto_reconnect = true;
    r.local_proxy = 2;
    r.local_proxy_name = "proxy*.invalid";
    r.secure = true;
    r.group = "Tests";
    r.init = "/join #one\r\n/msg bob hello\r\n";
    r.modifier = "3";
    r.con_notice = "1";
    r.web = "https://example.invalid/";
    return r;
  }
  std::vector<std::string> WindowNames() {
    std::vector<std::string> names;
    auto& t = WindowTable::Get();
    for (int n = 0; n < t.Count(); ++n)
      if (auto s = t.Slot(n)) names.push_back(s->Name());
    return names;
  }
};

TEST_F(ServerListTest, EveryKeyIsWrittenAndReadBack) {
  const ServerRecord full = Full();
  ASSERT_TRUE(StoreServerRecord(full));
  EXPECT_EQ(ServerNames(), std::vector<std::string>{"Test net"});
  // What the file holds: secrets scrambled, control bytes of the name escaped, lines joined by FF FF.
  const struct {
    const char* key;
    std::string stored;
  } kStored[] = {
      {"Address", "127.0.0.1 127.0.0.2"}, {"Port", "+6697"}, {"Nick", "alice"}, {"EMail", "alice@example.invalid"},
      {"Name", "Alice $h02Bold"}, {"Password", config::Scramble("server secret")}, {"Invisible", "1"},
      {"Wallops", "1"}, {"ServerMsg", "1"}, {"OtherFlags", "x"}, {"Extended", "1"}, {"Operator", "1"},
      {"OperUser", "opuser"}, {"OperPass", config::Scramble("oper secret")}, {"AutoConnect", "1"},
      {"AutoReConnect", "1"}, {"LocalProxy", "2"}, {"LocalProxyName", "proxy*.invalid"}, {"IsSSL", "1"},
      {"Group", "Tests"}, {"Init", config::EncodeLines("/join #one\r\n/msg bob hello\r\n")}, {"Modifier", "3"},
      {"ConNotice", "1"}, {"Web", "https://example.invalid/"},
  };
  for (const auto& k : kStored) EXPECT_EQ(Raw("Test net", k.key), k.stored) << k.key;
  EXPECT_NE(Raw("Test net", "Password"), "server secret");

  const auto back = LoadServerRecord("test NET");  // names are found in any case
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);

  // Every flag back off, and a second store does not list the record twice.
  ServerRecord off = full;
  off.invisible = off.wallops = off.server_msg = off.extended = off.oper = false;
  off.auto_connect = off.auto_reconnect = off.secure = false;
  off.local_proxy = 0;
  off.init.clear();
  ASSERT_TRUE(StoreServerRecord(off));
  EXPECT_EQ(config::ListCount(ServerListPath()), 1);
  EXPECT_EQ(*LoadServerRecord("Test net"), off);
  EXPECT_FALSE(LoadServerRecord("Other net"));

  // Line ends typed into a one-line field cannot break the file.
  ServerRecord broken = full;
  broken.nick = "al\r\nice";
  ASSERT_TRUE(StoreServerRecord(broken));
  EXPECT_EQ(LoadServerRecord("Test net")->nick, "alice");
  ServerRecord bad;
  bad.name = "bad]name";
  EXPECT_FALSE(StoreServerRecord(bad));
}

// A record is read from its section as each key alone would read: any spelling of a key, the first
// of a repeated key, missing keys empty, off or 0, flags on only for "1", values cut at 999 bytes.
TEST_F(ServerListTest, RecordsWrittenByHandReadAsTheirKeys) {
  const std::string long_value(1200, 'a');
  const std::string path = platform::ResolvePath(ServerListPath());
  std::ofstream(path, std::ios::binary)
      << "[Contents]\r\nNum=2\r\nName1=Hand Made\r\nName2=No Section\r\n\r\n[hand made]\r\n"
         "ADDRESS=irc.example.invalid\r\nnick=first\r\nNick=second\r\nInvisible=2\r\nwallops=1\r\n"
         "LocalProxy=0x1\r\nGroup="
      << long_value << "\r\nPassword=" << config::Scramble("pw") << "\r\nInit=/a\xFF\xFF/b\r\n";
  ini::FlushCache();
  const auto r = LoadServerRecord("HAND MADE");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Hand Made");
  EXPECT_EQ(r->address, "irc.example.invalid");
  EXPECT_EQ(r->nick, "first");
  EXPECT_FALSE(r->invisible);
  EXPECT_TRUE(r->wallops);
  EXPECT_EQ(r->local_proxy, 1);
  EXPECT_EQ(r->group, long_value.substr(0, 999));
  EXPECT_EQ(r->password, "pw");
  EXPECT_EQ(r->init, "/a\r\n/b");
  EXPECT_EQ(r->port, "");  // missing: empty, as the connect treats it
  EXPECT_EQ(r->email, "");
  const auto empty = LoadServerRecord("No Section");
  ASSERT_TRUE(empty);
  ServerRecord none;
  none.name = "No Section";
  none.port.clear();
  EXPECT_EQ(*empty, none);
}

// In a long list every name finds its own record, also after records were deleted, renamed and
// added, and a delete keeps the others and their order.
TEST_F(ServerListTest, LongListFindsEveryRecordAfterEdits) {
  constexpr int kRecords = 2000;
  const std::string path = platform::ResolvePath(ServerListPath());
  {
    std::ofstream f(path, std::ios::binary);
    f << "[Contents]\r\nNum=" << kRecords << "\r\n";
    for (int i = 1; i <= kRecords; ++i) f << "Name" << i << "=net" << i << "\r\n";
    for (int i = 1; i <= kRecords; ++i) f << "\r\n[net" << i << "]\r\nAddress=irc" << i << ".invalid\r\nPort=" << i << "\r\n";
  }
  ini::FlushCache();
  std::vector<std::string> names;
  for (int i = 1; i <= kRecords; ++i) names.push_back("net" + std::to_string(i));
  ASSERT_TRUE(DeleteServerRecord("NET1000"));
  names.erase(names.begin() + 999);
  ASSERT_TRUE(RenameServerRecord("net5", "renamed"));
  names[4] = "renamed";
  ServerRecord added = NewServerRecord("added");
  added.address = "irc.added.invalid";
  ASSERT_TRUE(StoreServerRecord(added));
  names.push_back("added");
  ASSERT_EQ(ServerNames(), names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto r = LoadServerRecord(names[i]);
    ASSERT_TRUE(r) << names[i];
    EXPECT_EQ(r->name, names[i]);
    if (names[i].rfind("net", 0) == 0) {
      EXPECT_EQ(r->address, "irc" + names[i].substr(3) + ".invalid");
    }
    EXPECT_EQ(config::ListFind(ServerListPath(), names[i]), static_cast<int>(i + 1));
  }
  EXPECT_EQ(LoadServerRecord("renamed")->port, "5");
  EXPECT_FALSE(LoadServerRecord("net1000"));
  EXPECT_FALSE(LoadServerRecord("net5"));
}

TEST_F(ServerListTest, NewRecordsRenamesDeletesAndDefaults) {
  ini::WriteKeys(config::PrefIni(), "General",
                 {{"DefaultNick", "dnick"}, {"DefaultMail", "d@example.invalid"}, {"DefaultName", "D Name"}});
  const ServerRecord fresh = NewServerRecord("Fresh");
  EXPECT_EQ(fresh.port, "6667");
  EXPECT_EQ(fresh.nick, "dnick");
  EXPECT_EQ(fresh.email, "d@example.invalid");
  EXPECT_EQ(fresh.full_name, "D Name");
  EXPECT_TRUE(fresh.auto_reconnect) << "as the seeded records";
  EXPECT_EQ(SessionFromRecord(fresh)->reconnect.load(), 1);

  // The defaults on an empty list change only the preferences.
  SetServerDefaults("first", "first@example.invalid", "First");
  EXPECT_FALSE(ini::FileExists(ServerListPath()) && config::ListCount(ServerListPath()) > 0);
  EXPECT_EQ(ini::ReadString(config::PrefIni(), "General", "MyMail"), "first@example.invalid");

  ASSERT_TRUE(StoreServerRecord(fresh));
  ASSERT_TRUE(StoreServerRecord(Full()));
  SetServerDefaults("bob", "bob@example.invalid", "Bob \x1F" "B");
  for (const char* key : {"DefaultNick", "DefaultMail", "DefaultName", "MyMail"})
    EXPECT_NE(ini::ReadString(config::PrefIni(), "General", key), "") << key;
  EXPECT_EQ(ini::ReadString(config::PrefIni(), "General", "DefaultNick"), "bob");
  for (const std::string& name : ServerNames()) {
    const auto r = LoadServerRecord(name);
    EXPECT_EQ(r->nick, "bob") << name;
    EXPECT_EQ(r->email, "bob@example.invalid") << name;
    EXPECT_EQ(r->full_name, "Bob \x1F" "B") << name;
  }
  EXPECT_EQ(LoadServerRecord("Test net")->address, "127.0.0.1 127.0.0.2");  // the rest stays

  ASSERT_TRUE(RenameServerRecord("Fresh", "Renamed"));
  EXPECT_EQ(ServerNames(), (std::vector<std::string>{"Renamed", "Test net"}));
  EXPECT_EQ(LoadServerRecord("Renamed")->nick, "bob");
  EXPECT_EQ(RenameServerRecord("Renamed", "test net").status, config::ListStatus::kNameTaken);
  ASSERT_TRUE(DeleteServerRecord("Renamed"));
  EXPECT_EQ(ServerNames(), std::vector<std::string>{"Test net"});

  // The last record shown on the connect page, with its position and group.
  RememberSelectedServer("Test net");
  EXPECT_EQ(LastSelectedServer(), "Test net");
  EXPECT_EQ(ini::ReadInt(config::PrefIni(), "General", "LastSelectedServerNumber", -1), 0);
  EXPECT_EQ(ini::ReadString(config::PrefIni(), "General", "LastSelectedServerGroup"), "Tests");
}

TEST_F(ServerListTest, DefaultNickPlaceholder) {
  EXPECT_TRUE(DefaultNickIsPlaceholder());  // a profile without the key
  ini::WriteString(config::PrefIni(), "General", "DefaultNick", "MyNick");
  EXPECT_TRUE(DefaultNickIsPlaceholder());
  SetServerDefaults("chosen", "c@example.invalid", "C");
  EXPECT_FALSE(DefaultNickIsPlaceholder());
}

TEST(ServerListPick, PickAddress) {
  uint32_t next = 0;
  auto counter = [&next] { return next++; };
  // Three hosts: entry (random % 3), so every one of them comes up.
  std::set<std::string> seen;
  for (int i = 0; i < 6; ++i) seen.insert(PickAddress("a.invalid b.invalid c.invalid", counter));
  EXPECT_EQ(seen, (std::set<std::string>{"a.invalid", "b.invalid", "c.invalid"}));
  // The real random source reaches all three as well.
  seen.clear();
  for (int i = 0; i < 200 && seen.size() < 3; ++i) seen.insert(PickAddress("a.invalid b.invalid c.invalid"));
  EXPECT_EQ(seen.size(), 3u);
  const struct {
    const char* list;
    uint32_t random;
    const char* want;
  } kCases[] = {
      {"one.invalid", 0, "one.invalid"},   {"one.invalid", 7, "one.invalid"},
      {"a.invalid  c.invalid", 1, "a.invalid"},  // the empty middle entry gives the first
      {"a.invalid  c.invalid", 2, "c.invalid"},  {"", 5, ""},
      {"::1 127.0.0.1", 0, "::1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(PickAddress(c.list, [&] { return c.random; }), c.want) << c.list;
}

TEST(ServerListModes, UserModesOfTheFlags) {
  const struct {
    bool i, w, s;
    const char* other;
    const char* want;
  } kCases[] = {
      {false, false, false, "", ""},   {true, false, false, "", "+i"},   {true, true, true, "", "+iws"},
      {false, true, false, "x", "+x+w"}, {true, false, false, "+R-x", "+R-x+i"}, {false, false, false, "x y", "+xy"},
  };
  for (const auto& c : kCases) {
    ServerRecord r;
    r.invisible = c.i;
    r.wallops = c.w;
    r.server_msg = c.s;
    r.other_flags = c.other;
    EXPECT_EQ(UserModesOf(r), c.want) << c.other << c.i << c.w << c.s;
  }
}

TEST_F(ServerListTest, SessionCarriesEveryConnectionKey) {
  ServerRecord r = Full();
  r.address = "127.0.0.2";
  r.port = "7000";
  auto s = SessionFromRecord(r);
  EXPECT_EQ(s->Get(&ServerSession::address_list), "127.0.0.2");
  EXPECT_EQ(s->Get(&ServerSession::current_host), "127.0.0.2");
  EXPECT_EQ(s->port.load(), 7000);
  EXPECT_EQ(s->Get(&ServerSession::nick), "alice");
  EXPECT_EQ(s->Get(&ServerSession::email), "alice@example.invalid");
  EXPECT_EQ(s->Get(&ServerSession::user_name), "alice");
  EXPECT_EQ(s->Get(&ServerSession::password), "server secret");
  EXPECT_EQ(s->Get(&ServerSession::list_entry_name), "Test net");
  EXPECT_EQ(s->Get(&ServerSession::user_modes), "+x+iws");
  EXPECT_EQ(s->Get(&ServerSession::oper_name), "opuser");
  EXPECT_EQ(s->Get(&ServerSession::oper_password), "oper secret");
  EXPECT_EQ(s->Get(&ServerSession::perform), "/join #one\r\n/msg bob hello\r\n");
  EXPECT_EQ(s->oper.load(), 1);
  EXPECT_EQ(s->ircx.load(), 1);
  EXPECT_EQ(s->connection_method.load(), 2);
  EXPECT_EQ(s->secure_requested.load(), 1);
  EXPECT_EQ(s->reconnect.load(), 1);

  r.secure = r.auto_reconnect = r.oper = r.extended = false;
  r.local_proxy = 7;  // not a method: the settings decide
  for (const char* port : {"", "0"}) {
    r.port = port;
    s = SessionFromRecord(r);
    EXPECT_EQ(s->port.load(), 6667) << "port \"" << port << "\"";
  }
  EXPECT_EQ(s->secure_requested.load(), 0);
  EXPECT_EQ(s->reconnect.load(), 0);
  EXPECT_EQ(s->oper.load(), 0);
  EXPECT_EQ(s->ircx.load(), 0);
  EXPECT_EQ(s->connection_method.load(), 0);
}

TEST_F(ServerListTest, ConnectRefusesIncompleteRecords) {
  const struct {
    void (*spoil)(ServerRecord&);
    ConnectStatus status;
    std::string text;
  } kCases[] = {
      {[](ServerRecord& r) { r.nick.clear(); }, ConnectStatus::kNoNick, config::Msg(16)},
      {[](ServerRecord& r) { r.email = "no-at-sign"; }, ConnectStatus::kBadMail, config::Msg(15)},
      {[](ServerRecord& r) { r.port = "70000"; }, ConnectStatus::kBadPort, config::Msg(1151, {"70000"})},
      {[](ServerRecord& r) { r.address = "  "; }, ConnectStatus::kNoAddress, ""},
  };
  for (const auto& c : kCases) {
    ServerRecord r = Full();
    c.spoil(r);
    const ConnectResult result = ConnectServerRecord(r);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.window, -1);
    if (!c.text.empty()) {
      EXPECT_EQ(ConnectErrorText(result.status, r), c.text);
    }
    EXPECT_FALSE(ConnectErrorText(result.status, r).empty());
  }
  EXPECT_EQ(WindowTable::Get().Count(), 0) << "no window opens for a refused record";
}

// Three records, the first and the third marked: the first connects at the first tick (five seconds
// after the start), the third at the second; then the ticking stops.
TEST_F(ServerListTest, AutoConnectOneRecordPerTick) {
  platform::FakeClock clock;
  const uint16_t dead = test::FreePort(test::Family::V4);  // nobody listens: the windows stay
  const struct {
    const char* name;
    const char* address;
    bool auto_connect;
  } kRecords[] = {{"First", "127.0.0.1", true}, {"Second", "127.0.0.2", false}, {"Third", "127.0.0.3", true}};
  for (const auto& k : kRecords) {
    ServerRecord r = NewServerRecord(k.name);
    r.address = k.address;
    r.port = std::to_string(dead);
    r.auto_connect = k.auto_connect;
    ASSERT_TRUE(StoreServerRecord(r));
  }
  EXPECT_TRUE(AnyAutoConnect());
  auto& loop = platform::UiLoop::Get();
  StartAutoConnect();
  // (A timer fires once its period has passed.)
  clock.Advance(kAutoConnectPeriodMs);
  loop.RunOnce(0);
  EXPECT_TRUE(WindowNames().empty());
  clock.Advance(1);
  loop.RunOnce(0);
  EXPECT_EQ(WindowNames(), std::vector<std::string>{"127.0.0.1"});
  clock.Advance(kAutoConnectPeriodMs - 1);
  loop.RunOnce(0);
  EXPECT_EQ(WindowNames().size(), 1u);
  clock.Advance(2);
  loop.RunOnce(0);
  EXPECT_EQ(WindowNames(), (std::vector<std::string>{"127.0.0.1", "127.0.0.3"}));
  EXPECT_FALSE(AutoConnectTick()) << "the ticking has ended";
  clock.Advance(3 * kAutoConnectPeriodMs);
  loop.RunOnce(0);
  EXPECT_EQ(WindowNames().size(), 2u);
  if (auto s = WindowTable::Get().Session(0)) {
    EXPECT_EQ(s->Get(&ServerSession::list_entry_name), "First");
  }

  // No record marked: the first tick ends the ticking without a window.
  WindowTable::Get().ResetForTests();
  for (const auto& k : kRecords) ini::WriteString(ServerListPath(), k.name, "AutoConnect", "0");
  EXPECT_FALSE(AnyAutoConnect());
  StartAutoConnect();
  EXPECT_FALSE(AutoConnectTick());
  EXPECT_EQ(WindowTable::Get().Count(), 0);
}

// The list a fresh profile gets: every record complete, none connects by itself, and no record
// names a host that could reach outside this machine.
TEST_F(ServerListTest, SeededListIsSafe) {
  ASSERT_TRUE(config::LoadResourceLibrary()) << "libvres.so not found (VANTA_BIN)";
  config::SeedFiles();
  const std::vector<std::string> names = ServerNames();
  EXPECT_EQ(names.size(), 43u);
  std::set<std::string> groups;
  for (const std::string& name : names) {
    const auto r = LoadServerRecord(name);
    ASSERT_TRUE(r) << name;
    EXPECT_FALSE(r->auto_connect) << name;
    EXPECT_FALSE(r->address.empty()) << name;
    EXPECT_NE(r->email.find('@'), std::string::npos) << name;
    groups.insert(r->group);
    std::size_t pos = 0;
    while (pos <= r->address.size()) {
      std::size_t sp = r->address.find(' ', pos);
      if (sp == std::string::npos) sp = r->address.size();
      const std::string host = r->address.substr(pos, sp - pos);
      const bool reserved = host == "127.0.0.1" || host == "::1" ||
                            (host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0) ||
                            (host.size() > 8 && host.compare(host.size() - 8, 8, ".example") == 0);
      EXPECT_TRUE(reserved) << name << ": " << host;
      pos = sp + 1;
    }
  }
  EXPECT_GE(groups.size(), 3u);
  EXPECT_TRUE(groups.count("IP v6 servers"));
  EXPECT_TRUE(groups.count("Other Servers"));
}

}  // namespace
}  // namespace vanta::sessions
