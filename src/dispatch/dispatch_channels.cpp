/*
 * Keeps each channel window's nick list, topic and topic-pending flag as an attachment of its
 * window slot, all guarded by one mutex. Each function looks the window up through DataOf, which
 * refuses anything but a channel window. It creates the data only for writers that add (insert,
 * replace, topic), so a reader of a window never written gets an empty answer. The lock is taken
 * after that lookup and covers only the NickList calls and copies. Front-end notices are posted to
 * the user-interface loop by slot id and re-find the window there, so a window closed in the
 * meantime is skipped.
 */
#include "dispatch/dispatch_channels.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "core/frontend.h"
#include "output/appearance.h"
#include "platform/mutex.h"
#include "platform/ui_loop.h"
#include "sessions/attachments.h"
#include "sessions/window_table.h"

namespace vanta::dispatch {

namespace {

using sessions::WindowTable;

// Guards every ChannelData's fields but the atomic. Taken after the window table lookup; nothing
// else is called while it is held.
platform::Mutex g_mutex;

// What a channel window keeps here: an attachment of its slot, gone with the slot.
struct ChannelData {
  NickList nicks VANTA_GUARDED_BY(g_mutex);
  std::string topic VANTA_GUARDED_BY(g_mutex);
  bool topic_pending VANTA_GUARDED_BY(g_mutex) = false;
  // Atomic so PostNickListChanged can merge requests without g_mutex: set when a request is
  // posted, cleared when the posted call starts.
  std::atomic<bool> nick_post_pending{false};
};

// The data of a valid channel window; made on first use when `create` is set.
std::shared_ptr<ChannelData> DataOf(int window, bool create) {
  // The slot is fetched and checked on every call, so a number reused by a window of another kind
  // yields nullptr rather than stale data.
  auto slot = WindowTable::Get().Slot(window);
  if (!slot || slot->kind != sessions::kChannelWindow) return nullptr;
  // Readers pass create=false and use FindAttachment, so reading never allocates data for a
  // window.
  return create ? sessions::Attachment<ChannelData>(*slot) : sessions::FindAttachment<ChannelData>(*slot);
}

// Runs `fn` on the user-interface thread with the window's current info, if it still exists.
void PostToFrontEnd(int window, void (*fn)(const core::WindowInfo&)) {
  auto slot = WindowTable::Get().Slot(window);
  if (!slot || core::Headless()) return;
  // A window's number can change before the posted call runs. The slot id is kept instead, and the
  // callback maps it back to a number, dropping the call when that slot now has another id.
  const uint64_t id = slot->id;
  platform::UiLoop::Get().Post([id, fn] {
    const int now = WindowTable::Get().FindById(id);
    auto s = WindowTable::Get().Slot(now);
    if (!s || s->id != id) return;
    fn(s->Info(now));
  });
}

}  // namespace

std::vector<std::string> NickListEntries(int window) {
  auto d = DataOf(window, false);
  if (!d) return {};
  std::vector<std::string> out;
  platform::MutexLock lock(g_mutex);
  out.reserve(d->nicks.size());
  d->nicks.Visit(0, d->nicks.size(), [&](const NickEntry& e) { out.push_back(e.text); });
  return out;
}

std::vector<NickEntry> NickListRows(int window) {
  auto d = DataOf(window, false);
  if (!d) return {};
  std::vector<NickEntry> out;
  platform::MutexLock lock(g_mutex);
  out.reserve(d->nicks.size());
  d->nicks.Visit(0, d->nicks.size(), [&](const NickEntry& e) { out.push_back(e); });
  return out;
}

NickListPart NickListView(int window, std::size_t first, std::size_t count) {
  auto d = DataOf(window, false);
  if (!d) return {};
  NickListPart part;
  platform::MutexLock lock(g_mutex);
  // Size, widest and the entries are read under one lock, so a partial view never mixes two states
  // of the list.
  part.size = d->nicks.size();
  part.widest = d->nicks.Widest();
  // Reserving min(count, size) keeps a large `count` from reserving more than the list could fill.
  part.entries.reserve(std::min(count, part.size));
  d->nicks.Visit(first, count, [&](const NickEntry& e) { part.entries.push_back(e.text); });
  return part;
}

std::string NickListFind(int window, std::string_view nick) {
  auto d = DataOf(window, false);
  if (!d) return "";
  platform::MutexLock lock(g_mutex);
  const NickEntry* e = d->nicks.Find(nick);
  return e ? e->text : std::string();
}

bool NickListHas(int window, std::string_view entry) {
  auto d = DataOf(window, false);
  if (!d) return false;
  platform::MutexLock lock(g_mutex);
  // Looked up by the bare nick and then compared by prefix, so "@alice" is not found when alice is
  // listed as "+alice".
  const NickEntry* e = d->nicks.Find(EntryNick(entry));
  return e && EntryPrefix(e->text) == EntryPrefix(entry);
}

int NickStanding(int window, std::string_view nick) {
  auto d = DataOf(window, false);
  if (!d) return -1;
  platform::MutexLock lock(g_mutex);
  const NickEntry* e = d->nicks.Find(nick);
  return e ? EntryStanding(e->text) : -1;
}

bool NickListInsert(int window, std::string_view entry) {
  // Checked before DataOf so that a rejected empty nick creates no data for the window.
  if (EntryNick(entry).empty()) return false;
  auto d = DataOf(window, true);
  if (!d) return false;
  platform::MutexLock lock(g_mutex);
  return d->nicks.Insert(entry);
}

bool NickListRemove(int window, std::string_view nick) {
  auto d = DataOf(window, false);
  if (!d) return false;
  platform::MutexLock lock(g_mutex);
  return d->nicks.Remove(nick);
}

bool NickListRename(int window, std::string_view old_nick, std::string_view new_nick) {
  auto d = DataOf(window, false);
  if (!d) return false;
  platform::MutexLock lock(g_mutex);
  return d->nicks.Rename(old_nick, new_nick);
}

bool NickListSetPrefix(int window, std::string_view nick, char prefix) {
  auto d = DataOf(window, false);
  if (!d) return false;
  platform::MutexLock lock(g_mutex);
  return d->nicks.SetPrefix(nick, prefix);
}

bool NickListSetAddress(int window, std::string_view nick, std::string_view user, std::string_view host) {
  auto d = DataOf(window, false);
  if (!d) return false;
  platform::MutexLock lock(g_mutex);
  return d->nicks.SetAddress(nick, user, host);
}

void NickListReplace(int window, const std::vector<std::string>& entries) {
  auto d = DataOf(window, true);
  if (!d) return;
  // The new list is built without the lock; only the columns kept and the exchange need it.
  NickList fresh;
  fresh.Replace(entries);
  {
    platform::MutexLock lock(g_mutex);
    // Done under the lock because it reads the current list, whose column data the new entries
    // take over.
    fresh.KeepColumnsOf(d->nicks);
    d->nicks.Swap(fresh);
  }
  // `fresh` now holds the old entries, freed without the lock.
}

void NickListClear(int window) {
  auto d = DataOf(window, false);
  if (!d) return;
  NickList gone;
  platform::MutexLock lock(g_mutex);
  d->nicks.Swap(gone);
  // (`gone` is destroyed after the lock is released: it was declared first.)
}

std::string Topic(int window) {
  auto d = DataOf(window, false);
  if (!d) return "";
  platform::MutexLock lock(g_mutex);
  return d->topic;
}

void SetTopic(int window, std::string_view topic) {
  auto d = DataOf(window, true);
  if (!d) return;
  // A topic of 2000 bytes or more is cut to 1990, while one of 1999 bytes is stored whole.
  if (topic.size() >= kTopicSize) topic = topic.substr(0, kTopicStored);
  platform::MutexLock lock(g_mutex);
  d->topic.assign(topic);
}

void SetTopicPending(int window, bool on) {
  auto d = DataOf(window, true);
  if (!d) return;
  platform::MutexLock lock(g_mutex);
  d->topic_pending = on;
}

bool TakeTopicPending(int window) {
  auto d = DataOf(window, false);
  if (!d) return false;
  platform::MutexLock lock(g_mutex);
  // Read and cleared in one locked step, so of two topic replies only the first sees the flag set.
  return std::exchange(d->topic_pending, false);
}

void PostNickListChanged(int window) {
  auto d = DataOf(window, false);
  auto slot = WindowTable::Get().Slot(window);
  if (!d || !slot || core::Headless()) return;
  // Three changes made before the user-interface loop runs post a single request. A change made
  // after the callback has started posts again.
  if (d->nick_post_pending.exchange(true)) return;  // one request already on its way
  const uint64_t id = slot->id;
  // Weak, so a queued request does not keep the data of a closed window alive; the flag reset is
  // simply skipped then.
  std::weak_ptr<ChannelData> weak = d;
  platform::UiLoop::Get().Post([id, weak] {
    if (auto data = weak.lock()) data->nick_post_pending.store(false);
    const int now = WindowTable::Get().FindById(id);
    auto s = WindowTable::Get().Slot(now);
    if (!s || s->id != id) return;
    core::Current().NickListChanged(s->Info(now));
  });
}

void PostTitleChanged(int window) {
  PostToFrontEnd(window, [](const core::WindowInfo& w) { core::Current().TitleChanged(w); });
}

void PostRenamed(int window) {
  PostToFrontEnd(window, [](const core::WindowInfo& w) {
    core::Current().RenameWindow(w);
    core::Current().WindowListChanged();
  });
}

void InstallChannelViewAccess() {
  auto access = std::make_shared<output::ChannelViewAccess>();
  // The formatter reaches the list only through these locked functions, never through the data
  // itself.
  access->has_entry = [](int window, std::string_view entry) { return NickListHas(window, entry); };
  access->for_each_entry = [](int window, const std::function<void(std::string_view)>& visit) {
    // The visitor runs without the lock, over a copy.
    for (const std::string& e : NickListEntries(window)) visit(e);
  };
  // -1 for a window without channel data, while an empty list gives the 0 that Widest reports.
  access->widest_entry = [](int window) {
    auto d = DataOf(window, false);
    if (!d) return -1;
    platform::MutexLock lock(g_mutex);
    return d->nicks.Widest();
  };
  output::SetChannelViewAccess(std::move(access));
}

}  // namespace vanta::dispatch
