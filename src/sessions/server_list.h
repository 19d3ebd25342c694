// The server list: the user's address book of IRC networks in the profile's "server.ini", one named
// record per network (sections named after the records, the names listed under "Contents"). A record
// holds the addresses to try, the identity to register with, the user modes, an operator login, the
// connection method, secure transport, reconnecting and the lines to run after login. The connect
// page of a front end edits the list and connects from it; start-up connects the records marked for
// it, one every five seconds.
//
// Reading and writing may happen on any thread; connecting and the auto-connect ticks run on the
// user-interface thread (the window is made there).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_store.h"

namespace vanta::sessions {

struct ServerSession;

// One record, as the user edits it: texts decoded (the full name without "$h" escapes, passwords
// unscrambled, "Init" with CR LF between its lines).
struct ServerRecord {
  std::string name;          // the record's name (its section)
  std::string address;       // "Address": hosts separated by single spaces
  std::string port = "6667"; // "Port": empty or 0 means 6667
  std::string nick;          // "Nick"
  std::string email;         // "EMail": the user name is what comes before "@"
  std::string full_name;     // "Name"
  std::string password;      // "Password": sent as PASS when not empty
  bool invisible = false;    // "Invisible": user mode i after registration
  bool wallops = false;      // "Wallops": user mode w
  bool server_msg = false;   // "ServerMsg": user mode s
  std::string other_flags;   // "OtherFlags": further user-mode letters
  bool extended = false;     // "Extended": the network speaks IRCX
  bool oper = false;         // "Operator": log in as IRC operator
  std::string oper_user;     // "OperUser"
  std::string oper_pass;     // "OperPass"
  bool auto_connect = false;    // "AutoConnect": connect at start-up
  bool auto_reconnect = false;  // "AutoReConnect": reconnect after a lost connection
  int local_proxy = 0;          // "LocalProxy": 0 proxy when the settings say so, 1 always, 2 never
  std::string local_proxy_name; // "LocalProxyName"
  bool secure = false;          // "IsSSL": secure transport
  std::string group;            // "Group"
  std::string init;             // "Init": command lines run in the server window after login
  std::string modifier, con_notice, web;  // "Modifier", "ConNotice", "Web": kept as they are

  bool operator==(const ServerRecord&) const = default;
};

// The profile's "server.ini".
std::string ServerListPath();
// The record names in list order.
std::vector<std::string> ServerNames();
// A record; nullopt when the list names none such (a listed record without a section reads as
// empty keys).
std::optional<ServerRecord> LoadServerRecord(std::string_view name);
// Writes every key of the record, listing it first when the list does not name it yet.
config::ListResult StoreServerRecord(const ServerRecord& record);
// A new record: port "6667", the profile's default nick, mail and full name, and "AutoReConnect" on.
ServerRecord NewServerRecord(std::string_view name);
config::ListResult DeleteServerRecord(std::string_view name);
config::ListResult RenameServerRecord(std::string_view old_name, std::string_view new_name);

// The profile's defaults: "DefaultNick", "DefaultMail", "DefaultName" and "MyMail" of "pref.ini",
// and "Nick", "EMail", "Name" of every record of the list.
void SetServerDefaults(std::string_view nick, std::string_view mail, std::string_view full_name);
// True while the profile's default nick is still the one a fresh profile has (nobody chose one).
bool DefaultNickIsPlaceholder();

// The record the connect page last showed ("LastSelectedServer" and its position).
std::string LastSelectedServer();
void RememberSelectedServer(std::string_view name);

// One host of a space-separated address list: entry number (random % count); an empty entry gives
// the first. `random` supplies the random number (nullptr: a random device).
std::string PickAddress(std::string_view list, const std::function<uint32_t()>& random = nullptr);
// The user-mode text sent after registration: "OtherFlags" followed by the modes of the flags set
// ("+i", "+w", "+s"), as one mode string ("" when nothing is asked).
std::string UserModesOf(const ServerRecord& record);

enum class ConnectStatus {
  kStarted,      // the server window is made and its connection started
  kNoNick,       // "Nick" is empty (catalogue message 16)
  kBadMail,      // "EMail" holds no "@" (catalogue message 15)
  kBadPort,      // "Port" is not a port
  kNoAddress,    // "Address" is empty
  kNoWindow,     // the server window could not be made
};
struct ConnectResult {
  ConnectStatus status = ConnectStatus::kStarted;
  int window = -1;  // the server window, when started
  bool ok() const { return status == ConnectStatus::kStarted; }
};
// The text telling the user why a connect was refused ("" for kStarted).
std::string ConnectErrorText(ConnectStatus status, const ServerRecord& record);

// The session a record connects with (nothing checked): addresses, the picked host, port, identity,
// user modes, operator login, IRCX, connection method, secure transport, reconnecting, "Init" lines.
std::shared_ptr<ServerSession> SessionFromRecord(const ServerRecord& record);
// Connects a record as edited: checks it, opens a server window named after the picked address and
// starts its connection. User-interface thread.
ConnectResult ConnectServerRecord(const ServerRecord& record);

// Auto-connect: the records whose "AutoConnect" is 1, one per tick of a five-second timer of the main
// window. StartAutoConnect starts the ticking from the top of the list (again, when called again);
// AutoConnectTick is one tick (the timer calls it) and returns false once the ticking has ended.
inline constexpr uint32_t kAutoConnectPeriodMs = 5000;
inline constexpr int kAutoConnectTimer = 0x7D01;  // main-window timer number
void StartAutoConnect();
bool AutoConnectTick();
void StopAutoConnect();
// Whether any record of the list is marked for auto-connect.
bool AnyAutoConnect();
// Tests: the position and the ticking back to the start.
void ResetAutoConnectForTests();

}  // namespace vanta::sessions
