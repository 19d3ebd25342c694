/*
 * Applies the user lists of the preferences file to server lines: ignore, not-talk alerts, black
 * list, auto-op, auto-voice and notify. CurrentWatchLists builds an immutable WatchLists snapshot
 * from each section's numbered keys, rebuilds it only when the preferences stamp changes, and
 * shares it through a shared_ptr. The line tests match the sender against a MaskIndex, which files
 * wildcard masks by a literal head or tail. Entries holding blanks are matched as whole-line masks
 * instead. Notify sends ISON batches on each tick, queues the nicks each batch asked for, and
 * pairs every reply with the oldest batch to report arrivals, departures and lag.
 * InstallWatchLists registers all of this with the dispatcher and numeric listeners.
 */
#include "dispatch/watch_lists.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "config/file_problems.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/ini_store.h"
#include "config/options.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/special_occasions.h"
#include "dispatch/ctcp.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "dispatch/masks.h"
#include "dispatch/numerics.h"
#include "dispatch/settings.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/attachments.h"
#include "sessions/protocol_text.h"
#include "sessions/send_queue.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::dispatch {

namespace {

using sessions::ServerSession;
using sessions::WindowTable;
using text::EqualsNoCase;
using text::LowerAscii;


// ---- the lists -------------------------------------------------------------------------------------

platform::Mutex g_lists_mutex;  // a leaf: held only to copy or replace the pointer
// The current snapshot. It is replaced whole and never edited in place, so holders of an older
// pointer keep a consistent copy.
std::shared_ptr<const WatchLists> g_lists VANTA_GUARDED_BY(g_lists_mutex);
// The PrefStamp value the snapshot was built from. 0 before the first build.
uint64_t g_lists_stamp VANTA_GUARDED_BY(g_lists_mutex) = 0;
platform::Mutex g_build_mutex;  // one re-read at a time; held across the INI reads, never under another lock
// Each rebuild takes the next number, starting at 1. NotifyState compares its version with this to
// know when to resync, and its initial 0 never matches a built list.
std::atomic<uint64_t> g_versions{0};

void AddUserEntry(WatchLists::UserList& list, const std::string& entry) {
  // An entry containing a space cannot be a sender mask, so it is kept whole and later tried
  // inside full-line masks.
  if (entry.find(' ') != std::string::npos) list.with_blanks.push_back(entry);
  else list.masks.Add(entry);
}

std::shared_ptr<const WatchLists> ReadLists() {
  auto lists = std::make_shared<WatchLists>();
  lists->version = ++g_versions;
  for (const std::string& e : ReadListSection("Ignore")) AddUserEntry(lists->ignore, e);
  for (const std::string& e : ReadListSection("NotTalk")) AddUserEntry(lists->not_talk, e);
  for (const std::string& e : ReadListSection("Black")) AddUserEntry(lists->black, e);
  auto autos = [](std::string_view section, std::vector<AutoEntry>& out) {
    for (const std::string& e : ReadListSection(section)) {
      const std::string_view first = text::FirstWord(e);
      const std::string_view second = text::FirstWord(text::SkipSpaces(text::AfterFirstWord(e)));
      // A one-word entry is paired with "*". Words after the second are ignored.
      if (second.empty()) out.push_back({"*", std::string(first)});
      else out.push_back({std::string(first), std::string(second)});
    }
  };
  autos("AutoOp", lists->auto_op);
  autos("AutoVoice", lists->auto_voice);
  const std::vector<std::string> notify = ReadListSection("Notify");
  for (const std::string& e : notify) {
    // At the limit the loop stops after one report giving the section's full entry count. The
    // entries past the limit are not read.
    if (lists->notify.size() >= kMaxNotify) {  // the rest are not watched, and the user hears why
      const std::string file = config::PrefIni();
      config::SayFileProblem("notify limit " + platform::ResolvePath(file),
                             "\"" + file + "\": the [Notify] list holds " + std::to_string(notify.size()) +
                                 " entries; only the first " + std::to_string(kMaxNotify) + " nicks are watched.");
      break;
    }
    const std::string_view nick = text::FirstWord(e);
    // Only the first word of a notify entry is used as the nick.
    if (!nick.empty()) lists->notify.emplace_back(nick);
  }
  return lists;
}

// ---- matching a line's sender ----------------------------------------------------------------------

// The parts of a server line the lists look at.
struct LineParts {
  std::string_view first;    // token 0, with its ":"
  std::string_view prefix;   // token 0 without a leading ":"
  std::string_view command;  // token 1
  std::string_view third;    // token 2
};

// Missing tokens stay empty views, so callers test third.empty() to require a target.
LineParts Split(std::string_view line) {
  LineParts p;
  text::TokenReader tokens(line);
  tokens.Next(p.first);
  tokens.Next(p.command);
  tokens.Next(p.third);
  // prefix equals first when the line has no leading ":". Callers detect the colon by comparing
  // the two sizes.
  p.prefix = p.first;
  if (!p.prefix.empty() && p.prefix.front() == ':') p.prefix.remove_prefix(1);
  return p;
}

// An entry E against the sender: E followed by "!*" matches the prefix (E matches the part before
// some "!"), or E matches `whole` (the prefix, or for the black list the first token with its ":").
bool MatchesSender(const MaskIndex& masks, std::string_view prefix, std::string_view whole) {
  if (masks.size() == 0) return false;
  // Tests the prefix cut before each "!". For "a!b!c@h" it tries "a", then "a!b", and then whole.
  // An entry E thus matches as "E!*" without building that mask.
  for (std::size_t bang = prefix.find('!'); bang != std::string_view::npos; bang = prefix.find('!', bang + 1))
    if (masks.MatchesAny(prefix.substr(0, bang))) return true;
  return masks.MatchesAny(whole);
}

// The first "%s" gets a and every later one gets b, which defaults to empty. Fill(":%s!* JOIN *",
// "bad guy") gives ":bad guy!* JOIN *". A "%" not followed by "s" is copied as it is.
std::string Fill(std::string_view form, std::string_view a, std::string_view b = {}) {
  std::string out;
  bool second = false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '%' && i + 1 < form.size() && form[i + 1] == 's') {
      out += second ? b : a;
      second = true;
      ++i;
    } else {
      out += form[i];
    }
  }
  return out;
}

