/*
 * Keeps the process-wide table of numbered windows (server, channel, query and DCC) and runs their
 * creation and closing. One table mutex guards the slot array and count, while each slot carries
 * its own atomics and mutex. Lookups therefore copy slot pointers under the table lock and judge
 * each slot by its flags afterwards. Creation and removal run on the user-interface thread: Create
 * waits there through CallSync, and a destroying Close from another thread is posted and finds its
 * window again by id. Removing a window moves every later slot down one number and rewrites the
 * owner numbers that pointed at or past it.
 */
#include "sessions/window_table.h"

#include <vector>

#include "config/format.h"
#include "config/file_set.h"
#include "config/status_colours.h"
#include "config/user_status.h"
#include "core/display_port.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/net.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/dcc_window.h"
#include "sessions/error_echo.h"
#include "sessions/hooks.h"
#include "sessions/protocol_text.h"
#include "sessions/secure_transport.h"
#include "sessions/send_queue.h"
#include "core/frontend.h"
#include "sessions/settings.h"
#include "core/special_occasions.h"
#include "text/ascii.h"
#include "text/comma_list.h"
#include "text/trim.h"

namespace vanta::sessions {

using text::EqualsNoCase;
using text::ListHasElement;
using text::StripLineEnd;

// ---- WindowSlot ----------------------------------------------------------------------------------

std::string WindowSlot::Name() const {
  platform::MutexLock lock(mutex);
  return name;
}

// The text is cut to kNameCap-1 bytes before the line end is stripped, and the wide copy is cut
// again after conversion. Both names are assigned under the slot mutex so a reader never sees one
// updated without the other.
void WindowSlot::SetName(std::string_view text) {
  if (text.size() > kNameCap - 1) text = text.substr(0, kNameCap - 1);
  text = StripLineEnd(text);
  std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() > kNameCap - 1) wide.resize(kNameCap - 1);
  platform::MutexLock lock(mutex);
  name.assign(text);
  wide_name = std::move(wide);
}

std::shared_ptr<ServerSession> WindowSlot::Session() const {
  platform::MutexLock lock(mutex);
  return session;
}

std::string DccWindow::OwnNick() const {
  platform::MutexLock lock(mutex);
  return own_nick;
}

std::string DccWindow::PeerName() const {
  platform::MutexLock lock(mutex);
  return peer_name;
}

std::shared_ptr<platform::net::Socket> DccWindow::Socket() const {
  platform::MutexLock lock(mutex);
  return socket;
}

// socket_number is updated inside the same lock as the pointer, so FindDccBySocket can compare
// descriptors without locking. It is 0 when no socket is held, and the previous socket is handed
// back for the caller to close.
std::shared_ptr<platform::net::Socket> DccWindow::ExchangeSocket(std::shared_ptr<platform::net::Socket> s) {
  platform::MutexLock lock(mutex);
  socket_number.store(s ? s->fd() : 0);
  std::swap(socket, s);
  return s;
}

// CreateOnUiThread fills a new DCC window through DccOf; closing and socket lookups use FindDcc.
std::shared_ptr<DccWindow> DccOf(WindowSlot& slot) { return Attachment<DccWindow>(slot); }
std::shared_ptr<DccWindow> FindDcc(const WindowSlot& slot) { return FindAttachment<DccWindow>(slot); }

// Taking the socket out before closing it means two racing callers close it only once; the second
// gets null.
void CloseDccSocket(const WindowSlot& slot) {
  if (auto dcc = FindDcc(slot))
    if (auto sock = dcc->ExchangeSocket(nullptr)) sock->Close();
}

// Same exchange as for DCC windows: FindServerBySocket relies on socket_number, which is 0 while
// no socket is held.
std::shared_ptr<platform::net::Socket> ServerSession::ExchangeSocket(std::shared_ptr<platform::net::Socket> s) {
  platform::MutexLock lock(mutex);
  socket_number.store(s ? s->fd() : 0);
  std::swap(socket, s);
  return s;
}

Hooks& GetHooks() {
  static Hooks hooks;
  return hooks;
}

