// Error replies: an unknown command ends the feeds of the channel-list, access and property views
// (a server without IRCX does not know their commands), the reasons a join failed carry the mode that refused it, and the replies that refuse a
// list end the view waiting for it. The default display of failures picks the window where the
// user typed.
#include <array>

#include "config/format.h"
#include "dispatch/numerics/numeric_reply.h"
#include "sessions/window_table.h"

namespace vanta::dispatch {
namespace numeric {

using sessions::WindowTable;

namespace {

// 421: an unknown command.
bool UnknownCommand(const Reply& r) {
  for (ResultView v : {ResultView::ChannelList, ResultView::Access, ResultView::Property})
    EndFeed(r.n, r.st, v, config::Msg(164));
  return true;
}

// 471, 473, 474 and 475: a join failed for a limit, invitation, ban or key; the text names the mode.
bool CannotJoin(const Reply& r) {
  const int numeric = r.line.numeric;
  const char* mark = numeric == 471 ? "+l" : numeric == 473 ? "+i" : numeric == 474 ? "+b" : "+k";
  std::string text(SkipColon(r.p));
  if (text.find(mark) == std::string::npos) text += std::string(" (") + mark + ")";
  Show(FailureWindow(r.n, numeric, r.p), text, r.n, r.colours.info);
  r.Consume();
  return true;
}

// 482: not a channel operator (the ban list asked for is not given).
bool NotChannelOperator(const Reply& r) {
  if (EndFeed(r.n, r.st, ResultView::Ban, config::Msg(166))) r.Consume();
  return true;
}

// 913: no access (the access list asked for is not given).
bool NoAccess(const Reply& r) {
  if (EndFeed(r.n, r.st, ResultView::Access, config::Msg(166))) r.Consume();
  return true;
}

constexpr std::array kReplies{
    Entry{421, UnknownCommand}, Entry{471, CannotJoin},         Entry{473, CannotJoin},
    Entry{474, CannotJoin},     Entry{475, CannotJoin},         Entry{482, NotChannelOperator},
    Entry{913, NoAccess},
};

}  // namespace

std::span<const Entry> ErrorReplies() { return kReplies; }

// Replies that say why something the user sent to a channel or a nick failed ("Cannot send to
// channel", "No such nick", "You're not on that channel") are shown in that channel's or query's
// window, where the user typed, when it is open. Other error replies (a refused command) are shown
// where the user is looking when that is a window of the same server; the rest in the server window.
int FailureWindow(int n, int numeric, std::string_view params) {
  auto& table = WindowTable::Get();
  if (numeric == 401 || numeric == 403 || numeric == 404 || numeric == 442) {
    const int w = table.FindByName(Word(params, 0), n);
    const int kind = table.Kind(w);
    if ((kind == sessions::kChannelWindow || kind == sessions::kQueryWindow) && table.OwningServer(w) == n) return w;
  }
  if (numeric >= 400 && numeric < 600) {
    const int active = table.Active();
    const int kind = table.Kind(active);
    if ((kind == sessions::kChannelWindow || kind == sessions::kQueryWindow) && table.OwningServer(active) == n)
      return active;
  }
  return n;
}

}  // namespace numeric
}  // namespace vanta::dispatch
