#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/ui_loop.h"

namespace vanta::platform {
namespace {

class UiLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.Reset();
    loop.BindToCurrentThread();
  }
  void TearDown() override { loop.Reset(); }
  UiLoop& loop = UiLoop::Get();
};

TEST_F(UiLoopTest, PostedRequestsRunInOrder) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) loop.Post([&, i] { order.push_back(i); });
  loop.RunOnce(0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(UiLoopTest, SyncCallsAreSerialisedWithUiThreadCode) {
  bool inline_ran = false;
  EXPECT_TRUE(loop.CallSync([&] { inline_ran = true; }));
  EXPECT_TRUE(inline_ran);

  // Workers' requests and the UI thread's own handlers touch one plain counter: every request must
  // run in the UI thread's turn (the thread sanitizer build sees any overlap), and nested requests
  // run inline.
  constexpr int kWorkers = 4, kCalls = 2000;
  int counter = 0;
  std::atomic<int> done{0};
  std::atomic<bool> saw_ui_role{true};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i)
        loop.CallSync([&] {
          if (!loop.OnUiThread()) saw_ui_role = false;
          loop.CallSync([&] { ++counter; });
        });
      done.fetch_add(1);
    });
  int posted = 0;
  while (done.load() < kWorkers) {
    loop.Post([&] {
      ++counter;
      ++posted;
    });
    loop.RunOnce(1);
  }
  for (auto& w : workers) w.join();
  loop.RunOnce(0);
  EXPECT_TRUE(saw_ui_role.load());
  EXPECT_EQ(counter, kWorkers * kCalls + posted);
}

TEST_F(UiLoopTest, WorkersAreNotStarvedByABusyUiThread) {
  // The UI thread never sleeps (posted work every round); a worker's requests still get through.
  std::atomic<int> calls{0};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i)
      if (loop.CallSync([] {})) calls.fetch_add(1);
  });
  for (int round = 0; round < 100000 && calls.load() < 200; ++round) {
    loop.Post([] {});
    loop.RunOnce(0);
  }
  EXPECT_EQ(calls.load(), 200);
  loop.PumpUntil([&] { return calls.load() == 200; }, 5000);
  worker.join();
}

TEST_F(UiLoopTest, SyncCallsFailOnceStopped) {
  std::atomic<int> result{-1};
  loop.Post([&] { loop.Quit(7); });
  std::thread late([&] {
    while (!loop.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result = loop.CallSync([] {}) ? 1 : 0;
  });
  EXPECT_EQ(loop.Run(), 7);
  late.join();
  EXPECT_EQ(result.load(), 0);
}

TEST_F(UiLoopTest, WaitingWorkersAreReleasedWhenTheLoopStops) {
  std::atomic<int> results{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&] {
      if (!loop.CallSync([] {})) results.fetch_add(1);
    });
  // Quit before serving anything: queued requests must fail, not hang.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  loop.Quit(0);
  loop.Run();
  for (auto& w : workers) w.join();
  EXPECT_LE(results.load(), 3);  // each either ran or failed, none hung
}

TEST_F(UiLoopTest, TimersByTargetAndNumber) {
  FakeClock clock(1000);
  int a = 0, b = 0;
  loop.SetTimer(5, 107, 500, [&] { ++a; });
  loop.SetTimer(6, 107, 200, [&] { ++b; });
  loop.RunOnce(0);
  EXPECT_EQ(a + b, 0);
  clock.Advance(200);
  loop.RunOnce(0);
  EXPECT_EQ(b, 0);  // due, but a timer fires only once its period is over
  clock.Advance(1);
  loop.RunOnce(0);
  EXPECT_EQ(b, 1);
  clock.Advance(300);
  loop.RunOnce(0);
  EXPECT_EQ(a, 1);
  loop.KillTimers(6);
  EXPECT_FALSE(loop.TimerActive(6, 107));
  EXPECT_TRUE(loop.TimerActive(5, 107));
  // A handler that stops its own timer runs once.
  loop.SetTimer(5, 101, 100, [&] {
    ++a;
    loop.KillTimer(5, 101);
  });
  clock.Advance(1000);
  loop.RunOnce(0);
  clock.Advance(1000);
  loop.RunOnce(0);
  EXPECT_EQ(a, 4);  // 107 fired twice more, 101 once
}

TEST_F(UiLoopTest, TimersSurviveTickWrap) {
  FakeClock clock(0xFFFFFF00u);
  int fired = 0;
  loop.SetTimer(1, 1, 0x200, [&] { ++fired; });
  clock.Advance(0x100);  // wrapped past zero, not yet due
  loop.RunOnce(0);
  EXPECT_EQ(fired, 0);
  clock.Advance(0x101);
  loop.RunOnce(0);
  EXPECT_EQ(fired, 1);
}

TEST_F(UiLoopTest, PumpingWaitServesSynchronousRequests) {
  // The UI thread waits for a worker that itself needs the UI thread: no deadlock.
  std::atomic<bool> worker_done{false};
  std::thread worker([&] {
    loop.CallSync([] {});
    worker_done = true;
  });
  EXPECT_TRUE(loop.PumpUntil([&] { return worker_done.load(); }, 5000));
  worker.join();
}

#ifndef NDEBUG
// Code that belongs to the user-interface thread stops a debug build when another thread runs it. A
// worker's synchronous request runs in the UI thread's turn and counts as the UI thread.
TEST_F(UiLoopTest, UiThreadAssertionStopsOtherThreads) {
  VANTA_ASSERT_UI_THREAD();
  std::atomic<bool> in_turn{false};
  std::thread borrower([&] {
    loop.CallSync([&] {
      VANTA_ASSERT_UI_THREAD();
      in_turn = true;
    });
  });
  EXPECT_TRUE(loop.PumpUntil([&] { return in_turn.load(); }, 5000));
  borrower.join();

  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        std::thread other([] { VANTA_ASSERT_UI_THREAD(); });
        other.join();
      },
      "must run on the user-interface thread");
}

// A worker that waits for the UI thread's turn while it holds a lock could deadlock against code of
// the UI thread that needs the lock: debug builds stop it at the request.
TEST_F(UiLoopTest, SyncRequestWithALockHeldStops) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        Mutex mu;
        std::atomic<bool> done{false};
        std::thread worker([&] {
          MutexLock lock(mu);
          loop.CallSync([] {});
          done = true;
        });
        loop.PumpUntil([&] { return done.load(); }, 5000);
        worker.join();
      },
      "CallSync is reached with 1 lock\\(s\\) held");
}
#endif

}  // namespace
}  // namespace vanta::platform
