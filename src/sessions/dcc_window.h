// What a DCC window keeps about its connection: the two nicks, the socket, the secure handle, the
// link and the modes. (The server window it was started from stays on the slot, dcc_started_from:
// the window table renumbers it with the other window numbers.) An attachment of the window's slot (sessions/attachments.h), made on first use and gone
// with the slot. It sits in `sessions` because the window table and the send path reach it (the
// socket look-up, the raw write, the close steps); the DCC subsystem fills it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mutex.h"
#include "sessions/attachments.h"

namespace vanta::platform::net {
class Socket;
}

namespace vanta::sessions {

struct WindowSlot;

struct DccWindow {
  std::atomic<uint8_t> secure{0};
  std::atomic<int32_t> secure_handle{0};
  std::atomic<int> socket_number{0};  // descriptor of the socket, 0 = none
  std::atomic<uint8_t> linked{0};
  std::atomic<int32_t> linked_window{-1};
  std::atomic<uint8_t> file_server{0}, raw_mode{0};

  // Each of these takes `mutex` for its one access.
  std::string OwnNick() const VANTA_EXCLUDES(mutex);
  std::string PeerName() const VANTA_EXCLUDES(mutex);
  std::shared_ptr<platform::net::Socket> Socket() const VANTA_EXCLUDES(mutex);
  // Replaces the socket (nullptr = none) and returns the old one.
  std::shared_ptr<platform::net::Socket> ExchangeSocket(std::shared_ptr<platform::net::Socket> s)
      VANTA_EXCLUDES(mutex);

  mutable platform::Mutex mutex;  // a slot's texts' level: under it only the socket's own lock
  std::string own_nick VANTA_GUARDED_BY(mutex);   // our nick towards the peer
  std::string peer_name VANTA_GUARDED_BY(mutex);  // the peer's nick
  std::shared_ptr<platform::net::Socket> socket VANTA_GUARDED_BY(mutex);
};

// The DCC record of a slot, made on first use (any thread).
std::shared_ptr<DccWindow> DccOf(WindowSlot& slot);
// The DCC record of a slot if one was made, else nullptr (nothing made for a look-up).
std::shared_ptr<DccWindow> FindDcc(const WindowSlot& slot);
// Takes the slot's DCC socket away, if it has one, and closes it.
void CloseDccSocket(const WindowSlot& slot);

}  // namespace vanta::sessions
