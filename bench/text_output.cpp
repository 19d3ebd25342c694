// Window text output: one million typical channel lines through the code walker, AppendLine and
// ShowText from a worker thread, with allocations per line and the memory of a well-fed window.
//
//   bench_text_output [lines]
#include <ftw.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "config/file_set.h"
#include "output/show_text.h"
#include "output/appearance.h"
#include "core/parsed_line.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "core/frontend.h"

#include "text_lines.h"

// ---- allocation counting ----
namespace {
// Allocation counters, bumped by every replaced operator new on any thread; relaxed ordering is
// enough because only totals are read, between phases.
std::atomic<uint64_t> g_allocs{0};
std::atomic<uint64_t> g_alloc_bytes{0};
// A zero-byte request is turned into one byte so that malloc still hands back a usable pointer,
// and a failed malloc throws bad_alloc as the throwing operator new must.
void* Allocate(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  g_alloc_bytes.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Aligned requests go through posix_memalign, whose blocks may be released with free, so all
// delete forms below can share one path.
void* AllocateAligned(std::size_t n, std::align_val_t a) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  g_alloc_bytes.fetch_add(n, std::memory_order_relaxed);
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(a), n ? n : 1) != 0) throw std::bad_alloc();
  return p;
}
}  // namespace

// Replacing the global operators sends every allocation in the process, standard containers
// included, through the counters.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
// The nothrow forms turn the bad_alloc from Allocate into a null return.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try { return Allocate(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try { return Allocate(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
// Every delete variant ignores size and alignment and calls free, matching both malloc and
// posix_memalign.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace vanta;
using Clock = std::chrono::steady_clock;

using bench_text::MakeLines;
using bench_text::QuietFrontEnd;

// ru_maxrss is the peak for the whole process so far, in KiB on Linux, so the figure printed at
// the end covers all four phases.
long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Result {
  double seconds;
  uint64_t allocs;
};

// The allocation count is process-wide, so allocations made by other threads during the timed loop
// are included; allocations per line is that difference divided by count.
template <class F>
Result Measure(int count, F&& f) {
  const uint64_t a0 = g_allocs.load();
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) f(i);
  const auto t1 = Clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(), g_allocs.load() - a0};
}

