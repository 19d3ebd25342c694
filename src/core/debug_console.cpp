/*
 * Passes console input from the user-interface thread to the waiting debugger session through one
 * mutex-guarded queue and a condition variable. A line goes in only while a session has declared
 * itself waiting; a close marker can always go in. The session polls with DebugConsoleTake and
 * blocks with DebugConsoleWaitFor.
 */
#include "core/debug_console.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>

#include "platform/mutex.h"

namespace vanta::core {

namespace {
std::atomic<bool> g_waiting{false};
platform::Mutex g_mutex;  // a leaf
std::condition_variable g_cv;
std::deque<std::optional<std::string>> g_queue VANTA_GUARDED_BY(g_mutex);  // nullopt: closed by the user
constexpr std::size_t kMaxQueued = 100;
}  // namespace

void SetDebugConsoleWaiting(bool waiting) { g_waiting.store(waiting); }
bool DebugConsoleWaiting() { return g_waiting.load(); }

bool DebugConsoleSubmit(std::string line) {
  if (!g_waiting.load()) return false;
  {
    platform::MutexLock lock(g_mutex);
    // Past 100 queued entries a line is dropped silently, yet Submit still returns true.
    if (g_queue.size() < kMaxQueued) g_queue.emplace_back(std::move(line));
  }
  g_cv.notify_all();
  return true;
}

void DebugConsoleClosedByUser() {
  {
    platform::MutexLock lock(g_mutex);
    // The close marker ignores the cap and the waiting flag, so the session always learns of the
    // close.
    g_queue.emplace_back(std::nullopt);
  }
  g_cv.notify_all();
}

// The outer nullopt means nothing is queued; an inner nullopt is the close marker.
std::optional<std::optional<std::string>> DebugConsoleTake() {
  platform::MutexLock lock(g_mutex);
  if (g_queue.empty()) return std::nullopt;
  auto next = std::move(g_queue.front());
  g_queue.pop_front();
  return next;
}

bool DebugConsoleWaitFor(int timeout_ms) {
  platform::MutexLock lock(g_mutex);
  return lock.WaitFor(g_cv, std::chrono::milliseconds(timeout_ms), [] {
    g_mutex.AssertHeld();
    return !g_queue.empty();
  });
}

void DebugConsoleClear() {
  platform::MutexLock lock(g_mutex);
  g_queue.clear();
}

}  // namespace vanta::core
