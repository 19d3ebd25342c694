// The scripts' process-wide state: the running flag ("/killscripts"), the count of runs in progress,
// the flood delay scripts send with, the global macro table, and per thread the line being run.
// Everything here is safe to use from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::script {

class Host;

// ---- Running flag. "/killscripts" stops every run in progress before its next statement (a sleeping
// run wakes at once); runs started afterwards are not affected, unless they belong to a chain of
// runs (an alias a killed script named) that started before. A run remembers the generation its
// chain started in; it has been killed when the generation moved on.
uint64_t KillGeneration();
void KillScripts();
// Sleeps up to ms milliseconds; returns early when scripts are killed after generation `since`.
// On the user-interface thread the host's loop is served meanwhile.
void SleepUnlessKilled(Host& host, uint32_t ms, uint64_t since);

// ---- Nesting. At most this many runs may be in progress at once (over all threads).
inline constexpr int kMaxNesting = 3;
// Counts a run in and sets the scripts' flood delay; false (nothing counted) when kMaxNesting runs are
// in progress already.
bool EnterRun(Host& host, int flood_delay);
// Counts a run out; the last one clears the scripts' flood delay.
void LeaveRun(Host& host);
// Sets the flood delay of running scripts ("#fast").
void SetRunFloodDelay(Host& host, int ms);
int RunsInProgress();

// ---- Global macro table ("/define", "/undefine").
inline constexpr int kMaxGlobalMacros = 99;
inline constexpr std::size_t kMaxMacroName = 16, kMaxMacroValue = 99;
enum class DefineResult { kAdded, kReplaced, kIgnored, kFull };
// Adds or replaces a macro; a name over 16 or a value over 99 characters is ignored, a 100th entry
// refused.
DefineResult DefineMacro(std::string_view name, std::string_view value);
// Removes a macro (later ones move down); false when there was none.
bool UndefineMacro(std::string_view name);
struct Macro {
  std::string name, value;
};
// A copy of the table, and a number that changes with every edit (for caches).
std::vector<Macro> GlobalMacros();
int GlobalMacroCount();
void ClearGlobalMacros();  // tests

// ---- The line this thread's script is running, for crash reports (empty between runs), and the last
// script file this thread read.
std::string_view CurrentScriptLine();
void SetCurrentScriptLine(std::string_view line);
std::string LastScriptFile();
void SetLastScriptFile(std::string_view path);

}  // namespace vanta::script
