// A list of listeners for one point of the program where later subsystems take part (a stage of the
// server-line pipeline, a line being shown). The code that owns the point calls the listeners; the
// subsystems add themselves at start-up or whenever they come and go.
//
// Any thread may add, remove and call. Callers take a snapshot and call it with no lock held, so a
// listener may add or remove listeners (itself too) or reach the point again. A listener removed
// while another thread is calling a snapshot may still be called once by that thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace vanta::core {

template <typename Signature>
class ListenerList {
 public:
  using Listener = std::function<Signature>;
  using Id = uint64_t;
  using Snapshot = std::vector<std::shared_ptr<const Listener>>;

  // The id is never 0.
  Id Add(Listener listener) {
    auto shared = std::make_shared<const Listener>(std::move(listener));
    platform::MutexLock lock(mu_);
    const Id id = next_id_++;
    entries_.push_back({id, std::move(shared)});
    count_.store(entries_.size(), std::memory_order_release);
    return id;
  }
  // Unknown ids are ignored.
  void Remove(Id id) {
    std::shared_ptr<const Listener> gone;  // destroyed after the lock is released
    platform::MutexLock lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id != id) continue;
      gone = std::move(it->listener);
      entries_.erase(it);
      break;
    }
    count_.store(entries_.size(), std::memory_order_release);
  }
  // Cheap: the points call it on every line before they take a snapshot.
  bool empty() const { return count_.load(std::memory_order_acquire) == 0; }
  // The listeners in the order they were added.
  Snapshot Take() const {
    Snapshot out;
    if (empty()) return out;
    platform::MutexLock lock(mu_);
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.listener);
    return out;
  }
  // Calls every listener with the arguments, in order.
  template <typename... Args>
  void CallAll(Args&&... args) const {
    for (const auto& l : Take())
      if (*l) (*l)(args...);
  }
  // Calls the listeners in order until one answers true; true when one did.
  template <typename... Args>
  bool CallUntilTrue(Args&&... args) const {
    for (const auto& l : Take())
      if (*l && (*l)(args...)) return true;
    return false;
  }

 private:
  struct Entry {
    Id id;
    std::shared_ptr<const Listener> listener;
  };
  mutable platform::Mutex mu_;  // a leaf: listeners run after it is released
  Id next_id_ VANTA_GUARDED_BY(mu_) = 1;
  std::vector<Entry> entries_ VANTA_GUARDED_BY(mu_);
  std::atomic<std::size_t> count_{0};
};

// A listener for the lifetime of an object (tests, subsystems that come and go).
template <typename Signature>
class Subscription {
 public:
  Subscription() = default;
  Subscription(ListenerList<Signature>& list, typename ListenerList<Signature>::Listener listener)
      : list_(&list), id_(list.Add(std::move(listener))) {}
  ~Subscription() { Reset(); }
  Subscription(Subscription&& other) noexcept : list_(other.list_), id_(std::exchange(other.id_, 0)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Reset();
      list_ = other.list_;
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  void Reset() {
    if (list_ && id_ != 0) list_->Remove(id_);
    id_ = 0;
  }

 private:
  ListenerList<Signature>* list_ = nullptr;
  typename ListenerList<Signature>::Id id_ = 0;
};

}  // namespace vanta::core
