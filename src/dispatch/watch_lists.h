// The watch lists of the preferences file and what the dispatcher does with them: the ignore list
// and the not-talk alert (PRIVMSG and NOTICE), the black list with its script (JOIN, and PRIVMSG and
// NOTICE with "General"/"CheckBLMsg"), auto-op and auto-voice (JOIN), and the notify list with its
// ISON polling, the presence of query partners and the lag it measures.
//
// Each list is a section of "pref.ini" with keys "1", "2", ... read in order up to the first missing
// or empty one. The lists are read again when the preferences change (config::PrefStamp) and kept
// in an index, so the cost of a line does not grow with the length of a list: an entry without
// wildcards is one hash look-up, an entry with them is tried only against the texts that end (or
// start) with its literal tail (or head).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/parsed_line.h"

namespace vanta::dispatch {

// Wildcard masks ("*", "?"), each matched against a whole text, ASCII case-insensitively
// (MaskTest). Built once, then read by any number of threads.
class MaskIndex {
 public:
  void Add(std::string_view mask);
  // True when some mask matches the whole of `text`.
  bool MatchesAny(std::string_view text) const;
  std::size_t size() const { return size_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Buckets = std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>>;
  // The longest literal head or tail a bucket is keyed by.
  static constexpr std::size_t kKey = 12;
  bool TryBucket(const Buckets& b, std::string_view key, std::string_view text) const;

  std::unordered_set<std::string, Hash, std::equal_to<>> exact_;  // folded masks without wildcards
  Buckets by_tail_;   // masks ending in literal text, by its last kKey bytes (folded)
  Buckets by_head_;   // masks starting with literal text (and ending in a wildcard), by its first kKey bytes
  std::vector<std::string> rest_;  // masks with a wildcard at both ends
  std::size_t size_ = 0;
  std::size_t longest_tail_ = 0, longest_head_ = 0;
};

// One entry of the auto-op or auto-voice list: "channel mask", or a mask alone (channel "*").
struct AutoEntry {
  std::string channel;
  std::string mask;
};

// The lists as read from the preferences file.
struct WatchLists {
  uint64_t version = 0;  // changes with every re-read
  // Ignore, NotTalk, Black: a user entry E is matched against a line's sender. `masks` holds the
  // entries without blanks (indexed); `with_blanks` the others, tried with the line masks directly.
  struct UserList {
    MaskIndex masks;
    std::vector<std::string> with_blanks;
    std::size_t size() const { return masks.size() + with_blanks.size(); }
  };
  UserList ignore, not_talk, black;
  std::vector<AutoEntry> auto_op, auto_voice;
  std::vector<std::string> notify;  // at most kMaxNotify nicks
};
inline constexpr std::size_t kMaxNotify = 100;

// The lists now (read again when the preferences changed). Any thread.
std::shared_ptr<const WatchLists> CurrentWatchLists();
// The entries of a list section: keys "1", "2", ... up to the first missing or empty value.
std::vector<std::string> ReadListSection(std::string_view section);

// The checks the dispatcher runs, `line` being the server line without its line end.
// Whether the line (a PRIVMSG or NOTICE) comes from an ignored user.
bool IsIgnored(std::string_view line);
// Whether a NotTalk entry matches the line (a PRIVMSG or NOTICE).
bool IsTalkAlert(std::string_view line);
// Whether a Black entry matches the line (a JOIN, PRIVMSG or NOTICE).
bool IsBlacklisted(std::string_view line);
// Whether an auto-op (or auto-voice) entry matches `line` (a JOIN): its mask the joiner (as the
// sender forms of the other lists) and its channel ("*": any) the joined channel. Entries whose
// mask is the own nick are skipped.
bool AutoListMatches(const std::vector<AutoEntry>& list, std::string_view line, std::string_view own_nick);

// The blacklist action: when the own nick is operator or owner in the channel the line names, the
// "BlackListScript" runs in the channel window with the line as its argument text.
void BlacklistCheck(int server_window, std::string_view line);
// Auto-op and auto-voice for a JOIN line: "MODE <channel> +o <nick>" (or +v) when an entry matches
// and the own nick is operator or owner in the channel.
void AutoStatusCheck(int server_window, std::string_view line);

// What the watch lists ask of the layers above. Installed at start-up.
struct WatchListHooks {
  // Runs a script text in `window` with `arguments` as its argument text (text from a server) and
  // `channel_window` as its channel; returns the lock result.
  std::function<int(int window, std::string_view script, std::string_view arguments, int channel_window)> run_script;
};
WatchListHooks& GetWatchListHooks();

// ---- notify ----
// The placeholder nick an ISON carries when the notify list is empty, so the lag is still measured.
inline constexpr std::string_view kLagNick = "VantaIRC_6_Lagger";
// The longest ISON line, line end excluded.
inline constexpr std::size_t kMaxIsonLine = 510;
// The ISON lines (each "ISON nick nick ...", at most kMaxIsonLine bytes, without line end) that ask
// for `nicks`; nicks that cannot be sent (empty, too long, holding blanks, commas or control bytes)
// are left out.
std::vector<std::string> BuildIsonLines(const std::vector<std::string>& nicks);

// One tick of the notify timer of a server window (user-interface thread): sends the ISON lines.
void NotifyTick(int server_window);
// An ISON reply (connection thread). True when it answered a pending ISON and was handled.
bool NotifyIsonReply(int server_window, const core::ParsedLine& line);
// The lag the notify timer measured for a server window, in whole seconds; -1 before the first
// answer of the connection.
int NotifyLagSeconds(int server_window);
// ISON requests of a server window still waiting for their answer.
int PendingIson(int server_window);
// Empties a server window's notify state (the connection ended).
void ClearNotify(int server_window);
// Presence of a query window's partner: 0 not yet seen, 1 present, 2 absent.
int QueryPresence(int window);

// Subscribes the watch lists and the notify list to the dispatcher and the numeric replies. Called
// once at start-up; repeated calls replace the earlier subscriptions.
void InstallWatchLists();
// Takes those subscriptions back (tests).
void RemoveWatchLists();

}  // namespace vanta::dispatch
