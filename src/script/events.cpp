#include "script/events.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/setting.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/mask_forms.h"
#include "dispatch/masks.h"
#include "script/files.h"
#include "script/interpreter.h"
#include "script/records.h"
#include "script/settings.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::script {

namespace {

using sessions::ServerSession;
using sessions::WindowTable;

// Mask lines are stored joined with these two bytes.
constexpr std::string_view kMaskBreak = "\xFF\xFF";
// How long a connection thread keeps its list without looking at "event.ini" (a change made by this
// program is seen at once; one made by another program or an editor outside it within this time).
constexpr int64_t kRecheckEveryMs = 1000;

std::atomic<uint64_t> g_started{0};

// The most words of a line (and of a mask) matched word by word from tokens found once; a mask with
// more words goes the ordinary way.
constexpr std::size_t kMaxWords = 32;

struct Span {
  uint16_t start = 0, size = 0;
  bool literal = false;  // no "*" or "?": only an equal word matches
};

// A mask ready to match: its words, and the longest run of it without "*" or "?", which any line it
// matches holds somewhere (also in word-by-word mode, where the whole line must match as well). Most
// lines fail there, or at the first word that is a plain word, without running the matcher.
struct Compiled {
  std::string text;
  std::vector<Span> words;  // empty when it has more than kMaxWords
  std::string required, required_upper;
};

Compiled Compile(std::string text) {
  Compiled c;
  c.text = std::move(text);
  c.text.resize(text::UpToNul(c.text).size());  // the matcher ends a mask at a NUL byte
  const std::string_view mask = c.text;
  if (mask.size() <= UINT16_MAX) {
    text::TokenReader reader(mask);
    std::string_view w;
    while (reader.Next(w)) {
      if (c.words.size() == kMaxWords) {
        c.words.clear();
        break;
      }
      // The reader's start, not the view's pointer: an empty token need not point into the mask.
      c.words.push_back(Span{static_cast<uint16_t>(reader.start()), static_cast<uint16_t>(w.size()),
                             w.find_first_of("*?") == std::string_view::npos});
    }
  }
  for (std::size_t i = 0; i < mask.size();) {
    const std::size_t end = std::min(mask.find_first_of("*?", i), mask.size());
    if (end - i > c.required.size()) c.required = mask.substr(i, end - i);
    i = end + 1;
  }
  c.required_upper = c.required;
  for (char& ch : c.required_upper) ch = text::AsciiUpper(ch);
  return c;
}

// One mask line, compiled once when its forms do not depend on windows or sessions.
struct Mask {
  Compiled fixed;
  bool varies = false;  // holds "$Channel", "$MyNick" or "$Server": compiled again when their values change
  std::string source;   // a mask that varies, as written
  // A mask that varies: compiled for the values it was last expanded with. Only the thread that
  // prepared the list uses it (every connection thread prepares its own).
  mutable std::optional<dispatch::MaskFormValues> expanded_for;
  mutable Compiled expanded;
};

// The words of the line being matched, found once for all masks, and its upper-case form when a
// mask needs it.
struct LineWords {
  std::string_view line;
  std::array<std::string_view, kMaxWords> word;
  std::size_t count = 0;
  bool more = false;  // the line has more than kMaxWords words
  std::string upper;
  bool upper_made = false;

