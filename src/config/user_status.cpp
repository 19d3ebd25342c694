/*
 * Reads each status preset from "pref.ini" anew on every call, falling back key by key to the seed
 * a new profile gets, and keeps the applied preset and the base nick behind one mutex. TakeStatus
 * records a status and fixes the base nick only the first time; every reader copies under the
 * lock, and ResetUserStatus returns both to their empty start.
 */
#include "config/user_status.h"

#include <string>

#include "config/file_set.h"
#include "config/format.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace vanta::config {

namespace {

// The current status and the base nick: a leaf lock, held only to copy in or out.
platform::Mutex g_mutex;
std::optional<StatusPreset> g_current VANTA_GUARDED_BY(g_mutex);
std::string g_base_nick VANTA_GUARDED_BY(g_mutex);

// What a profile without the keys gets: the presets a new profile is seeded with.
struct Seed {
  const char* message;
  const char* nick;  // nullptr: no nick change
  int query_opening, dcc_reception, tray;
};
// Indexed by number - kFirstStatus, so the five entries must stay in the order 671..675.
constexpr Seed kSeeds[] = {
    {"", "*", 0, 0, 0},
    {"Do NOT disturb me please.", "*_busy", 1, 1, 1},
    {"I am away...", "*_away", 0, 0, 2},
    {"Be right back", "*_brb", 0, 0, 0},
    {"On phone, please wait...", nullptr, 0, 0, 0},
};

}  // namespace

std::optional<StatusPreset> ReadStatusPreset(int number) {
  if (number < kFirstStatus || number > kLastStatus) return std::nullopt;
  const std::string pref = PrefIni();
  const std::string section = "status-" + std::to_string(number);
  namespace ini = platform::ini;
  StatusPreset p;
  p.number = number;
  // The widths of the fields: 99 characters, the command 199.
  const Seed& seed = kSeeds[number - kFirstStatus];
  // Defaults to 1 for every status, so the away message is set unless the profile says otherwise.
  p.set_server_message = ini::ReadInt(pref, section, "SetServerMessage", 1) == 1;
  p.server_message = ini::ReadString(pref, section, "ServerMessage", seed.message, 100);
  // A seed without a nick turns the change off and still gives "*" as the nick text, which would
  // keep the base nick unchanged.
  p.set_nick_change = ini::ReadInt(pref, section, "SetNickChange", seed.nick ? 1 : 0) == 1;
  p.nick_change = ini::ReadString(pref, section, "NickChange", seed.nick ? seed.nick : "*", 100);
  p.set_command = ini::ReadInt(pref, section, "SetCommand", 0) == 1;
  p.command = ini::ReadString(pref, section, "Command", "", 200);
  p.query_opening_mode = ini::ReadInt(pref, section, "QueryOpeningMode", seed.query_opening);
  p.dcc_reception_mode = ini::ReadInt(pref, section, "DCCReceptionMode", seed.dcc_reception);
  p.tray_mode = ini::ReadInt(pref, section, "TrayMode", seed.tray);
  return p;
}

std::string StatusName(int number) { return Msg(number); }

int StatusNumberFromText(std::string_view text) {
  text = text::Trim(text, " \t\r\n");
  if (text.empty()) return 0;
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  // At most three digits are taken as a number, so std::stoi cannot overflow; longer digit strings
  // fall through to the name comparison and find nothing.
  if (digits && text.size() <= 3) {
    const int n = std::stoi(std::string(text));
    // A place in the list: "3" gives 671 + 3 - 1 = 673; "6" is outside 1..5 and falls through to
    // the next check.
    if (n >= 1 && n <= kLastStatus - kFirstStatus + 1) return kFirstStatus + n - 1;
    // A status number itself: "673" gives 673, while "9" or "700" give 0.
    if (n >= kFirstStatus && n <= kLastStatus) return n;
    return 0;
  }
  for (int n = kFirstStatus; n <= kLastStatus; ++n)
    if (text::EqualsNoCase(text, StatusName(n))) return n;
  return 0;
}

std::string StatusNick(const StatusPreset& preset, std::string_view base_nick) {
  std::string nick;
  for (char c : preset.nick_change) {
    // Every "*" is replaced, not just the first: "*_away" with base nick "Ann" gives "Ann_away",
    // and "**" gives "AnnAnn".
    if (c == '*') nick += base_nick;
    else nick += c;
  }
  return nick;
}

std::optional<StatusPreset> CurrentStatus() {
  platform::MutexLock lock(g_mutex);
  return g_current;
}

std::string BaseNick() {
  platform::MutexLock lock(g_mutex);
  return g_base_nick;
}

std::string TakeStatus(const StatusPreset& preset, std::string_view current_nick) {
  platform::MutexLock lock(g_mutex);
  // Only the first applied status fixes the base nick, so later statuses build on the original
  // nick and not on one a previous status produced.
  if (g_base_nick.empty()) g_base_nick.assign(current_nick);
  g_current = preset;
  return g_base_nick;
}

int CurrentQueryOpeningMode() {
  platform::MutexLock lock(g_mutex);
  // Before any status is applied the mode is 0, meaning queries and DCC offers are treated as
  // usual.
  return g_current ? g_current->query_opening_mode : 0;
}

int CurrentDccReceptionMode() {
  platform::MutexLock lock(g_mutex);
  return g_current ? g_current->dcc_reception_mode : 0;
}

void ResetUserStatus() {
  platform::MutexLock lock(g_mutex);
  g_current.reset();
  g_base_nick.clear();
}

}  // namespace vanta::config
