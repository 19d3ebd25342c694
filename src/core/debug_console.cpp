#include "core/debug_console.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vanta::core {

namespace {
std::atomic<bool> g_waiting{false};
std::mutex g_mutex;
std::condition_variable g_cv;
std::deque<std::optional<std::string>> g_queue;  // nullopt: closed by the user
constexpr std::size_t kMaxQueued = 100;
}  // namespace

void SetDebugConsoleWaiting(bool waiting) { g_waiting.store(waiting); }
bool DebugConsoleWaiting() { return g_waiting.load(); }

bool DebugConsoleSubmit(std::string line) {
  if (!g_waiting.load()) return false;
  {
    std::lock_guard lock(g_mutex);
    if (g_queue.size() < kMaxQueued) g_queue.emplace_back(std::move(line));
  }
  g_cv.notify_all();
  return true;
}

void DebugConsoleClosedByUser() {
  {
    std::lock_guard lock(g_mutex);
    g_queue.emplace_back(std::nullopt);
  }
  g_cv.notify_all();
}

std::optional<std::optional<std::string>> DebugConsoleTake() {
  std::lock_guard lock(g_mutex);
  if (g_queue.empty()) return std::nullopt;
  auto next = std::move(g_queue.front());
  g_queue.pop_front();
  return next;
}

bool DebugConsoleWaitFor(int timeout_ms) {
  std::unique_lock lock(g_mutex);
  return g_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return !g_queue.empty(); });
}

void DebugConsoleClear() {
  std::lock_guard lock(g_mutex);
  g_queue.clear();
}

}  // namespace vanta::core
