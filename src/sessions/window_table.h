// The table of every window the user sees: servers, channels, queries, DCC chats and transfers.
// A window is named by its number, the dense index of its slot; numbers shift down when a window
// before them closes. Slots are created and removed on the user-interface thread only; other threads
// look slots up by number at every use and treat a failed Valid(n) as the end of that window.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "platform/mutex.h"
#include "sessions/attachments.h"
#include "sessions/server_session.h"

namespace vanta::platform {
class ThreadHandle;
}

namespace vanta::sessions {

enum WindowKind : int32_t { kServerWindow = 1, kChannelWindow = 2, kQueryWindow = 3, kDccWindow = 4 };

struct WindowSlot {
  static constexpr std::size_t kNameCap = 300;  // name buffer: 299 bytes of text

  WindowSlot(uint64_t id, int32_t kind, bool transfer, bool alternate_font)
      : id(id), kind(kind), transfer(transfer), alternate_font(alternate_font) {}

  const uint64_t id;  // stable id: never reused, survives renumbering
  const int32_t kind;
  const bool transfer;
  // The alternate (fixed) font: set at creation ("/fquery ") and by "/fixwindow". A terminal has
  // one font for every window, so it draws nothing different; the flag is kept for the window
  // record and whoever reads it.
  std::atomic<bool> alternate_font;

  std::atomic<int32_t> owning_server{-1};    // -1 for DCC windows
  std::atomic<int32_t> dcc_started_from{-1};  // DCC windows: the server window it was started from
  std::atomic<uint8_t> alive{0};
  std::atomic<uint8_t> creating{0};
  std::atomic<uint8_t> has_window{0};         // the front end made its window
  std::atomic<uint8_t> active{0};
  std::atomic<uint8_t> save_placement{0};
  std::atomic<uint8_t> closing{0};
  std::atomic<uint8_t> ipv6{0};
  std::atomic<uint8_t> channel_flag1{0}, channel_flag2{0};
  std::atomic<uint8_t> secure_message{0};

  // Texts, the session and the thread handle: under `mutex`. (A DCC window's connection is in its
  // DccWindow attachment, sessions/dcc_window.h.)
  mutable platform::Mutex mutex;
  std::string name VANTA_GUARDED_BY(mutex);
  std::u16string wide_name VANTA_GUARDED_BY(mutex);
  std::string mode_text VANTA_GUARDED_BY(mutex);     // channel windows
  std::string secure_key VANTA_GUARDED_BY(mutex);    // 128 bytes at most
  // Server windows; set at creation, never replaced.
  std::shared_ptr<ServerSession> session VANTA_GUARDED_BY(mutex);
  std::atomic<bool> has_session{false};  // set once `session` is, for lock-free validity checks
  std::shared_ptr<platform::ThreadHandle> connection_thread VANTA_GUARDED_BY(mutex);

  // The records other subsystems keep for this window (sessions/attachments.h): text output,
  // logging, DCC and the dispatcher's tables. They go with the slot.
  AttachmentStore attachments;


  // Each of these takes `mutex` for its one access.
  std::string Name() const VANTA_EXCLUDES(mutex);
  // Cut at the buffer, trailing CR/LF stripped, wide form updated.
  void SetName(std::string_view name) VANTA_EXCLUDES(mutex);
  std::shared_ptr<ServerSession> Session() const VANTA_EXCLUDES(mutex);
  // What a front end is told about this window, numbered n.
  core::WindowInfo Info(int n) const VANTA_EXCLUDES(mutex) { return core::WindowInfo{n, id, kind, Name()}; }
};

// The seven values of a creation request.
struct CreateRequest {
  std::string name;
  int32_t kind = kServerWindow;
  bool joined = false;
  int32_t owning_server = -1;
  std::shared_ptr<ServerSession> session;
  bool alternate_font = false;
  bool transfer = false;
};

class WindowTable {
 public:
  static constexpr int kCapacity = 1000;
  static WindowTable& Get();

  bool Valid(int n) const;
  // The slot of a valid window, else nullptr. The reference keeps the record alive even if the window
  // is removed meanwhile; compare ids to notice renumbering.
  std::shared_ptr<WindowSlot> Slot(int n) const;
  std::shared_ptr<ServerSession> Session(int n) const;  // the session of a valid server window
  int Count() const;
  int Kind(int n) const;  // 0 when not valid
  // The owning server window of a valid channel, query or server window; -1 otherwise.
  int OwningServer(int n) const;

  int FindByName(std::string_view name, int owning_server) const;
  int FindServerBySocket(int fd) const;
  int FindDccBySocket(int fd) const;
  int FindById(uint64_t id) const;  // current number of the window with that id, -1 when gone
  // What a front end is told about window n; an empty record (number -1) when it is not valid.
  core::WindowInfo Info(int n) const;

  // Creates a window on the user-interface thread (synchronously from any other thread); returns
  // its number or -1 (table full, window not made, loop stopped).
  int Create(const CreateRequest& req);
  // Closes a window: destroy=false only disconnects (servers) or leaves (channels); destroy=true
  // also removes it.
  // - destroy=false runs on the calling thread, whichever it is: a connection thread calls it when
  //   its connection ends, and the steps (QUIT and PART through the send path, the socket closed,
  //   the OnDisconnect event, the message shown synchronously, the reconnect started) are the same
  //   on every thread. It adds and removes no slot.
  // - destroy=true removes the slot, which belongs to the user-interface thread: it runs there, and
  //   from another thread it is posted there (the window found again by its id when it runs).
  void Close(int n, bool destroy);

  int Active() const { return active_.load(std::memory_order_acquire); }
  void Activate(int n);

  // Shows text in every window whose owning server is n (nothing in headless mode).
  void Broadcast(int n, std::string_view text, uint32_t colour);

  // Test support: removes every window without running any close steps.
  void ResetForTests();

 private:
  WindowTable() = default;
  int CreateOnUiThread(const CreateRequest& req);
  // The close steps; with destroy set, on the user-interface thread only.
  void CloseSteps(int n, bool destroy);
  void Remove(int n);  // user-interface thread

  // A consistent copy of the used part of the table, so scans never hold the table lock while they
  // look into slots.
  std::vector<std::shared_ptr<WindowSlot>> Snapshot() const VANTA_EXCLUDES(mutex_);

  // Guards slots_ and count_; held only around reads and writes of the array, never across calls
  // out (not even into a slot's own lock).
  mutable platform::Mutex mutex_;
  std::array<std::shared_ptr<WindowSlot>, kCapacity> slots_ VANTA_GUARDED_BY(mutex_) = {};
  int count_ VANTA_GUARDED_BY(mutex_) = 0;
  std::atomic<int> active_{-1};
  std::atomic<uint64_t> next_id_{1};
};

// Shorthand for WindowTable::Get().Valid(n).
inline bool Valid(int n) { return WindowTable::Get().Valid(n); }

}  // namespace vanta::sessions
