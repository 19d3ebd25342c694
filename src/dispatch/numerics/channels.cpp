// Channel replies: the channel's modes, creation time, topic and who set it, its names (collected
// over several replies up to the end of names), the ban and exception lists, invitations, and the
// IRCX access changes shown in the channel.
#include <array>
#include <mutex>

#include "config/file_set.h"
#include "config/format.h"
#include "config/options.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/numerics/numeric_reply.h"
#include "dispatch/settings.h"
#include "sessions/window_table.h"

namespace vanta::dispatch {
namespace numeric {
namespace {

using sessions::ServerSession;
using sessions::WindowTable;

void ChannelModes(int n, ServerSession& s, std::string_view params) {
  int w = ChannelWindow(n, Word(params, 0));
  if (w < 0) return;
  std::string_view rest = StripLineEnd(After(params, 0));
  std::string mode_text(rest.empty() ? rest : rest.substr(1));
  if (auto slot = WindowTable::Get().Slot(w)) {
    {
      platform::MutexLock lock(slot->mutex);
      slot->mode_text = mode_text;
    }
    const std::string_view letters = std::string_view(mode_text).substr(0, mode_text.find(' '));
    auto contains = [&](char c) { return letters.find(c) != std::string_view::npos; };
    const bool ignore_f = config::Cached(settings::kIgnoreF) != 0;
    if (contains('f')) slot->channel_flag1.store(ignore_f ? 0 : 1);
    if (config::Cached(settings::kWarnExtend) && slot->channel_flag2.exchange(1) == 0) {
      const uint32_t err = config::Colours().error;
      if (s.ircx.load()) {
        if (contains('z')) Show(w, config::Msg(167), n, err);
        if (contains('f')) {
          Show(w, config::Msg(168), n, err);
          if (ignore_f) Show(w, config::Msg(169), n, err);
        }
        if (contains('x')) Show(w, config::Msg(170), n, err);
        if (contains('d')) Show(w, config::Msg(171), n, err);
        if (contains('e')) Show(w, config::Msg(172), n, err);
      }
      if (contains('m')) Show(w, config::Msg(173), n, err);
    }
  }
  PostTitleChanged(w);
  PostNickListChanged(w);
}

void TopicReply(int n, std::string_view params, bool none) {
  int w = ChannelWindow(n, Word(params, 0));
  if (w < 0) return;
  std::string topic = none ? std::string() : std::string(SkipColon(After(params, 0)));
  SetTopic(w, topic);
  PostTitleChanged(w);
  if (TakeTopicPending(w)) {
    std::string sym = config::Read(settings::kTopicSymbol);
    // A channel without a topic says so, rather than showing an empty one.
    Show(w,
         "\x12" + sym + "\x12 " + std::string(Word(params, 0)) +
             (none ? std::string(" has no topic") : " TOPIC: " + std::string(Topic(w))),
         n, config::Colours().text);
  }
}

// Drops the collection fed longest ago, except `keep`'s; false when there is none. Under st.mutex.
bool DropOldestNames(NumericState& st, uint64_t keep) {
  auto oldest = st.names.end();
  for (auto i = st.names.begin(); i != st.names.end(); ++i)
    if (i->first != keep && (oldest == st.names.end() || i->second.fed < oldest->second.fed)) oldest = i;
  if (oldest == st.names.end()) return false;
  st.names_bytes -= oldest->second.text.size();
  st.names.erase(oldest);
  return true;
}

void Names(int n, NumericState& st, std::string_view params) {
  // "= #channel :nick @nick +nick": the channel follows the channel-type character.
  std::string_view channel = Word(params, 1);
  if (!channel.empty() && channel[0] == ':') channel = {};
  int w = ChannelWindow(n, channel);
  if (w < 0) return;
  auto slot = WindowTable::Get().Slot(w);
  if (!slot) return;
  std::size_t colon = params.find(" :");
  std::string_view nicks = colon == std::string_view::npos ? After(params, 1) : params.substr(colon + 2);
  std::lock_guard lock(st.mutex);
  auto it = st.names.find(slot->id);
  if (it == st.names.end()) {
    // Collections of windows closed before their end of names go first, then the one fed longest ago.
    for (auto i = st.names.begin(); i != st.names.end();) {
      if (WindowTable::Get().FindById(i->first) >= 0) {
        ++i;
        continue;
      }
      st.names_bytes -= i->second.text.size();
      i = st.names.erase(i);
    }
    while (st.names.size() >= kNamesChannels && DropOldestNames(st, slot->id)) {
    }
    it = st.names.emplace(slot->id, NumericState::Names{}).first;
  }
  NumericState::Names& acc = it->second;
  acc.fed = ++st.names_feeds;
  for (std::string_view word; !(word = Word(nicks, 0)).empty(); nicks = After(nicks, 0)) {
    const std::size_t need = word.size() + (acc.text.empty() ? 0 : 1);
    while (st.names_bytes + need > kNamesBudget && DropOldestNames(st, slot->id)) {
    }
    if (acc.count >= NickList::kMaxEntries || st.names_bytes + need > kNamesBudget) {
      acc.cut = true;
      break;
    }
    if (!acc.text.empty()) acc.text += ' ';
    acc.text += word;
    st.names_bytes += need;
    ++acc.count;
  }
}

bool EndOfNames(int n, NumericState& st, std::string_view params) {
  int w = ChannelWindow(n, Word(params, 0));
  if (w < 0) return false;
  auto slot = WindowTable::Get().Slot(w);
  if (!slot) return false;
  NumericState::Names acc;
  {
    std::lock_guard lock(st.mutex);
    auto it = st.names.find(slot->id);
    if (it == st.names.end()) return false;
    acc = std::move(it->second);
    st.names_bytes -= acc.text.size();
    st.names.erase(it);
  }
  std::vector<std::string> entries;
  entries.reserve(acc.count);
  for (std::string_view rest = acc.text, word; !(word = Word(rest, 0)).empty(); rest = After(rest, 0))
    entries.emplace_back(word);
  acc.text = std::string();
  NickListReplace(w, entries);
  PostNickListChanged(w);
  PostTitleChanged(w);
  if (acc.cut)
    Show(w, config::Msg(1180, {std::string(Word(params, 0)), static_cast<unsigned>(entries.size())}), n,
         config::Colours().error);
  return true;
}

// ---- the handlers ----

// 324: the channel's modes.
bool Modes(const Reply& r) {
  ChannelModes(r.n, r.s, r.p);
  if (ChannelWindow(r.n, Word(r.p, 0)) >= 0) r.Consume();
  return true;
}

// 329: when the channel was made.
bool CreationTime(const Reply& r) {
  const std::string_view p = r.p;
  int w = ChannelWindow(r.n, Word(p, 0));
  // The time may come as the trailing parameter (":1700000000").
  const long made = ToLong(SkipColon(Word(p, 1)));
  Show(w >= 0 ? w : r.n, "\x12\xb7\x12 " + std::string(Word(p, 0)) + " : " + LocalDateTime(made), r.n, r.colours.info);
  r.Consume();
  return true;
}

// 331 (no topic) and 332: the channel's topic.
bool TopicText(const Reply& r) {
  if (ChannelWindow(r.n, Word(r.p, 0)) >= 0) {
    TopicReply(r.n, r.p, r.line.numeric == 331);
    r.Consume();
  }
  return true;
}

// 333: who set the topic, and when.
bool TopicSetBy(const Reply& r) {
  const std::string_view p = r.p;
  int w = ChannelWindow(r.n, Word(p, 0));
  // The time may come as the trailing parameter (":1700000000"), as some servers send it.
  std::string_view when = SkipColon(Word(p, 2));
  std::string time = AllDigits(when) ? LocalDateTime(ToLong(when)) : std::string(when);
  Show(w >= 0 ? w : r.n, "\x12\xb7\x12 TOPIC: " + std::string(Word(p, 1)) + " (" + time + ")", r.n, r.colours.info);
  r.Consume();
  return true;
}

// 341: the invitation went out.
bool Inviting(const Reply& r) {
  r.Info(std::string(Word(r.p, 0)) + " has been invited to " + std::string(Word(r.p, 1)));
  r.Consume();
  return true;
}

// 348 and 367: an exception-list or ban-list entry, to the ban view.
bool BanEntry(const Reply& r) {
  const std::string_view p = r.p;
  if (View(r.st, ResultView::Ban).open.load()) {
    std::string_view when = SkipColon(Word(p, 3));
    std::string time = (AllDigits(when) && ToLong(when) != 0) ? LocalDateTime(ToLong(when)) : std::string();
    AddRow(r.n, r.st, ResultView::Ban, {std::string(Word(p, 1)), std::string(Word(p, 2)), time});
    r.Consume();
  }
  return true;
}

// 349 and 368: the end of the exception list or the ban list.
bool EndOfBans(const Reply& r) {
  if (EndFeed(r.n, r.st, ResultView::Ban, config::Msg(159) + (r.line.numeric == 349 ? " - [EXCEPTIONLIST]" : "")))
    r.Consume();
  return true;
}

// 353: names of a channel, collected until the end of names.
bool NamesReply(const Reply& r) {
  Names(r.n, r.st, r.p);
  if (ChannelWindow(r.n, Word(r.p, 1)) >= 0) r.Consume();
  return true;
}

// 366: the end of names: the collected names become the nick list.
bool EndOfNamesReply(const Reply& r) {
  if (EndOfNames(r.n, r.st, r.p)) r.Consume();
  return true;
}

// 801, 802 and 820: an IRCX access entry added, removed, or the access list cleared.
bool AccessChanged(const Reply& r) {
  const std::string_view p = r.p;
  std::string_view channel = Word(p, 0);
  std::string text(SkipColon(After(p, 0)));
  int w = ChannelWindow(r.n, channel);
  std::string shown = r.line.numeric == 801   ? "\x12\xb7\x12 Access + :\x02" + text
                      : r.line.numeric == 802 ? "\x12\xb7\x12 Access - :\x02" + text
                                              : config::Msg(165, {text});
  Show(w >= 0 ? w : r.n, shown, r.n, r.colours.error);
  r.Consume();
  return true;
}

constexpr std::array kReplies{
    Entry{324, Modes},      Entry{329, CreationTime}, Entry{331, TopicText},       Entry{332, TopicText},
    Entry{333, TopicSetBy}, Entry{341, Inviting},     Entry{348, BanEntry},        Entry{367, BanEntry},
    Entry{349, EndOfBans},  Entry{368, EndOfBans},    Entry{353, NamesReply},      Entry{366, EndOfNamesReply},
    Entry{801, AccessChanged}, Entry{802, AccessChanged}, Entry{820, AccessChanged},
};

}  // namespace

std::span<const Entry> ChannelReplies() { return kReplies; }

}  // namespace numeric

bool ChannelPlainText(int window) {
  auto slot = sessions::WindowTable::Get().Slot(window);
  return slot && slot->kind == sessions::kChannelWindow && slot->channel_flag1.load();
}

std::string PendingNames(int server_window, int channel_window) {
  auto st = numeric::StateOfWindow(server_window);
  auto slot = sessions::WindowTable::Get().Slot(channel_window);
  if (!st || !slot) return {};
  std::lock_guard lock(st->mutex);
  auto it = st->names.find(slot->id);
  return it == st->names.end() ? std::string() : it->second.text;
}

}  // namespace vanta::dispatch
