/*
 * Keeps the terminal's descriptors, saved modes, restore bytes and the SIGWINCH pipe in one
 * process-wide g_sig that both the handlers and the setup functions use. SaveModes and
 * SetRestoreSequence fill it before Install sets the handlers; the crash handler writes the
 * restore bytes and restores the modes before re-raising the signal. The SIGWINCH handler only
 * writes a byte to a pipe, and the user-interface loop reads it and calls the resize callback.
 * Uninstall puts the old handlers back and closes the pipe.
 */
#include "ui/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/crash_report.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"

namespace vanta::ui::terminal_signals {

namespace {

// What the handlers read; written only while they cannot run for this terminal yet (or any more).
struct SignalState {
  int out_fd = -1;
  int in_fd = -1;
  termios saved{};
  bool have_saved = false;
  // A fixed buffer, so the crash handler writes without allocating.
  char restore[256] = {};
  std::size_t restore_len = 0;
  int resize_pipe[2] = {-1, -1};
  // The handlers found by Install, put back by Uninstall.
  struct sigaction old_winch{}, old_crash[5]{};
};
SignalState g_sig;
constexpr int kCrashSignals[5] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void RestoreTerminalRaw() {
  if (g_sig.out_fd >= 0 && g_sig.restore_len > 0) {
    ssize_t n = write(g_sig.out_fd, g_sig.restore, g_sig.restore_len);
    (void)n;
  }
  // Modes are restored only if SaveModes managed to read them.
  if (g_sig.have_saved) tcsetattr(g_sig.in_fd, TCSANOW, &g_sig.saved);
}

extern "C" void OnCrashSignal(int sig) {
  platform::WriteCrashReport(sig);
  RestoreTerminalRaw();
  // With the default action back, re-raising makes the process end as the signal would have ended
  // it.
  signal(sig, SIG_DFL);
  raise(sig);
}

extern "C" void OnWinch(int) {
  // errno is saved because write may change it under the interrupted code.
  const int saved_errno = errno;
  if (g_sig.resize_pipe[1] >= 0) {
    char c = 'w';
    // The pipe is non-blocking: when it is full the write fails and is dropped, and a pending byte
    // already wakes the loop.
    ssize_t n = write(g_sig.resize_pipe[1], &c, 1);
    (void)n;
  }
  errno = saved_errno;
}

}  // namespace

void SaveModes(int in_fd, int out_fd) {
  g_sig.in_fd = in_fd;
  g_sig.out_fd = out_fd;
  g_sig.have_saved = tcgetattr(in_fd, &g_sig.saved) == 0;
}

void RestoreModes(int in_fd) {
  if (g_sig.have_saved) tcsetattr(in_fd, TCSANOW, &g_sig.saved);
}

void SetRestoreSequence(std::string_view bytes) {
  // Bytes beyond 256 are dropped.
  g_sig.restore_len = std::min(bytes.size(), sizeof g_sig.restore);
  memcpy(g_sig.restore, bytes.data(), g_sig.restore_len);
}

void ClearRestoreSequence() { g_sig.restore_len = 0; }

void Install(std::function<void()> on_resize) {
  // Non-blocking, so the handler never blocks and the drain loop ends once the pipe is empty.
  if (pipe2(g_sig.resize_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = OnWinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &g_sig.old_winch);
    platform::UiLoop::Get().Watch(g_sig.resize_pipe[0], [on_resize = std::move(on_resize)] {
      char buf[64];
      // Draining every pending byte makes several quick resizes run the callback once.
      while (read(g_sig.resize_pipe[0], buf, sizeof buf) > 0) {
      }
      if (on_resize) on_resize();
    });
  }
  if (!platform::ProgramDir().empty()) platform::SetCrashReportPath(platform::ProgramDir() + "/" + kCrashReportName);
  for (int i = 0; i < 5; ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnCrashSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND puts the default action back on entry, and SA_NODEFER lets the handler's own
    // raise be delivered at once.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(kCrashSignals[i], &sa, &g_sig.old_crash[i]);
  }
}

void Uninstall() {
  platform::UiLoop::Get().Unwatch(g_sig.resize_pipe[0]);
  sigaction(SIGWINCH, &g_sig.old_winch, nullptr);
  for (int i = 0; i < 5; ++i) sigaction(kCrashSignals[i], &g_sig.old_crash[i], nullptr);
  ::close(g_sig.resize_pipe[0]);
  ::close(g_sig.resize_pipe[1]);
  // Marked closed, so a late SIGWINCH writes nothing.
  g_sig.resize_pipe[0] = g_sig.resize_pipe[1] = -1;
}

}  // namespace vanta::ui::terminal_signals
