#include "sessions/connection.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "config/file_set.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "core/display_port.h"
#include "core/frontend.h"
#include "core/special_occasions.h"
#include "platform/ini.h"
#include "platform/net.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection_watch.h"
#include "sessions/hooks.h"
#include "sessions/protocol_text.h"
#include "sessions/secure_transport.h"
#include "sessions/server_list.h"
#include "sessions/send_queue.h"
#include "sessions/server_tls.h"
#include "sessions/error_echo.h"
#include "sessions/settings.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace vanta::sessions {

namespace net = platform::net;

namespace {
std::atomic<int> g_retry_counter{5};
// A dead host is given up after this long (about what other systems' connect waits); closing the
// window ends the wait at once.
constexpr int kConnectTimeoutMs = 21000;

int MaxReconnect() { return std::atoi(config::Read(settings::kMaxReconnect).c_str()); }

void Show(int n, std::string_view text, uint32_t colour) { core::ShowLine(n, text, colour); }

void SetIndicator(int n, core::ConnectionState state) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot || core::Headless()) return;
  core::WindowInfo info = slot->Info(n);
  platform::UiLoop::Get().Post([info, state] { core::Current().SetConnectionState(info, state); });
}

void Event(std::string_view name, std::string_view arg, int context) { core::RaiseSpecial(name, context, arg); }

void Beep(const config::IntSetting& enabled, const config::TextSetting& file_setting) {
  if (!config::Read(enabled)) return;
  // Sound files are not played yet (no player): the setting names the file a player would play.
  (void)file_setting;
  platform::UiLoop::Get().Post([] { core::Current().Beep(); });
}

// One host of a space-separated list, chosen at random; the first when the pick is empty.
std::string PickHost(const std::string& list) { return PickAddress(list); }

// "General"/"LocalBind": empty or "0" binds nothing; a failing bind is ignored.
void LocalBind(net::Socket& sock, bool ipv6) {
  std::string bind = config::Read(settings::kLocalBind);
  if (bind.empty() || bind == "0") return;
  if (ipv6) {
    sockaddr_in6 a{};
    socklen_t len = net::ResolveIPv6(bind, "0", &a);
    if (len) sock.Bind(reinterpret_cast<sockaddr*>(&a), len);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, bind.c_str(), &a.sin_addr) == 1) sock.Bind(reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
}

void SendRegistration(int n, ServerSession& s) {
  auto clean = [](std::string v) { return CleanProtocolText(v); };
  std::string pass = clean(s.Get(&ServerSession::password));
  if (!pass.empty()) Send(n, "PASS " + pass + "\r\n");
  std::string user = "USER " + clean(s.Get(&ServerSession::user_name)) + " " +
                     clean(s.Get(&ServerSession::quoted_local_host)) + " " +
                     clean(s.Get(&ServerSession::quoted_server_address)) + " :" +
                     clean(s.Get(&ServerSession::full_name)) + "\r\n";
  Send(n, user);
  s.registered.store(0);
  Send(n, "NICK " + clean(s.Get(&ServerSession::nick)) + "\r\n");
}

// How a receive loop ended.
enum class ReceiveEnd {
  kConnectionEnded,  // the socket was closed or failed: the end-of-connection steps must run
  kSocketTaken,      // the window no longer uses this socket (closed, or connecting anew): nothing to do
};

// Reads until the connection ends.
ReceiveEnd ReceiveLoop(std::shared_ptr<net::Socket> sock, std::shared_ptr<ServerSession> s) {
  auto& table = WindowTable::Get();
  const int fd = sock->fd();
  // Closed between the registration and the first read (a /disconnect at that moment): the
  // connection has ended all the same, and the end-of-connection steps decide what to report.
  if (fd < 0) {
    net::SetLastError(0);
    return ReceiveEnd::kConnectionEnded;
  }
  LineSplitter splitter;
  // Reads take what the socket holds, up to 16 KB: the splitter sees the same lines whatever the
  // chunk size, and a flood costs one read per hundred lines rather than per seven.
  constexpr std::size_t kChunk = 16384;
  std::vector<char> buffer(kChunk);
  char* const chunk = buffer.data();
  for (;;) {
    int n = table.FindServerBySocket(fd);
    if (n < 0) return ReceiveEnd::kSocketTaken;
    long got;
    if (s->secure.load())
      got = tls::Read(s->secure_handle.load(), chunk, static_cast<int32_t>(kChunk));
    else
      got = sock->Recv(chunk, kChunk);
    if (got <= 0) {
      // The server closed in order, or this program closed the socket (a disconnect the user asked
      // for): no system error ended the connection, and none an earlier call of this thread left
      // (a refused first attempt) may be reported for it.
      if (got == 0 || sock->closed()) net::SetLastError(0);
      return ReceiveEnd::kConnectionEnded;
    }
    if (table.FindServerBySocket(fd) < 0) return ReceiveEnd::kSocketTaken;
    NoteReceived(*s);
    splitter.Feed(std::string_view(chunk, static_cast<std::size_t>(got)), [&](std::string_view line) {
      int now = table.FindServerBySocket(fd);
      if (now < 0 || TakeOwnPingAnswer(*s, line)) return;
      if (auto& h = GetHooks().dispatch_line) h(now, line);
      else DefaultDispatch(now, line);
    });
  }
}

