// Connection errors stay visible: a refused connect and a lost connection are shown in the server
// window and, when the user looks at another window, there too (named after the server when the
// window belongs to another one).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/scripted_server.h"
#include "support/wait.h"

namespace vanta::sessions {
namespace {

using namespace std::chrono_literals;

// Runs each test with the UI loop in the background and sets the FloodDelay preference to "0" on
// top of the base setup.
class ErrorEchoTest : public test::CoreTest {
 protected:
  // Set in the constructor, so it is already in place when CoreTest::SetUp runs.
  ErrorEchoTest() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    SetPref("MoreOptions", "FloodDelay", "0");
  }
  // Runs on the UI loop and waits for it, so the window looked at has changed before the test goes
  // on.
  void Activate(int n) {
    platform::UiLoop::Get().CallSync([n] { WindowTable::Get().Activate(n); });
  }
};

TEST_F(ErrorEchoTest, ARefusedConnectIsShownInTheWindowLookedAt) {
  const int other = MakeServerWindow("irc.other", 1, "tester");
  const int chan = MakeWindow("#elsewhere", kChannelWindow, other);
  // Nothing listens on this port, so the connect to it is refused.
  const uint16_t port = test::FreePort(test::Family::V4);
  const int n = MakeServerWindow("127.0.0.1", port, "tester");
  Activate(chan);
  StartConnection(n, "", 0);
  // All threads have ended, so the attempt is over and all its messages are shown.
  ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 5000));
  const auto lines = Shown("Connection refused");
  // The server window gets the line first; the channel belongs to another server, so its copy
  // starts with the server's name.
  ASSERT_EQ(lines.size(), 2u) << AllShown();
  EXPECT_EQ(lines[0].window, n);
  EXPECT_EQ(lines[1].window, chan);
  EXPECT_EQ(lines[1].text.find("[127.0.0.1] "), 0u) << lines[1].text;
}

TEST_F(ErrorEchoTest, ALostConnectionIsShownInItsChannelAndOnlyOnceInItsServerWindow) {
  test::ScriptedServer srv(test::Family::V4);
  const int n = MakeServerWindow("127.0.0.1", srv.port(), "tester");
  StartConnection(n, "", 0);
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.expect_sent("NICK tester", 5s));
  // The channel belongs to n itself.
  const int chan = MakeWindow("#here", kChannelWindow, n);
  Activate(chan);
  srv.drop();
  // Waits for the channel copy before waiting for the threads to end.
  ASSERT_TRUE(WaitShown("Disconnected", "#here"));
  ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 5000));
  const auto lines = Shown("Disconnected");
  ASSERT_EQ(lines.size(), 2u) << AllShown();
  EXPECT_EQ(lines[0].window, n);
  EXPECT_EQ(lines[1].window, chan);
  EXPECT_EQ(lines[1].text.find("[127.0.0.1]"), std::string::npos) << "its own server needs no name";

  // Looking at the server window itself: shown once.
  Activate(n);
  StartConnection(n, "", 0);
  ASSERT_TRUE(srv.accept(5s));
  srv.drop();
  // With n looked at, the echo would land in the same window, so the count grows by one, from two
  // to three.
  ASSERT_TRUE(PumpUntil([&] { return Shown("Disconnected").size() >= 3; }, 5000));
  ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 5000));
  // Counted again after the threads end, so a late second copy would still be caught.
  EXPECT_EQ(Shown("Disconnected").size(), 3u) << AllShown();
}

}  // namespace
}  // namespace vanta::sessions
