// Window logs: AppendLine on the user-interface thread into a window that does not log, one that
// logs (its file kept open, one write per line), one with a protected log, and one whose lines are
// written by opening and closing the file around every line, side by side in rounds that take turns.
//
//   bench_logging [lines per variant]
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "config/options.h"
#include "core/frontend.h"
#include "output/logging.h"
#include "output/show_text.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

#include "text_lines.h"

namespace {

using namespace vanta;
using Clock = std::chrono::steady_clock;

using bench_text::MakeLines;
using bench_text::QuietFrontEnd;

// Gives the file's size in bytes, or -1 when stat fails, so a log that was never created prints as
// -1 rather than 0.
off_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  char tmpl[] = "/tmp/vanta-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  platform::SetProgramDir(dir);
  config::SetProfileName("Administrator");
  const std::string pref = config::PrefIni();
  // Time stamps and the log directory are written into the preferences before ReloadDirectories
  // runs, so config::LogDir below is read after both are set.
  platform::ini::WriteString(pref, "MoreOptions", "TimeStamp", "1");
  platform::ini::WriteString(pref, "General", "LogDir", "LOG");
  config::ReloadDirectories();
  auto& loop = platform::UiLoop::Get();
  // AppendLine is measured on the user-interface thread, so the loop is bound to this thread
  // before any window is made.
  loop.BindToCurrentThread();
  core::Install(std::make_unique<QuietFrontEnd>());
  output::InstallDisplayPort();
  output::InstallLogging();

  auto& table = sessions::WindowTable::Get();
  sessions::CreateRequest server;
  server.name = "irc.bench.invalid";
  server.kind = sessions::kServerWindow;
  server.session = sessions::MakeSession("irc.bench.invalid", 6667, "bencher", "b@example.invalid", "Bench");
  const int s = table.Create(server);
  auto channel = [&](const char* name) {
    sessions::CreateRequest r;
    r.name = name;
    r.kind = sessions::kChannelWindow;
    r.owning_server = s;
    return table.Create(r);
  };
  const int off = channel("#off");
  const int on = channel("#on");
  const int prot = channel("#protected");
  const int naive = channel("#reopen");
  // Create gives a negative index on failure; every window must exist before timing starts.
  if (s < 0 || off < 0 || on < 0 || prot < 0 || naive < 0) {
    std::fprintf(stderr, "could not create the windows\n");
    return 1;
  }
  const std::string log_dir = config::LogDir();
  const std::string on_file = log_dir + "/on.log", prot_file = log_dir + "/protected.log";
  const std::string naive_file = log_dir + "/reopen.log";
  // Anything other than 1 counts as failure; the protected log is started with the same flags as
  // the plain one plus bit 16.
  if (output::StartLogCommand(on, on_file, 2) != 1 || output::StartLogCommand(prot, prot_file, 2 | 16) != 1) {
    std::fprintf(stderr, "could not open the logs in %s\n", log_dir.c_str());
    return 1;
  }
  // The other way of writing a log: open, append and close around every line.
  auto& hooks = output::GetOutputHooks();
  std::string stripped;
  // Only the #reopen window leaves the normal path: every other window still goes through
  // WriteLog. `stripped` is captured by reference, so its buffer is reused from line to line.
  hooks.log_line = [&](int window, std::string_view line, std::size_t stamp_length) {
    if (window != naive) {
      output::WriteLog(window, line, stamp_length);
      return;
    }
    output::StripCodes(stripped, line, output::kStripAll);
    const int fd = ::open(naive_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // If open fails, the line is dropped silently, which shows up as a smaller per-line log size.
    if (fd < 0) return;
    if (::write(fd, stripped.data(), stripped.size()) < 0) std::fprintf(stderr, "write failed\n");
    ::close(fd);
  };

  const std::vector<std::string> lines = MakeLines();
  struct Variant {
    const char* what;
    int window;
    // Seconds add up over all rounds; each variant starts at zero.
    double seconds = 0;
  } variants[] = {{"logging off", off}, {"logging on (file kept open)", on},
                  {"protected log", prot}, {"open and close per line", naive}};
  auto run = [&](int window, int from, int n) {
    for (int i = from; i < from + n; ++i) {
      output::ShowTextRequest r;
      r.window = window;
      // The index wraps around the sample lines, so any count works with a sample set of any size.
      r.text = lines[static_cast<std::size_t>(i) % lines.size()];
      r.fallback_window = s;
      output::AppendLine(r);
    }
  };
  // The 2000 warm-up lines per variant are not timed, but they are written to the logs and
  // included in the printed sizes.
  for (auto& v : variants) run(v.window, 0, 2000);  // warm the buffers and the files

  const int rounds = 10;
  // Integer division: 200005 lines give 20000 per round and 200000 in total, which is why `total`
  // is recomputed below.
  const int per_round = count / rounds;
  // Inside each round the variants take turns, so a slow stretch of the machine is spread over all
  // four rather than landing on one.
  for (int round = 0; round < rounds; ++round) {
    for (auto& v : variants) {
      const auto t0 = Clock::now();
      run(v.window, round * per_round, per_round);
      v.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
  }

  const int total = per_round * rounds;
  std::printf("%d lines per variant in %d alternating rounds, time stamps on, log lines with a time prefix\n",
              total, rounds);
  // Every ratio is relative to the logging-off variant, so its own line always reads 1.00x.
  const double base = variants[0].seconds;
  for (const auto& v : variants)
    std::printf("AppendLine, %-30s %10.0f lines/s  %5.2fx the time of logging off\n", v.what, total / v.seconds,
                v.seconds / base);
  std::printf("log sizes: %lld bytes (kept open), %lld bytes (protected), %lld bytes (per-line open)\n",
              static_cast<long long>(FileSize(on_file)), static_cast<long long>(FileSize(prot_file)),
              static_cast<long long>(FileSize(naive_file)));

  table.ResetForTests();
  // FTW_DEPTH visits files before their folder so each remove succeeds; FTW_PHYS removes links
  // without following them.
  nftw(dir, [](const char* f, const struct stat*, int, struct FTW*) { return ::remove(f); }, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