// A connection that ended before its registration lasted counts as a failed attempt: it takes one
// of the shared retries and lengthens the pause before the next one; the last retry taken, the
// window does not reconnect. A registration that lasted gives the retries back.
void CountEndedConnection(ServerSession& s) {
  if (!EndedTooSoon(s)) {
    ResetRetryCounter();
    return;
  }
  if (!s.reconnect.load()) return;
  s.failed_attempts.fetch_add(1);
  if (g_retry_counter.fetch_sub(1) - 1 > 0) return;
  ResetRetryCounter();
  s.retries_spent.store(1);
}

void EndOfConnection(uint64_t id, const std::shared_ptr<ServerSession>& s) {
  auto& table = WindowTable::Get();
  CountEndedConnection(*s);
  int n = table.FindById(id);
  if (n < 0 || !table.Valid(n)) return;
  CloseSessionSocket(*s);
  SetIndicator(n, core::ConnectionState::Disconnected);
  auto slot = table.Slot(n);
  if (!slot || slot->closing.load()) return;
  if (config::Read(settings::kDisconnectDestroy)) {
    platform::UiLoop::Get().Post([id] {
      int now = WindowTable::Get().FindById(id);
      if (now >= 0) WindowTable::Get().Close(now, true);
    });
  }
  table.Close(n, false);
}

struct ThreadArgs {
  uint64_t id;
  std::string host_override;
  uint16_t port_override;
};

