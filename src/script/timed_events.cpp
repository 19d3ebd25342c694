#include "script/timed_events.h"

#include <string>

#include "core/special_occasions.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "script/files.h"
#include "script/host.h"
#include "script/interpreter.h"
#include "script/records.h"

namespace vanta::script {

namespace {

bool Matches(int32_t field, int value) { return field == kAnyTime || field == value; }

// An alarm's run, on its own thread. The window is found again by its id: it may have been
// renumbered, or closed, since the check.
void RunAlarm(const std::string& name, uint64_t window_id) {
  Host& host = GetHost();
  const int window = host.WindowById(window_id);
  if (window < 0) return;
  std::string path, text;
  if (ReadScript(&text, name, kAlarmScript, &path) <= 0) return;
  RunRequest run;
  run.window = window;
  run.script = text;
  run.arguments = "";
  run.extra = path;
  RunScript(run);
}

}  // namespace

int CheckAlarms(int server_window) {
  const std::vector<AlarmRecord> alarms = Alarms();
  if (alarms.empty()) return 0;
  const uint64_t window_id = GetHost().WindowId(server_window);
  if (window_id == 0) return 0;
  const std::tm now = platform::Local().tm;
  int started = 0;
  for (const AlarmRecord& a : alarms) {
    if (!Matches(a.day, now.tm_mday) || !Matches(a.month, now.tm_mon + 1) || !Matches(a.year, now.tm_year + 1900) ||
        !Matches(a.hour, now.tm_hour) || !Matches(a.minute, now.tm_min))
      continue;
    // The thread's copy of the name is made here, before it starts: the check goes on only once the
    // new thread has what it needs.
    if (platform::StartThread("AlarmThread", platform::kScriptStack,
                              [name = a.name, window_id] { RunAlarm(name, window_id); }))
      ++started;
  }
  return started;
}

void StartServerWindowTimers(int server_window) {
  const uint64_t id = GetHost().WindowId(server_window);
  if (id == 0) return;
  auto& loop = platform::UiLoop::Get();
  loop.SetTimer(id, kThirtySecondTimer, kThirtySecondsMs, [id] {
    const int n = GetHost().WindowById(id);
    if (n >= 0) core::RaiseSpecial("Timer30Seconds", n, "");
  });
  loop.SetTimer(id, kAlarmTimer, kAlarmCheckMs, [id] {
    const int n = GetHost().WindowById(id);
    if (n >= 0) CheckAlarms(n);
  });
}

}  // namespace vanta::script