  std::string_view Upper() {
    if (!upper_made) {
      upper.assign(line);
      for (char& ch : upper) ch = text::AsciiUpper(ch);
      upper_made = true;
    }
    return upper;
  }
};

void SplitWords(std::string_view text, LineWords& out) {
  out.line = text;
  out.count = 0;
  out.more = false;
  out.upper_made = false;
  text::TokenReader reader(text);
  std::string_view w;
  while (reader.Next(w)) {
    if (out.count == kMaxWords) {
      out.more = true;
      return;
    }
    out.word[out.count++] = w;
  }
}

// dispatch::MaskMatch(line, mask, whole, match_case), with the work that does not depend on the line
// done beforehand.
bool HoldsRequired(const Compiled& mask, LineWords& line, bool match_case) {
  if (mask.required.empty()) return true;
  const std::string_view haystack = match_case ? line.line : line.Upper();
  return haystack.find(match_case ? mask.required : mask.required_upper) != std::string_view::npos;
}

bool MatchCompiled(const Compiled& mask, LineWords& line, bool whole, bool match_case) {
  const std::string_view text = mask.text;
  if (whole || mask.words.empty() || line.more)
    return HoldsRequired(mask, line, match_case) && dispatch::MaskMatch(line.line, text, whole, match_case);
  // Word by word: the plain words first, which usually decide at once.
  for (std::size_t i = 0; i < mask.words.size(); ++i) {
    if (i >= line.count) return false;
    const Span& w = mask.words[i];
    if (!w.literal) continue;
    const std::string_view word = text.substr(w.start, w.size);
    if (line.word[i].size() != word.size()) return false;
    if (match_case ? line.word[i] != word : !text::EqualsNoCase(line.word[i], word)) return false;
  }
  for (std::size_t i = 0; i < mask.words.size(); ++i) {
    const Span& w = mask.words[i];
    if (!w.literal && !dispatch::MaskTest(line.word[i], text.substr(w.start, w.size), match_case)) return false;
  }
  return HoldsRequired(mask, line, match_case) && dispatch::MaskTest(line.line, text, match_case);
}

struct Prepared {
  uint32_t index = 0;  // in the list's records (and progress)
  std::vector<Mask> masks;
  std::vector<Mask> refuse;
};

// A list snapshot with its active events' masks ready to match. A connection thread builds its own
// and alone uses it (the masks that vary keep their last expansion in it).
struct PreparedList {
  std::shared_ptr<const EventList> list;
  std::vector<Prepared> events;
};

std::vector<Mask> SplitMasks(std::string_view joined) {
  std::vector<Mask> out;
  for (;;) {
    const std::size_t cut = joined.find(kMaskBreak);
    const std::string_view line = joined.substr(0, cut);
    if (line.empty()) break;  // an empty line ends the mask lines
    Mask m;
    m.varies = dispatch::MaskFormsVary(line);
    if (m.varies) {
      m.source = line;
    } else {
      std::string expanded;
      dispatch::ExpandMaskForms(expanded, line, dispatch::MaskFormValues{});
      m.fixed = Compile(std::move(expanded));
    }
    out.push_back(std::move(m));
    if (cut == std::string_view::npos) break;
    joined.remove_prefix(cut + kMaskBreak.size());
  }
  return out;
}

std::shared_ptr<const PreparedList> Prepare(std::shared_ptr<const EventList> list) {
  auto out = std::make_shared<PreparedList>();
  out->list = std::move(list);
  const auto& records = out->list->records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].active) continue;
    Prepared p;
    p.index = static_cast<uint32_t>(i);
    p.masks = SplitMasks(records[i].event_masks);
    p.refuse = SplitMasks(records[i].refuse_masks);
    out->events.push_back(std::move(p));
  }
  return out;
}

// Each connection thread keeps the list it matches against, so a line costs no lock and no look at
// the file: the list is fetched again when a record command marked it changed, or a second has passed.
struct ThreadList {
  std::shared_ptr<const PreparedList> prepared;
  uint64_t changes = 0;
  int64_t checked_ms = 0;
};

// A coarse monotonic clock in milliseconds: the cheapest to read on every line.
int64_t CoarseMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::shared_ptr<const PreparedList> CurrentList() {
  thread_local ThreadList t;
  const uint64_t changes = RecordChanges(RecordKind::kEvent);
  const int64_t now = CoarseMs();
  if (t.prepared && changes == t.changes && now - t.checked_ms < kRecheckEveryMs) return t.prepared;
  t.changes = changes;
  t.checked_ms = now;
  std::shared_ptr<const EventList> list = Events();
  if (!t.prepared || t.prepared->list != list) t.prepared = Prepare(std::move(list));
  return t.prepared;
}