// The pause before a new attempt, longer while attempts keep failing. False when the window went
// away (or is closing) meanwhile.
bool PauseBeforeAttempt(uint64_t id, ServerSession& s) {
  const uint32_t pause = ReconnectPauseMs(s.failed_attempts.load());
  auto& table = WindowTable::Get();
  if (pause >= 2000) {  // a pause that has grown is announced
    const int n = table.FindById(id);
    if (n >= 0) Show(n, config::Msg(1203, {pause / 1000}), config::Colours().info);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause);
  while (std::chrono::steady_clock::now() < until) {
    auto slot = table.Slot(table.FindById(id));
    if (!slot || slot->closing.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void ConnectionThread(ThreadArgs args) {
  auto& table = WindowTable::Get();
  const auto& colours = config::Colours();
  // A connection the user asked for starts the back-off afresh; an automatic reconnect goes on with it.
  // Its failures are news again, where a reconnect's retries are one outage with the failure before.
  if (auto first = table.Session(table.FindById(args.id))) {
    if (!first->auto_reconnect.exchange(0)) {
      first->failed_attempts.store(0);
      EndOutage(*first);
    }
  }
  for (;;) {
    int n = table.FindById(args.id);
    auto slot = table.Slot(n);
    if (!slot || slot->kind != kServerWindow) return;
    auto s = slot->Session();

    // a. the host of this attempt
    std::string host = args.host_override.empty() ? PickHost(s->Get(&ServerSession::address_list)) : args.host_override;
    if (host.size() > ServerSession::kHost - 1) host.resize(ServerSession::kHost - 1);
    s->Set(&ServerSession::current_host, host);
    s->Set(&ServerSession::entered_host, host);
    const std::string entered = host;  // the name a server certificate must carry
    // b. the socket of an earlier attempt goes, with a pause before the next try
    // (also after a lost connection, so a server that accepts and drops at once is not hammered)
    if (s->Socket() || s->attempted.load()) {
      CloseSessionSocket(*s);
      if (!PauseBeforeAttempt(args.id, *s)) return;
    }
    // c. IPv6 when the host is a literal IPv6 address
    bool ipv6 = host.find(':') != std::string::npos;
    const uint16_t port = args.port_override ? args.port_override : s->port.load();
    for (int restart = 0; restart < 2; ++restart) {
      // d. a fresh socket with the local bind
      s->ipv6.store(ipv6);
      slot->ipv6.store(ipv6);
      sockaddr_storage addr{};
      socklen_t addr_len = 0;
      auto sock = net::Socket::Create(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, ipv6 ? 0 : IPPROTO_TCP);
      if (!sock) break;
      s->ExchangeSocket(sock);
      s->attempted.store(1);
      LocalBind(*sock, ipv6);
      // e. resolution
      if (ipv6) {
        sockaddr_in6 a6{};
        addr_len = net::ResolveIPv6(host, std::to_string(s->port.load()), &a6);
        a6.sin6_port = htons(port);
        std::memcpy(&addr, &a6, sizeof a6);
        platform::MutexLock lock(s->mutex);
        s->addr6 = a6;
      } else {
        if (!net::IsDottedAddress(host)) Show(n, config::Msg(93, {host}), colours.info);
        in_addr a4{};
        bool have4 = net::ResolveIPv4(host, &a4);
        std::string text6 = have4 ? std::string() : net::IPv6NumericText(host);
        if (!have4 && text6.empty()) break;
        if (!table.Valid(table.FindById(args.id))) break;
        if (!have4) {
          CloseSessionSocket(*s);
          host = text6;
          s->Set(&ServerSession::current_host, host);
          ipv6 = true;
          continue;  // restart the attempt over IPv6
        }
        host = net::DottedText(a4);
        s->Set(&ServerSession::current_host, host);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        sin.sin_addr = a4;
        std::memcpy(&addr, &sin, sizeof sin);
        addr_len = sizeof sin;
        platform::MutexLock lock(s->mutex);
        s->addr4 = sin;
      }
      // f. connecting
      n = table.FindById(args.id);
      if (!table.Valid(n)) break;
      slot->active.store(0);
      Show(n, config::Msg(94, {host}), colours.info);
      s->startup_done.store(0);
      SetIndicator(n, core::ConnectionState::Connecting);
      // g. connect (directly: every connection method does so while there are no proxies)
      int rc;
      if (addr_len == 0) {
        net::SetLastError(11001);
        rc = -1;
      } else {
        rc = sock->ConnectTimeout(reinterpret_cast<sockaddr*>(&addr), addr_len, kConnectTimeoutMs);
      }
      n = table.FindById(args.id);
      if (rc < 0 || !table.Valid(n)) break;
      // h. connected
      if (config::Read(settings::kAutoIdent))
        if (!StartIdent().empty()) StartIdent().CallAll(ipv6, s->Get(&ServerSession::email));
      sockaddr_storage peer{};
      sock->PeerAddress(&peer);
      const std::string peer_text = ipv6 ? host : net::AddressText(peer);
      const unsigned peer_port = net::Port(peer);
      Show(n, config::Msg(249, {peer_text, peer_port}), colours.ok);
      Beep(settings::kBeepConnect, settings::kBeepConnectFile);
      s->connected.store(1);
      SetIndicator(n, core::ConnectionState::Connected);
      // i. secure transport when the user asked for it: this attempt is secure or it fails (never
      // plain text). The retry counter is given back only by a registration that lasted.
      if (s->secure_requested.load() && !StartServerTls(n, *s, entered, port)) break;
      // j. register
      slot->SetName(host);
      if (!core::Headless()) {
        core::WindowInfo info = slot->Info(n);
        platform::UiLoop::Get().Post([info] { core::Current().RenameWindow(info); });
      }
      Event("OnConnect", host + " " + peer_text + " " + std::to_string(peer_port), n);
      SendRegistration(n, *s);
      WatchConnection(n);
      slot->active.store(1);
      // k. read until the connection ends
      auto live = s->Socket();
      if (live && ReceiveLoop(live, s) == ReceiveEnd::kConnectionEnded) EndOfConnection(args.id, s);
      else if (!live) {
        net::SetLastError(0);  // taken away by a disconnect before the loop began: no error of the system
        EndOfConnection(args.id, s);
      }
      return;
    }
    // 4. failure
    n = table.FindById(args.id);
    slot = table.Slot(n);
    if (slot && !slot->closing.load())
      ShowConnectionError(n, config::Msg(95) + net::ErrorSuffix(net::LastError()), colours.error);
    if (slot && s->reconnect.load()) {
      s->failed_attempts.fetch_add(1);
      int c = g_retry_counter.fetch_sub(1) - 1;
      if (c > 0) continue;
    }
    ResetRetryCounter();
    return;
  }
}
}  // namespace

int RetryCounter() { return g_retry_counter.load(); }
void ResetRetryCounter() { g_retry_counter.store(MaxReconnect()); }

void CloseSessionSocket(ServerSession& s) {
  auto sock = s.ExchangeSocket(nullptr);
  if (s.secure.exchange(0)) {
    const int32_t h = s.secure_handle.exchange(0);
    tls::Shutdown(h);
    if (sock) sock->Close();
    tls::Close(h);
  } else if (sock) {
    sock->Close();
  }
}

void StartConnection(int n, std::string_view host_override, uint16_t port_override) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot || slot->kind != kServerWindow) return;
  ThreadArgs args{slot->id, std::string(host_override.substr(0, 999)), port_override};
  auto handle = platform::StartThread("ServerThread", platform::kDefaultStack,
                                      [args = std::move(args)] { ConnectionThread(args); });
  platform::MutexLock lock(slot->mutex);
  slot->connection_thread = std::move(handle);
}

