/*
 * Runs the interactive debugger console for one script run. It first takes a process-wide busy
 * flag, then opens the console and reads commands in a loop until one of them ends the session.
 * STEP, EXIT and DIE (and closing the console) return an answer to the caller. WATCH, SET, LINE,
 * LIST and GLIST act on the run's context or on the line, then prompt again. The Session object's
 * destructor releases the flag on every return path, and `line` is in-out: a LINE command changes
 * the text the caller runs next.
 */
#include "script/debugger.h"

#include <chrono>
#include <atomic>
#include <thread>

#include "script/context.h"
#include "script/interpreter.h"
#include "script/state.h"
#include "text/ascii.h"
#include "text/words.h"

namespace vanta::script {

namespace {

// One debugger session at a time in the process. A flag rather than a lock: a session waits for its
// user and crosses to the user-interface thread, and no lock is ever held across either.
std::atomic<bool> g_session_busy{false};

class Session {
 public:
  // Only a Session whose TryTake succeeded clears the flag, so a waiter that never got it cannot
  // end another run's session.
  ~Session() {
    if (owned_) g_session_busy.store(false, std::memory_order_release);
  }
  bool TryTake() {
    bool expected = false;
    // The flag is set only when it was false; acquire here pairs with the release in the
    // destructor, so this session sees what the previous one wrote.
    owned_ = g_session_busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
    return owned_;
  }

 private:
  bool owned_ = false;
};

using text::TokenAt;

std::string Pair(std::string_view name, std::string_view value) {
  return " * " + std::string(name) + " = " + std::string(value) + "\r\n";
}

// Integers are printed signed through AppendSigned; strings are printed as stored, without quotes.
std::string Shown(const Variable& v) {
  if (!v.is_string) {
    std::string out;
    AppendSigned(out, v.number);
    return out;
  }
  return v.text;
}

constexpr const char* kHelp =
    " * Available commands are:\r\n"
    " *   HELP (F1)          this list\r\n"
    " *   WATCH name         the value of a variable\r\n"
    " *   SET name value     gives the variable the value (one word; do not use '=')\r\n"
    " *   LINE text          replaces the line the script stopped at\r\n"
    " *   STEP (F8)          runs the line and stops at the next one\r\n"
    " *   LIST (F2)          the local variables\r\n"
    " *   GLIST (F3)         the static variables of the connection\r\n"
    " *   EXIT (F9)          closes the debugger; the script goes on\r\n"
    " *   DIE (F11)          closes the debugger and ends the script\r\n";

}  // namespace

uint32_t OpenDebugger(ScriptContext& ctx, std::string& line) {
  Host& host = ctx.host();
  DebugConsole* console = host.Console();
  if (!console) return kDebugDie;
  // Wait for a session of another run to end. The user-interface thread keeps its loop going
  // meanwhile: the other session's commands arrive through it.
  Session session;
  // Polls until the flag is free. The Killed check lets a killed run leave instead of waiting
  // forever, and off the user-interface thread it sleeps 10 ms per try.
  while (!session.TryTake()) {
    if (ctx.Killed()) return kDebugDie;
    if (host.OnUiThread()) host.Yield(20);
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The banner appears only when Open reports true; the Ready line below is printed either way.
  if (console->Open("VantaIRC Script Debugger")) {
    console->Print("VantaIRC Script Debugger 6.11\r\n");
    console->Print(" * Script loaded. \r\n");
    console->Print(" * Number of local variables:" + std::to_string(ctx.locals.size()) + " \r\n");
    const int statics = ctx.statics ? ctx.statics->Count() : 0;
    console->Print(" * Number of global variables:" + std::to_string(statics) + " \r\n");
    console->Print(" * To Get help, type HELP.\r\n");
  }
  console->Print("[*] Ready at line: " + line + ".\r\n");
  for (;;) {
    const std::optional<std::string> typed = console->ReadCommand();
    if (!typed) {  // the console was closed: the run goes on
      console->Close();
      return kDebugContinue;
    }
    // The first token is the command, compared without case, so "step" and "Step" both step.
    const std::string command = TokenAt(*typed, 0);
    auto is = [&](const char* word) { return text::EqualsNoCase(command, word); };
    if (is("STEP")) return kDebugStep;
    if (is("EXIT")) {
      console->Close();
      return kDebugContinue;
    }
    if (is("DIE")) {
      console->Close();
      return kDebugDie;
    }
    if (is("HELP")) {
      console->Print(kHelp);
    } else if (is("WATCH")) {
      const std::string name = TokenAt(*typed, 1);
      console->Print(Pair(name, WatchValue(ctx, name)));
    } else if (is("SET")) {
      const std::string name = TokenAt(*typed, 1);
      // Only the third token becomes the value, so a value with spaces keeps just its first word.
      // The value is then read back through WatchValue, showing what the variable actually holds.
      AssignVariable(ctx, name, TokenAt(*typed, 2));
      console->Print(Pair(name, WatchValue(ctx, name)));
    } else if (is("LINE")) {
      // The new text goes back to the caller through the reference, so the statement the run
      // executes is the replaced line.
      line = TokenAt(*typed, 1, true);
      console->Print(" * NewLine = " + line + "\r\n");
    } else if (is("LIST")) {
      for (const Variable& v : ctx.locals) console->Print(Pair(v.name, Shown(v)));
    } else if (is("GLIST")) {
      // With no static store, GLIST prints nothing but the prompt.
      if (ctx.statics)
        for (const Variable& v : ctx.statics->Snapshot()) console->Print(Pair(v.name, Shown(v)));
    } else {
      console->Print(" * Unknown command.\r\n");
    }
    // Every command that does not end the session ends with this prompt.
    console->Print("[*] Ready.\r\n");
  }
}

}  // namespace vanta::script
