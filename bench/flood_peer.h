// The pieces the flood benchmarks share: a deterministic pool of channel lines
// (varied nick lengths, about 130 bytes a line, a third with colour codes,
// some CTCP ACTIONs, a few NOTICEs), the server side of one client connection,
// and a loopback listener on a free port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace flood {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A fresh folder under the temporary directory, removed with everything in it when the run ends.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vanta-bench") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (char* p = mkdtemp(tmpl.data())) path_ = p;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Small deterministic generator so every run floods the same text.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

inline std::string MakeNick(Rng& r) {
  static constexpr std::string_view kFirst = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ[]\\`_^{|}";
  static constexpr std::string_view kRest = "abcdefghijklmnopqrstuvwxyz0123456789-_[]";
  std::size_t len = 3 + r.Below(13);  // 3..15
  std::string n;
  n += kFirst[r.Below(kFirst.size())];
  while (n.size() < len) n += kRest[r.Below(kRest.size())];
  return n;
}

inline std::string MakeText(Rng& r, std::size_t target) {
  static const char* kWords[] = {"the",    "build",   "server", "is",     "down",  "again",  "lol",
                                 "anyone", "seen",    "that",   "patch",  "merge", "request", "works",
                                 "for",    "me",      "ok",     "brb",    "coffee", "netsplit", "ping",
                                 "latency", "channel", "topic", "really", "nice",  "thanks", "https://example.invalid/x"};
  constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  bool colours = r.Below(3) == 0;
  std::string t;
  while (t.size() < target) {
    if (!t.empty()) t += ' ';
    uint32_t roll = r.Below(20);
    if (colours && roll < 4) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\x03%02u", r.Below(16));
      t += buf;
      if (r.Below(2) == 0) {
        std::snprintf(buf, sizeof buf, ",%02u", r.Below(16));
        t += buf;
      }
    } else if (roll == 5) {
      t += '\x02';
    } else if (roll == 6) {
      t += '\x1F';
    }
    t += kWords[r.Below(kWordCount)];
    if (roll == 7) t += '\x0F';
  }
  return t;
}

// The people talking in a flooded channel: `count` distinct nicks of varied length.
inline std::vector<std::string> MakeCast(std::size_t count) {
  Rng r;
  r.s ^= 0x5DEECE66Dull;  // a stream of its own, so the cast does not shift the lines
  std::vector<std::string> cast;
  cast.reserve(count);
  while (cast.size() < count) {
    std::string nick = MakeNick(r);
    bool seen = false;
    for (const auto& c : cast) seen = seen || c == nick;
    if (!seen) cast.push_back(std::move(nick));
  }
  return cast;
}

// A pool of distinct lines for `channel`, cycled through while flooding;
// building them up front keeps the bench's own work out of the measured stream.
// The lines come from the nicks of `cast`, or with an empty cast from a new
// nick each.
inline std::vector<std::string> MakePool(std::size_t count, std::string_view channel = "#flood",
                                         const std::vector<std::string>& cast = {}) {
  Rng r;
  std::vector<std::string> pool;
  pool.reserve(count);
  const std::string chan(channel);
  for (std::size_t i = 0; i < count; ++i) {
    std::string nick = MakeNick(r);
    unsigned host = r.Below(1000);
    if (!cast.empty()) {
      std::size_t who = r.Below(static_cast<uint32_t>(cast.size()));
      nick = cast[who];
      host = static_cast<unsigned>(who);
    }
    std::string prefix = ":" + nick + "!" + nick.substr(0, 8) + "@host-" + std::to_string(host) + ".bench";
    uint32_t kind = r.Below(100);
    std::size_t head = prefix.size() + 20;
    std::size_t want = head < 130 ? 130 - head : 20;
    want = want * (70 + r.Below(61)) / 100;  // spread around the mean
    std::string line;
    if (kind < 4) {
      line = prefix + " NOTICE " + chan + " :" + MakeText(r, want);
    } else if (kind < 12) {
      line = prefix + " PRIVMSG " + chan + " :\x01" "ACTION " + MakeText(r, want) + "\x01";
    } else {
      line = prefix + " PRIVMSG " + chan + " :" + MakeText(r, want);
    }
    line += "\r\n";
    pool.push_back(std::move(line));
  }
  return pool;
}

// The server side of the one client connection (non-blocking socket).
class Peer {
 public:
  explicit Peer(Fd fd) : fd_(std::move(fd)) {}

  void Queue(std::string_view s) { out_.append(s); }
  std::size_t Pending() const { return out_.size() - out_pos_; }
  bool closed() const { return closed_; }
  int fd() const { return fd_.get(); }

  // One poll round of at most `timeout_ms`: writes what the socket takes,
  // reads what arrived, answers PINGs and hands every other line to `on_line`.
  template <class F>
  bool Pump(int timeout_ms, F&& on_line) {
    if (closed_) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    if (Pending() > 0) p.events |= POLLOUT;
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0) return errno == EINTR;
    if (rc == 0) return true;
    return Service(p.revents, on_line);
  }

  // The same for a caller that polls the socket itself (with POLLOUT while
  // Pending() > 0) together with other descriptors. False once closed.
  template <class F>
  bool Service(short revents, F&& on_line) {
    if (closed_) return false;
    if (revents & POLLOUT) {
      ssize_t w = ::send(fd_.get(), out_.data() + out_pos_, Pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        out_pos_ += static_cast<std::size_t>(w);
        written_ += static_cast<uint64_t>(w);
        if (out_pos_ == out_.size()) {
          out_.clear();
          out_pos_ = 0;
        } else if (out_pos_ > (1u << 20)) {
          out_.erase(0, out_pos_);
          out_pos_ = 0;
        }
      } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closed_ = true;
        return false;
      }
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[16384];
      ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closed_ = true;
        return false;
      }
      if (n > 0) in_.append(buf, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (;;) {
        std::size_t nl = in_.find('\n', start);
        if (nl == std::string::npos) break;
        std::string line = in_.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = nl + 1;
        if (line.rfind("PING ", 0) == 0) {
          Queue("PONG " + line.substr(5) + "\r\n");
        } else {
          on_line(line);
        }
      }
      in_.erase(0, start);
      if (in_.size() > (1u << 20)) in_.clear();  // a runaway line without an end
    }
    return true;
  }

  uint64_t written() const { return written_; }

 private:
  Fd fd_;
  std::string out_;
  std::size_t out_pos_ = 0;
  std::string in_;
  bool closed_ = false;
  uint64_t written_ = 0;
};

// Milliseconds left until `deadline`, at most 100 so callers look at the clock often.
inline int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 100 ? 100 : static_cast<int>(left);
}

// A listening socket on 127.0.0.1 and a port the kernel picked; invalid on failure.
inline Fd ListenLoopback(int* port) {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return listener;
  int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 1) != 0) {
    listener.Reset();
    return listener;
  }
  socklen_t alen = sizeof addr;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &alen);
  *port = ntohs(addr.sin_port);
  return listener;
}

}  // namespace flood
