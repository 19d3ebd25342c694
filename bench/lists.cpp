// Long lists in INI files: a watch list of "pref.ini" (the "Ignore" section, keys "1".."N") and a
// "server.ini" of N records, each edited and loaded the way the program does it.
//
//   watch list load:  the list read after the parsed-file cache was dropped (what a re-read after
//                     a change of the file costs, parse included)
//   watch list edit:  "/ignore -entry" of the entry in the middle (the later ones move down), then
//                     "/ignore entry" adding it back; each edit is one rewrite of the file
//   server list names: the cache dropped, then the names of the records (the file parsed)
//   server list load: the cache dropped, then the server-list page's read of every record by name,
//                     and the start-up check for auto-connect records
//   server list edit: the record in the middle stored, deleted (the later names move down) and
//                     stored again
//
// Sizes are given on the command line (default 1000 10000). Targets: an edit of a 10,000-entry list
// under 50 ms, its load under 200 ms. Each line gives the median wall-clock time of the repeats and
// this thread's CPU time beside it (a busy machine stretches the first, not the second); the last
// lines give the growth from the smallest size to the largest measured in this run: about the size
// ratio for a cost of one pass over the file, its square for a quadratic one.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/watch_commands.h"
#include "config/file_set.h"
#include "dispatch/watch_lists.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "sessions/server_list.h"

namespace ini = vanta::platform::ini;
namespace fs = std::filesystem;

namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Timing {
  double wall_ms = 0;  // median of the repeats
  double cpu_ms = 0;   // median of the repeats
};

// Runs `op` `repeats` times (fewer when one run takes seconds) and gives the medians.
Timing Measure(int repeats, const std::function<void()>& op) {
  std::vector<double> wall, cpu;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = CpuMs();
    op();
    cpu.push_back(CpuMs() - c0);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) break;
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

std::string Mask(int i) { return "nick" + std::to_string(i) + "!*@host" + std::to_string(i % 97) + ".example.net"; }

void WriteWatchList(const std::string& path, int n) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << "[General]\r\nDefaultNick=bench\r\n\r\n[Ignore]\r\n";
  for (int i = 1; i <= n; ++i) f << i << "=" << Mask(i) << "\r\n";
  f << "\r\n[Notify]\r\n1=friend\r\n";
}

std::string ServerName(int i) { return "Network " + std::to_string(i); }

void WriteServerList(const std::string& path, int n) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << "[Contents]\r\nNum=" << n << "\r\n";
  for (int i = 1; i <= n; ++i) f << "Name" << i << "=" << ServerName(i) << "\r\n";
  for (int i = 1; i <= n; ++i) {
    f << "\r\n[" << ServerName(i) << "]\r\nAddress=irc" << i << ".example.net irc" << i
      << "b.example.net\r\nPort=6667\r\nNick=bench\r\nEMail=bench@example.net\r\nName=Bench\r\nPassword=\r\n"
         "Invisible=1\r\nWallops=0\r\nServerMsg=0\r\nOtherFlags=\r\nExtended=0\r\nOperator=0\r\nOperUser=\r\n"
         "OperPass=\r\nAutoConnect=0\r\nAutoReConnect=1\r\nLocalProxy=0\r\nLocalProxyName=\r\nIsSSL=0\r\nGroup=Group "
      << i % 10 << "\r\nInit=\r\nModifier=\r\nConNotice=\r\nWeb=\r\n";
  }
}

// A file written moments ago is read again on every use until its time is old enough to be trusted;
// the program's files at start-up are older than that.
void Settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ini::FlushCache();
}

struct Result {
  int n = 0;
  Timing watch_load, watch_edit, server_names, server_load, server_edit;
};