// Each row is set against the walker's time: with the walker at 2 s and AppendLine at 5 s,
// AppendLine reads 2.50x, and the walker's own row always reads 1.00x.
void Report(const char* what, int count, const Result& r, double baseline_seconds) {
  std::printf("%-34s %10.0f lines/s  %6.2f allocations/line  %5.2fx the walker's time\n", what,
              count / r.seconds, static_cast<double>(r.allocs) / count, r.seconds / baseline_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument replaces the default of one million lines.
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  // mkdtemp rewrites the XXXXXX inside this array, so it must be writable, and dir points into it.
  char tmpl[] = "/tmp/vanta-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  platform::SetProgramDir(dir);
  config::SetProfileName("Administrator");
  // The program dir and profile are set first so that PrefIni lands in the temporary directory;
  // time stamps are switched on there.
  platform::ini::WriteString(config::PrefIni(), "MoreOptions", "TimeStamp", "1");
  auto& loop = platform::UiLoop::Get();
  loop.BindToCurrentThread();
  // The counting front end takes line notifications, so no drawing cost enters the timings.
  auto quiet = std::make_unique<QuietFrontEnd>();
  core::Install(std::move(quiet));
  output::InstallDisplayPort();

  sessions::CreateRequest server;
  server.name = "irc.bench.invalid";
  server.kind = sessions::kServerWindow;
  server.session = sessions::MakeSession("irc.bench.invalid", 6667, "bencher", "b@example.invalid", "Bench");
  const int s = sessions::WindowTable::Get().Create(server);
  sessions::CreateRequest chan;
  chan.name = "#bench";
  chan.kind = sessions::kChannelWindow;
  chan.owning_server = s;
  const int ch = sessions::WindowTable::Get().Create(chan);
  // The same request makes one fresh channel window per phase, so phases 3 and 4 do not grow the
  // view that phase 2 measures.
  const int ch2 = sessions::WindowTable::Get().Create(chan);
  const int ch3 = sessions::WindowTable::Get().Create(chan);
  if (s < 0 || ch < 0 || ch2 < 0) {
    std::fprintf(stderr, "could not create the windows\n");
    return 1;
  }

  const std::vector<std::string> lines = MakeLines();
  std::size_t total_bytes = 0;
  for (const auto& l : lines) total_bytes += l.size();
  std::printf("%d lines, %.1f bytes per line on average, time stamps on, trimming by size\n", count,
              static_cast<double>(total_bytes) / lines.size());

  // 1. The walker alone into a view trimmed like a window's.
  output::TextView bare;
  // The untimed warm-up lets buffers reach their working size before Measure starts.
  for (int i = 0; i < 2000; ++i) {  // warm the buffers
    output::LineFormat f;
    output::WalkOptions o;
    output::WalkLine(bare, lines[i % lines.size()], f, o);
  }
  Result walker = Measure(count, [&](int i) {
    output::LineFormat f;
    output::WalkOptions o;
    // Once the view reaches 30000 characters the first 10000 are dropped, keeping it between about
    // 20000 and 30000.
    if (bare.Length() >= 30000) bare.DeleteRange(0, 10000);
    output::WalkLine(bare, lines[i % lines.size()], f, o);
  });

  // 2. AppendLine on the user-interface thread.
  auto out = output::OutputOf(ch);
  std::size_t peak_view = 0;
  // The warm-up uses ShowText on this thread, with the server window as fallback.
  for (int i = 0; i < 2000; ++i) output::ShowText(ch, lines[i % lines.size()], s, 0);
  Result append = Measure(count, [&](int i) {
    output::ShowTextRequest r;
    r.window = ch;
    r.text = lines[i % lines.size()];
    r.fallback_window = s;
    output::AppendLine(r);
    // The view's memory is sampled when i is 0, 1024, 2048 and so on.
    if ((i & 1023) == 0) peak_view = std::max(peak_view, out->view.MemoryBytes());
  });

  // 3. ShowText from a worker thread while this thread runs the loop.
  std::atomic<bool> done{false};
  Result handover{};
  // The worker calls ShowText while this thread pumps the loop, so each line crosses from the
  // worker to the UI thread.
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) output::ShowText(ch2, lines[i % lines.size()], s, 0);
    handover = Measure(count, [&](int i) { output::ShowText(ch2, lines[i % lines.size()], s, 0); });
    done.store(true);
  });
  // The limit of 3600 * 1000 ms is one hour.
  loop.PumpUntil([&] { return done.load(); }, 3600 * 1000);
  worker.join();

  // 4. The whole way of a channel line: parsed, formatted with its template, shown from a worker.
  std::vector<std::string> raw;
  raw.reserve(lines.size());
  for (const auto& l : lines) {
    // Each line starts with the 4 bytes \x03, '1', \x02 and '<', so the nick runs from 4 to the
    // '>'. For "\x03" "1\x02<nab>\x02 hi", gt is 7, the nick is "nab" and gt + 3 skips ">\x02 " to
    // reach "hi".
    const std::size_t gt = l.find(">\x02 ");
    const std::string nick = l.substr(4, gt - 4);
    raw.push_back(":" + nick + "!user@host.example.invalid PRIVMSG #bench :" + l.substr(gt + 3) + "\r\n");
  }
  // The flag is reused from phase 3 and must be reset before the second worker starts.
  done.store(false);
  Result full{};
  std::thread formatter([&] {
    core::ParsedLine parsed;
    std::string text;
    auto one = [&](int i) {
      // parsed and text are reused across lines, and text is cleared each time so one line's
      // output does not carry into the next.
      core::ParseLine(raw[static_cast<std::size_t>(i) % raw.size()], &parsed);
      text.clear();
      output::FormatAppearance(ch3, output::kAppearMessage, text, parsed);
      output::ShowText(ch3, text, s, 0);
    };
    for (int i = 0; i < 2000; ++i) one(i);
    full = Measure(count, one);
    done.store(true);
  });
  loop.PumpUntil([&] { return done.load(); }, 3600 * 1000);
  formatter.join();

  Report("walker into a trimmed view", count, walker, walker.seconds);
  Report("AppendLine (UI thread)", count, append, walker.seconds);
  Report("ShowText from a worker thread", count, handover, walker.seconds);
  Report("parse + template + ShowText (worker)", count, full, walker.seconds);
  // These figures describe the phase 2 window.
  std::printf("window after %d lines: %zu characters, %zu runs, %zu bytes held by its view (peak %zu)\n", count,
              out->view.Length(), out->view.RunCount(), out->view.MemoryBytes(), peak_view);
  std::printf("process peak resident memory: %ld KiB\n", PeakRssKb());

  sessions::WindowTable::Get().ResetForTests();
  // FTW_DEPTH visits files before their directory, so remove empties each directory before
  // deleting it; FTW_PHYS leaves symbolic links unfollowed.
  nftw(dir, [](const char* f, const struct stat*, int, struct FTW*) { return ::remove(f); }, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
