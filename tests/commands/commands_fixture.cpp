/*
 * Sets up a server window whose connection is one end of a Unix socket pair, plus a channel
 * "#chan" and a query "bob", and installs a nick-list hook that answers from `members_`. A reader
 * thread polls the other end and appends whatever arrives to `received_` under `wire_mutex_`.
 * `Sent` and `SentBytes` first drain what is still waiting, then return everything collected so
 * far. `Settle` waits until alias threads have ended and the server's send queues are empty.
 * `TearDown` stops and joins the reader before closing the descriptors.
 */
#include "commands_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "commands/execute_line.h"
#include "config/options.h"
#include "platform/net.h"
#include "platform/threads.h"
#include "sessions/dcc_window.h"
#include "sessions/window_table.h"

namespace vanta::commands {

using sessions::WindowTable;

void CommandsTest::SetUp() {
  CoreTest::SetUp();
  SetPref("MoreOptions", "FloodDelay", "0");
  config::ResetOptionsToDefaults();
  // Looks the window's name up in what `SetMembers` stored; an unknown window or name yields an
  // empty list.
  GetCommandHooks().channel_members = [this](int window) {
    auto slot = WindowTable::Get().Slot(window);
    auto it = slot ? members_.find(slot->Name()) : members_.end();
    return it == members_.end() ? std::vector<std::string>{} : it->second;
  };
  server = MakeServerWindow("irc.test", 6667, "me");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto session = WindowTable::Get().Session(server);
  session->ExchangeSocket(platform::net::Socket::Adopt(sv[0]));
  session->connected.store(1);
  wire_ = sv[1];
  // Non-blocking, so the read loop in `DrainWireLocked` ends when nothing more is waiting instead
  // of hanging on the socket.
  fcntl(wire_, F_SETFL, O_NONBLOCK);
  channel = MakeWindow("#chan", sessions::kChannelWindow, server);
  query = MakeWindow("bob", sessions::kQueryWindow, server);
  reader_ = std::thread([this] {
    while (!stop_reader_.load()) {
      pollfd p{wire_, POLLIN, 0};
      // The 20 ms timeout lets the loop re-check the stop flag regularly, so the join in
      // `TearDown` returns soon after the flag is set.
      if (poll(&p, 1, 20) <= 0) continue;
      std::lock_guard lock(wire_mutex_);
      DrainWireLocked();
    }
  });
  Settle();
  // Opening the channel window sends a MODE request; `received_` is cleared afterwards so each
  // test starts with an empty wire.
  Sent();  // the channel's MODE request
  std::lock_guard lock(wire_mutex_);
  received_.clear();
}

void CommandsTest::TearDown() {
  Settle();
  CoreTest::TearDown();
  stop_reader_.store(true);
  if (reader_.joinable()) reader_.join();
  if (wire_ >= 0) close(wire_);
  for (int fd : peers) close(fd);
}

void CommandsTest::Settle() {
  // Alias threads end; lines the flood control held back leave with its timer.
  PumpUntil(
      [this] {
        if (platform::RunningThreads() != 0) return false;
        auto s = WindowTable::Get().Session(server);
        if (!s) return true;
        std::lock_guard lock(s->send_mutex);
        // Done only once no lines are queued and no send is in flight; `PumpUntil` gives up after
        // 5000 ms.
        return s->send_queue.empty() && s->auto_queue.empty() && !s->send_queue_active;
      },
      5000);
}

void CommandsTest::Type(int window, const std::string& line, bool literally) {
  TypeInput(window, line, literally);
  Settle();
}

void CommandsTest::DrainWireLocked() {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(wire_, buf, sizeof buf);
    if (n <= 0) break;
    received_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string CommandsTest::SentBytes() {
  std::lock_guard lock(wire_mutex_);
  DrainWireLocked();
  return received_;
}

std::vector<std::string> CommandsTest::Sent() {
  const std::string bytes = SentBytes();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only lines ending in CR LF are returned: for the bytes "A\r\nB" the result is {"A"}, and the
  // "B" waits until its line end arrives.
  for (std::size_t pos; (pos = bytes.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(bytes.substr(start, pos - start));
  return lines;
}

int CommandsTest::AttachDcc(int window) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  auto slot = WindowTable::Get().Slot(window);
  // The local end goes to the window's DCC session and the slot is marked active; the peer end is
  // kept in `peers` so `TearDown` closes it.
  sessions::DccOf(*slot)->ExchangeSocket(platform::net::Socket::Adopt(sv[0]));
  slot->active.store(1);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  peers.push_back(sv[1]);
  return sv[1];
}

void CommandsTest::SetMembers(const std::string& channel_name, std::vector<std::string> entries) {
  members_[channel_name] = std::move(entries);
}

}  // namespace vanta::commands
