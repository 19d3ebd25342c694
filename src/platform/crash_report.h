// The crash report: a short text file the crash handler writes when the program dies of a fault
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), saying which signal, on which thread, and which script
// file and line that thread was running. On Linux a fault is not survived: the handler writes the
// report, puts the terminal back and lets the process die of the signal, so nothing counts as a
// failure caught and survived ($crashnum and $mcrashnum stay 0).
//
// Everything the handler needs is prepared beforehand in fixed buffers: the report's path
// (SetCrashReportPath) and, per thread, copies of the script file and line being run (NoteScriptFile,
// NoteScriptLine, which the script state calls as it records them). WriteCrashReport and
// FormatCrashReport call only async-signal-safe functions (open, write, close, time, syscall).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vanta::platform {

// The most the report keeps of the path, the script file and the script line (longer ones are cut).
inline constexpr std::size_t kCrashPathMax = 1024;
inline constexpr std::size_t kCrashTextMax = 512;

// Where WriteCrashReport writes ("" : nowhere). Not for signal handlers.
void SetCrashReportPath(std::string_view path);
// The calling thread's script file and line, for a report written while it runs (empty: none).
void NoteScriptFile(std::string_view path);
void NoteScriptLine(std::string_view line);

struct CrashFacts {
  int signal = 0;
  int64_t time = 0;        // seconds since the epoch
  long thread = 0;         // the thread's id (gettid)
  bool main_thread = false;  // the user-interface thread
  std::string_view script_file;
  std::string_view script_line;
};
// The report's text in out (at most cap bytes, cut at a line end when it does not fit); returns its
// length. Control characters of the script line and file are written as '?'.
std::size_t FormatCrashReport(const CrashFacts& facts, char* out, std::size_t cap);
// Writes the report of `signal` for the calling thread to the prepared path; false when there is
// none or it cannot be written. Async-signal-safe.
bool WriteCrashReport(int signal);

}  // namespace vanta::platform
