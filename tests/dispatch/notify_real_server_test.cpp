// The notify list against a real ngircd: a second client that is watched comes, quits and comes
// back; each change is told in the server window and raised as "OnNotify" or "OnUnNotify".
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/special_occasions.h"
#include "dispatch/dispatcher.h"
#include "dispatch/numerics.h"
#include "dispatch/watch_lists.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"

namespace vanta::dispatch {
namespace {

using namespace std::chrono_literals;
using test::LineClient;
using test::RealServer;
using test::ServerKind;

class NotifyRealServer : public test::CoreTest {
 protected:
  NotifyRealServer() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    listener_ = core::SpecialSubscription([this](const core::SpecialOccasion& o) {
      if (o.name == "OnNotify" || o.name == "OnUnNotify") {
        std::lock_guard lock(mu_);
        events_.push_back(std::string(o.name) + " " + std::string(o.arguments));
      }
      return core::SpecialLock::kNotLocked;
    });
    InstallDispatcher();
    InstallWatchLists();
  }
  void TearDown() override {
    CoreTest::TearDown();
    listener_.Reset();
  }
  int Count(const std::string& event) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (auto& e : events_) n += e == event;
    return n;
  }
  // One tick of the notify timer, as the loop runs it, until `event` was raised `times` times.
  bool TickUntil(const std::string& event, int times) {
    for (int i = 0; i < 20; ++i) {
      const int s = server_;
      platform::UiLoop::Get().Post([s] { NotifyTick(s); });
      if (PumpUntil([&] { return Count(event) >= times; }, 500)) return true;
    }
    return false;
  }

  int server_ = -1;

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
  core::SpecialSubscription listener_;
};

TEST_F(NotifyRealServer, AWatchedUserComesQuitsAndComesBack) {
  RealServer irc(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(irc);
  SetPref("Notify", "1", "bob");
  server_ = MakeServerWindow("127.0.0.1", irc.port(), "vantanotify");
  ASSERT_GE(server_, 0);
  sessions::StartConnection(server_, "", 0);
  auto session = sessions::WindowTable::Get().Session(server_);
  ASSERT_TRUE(PumpUntil([&] { return session->startup_done.load() != 0; }, 10000)) << AllShown();
  EXPECT_EQ(Count("OnNotify bob"), 0);

  {
    LineClient bob(irc.family(), irc.port());
    ASSERT_TRUE(bob.register_as("bob"));
    ASSERT_TRUE(TickUntil("OnNotify bob", 1)) << AllShown();
    EXPECT_TRUE(WaitShown("bob is on IRC", "", 2000)) << AllShown();
    ASSERT_TRUE(bob.send_line("QUIT :bye"));
    bob.wait_closed();
  }
  ASSERT_TRUE(TickUntil("OnUnNotify bob", 1)) << AllShown();
  EXPECT_TRUE(WaitShown("bob has left IRC", "", 2000)) << AllShown();

  LineClient again(irc.family(), irc.port());
  ASSERT_TRUE(again.register_as("bob"));
  ASSERT_TRUE(TickUntil("OnNotify bob", 2)) << AllShown();
  EXPECT_EQ(Count("OnUnNotify bob"), 1);
  EXPECT_GE(NotifyLagSeconds(server_), 0);
}

// The lag is measured from when the ISON leaves for the server, not from when it was queued: the
// first request after the login waits behind the lines queued before it, which is no lag of the
// server's.
TEST_F(NotifyRealServer, TheFirstLagCountsFromWhenTheIsonLeaves) {
  RealServer irc(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(irc);
  server_ = MakeServerWindow("127.0.0.1", irc.port(), "vantalag");
  ASSERT_GE(server_, 0);
  sessions::StartConnection(server_, "", 0);
  auto session = sessions::WindowTable::Get().Session(server_);
  ASSERT_TRUE(PumpUntil([&] { return session->startup_done.load() != 0; }, 10000)) << AllShown();
  // Three lines ahead of the ISON, a second apart: it leaves about three seconds after it was queued.
  SetPref("MoreOptions", "FloodDelay", "1000");
  const int s = server_;
  platform::UiLoop::Get().Post([s] {
    ClearNotify(s);  // what the login's own requests measured goes
    for (int i = 0; i < 3; ++i) sessions::Send(s, "PING :queued" + std::to_string(i) + "\r\n");
    NotifyTick(s);
  });
  ASSERT_TRUE(PumpUntil([&] { return NotifyLagSeconds(server_) >= 0; }, 10000)) << AllShown();
  EXPECT_EQ(NotifyLagSeconds(server_), 0);
  EXPECT_LT(session->lag_ms.load(), 1000);
}

}  // namespace
}  // namespace vanta::dispatch
