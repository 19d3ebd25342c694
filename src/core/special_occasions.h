// Special occasions: the moments the program itself announces (a window made or destroyed, a
// connection about to start, made or lost, the login, the end of the welcome, a typed line, a private
// message arriving, a key offer). Subsystems above (the event engine, plug-ins) listen through one
// list; the code that raises an occasion does not know who listens.
//
// Listeners run on the raising thread, in the order they were added, with no lock of this list
// held, so a listener may raise occasions itself, add or remove listeners, or run scripts.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace vanta::core {

// What the listeners decided: kLocked asks the raiser to skip its default action where it has one
// (a typed line is not run, a private message stays in the server window).
enum class SpecialLock : uint8_t { kNotLocked, kLocked };

struct SpecialOccasion {
  std::string_view name;       // "OnWindowCreate", "OnInput", ...
  int window = -1;             // the window the occasion runs in the context of (-1: none)
  std::string_view arguments;  // its argument text
  int channel_window = -1;     // the channel or query window it concerns, when there is one
};

using SpecialListener = std::function<SpecialLock(const SpecialOccasion&)>;
using SpecialListenerId = uint64_t;

// Adds a listener; any thread. The id is never 0.
SpecialListenerId AddSpecialListener(SpecialListener listener);
// Removes a listener; unknown ids are ignored. A raise that already started on another thread may
// still call it once: a listener keeps what it uses alive by itself.
void RemoveSpecialListener(SpecialListenerId id);

// Offers the occasion to every listener (all of them, even after one locked). kLocked when any
// listener locked; kNotLocked with no listener at all.
SpecialLock RaiseSpecial(std::string_view name, int window, std::string_view arguments, int channel_window = -1);

// A listener for the lifetime of an object (tests, subsystems that come and go).
class SpecialSubscription {
 public:
  SpecialSubscription() = default;
  explicit SpecialSubscription(SpecialListener listener) : id_(AddSpecialListener(std::move(listener))) {}
  ~SpecialSubscription() { Reset(); }
  SpecialSubscription(SpecialSubscription&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  SpecialSubscription& operator=(SpecialSubscription&& other) noexcept {
    if (this != &other) {
      Reset();
      id_ = other.id_;
      other.id_ = 0;
    }
    return *this;
  }
  SpecialSubscription(const SpecialSubscription&) = delete;
  SpecialSubscription& operator=(const SpecialSubscription&) = delete;
  void Reset() {
    if (id_ != 0) RemoveSpecialListener(id_);
    id_ = 0;
  }

 private:
  SpecialListenerId id_ = 0;
};

}  // namespace vanta::core