// ---- lookups -------------------------------------------------------------------------------------

namespace {
// alive is cleared by Remove, so a removed slot still held through a shared_ptr fails here.
// Outside headless mode a slot only counts once its window exists, and a server slot only once its
// session is set.
bool SlotUsable(const WindowSlot& s) {
  if (!s.alive.load(std::memory_order_acquire)) return false;
  if (!s.has_window.load(std::memory_order_acquire) && !core::Headless()) return false;
  if (s.kind == kServerWindow && !s.has_session.load(std::memory_order_acquire)) return false;
  return true;
}

std::string QuitMessage() {
  return config::Read(settings::kQuitMessage);
}

void Event(std::string_view name, std::string_view arg, int context) { core::RaiseSpecial(name, context, arg); }

// Hooks that were never set are skipped.
void CallHook(const std::function<void(int)>& h, int n) {
  if (h) h(n);
}

void BeepOnDisconnect() {
  if (!config::Read(settings::kBeepDisconnect)) return;
  // The beep is posted, so it always happens on the user-interface thread whatever thread closes
  // the connection.
  platform::UiLoop::Get().Post([] { core::Current().Beep(); });
}

// The recent-channels list: "Ch0" is the newest, "Ch9" the oldest.
void RememberChannel(const std::string& channel) {
  const std::string pref = config::PrefIni();
  std::string last[10];
  for (int i = 0; i < 10; ++i) {
    last[i] = platform::ini::ReadString(pref, "LastChannels", "Ch" + std::to_string(i), "");
    if (EqualsNoCase(last[i], channel)) return;
  }
  // The list moves down one place and the channel goes first, in one rewrite of the file.
  std::vector<platform::ini::KeyEdit> edits;
  for (int i = 9; i > 0; --i) {
    platform::ini::KeyEdit e{"Ch" + std::to_string(i), std::nullopt};
    if (!last[i - 1].empty()) e.value = last[i - 1];
    edits.push_back(std::move(e));
  }
  edits.push_back({"Ch0", channel});
  platform::ini::WriteKeys(pref, "LastChannels", edits);
}
}  // namespace

WindowTable& WindowTable::Get() {
  static WindowTable* table = new WindowTable();  // lives for the whole process
  return *table;
}

bool WindowTable::Valid(int n) const {
  platform::MutexLock lock(mutex_);
  // Casting to unsigned turns any negative number into a huge value, so the one comparison also
  // rejects them.
  if (n == -1 || static_cast<unsigned>(n) >= static_cast<unsigned>(count_)) return false;
  const auto& s = slots_[static_cast<std::size_t>(n)];
  return s && SlotUsable(*s);
}

// The pointer is copied under the table lock and checked after it is released. The returned slot
// stays valid even if it is removed meanwhile, but n may by then name another window.
std::shared_ptr<WindowSlot> WindowTable::Slot(int n) const {
  std::shared_ptr<WindowSlot> s;
  {
    platform::MutexLock lock(mutex_);
    if (n == -1 || static_cast<unsigned>(n) >= static_cast<unsigned>(count_)) return nullptr;
    s = slots_[static_cast<std::size_t>(n)];
  }
  if (!s || !SlotUsable(*s)) return nullptr;
  return s;
}

std::shared_ptr<ServerSession> WindowTable::Session(int n) const {
  auto s = Slot(n);
  if (!s || s->kind != kServerWindow) return nullptr;
  return s->Session();
}

int WindowTable::Count() const {
  platform::MutexLock lock(mutex_);
  return count_;
}

// A number with no usable slot gives 0.
int WindowTable::Kind(int n) const {
  platform::MutexLock lock(mutex_);
  if (n == -1 || static_cast<unsigned>(n) >= static_cast<unsigned>(count_)) return 0;
  const auto& s = slots_[static_cast<std::size_t>(n)];
  return s && SlotUsable(*s) ? s->kind : 0;
}

// DCC windows and unknown numbers give -1; a server window gives its own number, stored at
// creation.
int WindowTable::OwningServer(int n) const {
  auto s = Slot(n);
  if (!s || s->kind == kDccWindow) return -1;
  return s->owning_server.load();
}

