// The terminal front end's signal handling, which is process-wide (one terminal at a time):
// - The terminal modes found when the screen opens are kept; closing the screen puts them back.
// - A crash signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) writes the crash report
//   (platform/crash_report.h: the signal, the thread, the script file and line it ran) to
//   kCrashReportName in the program directory, writes the bytes that put the screen back (bracketed
//   paste and mouse reports off, attributes, cursor, the main screen) and restores the kept modes,
//   then the process dies of the signal as it would have. The handler calls nothing but open(2),
//   write(2), close(2), time(2), gettid and tcsetattr(3).
// - SIGWINCH is handed to the user-interface loop through a pipe: the loop drains it and runs the
//   resize callback.
// The terminal switches off the signal keys (raw mode): Ctrl+C, Ctrl+Z and Ctrl+\ arrive as keys.
// Every function here runs on the user-interface thread.
#pragma once

#include <functional>
#include <string_view>

namespace vanta::ui::terminal_signals {

// The crash report's file name in the program directory.
inline constexpr const char* kCrashReportName = "crash.txt";

// Keeps the descriptors and the modes the terminal has now (before the screen is set up).
void SaveModes(int in_fd, int out_fd);
// Puts the kept modes back on `in_fd` (the screen was closed).
void RestoreModes(int in_fd);
// The bytes the crash handler writes (at most 256 are kept); called once the screen is set up.
void SetRestoreSequence(std::string_view bytes);
// Forgets the restore bytes: a crash after the screen closed writes nothing.
void ClearRestoreSequence();

// Installs the SIGWINCH and crash handlers; `on_resize` runs on the user-interface loop after a
// SIGWINCH. Without a pipe for SIGWINCH only the crash handlers are installed.
void Install(std::function<void()> on_resize);
// Stops watching for SIGWINCH and puts the handlers found by Install back.
void Uninstall();

}  // namespace vanta::ui::terminal_signals
