/*
 * Finds the NETWORK= token in a 005 reply's parameters and stores a cleaned copy in a per-session
 * attachment, under its mutex. NetworkName reads that copy back for a server window. It gives ""
 * when the window has no session or no record. Words from the first one that starts with ":" are
 * not read, and only the first NETWORK= token counts.
 */
#include "dispatch/network_name.h"

#include "platform/mutex.h"
#include "sessions/attachments.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/words.h"

namespace vanta::dispatch {

namespace {

// An attachment of the session: written on its connection thread, read by the front end.
struct NetworkRecord {
  platform::Mutex mutex;
  std::string name VANTA_GUARDED_BY(mutex);
};

constexpr std::size_t kMaxName = 30;

}  // namespace

void NoteSupportedTokens(sessions::ServerSession& session, std::string_view params) {
  text::WordScanner words(params);
  for (std::string_view w = words.Next(); !w.empty(); w = words.Next()) {
    if (w[0] == ':') break;  // the trailing text
    if (!text::StartsWithNoCase(w, "NETWORK=")) continue;
    std::string name;
    // The 8 skipped bytes are "NETWORK=". Bytes below 0x20 and DEL are dropped, and copying stops
    // at 30 kept bytes.
    for (char c : w.substr(8)) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;  // no codes, no control bytes
      if (name.size() >= kMaxName) break;
      name += c;
    }
    auto record = sessions::Attachment<NetworkRecord>(session);
    // The mutex lets NetworkName run on another thread without seeing a half-written name.
    platform::MutexLock lock(record->mutex);
    record->name = std::move(name);
    return;
  }
}

std::string NetworkName(int server_window) {
  auto session = sessions::WindowTable::Get().Session(server_window);
  if (!session) return {};
  auto record = sessions::FindAttachment<NetworkRecord>(*session);
  if (!record) return {};
  platform::MutexLock lock(record->mutex);
  return record->name;
}

}  // namespace vanta::dispatch
