// Suspend and resume from logind's "PrepareForSleep" signal: the numbers scripts receive, the watch
// on a bus of the test's own (a dbus-daemon with a stand-in logind), the inhibitor lock that makes
// a suspend wait for the program, and the start without a bus.
#include "platform/power_events.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/ini.h"
#include "platform/paths.h"
#include "support/core_fixture.h"
#include "support/private_bus.h"

namespace vanta::test {
namespace {

using platform::PowerChange;

// The watcher thread registers in the thread registry: each test gets a program folder of its own.
class PowerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramDir(dir_.path());
    platform::ini::FlushCache();
  }
  void TearDown() override {
    platform::StopPowerWatch();
    platform::ini::FlushCache();
  }

 private:
  TempDir dir_;
};

TEST(PowerEventsMapping, SignalArgumentAndScriptNumbers) {
  struct Case {
    bool sleeping;
    PowerChange change;
    const char* arguments;
  };
  const Case cases[] = {{true, PowerChange::kSuspending, "536 4 0"}, {false, PowerChange::kResumed, "536 7 0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PowerChangeOf(c.sleeping), c.change);
    EXPECT_EQ(platform::PowerMessageArguments(c.change), c.arguments);
  }
}

TEST_F(PowerEvents, NoBusNoWatch) {
  TempDir dir;
  int calls = 0;
  EXPECT_EQ(platform::StartPowerWatch([&](PowerChange) { ++calls; }, "unix:path=" + dir.path() + "/no-bus-here"),
            platform::PowerWatchStart::kNoBus);
  EXPECT_FALSE(platform::PowerWatchRunning());
  platform::StopPowerWatch();  // nothing to stop
  EXPECT_EQ(calls, 0);
}

class Recorder {
 public:
  void Add(PowerChange c) {
    std::lock_guard lock(mu_);
    seen_.push_back(c);
  }
  std::vector<PowerChange> Seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::size_t Count() const { return Seen().size(); }

 private:
  mutable std::mutex mu_;
  std::vector<PowerChange> seen_;
};

TEST_F(PowerEvents, SuspendAndResumeOnAPrivateBus) {
  PrivateBus bus;
  VANTA_REQUIRE_BUS(bus);
  FakeLogind logind(bus.address());
  ASSERT_TRUE(logind.ok());

  Recorder seen;
  // The watch ends before `seen` does, however the test ends.
  struct StopAtEnd {
    ~StopAtEnd() { platform::StopPowerWatch(); }
  } stop_at_end;
  ASSERT_EQ(platform::StartPowerWatch([&](PowerChange c) { seen.Add(c); }, bus.address()),
            platform::PowerWatchStart::kWatching);
  EXPECT_EQ(platform::StartPowerWatch([](PowerChange) {}, bus.address()), platform::PowerWatchStart::kAlreadyRunning);
  // The watch asks for a delay lock first, and holds it.
  ASSERT_TRUE(logind.Pump([&] { return logind.inhibit_calls() == 1 && logind.LockHeld(); }));

  // A signal of the wrong shape is ignored.
  ASSERT_TRUE(logind.EmitMalformed());
  ASSERT_TRUE(logind.EmitPrepareForSleep(true));
  ASSERT_TRUE(logind.Pump([&] { return seen.Count() == 1; }));
  EXPECT_EQ(seen.Seen()[0], PowerChange::kSuspending);
  // Once the program has had its say, the machine may sleep: the lock is let go.
  EXPECT_TRUE(logind.Pump([&] { return !logind.LockHeld(); }));

  ASSERT_TRUE(logind.EmitPrepareForSleep(false));
  ASSERT_TRUE(logind.Pump([&] { return seen.Count() == 2; }));
  EXPECT_EQ(seen.Seen()[1], PowerChange::kResumed);
  // After the resume the next suspend waits for us again.
  EXPECT_TRUE(logind.Pump([&] { return logind.inhibit_calls() == 2 && logind.LockHeld(); }));

  platform::StopPowerWatch();
  EXPECT_FALSE(platform::PowerWatchRunning());
  // Nothing arrives once the watch has stopped.
  ASSERT_TRUE(logind.EmitPrepareForSleep(true));
  logind.Pump([] { return false; }, 300);
  EXPECT_EQ(seen.Count(), 2u);
}

}  // namespace
}  // namespace vanta::test
