#include "script/state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include "platform/crash_report.h"
#include "platform/mutex.h"
#include "script/host.h"

namespace vanta::script {

namespace {

std::atomic<uint64_t> g_kill_generation{1};
// Taken around the generation's change so a sleeper cannot miss the wake-up between its look and
// its wait.
platform::Mutex g_sleep_mutex;
std::condition_variable g_sleep_cv;

// The count of runs and the flood delay change together under this lock, so the last run to leave
// never clears a delay that a run entering at the same moment has just set.
// The host's SetScriptFloodDelay is called under it: it only stores a number.
platform::Mutex g_nesting_mutex;
std::atomic<int> g_nesting{0};

platform::Mutex g_macro_mutex;
std::vector<Macro> g_macros VANTA_GUARDED_BY(g_macro_mutex);
std::atomic<int> g_macro_count{0};

thread_local std::string t_current_line;
thread_local std::string t_last_file;

}  // namespace

uint64_t KillGeneration() { return g_kill_generation.load(std::memory_order_acquire); }

void KillScripts() {
  {
    platform::MutexLock lock(g_sleep_mutex);
    g_kill_generation.fetch_add(1, std::memory_order_acq_rel);
  }
  g_sleep_cv.notify_all();
}

void SleepUnlessKilled(Host& host, uint32_t ms, uint64_t since) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (host.OnUiThread()) {
    // The user-interface thread keeps serving its loop, so "/killscripts" can still be typed.
    while (KillGeneration() == since) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      host.Yield(static_cast<int>(std::min<int64_t>(left.count(), 50)));
    }
    return;
  }
  platform::MutexLock lock(g_sleep_mutex);
  lock.WaitUntil(g_sleep_cv, deadline, [&] { return KillGeneration() != since; });
}

bool EnterRun(Host& host, int flood_delay) {
  platform::MutexLock lock(g_nesting_mutex);
  if (g_nesting.load() >= kMaxNesting) return false;
  g_nesting.fetch_add(1);
  host.SetScriptFloodDelay(std::max(flood_delay, 0));
  return true;
}

void LeaveRun(Host& host) {
  platform::MutexLock lock(g_nesting_mutex);
  if (g_nesting.fetch_sub(1) == 1) host.SetScriptFloodDelay(-1);
}

void SetRunFloodDelay(Host& host, int ms) {
  platform::MutexLock lock(g_nesting_mutex);
  if (g_nesting.load() > 0) host.SetScriptFloodDelay(std::max(ms, 0));
}

int RunsInProgress() { return g_nesting.load(); }

DefineResult DefineMacro(std::string_view name, std::string_view value) {
  if (name.size() > kMaxMacroName || value.size() > kMaxMacroValue) return DefineResult::kIgnored;
  platform::MutexLock lock(g_macro_mutex);
  for (auto& m : g_macros)
    if (m.name == name) {
      m.value = std::string(value);
      return DefineResult::kReplaced;
    }
  if (static_cast<int>(g_macros.size()) >= kMaxGlobalMacros) return DefineResult::kFull;
  g_macros.push_back(Macro{std::string(name), std::string(value)});
  g_macro_count.store(static_cast<int>(g_macros.size()));
  return DefineResult::kAdded;
}

bool UndefineMacro(std::string_view name) {
  platform::MutexLock lock(g_macro_mutex);
  auto it = std::find_if(g_macros.begin(), g_macros.end(), [&](const Macro& m) { return m.name == name; });
  if (it == g_macros.end()) return false;
  g_macros.erase(it);
  g_macro_count.store(static_cast<int>(g_macros.size()));
  return true;
}

std::vector<Macro> GlobalMacros() {
  platform::MutexLock lock(g_macro_mutex);
  return g_macros;
}

int GlobalMacroCount() { return g_macro_count.load(); }

void ClearGlobalMacros() {
  platform::MutexLock lock(g_macro_mutex);
  g_macros.clear();
  g_macro_count.store(0);
}

std::string_view CurrentScriptLine() { return t_current_line; }
void SetCurrentScriptLine(std::string_view line) {
  t_current_line.assign(line);
  platform::NoteScriptLine(line);  // for the crash report
}
std::string LastScriptFile() { return t_last_file; }
void SetLastScriptFile(std::string_view path) {
  t_last_file.assign(path);
  platform::NoteScriptFile(path);
}

}  // namespace vanta::script
