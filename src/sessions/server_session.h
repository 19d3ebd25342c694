// The record of one server connection, owned by its server window.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "sessions/attachments.h"

namespace vanta::platform::net {
class Socket;
}

namespace vanta::sessions {

// Texts are read and written under `mutex` (use Get/Set); flags and numbers are atomics; the send
// state has its own mutex, `send_mutex`. The thread that writes the wire line does so with the lock
// released (the `writing` flag keeps other threads off the wire), so lines from different threads
// never interleave and no lock is held across a socket call. Where both locks are held, `send_mutex`
// is taken first.
struct ServerSession {
  // Limits of the text fields (bytes including the terminating NUL of the original buffers).
  static constexpr std::size_t kName = 100, kQuoted = 200, kHost = 300, kAddress = 1000, kPerform = 1000;
  static constexpr std::size_t kQueue = 10000, kLineBuffer = 10000;

  // The records other subsystems keep for this session (sessions/attachments.h).
  AttachmentStore attachments;

  mutable platform::Mutex mutex;
  // The texts: under `mutex`.
  std::string list_entry_name VANTA_GUARDED_BY(mutex);        // server-list entry name
  std::string full_name VANTA_GUARDED_BY(mutex);              // last USER parameter
  std::string quoted_local_host VANTA_GUARDED_BY(mutex);      // "\"host\"", second USER parameter
  std::string quoted_server_address VANTA_GUARDED_BY(mutex);  // "\"address\"", third USER parameter
  std::string user_name VANTA_GUARDED_BY(mutex);              // e-mail address up to its '@', first USER parameter
  std::string email VANTA_GUARDED_BY(mutex);
  std::string nick VANTA_GUARDED_BY(mutex);
  std::string own_user_mode_text VANTA_GUARDED_BY(mutex);     // as last reported by the server
  std::string password VANTA_GUARDED_BY(mutex);               // PASS is sent when non-empty
  std::string user_modes VANTA_GUARDED_BY(mutex);             // mode text sent after registration
  std::string perform VANTA_GUARDED_BY(mutex);                // lines separated by CR LF, run after registration
  std::string oper_name VANTA_GUARDED_BY(mutex);
  std::string oper_password VANTA_GUARDED_BY(mutex);
  std::string admin_oper_name VANTA_GUARDED_BY(mutex);
  std::string admin_oper_password VANTA_GUARDED_BY(mutex);
  std::string current_host VANTA_GUARDED_BY(mutex);           // host (or literal address) of the current attempt
  std::string address_as_entered VANTA_GUARDED_BY(mutex);
  std::string address_list VANTA_GUARDED_BY(mutex);           // hosts separated by single spaces
  std::string seen_address VANTA_GUARDED_BY(mutex);           // own address as seen by the server
  // "user@host" the server puts in front of the own relayed lines.
  std::string own_user_host VANTA_GUARDED_BY(mutex);
  std::string last_invitation VANTA_GUARDED_BY(mutex);
  std::string bind6_override VANTA_GUARDED_BY(mutex);
  std::string notify6_override VANTA_GUARDED_BY(mutex);
  std::string entered_host VANTA_GUARDED_BY(mutex);           // host of the current attempt as given, before resolution
  // The message of the last AWAY sent on this session (empty: none, or the user came back); sent
  // again after a reconnect while the session is away.
  std::string away_message VANTA_GUARDED_BY(mutex);
  // The certificate last refused as untrusted, for the command that accepts it (none: empty).
  struct RefusedCertificate {
    std::string host;         // as given: the name the trust list keeps it under
    uint16_t port = 0;
    std::string fingerprint;  // SHA-256, "AB:CD:..."
    bool offered = false;     // the user was asked about it already (retries do not ask again)
  } refused_certificate VANTA_GUARDED_BY(mutex);

  std::atomic<uint8_t> reconnect{0};
  std::atomic<uint8_t> registered{0};
  std::atomic<uint8_t> ircx{0}, oper{0}, admin_oper{0};
  std::atomic<int32_t> connection_method{0};  // 0 proxy when the settings say so, 1 always proxy, 2 direct
  // The user asked for secure transport: every attempt is secure or fails. `secure` only says whether
  // the current connection runs through the library (set while it starts, cleared when it closes).
  std::atomic<uint8_t> secure_requested{0};
  std::atomic<uint8_t> secure{0};             // secure transport on
  std::atomic<int32_t> secure_handle{0};
  std::atomic<uint8_t> trust_prompt_open{0};  // the user is being asked about a refused certificate
  std::atomic<uint8_t> ipv6{0};
  std::atomic<uint8_t> connected{0};
  std::atomic<uint16_t> port{6667};
  std::atomic<uint8_t> show_numerics{1}, numeric_pending{0};
  std::atomic<uint8_t> away{0};
  std::atomic<uint8_t> startup_done{0};
  std::atomic<uint8_t> attempted{0};          // a connection was tried before: pause before the next
  std::atomic<uint32_t> bind4_override{0}, notify4_override{0};  // network order, 0 = none

  // The connection's socket; socket_number mirrors its descriptor (0 = none) for lock-free lookups.
  std::shared_ptr<platform::net::Socket> socket VANTA_GUARDED_BY(mutex);
  std::atomic<int> socket_number{0};
  sockaddr_in addr4 VANTA_GUARDED_BY(mutex) = {};
  sockaddr_in6 addr6 VANTA_GUARDED_BY(mutex) = {};

