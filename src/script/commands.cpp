#include "script/commands.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands/run_command.h"
#include "commands/help.h"
#include "script/files.h"
#include "script/host.h"
#include "script/interpreter.h"
#include "script/state.h"
#include "script/variables.h"
#include "text/words.h"

namespace vanta::script {

namespace {

constexpr int kMaxDelayedScripts = 100;
std::atomic<int> g_delayed{0};

using text::RestFrom;
using text::TokenAt;

void Fire(int window, const std::string& name, const std::string& arguments) {
  std::string text;
  if (ReadScript(&text, name, kPlainScript) <= 0) return;
  RunRequest r;
  r.window = window;
  r.script = text;
  r.arguments = arguments;
  RunScript(r);
}

// The usage of `word` in the window, for arguments that do not fit: handled, nothing is sent.
int Usage(std::string_view word, int window) {
  GetHost().Show(window, commands::UsageText(word), Colour::kError);
  return 1;
}

}  // namespace

int FireScriptCommand(std::string_view line, int, int context_window) {
  const std::string name = TokenAt(line, 1), mode = TokenAt(line, 2);
  if (name.empty() || mode.empty()) return Usage("/firescript", context_window);
  if (std::string path; FindScript(nullptr, name, kPlainScript, &path) < 0) {
    GetHost().Show(context_window, "/firescript: there is no script file \"" + name + "\".", Colour::kError);
    return 1;
  }
  const std::string arguments = RestFrom(line, 3);
  const long delay = std::strtol(mode.c_str(), nullptr, 10);
  if (delay == 0) {
    Fire(context_window, name, arguments);
    return 1;
  }
  Host& host = GetHost();
  if (g_delayed.fetch_add(1) >= kMaxDelayedScripts) {
    g_delayed.fetch_sub(1);
    return 1;  // the table is full: the request is dropped
  }
  const uint64_t id = host.WindowId(context_window);
  host.RunLater(static_cast<uint32_t>(delay < 0 ? 0 : delay), [id, name, arguments] {
    g_delayed.fetch_sub(1);
    const int window = GetHost().WindowById(id);
    if (window >= 0) Fire(window, name, arguments);
  });
  return 1;
}

int KillScriptsCommand(std::string_view, int, int) {
  KillScripts();
  return 1;
}

int DefineCommand(std::string_view line, int, int context_window) {
  const std::string name = TokenAt(line, 1);
  if (name.empty()) return Usage("/define", context_window);
  if (DefineMacro(name, commands::RestAsGiven(line, 2)) == DefineResult::kFull) {
    // A client word: refused here, never passed on to the server. A macro is script text: its value is
    // kept as given, escapes and all, and read when it is used.
    GetHost().Show(context_window,
                   "The macro table is full (" + std::to_string(kMaxGlobalMacros) + " macros): " + name +
                       " is not defined; /undefine one first",
                   Colour::kError);
  }
  return 1;
}

int UndefineCommand(std::string_view line, int, int context_window) {
  const std::string name = TokenAt(line, 1);
  if (name.empty()) return Usage("/undefine", context_window);
  UndefineMacro(name);
  return 1;
}

int DestroyStaticCommand(std::string_view line, int server_window, int context_window) {
  const std::string name = TokenAt(line, 1);
  if (name.empty()) return Usage("/destroystaticvariable", context_window);
  if (auto statics = GetHost().Statics(server_window)) statics->Destroy(name);
  return 1;
}

int EvalCommand(std::string_view line, int server_window, int context_window) {
  Host& host = GetHost();
  if (host.Kind(context_window) == 4) return 0;  // DCC chats run no script text
  // The script decodes its values as it runs them: its text is taken as given, escapes and all, so
  // text it was handed ("%" escaped as "\x25") stays text.
  std::string script = commands::RestAsGiven(line, 1);
  for (std::size_t at = script.find("|||"); at != std::string::npos; at = script.find("|||", at + 2))
    script.replace(at, 3, "\r\n");
  if (script.empty()) return 1;
  std::string result;
  RunRequest r;
  r.window = host.Valid(server_window) ? server_window : context_window;
  r.channel_window = context_window;
  r.script = script;
  r.source = ArgumentSource::kOwn;
  r.result = &result;
  RunScript(r);
  if (!result.empty()) host.SetInputText(context_window, result);
  return 1;
}

int PendingDelayedScripts() { return g_delayed.load(); }

}  // namespace vanta::script
