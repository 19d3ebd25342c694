// What the handlers of numeric replies share: the state they keep per server session, the reply
// being handled, the result-view feeds and a few text helpers. The handlers themselves are small
// named functions in tables, one table per feature, each in a file of its own:
//   numerics/welcome.cpp   the welcome sequence and the session's own state (modes, operator, IRCX)
//   numerics/whois.cpp     the whois replies
//   numerics/views.cpp     the result views fed by replies (channel list, who, links, access, ...)
//   numerics/channels.cpp  channel replies: modes, topic, names, bans, invitations, access changes
//   numerics/errors.cpp    error replies
// HandleNumeric (dispatch/numerics.cpp) looks a reply's number up in the tables; a number has one
// handler in all of them together. Everything here runs on the server's connection thread unless
// it says otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dispatch/numerics.h"
#include "core/parsed_line.h"
#include "dispatch/result_views.h"
#include "output/show_text.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::dispatch::numeric {

inline constexpr int kViewCount = 8;
inline constexpr std::size_t kWhoisField = 500, kWhoisChannels = 5000;

struct ViewState {
  std::atomic<uint8_t> open{0};
  std::atomic<int32_t> rows{0};
};

// What the numeric replies keep per session besides the session record itself: an attachment of the
// session (sessions/attachments.h), gone with it.
struct NumericState {
  std::array<ViewState, kViewCount> views;
  std::atomic<uint8_t> whois_for_deny{0};
  std::atomic<uint8_t> motd{0};
  std::mutex mutex;  // guards the members below
  // Pages that took a view's feed (dispatch/result_views.h), by view.
  std::array<std::shared_ptr<ViewSink>, kViewCount> sinks;
  WhoisRecord whois;
  // Names being collected, by channel window id. Kept per session and per channel, so NAMES
  // replies of two servers (or two channels) that arrive interleaved never mix.
  struct Names {
    std::string text;     // the nicks, separated by single spaces
    std::size_t count = 0;
    uint64_t fed = 0;     // names_feeds when a reply last added to it
    bool cut = false;     // names were left out for the bounds
  };
  std::unordered_map<uint64_t, Names> names;
  std::size_t names_bytes = 0;  // of all names[].text
  uint64_t names_feeds = 0;
};

// The state of a session (made on first use); nullptr for no session.
std::shared_ptr<NumericState> StateOf(const std::shared_ptr<sessions::ServerSession>& s);
// The state of a server window's session; nullptr when the window is not a server window.
std::shared_ptr<NumericState> StateOfWindow(int server_window);

inline ViewState& View(NumericState& st, ResultView v) { return st.views[static_cast<int>(v) % kViewCount]; }

// One numeric reply of a server window, as its handler sees it.
struct Reply {
  int n;  // the server window
  sessions::ServerSession& s;
  NumericState& st;
  core::ParsedLine& line;
  std::string_view p;  // the parameters without their line end
  const config::StatusColours& colours;

  // The reply needs no default display.
  void Consume() const { s.numeric_pending.store(0); }
  bool WhoisOpen() const { return View(st, ResultView::Whois).open.load() != 0; }
  // A line in the server window in the information colour.
  void Info(const std::string& text) const;
};

// Handles a reply; true when it acted on it (the default display then shows the raw line only in
// the raw modes that show every line).
using Handler = bool (*)(const Reply& r);

struct Entry {
  int numeric;
  Handler handler;
};

// The tables, one per feature.
std::span<const Entry> WelcomeReplies();
std::span<const Entry> WhoisReplies();
std::span<const Entry> ViewReplies();
std::span<const Entry> ChannelReplies();
std::span<const Entry> ErrorReplies();

// The window a reply's default display goes to: replies that say why something sent to a channel
// or a nick failed go to that channel's or query's window when it is open (numerics/errors.cpp).
int FailureWindow(int n, int numeric, std::string_view params);

// ---- front-end calls and result-view feeds ----
// Runs a front-end operation for the server window on the user-interface thread and waits.
template <typename F>
void FrontEndCall(int server_window, F&& f) {
  core::WindowInfo info = sessions::WindowTable::Get().Info(server_window);
  platform::UiLoop::Get().CallSync([&] { f(core::Current(), info); });
}

// Feeds a view when it is open: runs f on the user-interface thread. True when it was open.
template <typename F>
bool FeedView(int server_window, NumericState& st, ResultView v, F&& f) {
  if (!View(st, v).open.load()) return false;
  FrontEndCall(server_window, [&](core::FrontEnd& fe, const core::WindowInfo& info) { f(fe, info); });
  return true;
}
void AddRow(int server_window, NumericState& st, ResultView v, std::vector<std::string> columns);
// Titles the view and closes its feed.
bool EndFeed(int server_window, NumericState& st, ResultView v, const std::string& title);

// ---- small text helpers ----
// The word rule and ASCII folding of text/, under the names the handlers use.
using text::StripLineEnd;
using text::Word;
inline std::string_view After(std::string_view s, int i) { return text::AfterWord(s, i); }
inline bool SameText(std::string_view a, std::string_view b) { return text::EqualsNoCase(a, b); }
std::string_view SkipColon(std::string_view s);
std::string Cut(std::string_view s, std::size_t cap);
long ToLong(std::string_view s);
bool AllDigits(std::string_view s);
std::string LocalDateTime(long t);

void Show(int window, std::string_view text, int server_window, uint32_t colour);
void Send(int server_window, const std::string& line);
// The channel window of this server named `name`, -1 when none.
int ChannelWindow(int server_window, std::string_view name);

}  // namespace vanta::dispatch::numeric