  // Outgoing lines and flood state (send_queue.cpp), all under send_mutex. Lines wait in three
  // queues, released in this order: the user's own lines (and the program's protocol lines) in
  // arrival order, then the lines of automatic sources (scripts, automatic answers, watch lists) in
  // arrival order, then the automatic queries (each pending once).
  // Released lines go to the wire: the line being written (wire_done bytes of it are out) and the
  // protocol replies, which pass every queued line. Only the thread that set `writing` touches the
  // wire line; it writes without the lock and never waits for the socket.
  platform::Mutex send_mutex VANTA_ACQUIRED_BEFORE(mutex);
  // The user's lines held back by the flood delay, in arrival order.
  std::deque<std::string> send_queue VANTA_GUARDED_BY(send_mutex);
  std::size_t send_queue_bytes VANTA_GUARDED_BY(send_mutex) = 0;
  // Automatic lines held back, in arrival order, each with the source that queued it. Each source
  // has a bound of its own (kSourceQueue bytes waiting), and all of them together kAutoQueue.
  static constexpr std::size_t kSourceQueue = kQueue, kAutoQueue = 8 * kQueue;
  struct AutoLine {
    std::string source;
    std::string line;
  };
  struct AutoSource {
    std::size_t bytes = 0;  // of its lines waiting
    bool told = false;      // the server window was told that its lines are dropped
  };
  std::deque<AutoLine> auto_queue VANTA_GUARDED_BY(send_mutex);
  std::size_t auto_queue_bytes VANTA_GUARDED_BY(send_mutex) = 0;
  // The sources with lines waiting (or told of a drop since their queue was last empty).
  std::map<std::string, AutoSource, std::less<>> auto_sources VANTA_GUARDED_BY(send_mutex);
  // Automatic queries, after every ordinary line.
  std::deque<std::string> query_queue VANTA_GUARDED_BY(send_mutex);
  std::size_t query_queue_bytes VANTA_GUARDED_BY(send_mutex) = 0;
  bool send_queue_active VANTA_GUARDED_BY(send_mutex) = false;
  uint32_t last_send_time VANTA_GUARDED_BY(send_mutex) = 0;      // tick of the last released line; 0 = long ago
  std::deque<std::string> replies VANTA_GUARDED_BY(send_mutex);  // replies owed to the server, ahead of the queues
  std::size_t replies_bytes VANTA_GUARDED_BY(send_mutex) = 0;
  std::string wire VANTA_GUARDED_BY(send_mutex);
  std::size_t wire_done VANTA_GUARDED_BY(send_mutex) = 0;
  // The connection the wire's bytes are meant for.
  std::weak_ptr<platform::net::Socket> wire_socket VANTA_GUARDED_BY(send_mutex);
  bool writing VANTA_GUARDED_BY(send_mutex) = false;
  std::condition_variable writing_done;  // signalled when `writing` clears
  // Tick since the socket took nothing more (0 = it takes).
  uint32_t blocked_since VANTA_GUARDED_BY(send_mutex) = 0;

  // Connection watch (connection_watch.cpp): registration time-out, own PING when idle, lag.
  std::atomic<uint32_t> connect_tick{0};   // registration lines sent
  std::atomic<uint32_t> welcome_tick{0};   // the server's welcome arrived (0 = not yet)
  std::atomic<uint32_t> receive_tick{0};   // data last arrived
  std::atomic<uint32_t> own_ping_tick{0};  // our PING awaits its answer since (0 = none)
  std::atomic<int32_t> lag_ms{-1};         // the last measured round trip of our PING (-1 = none yet)
  // When the last ISON left the send queue for the socket (0 = none yet): the notify list's lag is
  // measured from there, not from when the request was queued behind other lines.
  std::atomic<uint32_t> ison_left_tick{0};
  // Reconnect back-off: attempts in a row that failed or whose registration did not last.
  std::atomic<int32_t> failed_attempts{0};
  std::atomic<uint8_t> auto_reconnect{0};  // the next connection thread is an automatic reconnect
  std::atomic<uint8_t> retries_spent{0};   // the ended connection used the last retry: no reconnect

  // A copy of one of the texts above, and its replacement; each takes `mutex` for the one access.
  std::string Get(std::string ServerSession::*field) const VANTA_EXCLUDES(mutex) {
    platform::MutexLock lock(mutex);
    return this->*field;
  }
  void Set(std::string ServerSession::*field, std::string value) VANTA_EXCLUDES(mutex) {
    platform::MutexLock lock(mutex);
    this->*field = std::move(value);
  }
  std::shared_ptr<platform::net::Socket> Socket() const VANTA_EXCLUDES(mutex) {
    platform::MutexLock lock(mutex);
    return socket;
  }
  // Replaces the socket (nullptr = none); returns the old one.
  std::shared_ptr<platform::net::Socket> ExchangeSocket(std::shared_ptr<platform::net::Socket> s)
      VANTA_EXCLUDES(mutex);
};

// A session for `address` (one or more hosts separated by blanks) filled the way registration
// needs it: user name from the e-mail address, quoted local host and server address.
std::shared_ptr<ServerSession> MakeSession(std::string_view address, uint16_t port, std::string_view nick,
                                           std::string_view email, std::string_view full_name,
                                           std::string_view password = "");

}  // namespace vanta::sessions
