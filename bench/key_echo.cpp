// Key echo while a background channel is flooded: the real `vanta --ui=tui` on a pseudo terminal
// of this program, connected to a tiny loopback server that this program plays.
//
// The client registers, is joined to #flood (which becomes the active window) and is switched back
// to the server window with Alt+1, so #flood is a background window. Then, side by side in one
// run, the bench types characters into the input line at intervals, first with no flood and then
// while the server sends #flood `rate` lines a second (paced every millisecond) for `seconds`;
// last, for comparison, the same flood with #flood the window shown (Alt+2). The
// echo latency of a key is the time from writing it to the terminal until its UTF-8 bytes come out
// of the client's side of the terminal. Each key is a CJK character never typed before, so its
// bytes cannot be part of an escape sequence or of anything else on the screen.
//
// The pseudo terminal is read directly instead of polling a tmux pane: reading it gives the moment
// the client wrote the echo to microseconds, where every `tmux capture-pane` costs a process start
// of a few milliseconds and adds tmux's own parsing; what a terminal then needs to paint the cell
// is not the front end's doing.
//
// After the flood the server sends a PING; the time until its PONG shows how far the client was
// behind when the last line was sent. The bytes the client drew per key show that the flood in the
// background window does not redraw the screen (only the window list's activity mark changes).
//
//   bench_key_echo [seconds] [rate] [key interval ms]      (default: 10 10000 40)
// The client binary is $VANTA_BIN, else `vanta` next to this executable (use the release build).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flood_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using flood::Fd;
using flood::Peer;
using flood::TempDir;

using flood::Rng;

// Channel lines of ordinary length from many nicks, some with colours, built before the run.
std::vector<std::string> MakePool(std::size_t count) {
  static const char* kWords[] = {"the",   "build", "server",  "is",     "down",     "again", "lol",   "anyone",
                                 "seen",  "that",  "patch",   "merge",  "request",  "works", "for",   "me",
                                 "ok",    "brb",   "coffee",  "ping",   "latency",  "topic", "nice",  "thanks"};
  constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  Rng r;
  std::vector<std::string> pool;
  for (std::size_t i = 0; i < count; ++i) {
    std::string nick = "n";
    for (uint32_t k = 0, len = 3 + r.Below(9); k < len; ++k) nick += static_cast<char>('a' + r.Below(26));
    std::string text;
    const std::size_t want = 40 + r.Below(80);
    while (text.size() < want) {
      if (!text.empty()) text += ' ';
      if (r.Below(8) == 0) text += "\x03" + std::to_string(r.Below(16));
      text += kWords[r.Below(kWordCount)];
    }
    pool.push_back(":" + nick + "!u@host.bench PRIVMSG #flood :" + text + "\r\n");
  }
  return pool;
}

std::string ClientBinary() {
  if (const char* b = std::getenv("VANTA_BIN"); b && *b) {
    std::string p = b;
    if (std::filesystem::is_directory(p)) p += "/vanta";
    return p;
  }
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "vanta";
  return (self.parent_path() / "vanta").string();
}


struct Phase {
  std::vector<double> echo_ms;
  int missed = 0;  // keys not echoed within the limit
  uint64_t lines = 0;
  double seconds = 0;
  double catch_up_ms = -1;  // PING after the last line until its PONG
  std::size_t max_backlog = 0;  // bytes the socket had not taken yet
  uint64_t drawn_bytes = 0;     // what the client wrote to the terminal meanwhile
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

class Bench {
 public:
  Bench(int seconds, int rate, int interval_ms) : seconds_(seconds), rate_(rate), interval_ms_(interval_ms) {}

  int Run(const std::string& binary) {
    if (!Start(binary)) return 1;
    Phase quiet = Measure(false);
    Phase flood = Measure(true);
    // For comparison: the same flood into the window being looked at (drawn at the frame rate).
    WritePty("\x1b" "2");
    Settle(300);
    Phase shown = Measure(true);
    Stop();
    std::printf("key echo of vanta --ui=tui (%s), terminal %dx%d, a key every %d-%d ms\n", binary.c_str(), kCols,
                kRows, interval_ms_, interval_ms_ * 3 / 2);
    std::printf("%-22s %6s %10s %10s %10s %8s %10s %12s %12s\n", "", "keys", "median ms", "p95 ms", "max ms",
                "missed", "lines", "caught up", "drawn B/key");
    Print("no flood", quiet);
    char name[64];
    std::snprintf(name, sizeof name, "flood %d lines/s", rate_);
    Print(name, flood);
    Print("  into the shown window", shown);
    if (flood.lines > 0 && flood.seconds > 0)
      std::printf("flood: %llu lines in %.2f s (%.0f lines/s), most bytes waiting in the socket: %zu\n",
                  static_cast<unsigned long long>(flood.lines), flood.seconds,
                  static_cast<double>(flood.lines) / flood.seconds, flood.max_backlog);
    const double worst = flood.echo_ms.empty() ? 1e9 : Percentile(flood.echo_ms, 1.0);
    std::printf("target: every key echoed within 50 ms under the flood: %s\n",
                worst <= 50 && flood.missed == 0 ? "met" : "NOT met");
    return failed_ ? 1 : 0;
  }

