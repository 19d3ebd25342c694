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
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace vanta::platform {

class VANTA_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // The standard names (prefer MutexLock: the analysis does not see a std::lock_guard's lock).
  void lock() VANTA_ACQUIRE() { m_.lock(); }
  void unlock() VANTA_RELEASE() { m_.unlock(); }
  bool try_lock() VANTA_TRY_ACQUIRE(true) { return m_.try_lock(); }
  // Tells the analysis that the caller holds the lock (a callback that runs under it). Checks nothing.
  void AssertHeld() const VANTA_ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex m_;
};

// Holds a Mutex from construction to destruction; may give it back early and take it again.
class VANTA_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) VANTA_ACQUIRE(mu) : lock_(mu.m_) {}
  ~MutexLock() VANTA_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() VANTA_RELEASE() { lock_.unlock(); }
  void Lock() VANTA_ACQUIRE() { lock_.lock(); }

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