bool RunSize(int n, Result* r) {
  r->n = n;
  const int repeats = 7;
  bool ok = true;

  const std::string pref = vanta::platform::ResolvePath(vanta::config::PrefIni());
  WriteWatchList(pref, n);
  Settle();
  std::size_t seen = 0;
  r->watch_load = Measure(repeats, [&] {
    ini::FlushCache();
    seen = vanta::dispatch::ReadListSection("Ignore").size();
  });
  ok = ok && seen == static_cast<std::size_t>(n);
  // Each round takes the entry in the middle of the list as it is then (the one added back goes to
  // the end), so every removal moves half the list.
  std::vector<std::string> masks;
  for (int i = 1; i <= n; ++i) masks.push_back(Mask(i));
  r->watch_edit = Measure(repeats, [&] {
    const std::string middle = masks[masks.size() / 2];
    masks.erase(masks.begin() + static_cast<std::ptrdiff_t>(masks.size() / 2));
    masks.push_back(middle);
    ok = vanta::commands::EditWatchList("Ignore", "-" + middle) == vanta::commands::ListEdit::kRemoved && ok;
    ok = vanta::commands::EditWatchList("Ignore", middle) == vanta::commands::ListEdit::kAdded && ok;
  });
  r->watch_edit.wall_ms /= 2;
  r->watch_edit.cpu_ms /= 2;
  ok = ok && vanta::dispatch::ReadListSection("Ignore") == masks;

  const std::string servers = vanta::platform::ResolvePath(vanta::sessions::ServerListPath());
  WriteServerList(servers, n);
  Settle();
  std::size_t listed = 0;
  r->server_names = Measure(repeats, [&] {
    ini::FlushCache();
    listed = vanta::sessions::ServerNames().size();
  });
  ok = ok && listed == static_cast<std::size_t>(n);
  std::size_t loaded = 0;
  r->server_load = Measure(repeats, [&] {
    ini::FlushCache();
    loaded = 0;
    for (const std::string& name : vanta::sessions::ServerNames())
      if (vanta::sessions::LoadServerRecord(name)) ++loaded;
    ok = !vanta::sessions::AnyAutoConnect() && ok;
  });
  ok = ok && loaded == static_cast<std::size_t>(n);
  // As above: the record in the middle of the list as it is then.
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back(ServerName(i));
  int round = 0;
  r->server_edit = Measure(repeats, [&] {
    const std::string middle = names[names.size() / 2];
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(names.size() / 2));
    names.push_back(middle);
    auto record = vanta::sessions::LoadServerRecord(middle);
    if (!record) {
      ok = false;
      return;
    }
    record->nick = "bench" + std::to_string(++round);
    ok = vanta::sessions::StoreServerRecord(*record).ok() && ok;
    ok = vanta::sessions::DeleteServerRecord(record->name).ok() && ok;
    ok = vanta::sessions::StoreServerRecord(*record).ok() && ok;
  });
  r->server_edit.wall_ms /= 3;
  r->server_edit.cpu_ms /= 3;
  ok = ok && vanta::sessions::ServerNames() == names;
  return ok;
}

void Print(const char* what, const Timing& t, double target_ms) {
  std::printf("  %-18s %10.2f ms wall %10.2f ms cpu   (target %.0f ms: %s)\n", what, t.wall_ms, t.cpu_ms, target_ms,
              t.wall_ms < target_ms ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000};

  char tmpl[] = "/tmp/vanta-bench-lists-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  vanta::platform::SetProgramDir(tmpl);

  std::vector<Result> results;
  bool ok = true;
  for (int n : sizes) {
    if (n < 2) continue;
    Result r;
    if (!RunSize(n, &r)) {
      std::fprintf(stderr, "size %d: an edit or a load did not give the expected list\n", n);
      ok = false;
    }
    // The targets are for 10,000 entries; smaller lists are held to the same.
    std::printf("%d entries:\n", n);
    Print("watch list load", r.watch_load, 200);
    Print("watch list edit", r.watch_edit, 50);
    Print("server list names", r.server_names, 200);
    Print("server list load", r.server_load, 200);
    Print("server list edit", r.server_edit, 50);
    results.push_back(r);
  }
  if (results.size() >= 2) {
    const Result& a = results.front();
    const Result& b = results.back();
    std::printf("growth from %d to %d entries (x%.0f), cpu time:\n", a.n, b.n, static_cast<double>(b.n) / a.n);
    auto growth = [](const char* what, const Timing& x, const Timing& y) {
      std::printf("  %-18s x%.1f\n", what, x.cpu_ms > 0 ? y.cpu_ms / x.cpu_ms : 0.0);
    };
    growth("watch list load", a.watch_load, b.watch_load);
    growth("watch list edit", a.watch_edit, b.watch_edit);
    growth("server list load", a.server_load, b.server_load);
    growth("server list edit", a.server_edit, b.server_edit);
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return ok ? 0 : 1;
}
