#include "sessions/error_echo.h"

#include <string>
#include <utility>
#include <vector>

#include "core/display_port.h"
#include "core/frontend.h"
#include "platform/mutex.h"
#include "sessions/attachments.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace vanta::sessions {

namespace {

// What the windows were told during the current outage of a session: (window id, text) pairs.
struct OutageReports {
  platform::Mutex mutex;
  std::vector<std::pair<uint64_t, std::string>> told VANTA_GUARDED_BY(mutex);
};

// True the first time window `n` is to show `text` in this outage.
bool FirstTelling(ServerSession* s, int n, std::string_view text) {
  if (!s) return true;
  auto slot = WindowTable::Get().Slot(n);
  if (!slot) return false;
  auto reports = Attachment<OutageReports>(*s);
  platform::MutexLock lock(reports->mutex);
  for (const auto& [id, said] : reports->told)
    if (id == slot->id && said == text) return false;
  reports->told.emplace_back(slot->id, std::string(text));
  return true;
}

}  // namespace

void EndOutage(ServerSession& s) {
  if (auto reports = FindAttachment<OutageReports>(s)) {
    platform::MutexLock lock(reports->mutex);
    reports->told.clear();
  }
}

void ShowConnectionError(int n, std::string_view text, uint32_t colour) {
  auto& table = WindowTable::Get();
  const auto session = table.Session(n);
  if (FirstTelling(session.get(), n, text)) core::ShowLine(n, text, colour);
  if (core::Headless()) return;
  const int active = table.Active();
  if (active == n || !table.Valid(active) || !table.Valid(n)) return;
  if (table.OwningServer(active) == n) {
    if (FirstTelling(session.get(), active, text)) core::ShowLine(active, text, colour);
    return;
  }
  auto slot = table.Slot(n);
  if (!slot) return;
  if (FirstTelling(session.get(), active, text))
    core::ShowLine(active, "[" + slot->Name() + "] " + std::string(text), colour);
}

}  // namespace vanta::sessions