void Disconnect(int n) {
  auto s = WindowTable::Get().Session(n);
  if (!s) return;
  std::string quit = "QUIT :" + CleanProtocolText(config::Read(settings::kQuitMessage)) + "\r\n";
  SendImmediately(quit, n);
  // Shutting the socket down wakes the receive loop, which then reports the end of the connection.
  if (auto sock = s->Socket()) sock->Close();
  Beep(settings::kBeepDisconnect, settings::kBeepDisconnectFile);
  Event("OnDisconnect", "", n);
  s->connected.store(0);
}

// ---- own addresses --------------------------------------------------------------------------------

namespace {
bool IpAny() { return platform::ini::ReadInt("up.ini", "debug", "IPAny", 1) == 1; }

uint32_t LocalAddressOf(int n) {
  auto s = WindowTable::Get().Session(n);
  if (!s) return 0;
  auto sock = s->Socket();
  sockaddr_storage a{};
  if (!sock || !sock->LocalAddress(&a) || a.ss_family != AF_INET) return 0;
  return reinterpret_cast<sockaddr_in*>(&a)->sin_addr.s_addr;
}

uint32_t SeenAddress(int n) {
  auto s = WindowTable::Get().Session(n);
  in_addr a{};
  if (s && net::ResolveIPv4(s->Get(&ServerSession::seen_address), &a)) return a.s_addr;
  return 0;
}

uint32_t AddressOfName(const std::string& text) {
  in_addr a{};
  return net::ResolveIPv4(text, &a) ? a.s_addr : 0;
}

// The proxy rule and the host-name rule shared by the bind and notify addresses. On Debian the own
// host name usually resolves to 127.0.1.1, which peers cannot reach: then the server connection's
// local address is the better answer.
uint32_t FallbackAddress(int n) {
  if (config::Read(settings::kProxyEnabled) == 1 && config::Read(settings::kProxyIp) == 1 && Valid(n))
    return LocalAddressOf(n);
  in_addr a{};
  if (net::FirstAddressOfHostName(&a)) {
    if ((ntohl(a.s_addr) >> 24) == 127) {
      if (uint32_t local = LocalAddressOf(n)) return local;
    }
    return a.s_addr;
  }
  inet_pton(AF_INET, "127.0.0.1", &a);
  return a.s_addr;
}

std::string LocalAddressText6(int n) {
  auto s = WindowTable::Get().Session(n);
  if (!s) return {};
  auto sock = s->Socket();
  sockaddr_storage a{};
  if (!sock || !sock->LocalAddress(&a)) return {};
  if (a.ss_family == AF_INET) return "::" + net::AddressText(a);
  return net::AddressText(a);
}

std::string SeenText(int n) {
  auto s = WindowTable::Get().Session(n);
  return s ? s->Get(&ServerSession::seen_address) : std::string();
}

std::string IPv6ByRule(int n, const std::string& rule, bool with_ipany) {
  if (with_ipany && (rule.empty() || rule == "*") && IpAny()) return "0";
  if (rule == "*") return LocalAddressText6(n);
  if (rule == "?") return SeenText(n);
  if (!rule.empty()) {
    if (rule.find(':') != std::string::npos) return rule;
    std::string t = net::IPv6NumericText(rule);
    return t.empty() ? SeenText(n) : t;
  }
  std::string host = net::HostName();
  if (!host.empty() && !net::IPv6NumericText(host).empty()) return host;
  return "::1";
}
}  // namespace

