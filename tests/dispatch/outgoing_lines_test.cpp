// What the dispatcher sends back under load: the PONG owed to the server is never held back by the
// lines waiting for the flood delay nor refused by a full queue, automatic queries are asked once
// while one is pending, and lines the user sends pass them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "dispatcher_support.h"
#include "platform/clock.h"
#include "sessions/send_queue.h"

namespace vanta::dispatch::test {
namespace {

class OutgoingLines : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    clock = std::make_unique<platform::FakeClock>(100000);
    SetPref("MoreOptions", "FloodDelay", "500");
  }
  void TearDown() override {
    clock.reset();
    DispatchTest::TearDown();
  }
  // Lets `ms` pass in steps just over the flood delay, so every queued line gets its turn.
  void Drain(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      clock->Advance(501);
      platform::UiLoop::Get().RunOnce(0);
    }
  }
  static std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  std::unique_ptr<platform::FakeClock> clock;
};

TEST_F(OutgoingLines, PongPassesFiveHundredModeChanges) {
  Channel("#c", {"@me", "op"});
  for (int i = 0; i < 20; ++i) sessions::SendToServer("PRIVMSG #c :line " + std::to_string(i) + "\r\n", server);
  for (int i = 0; i < 500; ++i) Feed(i % 2 ? ":op!o@h MODE #c -m" : ":op!o@h MODE #c +m");
  Feed("PING :now");
  EXPECT_TRUE(WasSent("PONG :now")) << "the PONG leaves at once";
  Drain(60);
  const auto sent = Sent();
  EXPECT_LE(Count(sent, "MODE #c"), 2u) << "one query on the window's creation, one for all the changes";
  // The lines sent by the user all went before the query the changes asked for.
  const auto last_typed = std::find(sent.begin(), sent.end(), "PRIVMSG #c :line 19");
  ASSERT_NE(last_typed, sent.end());
  EXPECT_EQ(std::count(last_typed, sent.end(), "MODE #c"), 1);
}

TEST_F(OutgoingLines, PongIsNotRefusedByAFullQueue) {
  std::string big;
  while (big.size() < 3000) big += "PRIVMSG #c :" + std::string(80, 'x') + "\r\n";
  int refused = 0;
  for (int i = 0; i < 10 && refused == 0; ++i)
    if (sessions::SendToServer(big, server) == 0) ++refused;
  ASSERT_EQ(refused, 1) << "the queue is full";
  Feed("PING :full");
  EXPECT_TRUE(WasSent("PONG :full"));
}

TEST_F(OutgoingLines, TypedLinePassesTheQueriesOfNewChannelWindows) {
  for (int i = 0; i < 100; ++i) Channel("#c" + std::to_string(i));
  ClearSent();  // the first query went out at once
  sessions::SendToServer("PRIVMSG #c5 :hello\r\n", server);
  Drain(1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG #c5 :hello"});
}

}  // namespace
}  // namespace vanta::dispatch::test
