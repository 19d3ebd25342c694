#include "sessions/send_queue.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "core/display_port.h"
#include "core/frontend.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/dcc_window.h"
#include "sessions/hooks.h"
#include "sessions/protocol_text.h"
#include "sessions/secure_transport.h"
#include "sessions/settings.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace vanta::sessions {

std::atomic<int> g_script_flood_delay{-1};

namespace {
namespace net = platform::net;

std::atomic<int> g_overflows{0};

thread_local SendOrigin t_origin;

// How soon a socket that took nothing more is tried again: at once while that is new, more calmly
// once it has lasted a second.
constexpr uint32_t kRetryMs = 20, kSlowRetryMs = 200;
// Replies the socket has not taken beyond this: the server sends and no longer reads.
constexpr std::size_t kReplyLimit = 64 * 1024;

uint32_t StallLimitMs() {
  const int seconds = config::Read(settings::kSendStallTimeout);
  return static_cast<uint32_t>(std::max(1, seconds)) * 1000u;
}

void ArmFloodTimer(uint64_t id, uint32_t delay) {
  platform::UiLoop::Get().SetTimer(id, kFloodTimer, delay, [id] {
    int n = WindowTable::Get().FindById(id);
    if (n < 0) {
      platform::UiLoop::Get().KillTimer(id, kFloodTimer);
      return;
    }
    FloodTimerFired(n);
  });
}

// The lines of a text (each with its CR LF; the last may lack it), each cut to what a server accepts.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t crlf = text.find("\r\n");
    const std::size_t len = crlf == std::string_view::npos ? text.size() : crlf + 2;
    lines.push_back(FitLine(text.substr(0, len)));
    text.remove_prefix(len);
  }
  return lines;
}

std::size_t TotalSize(const std::vector<std::string>& lines, std::size_t count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) total += lines[i].size();
  return total;
}

enum class Flow {
  kDone,     // the wire is empty
  kBlocked,  // the socket takes no more now
  kBusy,     // another thread is writing and sees to the rest
  kFailed,   // the connection failed (or there is none)
};

// What was released for an earlier connection of the session is dropped: a half-written line must
// not be finished on a new connection, and replies belong to the server that asked for them.
void FollowConnection(ServerSession& s, const std::shared_ptr<net::Socket>& sock) VANTA_REQUIRES(s.send_mutex) {
  if (s.writing || s.wire_socket.lock() == sock) return;
  s.wire.clear();
  s.wire_done = 0;
  s.replies.clear();
  s.replies_bytes = 0;
  s.blocked_since = 0;
  s.wire_socket = sock;
}

// Bytes the connection took now, 0 when it takes none without waiting, -1 after an error.
long WriteSome(net::Socket& sock, bool secure, int32_t handle, const char* data, std::size_t len) {
  if (secure) {
    // The secure transport writes whole records and would wait for room itself; a stream socket
    // that reports room takes the record of one protocol line whole.
    if (!sock.Writable()) return sock.closed() ? -1 : 0;
    const int32_t w = tls::Write(handle, data, static_cast<int32_t>(len));
    return w > 0 ? w : -1;
  }
  const long w = sock.Send(data, len, MSG_DONTWAIT);
  if (w > 0) return w;
  if (w < 0 && net::LastError() == net::kWsaEwouldblock) return 0;
  return -1;
}

// Writes what the socket takes now of the wire line and then of the replies. Called and returns
// with the lock held; releases it around each socket call (the caller's MutexLock stays the owner:
// the lock is held again before this returns).
Flow Flush(ServerSession& s) VANTA_REQUIRES(s.send_mutex) {
  if (s.writing) return Flow::kBusy;
  if (s.wire.empty() && s.replies.empty()) return Flow::kDone;
  auto sock = s.wire_socket.lock();
  if (!sock) return Flow::kFailed;
  s.writing = true;
  Flow result = Flow::kDone;
  for (;;) {
    if (s.wire.empty()) {
      if (s.replies.empty()) break;
      s.wire = std::move(s.replies.front());
      s.replies.pop_front();
      s.replies_bytes -= s.wire.size();
      s.wire_done = 0;
    }
    const char* data = s.wire.data() + s.wire_done;
    const std::size_t len = s.wire.size() - s.wire_done;
    const bool secure = s.secure.load() != 0;
    const int32_t handle = s.secure_handle.load();
    // A connection asked to be secure that is not (yet, or any more) never gets text in clear.
    if (!secure && s.secure_requested.load()) {
      result = Flow::kFailed;
      break;
    }
    s.send_mutex.unlock();
    const long w = WriteSome(*sock, secure, handle, data, len);
    s.send_mutex.lock();
    if (w < 0) {
      result = Flow::kFailed;
      break;
    }
    if (w == 0) {
      if (!s.blocked_since) s.blocked_since = std::max<uint32_t>(1, platform::Ticks());
      result = Flow::kBlocked;
      break;
    }
    s.blocked_since = 0;
    s.wire_done += static_cast<std::size_t>(w);
    if (s.wire_done >= s.wire.size()) {
      s.wire.clear();
      s.wire_done = 0;
    }
  }
  s.writing = false;
  s.writing_done.notify_all();
  return result;
}

