#include "platform/threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/ini.h"
#include "platform/mutex.h"

namespace vanta::platform {

namespace {
// The count of running threads outlives every thread: detached threads may still be finishing while
// the process exits, so these are never destroyed.
struct RunningCount {
  Mutex mutex;  // a leaf
  std::condition_variable cv;
  int running VANTA_GUARDED_BY(mutex) = 0;
};
RunningCount& Count() {
  static RunningCount* count = new RunningCount();
  return *count;
}

struct StartArgs {
  std::string role;
  std::function<void()> fn;
  std::shared_ptr<ThreadHandle> handle;
};
}  // namespace

unsigned long CurrentThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

void RegisterThread(std::string_view role) {
  ini::WriteString("dyn/thread.ini", "ids", std::to_string(CurrentThreadId()), role);
}

void UnregisterThread() { ini::DeleteKey("dyn/thread.ini", "ids", std::to_string(CurrentThreadId())); }

bool ThreadHandle::JoinFor(int timeout_ms) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!finished()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::shared_ptr<ThreadHandle> StartThread(std::string role, std::size_t stack, std::function<void()> fn) {
  auto handle = std::shared_ptr<ThreadHandle>(new ThreadHandle());
  auto* args = new StartArgs{std::move(role), std::move(fn), handle};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, stack < kSmallStack ? kSmallStack : stack);
  {
    RunningCount& c = Count();
    MutexLock lock(c.mutex);
    ++c.running;
  }
  pthread_t tid;
  int rc = pthread_create(
      &tid, &attr,
      [](void* p) -> void* {
        std::shared_ptr<ThreadHandle> handle;
        {
          std::unique_ptr<StartArgs> a(static_cast<StartArgs*>(p));
          handle = std::move(a->handle);
          handle->id_.store(CurrentThreadId(), std::memory_order_release);
          RegisterThread(a->role);
          a->fn();
        }
        // Everything the thread owns is released before it counts as finished: whoever waits for the
        // running count to drop (shutdown, tests) finds no memory still held by a thread on its way out.
        UnregisterThread();
        handle->finished_.store(true, std::memory_order_release);
        handle.reset();
        {
          RunningCount& c = Count();
          MutexLock lock(c.mutex);
          --c.running;
          c.cv.notify_all();
        }
        return nullptr;
      },
      args);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete args;
    RunningCount& c = Count();
    MutexLock lock(c.mutex);
    --c.running;
    return nullptr;
  }
  return handle;
}

int RunningThreads() {
  RunningCount& c = Count();
  MutexLock lock(c.mutex);
  return c.running;
}

bool WaitForThreads(int timeout_ms) {
  RunningCount& c = Count();
  MutexLock lock(c.mutex);
  return lock.WaitFor(c.cv, std::chrono::milliseconds(timeout_ms), [&c] {
    c.mutex.AssertHeld();
    return c.running == 0;
  });
}

}  // namespace vanta::platform
