#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/ui_loop.h"
#include "sessions/dcc_window.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"

namespace vanta::sessions {
namespace {

// Everything that can be read from fd right now, without waiting.
std::string ReadAvailable(int fd) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 0) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// A server window whose connection is one end of a socket pair; the test reads the other end.
class SendQueueTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    clock = std::make_unique<platform::FakeClock>(100000);
    SetPref("MoreOptions", "FloodDelay", "500");
    win = MakeServerWindow("srv", 1);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    WindowTable::Get().Session(win)->ExchangeSocket(platform::net::Socket::Adopt(fds[0]));
  }
  void TearDown() override {
    close(peer);
    clock.reset();
    CoreTest::TearDown();
  }
  // Everything written so far (without waiting).
  std::string Received() { return ReadAvailable(peer); }
  // Makes the client side's socket buffer small, so a peer that does not read fills it soon.
  void ShrinkSendBuffer() {
    int small = 4096;
    setsockopt(WindowTable::Get().Session(win)->Socket()->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  // Advances the fake clock and lets due timers fire.
  void Advance(uint32_t ms) {
    clock->Advance(ms);
    platform::UiLoop::Get().RunOnce(0);
  }
  std::unique_ptr<platform::FakeClock> clock;
  int win = -1;
  int peer = -1;
};

TEST_F(SendQueueTest, ThreeLinesLeaveOneDelayApart) {
  SendToServer("A\r\nB\r\nC\r\n", win);
  EXPECT_EQ(Received(), "A\r\n");
  Advance(500);
  EXPECT_EQ(Received(), "");
  Advance(1);  // the timer fires just after the delay
  EXPECT_EQ(Received(), "B\r\n");
  Advance(500);
  EXPECT_EQ(Received(), "");
  Advance(1);
  EXPECT_EQ(Received(), "C\r\n");
}

TEST_F(SendQueueTest, SecondCallSoonAfterIsQueued) {
  SendToServer("ONE\r\n", win);
  Advance(10);
  EXPECT_EQ(SendToServer("TWO\r\n", win), -1);
  EXPECT_EQ(Received(), "ONE\r\n");
  Advance(490);
  EXPECT_EQ(Received(), "");
  Advance(1);  // just over 500 ms after the first line
  EXPECT_EQ(Received(), "TWO\r\n");
}

TEST_F(SendQueueTest, IdleAfterDrainSendsAtOnce) {
  SendToServer("A\r\nB\r\n", win);
  Advance(501);
  EXPECT_EQ(Received(), "A\r\nB\r\n");
  Advance(501);  // the timer finds the queue empty once more and resets the send time
  EXPECT_FALSE(platform::UiLoop::Get().TimerActive(WindowTable::Get().Slot(win)->id, kFloodTimer));
  EXPECT_GT(SendToServer("C\r\n", win), 0);
  EXPECT_EQ(Received(), "C\r\n");
}

TEST_F(SendQueueTest, TextWithoutLineEndIsWrittenUnchanged) {
  EXPECT_EQ(SendToServer("PRIVMSG x :no end", win), 17);
  EXPECT_EQ(Received(), "PRIVMSG x :no end");
}

TEST_F(SendQueueTest, WriteErrorDiscardsQueue) {
  SendToServer("A\r\nB\r\nC\r\n", win);
  EXPECT_EQ(Received(), "A\r\n");
  close(peer);
  peer = -1;
  Advance(501);  // the write of B fails: B and C are dropped
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  peer = fds[1];
  WindowTable::Get().Session(win)->ExchangeSocket(platform::net::Socket::Adopt(fds[0]));
  EXPECT_GT(SendToServer("D\r\n", win), 0);  // written at once
  Advance(2000);
  EXPECT_EQ(Received(), "D\r\n");
}

TEST_F(SendQueueTest, InvalidWindowSendsNothing) {
  EXPECT_EQ(SendToServer("X\r\n", 57), -1);
  EXPECT_EQ(SendToServer("X\r\n", -1), -1);
}

TEST_F(SendQueueTest, OverfullQueueRefusesWholeText) {
  SendToServer("FIRST\r\n", win);
  std::string big;
  while (big.size() < 9000) big += "PRIVMSG #c :" + std::string(80, 'x') + "\r\n";
  EXPECT_EQ(SendToServer(big, win), -1);  // queued
  const int before = QueueOverflows();
  EXPECT_EQ(SendToServer(big, win), 0);   // does not fit: refused whole
  EXPECT_EQ(QueueOverflows(), before + 1);
  // What was queued drains line by line and nothing of the refused text appears.
  std::string all = Received();
  for (int i = 0; i < 200; ++i) {
    Advance(501);
    all += Received();
  }
  EXPECT_EQ(all, "FIRST\r\n" + big);
}

TEST_F(SendQueueTest, ConcurrentSendersNeverInterleave) {
  SetPref("MoreOptions", "FloodDelay", "0");
  clock.reset();  // real time: the flood delay of 0 still queues lines sent within one millisecond
  std::vector<std::thread> threads;  // 4 x 15 lines of 115 bytes fit the queue at once
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 15; ++i) SendToServer("PRIVMSG #t :" + std::to_string(t) + std::string(100, 'a' + t) + "\r\n", win);
    });
  }
  std::string all;
  PumpUntil([&] {
    all += Received();
    return std::count(all.begin(), all.end(), '\n') >= 60;
  }, 20000);
  for (auto& th : threads) th.join();
  all += Received();
  ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 60);
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end - pos);
    ASSERT_EQ(line.size(), 13u + 100u) << line;
    char c = line.back();
    EXPECT_EQ(line.find_first_not_of(c, 13), std::string::npos) << line;
    pos = end + 2;
  }
}

