// Scripted IRC server for the side-by-side flood table (bench/flood): serves
// exactly one client on a free loopback port and measures it.
//
// It accepts the client, completes registration (an empty CAP LS answer when
// asked, 001 to 005, MOTD, 376), forces it into the channel (":nick!u@h JOIN",
// 353, 366), lets it settle (until the client has been quiet for the settle time), then streams N channel lines as fast as the socket
// takes them followed by "PING :flood-done-N". The figure is the time from the
// first flood line to the client's matching PONG.
//
// The client process is found as the owner of the other end of the connection
// (/proc/net/tcp and /proc/*/fd), so it does not matter how it was started (a
// direct child of the script, or inside tmux). Right after the PONG its CPU time
// (utime+stime of /proc/<pid>/stat) and peak RSS (VmHWM of /proc/<pid>/status)
// are read, before anyone stops it.
//
// Usage: bench_flood_server --lines N [--timeout S] [--port-file PATH]
//                           [--channel NAME] [--settle-ms MS] [--speakers K]
//                           [--go-file PATH] [--channels K]
// With --go-file the flood starts only once PATH exists (after the settle time).
// With --channels K the client is forced into K channels (NAME, NAME2 .. NAMEK) and the N lines go
// to them in turn, so each window gets N/K of them.
// The flood comes from K channel members (default 500; 0: a new nick on every
// line, none of them in the channel).
// Prints one line on stdout:
//   result ok lines=N seconds=S bytes=B pid=P cpu=C rss_kb=K
//   result fail reason=timeout|closed|no-client|setup stage=... pid=P

#include <dirent.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "flood_peer.h"

namespace {

using flood::Clock;
using flood::Fd;
using flood::Peer;
using flood::RemainingMs;

struct Options {
  std::size_t lines = 0;
  double timeout_s = 0;  // 0: 30 s plus one second per 2000 lines
  std::string port_file;
  std::string go_file;
  std::string channel = "#flood";
  int settle_ms = 1000;
  std::size_t speakers = 500;
  std::size_t channels = 1;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    char* end = nullptr;
    if (a == "--lines") {
      unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      if (!end || *end || n == 0 || n > 100000000ull) return false;
      o->lines = static_cast<std::size_t>(n);
    } else if (a == "--timeout") {
      double t = std::strtod(v.c_str(), &end);
      if (!end || *end || !(t > 0) || t > 86400) return false;
      o->timeout_s = t;
    } else if (a == "--port-file") {
      o->port_file = v;
    } else if (a == "--go-file") {
      o->go_file = v;
    } else if (a == "--channel") {
      if (v.empty() || v.size() > 50 || v.find_first_of(" ,\r\n\a") != std::string::npos) return false;
      o->channel = v;
    } else if (a == "--speakers") {
      unsigned long long k = std::strtoull(v.c_str(), &end, 10);
      if (!end || *end || k > 100000) return false;
      o->speakers = static_cast<std::size_t>(k);
    } else if (a == "--channels") {
      unsigned long long k = std::strtoull(v.c_str(), &end, 10);
      if (!end || *end || k == 0 || k > 100) return false;
      o->channels = static_cast<std::size_t>(k);
    } else if (a == "--settle-ms") {
      long ms = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || ms < 0 || ms > 60000) return false;
      o->settle_ms = static_cast<int>(ms);
    } else {
      return false;
    }
  }
  return o->lines > 0;
}

// Writes the port where the script finds it only once complete (write, then rename).
bool WritePortFile(const std::string& path, int port) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    if (!f) return false;
    f << port << "\n";
    if (!f) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int SocketPort(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return rc == 0 ? ntohs(a.sin_port) : -1;
}

// The inode of the client's end of our connection: the /proc/net/tcp entry whose
// local port is the client's and whose remote port is ours.
unsigned long ClientSocketInode(int conn_fd) {
  int client_port = SocketPort(conn_fd, true);
  int our_port = SocketPort(conn_fd, false);
  if (client_port < 0 || our_port < 0) return 0;
  std::ifstream f("/proc/net/tcp");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, st, queues, timer, retr, uid, timeout;
    unsigned long inode = 0;
    if (!(in >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    auto port_of = [](const std::string& addr) {
      std::size_t colon = addr.find(':');
      return colon == std::string::npos ? -1 : static_cast<int>(std::strtol(addr.c_str() + colon + 1, nullptr, 16));
    };
    if (port_of(local) == client_port && port_of(remote) == our_port && inode != 0) return inode;
  }
  return 0;
}

// The process holding socket `inode` open, 0 when none is visible to us.
pid_t SocketOwner(unsigned long inode) {
  if (inode == 0) return 0;
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end || pid <= 0 || pid == self) continue;
    std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[64];
      std::string link = fd_dir + "/" + f->d_name;
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (want == target) {
        found = static_cast<pid_t>(pid);
        break;
      }
    }
    ::closedir(fds);
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

