/*
 * Reads and writes the server list file, where the "Contents" section lists record names as Name1,
 * Name2, … and each record is a section of its own keys. kFields and MemberOf tie each key to a
 * ServerRecord member, and the key's kind chooses how the value is encoded: plain text, stored
 * text, scrambled secrets, encoded lines, "1"/"0" flags, or a number. ConnectServerRecord checks a
 * record, turns it into a ServerSession through SessionFromRecord, and opens a server window whose
 * connection thread does the connecting. Auto-connect walks the list on the user-interface thread,
 * one connecting record per timer tick, keeping its position in file-level globals.
 */
#include "sessions/server_list.h"

#include <iterator>
#include <random>

#include "config/format.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "core/frontend.h"
#include "platform/ini.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/protocol_text.h"
#include "sessions/server_address.h"
#include "sessions/server_session.h"
#include "sessions/settings.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/hex.h"

namespace vanta::sessions {

namespace ini = platform::ini;

namespace {

// A value for one INI line: line ends and NUL bytes would break the line, so they go.
std::string OneLine(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

std::string Flag(bool on) { return on ? "1" : "0"; }

// The keys of a record in the order the seed writes them.
enum class Key { kText, kFlag, kSecret, kStored, kLines, kNumber };
struct Field {
  const char* key;
  Key kind;
};
// The order matters twice: StoreServerRecord writes keys in this order, and LoadServerRecord
// starts each search after the last match, so a section written this way is matched with one
// comparison per key.
constexpr Field kFields[] = {
    {"Address", Key::kText},      {"Port", Key::kText},         {"Nick", Key::kText},
    {"EMail", Key::kText},        {"Name", Key::kStored},       {"Password", Key::kSecret},
    {"Invisible", Key::kFlag},    {"Wallops", Key::kFlag},      {"ServerMsg", Key::kFlag},
    {"OtherFlags", Key::kText},   {"Extended", Key::kFlag},     {"Operator", Key::kFlag},
    {"OperUser", Key::kText},     {"OperPass", Key::kSecret},   {"AutoConnect", Key::kFlag},
    {"AutoReConnect", Key::kFlag}, {"LocalProxy", Key::kNumber}, {"LocalProxyName", Key::kText},
    {"IsSSL", Key::kFlag},        {"Group", Key::kText},        {"Init", Key::kLines},
    {"Modifier", Key::kText},     {"ConNotice", Key::kText},    {"Web", Key::kText},
};

// The record's member for a key, as text (flags "1"/"0", the proxy method as a number).
struct Access {
  // A known key sets the one pointer matching its kind in kFields; an unknown key leaves all three
  // null. Load and Store follow the kind and dereference that pointer without checking, so the two
  // tables must agree.
  std::string* text = nullptr;
  bool* flag = nullptr;
  int* number = nullptr;
};
Access MemberOf(ServerRecord& r, std::string_view key) {
  using text::EqualsNoCase;
  if (EqualsNoCase(key, "Address")) return {&r.address};
  if (EqualsNoCase(key, "Port")) return {&r.port};
  if (EqualsNoCase(key, "Nick")) return {&r.nick};
  if (EqualsNoCase(key, "EMail")) return {&r.email};
  if (EqualsNoCase(key, "Name")) return {&r.full_name};
  if (EqualsNoCase(key, "Password")) return {&r.password};
  if (EqualsNoCase(key, "Invisible")) return {nullptr, &r.invisible};
  if (EqualsNoCase(key, "Wallops")) return {nullptr, &r.wallops};
  if (EqualsNoCase(key, "ServerMsg")) return {nullptr, &r.server_msg};
  if (EqualsNoCase(key, "OtherFlags")) return {&r.other_flags};
  if (EqualsNoCase(key, "Extended")) return {nullptr, &r.extended};
  if (EqualsNoCase(key, "Operator")) return {nullptr, &r.oper};
  if (EqualsNoCase(key, "OperUser")) return {&r.oper_user};
  if (EqualsNoCase(key, "OperPass")) return {&r.oper_pass};
  if (EqualsNoCase(key, "AutoConnect")) return {nullptr, &r.auto_connect};
  if (EqualsNoCase(key, "AutoReConnect")) return {nullptr, &r.auto_reconnect};
  if (EqualsNoCase(key, "LocalProxy")) return {nullptr, nullptr, &r.local_proxy};
  if (EqualsNoCase(key, "LocalProxyName")) return {&r.local_proxy_name};
  if (EqualsNoCase(key, "IsSSL")) return {nullptr, &r.secure};
  if (EqualsNoCase(key, "Group")) return {&r.group};
  if (EqualsNoCase(key, "Init")) return {&r.init};
  if (EqualsNoCase(key, "Modifier")) return {&r.modifier};
  if (EqualsNoCase(key, "ConNotice")) return {&r.con_notice};
  if (EqualsNoCase(key, "Web")) return {&r.web};
  return {};
}

}  // namespace

std::string ServerListPath() { return config::FileSetPath("server.ini"); }

std::vector<std::string> ServerNames() { return config::ListEnumerate(ServerListPath()); }

std::optional<ServerRecord> LoadServerRecord(std::string_view name) {
  const std::string path = ServerListPath();
  // 0 means the name is not listed; otherwise k is the position used in the "Name<k>" key of
  // "Contents".
  const int k = config::ListFind(path, name);
  if (k == 0) return std::nullopt;
  ServerRecord r;
  // The name as the list spells it.
  r.name = ini::ReadString(path, "Contents", "Name" + std::to_string(k), name, config::kRecordNameMax + 1);
  // Missing keys read as empty, off and 0.
  constexpr std::size_t kCount = std::size(kFields);
  // Built once, so each entry of the section costs no further MemberOf string comparisons.
  Access members[kCount];
  for (std::size_t i = 0; i < kCount; ++i) {
    Access& a = members[i] = MemberOf(r, kFields[i].key);
    if (a.text) a.text->clear();
    if (a.flag) *a.flag = false;
    if (a.number) *a.number = 0;
  }
  // The section in one read (each key first as it stands), each value as the reader of its kind
  // takes it. Keys mostly stand in the order they are written, so the search starts after the last
  // one found.
  std::size_t next = 0;
  for (const auto& [key, value] : ini::SectionEntries(path, r.name)) {
    // f stays kCount when no field matches. Example: after "Nick" (index 2) matched, next is 3, so
    // "EMail" is found on the first comparison; out-of-order keys are still found through the
    // modulo wrap, and an unknown key costs kCount comparisons and leaves next alone.
    std::size_t f = kCount;
    for (std::size_t i = 0; i < kCount && f == kCount; ++i)
      if (text::EqualsNoCase(kFields[(next + i) % kCount].key, key)) f = (next + i) % kCount;
    if (f == kCount) continue;
    next = f + 1;
    const Access& a = members[f];
    const std::string_view v = value;
    // Values are cut to kValueCap - 1 bytes before decoding; only "Init" uses the larger
    // kLongValueCap limit.
    const std::string_view capped = v.substr(0, config::kValueCap - 1);
    switch (kFields[f].kind) {
      case Key::kText: *a.text = std::string(capped); break;
      case Key::kStored: *a.text = text::DecodeStoredText(capped); break;
      case Key::kSecret: *a.text = config::Unscramble(capped); break;
      case Key::kLines: *a.text = config::DecodeLines(v.substr(0, config::kLongValueCap - 1)); break;
      // A flag is on only when its value reads as exactly 1; "2", "yes" or an empty value read as
      // off.
      case Key::kFlag: *a.flag = text::ReadInteger(v, 0) == 1; break;
      case Key::kNumber: *a.number = text::ReadInteger(v, 0); break;
    }
  }
  return r;
}

config::ListResult StoreServerRecord(const ServerRecord& record) {
  const std::string path = ServerListPath();
  // An invalid name is refused before the file is read or written.
  if (!config::ValidRecordName(record.name)) return {config::ListStatus::kInvalidName};
  const bool listed = config::ListFind(path, record.name) != 0;
  // A copy, because MemberOf hands out pointers into a non-const record.
  ServerRecord r = record;
  std::vector<ini::KeyEdit> edits;
  for (const Field& f : kFields) {
    Access a = MemberOf(r, f.key);
    switch (f.kind) {
      // OneLine strips CR, LF and NUL so no value can split its INI line; "Init" instead goes
      // through EncodeLines, since it holds several lines.
      case Key::kText: edits.push_back({f.key, OneLine(*a.text)}); break;
      case Key::kStored: edits.push_back({f.key, text::EncodeStoredText(OneLine(*a.text))}); break;
      case Key::kSecret: edits.push_back({f.key, config::Scramble(OneLine(*a.text))}); break;
      case Key::kLines: edits.push_back({f.key, config::EncodeLines(*a.text)}); break;
      case Key::kFlag: edits.push_back({f.key, Flag(*a.flag)}); break;
      case Key::kNumber: edits.push_back({f.key, std::to_string(*a.number)}); break;
    }
  }
  // A record already listed has its keys rewritten in its own section; the list itself is
  // untouched.
  if (listed) return {ini::WriteKeys(path, r.name, edits) ? config::ListStatus::kDone : config::ListStatus::kWriteFailed};
  // A new record is listed together with its keys, in one rewrite: a kill never leaves a name without them.
  std::vector<std::pair<std::string, std::string>> keys;
  for (ini::KeyEdit& e : edits) keys.emplace_back(std::move(e.key), std::move(*e.value));
  return config::ListAdd(path, r.name, keys);
}

ServerRecord NewServerRecord(std::string_view name) {
  ServerRecord r;
  r.name = std::string(name);
  // The port is kept as text, as it is stored.
  r.port = "6667";
  r.nick = config::Read(settings::kDefaultNick);
  r.email = config::Read(settings::kDefaultMail);
  r.full_name = config::Read(settings::kDefaultName);
  r.auto_reconnect = true;  // as the seeded records: a lost connection is taken up again
  return r;
}

config::ListResult DeleteServerRecord(std::string_view name) { return config::ListDelete(ServerListPath(), name); }

config::ListResult RenameServerRecord(std::string_view old_name, std::string_view new_name) {
  return config::ListRename(ServerListPath(), old_name, new_name);
}

void SetServerDefaults(std::string_view nick, std::string_view mail, std::string_view full_name) {
  const std::string pref = config::PrefIni();
  // Cleaned once and reused for the preferences and for every record.
  const std::string n = OneLine(nick), m = OneLine(mail), f = OneLine(full_name);
  // kMyMail gets the same address as the default mail.
  ini::WriteKeys(pref, "General",
                 {{settings::kDefaultNick.key, n},
                  {settings::kDefaultMail.key, m},
                  {settings::kDefaultName.key, f},
                  {settings::kMyMail.key, m}});
  // Every record in one rewrite of the list (one write per record took seconds with many records).
  std::vector<ini::SectionEdits> records;
  for (const std::string& name : ServerNames())
    records.push_back({name, {{"Nick", n}, {"EMail", m}, {"Name", text::EncodeStoredText(f)}}});
  ini::WriteKeysInSections(ServerListPath(), records);
}

bool DefaultNickIsPlaceholder() {
  // True while the saved default nick still equals the setting's built-in default value.
  return config::Read(settings::kDefaultNick) == settings::kDefaultNick.def;
}

std::string LastSelectedServer() { return config::Read(settings::kLastSelectedServer); }

void RememberSelectedServer(std::string_view name) {
  const int k = config::ListFind(ServerListPath(), name);
  // A name not in the list is not remembered, so no stale selection is written.
  if (k == 0) return;
  // The position is saved 0-based, k - 1, while ListFind counts from 1.
  std::string group = ini::ReadString(ServerListPath(), name, "Group", "", 100);
  ini::WriteKeys(config::PrefIni(), "General",
                 {{settings::kLastSelectedServer.key, OneLine(name)},
                  {settings::kLastSelectedServerNumber.key, std::to_string(k - 1)},
                  {settings::kLastSelectedServerGroup.key, OneLine(group)}});
}

// Splits on single spaces, so "a  b" holds an empty entry between the two hosts. Example: "a b c"
// with r = 7 picks entry 7 % 3 = 1, "b". Without a random callback a thread-local generator,
// seeded once per thread, supplies r. An empty list yields one empty entry and returns "".
std::string PickAddress(std::string_view list, const std::function<uint32_t()>& random) {
  std::vector<std::string_view> entries;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t sp = list.find(' ', pos);
    entries.push_back(list.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos));
    if (sp == std::string_view::npos) break;
    pos = sp + 1;
  }
  uint32_t r;
  if (random) {
    r = random();
  } else {
    thread_local std::mt19937 rng{std::random_device{}()};
    r = static_cast<uint32_t>(rng());
  }
  std::string_view pick = entries[r % entries.size()];
  // An empty pick falls back to the first entry, which may itself be empty when the list starts
  // with a blank.
  return std::string(pick.empty() ? entries.front() : pick);
}

