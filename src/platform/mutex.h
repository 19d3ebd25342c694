// The lock types of the shared tables: std::mutex with clang's thread-safety annotations, so that
// members marked VANTA_GUARDED_BY(mu) are checked at compile time (see thread_annotations.h and
// docs/threads.md for the locks and their order).
//
//   platform::Mutex mu;
//   std::string text VANTA_GUARDED_BY(mu);
//   ...
//   platform::MutexLock lock(mu);  // held to the end of the scope; Unlock()/Lock() in between
//
// A MutexLock also waits on a std::condition_variable. A wait's predicate runs with the lock held, but
// the analysis looks at a lambda as a function of its own: such a predicate starts with
// mu.AssertHeld().
//
// Debug builds count the locks each thread holds. No lock may be held across a synchronous request
// to the user-interface thread, a nested run of its loop (a prompt, a script's sleep there), a
// blocking socket call or a script run; those places check it with VANTA_ASSERT_NO_LOCKS_HELD().
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/thread_annotations.h"

namespace vanta::platform {

namespace detail {
#ifndef NDEBUG
inline thread_local int t_locks_held = 0;
inline void CountLock(int delta) { t_locks_held += delta; }
#else
inline void CountLock(int) {}
#endif
}  // namespace detail

// Debug builds: the number of Mutex locks the calling thread holds (0 in release builds).
inline int LocksHeld() {
#ifndef NDEBUG
  return detail::t_locks_held;
#else
  return 0;
#endif
}

// Debug builds: stops the program with a message when the calling thread holds a Mutex lock.
inline void CheckNoLocksHeld(const char* file, int line, const char* function) {
  if (LocksHeld() == 0) return;
  std::fprintf(stderr, "%s:%d: %s is reached with %d lock(s) held\n", file, line, function, LocksHeld());
  std::abort();
}

class VANTA_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // The standard names (prefer MutexLock: the analysis does not see a std::lock_guard's lock).
  void lock() VANTA_ACQUIRE() {
    m_.lock();
    detail::CountLock(1);
  }
  void unlock() VANTA_RELEASE() {
    detail::CountLock(-1);
    m_.unlock();
  }
  bool try_lock() VANTA_TRY_ACQUIRE(true) {
    if (!m_.try_lock()) return false;
    detail::CountLock(1);
    return true;
  }
  // Tells the analysis that the caller holds the lock (a callback that runs under it). Checks nothing.
  void AssertHeld() const VANTA_ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex m_;
};

// Holds a Mutex from construction to destruction; may give it back early and take it again.
class VANTA_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) VANTA_ACQUIRE(mu) : lock_(mu.m_) { detail::CountLock(1); }
  ~MutexLock() VANTA_RELEASE() {
    if (lock_.owns_lock()) detail::CountLock(-1);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() VANTA_RELEASE() {
    detail::CountLock(-1);
    lock_.unlock();
  }
  void Lock() VANTA_ACQUIRE() {
    lock_.lock();
    detail::CountLock(1);
  }

  // Condition-variable waits; the lock is held again when they return.
  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  template <typename Pred>
  void Wait(std::condition_variable& cv, Pred pred) {
    cv.wait(lock_, std::move(pred));
  }
  template <typename Rep, typename Period, typename Pred>
  bool WaitFor(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& d, Pred pred) {
    return cv.wait_for(lock_, d, std::move(pred));
  }
  template <typename Clock, typename Duration, typename Pred>
  bool WaitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& t, Pred pred) {
    return cv.wait_until(lock_, t, std::move(pred));
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace vanta::platform

#ifdef NDEBUG
#define VANTA_ASSERT_NO_LOCKS_HELD() ((void)0)
#else
#define VANTA_ASSERT_NO_LOCKS_HELD() ::vanta::platform::CheckNoLocksHeld(__FILE__, __LINE__, __func__)
#endif
