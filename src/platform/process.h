// Starting other programs: an argument vector, never a command line given to a shell.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::platform {

// Starts argv[0] (looked up in PATH when it has no "/") with the given arguments in the current
// directory and waits for it to end. Returns its exit status (128 + the signal when a signal ended it),
// or -1 when it could not be started.
int RunAndWait(const std::vector<std::string>& argv);

// The executable a program name stands for: a name with "/" as it is, else the first match in PATH.
// "" when there is none (or it is not an executable regular file).
std::string FindProgram(std::string_view name);

// Starts argv[0] (looked up in PATH when it has no "/") the quiet way: standard input, output and
// error on /dev/null, a session of its own (the terminal's keys and signals do not reach it), the
// default signal dispositions and no inherited descriptors beyond those three. 0 and the child's
// process id, or the errno of the failure (ENOENT: no such program). The caller reaps the child.
int SpawnQuiet(const std::vector<std::string>& argv, pid_t* pid);

enum class StartStatus {
  kStarted,
  kNotFound,   // no such program
  kRefused,    // not executable, or no permission
  kTooMany,    // kMaxStartedPrograms programs still run
  kFailed,     // any other failure
};
struct StartResult {
  StartStatus status = StartStatus::kFailed;
  int error = 0;  // the errno, where there is one
};

// Programs started with StartProcess that may run at once: more are refused until some end, so a
// script cannot fill the process table.
inline constexpr int kMaxStartedPrograms = 32;

// Starts a program as SpawnQuiet does and returns at once: the caller never waits for it. A thread of
// its own ("ProgramWait") waits for the child to end and reaps it.
StartResult StartProcess(const std::vector<std::string>& argv);

// Tests: every StartProcess goes to `starter` instead (nullptr: real processes again).
using ProcessStarter = std::function<StartResult(const std::vector<std::string>& argv)>;
void SetProcessStarterForTests(ProcessStarter starter);

}  // namespace vanta::platform