// Entries holding blanks are tried with the line masks themselves.
bool MatchesWithBlanks(const std::vector<std::string>& entries, std::string_view line,
                       std::initializer_list<std::string_view> forms) {
  // Every entry is tried with every form, building a new mask string for each try, and the first
  // match returns true.
  for (const std::string& e : entries)
    for (std::string_view form : forms)
      if (MaskMatch(line, Fill(form, e), false, false)) return true;
  return false;
}

bool IsMessage(std::string_view command) {
  return EqualsNoCase(command, "PRIVMSG") || EqualsNoCase(command, "NOTICE");
}

bool MessageListMatches(const WatchLists::UserList& list, std::string_view line) {
  if (list.size() == 0) return false;
  const LineParts p = Split(line);
  // Only PRIVMSG and NOTICE lines that name a target are considered.
  if (!IsMessage(p.command) || p.third.empty()) return false;
  if (p.first.size() == p.prefix.size()) {
    // Without the ":" none of the forms can match.
  } else if (MatchesSender(list.masks, p.prefix, p.prefix)) {
    return true;
  }
  return MatchesWithBlanks(list.with_blanks, line,
                           {":%s!* PRIVMSG *", ":%s!* NOTICE *", ":%s PRIVMSG *", ":%s NOTICE *"});
}

// ---- hooks and small helpers -----------------------------------------------------------------------

std::string OwnNick(int server) {
  auto s = WindowTable::Get().Session(server);
  return s ? s->Get(&ServerSession::nick) : std::string();
}

bool OwnIsOperator(int server, int channel_window) {
  if (channel_window < 0) return false;
  // A negative window means the channel is not open, and the answer is then false. Only standing
  // above half-operator counts.
  return NickStanding(channel_window, OwnNick(server)) > kStandingHalfOperator;
}

std::string_view WithoutColon(std::string_view s) {
  if (!s.empty() && s.front() == ':') s.remove_prefix(1);
  return s;
}