// A failed write: everything waiting is dropped and the next text goes out at once.
void Discard(uint64_t id, ServerSession& s) VANTA_REQUIRES(s.send_mutex) {
  s.send_queue.clear();
  s.send_queue_bytes = 0;
  s.query_queue.clear();
  s.query_queue_bytes = 0;
  s.auto_queue.clear();
  s.auto_queue_bytes = 0;
  s.auto_sources.clear();
  s.replies.clear();
  s.replies_bytes = 0;
  if (!s.writing) {
    s.wire.clear();
    s.wire_done = 0;
  }
  s.blocked_since = 0;
  s.last_send_time = 0;
  s.send_queue_active = false;
  platform::UiLoop::Get().KillTimer(id, kFloodTimer);
}

// Writes what may go now: the wire first, then the next queued line as the flood delay allows (the
// user's lines, then automatic ones, then queries). `released` counts the queued lines handed to the
// wire.
struct Released {
  std::size_t ordinary = 0, automatic = 0, queries = 0;
};

bool QueuesEmpty(const ServerSession& s) VANTA_REQUIRES(s.send_mutex) {
  return s.send_queue.empty() && s.auto_queue.empty() && s.query_queue.empty();
}

// Takes the next automatic line out of its queue. A source whose lines are all out is forgotten, and
// all are once the queue is empty, so a later flood of one is told again.
std::string NextAutomatic(ServerSession& s) VANTA_REQUIRES(s.send_mutex) {
  ServerSession::AutoLine next = std::move(s.auto_queue.front());
  s.auto_queue.pop_front();
  s.auto_queue_bytes -= next.line.size();
  auto it = s.auto_sources.find(next.source);
  if (it != s.auto_sources.end()) {
    it->second.bytes -= std::min(it->second.bytes, next.line.size());
    if (it->second.bytes == 0) s.auto_sources.erase(it);
  }
  if (s.auto_queue.empty()) s.auto_sources.clear();
  return std::move(next.line);
}
Flow Pump(uint64_t id, ServerSession& s, Released* released = nullptr) VANTA_REQUIRES(s.send_mutex) {
  for (;;) {
    const Flow f = Flush(s);
    if (f == Flow::kFailed) {
      Discard(id, s);
      return f;
    }
    if (f == Flow::kBlocked) {
      const bool long_blocked = platform::Ticks() - s.blocked_since > 1000;
      ArmFloodTimer(id, long_blocked ? kSlowRetryMs : kRetryMs);
      return f;
    }
    if (f == Flow::kBusy) {
      // The writing thread may be one that only finishes the wire: the timer looks again soon.
      ArmFloodTimer(id, kRetryMs);
      return f;
    }
    if (QueuesEmpty(s)) return Flow::kDone;
    if (!core::Headless()) {
      if (s.send_queue_active) return Flow::kDone;  // the flood timer releases the next line
      const uint32_t delay = static_cast<uint32_t>(CurrentFloodDelay());
      const uint32_t now = platform::Ticks();
      if (s.last_send_time + delay >= now) {
        s.send_queue_active = true;
        ArmFloodTimer(id, s.last_send_time + delay - now);
        return Flow::kDone;
      }
      s.last_send_time = now;
      // What follows waits a delay, even when nothing does yet: the timer then finds the queue empty
      // and lets the next text go at once.
      s.send_queue_active = true;
      ArmFloodTimer(id, delay);
    }
    if (!s.send_queue.empty()) {
      s.wire = std::move(s.send_queue.front());
      s.send_queue.pop_front();
      s.send_queue_bytes -= s.wire.size();
      if (released) ++released->ordinary;
    } else if (!s.auto_queue.empty()) {
      s.wire = NextAutomatic(s);
      if (released) ++released->automatic;
    } else {
      s.wire = std::move(s.query_queue.front());
      s.query_queue.pop_front();
      s.query_queue_bytes -= s.wire.size();
      if (released) ++released->queries;
    }
    if (text::StartsWithNoCase(s.wire, "ISON ")) s.ison_left_tick.store(platform::Ticks());
    s.wire_done = 0;
  }
}
}  // namespace