uint32_t OwnBindAddress(int n) {
  if (auto s = WindowTable::Get().Session(n))
    if (uint32_t o = s->bind4_override.load()) return o;
  std::string my = config::Read(settings::kMyIp);
  if ((my.empty() || my == "*") && IpAny()) return 0;
  if (my == "*") return Valid(n) ? LocalAddressOf(n) : 0;
  if (my == "?") return SeenAddress(n);
  if (!my.empty()) return AddressOfName(my);
  return FallbackAddress(n);
}

uint32_t OwnNotifyAddress(int n) {
  if (auto s = WindowTable::Get().Session(n))
    if (uint32_t o = s->notify4_override.load()) return o;
  std::string my = config::Read(settings::kMyNotifyIp);
  if (my == "*") return LocalAddressOf(n);
  if (my == "?") return SeenAddress(n);
  if (my == "^") return AddressOfName(config::Read(settings::kUpnpIp));
  if (!my.empty()) return AddressOfName(my);
  return FallbackAddress(n);
}

std::string OwnIPv6BindAddress(int n) {
  if (auto s = WindowTable::Get().Session(n)) {
    std::string o = s->Get(&ServerSession::bind6_override);
    if (!o.empty()) return o;
  }
  std::string v6 = config::Read(settings::kMyNotifyIp6);
  if (!v6.empty()) return v6;
  return IPv6ByRule(n, config::Read(settings::kMyIp), true);
}

uint32_t ConnectionAddress(int n) { return LocalAddressOf(n); }
std::string ConnectionAddress6(int n) { return LocalAddressText6(n); }

std::string OwnIPv6NotifyAddress(int n) {
  if (auto s = WindowTable::Get().Session(n)) {
    std::string o = s->Get(&ServerSession::notify6_override);
    if (!o.empty()) return o;
  }
  std::string v6 = config::Read(settings::kMyNotifyIp6);
  if (!v6.empty()) return v6;
  return IPv6ByRule(n, config::Read(settings::kMyNotifyIp), false);
}

// ---- line splitting ------------------------------------------------------------------------------

void LineSplitter::Feed(std::string_view chunk, const std::function<void(std::string_view)>& on_line) {
  constexpr std::size_t kMaxText = kBuffer - 2;  // room for the LF and the original terminator
  // Appends bytes of the current line, dropping NULs and whatever passes the buffer.
  auto append = [this](std::string_view part) {
    while (!part.empty() && !overflow_) {
      std::size_t nul = part.find('\0');
      std::string_view piece = part.substr(0, nul);
      std::size_t room = kMaxText - buffer_.size();
      if (piece.size() > room) {
        buffer_.append(piece.substr(0, room));
        overflow_ = true;
        return;
      }
      buffer_.append(piece);
      if (nul == std::string_view::npos) return;
      part.remove_prefix(nul + 1);
    }
  };
  while (!chunk.empty()) {
    const std::size_t lf = chunk.find('\n');
    if (lf == std::string_view::npos) {
      append(chunk);
      return;
    }
    append(chunk.substr(0, lf));
    buffer_ += '\n';
    overflow_ = false;
    on_line(buffer_);
    buffer_.clear();  // keeps its capacity: no allocation per line
    chunk.remove_prefix(lf + 1);
  }
}

// ---- placeholder dispatcher ------------------------------------------------------------------------

void DefaultDispatch(int server_window, std::string_view line) {
  line = text::StripLineEnd(line);
  if (text::StartsWithNoCase(line, "PING ")) {
    Send(server_window, ProtocolLine("PONG", line.substr(5)), LineKind::kReply);
  }
  core::ShowLine(server_window, line, config::Colours().text);
}

IdentListeners& StartIdent() {
  static IdentListeners listeners;
  return listeners;
}

}  // namespace vanta::sessions
