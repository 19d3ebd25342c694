// The result views fed by replies: the silence list, who, the channel list (also its IRCX form),
// links, the access list and channel properties. While a view is open its replies go to it; the
// first channel-list entry opens that view by itself.
#include <array>

#include "config/format.h"
#include "dispatch/numerics/numeric_reply.h"

namespace vanta::dispatch {
namespace numeric {
namespace {

// 271: a silence-list entry.
bool SilenceEntry(const Reply& r) {
  if (View(r.st, ResultView::Silence).open.load()) {
    AddRow(r.n, r.st, ResultView::Silence, {std::string(SkipColon(After(r.p, 0)))});
    r.Consume();
  }
  return true;
}

// 272: the end of the silence list.
bool EndOfSilence(const Reply& r) {
  if (EndFeed(r.n, r.st, ResultView::Silence, config::Msg(159))) r.Consume();
  return true;
}

// 315: the end of a who.
bool EndOfWho(const Reply& r) {
  auto& v = View(r.st, ResultView::Who);
  if (v.open.load()) {
    EndFeed(r.n, r.st, ResultView::Who, config::Msg(163, {v.rows.load()}));
    v.rows.store(0);
    r.Consume();
  }
  return true;
}

// 352: a who entry, to the view or as a line.
bool WhoEntry(const Reply& r) {
  const std::string_view p = r.p;
  std::string nick(Word(p, 4)), user(Word(p, 1)), host(Word(p, 2)), server(Word(p, 3));
  std::string_view flags = Word(p, 5);
  auto& v = View(r.st, ResultView::Who);
  if (v.open.load()) {
    std::string full(After(SkipColon(After(p, 5)), 0));
    std::string status = flags.find('*') != std::string_view::npos   ? "o"
                         : flags.find('a') != std::string_view::npos ? "a"
                                                                     : "-";
    std::string away = flags.find('G') != std::string_view::npos ? "+" : "-";
    int rows = v.rows.fetch_add(1) + 1;
    const std::string title = config::Msg(162, {rows});
    std::vector<std::string> row{nick, user, host, server, full, status, away};
    FeedView(r.n, r.st, ResultView::Who, [&](core::FrontEnd& fe, const core::WindowInfo& info) {
      fe.ResultViewAddRow(info, ResultView::Who, row);
      fe.ResultViewSetTitle(info, ResultView::Who, title);
    });
  } else {
    std::string rest(flags.empty() ? std::string_view() : p.substr(flags.data() - p.data()));
    r.Info(nick + "!" + user + "@" + host + " (" + std::string(Word(p, 0)) + ") " + server + " " + rest);
  }
  r.Consume();
  return true;
}

// 322, 812 and 813: a channel-list entry (812 the IRCX form, 813 more of the last entry's topic).
// The first entry opens the view; without a view the reply is not handled.
bool ChannelListEntry(const Reply& r) {
  const std::string_view p = r.p;
  const int n = r.n;
  auto& v = View(r.st, ResultView::ChannelList);
  if (!v.open.load()) {
    // The first entry opens the view.
    bool opened = false;
    FrontEndCall(n, [&](core::FrontEnd& fe, const core::WindowInfo& info) {
      opened = fe.OpenResultView(info, ResultView::ChannelList);
      if (opened) fe.ResultViewClear(info, ResultView::ChannelList);
    });
    if (!opened) return false;
    v.rows.store(0);
    v.open.store(1);
  }
  if (r.line.numeric == 813) {
    FeedView(n, r.st, ResultView::ChannelList, [&](core::FrontEnd& fe, const core::WindowInfo& info) {
      fe.ResultViewSetLastRow(info, ResultView::ChannelList, 3, SkipColon(After(p, 0)));
    });
  } else {
    std::vector<std::string> row{std::string(Word(p, 0)), std::string(Word(p, 1))};
    if (r.line.numeric == 812) {
      // IRCX: channel, users, then its extra columns up to the topic.
      row.emplace_back(SkipColon(After(p, 1)));
    } else {
      row.emplace_back(SkipColon(After(p, 1)));
    }
    int rows = v.rows.fetch_add(1) + 1;
    const std::string title = config::Msg(160, {rows});
    FeedView(n, r.st, ResultView::ChannelList, [&](core::FrontEnd& fe, const core::WindowInfo& info) {
      fe.ResultViewAddRow(info, ResultView::ChannelList, row);
      fe.ResultViewSetTitle(info, ResultView::ChannelList, title);
    });
  }
  r.Consume();
  return true;
}

// 323, 816 and 817: the end of the channel list.
bool EndOfChannelList(const Reply& r) {
  auto& v = View(r.st, ResultView::ChannelList);
  if (v.open.load()) {
    EndFeed(r.n, r.st, ResultView::ChannelList, config::Msg(161, {v.rows.load()}));
    r.Consume();
  }
  return true;
}

// 811: the start of the IRCX channel list.
bool ChannelListStart(const Reply& r) {
  if (View(r.st, ResultView::ChannelList).open.load()) r.Consume();
  return true;
}

// 364: a links entry.
bool LinksEntry(const Reply& r) {
  if (View(r.st, ResultView::Links).open.load()) {
    AddRow(r.n, r.st, ResultView::Links, {std::string(r.p)});
    r.Consume();
  }
  return true;
}

// 365: the end of the links.
bool EndOfLinks(const Reply& r) {
  if (EndFeed(r.n, r.st, ResultView::Links, config::Msg(159))) r.Consume();
  return true;
}

// 803: the start of the access list.
bool AccessStart(const Reply& r) {
  if (View(r.st, ResultView::Access).open.load()) r.Consume();
  return true;
}

// 804: an access-list entry.
bool AccessEntry(const Reply& r) {
  if (View(r.st, ResultView::Access).open.load())
    AddRow(r.n, r.st, ResultView::Access, {std::string(SkipColon(After(r.p, 0)))});
  r.Consume();  // without the view it shows nothing at all
  return true;
}

// 805: the end of the access list.
bool EndOfAccess(const Reply& r) {
  if (EndFeed(r.n, r.st, ResultView::Access, config::Msg(159))) r.Consume();
  return true;
}

// 818: a property entry.
bool PropertyEntry(const Reply& r) {
  if (View(r.st, ResultView::Property).open.load()) {
    AddRow(r.n, r.st, ResultView::Property, {std::string(SkipColon(After(r.p, 0)))});
    r.Consume();
  }
  return true;
}

// 819: the end of the properties.
bool EndOfProperties(const Reply& r) {
  if (EndFeed(r.n, r.st, ResultView::Property, config::Msg(159))) r.Consume();
  return true;
}

constexpr std::array kReplies{
    Entry{271, SilenceEntry},     Entry{272, EndOfSilence},     Entry{315, EndOfWho},
    Entry{352, WhoEntry},         Entry{322, ChannelListEntry}, Entry{812, ChannelListEntry},
    Entry{813, ChannelListEntry}, Entry{323, EndOfChannelList}, Entry{816, EndOfChannelList},
    Entry{817, EndOfChannelList}, Entry{811, ChannelListStart}, Entry{364, LinksEntry},
    Entry{365, EndOfLinks},       Entry{803, AccessStart},      Entry{804, AccessEntry},
    Entry{805, EndOfAccess},      Entry{818, PropertyEntry},    Entry{819, EndOfProperties},
};

}  // namespace

std::span<const Entry> ViewReplies() { return kReplies; }

}  // namespace numeric

bool OpenView(int server_window, ResultView view, bool for_deny) {
  auto st = numeric::StateOfWindow(server_window);
  if (!st) return false;
  bool opened = false;
  numeric::FrontEndCall(server_window, [&](core::FrontEnd& fe, const core::WindowInfo& info) {
    opened = fe.OpenResultView(info, view);
  });
  if (!opened) return false;
  {
    std::lock_guard lock(st->mutex);
    st->sinks[static_cast<int>(view) % numeric::kViewCount].reset();
  }
  numeric::View(*st, view).rows.store(0);
  if (view == ResultView::Whois) st->whois_for_deny.store(for_deny ? 1 : 0);
  numeric::View(*st, view).open.store(1);
  return true;
}

void CloseView(int server_window, ResultView view) {
  auto st = numeric::StateOfWindow(server_window);
  if (!st) return;
  numeric::View(*st, view).open.store(0);
  std::lock_guard lock(st->mutex);
  st->sinks[static_cast<int>(view) % numeric::kViewCount].reset();
}

bool OpenViewFeed(int server_window, ResultView view, std::shared_ptr<ViewSink> sink) {
  auto st = numeric::StateOfWindow(server_window);
  if (!st) return false;
  {
    std::lock_guard lock(st->mutex);
    st->sinks[static_cast<int>(view) % numeric::kViewCount] = std::move(sink);
  }
  numeric::View(*st, view).rows.store(0);
  numeric::View(*st, view).open.store(1);
  return true;
}

bool ViewOpen(int server_window, ResultView view) {
  auto st = numeric::StateOfWindow(server_window);
  return st && numeric::View(*st, view).open.load();
}

int ViewRows(int server_window, ResultView view) {
  auto st = numeric::StateOfWindow(server_window);
  return st ? numeric::View(*st, view).rows.load() : 0;
}

}  // namespace vanta::dispatch
