// A rate allowance over the millisecond ticks of platform/clock.h: `burst` takes at once, then one
// more earned every `every_ms`. A plain value: the owner keeps it under its own lock. The first Take
// starts it full; ticks may wrap (the differences are taken in uint32_t).
#pragma once
#include <cstdint>

namespace vanta::platform {

class TokenBucket {
 public:
  // Takes one when there is one left at tick `now`; false when the allowance is used up.
  bool Take(uint32_t now, int burst, uint32_t every_ms) {
    if (!started_) {
      started_ = true;
      left_ = burst;
      since_ = now;
    }
    const uint32_t earned = every_ms == 0 ? UINT32_MAX : (now - since_) / every_ms;
    if (left_ + static_cast<int64_t>(earned) >= burst) {
      left_ = burst;
      since_ = now;
    } else {
      left_ += static_cast<int>(earned);
      since_ += earned * every_ms;
    }
    if (left_ <= 0) return false;
    --left_;
    return true;
  }

 private:
  bool started_ = false;
  int left_ = 0;
  uint32_t since_ = 0;  // tick from which the next one is earned
};

}  // namespace vanta::platform
