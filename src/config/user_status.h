// The user's status presets: five ready-made statuses ("status-671" .. "status-675" of "pref.ini")
// that set an away message, change the nick, run a command and change how new queries, incoming
// DCC offers and the front end's notices are treated. Applying one (commands/user_status.h) makes
// it the current status for the rest of the run; the base nick is the nick the first applied status
// found, and every "*" of a preset's nick stands for it.
//
// The current status and the base nick are shared: commands apply statuses, connection threads read
// the query-opening mode, DCC offer workers the reception mode, the front end the whole record. One
// leaf lock guards them; readers get copies.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vanta::config {

// The status numbers, which are also the catalogue entries naming the statuses.
inline constexpr int kFirstStatus = 671;
inline constexpr int kLastStatus = 675;

struct StatusPreset {
  int number = 0;
  bool set_server_message = false;
  std::string server_message;  // the away message (empty: no longer away)
  bool set_nick_change = false;
  std::string nick_change;     // "*" stands for the base nick
  bool set_command = false;
  std::string command;         // one command line
  int query_opening_mode = 0;  // 1: a new query opens without a word and a notice names the peer
  int dcc_reception_mode = 0;  // 1: incoming DCC offers are dropped silently
  int tray_mode = 0;           // 0 none; 1 and 2 the front end's two ways of showing the status
};

// The preset as "pref.ini" holds it now; nullopt for a number outside 671..675.
std::optional<StatusPreset> ReadStatusPreset(int number);
// The status's name from the catalogue ("Away").
std::string StatusName(int number);
// The status a text names: its number ("673"), its place in the list ("3") or its name, any case
// ("away", "back soon"); 0 when it names none.
int StatusNumberFromText(std::string_view text);
// The preset's nick for a base nick: every "*" replaced by it.
std::string StatusNick(const StatusPreset& preset, std::string_view base_nick);

// The current status: a copy of the preset applied last; nullopt before any was applied.
std::optional<StatusPreset> CurrentStatus();
// The base nick; empty until the first status is applied.
std::string BaseNick();
// Makes `preset` the current status; the base nick becomes `current_nick` when it is still empty.
// Returns the base nick.
std::string TakeStatus(const StatusPreset& preset, std::string_view current_nick);
// The modes of the current status other subsystems consult (0 while no status was applied).
int CurrentQueryOpeningMode();
int CurrentDccReceptionMode();
// Forgets the current status and the base nick (tests).
void ResetUserStatus();

}  // namespace vanta::config