// The positions in the copy are the window numbers at the moment of the copy, which lets callers
// scan without holding the lock.
std::vector<std::shared_ptr<WindowSlot>> WindowTable::Snapshot() const {
  platform::MutexLock lock(mutex_);
  return std::vector<std::shared_ptr<WindowSlot>>(slots_.begin(), slots_.begin() + count_);
}

// The first pass wants an exact name match, ignoring case. A channel or query match wins at once,
// while a matching server window is kept as a fallback. The second pass accepts a window whose
// name is a list containing name as one element. Only windows owned by owning_server are looked
// at, which for a server includes its own window.
int WindowTable::FindByName(std::string_view name, int owning_server) const {
  auto all = Snapshot();
  int server_match = -1;
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& s = all[i];
    if (!s || !SlotUsable(*s) || s->owning_server.load() != owning_server) continue;
    if (!EqualsNoCase(s->Name(), name)) continue;
    if (s->kind != kServerWindow) return static_cast<int>(i);
    server_match = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& s = all[i];
    if (!s || !SlotUsable(*s) || s->owning_server.load() != owning_server) continue;
    if (ListHasElement(s->Name(), name)) return static_cast<int>(i);
  }
  return server_match;
}

int WindowTable::FindServerBySocket(int fd) const {
  // 0 stands for "no socket" in socket_number, so it and negative values never match.
  if (fd <= 0) return -1;
  auto all = Snapshot();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& s = all[i];
    if (!s || s->kind != kServerWindow || !SlotUsable(*s)) continue;
    auto session = s->Session();
    if (session && session->socket_number.load() == fd) return static_cast<int>(i);
  }
  return -1;
}

int WindowTable::FindDccBySocket(int fd) const {
  if (fd <= 0) return -1;
  auto all = Snapshot();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& s = all[i];
    if (!s || s->kind != kDccWindow || !SlotUsable(*s)) continue;
    auto dcc = FindDcc(*s);
    if (dcc && dcc->socket_number.load() == fd) return static_cast<int>(i);
  }
  return -1;
}

// Ids come from next_id_ and are not reused. No usability check is made, so slots still being
// created or already closing are found as well.
int WindowTable::FindById(uint64_t id) const {
  platform::MutexLock lock(mutex_);
  for (int i = 0; i < count_; ++i)
    if (slots_[static_cast<std::size_t>(i)] && slots_[static_cast<std::size_t>(i)]->id == id) return i;
  return -1;
}

core::WindowInfo WindowTable::Info(int n) const {
  auto s = Slot(n);
  return s ? s->Info(n) : core::WindowInfo{};
}

void WindowTable::Activate(int n) {
  VANTA_ASSERT_UI_THREAD();
  auto s = Slot(n);
  if (!s) return;
  active_.store(n, std::memory_order_release);
  if (!core::Headless()) core::Current().ActivateWindow(s->Info(n));
}

// Since a server window owns itself, text for server n also lands in its own window.
void WindowTable::Broadcast(int n, std::string_view text, uint32_t colour) {
  if (core::Headless()) return;
  auto all = Snapshot();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& s = all[i];
    if (s && SlotUsable(*s) && s->kind != kDccWindow && s->owning_server.load() == n)
      core::ShowLine(static_cast<int>(i), text, colour);
  }
}

// ---- creation ------------------------------------------------------------------------------------

int WindowTable::Create(const CreateRequest& req) {
  int result = -1;
  // When the call cannot be run on the user-interface thread, -1 is returned with no slot made.
  if (!platform::UiLoop::Get().CallSync([&] { result = CreateOnUiThread(req); })) return -1;
  return result;
}

