#include "script/special_events.h"

#include <cstdlib>
#include <string>

#include "script/files.h"
#include "script/interpreter.h"
#include "script/timed_events.h"
#include "sessions/send_queue.h"

namespace vanta::script {

namespace {

// "OnWindowCreate" of a server window starts its timers. The argument string is "<number> <kind>".
void StartTimersOfNewServerWindow(const core::SpecialOccasion& o) {
  if (o.name != "OnWindowCreate") return;
  const std::string args(o.arguments);
  char* end = nullptr;
  const long window = std::strtol(args.c_str(), &end, 10);
  if (end == args.c_str() || *end != ' ') return;
  const long kind = std::strtol(end + 1, nullptr, 10);
  if (kind == 1 && window >= 0 && window == o.window) StartServerWindowTimers(static_cast<int>(window));
}

core::SpecialListenerId g_listener = 0;

}  // namespace

core::SpecialLock RunSpecialEvent(const core::SpecialOccasion& occasion) {
  if (occasion.name.empty()) return core::SpecialLock::kNotLocked;
  std::string text;
  if (ReadScript(&text, occasion.name, kSpecialEventScript) <= 0) return core::SpecialLock::kNotLocked;
  RunRequest run;
  run.window = occasion.window;
  run.script = text;
  run.arguments = occasion.arguments;
  run.source = ArgumentSource::kForeign;
  run.channel_window = occasion.channel_window;
  // The scripts of a connection's start are the user's own set-up (identify, then join): they keep
  // their place among the program's protocol lines and the user's. What other occasions send is
  // automatic output under the occasion's name.
  const bool set_up = occasion.name == "OnConnect" || occasion.name == "OnLogin";
  const sessions::SendOriginScope origin(set_up ? sessions::SendOrigin{.user = true, .source = {}}
                                                : sessions::AutomaticOrigin(occasion.name));
  return RunScript(run) == kLockLocked ? core::SpecialLock::kLocked : core::SpecialLock::kNotLocked;
}

void InstallSpecialEvents() {
  // Called before other threads run (start-up, tests): the id needs no lock.
  UninstallSpecialEvents();
  g_listener = core::AddSpecialListener([](const core::SpecialOccasion& o) {
    StartTimersOfNewServerWindow(o);
    return RunSpecialEvent(o);
  });
}

void UninstallSpecialEvents() {
  if (g_listener != 0) core::RemoveSpecialListener(g_listener);
  g_listener = 0;
}

std::string OnLoadLines() {
  std::string text;
  if (ReadScript(&text, "OnLoad", kSpecialEventScript) <= 0) return {};
  return text;
}

}  // namespace vanta::script