// What the conditions of the events need to know about the line, found once and only when an event
// gets that far.
class LineFacts {
 public:
  LineFacts(std::string_view line, int server) : line_(line), server_(server) {}

  // The values of "$Channel", "$MyNick" and "$Server" for the masks that hold them.
  const dispatch::MaskFormValues& FormValues() {
    if (!values_looked_) {
      values_ = dispatch::LookUpMaskForms(server_, 0);
      values_looked_ = true;
    }
    return values_;
  }

  const std::shared_ptr<ServerSession>& Session() {
    if (!session_looked_) {
      session_ = WindowTable::Get().Session(server_);
      session_looked_ = true;
    }
    return session_;
  }
  bool NamesChannel() {
    FindChannel();
    return names_channel_;
  }
  // The window of the channel the line names (the server window when it names none, or the channel
  // has no window of this server), and the own nick's status there.
  int ChannelWindow() {
    FindChannel();
    return channel_window_;
  }
  int Status() {
    FindChannel();
    return status_;
  }

 private:
  void FindChannel() {
    if (channel_looked_) return;
    channel_looked_ = true;
    channel_window_ = server_;
    std::string_view word = text::Word(line_, 2);
    if (!word.empty() && word[0] == ':') word.remove_prefix(1);
    if (word.empty() || std::string_view("#%&+").find(word[0]) == std::string_view::npos) return;
    names_channel_ = true;
    auto& table = WindowTable::Get();
    const int w = table.FindByName(word, server_);
    if (w < 0 || table.Kind(w) != sessions::kChannelWindow) return;
    channel_window_ = w;
    const auto& session = Session();
    if (!session) return;
    switch (dispatch::NickStanding(w, session->Get(&ServerSession::nick))) {
      case dispatch::kStandingOwner: status_ = 4; break;
      case dispatch::kStandingOperator: status_ = 3; break;
      case dispatch::kStandingHalfOperator: status_ = config::Read(settings::kExtNicks) == 1 ? 3 : 1; break;
      case dispatch::kStandingVoice: status_ = 2; break;
      case dispatch::kStandingPlain: status_ = 1; break;
      default: status_ = 0; break;
    }
  }

  std::string_view line_;
  int server_;
  bool values_looked_ = false;
  dispatch::MaskFormValues values_;
  bool session_looked_ = false;
  std::shared_ptr<ServerSession> session_;
  bool channel_looked_ = false;
  bool names_channel_ = false;
  int channel_window_ = -1;
  int status_ = 0;
};

bool FlagTest(int32_t condition, bool flag) {
  return condition == kMustHold ? flag : condition == kMustNotHold ? !flag : true;
}

// IsQ, IsO, IsV: 1 needs the status (or one above it, for IsO and IsV), 0 needs anything but exactly it.
bool StatusTest(int32_t condition, int status, int needed, bool or_above) {
  if (condition == kMustHold) return or_above ? status >= needed : status == needed;
  if (condition == kMustNotHold) return status != needed;
  return true;
}

bool MaskPasses(const Mask& mask, LineWords& line, const EventRecord& event, LineFacts& facts) {
  if (!mask.varies) return MatchCompiled(mask.fixed, line, event.whole_line, event.match_case);
  const dispatch::MaskFormValues& values = facts.FormValues();
  if (!mask.expanded_for || *mask.expanded_for != values) {
    std::string expanded;
    dispatch::ExpandMaskForms(expanded, mask.source, values);
    mask.expanded = Compile(std::move(expanded));
    mask.expanded_for = values;
  }
  return MatchCompiled(mask.expanded, line, event.whole_line, event.match_case);
}