 private:
  static constexpr int kCols = 120, kRows = 40;
  static constexpr int kKeyLimitMs = 2000;

  void Print(const char* name, const Phase& p) {
    char caught[32] = "-";
    if (p.catch_up_ms >= 0) std::snprintf(caught, sizeof caught, "%.1f ms", p.catch_up_ms);
    const double per_key = static_cast<double>(p.drawn_bytes) / static_cast<double>(std::max<std::size_t>(1, p.echo_ms.size()));
    std::printf("%-22s %6zu %10.2f %10.2f %10.2f %8d %10llu %12s %12.0f\n", name, p.echo_ms.size(),
                Percentile(p.echo_ms, 0.5), Percentile(p.echo_ms, 0.95), Percentile(p.echo_ms, 1.0), p.missed,
                static_cast<unsigned long long>(p.lines), caught, per_key);
  }

  bool Fail(const char* why) {
    std::fprintf(stderr, "key_echo: %s\n", why);
    failed_ = true;
    Stop();
    return false;
  }

  bool Start(const std::string& binary) {
    listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 1) != 0)
      return Fail("bind/listen failed");
    socklen_t alen = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &alen);
    const std::string connect = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    if (home_.path().empty()) return Fail("mkdtemp failed");

    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    int master = -1;
    pid_ = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid_ < 0) return Fail("forkpty failed");
    if (pid_ == 0) {
      ::setenv("VANTA_HOME", home_.path().c_str(), 1);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<std::string> args = {binary, "--ui=tui", "--connect", connect, "--nick", "bench"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      _exit(127);
    }
    pty_ = Fd(master);
    ::fcntl(pty_.get(), F_SETFL, ::fcntl(pty_.get(), F_GETFL) | O_NONBLOCK);

    // Accept the client; the terminal keeps being drained meanwhile.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    Fd conn;
    while (!conn.valid()) {
      if (Clock::now() > deadline) return Fail("the client did not connect");
      pollfd p[2] = {{listener_.get(), POLLIN, 0}, {pty_.get(), POLLIN, 0}};
      ::poll(p, 2, 50);
      if (p[1].revents) DrainPty();
      if (p[0].revents & POLLIN) conn = Fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      int status = 0;
      if (!conn.valid() && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return Fail("the client exited before connecting");
      }
    }
    ::fcntl(conn.get(), F_SETFL, ::fcntl(conn.get(), F_GETFL) | O_NONBLOCK);
    ::setsockopt(conn.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer_ = std::make_unique<Peer>(std::move(conn));

    bool nick = false, user = false;
    while (!(nick && user)) {
      if (Clock::now() > deadline) return Fail("no registration from the client");
      if (!Pump(50, [&](const std::string& l) {
            if (l.rfind("NICK ", 0) == 0) nick = true;
            if (l.rfind("USER ", 0) == 0) user = true;
          }))
        return Fail("the connection was lost during registration");
    }
    peer_->Queue(
        ":irc.bench 001 bench :Welcome to the bench network bench!b@h\r\n"
        ":irc.bench 004 bench irc.bench x o o\r\n"
        ":irc.bench 005 bench CHANTYPES=# PREFIX=(ov)@+ NETWORK=Bench :are supported by this server\r\n"
        ":irc.bench 376 bench :End of MOTD\r\n"
        ":bench!b@h JOIN :#flood\r\n"
        ":irc.bench 353 bench = #flood :bench alice bob\r\n"
        ":irc.bench 366 bench #flood :End of NAMES list\r\n");
    Settle(800);
    // #flood is the active window now: go back to the server window, so the flood is in the background.
    WritePty("\x1b" "1");
    Settle(500);
    return !failed_;
  }

  void Stop() {
    if (pid_ > 0) {
      WritePty("\x04");  // Ctrl+D on an empty line ends the program
      const auto until = Clock::now() + std::chrono::seconds(5);
      int status = 0;
      while (Clock::now() < until) {
        Pump(20, [](const std::string&) {});
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
      }
    }
  }

  void WritePty(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::write(pty_.get(), s.data(), s.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what the client drew; true when `needle` (if any) appeared in it.
  bool DrainPty(std::string_view needle = {}) {
    bool seen = false;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(pty_.get(), buf, sizeof buf);
      if (n <= 0) break;
      drawn_ += static_cast<uint64_t>(n);
      if (needle.empty()) continue;
      // Keep the end of the previous read: the needle may straddle two reads.
      tail_.append(buf, static_cast<std::size_t>(n));
      if (tail_.find(needle) != std::string::npos) seen = true;
      if (tail_.size() > 8) tail_.erase(0, tail_.size() - 8);
    }
    return seen;
  }

  // One round of waiting at most timeout_ms for the terminal or the socket.
  template <class F>
  bool Pump(int timeout_ms, F&& on_line, std::string_view needle = {}, bool* seen = nullptr) {
    pollfd p[2] = {{pty_.get(), POLLIN, 0}, {peer_ ? peer_->fd() : -1, POLLIN, 0}};
    if (peer_ && peer_->Pending() > 0) p[1].events |= POLLOUT;
    ::poll(p, 2, timeout_ms);
    if (p[0].revents) {
      const bool s = DrainPty(needle);
      if (seen && s) *seen = true;
    }
    if (peer_) {
      peer_->Service(p[1].revents, on_line);
      if (peer_->closed()) return false;
    }
    return true;
  }

  void Settle(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
      if (!Pump(10, [](const std::string&) {})) {
        Fail("the connection was lost");
        return;
      }
  }

  // The next key: a CJK character never typed before in this run.
  std::string NextKey() {
    const char32_t c = 0x4E00 + static_cast<char32_t>(typed_++ % 20000);
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
  }

  Phase Measure(bool flood) {
    Phase ph;
    if (failed_) return ph;
    static const std::vector<std::string> pool = MakePool(4096);
    Rng jitter;
    std::size_t next_line = 0;
    const uint64_t drawn_before = drawn_;
    const auto start = Clock::now();
    const auto flood_end = start + std::chrono::seconds(flood ? seconds_ : std::max(2, seconds_ / 3));
    auto next_key = start + std::chrono::milliseconds(100);
    std::string key;           // the key waiting for its echo
    Clock::time_point key_at;  // when it was written
    int on_line = 0;           // keys typed since the line was cleared
    bool ping = false, pong = false;
    Clock::time_point ping_at;
    auto lines = [&](const std::string& l) {
      if (l.rfind("PONG ", 0) == 0 && l.find("echo-done") != std::string::npos) pong = true;
    };
    for (;;) {
      const auto now = Clock::now();
      if (now >= flood_end && key.empty()) break;
      // Lines due by now at the rate, written every millisecond.
      if (flood && now < flood_end) {
        const double t = std::chrono::duration<double>(now - start).count();
        const auto due = static_cast<uint64_t>(t * rate_);
        while (ph.lines < due) {
          peer_->Queue(pool[next_line]);
          if (++next_line == pool.size()) next_line = 0;
          ++ph.lines;
        }
        ph.max_backlog = std::max(ph.max_backlog, peer_->Pending());
      }
      if (key.empty() && now >= next_key && now < flood_end) {
        if (on_line >= 40) {  // keep the input line short: clear it, unmeasured
          WritePty("\x15");
          on_line = 0;
          next_key = now + std::chrono::milliseconds(interval_ms_);
          continue;
        }
        key = NextKey();
        tail_.clear();
        key_at = Clock::now();
        WritePty(key);
        ++on_line;
      }
      bool seen = false;
      if (!Pump(flood ? 1 : 2, lines, key, &seen)) {
        Fail("the connection was lost");
        return ph;
      }
      if (!key.empty()) {
        const auto t = Clock::now();
        if (seen) {
          ph.echo_ms.push_back(Ms(t - key_at));
        } else if (t - key_at > std::chrono::milliseconds(kKeyLimitMs)) {
          ++ph.missed;
        } else {
          continue;
        }
        key.clear();
        next_key = t + std::chrono::milliseconds(interval_ms_ + static_cast<int>(jitter.Below(interval_ms_ / 2 + 1)));
      }
    }
    ph.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ph.drawn_bytes = drawn_ - drawn_before;
    // How far behind the client is: a PING after the last line.
    peer_->Queue("PING :echo-done\r\n");
    ping = true;
    ping_at = Clock::now();
    const auto until = ping_at + std::chrono::seconds(60);
    while (ping && !pong && Clock::now() < until)
      if (!Pump(5, lines)) break;
    if (pong) ph.catch_up_ms = Ms(Clock::now() - ping_at);
    WritePty("\x15");
    Settle(300);
    return ph;
  }

  int seconds_, rate_, interval_ms_;
  TempDir home_{"vanta-echo"};
  Fd listener_;
  Fd pty_;
  std::unique_ptr<Peer> peer_;
  pid_t pid_ = -1;
  bool failed_ = false;
  uint32_t typed_ = 0;
  uint64_t drawn_ = 0;
  std::string tail_;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int interval = argc > 3 ? std::atoi(argv[3]) : 40;
  if (seconds < 1 || seconds > 600 || rate < 1 || rate > 1000000 || interval < 1 || interval > 10000) {
    std::fprintf(stderr, "usage: %s [seconds 1..600] [lines/s 1..1000000] [key interval ms]\n", argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string binary = ClientBinary();
  if (::access(binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "client binary not found: %s (set VANTA_BIN)\n", binary.c_str());
    return 2;
  }
  Bench bench(seconds, rate, interval);
  return bench.Run(binary);
}
