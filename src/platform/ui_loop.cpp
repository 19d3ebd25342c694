#include "platform/ui_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mutex.h"

namespace vanta::platform {

namespace {
// Set while this (worker) thread runs a synchronous request in the UI thread's place.
thread_local bool t_borrowed = false;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

struct Timer {
  uint32_t period = 0;
  uint32_t due = 0;
  uint64_t generation = 0;
  std::shared_ptr<std::function<void()>> handler;
};

// Signed distance from a to b in wrapping 32-bit ticks.
int32_t TickDiff(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }
}  // namespace

struct UiLoop::Impl {
  // Guards the queues below. Held only around their reads and writes: handlers run without it.
  mutable Mutex mutex;
  std::deque<std::function<void()>> posted VANTA_GUARDED_BY(mutex);
  std::map<std::pair<uint64_t, int>, Timer> timers VANTA_GUARDED_BY(mutex);
  std::map<int, std::shared_ptr<std::function<void()>>> watches VANTA_GUARDED_BY(mutex);
  uint64_t timer_generation VANTA_GUARDED_BY(mutex) = 0;
  std::atomic<std::thread::id> ui_thread{};
  int wake_fd = -1;
  bool quit_requested VANTA_GUARDED_BY(mutex) = false;
  int quit_code VANTA_GUARDED_BY(mutex) = 0;
  // The UI thread is in (or about to enter) its poll, and whether the wake-up descriptor was written
  // for this poll already. Only a sleeping loop is woken, once.
  bool polling VANTA_GUARDED_BY(mutex) = false;
  bool wake_sent VANTA_GUARDED_BY(mutex) = false;

