/*
 * Supplies millisecond ticks and local time, from the system clocks unless a replacement source is
 * installed. The setters store a source in a shared pointer under g_source_mutex and set an atomic
 * flag, so Ticks and Local skip the lock while no source is set. Readers copy the pointer under
 * the lock and call it after releasing it, so a source may be replaced while another thread still
 * runs the old one. FakeClock installs itself as the tick source on construction and removes it on
 * destruction.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/mutex.h"

namespace vanta::platform {

namespace {
Mutex g_source_mutex;  // a leaf: the sources are called after it is released
std::shared_ptr<std::function<uint32_t()>> g_tick_source VANTA_GUARDED_BY(g_source_mutex);
std::shared_ptr<std::function<LocalTime()>> g_local_source VANTA_GUARDED_BY(g_source_mutex);
std::atomic<bool> g_has_tick_source{false};
std::atomic<bool> g_has_local_source{false};

// Steady-clock milliseconds cut to 32 bits: the value wraps after 2^32 ms (about 49.7 days), so
// only differences between ticks are meaningful.
uint32_t RealTicks() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint32_t Ticks() {
  if (!g_has_tick_source.load(std::memory_order_acquire)) return RealTicks();
  std::shared_ptr<std::function<uint32_t()>> src;
  {
    MutexLock lock(g_source_mutex);
    src = g_tick_source;
  }
  // The flag can be stale: a source cleared between the load and the lock leaves src null, and the
  // real clock answers.
  return src ? (*src)() : RealTicks();
}

LocalTime Local() {
  if (g_has_local_source.load(std::memory_order_acquire)) {
    std::shared_ptr<std::function<LocalTime()>> src;
    {
      MutexLock lock(g_source_mutex);
      src = g_local_source;
    }
    if (src) return (*src)();
  }
  LocalTime out;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // Calendar conversion is the costly part and a flood asks for it many times a second: each
  // thread keeps the last second it converted.
  thread_local time_t cached_second = -1;
  thread_local std::tm cached_tm{};
  const time_t t = tv.tv_sec;
  if (t != cached_second) {
    localtime_r(&t, &cached_tm);
    cached_second = t;
  }
  out.tm = cached_tm;
  out.millis = static_cast<int>(tv.tv_usec / 1000);
  return out;
}

void SetTickSource(std::function<uint32_t()> source) {
  MutexLock lock(g_source_mutex);
  // An empty function counts as no source: the pointer and the flag are cleared together.
  g_tick_source = source ? std::make_shared<std::function<uint32_t()>>(std::move(source)) : nullptr;
  g_has_tick_source.store(g_tick_source != nullptr, std::memory_order_release);
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
  MutexLock lock(g_source_mutex);
  g_local_source = source ? std::make_shared<std::function<LocalTime()>>(std::move(source)) : nullptr;
  g_has_local_source.store(g_local_source != nullptr, std::memory_order_release);
}

struct FakeClock::State {
  std::atomic<uint32_t> ticks;
};

FakeClock::FakeClock(uint32_t start) : state_(new State{{start}}) {
  State* s = state_;
  SetTickSource([s] { return s->ticks.load(); });
}

FakeClock::~FakeClock() {
  SetTickSource(nullptr);
  delete state_;
}

// fetch_add wraps modulo 2^32, the same way the real ticks do.
void FakeClock::Advance(uint32_t ms) { state_->ticks.fetch_add(ms); }
void FakeClock::Set(uint32_t ticks) { state_->ticks.store(ticks); }
uint32_t FakeClock::now() const { return state_->ticks.load(); }

}  // namespace vanta::platform