int CurrentFloodDelay() {
  int script = g_script_flood_delay.load();
  if (script >= 0) return script;
  std::string text = config::Read(settings::kFloodDelay);
  return std::atoi(text.c_str());
}

int QueueOverflows() { return g_overflows.load(); }

SendOrigin CurrentSendOrigin() { return t_origin; }

SendOrigin AutomaticOrigin(std::string_view source) {
  if (t_origin.user || !t_origin.source.empty()) return t_origin;
  return {false, std::string(source)};
}

SendOriginScope::SendOriginScope(SendOrigin origin) : saved_(std::move(t_origin)) { t_origin = std::move(origin); }
SendOriginScope::~SendOriginScope() { t_origin = std::move(saved_); }

namespace {
// An AWAY line on its way out: its message is kept for the reconnect (an AWAY without one clears it).
void NoteAway(ServerSession& s, std::string_view line) {
  line = text::StripLineEnd(line);
  if (line.size() < 4 || !text::EqualsNoCase(line.substr(0, 4), "AWAY")) return;
  if (line.size() > 4 && line[4] != ' ') return;  // another command ("AWAYX")
  std::string_view message = line.substr(4);
  while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  if (!message.empty() && message.front() == ':') message.remove_prefix(1);
  s.Set(&ServerSession::away_message, std::string(message.substr(0, ServerSession::kAddress - 1)));
}

// The socket has taken nothing for too long, or replies pile up unread: what waits is dropped and
// the connection ended (its receive loop reports that, and the reconnect rules apply). GiveUp drops
// what waits and returns the seconds the socket was stuck; the caller then gives the lock back and
// calls EndGivenUp, which shows the message (a synchronous request) and closes the socket.
uint32_t GiveUp(uint64_t id, ServerSession& s) VANTA_REQUIRES(s.send_mutex) {
  const uint32_t seconds = s.blocked_since ? (platform::Ticks() - s.blocked_since) / 1000u : 0;
  Discard(id, s);
  return seconds;
}
void EndGivenUp(int n, ServerSession& s, uint32_t seconds) VANTA_EXCLUDES(s.send_mutex) {
  core::ShowLine(n, config::Msg(1200, {seconds}), config::Colours().error);
  CloseSessionSocket(s);
}

// Said once in the server window when an automatic source's lines start to be dropped (again after
// its queue has emptied).
void TellDropped(int n, std::string_view source) {
  core::ShowLine(n,
                 "Automatic lines of \"" + std::string(source) + "\" are dropped: " +
                     std::to_string(ServerSession::kSourceQueue) +
                     " bytes of them already wait to be sent. The lines you type still go first.",
                 config::Colours().error);
}
}  // namespace

SendResult Send(int n, std::string_view text, LineKind kind) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot) return {};
  auto s = slot->Session();
  if (!s) return {};
  std::vector<std::string> lines = LinesOf(text);
  if (lines.empty()) return {SendStatus::kSent, 0};
  for (const auto& line : lines) NoteAway(*s, line);
  const std::size_t total = TotalSize(lines, lines.size());

  const bool automatic = kind == LineKind::kNormal && t_origin.automatic();
  platform::MutexLock lock(s->send_mutex);
  FollowConnection(*s, s->Socket());
  std::size_t ahead = 0;               // lines queued before this text's in its queue
  std::vector<std::size_t> sizes;      // sizes of this text's lines put into that queue, in order
  switch (kind) {
    case LineKind::kReply:
      for (auto& line : lines) {
        s->replies_bytes += line.size();
        s->replies.push_back(std::move(line));
      }
      break;
    case LineKind::kQuery:
      ahead = s->query_queue.size();
      for (auto& line : lines) {
        bool pending = false;
        for (const auto& q : s->query_queue) pending = pending || text::EqualsNoCase(q, line);
        if (pending) continue;  // the answer to the one already waiting will do
        if (s->query_queue_bytes + line.size() >= ServerSession::kQueue) continue;  // dropped: only a query
        s->query_queue_bytes += line.size();
        sizes.push_back(line.size());
        s->query_queue.push_back(std::move(line));
      }
      break;
    case LineKind::kNormal:
      if (automatic) {
        const std::string& source = t_origin.source;
        auto& state = s->auto_sources[source];
        if (state.bytes + total >= ServerSession::kSourceQueue ||
            s->auto_queue_bytes + total >= ServerSession::kAutoQueue) {
          g_overflows.fetch_add(1);
          // A source with nothing waiting (the others fill the common bound) keeps its entry, so it is
          // told once too, until the automatic queue has emptied.
          const bool tell = !state.told;
          state.told = true;
          if (s->auto_queue.empty()) s->auto_sources.clear();  // a text too large on its own: nothing waits
          lock.Unlock();
          if (tell) TellDropped(n, source);
          return {SendStatus::kDropped, 0};
        }
        ahead = s->auto_queue.size();
        for (auto& line : lines) {
          state.bytes += line.size();
          s->auto_queue_bytes += line.size();
          sizes.push_back(line.size());
          s->auto_queue.push_back({source, std::move(line)});
        }
        break;
      }
      if (s->send_queue_bytes + total >= ServerSession::kQueue) {
        g_overflows.fetch_add(1);
        return {SendStatus::kRefused, 0};
      }
      ahead = s->send_queue.size();
      for (auto& line : lines) {
        s->send_queue_bytes += line.size();
        sizes.push_back(line.size());
        s->send_queue.push_back(std::move(line));
      }
      break;
  }

  Released released;
  const Flow f = Pump(slot->id, *s, &released);
  if (f == Flow::kFailed) return {SendStatus::kFailed, 0};
  if (kind == LineKind::kReply) {
    if (s->replies_bytes > kReplyLimit) {
      const uint32_t seconds = GiveUp(slot->id, *s);
      lock.Unlock();
      EndGivenUp(n, *s, seconds);
    }
    return {SendStatus::kSent, static_cast<int>(total)};
  }
  const std::size_t out = kind == LineKind::kQuery ? released.queries
                          : automatic                ? released.automatic
                                                     : released.ordinary;
  const std::size_t mine = out > ahead ? std::min(out - ahead, sizes.size()) : 0;
  if (mine == 0) return {SendStatus::kQueued, 0};
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < mine; ++i) bytes += sizes[i];
  return {SendStatus::kSent, static_cast<int>(bytes)};
}

