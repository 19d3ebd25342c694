// The PONG delay after a burst of channel-mode changes: the real `vanta` binary against a loopback
// server played by this program.
//
// The bench starts vanta as a child (--ui=stdio, a fresh VANTA_HOME with the shipped preferences, so
// a flood delay of 500 ms), registers it and joins it to #flood. Then, round after round, it measures
// the time from writing "PING :x" to reading the client's "PONG :x" twice: on a quiet connection, and
// right after 500 "MODE #flood +m"/"-m" lines from an operator (timed from the first mode line
// written, so the client's work on the burst counts). It also counts the "MODE #flood" queries the
// client sends per burst. Every wait ends after `limit` seconds.
//
// Usage: bench_pong_delay [rounds [limit]]      (default 5 rounds, 30 s)
// The client binary is $VANTA_BIN, else `vanta` next to this executable.

#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flood_peer.h"

namespace {

using flood::Clock;
using flood::Fd;
using flood::Peer;

constexpr int kModes = 500;
std::chrono::milliseconds g_wait_limit{30000};

std::string ClientBinary() {
  if (const char* b = std::getenv("VANTA_BIN"); b && *b) return b;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "vanta";
  return (self.parent_path() / "vanta").string();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the peer until `done` holds or the limit passes; false on a lost connection or the limit.
template <class Done, class OnLine>
bool PumpUntil(Peer& peer, Done done, OnLine on_line, std::chrono::milliseconds limit = g_wait_limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    if (!peer.Pump(static_cast<int>(std::min<long long>(left, 50)), on_line)) return false;
  }
  return true;
}

void Settle(Peer& peer, std::chrono::milliseconds how_long, std::size_t* modes_seen) {
  PumpUntil(
      peer, [] { return false; },
      [&](const std::string& l) {
        if (l == "MODE #flood") ++*modes_seen;
      },
      how_long);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int limit = argc > 2 ? std::atoi(argv[2]) : 30;
  if (rounds < 1 || rounds > 1000 || limit < 1 || limit > 3600) {
    std::fprintf(stderr, "usage: %s [rounds [limit]]   (rounds 1..1000, limit 1..3600 seconds)\n", argv[0]);
    return 2;
  }
  g_wait_limit = std::chrono::seconds(limit);
  ::signal(SIGPIPE, SIG_IGN);
  const std::string binary = ClientBinary();
  if (::access(binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "client binary not found: %s (set VANTA_BIN)\n", binary.c_str());
    return 2;
  }

  int port = 0;
  Fd listener = flood::ListenLoopback(&port);
  flood::TempDir home("vanta-pong");
  if (!listener.valid() || home.path().empty()) {
    std::fprintf(stderr, "cannot listen or make a folder\n");
    return 1;
  }
  int in_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return 1;
  Fd stdin_read(in_pipe[0]), stdin_write(in_pipe[1]);
  const std::string connect = "127.0.0.1:" + std::to_string(port);
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull < 0 || ::dup2(stdin_read.get(), 0) < 0 || ::dup2(devnull, 1) < 0) _exit(127);
    ::setenv("VANTA_HOME", home.path().c_str(), 1);
    std::vector<std::string> args = {binary, "--ui=stdio", "--connect", connect, "--nick", "bench"};
    std::vector<char*> argv_c;
    for (auto& a : args) argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    ::execv(binary.c_str(), argv_c.data());
    _exit(127);
  }
  stdin_read.Reset();
  auto finish = [&](int rc) {
    stdin_write.Reset();  // the stdio front end quits at the end of its input
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return rc;
      ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return rc;
  };

  pollfd lp{listener.get(), POLLIN, 0};
  if (::poll(&lp, 1, 30000) <= 0) return finish(1);
  Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!conn.valid()) return finish(1);
  ::fcntl(conn.get(), F_SETFL, ::fcntl(conn.get(), F_GETFL) | O_NONBLOCK);
  int one = 1;
  ::setsockopt(conn.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Peer peer(std::move(conn));

  bool nick = false, user = false;
  if (!PumpUntil(
          peer, [&] { return nick && user; },
          [&](const std::string& l) {
            nick = nick || l.rfind("NICK ", 0) == 0;
            user = user || l.rfind("USER ", 0) == 0;
          })) {
    std::fprintf(stderr, "no registration\n");
    return finish(1);
  }
  peer.Queue(
      ":irc.bench 001 bench :Welcome bench!b@h\r\n"
      ":irc.bench 004 bench irc.bench x o o\r\n"
      ":irc.bench 005 bench CHANTYPES=# PREFIX=(ov)@+ :are supported by this server\r\n"
      ":irc.bench 376 bench :End of MOTD\r\n"
      ":bench!b@h JOIN :#flood\r\n"
      ":irc.bench 353 bench = #flood :bench @op\r\n"
      ":irc.bench 366 bench #flood :End of NAMES list\r\n");
  std::size_t modes_seen = 0;
  Settle(peer, std::chrono::milliseconds(4000), &modes_seen);  // the lines after the welcome go out

  std::string burst;
  for (int i = 0; i < kModes; ++i) burst += i % 2 ? ":op!o@h MODE #flood -m\r\n" : ":op!o@h MODE #flood +m\r\n";

  std::vector<double> idle, after, queries;
  for (int r = 0; r < rounds; ++r) {
    for (int pass = 0; pass < 2; ++pass) {
      const std::string token = (pass ? "modes-" : "idle-") + std::to_string(r);
      bool ponged = false;
      modes_seen = 0;
      const auto start = Clock::now();
      if (pass) peer.Queue(burst);
      peer.Queue("PING :" + token + "\r\n");
      const bool ok = PumpUntil(
          peer, [&] { return ponged; },
          [&](const std::string& l) {
            if (l == "MODE #flood") ++modes_seen;
            if (l.rfind("PONG ", 0) == 0 && l.find(token) != std::string::npos) ponged = true;
          });
      const double ms = Ms(Clock::now() - start);
      if (!ok) {
        std::printf("round %d: no PONG %s within %d s\n", r + 1, pass ? "after the burst" : "on a quiet connection",
                    limit);
        return finish(1);
      }
      (pass ? after : idle).push_back(ms);
      // The query the burst asked for leaves one flood delay later.
      Settle(peer, std::chrono::milliseconds(1500), &modes_seen);
      if (pass) queries.push_back(static_cast<double>(modes_seen));
    }
  }

  std::printf("pong_delay: %s, %d rounds, %d mode changes per burst, flood delay of the shipped preferences\n",
              binary.c_str(), rounds, kModes);
  std::printf("%-34s %10s %10s\n", "", "median ms", "max ms");
  std::printf("%-34s %10.2f %10.2f\n", "PONG on a quiet connection", Median(idle),
              *std::max_element(idle.begin(), idle.end()));
  std::printf("%-34s %10.2f %10.2f\n", "PONG after 500 mode changes", Median(after),
              *std::max_element(after.begin(), after.end()));
  std::printf("ratio after/quiet (medians): %.1f;  MODE #flood queries per burst: median %.0f, max %.0f\n",
              Median(after) / std::max(Median(idle), 0.001), Median(queries),
              *std::max_element(queries.begin(), queries.end()));
  return finish(Median(after) < 100.0 ? 0 : 1);
}
