/*
 * Prepares and writes the crash report that a signal handler produces. SetCrashReportPath and the
 * per-thread Note functions fill fixed buffers ahead of time. WriteCrashReport reads them without
 * allocating, gathers the signal, time and thread id into CrashFacts, formats them with
 * FormatCrashReport into a stack buffer and writes the result to the path. Each shared buffer's
 * length is set to zero before its bytes change and set again after, so a reader sees either an
 * empty text or a whole one.
 */
#include "platform/crash_report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace vanta::platform {

namespace {

// The path is written before any handler can read it, and again only by tests; the length is
// published last so a handler never sees a half-written path.
char g_path[kCrashPathMax + 1] = {};
// Zero means no path, and WriteCrashReport then writes nothing.
std::atomic<std::size_t> g_path_len{0};

// A thread's copy of a text, readable from a signal handler on that thread: the length is set to 0
// while the bytes change.
struct NoteBuffer {
  char text[kCrashTextMax];
  // Volatile so that the handler reads the stored length from memory.
  volatile std::size_t len;
};
// The initial-exec model lets these be reached from a handler without lazy allocation of thread
// storage.
__attribute__((tls_model("initial-exec"))) thread_local NoteBuffer t_file{{}, 0};
__attribute__((tls_model("initial-exec"))) thread_local NoteBuffer t_line{{}, 0};

void Note(NoteBuffer& b, std::string_view text) {
  b.len = 0;
  // The fences keep the compiler from moving the byte copies across the length stores, so a
  // handler that interrupts the copy sees length 0.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t n = text.size() < kCrashTextMax ? text.size() : kCrashTextMax;
  for (std::size_t i = 0; i < n; ++i) b.text[i] = text[i];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  b.len = n;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Appends to a fixed buffer; what does not fit is dropped.
struct Out {
  char* p;
  std::size_t cap;
  std::size_t len = 0;
  void Add(std::string_view s, bool clean = false) {
    for (char c : s) {
      if (len >= cap) return;
      const auto u = static_cast<unsigned char>(c);
      p[len++] = clean && (u < 0x20 || u == 0x7F) ? '?' : c;
    }
  }
  void Number(int64_t n) {
    char digits[24];
    std::size_t k = 0;
    const bool negative = n < 0;
    // Negates without overflow: for n = -5, -(n+1) = 4 and adding 1 gives 5; INT64_MIN gives 2^63.
    uint64_t v = negative ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0 && k < sizeof digits);
    if (negative) Add("-");
    while (k > 0) Add(std::string_view(&digits[--k], 1));
  }
};

}  // namespace

void SetCrashReportPath(std::string_view path) {
  // The length is cleared first, so a handler during the update sees no path rather than a mixed
  // one.
  g_path_len.store(0);
  const std::size_t n = path.size() < kCrashPathMax ? path.size() : kCrashPathMax;
  for (std::size_t i = 0; i < n; ++i) g_path[i] = path[i];
  g_path[n] = '\0';
  g_path_len.store(n);
}

void NoteScriptFile(std::string_view path) { Note(t_file, path); }
void NoteScriptLine(std::string_view line) { Note(t_line, line); }

std::size_t FormatCrashReport(const CrashFacts& f, char* out, std::size_t cap) {
  Out o{out, cap};
  o.Add("VantaIRC crash report\n");
  o.Add("signal: ");
  o.Number(f.signal);
  o.Add(" (");
  o.Add(SignalName(f.signal));
  o.Add(")\ntime: ");
  o.Number(f.time);
  o.Add("\nthread: ");
  o.Number(f.thread);
  o.Add(f.main_thread ? " (user-interface thread)\n" : " (worker thread)\n");
  o.Add("script file: ");
  o.Add(f.script_file.empty() ? std::string_view("-") : f.script_file, true);
  o.Add("\nscript line: ");
  o.Add(f.script_line.empty() ? std::string_view("-") : f.script_line, true);
  o.Add("\n");
  // If the buffer filled partway through a line, the output ends after the last newline; with no
  // newline at all, the length becomes 0.
  if (o.len == cap && cap > 0) {  // cut: end with the last whole line
    std::size_t end = cap;
    while (end > 0 && out[end - 1] != '\n') --end;
    o.len = end;
  }
  return o.len;
}

bool WriteCrashReport(int signal) {
  const std::size_t path_len = g_path_len.load();
  if (path_len == 0) return false;
  // open and write may change errno, so it is restored for the interrupted code.
  const int saved_errno = errno;
  CrashFacts f;
  f.signal = signal;
  f.time = static_cast<int64_t>(::time(nullptr));
  f.thread = static_cast<long>(::syscall(SYS_gettid));
  // A thread id equals the process id only on the process's first thread.
  f.main_thread = f.thread == static_cast<long>(::getpid());
  // Each length is read once, so the view and its length agree even if a Note call runs later.
  const std::size_t file_len = t_file.len, line_len = t_line.len;
  f.script_file = std::string_view(t_file.text, file_len);
  f.script_line = std::string_view(t_line.text, line_len);
  char text[kCrashTextMax * 2 + 256];
  const std::size_t n = FormatCrashReport(f, text, sizeof text);
  // O_NOFOLLOW makes open fail when a symbolic link sits at the path, and O_TRUNC replaces an
  // earlier report.
  const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = false;
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd, text + done, n - done);
      // An interrupted write is retried, and a zero-byte write ends the loop so it cannot spin.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ok = done == n;
    ::close(fd);
  }
  errno = saved_errno;
  return ok;
}

}  // namespace vanta::platform