int SendToServer(std::string_view text, int n) { return Send(n, text).Code(); }

int SendImmediately(std::string_view text, int n) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot) return 0;
  auto s = slot->Session();
  if (!s) return 0;
  std::vector<std::string> lines = LinesOf(text);
  const std::size_t total = TotalSize(lines, lines.size());
  platform::MutexLock lock(s->send_mutex);
  FollowConnection(*s, s->Socket());
  for (auto& line : lines) {
    s->replies_bytes += line.size();
    s->replies.push_back(std::move(line));
  }
  // Another thread writing now never waits for the socket: let it finish, so the line is out (as
  // far as the socket takes it) when the caller closes the connection.
  lock.WaitFor(s->writing_done, std::chrono::milliseconds(200), [&] {
    s->send_mutex.AssertHeld();
    return !s->writing;
  });
  const Flow f = Flush(*s);
  if (f == Flow::kFailed) Discard(slot->id, *s);
  return f == Flow::kDone ? static_cast<int>(total) : 0;
}

void FloodTimerFired(int n) {
  VANTA_ASSERT_UI_THREAD();
  auto slot = WindowTable::Get().Slot(n);
  if (!slot || slot->kind == kDccWindow) return;
  auto s = slot->Session();
  if (!s) return;
  platform::MutexLock lock(s->send_mutex);
  s->send_queue_active = false;
  platform::UiLoop::Get().KillTimer(slot->id, kFloodTimer);
  FollowConnection(*s, s->Socket());
  if (QueuesEmpty(*s) && s->wire.empty() && s->replies.empty() && !s->writing) {
    s->last_send_time = 0;  // an idle server sends its next line at once
    return;
  }
  if (Pump(slot->id, *s) != Flow::kBlocked) return;
  if (platform::Ticks() - s->blocked_since >= StallLimitMs() || s->replies_bytes > kReplyLimit) {
    const uint32_t seconds = GiveUp(slot->id, *s);
    lock.Unlock();
    EndGivenUp(n, *s, seconds);
  }
}
long SendToDcc(int m, const char* data, std::size_t length) {
  auto slot = WindowTable::Get().Slot(m);
  if (!slot || slot->kind != kDccWindow || !data) return 0;
  auto dcc = DccOf(*slot);
  if (!dcc->raw_mode.load() && !slot->secure_message.load()) length = strnlen(data, length);
  std::size_t done = 0;
  bool failed = false;
  while (done < length) {
    long w;
    if (dcc->secure.load()) {
      w = tls::Write(dcc->secure_handle.load(), data + done, static_cast<int32_t>(length - done));
    } else {
      auto sock = dcc->Socket();
      w = sock ? sock->Send(data + done, length - done) : -1;
    }
    if (w <= 0) {  // no progress counts as an error: a loop that cannot write must end
      failed = true;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (!failed) return static_cast<long>(done);
  if (auto sock = dcc->ExchangeSocket(nullptr)) sock->Close();
  slot->active.store(0);
  return 0;
}

}  // namespace vanta::sessions
