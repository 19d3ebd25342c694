// The way between a front end's script-debugger console and the debugger session that waits on it.
// The debugger runs on the thread of the stopped script; the front end runs on the user-interface
// thread and hands over what the user types into the console (a command line, or a key's command word:
// F1 "HELP", F2 "LIST", F3 "GLIST", F8 "STEP", F9 "EXIT", F11 "DIE"). Every function may be called
// from any thread.
#pragma once
#include <optional>
#include <string>

namespace vanta::core {

// Whether a debugger session waits for a command: while one does, the lines typed into a front end's
// input are the console's.
void SetDebugConsoleWaiting(bool waiting);
bool DebugConsoleWaiting();

// A command typed into the console. False (nothing taken) when no session waits for one.
bool DebugConsoleSubmit(std::string line);
// The user closed the console: the waiting session gets "closed".
void DebugConsoleClosedByUser();

// The session's side: the next command, nullopt when the console was closed. Does not wait.
std::optional<std::optional<std::string>> DebugConsoleTake();
// Waits up to timeout_ms for a command to arrive (from another thread); true when one is there.
bool DebugConsoleWaitFor(int timeout_ms);
// Drops what was typed and not taken (a new session starts clean).
void DebugConsoleClear();

}  // namespace vanta::core
