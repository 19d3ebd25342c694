/*
 * Keeps a fixed number of slots per server session for outgoing pings that await an answer. Each
 * slot holds the target name and the local send time to the millisecond. Tables live in one static
 * map keyed by session address and guarded by g_mutex. Each table keeps a weak pointer, so an
 * expired session or a reused address is detected. RecordPendingPing fills the first free slot,
 * TakePendingPing empties the first slot whose name matches case-insensitively, and
 * PendingPingCount counts the filled slots.
 */
#include "commands/pending_pings.h"

#include <sys/time.h>

#include <map>
#include <vector>

#include "text/ascii.h"
#include "commands/command_text.h"
#include "platform/mutex.h"

namespace vanta::commands {
namespace {

struct Table {
  std::weak_ptr<sessions::ServerSession> owner;
  // Starts with kPendingPingSlots empty slots, and that count never grows, so a full table refuses
  // new records.
  std::vector<std::optional<PendingPing>> slots = std::vector<std::optional<PendingPing>>(kPendingPingSlots);
};

// Tables by session; a table whose session is gone is dropped at the next insertion.
platform::Mutex g_mutex;  // a leaf
std::map<const sessions::ServerSession*, Table>& Tables() VANTA_REQUIRES(g_mutex) {
  static std::map<const sessions::ServerSession*, Table> tables;
  return tables;
}

// Returns null when the stored owner no longer locks to s, erasing that table so a new session at
// a freed address starts empty.
Table* Find(const std::shared_ptr<sessions::ServerSession>& s) VANTA_REQUIRES(g_mutex) {
  auto& t = Tables();
  auto it = t.find(s.get());
  if (it == t.end()) return nullptr;
  if (it->second.owner.lock() != s) {  // an old session's address reused
    t.erase(it);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

bool RecordPendingPing(const std::shared_ptr<sessions::ServerSession>& session, std::string_view name) {
  if (!session) return false;
  PendingPing p;
  p.name = std::string(name.substr(0, kPendingPingName - 1));
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &p.sent);
  p.milliseconds = static_cast<int>(tv.tv_usec / 1000);

  platform::MutexLock lock(g_mutex);
  auto& tables = Tables();
  for (auto it = tables.begin(); it != tables.end();) {
    if (it->second.owner.expired()) it = tables.erase(it);
    else ++it;
  }
  Table* t = Find(session);
  if (!t) {
    t = &tables[session.get()];
    t->owner = session;
  }
  for (auto& slot : t->slots) {
    if (!slot) {
      slot = std::move(p);
      return true;
    }
  }
  // Every slot is taken, so the ping goes unrecorded.
  return false;
}

std::optional<PendingPing> TakePendingPing(const std::shared_ptr<sessions::ServerSession>& session,
                                           std::string_view name) {
  if (!session) return std::nullopt;
  platform::MutexLock lock(g_mutex);
  Table* t = Find(session);
  if (!t) return std::nullopt;
  for (auto& slot : t->slots) {
    if (slot && text::EqualsNoCase(slot->name, name)) {
      // Moves the ping out and then resets the slot, freeing it for the next record.
      std::optional<PendingPing> out = std::move(slot);
      slot.reset();
      return out;
    }
  }
  return std::nullopt;
}

int PendingPingCount(const std::shared_ptr<sessions::ServerSession>& session) {
  if (!session) return 0;
  platform::MutexLock lock(g_mutex);
  Table* t = Find(session);
  if (!t) return 0;
  int n = 0;
  for (auto& slot : t->slots) n += slot ? 1 : 0;
  return n;
}

}  // namespace vanta::commands