// "General"/"CheckBLMsg", read once per run.
bool CheckBlacklistOnMessages() {
  // -1 means not read yet. Two threads reading at once both store the same value.
  static std::atomic<int> value{-1};
  int v = value.load();
  if (v < 0) {
    v = config::Read(settings::kCheckBlackListMessage) != 0 ? 1 : 0;
    value.store(v);
  }
  return v == 1;
}

// The alert sound ("BeepInMsgFile", or the default beep), at most twice a second.
void TalkAlert() {
  static std::atomic<uint32_t> last{0};
  // Ticks are 32-bit milliseconds, and the unsigned difference stays right across a wrap. With
  // before 1000 and now 1300 the difference is 300, under 500, so no sound plays.
  const uint32_t now = platform::Ticks();
  const uint32_t before = last.load();
  if (before != 0 && now - before < 500) return;
  // 0 is reserved for "never played", so a tick of exactly 0 is stored as 1.
  last.store(now == 0 ? 1 : now);
  PlaySoundOrBeep(config::Read(settings::kBeepInMessageFile));
}

}  // namespace

// ---- MaskIndex -------------------------------------------------------------------------------------

void MaskIndex::Add(std::string_view mask) {
  // Masks are folded to lower ASCII and cut at a NUL. An empty result is neither stored nor
  // counted in size_.
  std::string folded = LowerAscii(text::UpToNul(mask));
  if (folded.empty()) return;
  ++size_;
  // A mask with no "*" or "?" goes to the exact set and is matched by a single lookup.
  const std::size_t first = folded.find_first_of("*?");
  if (first == std::string::npos) {
    exact_.insert(std::move(folded));
    return;
  }
  const std::size_t last = folded.find_last_of("*?");
  // The literal run after the last wildcard. In "*@host.net" it is "@host.net", 9 bytes.
  const std::size_t tail = folded.size() - last - 1;
  if (tail > 0) {
    const std::size_t n = std::min(tail, kKey);
    longest_tail_ = std::max(longest_tail_, n);
    // The key is the last min(tail, kKey) bytes of the mask, and the mask is stored under it.
    std::string key = folded.substr(folded.size() - n);
    by_tail_[std::move(key)].push_back(std::move(folded));
  } else if (first > 0) {
    const std::size_t n = std::min(first, kKey);
    longest_head_ = std::max(longest_head_, n);
    std::string key = folded.substr(0, n);
    by_head_[std::move(key)].push_back(std::move(folded));
  } else {
    // Masks that both start and end with a wildcard, such as "*bot*", cannot be keyed and are
    // tested one by one.
    rest_.push_back(std::move(folded));
  }
}

bool MaskIndex::TryBucket(const Buckets& b, std::string_view key, std::string_view text) const {
  auto it = b.find(key);
  if (it == b.end()) return false;
  // Both text and masks are already folded, so the test is made with the same case on both sides.
  for (const std::string& m : it->second)
    if (MaskTest(text, m, false)) return true;
  return false;
}

bool MaskIndex::MatchesAny(std::string_view text) const {
  if (size_ == 0) return false;
  const std::string folded = LowerAscii(text::UpToNul(text));
  const std::string_view t = folded;
  if (!exact_.empty() && exact_.find(t) != exact_.end()) return true;
  for (std::size_t n = 1; n <= longest_tail_ && n <= t.size(); ++n)
    if (TryBucket(by_tail_, t.substr(t.size() - n), t)) return true;
  // The same search over prefixes, for the head-keyed masks.
  for (std::size_t n = 1; n <= longest_head_ && n <= t.size(); ++n)
    if (TryBucket(by_head_, t.substr(0, n), t)) return true;
  for (const std::string& m : rest_)
    if (MaskTest(t, m, false)) return true;
  return false;
}

// ---- the lists -------------------------------------------------------------------------------------

std::vector<std::string> ReadListSection(std::string_view section) {
  // Reading the section into a map lets the numbered keys be taken in numeric order, whatever
  // their order in the file. For a duplicate key, emplace keeps the first value.
  std::unordered_map<std::string, std::string> keys;
  for (auto& [key, value] : platform::ini::SectionEntries(config::PrefIni(), section))
    keys.emplace(std::move(key), std::move(value));
  std::vector<std::string> out;
  // Reads "1", "2", … and stops at the first key that is missing or empty. With keys 1, 2 and 4,
  // two entries are returned.
  for (std::size_t n = 1;; ++n) {
    auto it = keys.find(std::to_string(n));
    if (it == keys.end() || it->second.empty()) break;
    std::string value = std::move(it->second);
    // Values are cut to kValueCap - 1 bytes.
    if (value.size() > config::kValueCap - 1) value.resize(config::kValueCap - 1);
    out.push_back(std::move(value));
  }
  return out;
}