  Impl() { wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
  ~Impl() {
    if (wake_fd >= 0) close(wake_fd);
  }

  // Called after a change the loop must see (a posted request, a timer, a watch, a quit).
  void Wake() VANTA_EXCLUDES(mutex) {
    {
      MutexLock lock(mutex);
      if (!polling || wake_sent) return;
      wake_sent = true;
    }
    uint64_t one = 1;
    ssize_t r = write(wake_fd, &one, sizeof one);
    (void)r;
  }
  void DrainWake() {
    uint64_t v;
    while (read(wake_fd, &v, sizeof v) > 0) {
    }
  }

  // The UI thread's turn. Code of the UI thread runs only while it holds the turn; it gives the turn
  // away only while it waits (poll, pumping waits). A worker's synchronous request runs on the worker
  // itself once it has the turn: the request is serialised with every other piece of UI-thread code
  // exactly as if the UI thread ran it, without two thread switches per request.
  // turn_mutex is a leaf: nothing is called while it is held, and it is never taken together with
  // `mutex`. What the turn protects is the UI thread's own state, which no lock guards.
  Mutex turn_mutex;
  std::condition_variable turn_cv;
  // Written under turn_mutex; atomic so a worker may glance at them before taking the lock.
  std::atomic<bool> ui_waiting{false};  // the UI thread is waiting and has given the turn away
  std::atomic<bool> borrowed{false};    // a worker holds the turn
  int turn_waiters VANTA_GUARDED_BY(turn_mutex) = 0;   // workers waiting for the turn
  uint64_t handoffs VANTA_GUARDED_BY(turn_mutex) = 0;  // turns taken by workers so far
  uint64_t reset_generation VANTA_GUARDED_BY(turn_mutex) = 0;

  // Gives the turn away while the holder waits; the holder is the UI thread or a borrowing worker.
  void ReleaseTurn() {
    {
      MutexLock lock(turn_mutex);
      if (t_borrowed) borrowed = false;
      else ui_waiting = true;
    }
    turn_cv.notify_all();
  }
  void AcquireTurn() {
    MutexLock lock(turn_mutex);
    if (t_borrowed) {
      lock.Wait(turn_cv, [&] { return ui_waiting && !borrowed; });
      borrowed = true;
    } else {
      lock.Wait(turn_cv, [&] { return !borrowed; });
      ui_waiting = false;
    }
  }

  // Lets workers that wait for the turn run their requests before the UI thread goes on (a long
  // batch of posted requests must not starve them). Returns true when any ran.
  bool YieldTurn() {
    if (t_borrowed) return false;
    MutexLock lock(turn_mutex);
    if (turn_waiters == 0) return false;
    // Every worker waiting now gets one turn; a worker that comes back at once waits for the next round.
    const uint64_t before = handoffs;
    const uint64_t want = static_cast<uint64_t>(turn_waiters);
    ui_waiting = true;
    turn_cv.notify_all();
    lock.Wait(turn_cv, [&] {
      turn_mutex.AssertHeld();
      return (handoffs - before >= want || turn_waiters == 0) && !borrowed;
    });
    ui_waiting = false;
    return handoffs != before;
  }

  // Wakes workers waiting for the turn so they see the loop stopped or reset.
  void NotifyTurnWaiters() {
    { MutexLock lock(turn_mutex); }
    turn_cv.notify_all();
  }

  bool ServePosted() {
    std::deque<std::function<void()>> batch;
    {
      MutexLock lock(mutex);
      batch.swap(posted);
    }
    for (auto& fn : batch) {
      fn();
      YieldTurn();  // a long batch must not starve waiting workers
    }
    return !batch.empty();
  }

  bool ServeTimers() {
    bool any = false;
    const uint32_t now = Ticks();
    std::vector<std::pair<std::pair<uint64_t, int>, uint64_t>> due;
    {
      MutexLock lock(mutex);
      // A timer fires once strictly more than its period has passed, never at the very tick it is due:
      // code that compares "last time + period >= now" must see the period as over.
      for (auto& [key, t] : timers)
        if (TickDiff(t.due, now) > 0) due.push_back({key, t.generation});
    }
    for (auto& [key, gen] : due) {
      std::shared_ptr<std::function<void()>> handler;
      {
        MutexLock lock(mutex);
        auto it = timers.find(key);
        if (it == timers.end() || it->second.generation != gen) continue;  // killed or restarted meanwhile
        it->second.due = now + std::max<uint32_t>(it->second.period, 1);
        handler = it->second.handler;
      }
      (*handler)();
      any = true;
    }
    return any;
  }

  int NextTimerTimeoutLocked(int cap) const VANTA_REQUIRES(mutex) {
    if (timers.empty()) return cap;
    const uint32_t now = Ticks();
    int best = cap;
    for (auto& [key, t] : timers) {
      int32_t d = TickDiff(now, t.due) + 1;
      int ms = d < 0 ? 0 : static_cast<int>(d);
      if (best < 0 || ms < best) best = ms;
    }
    return best;
  }
};

UiLoop::UiLoop() : impl_(std::make_unique<Impl>()) {}

UiLoop& UiLoop::Get() {
  static UiLoop* loop = new UiLoop();  // never destroyed: workers may still call it during exit
  return *loop;
}

void UiLoop::BindToCurrentThread() {
  {
    // The binding thread holds the turn from now on (after a worker's request in progress).
    MutexLock lock(impl_->turn_mutex);
    lock.Wait(impl_->turn_cv, [&] { return !impl_->borrowed; });
    impl_->ui_waiting = false;
  }
  impl_->ui_thread.store(std::this_thread::get_id());
  stopped_.store(false, std::memory_order_release);
  MutexLock lock(impl_->mutex);
  impl_->quit_requested = false;
}

bool UiLoop::OnUiThread() const { return t_borrowed || impl_->ui_thread.load() == std::this_thread::get_id(); }

bool UiLoop::Bound() const { return impl_->ui_thread.load() != std::thread::id{}; }

void CheckUiThread(const char* file, int line, const char* function) {
  const UiLoop& loop = UiLoop::Get();
  if (loop.OnUiThread() || !loop.Bound()) return;
  std::fprintf(stderr, "%s:%d: %s must run on the user-interface thread\n", file, line, function);
  std::abort();
}

void UiLoop::Post(std::function<void()> fn) {
  if (stopped()) return;
  {
    MutexLock lock(impl_->mutex);
    impl_->posted.push_back(std::move(fn));
  }
  impl_->Wake();
}

bool UiLoop::CallSync(std::function<void()> fn) {
  if (OnUiThread()) {
    fn();
    return true;
  }
  // A worker waiting for the turn must hold no lock: code of the UI thread may need it.
  VANTA_ASSERT_NO_LOCKS_HELD();
  if (stopped()) return false;
  Impl& d = *impl_;
  // The turn is mostly free again within microseconds (the UI thread runs a timer or a posted
  // request): look a little while before sleeping, so a flood of requests does not pay two thread
  // switches each time the UI thread does something.
  for (int i = 0; i < 256 && !(d.ui_waiting.load(std::memory_order_relaxed) && !d.borrowed.load(std::memory_order_relaxed));
       ++i) {
    if ((i & 15) == 15) std::this_thread::yield();
    else CpuRelax();
  }
  {
    MutexLock lock(d.turn_mutex);
    const uint64_t generation = d.reset_generation;
    ++d.turn_waiters;
    lock.Wait(d.turn_cv, [&] {
      d.turn_mutex.AssertHeld();
      return stopped() || d.reset_generation != generation || (d.ui_waiting && !d.borrowed);
    });
    --d.turn_waiters;
    if (stopped() || d.reset_generation != generation) {
      d.turn_cv.notify_all();  // a yielding UI thread may wait for the waiter count to drop
      return false;
    }
    d.borrowed = true;
  }
  t_borrowed = true;
  fn();
  t_borrowed = false;
  {
    MutexLock lock(d.turn_mutex);
    d.borrowed = false;
    ++d.handoffs;
  }
  d.turn_cv.notify_all();
  return true;
}

void UiLoop::SetTimer(uint64_t target, int number, uint32_t period_ms, std::function<void()> handler) {
  {
    MutexLock lock(impl_->mutex);
    Timer& t = impl_->timers[{target, number}];
    t.period = period_ms;
    t.due = Ticks() + period_ms;
    t.generation = ++impl_->timer_generation;
    t.handler = std::make_shared<std::function<void()>>(std::move(handler));
  }
  impl_->Wake();
}

void UiLoop::KillTimer(uint64_t target, int number) {
  MutexLock lock(impl_->mutex);
  impl_->timers.erase({target, number});
}

void UiLoop::KillTimers(uint64_t target) {
  MutexLock lock(impl_->mutex);
  auto& timers = impl_->timers;
  for (auto it = timers.lower_bound({target, INT32_MIN}); it != timers.end() && it->first.first == target;)
    it = timers.erase(it);
}

bool UiLoop::TimerActive(uint64_t target, int number) const {
  MutexLock lock(impl_->mutex);
  return impl_->timers.count({target, number}) != 0;
}

void UiLoop::Watch(int fd, std::function<void()> on_ready) {
  {
    MutexLock lock(impl_->mutex);
    impl_->watches[fd] = std::make_shared<std::function<void()>>(std::move(on_ready));
  }
  impl_->Wake();
}

void UiLoop::Unwatch(int fd) {
  MutexLock lock(impl_->mutex);
  impl_->watches.erase(fd);
}

void UiLoop::RunOnce(int timeout_ms) {
  VANTA_ASSERT_UI_THREAD();
  // The handlers run here (a nested loop of a prompt, too) may take any lock.
  VANTA_ASSERT_NO_LOCKS_HELD();
  if (t_borrowed) {
    // A worker in a synchronous request (a modal prompt, say) waits here while the UI thread serves
    // the loop; it never serves the UI thread's descriptors itself.
    impl_->ReleaseTurn();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(timeout_ms, 0, 5)));
    impl_->AcquireTurn();
    return;
  }
  bool worked = impl_->YieldTurn();
  worked |= impl_->ServePosted();
  worked |= impl_->ServeTimers();

