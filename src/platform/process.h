// Starting other programs: an argument vector, never a command line given to a shell.
#pragma once
#include <string>
#include <vector>

namespace vanta::platform {

// Starts argv[0] (looked up in PATH when it has no "/") with the given arguments in the current
// directory and waits for it to end. Returns its exit status (128 + the signal when a signal ended it),
// or -1 when it could not be started.
int RunAndWait(const std::vector<std::string>& argv);

}  // namespace vanta::platform
