// The record of one server connection, owned by its server window.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vanta::platform::net {
class Socket;
}

namespace vanta::sessions {

// Texts are read and written under `mutex` (use Get/Set); flags and numbers are atomics; the send
// state has its own mutex, held from the first look at the queue to the end of the write, so lines
// from different threads never interleave on the wire.
struct ServerSession {
  // Limits of the text fields (bytes including the terminating NUL of the original buffers).
  static constexpr std::size_t kName = 100, kQuoted = 200, kHost = 300, kAddress = 1000, kPerform = 1000;
  static constexpr std::size_t kQueue = 10000, kLineBuffer = 10000;

  mutable std::mutex mutex;
  std::string list_entry_name;        // server-list entry name
  std::string full_name;              // last USER parameter
  std::string quoted_local_host;      // "\"host\"", second USER parameter
  std::string quoted_server_address;  // "\"address\"", third USER parameter
  std::string user_name;              // e-mail address up to its '@', first USER parameter
  std::string email;
  std::string nick;
  std::string own_user_mode_text;     // as last reported by the server
  std::string password;               // PASS is sent when non-empty
  std::string user_modes;             // mode text sent after registration
  std::string perform;                // lines separated by CR LF, run after registration
  std::string oper_name, oper_password, admin_oper_name, admin_oper_password;
  std::string current_host;           // host (or literal address) of the current attempt
  std::string address_as_entered;
  std::string address_list;           // hosts separated by single spaces
  std::string seen_address;           // own address as seen by the server
  std::string own_user_host;          // "user@host" the server puts in front of the own relayed lines
  std::string last_invitation;
  std::string bind6_override, notify6_override;
  std::string entered_host;           // host of the current attempt as given, before resolution
  // The certificate last refused as untrusted, for the command that accepts it (none: empty).
  struct RefusedCertificate {
    std::string host;         // as given: the name the trust list keeps it under
    uint16_t port = 0;
    std::string fingerprint;  // SHA-256, "AB:CD:..."
    bool offered = false;     // the user was asked about it already (retries do not ask again)
  } refused_certificate;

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
  std::shared_ptr<platform::net::Socket> socket;  // under mutex
  std::atomic<int> socket_number{0};
  sockaddr_in addr4{};   // under mutex
  sockaddr_in6 addr6{};  // under mutex

  // Outgoing lines and flood state (send_queue.cpp), all under send_mutex. Lines wait in two
  // queues: the ordinary ones in arrival order, then the automatic queries (each pending once).
  // Released lines go to the wire: the line being written (wire_done bytes of it are out) and the
  // protocol replies, which pass every queued line. Only the thread that set `writing` touches the
  // wire line; it writes without the lock and never waits for the socket.
  std::mutex send_mutex;
  std::deque<std::string> send_queue;   // lines held back by the flood delay, in arrival order
  std::size_t send_queue_bytes = 0;
  std::deque<std::string> query_queue;  // automatic queries, after every ordinary line
  std::size_t query_queue_bytes = 0;
  bool send_queue_active = false;
  uint32_t last_send_time = 0;          // tick of the last released line; 0 = long ago
  std::deque<std::string> replies;      // replies owed to the server, ahead of the queues
  std::size_t replies_bytes = 0;
  std::string wire;
  std::size_t wire_done = 0;
  std::weak_ptr<platform::net::Socket> wire_socket;  // the connection the wire's bytes are meant for
  bool writing = false;
  std::condition_variable writing_done;  // signalled when `writing` clears
  uint32_t blocked_since = 0;           // tick since the socket took nothing more (0 = it takes)

  // Connection watch (connection_watch.cpp): registration time-out, own PING when idle, lag.
  std::atomic<uint32_t> connect_tick{0};   // registration lines sent
  std::atomic<uint32_t> welcome_tick{0};   // the server's welcome arrived (0 = not yet)
  std::atomic<uint32_t> receive_tick{0};   // data last arrived
  std::atomic<uint32_t> own_ping_tick{0};  // our PING awaits its answer since (0 = none)
  std::atomic<int32_t> lag_ms{-1};         // the last measured round trip of our PING (-1 = none yet)
  // Reconnect back-off: attempts in a row that failed or whose registration did not last.
  std::atomic<int32_t> failed_attempts{0};
  std::atomic<uint8_t> auto_reconnect{0};  // the next connection thread is an automatic reconnect
  std::atomic<uint8_t> retries_spent{0};   // the ended connection used the last retry: no reconnect

  std::string Get(std::string ServerSession::*field) const {
    std::lock_guard lock(mutex);
    return this->*field;
  }
  void Set(std::string ServerSession::*field, std::string value) {
    std::lock_guard lock(mutex);
    this->*field = std::move(value);
  }
  std::shared_ptr<platform::net::Socket> Socket() const {
    std::lock_guard lock(mutex);
    return socket;
  }
  // Replaces the socket (nullptr = none); returns the old one.
  std::shared_ptr<platform::net::Socket> ExchangeSocket(std::shared_ptr<platform::net::Socket> s);
};

// A session for `address` (one or more hosts separated by blanks) filled the way registration
// needs it: user name from the e-mail address, quoted local host and server address.
std::shared_ptr<ServerSession> MakeSession(std::string_view address, uint16_t port, std::string_view nick,
                                           std::string_view email, std::string_view full_name,
                                           std::string_view password = "");

}  // namespace vanta::sessions