int WindowTable::CreateOnUiThread(const CreateRequest& req) {
  VANTA_ASSERT_UI_THREAD();
  const bool headless = core::Headless();
  const int kind = req.kind;
  // kind later indexes kAutoLog, so only kinds in this range may pass.
  if (kind < kServerWindow || kind > kDccWindow) return -1;
  if (kind == kServerWindow && !req.session) return -1;

  auto slot = std::make_shared<WindowSlot>(next_id_.fetch_add(1), kind, req.transfer, req.alternate_font);
  slot->SetName(req.name);
  int n;
  {
    platform::MutexLock lock(mutex_);
    // The new window always takes the next free number at the end of the table.
    if (count_ >= kCapacity) return -1;  // a full table refuses new windows
    n = count_++;
    slots_[static_cast<std::size_t>(n)] = slot;
  }
  // The slot is already counted but its alive flag is still 0, so every lookup skips it until the
  // fields below are set.
  slot->creating.store(1);
  switch (kind) {
    case kServerWindow: {
      // A server window owns itself, which is what Broadcast, FindByName and Remove's renumbering
      // expect.
      slot->owning_server.store(n);
      platform::MutexLock lock(slot->mutex);
      slot->session = req.session;
      slot->has_session.store(req.session != nullptr, std::memory_order_release);
      break;
    }
    case kChannelWindow:
      slot->owning_server.store(req.owning_server);
      break;
    case kQueryWindow:
      slot->owning_server.store(req.owning_server);
      slot->active.store(1);
      break;
    case kDccWindow: {
      // A DCC window started from no connected server keeps this nick and an origin of -1.
      std::string own = "-Me-";
      int from = -1;
      if (auto s = Session(req.owning_server)) {
        own = s->Get(&ServerSession::nick);
        from = req.owning_server;
      }
      auto dcc = DccOf(*slot);
      std::string peer = slot->Name();
      {
        platform::MutexLock lock(dcc->mutex);
        dcc->peer_name = std::move(peer);
        dcc->own_nick = own;
      }
      slot->dcc_started_from.store(from);
      // DCC windows belong to no server; dcc_started_from is what Remove renumbers for them and
      // what event contexts use.
      slot->owning_server.store(-1);
      slot->active.store(0);
      break;
    }
  }
  // The release store publishes the fields above to threads that read alive with acquire in
  // SlotUsable.
  slot->alive.store(1, std::memory_order_release);

  if (!headless) {
    if (!core::Current().CreateWindow(slot->Info(n))) {
      // The window could not be made: take the slot out again instead of leaving it counted.
      slot->creating.store(0);
      // Remove is given the number directly because Slot(n) would not yet see this slot, whose
      // has_window is still 0.
      Remove(n);
      return -1;
    }
    slot->has_window.store(1, std::memory_order_release);
  }
  slot->creating.store(0);
  slot->save_placement.store(1);
  if (kind == kServerWindow) Activate(n);

  // The array is indexed by kind, so its order must follow the kind constants; entry 0 is never
  // read after the range check.
  static const config::IntSetting* const kAutoLog[] = {nullptr, &settings::kAutoLogServer, &settings::kAutoLogChannel,
                                                       &settings::kAutoLogQuery, &settings::kAutoLogDcc};
  if (config::Read(*kAutoLog[kind])) CallHook(GetHooks().start_auto_logging, n);

  // For a server window owning_server is n itself.
  const int context = kind == kDccWindow ? slot->dcc_started_from.load() : slot->owning_server.load();
  Event("OnWindowCreate", std::to_string(n) + " " + std::to_string(kind), context);

  const std::string name = slot->Name();
  if (kind == kServerWindow) {
    Event("BeforeConnect", name, n);
  } else if (kind == kChannelWindow) {
    RememberChannel(name);
    Activate(n);
    Send(slot->owning_server.load(), ProtocolLine("MODE", name), LineKind::kQuery);
    // The joined state is set only after the MODE query was queued; until then the slot keeps the
    // value it was created with.
    slot->active.store(req.joined ? 1 : 0);
  } else if (kind == kQueryWindow && !headless && config::CurrentQueryOpeningMode() == 1) {
    // The current status keeps new queries quiet: a notice names the peer instead.
    core::Current().TrayNotify("Query", name, 5);
  }
  if (!headless) core::Current().WindowListChanged();
  // Server and channel windows were activated above and queries stay in the background, so this
  // leaves the DCC kind.
  if (kind != kQueryWindow && kind != kChannelWindow && kind != kServerWindow) Activate(n);
  return n;
}