struct Usage {
  bool ok = false;
  double cpu = 0;
  long hwm_kb = 0;
};

// CPU seconds (all threads, user plus system) and peak resident set of a live process.
Usage ReadUsage(pid_t pid) {
  Usage u;
  if (pid <= 0) return u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return u;
  std::istringstream in(text.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string t; in >> t;) fields.push_back(t);
  // After the command name: state is field 3, utime 14 and stime 15 (counting from 1).
  if (fields.size() < 13) return u;
  double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  u.cpu = (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) / ticks;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) u.hwm_kb = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  u.ok = true;
  return u;
}

int Fail(const char* reason, const char* stage, pid_t pid) {
  std::printf("result fail reason=%s stage=%s pid=%d\n", reason, stage, static_cast<int>(pid));
  std::fflush(stdout);
  return 1;
}

std::string Word(const std::string& line, std::size_t index) {
  std::istringstream in(line);
  std::string w;
  for (std::size_t i = 0; i <= index; ++i)
    if (!(in >> w)) return "";
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, &opt)) {
    std::fprintf(stderr,
                 "usage: %s --lines N [--timeout S] [--port-file PATH] [--channel NAME] [--settle-ms MS] [--speakers K] [--go-file PATH] [--channels K]\n",
                 argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const double timeout_s = opt.timeout_s > 0 ? opt.timeout_s : 30.0 + static_cast<double>(opt.lines) / 2000.0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeout_s * 1000));

  const auto cast = flood::MakeCast(opt.speakers);
  std::vector<std::string> channels{opt.channel};
  for (std::size_t i = 2; i <= opt.channels; ++i) channels.push_back(opt.channel + std::to_string(i));
  std::vector<std::vector<std::string>> pools;
  for (const auto& ch : channels) pools.push_back(flood::MakePool(4096, ch, cast));

  int port = 0;
  Fd listener = flood::ListenLoopback(&port);
  if (!listener.valid()) return Fail("setup", "listen", 0);
  if (!opt.port_file.empty() && !WritePortFile(opt.port_file, port)) return Fail("setup", "port-file", 0);
  std::fprintf(stderr, "flood server on 127.0.0.1:%d, %zu lines, timeout %.0f s\n", port, opt.lines, timeout_s);

  Fd conn;
  while (!conn.valid()) {
    int wait_ms = RemainingMs(deadline);
    if (wait_ms == 0) return Fail("no-client", "accept", 0);
    pollfd p{listener.get(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0) conn = Fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  listener.Reset();  // one client only
  ::fcntl(conn.get(), F_SETFL, ::fcntl(conn.get(), F_GETFL) | O_NONBLOCK);
  int one = 1;
  ::setsockopt(conn.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const unsigned long inode = ClientSocketInode(conn.get());
  Peer peer(std::move(conn));

  // Registration: NICK and USER, and CAP END when the client opened a CAP negotiation.
  std::string nick;
  bool got_user = false, cap_open = false;
  auto on_registration = [&](const std::string& l) {
    std::string cmd = Word(l, 0);
    if (cmd == "NICK") {
      nick = Word(l, 1);
      if (!nick.empty() && nick[0] == ':') nick.erase(0, 1);
    } else if (cmd == "USER") {
      got_user = true;
    } else if (cmd == "CAP") {
      std::string sub = Word(l, 1);
      if (sub == "LS") {
        cap_open = true;
        peer.Queue(":irc.bench CAP * LS :\r\n");
      } else if (sub == "REQ") {
        std::size_t colon = l.find(':');
        peer.Queue(":irc.bench CAP * NAK :" + (colon == std::string::npos ? std::string() : l.substr(colon + 1)) +
                   "\r\n");
      } else if (sub == "END") {
        cap_open = false;
      }
    }
  };
  while (nick.empty() || !got_user || cap_open) {
    if (RemainingMs(deadline) == 0) return Fail("timeout", "registration", 0);
    if (!peer.Pump(RemainingMs(deadline), on_registration)) return Fail("closed", "registration", 0);
  }
  const std::string& n = nick;
  peer.Queue(":irc.bench 001 " + n + " :Welcome to the bench network " + n + "!u@h\r\n" +
             ":irc.bench 002 " + n + " :Your host is irc.bench\r\n" +
             ":irc.bench 003 " + n + " :This server was created today\r\n" +
             ":irc.bench 004 " + n + " irc.bench bench-1 io ntklov\r\n" +
             ":irc.bench 005 " + n + " CHANTYPES=# PREFIX=(ov)@+ CHANMODES=b,k,l,nt NETWORK=Bench" +
             " CASEMAPPING=rfc1459 :are supported by this server\r\n" +
             ":irc.bench 375 " + n + " :- irc.bench Message of the day -\r\n" +
             ":irc.bench 372 " + n + " :- flood ahead\r\n" +
             ":irc.bench 376 " + n + " :End of MOTD\r\n");
  for (const std::string& c : channels) {
    peer.Queue(":" + n + "!u@h JOIN :" + c + "\r\n");
    // Everyone who talks is in the channel: the NAMES reply lists the whole cast.
    std::string names = n;
    for (const auto& who : cast) {
      if (names.size() + who.size() > 400) {
        peer.Queue(":irc.bench 353 " + n + " = " + c + " :" + names + "\r\n");
        names.clear();
      }
      if (!names.empty()) names += ' ';
      names += who;
    }
    peer.Queue(":irc.bench 353 " + n + " = " + c + " :" + names + "\r\n");
    peer.Queue(":irc.bench 366 " + n + " " + c + " :End of NAMES list\r\n");
  }
  // Settle: the flood starts once the client has sent nothing for settle-ms (its own requests
  // after the join have left its flood-control queue), and after ten times that at the latest.
  // Otherwise the PONG would measure how long the client's queued join traffic takes.
  const auto settle = std::chrono::milliseconds(opt.settle_ms);
  const auto settle_cap = Clock::now() + 10 * settle;
  auto settle_until = Clock::now() + settle;
  while (Clock::now() < settle_until && Clock::now() < settle_cap) {
    if (RemainingMs(deadline) == 0) return Fail("timeout", "settle", 0);
    if (!peer.Pump(RemainingMs(settle_until) + 1, [&](const std::string&) { settle_until = Clock::now() + settle; }))
      return Fail("closed", "settle", 0);
  }
  // Whoever drives the client may want to do something first (switch a terminal
  // client to the channel window): it tells us by creating the go file.
  if (!opt.go_file.empty()) {
    std::fprintf(stderr, "flood server: joined, waiting for %s\n", opt.go_file.c_str());
    struct stat st{};
    while (::stat(opt.go_file.c_str(), &st) != 0) {
      if (RemainingMs(deadline) == 0) return Fail("timeout", "go-file", 0);
      if (!peer.Pump(RemainingMs(deadline), [](const std::string&) {})) return Fail("closed", "go-file", 0);
    }
  }
  const pid_t pid = SocketOwner(inode);
  if (pid == 0) std::fprintf(stderr, "flood server: the client process is not visible; no CPU or RSS figures\n");

  // Flood, keeping about 256 KiB queued so the socket never waits on us.
  const std::string done = "flood-done-" + std::to_string(opt.lines);
  std::size_t sent = 0, next = 0;
  bool ping_queued = false, ponged = false;
  auto fill = [&] {
    while (sent < opt.lines && peer.Pending() < (256u << 10)) {
      const auto& pool = pools[sent % pools.size()];
      peer.Queue(pool[next % pool.size()]);
      if (sent % pools.size() == pools.size() - 1 && ++next == pool.size()) next = 0;
      ++sent;
    }
    if (sent == opt.lines && !ping_queued) {
      peer.Queue("PING :" + done + "\r\n");
      ping_queued = true;
    }
  };
  auto on_line = [&](const std::string& l) {
    if (l.rfind("PONG ", 0) == 0 && l.find(done) != std::string::npos) ponged = true;
  };
  fill();
  const uint64_t before = peer.written();
  const auto start = Clock::now();
  while (!ponged) {
    if (RemainingMs(deadline) == 0) return Fail("timeout", "flood", pid);
    if (!peer.Pump(RemainingMs(deadline), on_line)) return Fail("closed", "flood", pid);
    fill();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const Usage u = ReadUsage(pid);
  if (u.ok) {
    std::printf("result ok lines=%zu seconds=%.6f bytes=%llu pid=%d cpu=%.2f rss_kb=%ld\n", opt.lines, seconds,
                static_cast<unsigned long long>(peer.written() - before), static_cast<int>(pid), u.cpu, u.hwm_kb);
  } else {
    std::printf("result ok lines=%zu seconds=%.6f bytes=%llu pid=%d cpu=- rss_kb=-\n", opt.lines, seconds,
                static_cast<unsigned long long>(peer.written() - before), static_cast<int>(pid));
  }
  std::fflush(stdout);
  return 0;
}