std::shared_ptr<const WatchLists> CurrentWatchLists() {
  // The stamp is taken once, and the snapshot is valid only if it was built from this same stamp.
  const uint64_t stamp = config::PrefStamp();
  {
    platform::MutexLock lock(g_lists_mutex);
    if (g_lists && g_lists_stamp == stamp) return g_lists;
  }
  // Only one thread rebuilds at a time. Readers whose stamp already matches never wait here,
  // because they return under g_lists_mutex alone.
  platform::MutexLock build(g_build_mutex);
  {
    platform::MutexLock lock(g_lists_mutex);
    if (g_lists && g_lists_stamp == stamp) return g_lists;  // another thread read them meanwhile
  }
  // The file is read without g_lists_mutex held, so other threads can still copy the old pointer
  // meanwhile.
  auto lists = ReadLists();
  platform::MutexLock lock(g_lists_mutex);
  g_lists = lists;
  g_lists_stamp = stamp;
  return lists;
}

bool IsIgnored(std::string_view line) { return MessageListMatches(CurrentWatchLists()->ignore, line); }

bool IsTalkAlert(std::string_view line) { return MessageListMatches(CurrentWatchLists()->not_talk, line); }

bool IsBlacklisted(std::string_view line) {
  const auto lists = CurrentWatchLists();
  const WatchLists::UserList& list = lists->black;
  if (list.size() == 0) return false;
  const LineParts p = Split(line);
  // The black list looks at JOIN lines as well as messages, and it needs a third token.
  if (!(IsMessage(p.command) || EqualsNoCase(p.command, "JOIN")) || p.third.empty()) return false;
  // ":E!* JOIN *" needs the colon; "E JOIN *" matches the first token as it is.
  const bool colon = p.first.size() != p.prefix.size();
  if (colon && MatchesSender(list.masks, p.prefix, p.first)) return true;
  if (!colon && list.masks.MatchesAny(p.first)) return true;
  return MatchesWithBlanks(list.with_blanks, line,
                           {":%s!* JOIN *", ":%s!* PRIVMSG *", ":%s!* NOTICE *", "%s JOIN *", "%s PRIVMSG *",
                            "%s NOTICE *"});
}

bool AutoListMatches(const std::vector<AutoEntry>& list, std::string_view line, std::string_view own_nick) {
  if (list.empty()) return false;
  const LineParts p = Split(line);
  if (!EqualsNoCase(p.command, "JOIN") || p.third.empty()) return false;
  // Servers send the channel with or without the colon of a trailing argument.
  const std::string_view channel = WithoutColon(p.third);
  const bool colon = p.first.size() != p.prefix.size();
  for (const AutoEntry& e : list) {
    // An empty mask, or one equal to our own nick ignoring case, never grants status.
    if (e.mask.empty() || EqualsNoCase(e.mask, own_nick)) continue;
    // A channel of "*" accepts any channel without a mask test.
    if (e.channel != "*" && !MaskTest(channel, e.channel, false)) continue;
    bool user = false;
    if (colon)
      for (std::size_t bang = p.prefix.find('!'); !user && bang != std::string_view::npos;
           bang = p.prefix.find('!', bang + 1))
        user = MaskTest(p.prefix.substr(0, bang), e.mask, false);
    // When no part before a "!" matches, the whole first token is tried, with its ":" if it has
    // one.
    if (!user) user = MaskTest(p.first, e.mask, false);
    if (user) return true;
  }
  return false;
}

WatchListHooks& GetWatchListHooks() {
  static WatchListHooks hooks;
  return hooks;
}