// ---- closing -------------------------------------------------------------------------------------

void WindowTable::Close(int n, bool destroy) {
  // Closing without destroying, or destroying on the user-interface thread, runs at once on the
  // calling thread.
  if (!destroy || platform::UiLoop::Get().OnUiThread()) {
    CloseSteps(n, destroy);
    return;
  }
  // Removal belongs to the user-interface thread; remember the window by id so renumbering on the
  // way cannot redirect the request to another window.
  auto s = Slot(n);
  if (!s) return;
  const uint64_t id = s->id;
  platform::UiLoop::Get().Post([this, id] {
    int now = FindById(id);
    if (now >= 0) CloseSteps(now, true);
  });
}

// Without destroy the window stays in the table: a server is disconnected (and may reconnect), a
// channel is parted, and a DCC socket is closed. With destroy the window is then taken out of the
// table and another one is activated.
void WindowTable::CloseSteps(int n, bool destroy) {
  auto slot = Slot(n);
  if (!slot) return;
  auto& hooks = GetHooks();
  const int kind = slot->kind;
  if (destroy) slot->closing.store(1);  // the connection thread must neither report nor retry now

  if (kind == kServerWindow) {
    // A usable server slot always has a session, so s is not null here.
    auto s = slot->Session();
    // The QUIT goes out directly: queued behind other lines it would be lost when the socket closes.
    std::string quit = "QUIT :" + CleanProtocolText(QuitMessage()) + "\r\n";
    SendImmediately(quit, n);
    // The socket is taken out first so only one closer handles it. secure is cleared with
    // exchange, so the secure handle is shut down once. The handle is shut down before the socket
    // closes and released only after that.
    if (auto sock = s->ExchangeSocket(nullptr)) {
      if (s->secure.exchange(0)) {
        const int32_t h = s->secure_handle.exchange(0);
        tls::Shutdown(h);
        sock->Close();
        tls::Close(h);
      } else {
        sock->Close();
      }
    }
    CallHook(hooks.log_closed, n);  // the hook looks whether the window logs
    BeepOnDisconnect();
    if (!destroy) Event("OnDisconnect", "", n);
    s->connected.store(0);
    // The message is shown on every close of a server window, including one the user asked for.
    ShowConnectionError(n, config::Msg(351) + platform::net::ErrorSuffix(platform::net::LastError()),
                        config::Colours().error);
    // A connection that used up the retries without a lasting registration is not tried again.
    const bool retries_spent = s->retries_spent.exchange(0) != 0;
    if (!destroy && s->reconnect.load() && !retries_spent) {
      // The host as the user gave it: resolved again, and the name a secure connection's
      // certificate is checked against (the resolved address would not carry it).
      std::string host = s->Get(&ServerSession::entered_host);
      if (host.empty()) host = s->Get(&ServerSession::current_host);
      s->auto_reconnect.store(1);
      if (hooks.execute_line)
        hooks.execute_line(n, "/reconnect " + host);
      else
        StartConnection(n, host, 0);
      // A reconnecting server window keeps its window, so the removal steps below are skipped.
      return;
    }
  } else if (kind == kChannelWindow) {
    // Only a channel still joined is left: after our own PART or a kick the server would just
    // answer that we are not on it.
    if (slot->active.load()) Send(slot->owning_server.load(), ProtocolLine("PART", slot->Name()));
    CallHook(hooks.log_closed, n);  // the hook looks whether the window logs
  } else if (kind == kQueryWindow) {
    CallHook(hooks.log_closed, n);  // the hook looks whether the window logs
  } else if (kind == kDccWindow) {
    CallHook(hooks.log_closed, n);  // the hook looks whether the window logs
  }

  if (!destroy) {
    CloseDccSocket(*slot);
    return;
  }
  if (!platform::UiLoop::Get().OnUiThread()) return;  // removal only ever happens on the UI thread

  const int context = kind == kDccWindow ? slot->dcc_started_from.load() : slot->owning_server.load();
  Event("OnWindowDestroy", std::to_string(n) + " " + std::to_string(kind), context);
  // The event may have closed windows itself: find ours again.
  n = FindById(slot->id);
  if (n < 0) return;
  const bool headless = core::Headless();
  // exchange makes sure the window is destroyed only once; the slot is still in the table, so n
  // still matches it.
  if (!headless && slot->has_window.exchange(0)) core::Current().DestroyWindow(slot->Info(n));

  // Neighbour activation: only while the main frame is visible.
  int active = active_.load();
  int new_active = active;
  if (!headless && core::Current().MainFrameVisible()) {
    if (active == n) new_active = n - 1;
    else if (n < active) new_active = active - 1;
  } else if (n < active) {
    new_active = active - 1;
  } else if (active == n) {
    new_active = -1;
  }
  Remove(n);
  if (active == n) {
    // These numbers are checked after Remove, so they already count in the shift.
    if (new_active >= 0 && Valid(new_active)) {
      Activate(new_active);
    } else if (Valid(0)) {
      Activate(0);
    } else {
      active_.store(-1);
      if (!headless) core::Current().BringMainFrameForward();
    }
  } else {
    // The same window stays active; only its number may have moved down by one.
    active_.store(new_active);
  }
  if (Count() == 0) {
    active_.store(-1);
    if (!headless) core::Current().BringMainFrameForward();
  }
  // alive is already 0, so FindDccBySocket no longer reports this window while its socket closes.
  CloseDccSocket(*slot);
  if (!headless) core::Current().WindowListChanged();
}

