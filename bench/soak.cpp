// Soak: one real `vanta` process (stdio front end) with ten server windows on one local ngircd,
// each joined to a channel of its own that a scripted client floods, while lines are typed into
// the windows through vanta's standard input. It runs for a fixed time and fails when vanta
// dies, when a typed line is not seen in its channel or its answer is not shown, when vanta's
// resident memory keeps growing after the warm-up, or when vanta does not end cleanly at the end
// of its input (in the address-sanitizer build that exit includes LeakSanitizer's check).
//
//   bench_soak [--seconds N] [--windows N] [--rate LINES_PER_S] [--warmup S] [--margin-mb M]
//
//   --seconds 5      how long the flood runs (a manual soak: --seconds 3600)
//   --windows 10     server windows, one channel and one flooding client each
//   --rate 200       lines per second each flooding client sends (0: as fast as the socket takes)
//   --warmup S       time before the memory baseline is taken (default: a fifth of the run,
//                    at least 2 s, at most 300 s)
//   --margin-mb 8    growth allowed over the baseline, on top of 10 % of it
//
// How the typing reaches every window: typed lines go to the active window, and a channel window
// becomes active when it is joined. vanta runs with "OnKickDestroy" and "OnKickRejoin" on, so a
// kick from the channel's flooder (who is channel operator) closes the window and joins it again:
// the fresh window is active, and the lines typed next go there. Each rotation kicks the next
// channel, waits for the rejoin to show, types a few numbered lines and waits until the flooder
// has seen each one in its channel and vanta shows the flooder's answer in that window. The
// rotations keep windows being made and destroyed throughout the run.
//
// Memory: VmRSS of vanta from /proc every 250 ms. The baseline is the highest sample of the second
// half of the warm-up (every window's text has reached its trim size by then); the run fails when
// the lowest sample of the last tenth stays above baseline + 10 % + margin (except in a
// ThreadSanitizer build, see kMemoryJudged). Everything runs on 127.0.0.1; every wait is bounded.
// Exit status 0 pass, 1 fail, 77 skipped (ngircd missing).
// The vanta binary is $VANTA_BIN/vanta, else the one next to this program.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dynlib.h"
#include "platform/ini.h"
#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"

