// Big channels through the whole dispatcher: the names reply of a channel of N members (353 lines as
// a server sends them, then 366), 5,000 joins into that channel, and a front end's look at the
// top of the nick list after every join (what a redraw reads). Run for 5,000, 50,000 and 100,000
// members in one process, so the ratios between the sizes show how the costs grow; absolute
// numbers depend on the machine. Target: the 50,000-name list and its 5,000 joins under 100 ms.
// Times are the thread's CPU time, so a busy machine that takes the processor away in between
// does not count; the wall-clock sum is printed beside them.
#include <ftw.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "config/options.h"
#include "core/frontend.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "output/show_text.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace {

using vanta::sessions::WindowTable;

constexpr int kJoins = 5000;
constexpr std::size_t kViewRows = 50;

// CPU time of this thread, and wall-clock time, in milliseconds.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The 353 lines of a channel of `members` nicks, at most about 400 bytes each, then the 366.
std::vector<std::string> NamesReply(int members) {
  std::vector<std::string> lines;
  const std::string head = ":irc.bench 353 me = #big :";
  std::string line = head;
  unsigned seed = 4242;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < members; ++i) {
    const unsigned r = next() % 100;
    const char* prefix = r < 2 ? "." : r < 10 ? "@" : r < 13 ? "%" : r < 25 ? "+" : "";
    std::string word = prefix + std::string("member") + std::to_string(next() % 1000) + "_" + std::to_string(i);
    if (line.size() + word.size() + 1 > 400) {
      lines.push_back(line + "\r\n");
      line = head;
    }
    if (line.size() > head.size()) line += ' ';
    line += word;
  }
  if (line.size() > head.size()) lines.push_back(line + "\r\n");
  lines.push_back(":irc.bench 366 me #big :End of /NAMES list.\r\n");
  return lines;
}

std::vector<std::string> Joins() {
  std::vector<std::string> lines;
  for (int i = 0; i < kJoins; ++i)
    lines.push_back(":joiner" + std::to_string(i) + "!~j@host-" + std::to_string(i % 250) + ".example.net JOIN :#big\r\n");
  return lines;
}

struct Figures {
  double names_ms = 0, joins_ms = 0, views_ms = 0, wall_ms = 0;
  std::size_t size = 0;
};

Figures Run(int members) {
  WindowTable::Get().ResetForTests();
  vanta::sessions::CreateRequest r;
  r.name = "irc.bench";
  r.kind = vanta::sessions::kServerWindow;
  r.session = vanta::sessions::MakeSession("irc.bench", 6667, "me", "me@example.invalid", "Bench");
  const int server = WindowTable::Get().Create(r);
  vanta::sessions::CreateRequest c;
  c.name = "#big";
  c.kind = vanta::sessions::kChannelWindow;
  c.owning_server = server;
  c.joined = true;
  const int channel = WindowTable::Get().Create(c);

  const std::vector<std::string> names = NamesReply(members);
  const std::vector<std::string> joins = Joins();
  Figures f;
  const double wall = WallMs();
  double start = CpuMs();
  for (const auto& l : names) vanta::dispatch::Dispatch(server, l);
  f.names_ms = CpuMs() - start;
  start = CpuMs();
  for (const auto& l : joins) vanta::dispatch::Dispatch(server, l);
  f.joins_ms = CpuMs() - start;
  f.wall_ms = WallMs() - wall;
  // A redraw after every join: the size of the list and the rows at its top.
  std::size_t seen = 0;
  start = CpuMs();
  for (int i = 0; i < kJoins; ++i) {
    const auto view = vanta::dispatch::NickListView(channel, 0, kViewRows);
    seen += view.size + view.entries.size() + static_cast<std::size_t>(view.widest);
  }
  f.views_ms = CpuMs() - start;
  f.size = vanta::dispatch::NickListView(channel, 0, 0).size;
  if (seen == 0) std::printf("(nothing read)\n");
  vanta::platform::UiLoop::Get().RunOnce(0);
  return f;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/vanta-bench-nicklist-XXXXXX";
  std::string home;
  if (const char* d = mkdtemp(tmpl)) home = d;
  vanta::platform::SetProgramDir(home);
  vanta::config::SetProfileName("Administrator");
  vanta::config::ResetOptionsToDefaults();
  vanta::core::Install(vanta::core::MakeHeadless());
  vanta::output::InstallDisplayPort();
  vanta::platform::UiLoop::Get().BindToCurrentThread();
  vanta::dispatch::InstallDispatcher();

  Run(1000);  // warm-up
  std::printf("%9s %11s %16s %10s %11s %16s %8s\n", "members", "names (ms)", "5000 joins (ms)", "sum (ms)",
              "sum (wall)", "5000 views (ms)", "listed");
  Figures base;
  for (int members : {5000, 50000, 100000}) {
    const Figures f = Run(members);
    if (members == 5000) base = f;
    std::printf("%9d %11.1f %16.1f %10.1f %11.1f %16.1f %8zu", members, f.names_ms, f.joins_ms,
                f.names_ms + f.joins_ms, f.wall_ms, f.views_ms, f.size);
    if (members != 5000 && base.names_ms + base.joins_ms > 0)
      std::printf("   (%.1f x the 5,000 channel)", (f.names_ms + f.joins_ms) / (base.names_ms + base.joins_ms));
    std::printf("\n");
  }

  WindowTable::Get().ResetForTests();
  nftw(home.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return ::remove(f); }, 16,
       FTW_DEPTH | FTW_PHYS);
  return 0;
}
