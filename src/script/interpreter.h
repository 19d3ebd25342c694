// The statement interpreter: RunScript runs one script text in the context of a window, line by line.
//
// A run happens on the caller's thread and owns its ScriptContext. Runs on different threads share
// only the process-wide state of script/state.h (all of it safe to share) and the static variables of
// a server session (a StaticStore). Lines starting with "/" go to the user-interface thread through the
// host and are waited for; no lock of the engine is held meanwhile.
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace vanta::script {

class ScriptContext;

// What a caller does after a run: 0 its default, 1 the script has handled the occasion (suppress the
// built-in action), 2 do the built-in action even where a locking event matched.
enum LockResult : int { kLockDefault = 0, kLockLocked = 1, kLockUnlocked = 2 };

// Where a run's argument string comes from.
enum class ArgumentSource : uint8_t {
  // Servers, DCC peers, or anything that may have passed someone else's text along: the argument
  // string is escaped completely ("%", "$", parentheses and quotes included), so nothing in it can
  // become a call, a reference, an identifier or a quote of the script.
  kForeign,
  // Text the local user typed for this very run: escaped the way the language always has (a text
  // already holding "\x" is taken as escaped).
  kOwn,
};

inline constexpr int kSameWindow = INT_MIN;

struct RunRequest {
  int window = -1;  // -1: no particular window (the active window's server window; lines leave with no target)
  std::string_view script;
  std::string_view arguments;  // "$0", "$1" ... ; at most 999 bytes are used
  ArgumentSource source = ArgumentSource::kForeign;
  int channel_window = kSameWindow;  // the window $channel names
  std::string_view extra;            // the event's script file ($file, $name); at most 500 bytes
  std::string* result = nullptr;     // receives a top-level RETURN value, or the #extern line
};

// Runs a script. Returns the lock result; 0 as well when the script is empty, runs in plain command
// mode, is refused (three runs in progress, or three levels of its chain of runs already: said in
// the window; no valid window; a chain "/killscripts" ended) or has no lock directive. The run is one
// level of this thread's chain (commands::RunChain), which alias steps it starts take along.
int RunScript(const RunRequest& request);

// What a statement asks its run to do next. Scripts never see these numbers.
enum class Outcome : uint8_t { kStop, kNext, kGoto, kLoopAgain, kLeaveLoop, kSleep, kExtern, kError };

// Runs one statement line. `label` receives the target of a GOTO.
Outcome ExecuteStatement(ScriptContext& ctx, std::string_view line, std::string& label);

// Whether statements of integer arithmetic may run from their cached programs (on by default). Off, every
// statement is read from its text each time: tests compare the two, benchmarks measure both.
void UseCompiledStatements(bool on);
// How many statements this thread has run from cached programs (for tests).
uint64_t CompiledStatementsRun();

// A plain assignment "name = value" as the debugger's SET makes it; false when it failed.
bool AssignVariable(ScriptContext& ctx, std::string_view name, std::string_view value);
// A variable's value as the debugger and #watch show it: "?" when unknown or empty.
std::string WatchValue(ScriptContext& ctx, std::string_view name);

}  // namespace vanta::script