// Replies owed to the server pass every queued line and are taken even when the queue is full.
TEST_F(SendQueueTest, RepliesPassQueuedLinesAndAFullQueue) {
  SendToServer("FIRST\r\n", win);
  std::string big;
  while (big.size() < 9000) big += "PRIVMSG #c :" + std::string(80, 'x') + "\r\n";
  EXPECT_EQ(Send(win, big).status, SendStatus::kQueued);
  EXPECT_EQ(Send(win, big).status, SendStatus::kRefused);
  EXPECT_EQ(Send(win, "PONG :a\r\n", LineKind::kReply).status, SendStatus::kSent);
  EXPECT_EQ(Received(), "FIRST\r\nPONG :a\r\n");
  Advance(501);
  EXPECT_EQ(Received().rfind("PRIVMSG #c :", 0), 0u) << "the queue goes on where it was";
}

// Automatic queries wait behind ordinary lines, and one waiting query stands for its repeats.
TEST_F(SendQueueTest, QueriesWaitBehindOrdinaryLinesAndArePendingOnce) {
  SendToServer("FIRST\r\n", win);
  for (int i = 0; i < 500; ++i) {
    Send(win, "MODE #a\r\n", LineKind::kQuery);
    Send(win, "mode #A\r\n", LineKind::kQuery);
    Send(win, "MODE #b\r\n", LineKind::kQuery);
  }
  EXPECT_EQ(SendToServer("PRIVMSG #a :typed\r\n", win), -1);
  std::string all = Received();
  for (int i = 0; i < 10; ++i) {
    Advance(501);
    all += Received();
  }
  EXPECT_EQ(all, "FIRST\r\nPRIVMSG #a :typed\r\nMODE #a\r\nMODE #b\r\n");
  // Once it has gone, a new change asks again.
  Send(win, "MODE #a\r\n", LineKind::kQuery);
  Advance(501);
  EXPECT_EQ(Received(), "MODE #a\r\n");
}