bool AnyPasses(const std::vector<Mask>& masks, LineWords& line, const EventRecord& event, LineFacts& facts,
               std::size_t* which = nullptr) {
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (!MaskPasses(masks[i], line, event, facts)) continue;
    if (which) *which = i;
    return true;
  }
  return false;
}

}  // namespace

uint64_t EventScriptsStarted() { return g_started.load(); }

bool EventMaskMatches(std::string_view line, std::string_view mask, bool whole, bool match_case) {
  LineWords words;
  SplitWords(text::UpToNul(line), words);
  return MatchCompiled(Compile(std::string(mask)), words, whole, match_case);
}

int MatchEvents(std::string_view raw, int server) {
  // Held for the whole line: a script of an event may reach this function again on this thread.
  const std::shared_ptr<const PreparedList> prepared = CurrentList();
  if (prepared->events.empty()) return 0;
  const std::string_view line = text::StripLineEnd(text::UpToNul(raw));
  thread_local LineWords words;
  SplitWords(line, words);
  const EventList& list = *prepared->list;
  LineFacts facts(line, server);
  // Looked at when the first event gets past its masks: until then nothing has changed.
  bool window_checked = false;
  int result = 0;
  for (const Prepared& p : prepared->events) {
    const EventRecord& event = list.records[p.index];
    std::atomic<int32_t>& progress = list.progress[p.index];
    // 1. The masks.
    std::size_t matched = 0;
    if (event.multi_hit) {
      const int32_t at = progress.load();
      if (at < 0 || static_cast<std::size_t>(at) >= p.masks.size()) continue;
      if (!MaskPasses(p.masks[static_cast<std::size_t>(at)], words, event, facts)) continue;
      matched = static_cast<std::size_t>(at);
    } else if (!AnyPasses(p.masks, words, event, facts, &matched)) {
      continue;
    }
    // 2. The refuse masks.
    if (AnyPasses(p.refuse, words, event, facts)) continue;
    if (!window_checked) {
      if (WindowTable::Get().Kind(server) != sessions::kServerWindow) return 0;
      window_checked = true;
    }
    // 3. A sequence goes on with its next line.
    if (event.multi_hit && matched + 1 < p.masks.size()) {
      progress.store(static_cast<int32_t>(matched + 1));
      continue;
    }
    if (event.multi_hit) progress.store(0);
    // 4. The session.
    if (event.is_ircx != kNotTested || event.is_admin != kNotTested || event.is_sysop != kNotTested) {
      const auto& session = facts.Session();
      if (!session) return result;  // the window went away meanwhile
      if (!FlagTest(event.is_ircx, session->ircx.load() != 0) ||
          !FlagTest(event.is_admin, session->admin_oper.load() != 0) ||
          !FlagTest(event.is_sysop, session->oper.load() != 0))
        continue;
    }
    // 5. The channel the line names.
    if ((event.is_q != kNotTested || event.is_o != kNotTested || event.is_v != kNotTested) && facts.NamesChannel()) {
      const int status = facts.Status();
      if (!StatusTest(event.is_q, status, 4, false)) continue;
      if (!StatusTest(event.is_o, status, 3, true)) continue;
      if (!StatusTest(event.is_v, status, 2, true)) continue;
    }
    // 6, 7. The lock and the script.
    if (event.locked) result = 1;
    std::string script, path;
    if (ReadScript(&script, event.name, kEventScript, &path) <= 0 || script.empty()) continue;
    std::string returned;
    RunRequest run;
    run.window = server;
    run.script = script;
    run.arguments = line;
    run.source = ArgumentSource::kForeign;
    run.channel_window = facts.ChannelWindow();
    run.extra = path;
    run.result = &returned;
    g_started.fetch_add(1, std::memory_order_relaxed);
    const int lock = RunScript(run);
    if (lock == kLockLocked) result = 1;
    else if (lock == kLockUnlocked) result = 0;
  }
  return result;
}

}  // namespace vanta::script
