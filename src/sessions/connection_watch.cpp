#include "sessions/connection_watch.h"

#include <algorithm>
#include <random>
#include <string>

#include "config/file_set.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "core/display_port.h"
#include "platform/clock.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/error_echo.h"
#include "sessions/send_queue.h"
#include "sessions/server_session.h"
#include "sessions/settings.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace vanta::sessions {

namespace {

constexpr uint32_t kCheckPeriodMs = 1000;

// A limit of "MoreOptions" in seconds (at least 1).
uint32_t LimitSeconds(const config::IntSetting& limit) {
  return static_cast<uint32_t>(std::max(1, config::Read(limit)));
}

// Our PING carries the tick it was sent at, so its answer names it.
std::string PingToken(uint32_t tick) { return "VantaLag" + std::to_string(tick); }

uint32_t NonZeroTicks() { return std::max<uint32_t>(1, platform::Ticks()); }

// The command word of a server line and its last parameter (line end stripped).
void CommandAndLast(std::string_view line, std::string_view* command, std::string_view* last) {
  line = text::StripLineEnd(line);
  if (!line.empty() && line.front() == ':') {
    const std::size_t sp = line.find(' ');
    line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  }
  line = text::SkipSpaces(line);
  const std::size_t sp = line.find(' ');
  *command = line.substr(0, sp);
  std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  const std::size_t colon = rest.find(" :");
  if (!rest.empty() && rest.front() == ':') *last = rest.substr(1);
  else if (colon != std::string_view::npos) *last = rest.substr(colon + 2);
  else *last = rest.substr(rest.rfind(' ') == std::string_view::npos ? 0 : rest.rfind(' ') + 1);
}

// Ends a connection that failed a check: the receive loop then reports the end as for a lost
// connection and the reconnect rules apply.
void GiveUp(int n, uint64_t id, ServerSession& s, const std::string& why) {
  platform::UiLoop::Get().KillTimer(id, kWatchTimer);
  core::ShowLine(n, why, config::Colours().error);
  CloseSessionSocket(s);
}

// Runs once a second on the user-interface thread while the connection is up.
void Check(uint64_t id) {
  VANTA_ASSERT_UI_THREAD();
  auto& table = WindowTable::Get();
  const int n = table.FindById(id);
  auto slot = table.Slot(n);
  auto s = slot ? slot->Session() : nullptr;
  const uint32_t started = s ? s->connect_tick.load() : 0;
  if (!s || started == 0 || !s->Socket()) {
    platform::UiLoop::Get().KillTimer(id, kWatchTimer);
    return;
  }
  const uint32_t now = platform::Ticks();
  if (s->welcome_tick.load() == 0) {
    const uint32_t limit = LimitSeconds(settings::kRegisterTimeout);
    if (now - started >= limit * 1000u) GiveUp(n, id, *s, config::Msg(1201, {limit}));
    return;
  }
  if (const uint32_t sent = s->own_ping_tick.load()) {
    const uint32_t limit = LimitSeconds(settings::kPingTimeout);
    if (now - sent >= limit * 1000u) GiveUp(n, id, *s, config::Msg(1202, {limit}));
    return;
  }
  if (now - s->receive_tick.load() >= LimitSeconds(settings::kPingIdle) * 1000u) {
    const uint32_t tick = NonZeroTicks();
    s->own_ping_tick.store(tick);
    Send(n, "PING :" + PingToken(tick) + "\r\n", LineKind::kReply);
  }
}

}  // namespace

void WatchConnection(int n) {
  auto slot = WindowTable::Get().Slot(n);
  auto s = slot ? slot->Session() : nullptr;
  if (!s) return;
  const uint32_t now = NonZeroTicks();
  s->welcome_tick.store(0);
  s->own_ping_tick.store(0);
  s->receive_tick.store(now);
  s->connect_tick.store(now);
  const uint64_t id = slot->id;
  platform::UiLoop::Get().SetTimer(id, kWatchTimer, kCheckPeriodMs, [id] { Check(id); });
}

void NoteReceived(ServerSession& s) { s.receive_tick.store(platform::Ticks()); }

bool TakeOwnPingAnswer(ServerSession& s, std::string_view line) {
  const uint32_t sent = s.own_ping_tick.load();
  if (sent == 0 && s.welcome_tick.load() != 0) return false;
  std::string_view command, last;
  CommandAndLast(line, &command, &last);
  if (s.welcome_tick.load() == 0) {
    if (command == "001") {
      s.welcome_tick.store(NonZeroTicks());
      EndOutage(s);  // the server took the connection: a later failure starts a new outage
    }
    return false;
  }
  if (!text::EqualsNoCase(command, "PONG") || last != PingToken(sent)) return false;
  s.lag_ms.store(static_cast<int32_t>(platform::Ticks() - sent));
  s.own_ping_tick.store(0);
  return true;
}

bool EndedTooSoon(ServerSession& s) {
  const uint32_t welcome = s.welcome_tick.exchange(0);
  s.connect_tick.store(0);
  s.own_ping_tick.store(0);
  if (welcome != 0 && platform::Ticks() - welcome >= LimitSeconds(settings::kReconnectResetAfter) * 1000u) {
    s.failed_attempts.store(0);
    return false;
  }
  return true;
}

uint32_t ReconnectPauseMs(int failed) {
  if (failed <= 0) return 1000;
  const uint64_t cap = static_cast<uint64_t>(LimitSeconds(settings::kReconnectDelayMax)) * 1000u;
  const uint64_t base = std::min<uint64_t>(cap, uint64_t{1000} << std::min(failed - 1, 30));
  thread_local std::mt19937 rng{std::random_device{}()};
  const uint64_t jitter = std::uniform_int_distribution<uint64_t>(0, base / 4)(rng);
  return static_cast<uint32_t>(std::min(cap, base + jitter));
}

}  // namespace vanta::sessions