std::string UserModesOf(const ServerRecord& r) {
  // Example: other_flags "x" with invisible and wallops gives "+x", then "+x+iw".
  std::string modes = OneLine(r.other_flags);
  // Letters alone are modes to set.
  if (!modes.empty() && modes[0] != '+' && modes[0] != '-') modes.insert(0, "+");
  std::string set;
  if (r.invisible) set += 'i';
  if (r.wallops) set += 'w';
  if (r.server_msg) set += 's';
  if (!set.empty()) modes += "+" + set;
  // Blanks would end the mode parameter.
  std::string out;
  for (char c : modes)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

std::string ConnectErrorText(ConnectStatus status, const ServerRecord& r) {
  switch (status) {
    case ConnectStatus::kStarted: return "";
    case ConnectStatus::kNoNick: return config::Msg(16);
    case ConnectStatus::kBadMail: return config::Msg(15);
    case ConnectStatus::kBadPort: return config::Msg(1151, {r.port});
    case ConnectStatus::kNoAddress: return "\"" + r.name + "\" has no server address.";
    case ConnectStatus::kNoWindow: return "No window could be opened for \"" + r.name + "\".";
  }
  return "";
}

namespace {
// The port of a record: empty or 0 is 6667; nullopt when the text is no port.
std::optional<uint16_t> PortOf(const ServerRecord& r) {
  std::string t = OneLine(r.port);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  // Empty text and "0" mean 6667, and " +6697 " is trimmed and read as 6697. Only the number is
  // kept: whether the connection is secure comes from the "IsSSL" flag, not from the "+". Only
  // spaces are trimmed; a tab makes the text no port.
  if (t.empty() || t == "0") return kPlainPort;
  const auto parsed = ParsePortText(t);
  if (!parsed) return std::nullopt;
  return parsed->port;
}

// The addresses of a record: blanks at the ends go, runs of blanks inside are one separator.
std::string AddressListOf(const ServerRecord& r) {
  std::string out;
  for (char c : OneLine(r.address)) {
    const bool blank = c == ' ' || c == '\t';
    if (blank) {
      // Example: "  a\t\tb  " becomes "a b"; blanks before the first host add nothing because out
      // is still empty.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
}  // namespace

std::shared_ptr<ServerSession> SessionFromRecord(const ServerRecord& r) {
  const std::string list = AddressListOf(r);
  // A bad port falls back to 6667 here; ConnectServerRecord refuses such a record before calling
  // this.
  auto s = MakeSession(list, PortOf(r).value_or(kPlainPort), CleanProtocolText(r.nick), CleanProtocolText(r.email),
                       CleanProtocolText(r.full_name), CleanProtocolText(r.password));
  // Picked once for the window's name and quoted address; the connection thread picks again for
  // each attempt.
  const std::string host = PickAddress(list);
  {
    // The string members are written under the session mutex; the flags below are atomics stored
    // after it is released.
    platform::MutexLock lock(s->mutex);
    // Each text is cut to one less than its ServerSession limit.
    s->list_entry_name = r.name.substr(0, ServerSession::kName - 1);
    s->current_host = host.substr(0, ServerSession::kHost - 1);
    s->quoted_server_address = ("\"" + s->current_host + "\"").substr(0, ServerSession::kQuoted - 1);
    s->user_modes = UserModesOf(r).substr(0, ServerSession::kName - 1);
    s->oper_name = CleanProtocolText(r.oper_user).substr(0, ServerSession::kName - 1);
    s->oper_password = CleanProtocolText(r.oper_pass).substr(0, ServerSession::kName - 1);
    s->perform = r.init;
  }
  s->oper.store(r.oper ? 1 : 0);
  s->ircx.store(r.extended ? 1 : 0);
  // LocalProxy values other than 1 and 2 become 0.
  s->connection_method.store(r.local_proxy == 1 || r.local_proxy == 2 ? r.local_proxy : 0);
  s->secure_requested.store(r.secure ? 1 : 0);
  s->reconnect.store(r.auto_reconnect ? 1 : 0);
  return s;
}

ConnectResult ConnectServerRecord(const ServerRecord& r) {
  // The checks run in this order and the first failure decides the status, which ConnectErrorText
  // turns into a message; the mail check asks only for an "@".
  if (r.nick.empty()) return {ConnectStatus::kNoNick};
  if (r.email.find('@') == std::string::npos) return {ConnectStatus::kBadMail};
  if (!PortOf(r)) return {ConnectStatus::kBadPort};
  if (AddressListOf(r).empty()) return {ConnectStatus::kNoAddress};
  auto session = SessionFromRecord(r);
  CreateRequest req;
  req.name = session->Get(&ServerSession::current_host);
  req.kind = kServerWindow;
  req.session = session;
  // The window takes the picked host as its name; a negative number means no window was made.
  const int n = WindowTable::Get().Create(req);
  if (n < 0) return {ConnectStatus::kNoWindow};
  // Each attempt of the connection thread picks its host from the list again.
  StartConnection(n, "", 0);
  return {ConnectStatus::kStarted, n};
}

// ---- auto-connect ----------------------------------------------------------------------------------

namespace {
// The list position and the record count, kept from the start of the ticking (user-interface thread).
int g_position = 0;
// g_count is taken when the ticking starts, so records added later are not visited in that round.
int g_count = 0;
bool g_ticking = false;
}  // namespace

bool AnyAutoConnect() {
  const std::string path = ServerListPath();
  for (const std::string& name : ServerNames())
    if (ini::ReadInt(path, name, "AutoConnect", 0) == 1) return true;
  return false;
}

void StopAutoConnect() {
  // KillTimer is called only while a timer is set.
  if (g_ticking) platform::UiLoop::Get().KillTimer(platform::kMainWindowTarget, kAutoConnectTimer);
  g_ticking = false;
}

void StartAutoConnect() {
  // Stopping first kills a running timer, so a restart leaves one timer and begins again at the
  // first record.
  StopAutoConnect();
  g_position = 0;
  g_count = config::ListCount(ServerListPath());
  g_ticking = true;
  platform::UiLoop::Get().SetTimer(platform::kMainWindowTarget, kAutoConnectTimer, kAutoConnectPeriodMs,
                                   [] { AutoConnectTick(); });
}

// Each call skips records whose "AutoConnect" is not 1 and connects at most one, returning true
// while more may follow. Example: 3 records, only record 2 set: the first tick skips 1, connects 2
// and returns true; the second reads 3, skips it, finds position 3 ≥ 3, stops the timer and
// returns false.
bool AutoConnectTick() {
  if (!g_ticking) return false;
  const std::string path = ServerListPath();
  for (;;) {
    if (g_count <= 0 || g_position >= g_count) break;
    ++g_position;
    const std::string name =
        ini::ReadString(path, "Contents", "Name" + std::to_string(g_position), "", config::kRecordNameMax + 1);
    // An empty name at this position ends the walk.
    if (name.empty()) break;
    if (ini::ReadInt(path, name, "AutoConnect", 0) != 1) continue;
    const std::optional<ServerRecord> record = LoadServerRecord(name);
    if (!record) break;  // the list does not find it
    const ConnectResult result = ConnectServerRecord(*record);
    if (!result.ok()) {
      // Told without waiting for an answer here: the ticking goes on.
      platform::UiLoop::Get().Post([text = ConnectErrorText(result.status, *record)] {
        core::Current().MessageBox("VantaIRC", text);
      });
    }
    // When the connected record was the last one, the ticking stops now rather than on an extra
    // tick.
    if (g_position >= g_count) break;
    return true;  // one record per tick
  }
  StopAutoConnect();
  return false;
}

// Clears the position and count without killing a timer, so the next start begins from the first
// record.
void ResetAutoConnectForTests() {
  g_ticking = false;
  g_position = 0;
  g_count = 0;
}

}  // namespace vanta::sessions
