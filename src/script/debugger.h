// The script debugger: a console that stops a run at a line, shows and changes variables, replaces
// the line, and lets the run go on, step or end.
#pragma once
#include <cstdint>
#include <string>

namespace vanta::script {

class ScriptContext;

inline constexpr uint32_t kDebugContinue = 0;  // "EXIT": the run goes on normally
inline constexpr uint32_t kDebugStep = 1;      // "STEP": the debugger opens again before the next line
inline constexpr uint32_t kDebugDie = 799;     // "DIE": the run ends

// Opens the debugger on `line` (which the LINE command may replace) and returns its answer. One
// session runs at a time in the process; a run that wants the debugger while another has it waits
// (serving the user-interface loop meanwhile when it runs there). Without a console the answer is
// kDebugDie, so a run without anyone to ask never repeats a failing line.
uint32_t OpenDebugger(ScriptContext& ctx, std::string& line);

}  // namespace vanta::script