  std::vector<pollfd> fds;
  fds.push_back({impl_->wake_fd, POLLIN, 0});
  int wait;
  {
    // Decided under the lock that Post, SetTimer, Watch and Quit take: whatever comes after this
    // point finds `polling` set and writes the wake-up descriptor.
    MutexLock lock(impl_->mutex);
    for (auto& [fd, fn] : impl_->watches) fds.push_back({fd, POLLIN, 0});
    if (!impl_->posted.empty() || impl_->quit_requested) worked = true;
    wait = worked ? 0 : impl_->NextTimerTimeoutLocked(timeout_ms);
    if (timeout_ms >= 0 && (wait < 0 || wait > timeout_ms)) wait = timeout_ms;
    impl_->polling = true;
    impl_->wake_sent = false;
  }
  impl_->ReleaseTurn();
  int n = poll(fds.data(), fds.size(), wait);
  impl_->AcquireTurn();
  {
    MutexLock lock(impl_->mutex);
    impl_->polling = false;
  }
  if (n <= 0) return;
  if (fds[0].revents) impl_->DrainWake();
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    std::shared_ptr<std::function<void()>> fn;
    {
      MutexLock lock(impl_->mutex);
      auto it = impl_->watches.find(fds[i].fd);
      if (it != impl_->watches.end()) fn = it->second;
    }
    if (fn) (*fn)();
  }
}