// A flood of automatic output never takes the user's voice: typed lines pass it, each source has its
// own bound (and says once when it drops), and the lines of one source keep their order.
TEST_F(SendQueueTest, AutomaticFloodsWaitBehindTheUserInBoundsOfTheirOwn) {
  const std::string answer = "NOTICE x :" + std::string(90, 'v') + "\r\n";  // 100 bytes
  int dropped = 0;
  {
    const SendOriginScope ctcp(AutomaticOrigin("CTCP answers"));
    for (int i = 0; i < 1000; ++i) dropped += Send(win, answer).status == SendStatus::kDropped;
  }
  {
    const SendOriginScope script(AutomaticOrigin("blacklist.txt"));
    for (const char* line : {"MODE #c -o bad\r\n", "MODE #c +b bad!*@*\r\n", "KICK #c bad\r\n"})
      EXPECT_EQ(Send(win, line).status, SendStatus::kQueued);
    // A source that is already some source's keeps it; so does the user's line.
    EXPECT_EQ(AutomaticOrigin("other").source, "blacklist.txt");
  }
  EXPECT_GT(dropped, 800) << "the answers stop at their own bound";
  EXPECT_EQ(Shown("Automatic lines of \"CTCP answers\" are dropped").size(), 1u) << "said once";
  {
    const SendOriginScope typed(SendOrigin{.user = true, .source = {}});
    EXPECT_TRUE(AutomaticOrigin("CTCP answers").user);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Send(win, "PRIVMSG #c :typed " + std::to_string(i) + "\r\n").status,
                                           SendStatus::kQueued) << "the user's queue has its whole room";
  }
  EXPECT_EQ(SendToServer("JOIN #program\r\n", win), -1);  // the program's own lines count as the user's
  std::string all = Received();
  EXPECT_EQ(all, answer);
  for (int i = 0; i < 51; ++i) {
    Advance(501);
    all += Received();
  }
  std::string expected = answer;
  for (int i = 0; i < 50; ++i) expected += "PRIVMSG #c :typed " + std::to_string(i) + "\r\n";
  expected += "JOIN #program\r\n";
  EXPECT_EQ(all, expected) << "the user's lines go first, one flood delay apart";
  // Then the automatic lines in arrival order: the answers that fitted, then the black list's.
  for (int i = 0; i < 120; ++i) {
    Advance(501);
    all += Received();
  }
  const std::string black_list = "MODE #c -o bad\r\nMODE #c +b bad!*@*\r\nKICK #c bad\r\n";
  EXPECT_EQ(all.substr(expected.size()), [&] {
    std::string rest;
    for (int i = 1; i < 1000 - dropped; ++i) rest += answer;
    return rest + black_list;
  }());
  // Drained, a new flood is said again.
  {
    const SendOriginScope ctcp(AutomaticOrigin("CTCP answers"));
    for (int i = 0; i < 200; ++i) Send(win, answer);
  }
  EXPECT_EQ(Shown("Automatic lines of \"CTCP answers\" are dropped").size(), 2u);
}

// The result says what became of the text; the integer keeps the meaning scripts know.
TEST_F(SendQueueTest, ResultNamesTheOutcome) {
  SendResult sent = Send(win, "ONE\r\n");
  EXPECT_EQ(sent.status, SendStatus::kSent);
  EXPECT_EQ(sent.Code(), 5);
  SendResult queued = Send(win, "TWO\r\n");
  EXPECT_EQ(queued.status, SendStatus::kQueued);
  EXPECT_EQ(queued.Code(), -1);
  EXPECT_EQ(Send(57, "X\r\n").status, SendStatus::kNoWindow);
  EXPECT_EQ(Send(57, "X\r\n").Code(), -1);
  WindowTable::Get().Session(win)->ExchangeSocket(nullptr);
  Advance(501);  // the queued line finds no connection: the queue goes
  SendResult failed = Send(win, "THREE\r\n");
  EXPECT_EQ(failed.status, SendStatus::kFailed);
  EXPECT_EQ(failed.Code(), 0);
  EXPECT_FALSE(failed.accepted());
}

// Every line is cut to what a server accepts, its CR LF kept; a line without one stays without.
TEST_F(SendQueueTest, LinesAreCutToWhatAServerAccepts) {
  SetPref("MoreOptions", "FloodDelay", "0");
  clock.reset();
  Send(win, "PONG :" + std::string(9000, 'p') + "\r\n", LineKind::kReply);
  EXPECT_EQ(Received(), "PONG :" + std::string(504, 'p') + "\r\n");
  SendToServer("PRIVMSG x :" + std::string(600, 'y'), win);
  EXPECT_EQ(Received(), "PRIVMSG x :" + std::string(499, 'y'));
}

// A socket that takes nothing for the stall time-out: the connection is given up with a message.
TEST_F(SendQueueTest, AStalledConnectionIsGivenUp) {
  SetPref("MoreOptions", "SendStallTimeout", "5");
  SetPref("MoreOptions", "FloodDelay", "0");
  ShrinkSendBuffer();
  std::string line = "PRIVMSG #c :" + std::string(400, 'q') + "\r\n";
  for (int i = 0; i < 10000; ++i) {
    Send(win, line);
    clock->Advance(1);
    platform::UiLoop::Get().RunOnce(0);
    std::lock_guard lock(WindowTable::Get().Session(win)->send_mutex);
    if (WindowTable::Get().Session(win)->blocked_since != 0) break;
  }
  auto s = WindowTable::Get().Session(win);
  ASSERT_TRUE(s->Socket());
  for (int i = 0; i < 40; ++i) Advance(100);
  EXPECT_TRUE(s->Socket()) << "4 s without progress are not yet too long";
  for (int i = 0; i < 15; ++i) Advance(100);
  EXPECT_FALSE(s->Socket());
  EXPECT_EQ(Shown("has not read what was sent to it for 5 seconds").size(), 1u) << AllShown();
  std::lock_guard lock(s->send_mutex);
  EXPECT_TRUE(s->send_queue.empty());
}