namespace {

// ThreadSanitizer's runtime keeps memory of its own for the threads and locks a program makes (every
// typed line runs in a thread of its own), and over a long run it grows however the program's own use
// behaves. A tsan run looks for races; memory growth is judged in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kMemoryJudged = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif
#else
constexpr bool kMemoryJudged = true;
#endif

using namespace vanta::test;
using namespace std::chrono_literals;

struct Options {
  double seconds = 5;
  int windows = 10;
  double rate = 200;
  double warmup = -1;
  double margin_mb = 8;
};

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto number = [&](double lo, double hi, double* out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      double v = std::strtod(argv[++i], &end);
      if (!end || *end || !(v >= lo && v <= hi)) return false;
      *out = v;
      return true;
    };
    double w = 0;
    bool ok = false;
    if (a == "--seconds") ok = number(1, 7 * 24 * 3600, &o->seconds);
    else if (a == "--rate") ok = number(0, 1e6, &o->rate);
    else if (a == "--warmup") ok = number(0, 24 * 3600, &o->warmup);
    else if (a == "--margin-mb") ok = number(0, 1 << 20, &o->margin_mb);
    else if (a == "--windows") {
      ok = number(1, 50, &w);
      o->windows = static_cast<int>(w);
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: %s [--seconds N] [--windows 1-50] [--rate LINES_PER_S] [--warmup S] [--margin-mb M]\n",
                   argv[0]);
      return false;
    }
  }
  if (o->warmup < 0) o->warmup = std::clamp(o->seconds / 5, 2.0, 300.0);
  if (o->warmup >= o->seconds) o->warmup = o->seconds / 2;
  return true;
}

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// vanta as a child with pipes on standard input and output (standard error joins the output).
// Output is consumed line by line; nothing of it is kept beyond a short tail for failure reports.
class Child {
 public:
  Child(const std::string& exe, const std::vector<std::string>& args, const std::string& home, bool input) {
    int in[2] = {-1, -1}, out[2];
    if ((input && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string env_home = "VANTA_HOME=" + home;
    pid_ = ::fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(input ? in[0] : null, 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::putenv(env_home.data());
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    if (input) {
      ::close(in[0]);
      stdin_ = in[1];
    }
    ::close(out[1]);
    stdout_ = out[0];
    ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    CloseInput();
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  pid_t pid() const { return pid_; }
  int out_fd() const { return stdout_; }
  void Type(const std::string& line) {
    std::string s = line + "\n";
    std::string_view v = s;
    while (stdin_ >= 0 && !v.empty()) {
      ssize_t n = ::write(stdin_, v.data(), v.size());
      if (n <= 0) break;
      v.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void CloseInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // Reads what is there and hands each complete line on; false at the end of the output.
  template <class F>
  bool Drain(F&& on_line) {
    char buf[65536];
    for (int rounds = 0; rounds < 64; ++rounds) {
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      pending_.append(buf, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t eol; (eol = pending_.find('\n', start)) != std::string::npos; start = eol + 1) {
        std::string_view line(pending_.data() + start, eol - start);
        Remember(line);
        on_line(line);
      }
      pending_.erase(0, start);
      if (pending_.size() > (1u << 20)) pending_.clear();
    }
    return true;
  }
  // Still running? Records the exit status once it has ended.
  bool Alive() {
    if (status_ >= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  // Exit status, -1 when it did not end within the timeout.
  int WaitExit(double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Alive() && Clock::now() < until) {
      pollfd p{stdout_, POLLIN, 0};
      ::poll(&p, 1, 50);
      Drain([](std::string_view) {});
    }
    Drain([](std::string_view) {});
    return status_;
  }
  std::string Tail() const {
    std::string s;
    for (const auto& l : tail_) s += "  | " + l + "\n";
    return s;
  }
  // Everything of the output kept whole: the sanitizer's reports.
  const std::string& reports() const { return reports_; }

 private:
  void Remember(std::string_view line) {
    if (line.find("Sanitizer") != std::string_view::npos || line.find("==") == 0 || !reports_.empty()) {
      if (reports_.size() < (1u << 20)) reports_.append(line).append("\n");
    }
    tail_.emplace_back(line.substr(0, 300));
    if (tail_.size() > 40) tail_.erase(tail_.begin());
  }
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  int status_ = -1;
  std::string pending_;
  std::vector<std::string> tail_;
  std::string reports_;
};

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// One flooding client: operator of its channel, sends lines at a steady rate without blocking,
// watches for vanta's typed lines and answers each.
struct Flooder {
  LineClient client;
  std::string nick, channel, vanta_nick;
  std::string out;     // not yet written
  std::string in;      // not yet a whole line
  uint64_t sent = 0;   // flood lines queued so far
  uint64_t dropped = 0;
  std::vector<std::string> typed_seen;  // typed lines seen since the last rotation

  void Queue(const std::string& line) {
    if (out.size() > (256u << 10)) {  // ngircd or vanta fell behind: skip instead of piling up
      ++dropped;
      return;
    }
    out += line;
    out += "\r\n";
  }
  bool Flush() {
    while (!out.empty()) {
      ssize_t n = ::send(client.fd(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads what arrived; false when the server closed the connection.
  bool Read() {
    char buf[16384];
    for (;;) {
      ssize_t n = ::recv(client.fd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      in.append(buf, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t eol; (eol = in.find('\n', start)) != std::string::npos; start = eol + 1) {
        std::string_view l(in.data() + start, eol - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        OnLine(l);
      }
      in.erase(0, start);
    }
  }
  void OnLine(std::string_view l) {
    if (l.rfind("PING ", 0) == 0) {
      Queue("PONG " + std::string(l.substr(5)));
      return;
    }
    // ":soakN!u@h PRIVMSG #chan :typed-..." from vanta: seen; answered in the channel.
    const std::string head = ":" + vanta_nick + "!";
    const std::string mid = " PRIVMSG " + channel + " :";
    if (l.rfind(head, 0) != 0) return;
    std::size_t at = l.find(mid);
    if (at == std::string_view::npos) return;
    std::string text(l.substr(at + mid.size()));
    typed_seen.push_back(text);
    Queue("PRIVMSG " + channel + " :ack " + text);
  }
  // A flood line: plain, coloured, bold, actions, notices and now and then a topic change.
  void FloodLine() {
    const uint64_t k = sent++;
    const std::string n = std::to_string(k);
    switch (k % 8) {
      case 0: Queue("PRIVMSG " + channel + " :\x03" "4,1red on black\x0f line " + n + " with a link http://127.0.0.1/" + n); break;
      case 1: Queue("PRIVMSG " + channel + " :\x01" "ACTION floods line " + n + "\x01"); break;
      case 2: Queue("NOTICE " + channel + " :notice " + n + " \x02" "bold\x02 \x1funderline\x1f"); break;
      case 3:
        if (k % 400 == 3) Queue("TOPIC " + channel + " :topic " + n);
        else Queue("PRIVMSG " + channel + " :" + std::string(40 + k % 200, 'x') + " " + n);
        break;
      default: Queue("PRIVMSG " + channel + " :flood line " + n + " from " + nick + " in " + channel); break;
    }
  }
};

int Run(const Options& o) {
  RealServer srv(ServerKind::Ngircd);
  if (!srv.available()) {
    std::printf("soak: skipped: %s\n", srv.skip_reason().c_str());
    return 77;
  }
  if (!srv.running()) {
    std::printf("soak: FAIL: ngircd did not start: %s\n", srv.error().c_str());
    return 1;
  }
  const char* bin = std::getenv("VANTA_BIN");
  const std::string exe = (bin && *bin ? std::string(bin) : vanta::platform::ExecutableDir()) + "/vanta";
  if (::access(exe.c_str(), X_OK) != 0) {
    std::printf("soak: FAIL: %s not found (set VANTA_BIN)\n", exe.c_str());
    return 1;
  }
  TempDir home;
  // A first start makes the program directory and the profile; the kick options go in before the
  // real run.
  {
    Child seed(exe, {"--ui=stdio"}, home.path(), false);
    if (seed.WaitExit(60) != 0) {
      std::printf("soak: FAIL: vanta did not set up its directory:\n%s", seed.Tail().c_str());
      return 1;
    }
  }
  const std::string pref = home.path() + "/USERS/Administrator/pref.ini";
  if (!vanta::platform::ini::WriteString(pref, "General", "OnKickDestroy", "1") ||
      !vanta::platform::ini::WriteString(pref, "General", "OnKickRejoin", "1")) {
    std::printf("soak: FAIL: cannot write %s\n", pref.c_str());
    return 1;
  }

  // The flooders join first, so each is operator of its channel.
  std::vector<std::unique_ptr<Flooder>> fl;
  for (int k = 0; k < o.windows; ++k) {
    auto f = std::make_unique<Flooder>();
    f->nick = "flood" + std::to_string(k);
    f->channel = "#soak" + std::to_string(k);
    f->vanta_nick = "soak" + std::to_string(k);
    if (!f->client.connect(Family::V4, srv.port(), 5s) || !f->client.register_as(f->nick, 10s)) {
      std::printf("soak: FAIL: flooder %d could not register: %s\n", k, f->client.error().c_str());
      return 1;
    }
    f->client.send_line("JOIN " + f->channel);
    if (!f->client.expect_line("* 366 *", 10s)) {
      std::printf("soak: FAIL: flooder %d could not join %s\n", k, f->channel.c_str());
      return 1;
    }
    fl.push_back(std::move(f));
  }

  Child vanta(exe, {"--ui=stdio"}, home.path(), true);
  if (vanta.pid() <= 0) {
    std::printf("soak: FAIL: cannot start %s\n", exe.c_str());
    return 1;
  }
  // What the output has shown lately, as flags the steps below wait on.
  std::string want;     // a line containing every part of want_parts, in the window want_window
  std::string want_window;
  std::vector<std::string> want_parts;
  bool want_met = false;
  std::vector<std::string> acks_shown;  // "ack ..." lines shown in the rotating window
  std::string ack_window;
  uint64_t lines_out = 0;
  std::vector<std::string> events;  // the latest joins, kicks and typed lines shown
  auto on_line = [&](std::string_view line) {
    ++lines_out;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view window = line.substr(0, tab), text = line.substr(tab + 1);
    if (!want_met && !want_parts.empty() && (want_window.empty() || window == want_window)) {
      std::size_t at = 0;
      bool all = true;
      for (const auto& p : want_parts) {
        at = text.find(p, at);
        if (at == std::string_view::npos) {
          all = false;
          break;
        }
        at += p.size();
      }
      want_met = all;
    }
    if (text.find("> typed ") != std::string_view::npos || text.find("has joined") != std::string_view::npos ||
        text.find("was kicked") != std::string_view::npos) {
      events.emplace_back(line.substr(0, 200));
      if (events.size() > 30) events.erase(events.begin());
    }
    if (!ack_window.empty() && window == ack_window) {
      std::size_t at = text.find("> ack ");
      if (at != std::string_view::npos) acks_shown.emplace_back(text.substr(at + 6));
    }
  };
  auto fail = [&](const std::string& why) {
    uint64_t queued = 0;
    for (auto& f : fl) queued += f->sent;
    std::printf("soak: FAIL: %s\n(flood lines queued so far %llu, lines vanta has shown %llu)\n"
                "last lines of vanta's output:\n%s",
                why.c_str(), static_cast<unsigned long long>(queued), static_cast<unsigned long long>(lines_out),
                vanta.Tail().c_str());
    std::printf("latest joins, kicks and typed lines shown:\n");
    for (const auto& e : events) std::printf("  | %s\n", e.c_str());
    if (!vanta.reports().empty()) std::printf("sanitizer report:\n%s", vanta.reports().c_str());
    return 1;
  };
  // Serves vanta's output and the flooders for up to `seconds`, until done() holds.
  auto pump = [&](double seconds, auto&& done, bool flood, double* next_flood, Clock::time_point t0) -> int {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    const double gap = o.rate > 0 ? 1.0 / o.rate : 0;
    for (;;) {
      if (done()) return 0;
      if (Clock::now() >= until) return 2;
      std::vector<pollfd> p;
      p.push_back({vanta.out_fd(), POLLIN, 0});
      for (auto& f : fl) p.push_back({f->client.fd(), static_cast<short>(POLLIN | (f->out.empty() ? 0 : POLLOUT)), 0});
      ::poll(p.data(), p.size(), 5);
      if (!vanta.Drain(on_line) || !vanta.Alive()) return 1;
      for (auto& f : fl)
        if (!f->Read() || !f->Flush()) return 3;
      if (flood) {
        // Each flooder keeps to its rate: it sends what the clock says is due (bounded per round).
        const double now = Since(t0);
        for (int burst = 0; burst < 64 && (gap == 0 || *next_flood <= now); ++burst) {
          for (auto& f : fl) f->FloodLine();
          *next_flood += gap;
          if (gap == 0 && fl[0]->out.size() > (64u << 10)) break;
        }
        if (gap > 0 && *next_flood < now - 1) *next_flood = now;  // fell behind: do not burst to catch up
      }
    }
  };
  auto expect = [&](const std::string& window, std::vector<std::string> parts) {
    want_window = window;
    want_parts = std::move(parts);
    want_met = false;
  };
  double next_flood = 0;
  const auto t_setup = Clock::now();

  // Ten server windows, each typed into: "/server" in the window active at the time (the previous
  // channel), then "/join" in the new server window once it is registered.
  for (int k = 0; k < o.windows; ++k) {
    const std::string nick = "soak" + std::to_string(k), chan = "#soak" + std::to_string(k);
    expect("", {"Welcome", nick + "!"});
    vanta.Type("/server 127.0.0.1 " + std::to_string(srv.port()) + " " + nick);
    int r = pump(60, [&] { return want_met; }, false, &next_flood, t_setup);
    if (r != 0) return fail("server window " + std::to_string(k) + " did not register (" + std::to_string(r) + ")");
    expect(chan, {nick + " (", "has joined " + chan});
    vanta.Type("/join " + chan);
    r = pump(60, [&] { return want_met; }, false, &next_flood, t_setup);
    if (r != 0) return fail(chan + " was not joined (" + std::to_string(r) + ")");
  }
  std::printf("soak: %d server windows on 127.0.0.1:%u set up in %.1f s; flooding %s lines/s per channel for %.0f s\n",
              o.windows, srv.port(), Since(t_setup), o.rate > 0 ? std::to_string(static_cast<int>(o.rate)).c_str() : "max",
              o.seconds);
  std::fflush(stdout);

  // The soak.
  struct Sample {
    double t;
    long kb;
  };
  std::vector<Sample> rss;
  const auto t0 = Clock::now();
  next_flood = 0;
  double next_sample = 0;
  int rotations = 0, typed = 0;
  uint64_t seq = 0;
  auto sample = [&] {
    const double t = Since(t0);
    if (t < next_sample) return;
    next_sample = t + 0.25;
    long kb = RssKb(vanta.pid());
    if (kb > 0) rss.push_back({t, kb});
  };
  int k = 0;
  while (Since(t0) < o.seconds) {
    Flooder& f = *fl[static_cast<std::size_t>(k)];
    const std::string nick = f.vanta_nick;
    // Kick: the window closes, vanta joins again, the new window is the active one.
    expect(f.channel, {nick + " (", "has joined " + f.channel});
    f.Queue("KICK " + f.channel + " " + nick + " :rotation " + std::to_string(rotations));
    auto sampled = [&](auto&& cond) {
      return [&, cond] {
        sample();
        return cond();
      };
    };
    int r = pump(60, sampled([&] { return want_met; }), true, &next_flood, t0);
    if (r == 1) return fail("vanta ended during the soak");
    if (r != 0) return fail("no rejoin of " + f.channel + " after the kick (" + std::to_string(r) + ")");
    // Type a few lines into it: each must reach the channel and the flooder's answer must show.
    f.typed_seen.clear();
    acks_shown.clear();
    ack_window = f.channel;
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
      lines.push_back("typed " + std::to_string(seq++) + " into " + f.channel);
      vanta.Type(lines.back());
    }
    typed += 3;
    auto all_in = [&](const std::vector<std::string>& got) {
      for (const auto& l : lines)
        if (std::find(got.begin(), got.end(), l) == got.end()) return false;
      return true;
    };
    r = pump(60, sampled([&] { return all_in(f.typed_seen) && all_in(acks_shown); }), true, &next_flood, t0);
    if (r == 1) return fail("vanta ended during the soak");
    if (r != 0) {
      std::string why = "typed lines in " + f.channel + ": seen in the channel " +
                        std::to_string(f.typed_seen.size()) + "/3, answers shown " + std::to_string(acks_shown.size()) +
                        "/3";
      for (const auto& s : f.typed_seen) why += "\n  seen: " + s;
      return fail(why);
    }
    ack_window.clear();
    ++rotations;
    k = (k + 1) % o.windows;
    // A short breath of pure flood between rotations.
    r = pump(0.2, sampled([] { return false; }), true, &next_flood, t0);
    if (r == 1) return fail("vanta ended during the soak");
    if (r == 3) return fail("a flooder lost its connection");
  }
  const double elapsed = Since(t0);
  uint64_t flood_lines = 0, dropped = 0;
  for (auto& f : fl) {
    flood_lines += f->sent;
    dropped += f->dropped;
  }

  // The end of input ends vanta: every window closes, and it must exit with 0.
  vanta.CloseInput();
  const int status = vanta.WaitExit(120);

  // Memory over time.
  long base = 0, end_low = 0, peak = 0;
  for (const auto& s : rss) {
    peak = std::max(peak, s.kb);
    if (s.t >= o.warmup / 2 && s.t <= o.warmup) base = std::max(base, s.kb);
  }
  const double tail_from = elapsed - std::max(elapsed - o.warmup, 0.0) / 10;
  for (const auto& s : rss)
    if (s.t >= tail_from) end_low = end_low == 0 ? s.kb : std::min(end_low, s.kb);
  const long allowed = base + base / 10 + static_cast<long>(o.margin_mb * 1024);
  std::printf("soak: %.1f s, %d rotations, %d lines typed and answered, %llu flood lines sent (%llu skipped), "
              "%llu lines shown\n",
              elapsed, rotations, typed, static_cast<unsigned long long>(flood_lines),
              static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(lines_out));
  std::printf("soak: VmRSS MiB: after warm-up (%.0f s) %.1f, end %.1f, peak %.1f, limit %.1f; samples:", o.warmup,
              base / 1024.0, end_low / 1024.0, peak / 1024.0, allowed / 1024.0);
  const std::size_t step = std::max<std::size_t>(1, rss.size() / 12);
  for (std::size_t i = 0; i < rss.size(); i += step) std::printf(" %.0fs:%.1f", rss[i].t, rss[i].kb / 1024.0);
  std::printf("\n");
  if (status != 0) {
    return fail(status < 0 ? "vanta did not end within 120 s of the end of its input"
                           : "vanta ended with status " + std::to_string(status));
  }
  if (base == 0 || end_low == 0) return fail("too few memory samples");
  if (end_low > allowed) {
    if (kMemoryJudged) return fail("resident memory grew after the warm-up");
    std::printf("soak: resident memory grew after the warm-up; not judged in a ThreadSanitizer build\n");
  }
  std::printf("soak: PASS\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  return Run(o);
}
