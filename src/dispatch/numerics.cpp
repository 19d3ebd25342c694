/*
 * Finds each server session's numeric-reply state and feeds result-view rows either to a sink
 * registered for that view or to the front end. HandleNumeric is the entry point: it checks that
 * the window is a server window, bundles the session, its state, the line and the colours into a
 * Reply, and runs the handler that the number selects. It then runs the default display. The
 * handler table is built once, from the per-feature lists, the first time a reply arrives.
 */
#include "dispatch/numerics.h"

#include "dispatch/dispatcher.h"

#include <ctime>
#include <memory>

#include "config/file_set.h"
#include "dispatch/numerics/numeric_reply.h"
#include "dispatch/settings.h"
#include "output/show_text.h"
#include "sessions/attachments.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"

namespace vanta::dispatch {

namespace numeric {

using sessions::ServerSession;
using sessions::WindowTable;

std::shared_ptr<NumericState> StateOf(const std::shared_ptr<ServerSession>& s) {
  // A missing session yields no state, so callers need only one null check.
  if (!s) return nullptr;
  return sessions::Attachment<NumericState>(*s);  // the session's own record, gone with it
}

std::shared_ptr<NumericState> StateOfWindow(int server_window) {
  // Any window that is not a server window, including an unknown number, yields no state.
  if (WindowTable::Get().Kind(server_window) != sessions::kServerWindow) return nullptr;
  return StateOf(WindowTable::Get().Session(server_window));
}

void Reply::Info(const std::string& text) const { Show(n, text, n, colours.info); }

namespace {
std::shared_ptr<ViewSink> SinkOf(NumericState& st, ResultView v) {
  std::lock_guard lock(st.mutex);
  // The modulo keeps any ResultView value inside the array. The sink is copied out under the lock
  // so that it can be called after the lock is released.
  return st.sinks[static_cast<int>(v) % kViewCount];
}
}  // namespace

void AddRow(int server_window, NumericState& st, ResultView v, std::vector<std::string> columns) {
  // Rows for a closed view are dropped. An attached sink takes the row instead of the front end.
  if (!View(st, v).open.load()) return;
  if (auto sink = SinkOf(st, v)) {
    sink->Row(columns);
    return;
  }
  FeedView(server_window, st, v, [&](core::FrontEnd& fe, const core::WindowInfo& info) {
    fe.ResultViewAddRow(info, v, columns);
  });
}

bool EndFeed(int server_window, NumericState& st, ResultView v, const std::string& title) {
  std::shared_ptr<ViewSink> sink;
  {
    std::lock_guard lock(st.mutex);
    // Moving the sink out under the lock means no later row can reach it.
    sink = std::move(st.sinks[static_cast<int>(v) % kViewCount]);
  }
  // Only a sink whose view was still open is told of the end. If the sink exists but the view was
  // already closed, the sink is discarded and the front end is ended instead.
  if (sink && View(st, v).open.exchange(0)) {
    sink->Ended(title);
    return true;
  }
  bool fed = FeedView(server_window, st, v, [&](core::FrontEnd& fe, const core::WindowInfo& info) {
    fe.ResultViewSetTitle(info, v, title);
    fe.ResultViewEnded(info, v);
  });
  // The view is marked closed whatever FeedView reported.
  View(st, v).open.store(0);
  return fed;
}

// ---- small text helpers ----
std::string_view SkipColon(std::string_view s) {
  if (!s.empty() && s[0] == ':') s.remove_prefix(1);
  return s;
}
// Keeps at most cap - 1 characters: Cut("abcdefg", 5) gives "abcd".
std::string Cut(std::string_view s, std::size_t cap) { return std::string(s.substr(0, cap - 1)); }
// Reads an optional sign and then digits up to the first non-digit. "-5x" gives -5 and "" gives 0,
// while "99999999999" clamps to 2147483647.
long ToLong(std::string_view s) {
  long v = 0;
  bool neg = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 0x7fffffffL) return neg ? -0x7fffffffL : 0x7fffffffL;
  }
  return neg ? -v : v;
}
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
std::string LocalDateTime(long t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // If the conversion or the formatting fails, the plain number is shown instead.
  if (!localtime_r(&tt, &tm)) return std::to_string(t);
  char buf[64];
  if (!std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm)) return std::to_string(t);
  return buf;
}

// The server's replies never mark a window as a mention (a names list or the topic shown at every
// rejoin would).
void Show(int window, std::string_view text, int server_window, uint32_t colour) {
  output::ShowText(window, text, server_window, colour, {.mention = output::Mention::kNone});
}
void Send(int server_window, const std::string& line) { sessions::Send(server_window, line); }

int ChannelWindow(int server_window, std::string_view name) { return ChannelWindowOf(server_window, name); }

namespace {
// Numeric replies are three digits.
constexpr int kNumericLimit = 1000;

// Every feature's handlers by number (nullptr: no handler). Built once; a number listed twice
// keeps its first handler.
const std::array<Handler, kNumericLimit>& Handlers() {
  static const std::array<Handler, kNumericLimit> table = [] {
    std::array<Handler, kNumericLimit> t{};
    for (auto feature : {WelcomeReplies(), WhoisReplies(), ViewReplies(), ChannelReplies(), ErrorReplies()})
      for (const Entry& e : feature)
        if (e.numeric >= 0 && e.numeric < kNumericLimit && !t[e.numeric]) t[e.numeric] = e.handler;
    return t;
  }();
  return table;
}
}  // namespace

}  // namespace numeric

NumericListeners& GetNumericListeners() {
  static NumericListeners listeners;
  return listeners;
}

int RawServerMode() {
  static config::HotPrefInt mode(settings::kRawServer);
  return mode.Get();
}

bool HandleNumeric(int n, core::ParsedLine& line) {
  using namespace numeric;
  auto& table = sessions::WindowTable::Get();
  if (table.Kind(n) != sessions::kServerWindow) return false;
  auto session = table.Session(n);
  auto state = StateOf(session);
  // Without the session or its state there is nothing to handle, and the reply is reported as not
  // handled.
  if (!session || !state) return false;
  sessions::ServerSession& s = *session;
  const Reply reply{n, s, *state, line, StripLineEnd(line.parameters), config::Colours()};
  const std::string_view p = reply.p;

  const Handler handler =
      line.numeric >= 0 && line.numeric < kNumericLimit ? Handlers()[static_cast<std::size_t>(line.numeric)] : nullptr;
  const bool handled = handler && handler(reply);

  // Default display.
  const int raw_mode = RawServerMode();
  if (raw_mode == 2 || s.numeric_pending.load()) {
    // Mode 2 always shows the raw line. Mode 1 shows the raw line only when no handler acted.
    // Otherwise the parameters are shown without their leading colon.
    const bool raw = raw_mode == 2 || (raw_mode == 1 && !handled);
    std::string_view text = raw ? StripLineEnd(line.raw[1]) : SkipColon(p);
    Show(FailureWindow(n, line.numeric, p), text, n, reply.colours.text);
    // Clearing the flag marks this reply as shown.
    s.numeric_pending.store(0);
  }
  return handled;
}

}  // namespace vanta::dispatch
