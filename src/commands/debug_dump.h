// "/debug ": diagnostic dumps of a window's records, appended to files of the program directory:
// "woptions" (the window's own record) to "woptions.dbg", "wccoptions" (what the window holds:
// output, log, DCC connection, message targets) to "wccoptions.dbg", "soptions" (its server
// session) to "soptions.dbg". Passwords and keys are written as stars; control bytes as "\xNN".
#pragma once
#include <string>
#include <string_view>

namespace vanta::commands {

// The dump of `what` ("woptions", "wccoptions", "soptions", ASCII case-insensitive) for window n;
// "" when the word is none of them or the window (or, for "soptions", its session) does not exist.
std::string DebugDump(std::string_view what, int n);

// Files that reached this size take no more dumps (remove them to start afresh).
inline constexpr long kMaxDebugFile = 16L * 1024 * 1024;

// The command: token 1 the word, the rest from token 2 the window number (default: the window the
// command runs in). Other words: nothing.
int DebugCommand(std::string_view line, int server_window, int context_window);

}  // namespace vanta::commands