void BlacklistCheck(int server, std::string_view line) {
  if (!IsBlacklisted(line)) return;
  const LineParts p = Split(line);
  // The channel window may not exist. OwnIsOperator then refuses, so the script runs only where we
  // hold operator standing.
  const int w = ChannelWindowOf(server, WithoutColon(p.third));
  if (!OwnIsOperator(server, w)) return;
  auto& run = GetWatchListHooks().run_script;
  if (!run) return;
  // The stored script has its lines joined by FF FF, which this turns back into separate lines. An
  // empty script does nothing.
  const std::string script = config::DecodeLines(config::Read(settings::kBlackListScript));
  if (script.empty()) return;
  // What the black list's script sends is its automatic output, with a bound of its own.
  const sessions::SendOriginScope origin(sessions::AutomaticOrigin("black list"));
  run(w, script, line, w);
}

void AutoStatusCheck(int server, std::string_view line) {
  const auto lists = CurrentWatchLists();
  if (lists->auto_op.empty() && lists->auto_voice.empty()) return;
  const LineParts p = Split(line);
  const std::string_view channel = WithoutColon(p.third);
  const std::string own = OwnNick(server);
  // The nick is the prefix up to "!", or the whole prefix when there is no "!".
  const std::string_view nick = p.prefix.substr(0, p.prefix.find('!'));
  // Our own join never triggers auto status.
  if (nick.empty() || EqualsNoCase(nick, own)) return;
  const int w = ChannelWindowOf(server, channel);
  if (!OwnIsOperator(server, w)) return;
  const sessions::SendOriginScope origin(sessions::AutomaticOrigin("auto-op and auto-voice"));
  auto give = [&](char mode) {
    // For example "MODE #chan +o nick", sent through ProtocolLine.
    sessions::Send(server, sessions::ProtocolLine("MODE", std::string(channel) + " +" + mode + " " + std::string(nick)));
  };
  // A user on both lists gets two separate MODE lines, +o and then +v.
  if (AutoListMatches(lists->auto_op, line, own)) give('o');
  if (AutoListMatches(lists->auto_voice, line, own)) give('v');
}

// ---- notify ----------------------------------------------------------------------------------------

namespace {

// What the notify list keeps per session: an attachment of its ServerSession.
struct NotifyState {
  platform::Mutex mu;  // a leaf: nothing is called while it is held
  struct Entry {
    std::string nick;
    bool online = false;
  };
  // The notify nicks with their last known online state, in list order.
  std::vector<Entry> entries VANTA_GUARDED_BY(mu);
  // When this differs from the snapshot's version, SyncLocked rebuilds entries.
  uint64_t version VANTA_GUARDED_BY(mu) = 0;  // of the lists the entries were taken from
  // The ISON requests sent and not answered yet, oldest first: the nicks each asked for (folded).
  std::deque<std::vector<std::string>> asked VANTA_GUARDED_BY(mu);
  // Mirrors asked.size(), so PendingIson can read it without taking mu.
  std::atomic<int32_t> pending{0};  // asked.size()
  // The tick of the most recent ISON line sent. 0 means nothing has been sent since the last
  // clear.
  std::atomic<uint32_t> sent_tick{0};
  // Lag in whole seconds. -1 means not measured.
  std::atomic<int32_t> lag{-1};

  // Takes the notify nicks of `lists`, keeping the state of nicks still listed.
  void SyncLocked(const WatchLists& lists) VANTA_REQUIRES(mu) {
    if (version == lists.version) return;
    std::vector<Entry> next;
    for (const std::string& nick : lists.notify) {
      bool online = false;
      for (const Entry& e : entries)
        if (EqualsNoCase(e.nick, nick)) online = e.online;
      next.push_back({nick, online});
    }
    entries = std::move(next);
    version = lists.version;
  }
};

// A query window's partner: an attachment of its slot.
struct Presence {
  // 0 means not yet seen, 1 means present in a reply, 2 means absent from a reply that asked for
  // it. Only the change from 2 to 1 and from 1 to 2 is announced.
  std::atomic<int32_t> state{0};
};

// Requests kept while a server never answers: the oldest give way.
constexpr std::size_t kMaxAsked = 64;

std::shared_ptr<NotifyState> NotifyOf(int server) {
  auto s = WindowTable::Get().Session(server);
  // The state is created on the session at first use.
  return s ? sessions::Attachment<NotifyState>(*s) : nullptr;
}

bool SendableNick(std::string_view nick) {
  // The limit kMaxIsonLine - 5 leaves room for "ISON ". Control bytes, space, comma, colon and DEL
  // would break the line, so such nicks are skipped.
  if (nick.empty() || nick.size() > kMaxIsonLine - 5) return false;
  for (unsigned char c : nick)
    if (c <= ' ' || c == ',' || c == ':' || c == 0x7f) return false;
  return true;
}

struct Query {
  int window;
  std::string name;
};

std::vector<Query> QueriesOf(int server) {
  std::vector<Query> out;
  auto& table = WindowTable::Get();
  const int count = table.Count();
  for (int i = 0; i < count; ++i) {
    auto s = table.Slot(i);
    // Only query windows owned by this server are listed, each with its window name as the
    // partner's nick.
    if (s && s->kind == sessions::kQueryWindow && s->owning_server.load() == server) out.push_back({i, s->Name()});
  }
  return out;
}

void ShowIn(int window, std::string_view text, int server, uint32_t colour) {
  output::ShowText(window, text, server, colour);
}

}  // namespace

