/*
 * Keeps, for each server session, a fixed table of pings awaiting their reply, stored as an
 * attachment of the session. RecordPendingPing fills the first free slot, TakePendingPing removes
 * the first slot whose name matches regardless of ASCII case, and PendingPingCount counts the used
 * slots. One file-wide mutex guards the slots of every session's table.
 */
#include "dispatch/pending_pings.h"

#include <vector>

#include "text/ascii.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "sessions/attachments.h"
#include "sessions/server_session.h"

namespace vanta::dispatch {
namespace {

platform::Mutex g_mutex;  // a leaf: guards every session's table

// The pings of one session waiting for their reply: an attachment of the session, gone with it.
struct Table {
  // An empty optional marks a free slot, so the vector keeps its 1000 entries for good. A table
  // whose slots are all in use makes recording fail.
  std::vector<std::optional<PendingPing>> slots VANTA_GUARDED_BY(g_mutex) =
      std::vector<std::optional<PendingPing>>(kPendingPingSlots);
};

}  // namespace

bool RecordPendingPing(const std::shared_ptr<sessions::ServerSession>& session, std::string_view name) {
  if (!session) return false;
  PendingPing p;
  // Keeps at most 499 bytes: a 600-byte name is cut to its first 499.
  p.name = std::string(name.substr(0, kPendingPingName - 1));
  const platform::LocalTime now = platform::Local();
  p.sent = now.tm;
  p.milliseconds = now.millis;

  // The table is fetched before g_mutex is taken, so nothing else is called while that leaf lock
  // is held. The readers use FindAttachment and treat a missing table as empty.
  auto t = sessions::Attachment<Table>(*session);
  platform::MutexLock lock(g_mutex);
  for (auto& slot : t->slots) {
    if (!slot) {
      slot = std::move(p);
      return true;
    }
  }
  return false;
}

std::optional<PendingPing> TakePendingPing(const std::shared_ptr<sessions::ServerSession>& session,
                                           std::string_view name) {
  if (!session) return std::nullopt;
  auto t = sessions::FindAttachment<Table>(*session);
  if (!t) return std::nullopt;
  platform::MutexLock lock(g_mutex);
  for (auto& slot : t->slots) {
    if (slot && text::EqualsNoCase(slot->name, name)) {
      // Moving out leaves the slot holding a moved-from value, so reset is what frees it for the
      // next record.
      std::optional<PendingPing> out = std::move(slot);
      slot.reset();
      return out;
    }
  }
  return std::nullopt;
}

int PendingPingCount(const std::shared_ptr<sessions::ServerSession>& session) {
  if (!session) return 0;
  auto t = sessions::FindAttachment<Table>(*session);
  if (!t) return 0;
  platform::MutexLock lock(g_mutex);
  int n = 0;
  for (auto& slot : t->slots) n += slot ? 1 : 0;
  return n;
}

}  // namespace vanta::dispatch
