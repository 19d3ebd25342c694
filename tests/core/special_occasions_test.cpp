#include "core/special_occasions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vanta::core {
namespace {

using L = SpecialLock;

TEST(SpecialOccasionsTest, NoListenerLocksNothing) {
  EXPECT_EQ(RaiseSpecial("OnInput", 1, "text\r\n", 2), L::kNotLocked);
}

// Every listener sees the occasion with its fields, in the order they were added, even after one
// locked; the raise is locked when any of them locked.
TEST(SpecialOccasionsTest, AllListenersRunAndAnyLockLocks) {
  std::vector<std::string> seen;
  auto record = [&](std::string tag, L answer) {
    return [&seen, tag, answer](const SpecialOccasion& o) {
      seen.push_back(tag + ":" + std::string(o.name) + "|" + std::to_string(o.window) + "|" +
                     std::string(o.arguments) + "|" + std::to_string(o.channel_window));
      return answer;
    };
  };
  SpecialSubscription a(record("a", L::kNotLocked));
  SpecialSubscription b(record("b", L::kLocked));
  SpecialSubscription c(record("c", L::kNotLocked));
  EXPECT_EQ(RaiseSpecial("IncomingPrivates", 3, ":x PRIVMSG me :hi"), L::kLocked);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:IncomingPrivates|3|:x PRIVMSG me :hi|-1",
                                            "b:IncomingPrivates|3|:x PRIVMSG me :hi|-1",
                                            "c:IncomingPrivates|3|:x PRIVMSG me :hi|-1"}));
  b.Reset();
  seen.clear();
  EXPECT_EQ(RaiseSpecial("OnSecureKey", 0, "bob!b@h", 4), L::kNotLocked);
  EXPECT_EQ(seen.size(), 2u);
}

// No lock is held while a listener runs: it may raise occasions and add or remove listeners, its
// own included.
TEST(SpecialOccasionsTest, ListenersMayReenter) {
  int inner = 0;
  SpecialSubscription counter([&](const SpecialOccasion& o) {
    if (o.name == "Inner") ++inner;
    return L::kNotLocked;
  });
  SpecialListenerId self = 0;
  self = AddSpecialListener([&](const SpecialOccasion& o) {
    if (o.name != "Outer") return L::kNotLocked;
    RaiseSpecial("Inner", -1, "");
    SpecialSubscription extra([](const SpecialOccasion&) { return L::kLocked; });
    const L nested = RaiseSpecial("Inner", -1, "");
    RemoveSpecialListener(self);
    return nested;
  });
  EXPECT_EQ(RaiseSpecial("Outer", -1, ""), L::kLocked);
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(RaiseSpecial("Outer", -1, ""), L::kNotLocked);  // it removed itself
  RemoveSpecialListener(self);                               // a second removal is harmless
  RemoveSpecialListener(0);
}

// Threads raise while others add and remove listeners (the ThreadSanitizer build checks the list).
TEST(SpecialOccasionsTest, RaisingAndSubscribingFromManyThreads) {
  std::atomic<int> calls{0};
  SpecialSubscription steady([&](const SpecialOccasion&) {
    calls.fetch_add(1);
    return L::kNotLocked;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        if (t % 2 == 0) {
          RaiseSpecial("OnConnect", t, "host");
        } else {
          SpecialSubscription passing([](const SpecialOccasion&) { return L::kNotLocked; });
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(calls.load(), 1000);
}

}  // namespace
}  // namespace vanta::core