std::vector<std::string> BuildIsonLines(const std::vector<std::string>& nicks) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& nick : nicks) {
    if (!SendableNick(nick)) continue;
    // A nick that would push the line past kMaxIsonLine closes the current line and starts a new
    // one. The CR LF is not counted toward the limit.
    if (!line.empty() && line.size() + 1 + nick.size() > kMaxIsonLine) {
      lines.push_back(std::move(line));
      line.clear();
    }
    // Lines build up as "ISON a b c".
    if (line.empty()) line = "ISON";
    line += ' ';
    line += nick;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void NotifyTick(int server) {
  if (config::Read(settings::kIgnoreIson) == 1) return;
  auto state = NotifyOf(server);
  if (!state) return;
  const auto lists = CurrentWatchLists();
  std::vector<std::string> nicks;
  {
    platform::MutexLock lock(state->mu);
    state->SyncLocked(*lists);
    for (const auto& e : state->entries) nicks.push_back(e.nick);
  }
  // With no notify nicks, kLagNick is asked so that an ISON still goes out and its reply measures
  // lag.
  if (nicks.empty()) nicks.emplace_back(kLagNick);
  for (const Query& q : QueriesOf(server)) {
    bool listed = false;
    // Query partners are added unless already listed, compared ignoring case.
    for (const std::string& n : nicks) listed = listed || EqualsNoCase(n, q.name);
    if (!listed) nicks.push_back(q.name);
  }
  for (const std::string& line : BuildIsonLines(nicks)) {
    std::vector<std::string> asked;
    // The nicks are read back from the built line, so what is recorded is exactly what was sent,
    // with unsendable nicks already dropped.
    for (std::string_view w = text::AfterFirstWord(line); !text::FirstWord(text::SkipSpaces(w)).empty();) {
      w = text::SkipSpaces(w);
      const std::string_view nick = text::FirstWord(w);
      asked.push_back(LowerAscii(nick));
      w.remove_prefix(nick.size());
    }
    {
      platform::MutexLock lock(state->mu);
      state->asked.push_back(std::move(asked));
      // Past 64 unanswered requests, the oldest is dropped, and its reply will then be paired with
      // a newer request.
      if (state->asked.size() > kMaxAsked) state->asked.pop_front();
      state->pending.store(static_cast<int32_t>(state->asked.size()));
    }
    // Each line overwrites this tick, so the last line sent is the one timed.
    state->sent_tick.store(platform::Ticks());
    // A refused line removes its own record, and the lines after it are not sent.
    if (!sessions::Send(server, line + "\r\n").accepted()) {
      platform::MutexLock lock(state->mu);
      if (!state->asked.empty()) state->asked.pop_back();
      state->pending.store(static_cast<int32_t>(state->asked.size()));
      break;
    }
  }
}

bool NotifyIsonReply(int server, const core::ParsedLine& line) {
  auto state = NotifyOf(server);
  if (!state) return false;
  // The nicks of the reply: the words after the ":".
  std::string_view p = line.parameters;
  // Nicks are the words after the first ":". With no ":", the reply counts as listing nobody.
  const std::size_t colon = p.find(':');
  p = colon == std::string_view::npos ? std::string_view() : p.substr(colon + 1);
  std::vector<std::string> present;
  for (text::TokenReader words(p);;) {
    std::string_view w;
    if (!words.Next(w)) break;
    if (!w.empty()) present.emplace_back(w);
  }
  auto is_present = [&present](std::string_view nick) {
    for (const std::string& n : present)
      if (EqualsNoCase(n, nick)) return true;
    return false;
  };

  struct Change {
    std::string nick;
    bool online;
  };
  std::vector<Change> changes;  // notify entries that came or went
  std::vector<std::string> asked;
  const auto lists = CurrentWatchLists();
  {
    platform::MutexLock lock(state->mu);
    // A reply with no request waiting returns false, so it is shown like any other reply.
    if (state->asked.empty()) return false;  // no ISON of ours waits: shown as any reply
    // Replies are paired with requests oldest first.
    asked = std::move(state->asked.front());
    state->asked.pop_front();
    state->pending.store(static_cast<int32_t>(state->asked.size()));
    state->SyncLocked(*lists);
    for (auto& e : state->entries) {
      const std::string folded = LowerAscii(e.nick);
      const bool was_asked = std::find(asked.begin(), asked.end(), folded) != asked.end();
      const bool here = is_present(e.nick);
      // A nick goes online whenever a reply lists it. It goes offline only when this request asked
      // for it, because a nick sent in another ISON line is missing from this reply without being
      // gone.
      if (here && !e.online) {
        e.online = true;
        changes.push_back({e.nick, true});
      } else if (!here && e.online && was_asked) {
        e.online = false;
        changes.push_back({e.nick, false});
      }
    }
  }
  const auto colours = config::Colours();
  auto is_notify = [&](std::string_view nick) {
    for (const std::string& n : lists->notify)
      if (EqualsNoCase(n, nick)) return true;
    return false;
  };

  // Query partners that are not on the notify list: present, or absent when this request asked.
  for (const Query& q : QueriesOf(server)) {
    // Notify nicks are reported through changes instead.
    if (is_notify(q.name)) continue;
    auto slot = WindowTable::Get().Slot(q.window);
    if (!slot) continue;
    auto presence = sessions::Attachment<Presence>(*slot);
    if (is_present(q.name)) {
      // The first sighting, from state 0, is silent. Only a return from absent is announced and
      // raised as OnNotify.
      if (presence->state.exchange(1) == 2) {
        ShowIn(q.window, config::Msg(175, {q.name}), server, colours.ok);
        core::RaiseSpecial("OnNotify", server, q.name);
      }
    } else if (std::find(asked.begin(), asked.end(), LowerAscii(q.name)) != asked.end()) {
      // Marking absent requires that this request asked for the nick, as above.
      if (presence->state.exchange(2) == 1) ShowIn(q.window, config::Msg(176, {q.name}), server, colours.ok);
    }
  }
  for (const Change& c : changes) {
    const int named = WindowTable::Get().FindByName(c.nick, server);
    const std::string text = config::Msg(c.online ? 175 : 176, {c.nick});
    ShowIn(server, text, server, colours.ok);
    // A window named after the nick, such as its query, also gets the text. A departure is shown
    // there in the info colour.
    if (named >= 0 && named != server) ShowIn(named, text, server, c.online ? colours.ok : colours.info);
    core::RaiseSpecial(c.online ? "OnNotify" : "OnUnNotify", server, c.nick);
  }

  // From when the request left for the server: it may have waited in the send queue behind the
  // lines of the login and the joins.
  uint32_t sent = state->sent_tick.load();
  if (auto session = WindowTable::Get().Session(server)) {
    const uint32_t left = session->ison_left_tick.load();
    // The signed difference stays right across a tick wrap. The later of the two ticks is used,
    // because the line may have left the send queue after it was queued.
    if (sent != 0 && left != 0 && static_cast<int32_t>(left - sent) > 0) sent = left;
  }
  // For example, sent 10000 and now 12500 gives 2500 ms and a lag of 2 seconds.
  const uint32_t round_trip_ms = sent == 0 ? 0 : platform::Ticks() - sent;
  const int32_t lag = static_cast<int32_t>(round_trip_ms / 1000);
  // The session's lag (what the status line shows) is the latest round trip measured, this one or
  // the connection watch's own PING.
  if (sent != 0)
    if (auto session = WindowTable::Get().Session(server))
      session->lag_ms.store(static_cast<int32_t>(std::min<uint32_t>(round_trip_ms, INT32_MAX)));
  // The title is reposted only when the seconds value changes, and never when headless.
  if (state->lag.exchange(lag) != lag && !core::Headless()) PostTitleChanged(server);
  return true;
}

int NotifyLagSeconds(int server) {
  auto s = WindowTable::Get().Session(server);
  if (!s) return -1;
  auto state = sessions::FindAttachment<NotifyState>(*s);
  // Without state the lag reads as -1, the same as not measured.
  return state ? state->lag.load() : -1;
}

int PendingIson(int server) {
  auto s = WindowTable::Get().Session(server);
  if (!s) return 0;
  auto state = sessions::FindAttachment<NotifyState>(*s);
  return state ? state->pending.load() : 0;
}

// Runs on OnDisconnect, so a reconnect starts with every nick offline and no requests pending.
void ClearNotify(int server) {
  auto s = WindowTable::Get().Session(server);
  if (!s) return;
  auto state = sessions::FindAttachment<NotifyState>(*s);
  if (!state) return;
  platform::MutexLock lock(state->mu);
  state->entries.clear();
  state->version = 0;
  state->asked.clear();
  state->pending.store(0);
  state->sent_tick.store(0);
  state->lag.store(-1);
}

int QueryPresence(int window) {
  auto slot = WindowTable::Get().Slot(window);
  if (!slot) return 0;
  auto presence = sessions::FindAttachment<Presence>(*slot);
  return presence ? presence->state.load() : 0;
}

// ---- installation ----------------------------------------------------------------------------------

namespace {
struct Ids {
  uint64_t ignored = 0, message = 0, join = 0, tick = 0, ison = 0;
  core::SpecialListenerId closed = 0;
};
// An id of 0 means not registered.
Ids& Subscribed() {
  static Ids ids;
  return ids;
}
}  // namespace

void RemoveWatchLists() {
  Ids& ids = Subscribed();
  auto& l = Listeners();
  auto& n = GetNumericListeners();
  if (ids.ignored) l.ignored.Remove(ids.ignored);
  if (ids.message) l.message.Remove(ids.message);
  if (ids.join) l.join.Remove(ids.join);
  if (ids.tick) n.notify_tick.Remove(ids.tick);
  if (ids.ison) n.ison_reply.Remove(ids.ison);
  if (ids.closed) core::RemoveSpecialListener(ids.closed);
  // The ids are reset, so a second call removes nothing.
  ids = Ids{};
}

void InstallWatchLists() {
  // Removing first means calling Install twice never doubles the listeners.
  RemoveWatchLists();
  Ids& ids = Subscribed();
  auto& l = Listeners();
  auto& n = GetNumericListeners();
  // The ignored listener returns whether the line is ignored.
  ids.ignored = l.ignored.Add([](int, std::string_view line) { return IsIgnored(line); });
  ids.message = l.message.Add([](int server, std::string_view line) {
    if (IsTalkAlert(line)) TalkAlert();
    // Messages are checked against the black list only when CheckBLMsg is set. Joins are always
    // checked.
    if (CheckBlacklistOnMessages()) BlacklistCheck(server, line);
  });
  ids.join = l.join.Add([](int server, std::string_view line) {
    BlacklistCheck(server, line);
    AutoStatusCheck(server, line);
  });
  ids.tick = n.notify_tick.Add([](int server) { NotifyTick(server); });
  // Returns whether the ISON reply was ours, which means it was consumed.
  ids.ison = n.ison_reply.Add([](int server, const core::ParsedLine& line) { return NotifyIsonReply(server, line); });
  ids.closed = core::AddSpecialListener([](const core::SpecialOccasion& o) {
    if (o.name == "OnDisconnect" && WindowTable::Get().Kind(o.window) == sessions::kServerWindow)
      ClearNotify(o.window);
    // The listener never takes the special lock.
    return core::SpecialLock::kNotLocked;
  });
}

}  // namespace vanta::dispatch