int UiLoop::Run() {
  // The running thread is the UI thread. A Quit that came before Run still counts.
  impl_->ui_thread.store(std::this_thread::get_id());
  stopped_.store(false, std::memory_order_release);
  for (;;) {
    {
      MutexLock lock(impl_->mutex);
      if (impl_->quit_requested) break;
    }
    RunOnce(1000);
  }
  // Stop: workers waiting for the turn, and every later synchronous request, fail at once.
  {
    MutexLock lock(impl_->mutex);
    stopped_.store(true, std::memory_order_release);
    impl_->posted.clear();
  }
  impl_->NotifyTurnWaiters();
  MutexLock lock(impl_->mutex);
  return impl_->quit_code;
}

bool UiLoop::QuitRequested() const {
  MutexLock lock(impl_->mutex);
  return impl_->quit_requested;
}

void UiLoop::Quit(int code) {
  {
    MutexLock lock(impl_->mutex);
    impl_->quit_requested = true;
    impl_->quit_code = code;
  }
  impl_->Wake();
}

bool UiLoop::PumpUntil(const std::function<bool()>& pred, int timeout_ms) {
  VANTA_ASSERT_NO_LOCKS_HELD();
  const uint32_t start = Ticks();
  const bool holder = OnUiThread();
  while (!pred()) {
    if (timeout_ms >= 0 && TickDiff(start, Ticks()) >= timeout_ms) break;
    if (!holder) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // Only synchronous requests are served meanwhile: the turn goes to waiting workers, and the
    // condition is looked at again as soon as one of them is done (or after a few milliseconds).
    impl_->ReleaseTurn();
    {
      MutexLock lock(impl_->turn_mutex);
      const uint64_t before = impl_->handoffs;
      lock.WaitFor(impl_->turn_cv, std::chrono::milliseconds(5), [&] {
        impl_->turn_mutex.AssertHeld();
        return impl_->handoffs != before;
      });
    }
    impl_->AcquireTurn();
  }
  return pred();
}

void UiLoop::Reset() {
  {
    MutexLock lock(impl_->mutex);
    impl_->posted.clear();
    impl_->timers.clear();
    impl_->watches.clear();
    impl_->quit_requested = false;
  }
  {
    // Workers waiting for the turn fail, as requests still queued did.
    MutexLock lock(impl_->turn_mutex);
    ++impl_->reset_generation;
  }
  impl_->turn_cv.notify_all();
  stopped_.store(false, std::memory_order_release);
}

}  // namespace vanta::platform