class HeadlessSendTest : public SendQueueTest {
 protected:
  HeadlessSendTest() { headless = true; }
};

TEST_F(HeadlessSendTest, NothingIsDelayed) {
  SendToServer("A\r\nB\r\nC\r\n", win);
  EXPECT_EQ(Received(), "A\r\nB\r\nC\r\n");
  SendToServer("D\r\n", win);
  EXPECT_EQ(Received(), "D\r\n");
}

// A peer that stops reading: no call waits (here without flood delay, so the socket fills at once), a line the socket took in part is finished before any
// other, and everything arrives whole and in order once the peer reads again.
TEST_F(HeadlessSendTest, ASocketThatTakesNoMoreNeverBlocksAndNeverSplitsALine) {
  clock.reset();  // real time: the retries run on the timer
  ShrinkSendBuffer();
  std::string expected, replies;
  const auto started = std::chrono::steady_clock::now();
  int lines = 0;
  for (; lines < 4000; ++lines) {
    const std::string line = "PRIVMSG #c :" + std::to_string(lines) + " " + std::string(300 + lines % 97, 'z') + "\r\n";
    if (!Send(win, line).accepted()) break;
    expected += line;
    if (lines % 50 == 0) Send(win, "PONG :" + std::to_string(lines) + "\r\n", LineKind::kReply);
    platform::UiLoop::Get().RunOnce(0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "no call waited";
  auto s = WindowTable::Get().Session(win);
  {
    std::lock_guard lock(s->send_mutex);
    EXPECT_NE(s->blocked_since, 0u) << "the socket filled up";
  }
  // Read everything while the loop keeps writing.
  std::string all;
  PumpUntil([&] {
    all += Received();
    std::lock_guard lock(s->send_mutex);
    return s->send_queue.empty() && s->wire.empty() && s->replies.empty();
  }, 20000);
  all += Received();
  // Take the replies out (each is a whole line), what remains is the ordinary lines in order.
  std::string ordinary;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end + 2 - pos);
    if (line.rfind("PONG :", 0) == 0) replies += line;
    else ordinary += line;
    pos = end + 2;
  }
  EXPECT_EQ(ordinary, expected);
  EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), (lines + 49) / 50);
}

}  // namespace
}  // namespace vanta::sessions

namespace vanta::sessions {
namespace {

class SendToDccTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    win = MakeWindow("peer", kDccWindow, -1);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    slot = WindowTable::Get().Slot(win);
    DccOf(*slot)->ExchangeSocket(platform::net::Socket::Adopt(fds[0]));
    slot->active.store(1);
  }
  void TearDown() override {
    if (peer >= 0) close(peer);
    CoreTest::TearDown();
  }
  std::string Drain() { return ReadAvailable(peer); }
  int win = -1;
  int peer = -1;
  std::shared_ptr<WindowSlot> slot;
};

TEST_F(SendToDccTest, TextLengthUnlessRawOrSecure) {
  const char data[] = {'h', 'i', '\0', 'x', 'y'};
  EXPECT_EQ(SendToDcc(win, data, sizeof data), 2);  // text mode stops at the NUL
  EXPECT_EQ(Drain(), "hi");
  DccOf(*slot)->raw_mode.store(1);
  EXPECT_EQ(SendToDcc(win, data, sizeof data), 5);  // raw mode sends every byte
  EXPECT_EQ(Drain(), std::string(data, sizeof data));
}

TEST_F(SendToDccTest, WriteErrorClosesTheConnection) {
  close(peer);
  peer = -1;
  EXPECT_EQ(SendToDcc(win, "lost", 4), 0);
  EXPECT_EQ(DccOf(*slot)->socket_number.load(), 0);
  EXPECT_FALSE(slot->active.load());
  EXPECT_EQ(SendToDcc(win, "again", 5), 0);  // no socket any more: nothing loops
  EXPECT_EQ(SendToDcc(999, "x", 1), 0);
}

}  // namespace
}  // namespace vanta::sessions