// Example: removing window 2 turns owners 0, 2 and 4 into 0, -1 and 3. Server windows, which own
// themselves, move with their own slot. alive is cleared and the timers are stopped after the
// table lock is released.
void WindowTable::Remove(int n) {
  VANTA_ASSERT_UI_THREAD();
  std::shared_ptr<WindowSlot> removed;
  std::vector<std::shared_ptr<WindowSlot>> rest;
  {
    platform::MutexLock lock(mutex_);
    if (n < 0 || n >= count_) return;
    removed = std::move(slots_[static_cast<std::size_t>(n)]);
    for (int i = n; i + 1 < count_; ++i)
      slots_[static_cast<std::size_t>(i)] = std::move(slots_[static_cast<std::size_t>(i + 1)]);
    --count_;
    slots_[static_cast<std::size_t>(count_)].reset();
    rest.assign(slots_.begin(), slots_.begin() + count_);
  }
  if (removed) {
    removed->alive.store(0, std::memory_order_release);
    platform::UiLoop::Get().KillTimers(removed->id);
  }
  for (auto& s : rest) {
    if (!s) continue;
    // Windows that belonged to the removed window lose their owner instead of pointing at whatever
    // window moves into its number.
    auto shift = [n](std::atomic<int32_t>& v) {
      int32_t cur = v.load();
      if (cur == n) v.store(-1);
      else if (cur > n) v.store(cur - 1);
    };
    if (s->kind == kDccWindow) shift(s->dcc_started_from);
    else shift(s->owning_server);
    // Every remaining server session's send queue is marked inactive, not only the ones that were
    // renumbered.
    if (s->kind == kServerWindow) {
      if (auto session = s->Session()) {
        platform::MutexLock lock(session->send_mutex);
        session->send_queue_active = false;
      }
    }
  }
}

// Server sockets are closed here without a QUIT or secure shutdown. next_id_ is left as it is, so
// ids stay unique across resets.
void WindowTable::ResetForTests() {
  std::vector<std::shared_ptr<WindowSlot>> all;
  {
    platform::MutexLock lock(mutex_);
    all.assign(slots_.begin(), slots_.begin() + count_);
    for (auto& s : slots_) s.reset();
    count_ = 0;
  }
  for (auto& s : all) {
    if (!s) continue;
    s->alive.store(0);
    platform::UiLoop::Get().KillTimers(s->id);
    if (auto session = s->Session())
      if (auto sock = session->ExchangeSocket(nullptr)) sock->Close();
    CloseDccSocket(*s);
  }
  active_.store(-1);
}

}  // namespace vanta::sessions
