// The welcome sequence and the session's own state: user modes, operator and IRCX status, the own
// addresses (userhost of the own nick), the first ISON reply that starts the session up, and the
// end of the message of the day that ends the welcome.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <array>

#include "config/file_set.h"
#include "config/format.h"
#include "config/ini_store.h"
#include "config/options.h"
#include "core/special_occasions.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/network_name.h"
#include "dispatch/numerics/numeric_reply.h"
#include "dispatch/recent_channels.h"
#include "dispatch/settings.h"
#include "platform/ini.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/hooks.h"
#include "sessions/protocol_text.h"
#include "sessions/window_table.h"

namespace vanta::dispatch {
namespace numeric {
namespace {

using sessions::ServerSession;
using sessions::WindowTable;

std::string IPv4Text(uint32_t network_order) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = network_order;
  if (!inet_ntop(AF_INET, &a, buf, sizeof buf)) return "0.0.0.0";
  return buf;
}
// The machine's first IPv4 address (a non-loopback one when there is any).
uint32_t FirstLocalAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return htonl(INADDR_LOOPBACK);
  uint32_t found = 0, loop = 0;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    uint32_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    if ((ntohl(a) >> 24) == 127) {
      if (!loop) loop = a;
    } else if (!found) {
      found = a;
    }
  }
  freeifaddrs(list);
  return found ? found : (loop ? loop : htonl(INADDR_LOOPBACK));
}

// ---- the end of the welcome sequence ----
void EndOfWelcome(int n, ServerSession& s, NumericState& st) {
  if (s.registered.exchange(1) != 0) return;  // only the first 376 of a connection
  st.motd.store(0);
  auto clean = [](const std::string& v) { return sessions::CleanProtocolText(v); };
  if (s.ircx.exchange(0)) Send(n, "IRCX\r\n");
  if (s.oper.exchange(0))
    Send(n, "OPER " + clean(s.Get(&ServerSession::oper_name)) + " " + clean(s.Get(&ServerSession::oper_password)) +
                "\r\n");
  if (s.admin_oper.exchange(0))
    Send(n, "ADMINOPER " + clean(s.Get(&ServerSession::admin_oper_name)) + " " +
                clean(s.Get(&ServerSession::admin_oper_password)) + "\r\n");
  const std::string nick = clean(s.Get(&ServerSession::nick));
  const std::string modes = clean(s.Get(&ServerSession::user_modes));
  Send(n, modes.empty() ? "MODE " + nick + "\r\n" : "MODE " + nick + " " + modes + "\r\n");

  std::string perform = s.Get(&ServerSession::perform);
  if (perform.size() < 2 || perform.compare(perform.size() - 2, 2, "\r\n") != 0) perform += "\r\n";
  for (std::size_t p = 0; p < perform.size();) {
    std::size_t e = perform.find("\r\n", p);
    if (e == std::string::npos) break;
    std::string one = perform.substr(p, e - p);
    p = e + 2;
    if (one.empty()) continue;
    if (auto& h = sessions::GetHooks().execute_line) h(n, one);
  }

  Send(n, "USERHOST " + nick + "\r\n");

  // Away before the connection was lost: the new connection is told so, as the status line says.
  if (s.away.load()) {
    const std::string message = clean(s.Get(&ServerSession::away_message));
    Send(n, "AWAY :" + (message.empty() ? std::string("away") : message) + "\r\n");
  }

  // The notify list: a tick every 15 s from now on, and one at once.
  if (auto slot = WindowTable::Get().Slot(n)) {
    const uint64_t id = slot->id;
    auto tick = [id] {
      int now = WindowTable::Get().FindById(id);
      if (now < 0) return;
      GetNumericListeners().notify_tick.CallAll(now);
    };
    auto& loop = platform::UiLoop::Get();
    loop.Post([id, tick] {
      platform::UiLoop::Get().SetTimer(id, kNotifyTimer, kNotifyPeriodMs, tick);
      tick();
    });
  }
  PostTitleChanged(n);

  const std::string pref = config::PrefIni();
  std::string temp = config::Read(settings::kTempStartupChannel);
  std::string startup = config::Read(settings::kStartupChannel);
  if (!temp.empty()) {
    Send(n, "JOIN " + clean(temp) + "\r\n");
    platform::ini::DeleteKey(pref, "General", "TempStartupChannel");
  }
  if (!startup.empty()) Send(n, "JOIN " + clean(startup) + "\r\n");
  if (temp.empty()) {
    if (config::Read(settings::kShowJoin))
      FrontEndCall(n, [](core::FrontEnd& fe, const core::WindowInfo& info) { fe.OpenJoinDialog(info); });
    else if (config::Read(settings::kShowLast))
      PostRecentChannelsPage(n);
  }
  if (config::Cached(settings::kAutoFavourites)) {
    std::string favs = config::ReadMultiLine(pref, "General", "Favorites");
    std::size_t p = 0;
    while (p <= favs.size()) {
      std::size_t e = favs.find_first_of("\r\n", p);
      if (e == std::string::npos) e = favs.size();
      std::string one = clean(favs.substr(p, e - p));
      while (!one.empty() && one.back() == ' ') one.pop_back();
      if (!one.empty()) Send(n, "JOIN " + one + "\r\n");
      p = e + 1;
    }
  }
}

// ---- the handlers ----

// 221: the own user modes.
// The modes may come as a trailing parameter (":+iw"); a bare "+" means none.
bool OwnUserModes(const Reply& r) {
  std::string_view modes = SkipColon(Word(r.p, 0));
  if (!modes.empty() && modes.front() == '+') modes.remove_prefix(1);
  r.s.Set(&ServerSession::own_user_mode_text, Cut(modes, 20));
  PostTitleChanged(r.n);
  return true;
}

// 293: administrator operator.
bool AdminOperator(const Reply& r) {
  r.s.admin_oper.store(1);
  PostTitleChanged(r.n);
  return true;
}

// 302 for the own nick: the addresses of this end of the connection. Other nicks are not handled.
bool OwnUserhost(const Reply& r) {
  const std::string_view p = r.p;
  std::string_view first = SkipColon(Word(p, 0));
  first = first.substr(0, first.find('='));
  if (!first.empty() && first.back() == '*') first.remove_suffix(1);
  if (first.empty() || !SameText(first, r.s.Get(&ServerSession::nick))) return false;
  const int n = r.n;
  uint32_t bind = sessions::OwnBindAddress(n);
  if (bind == 0) bind = FirstLocalAddress();
  r.Info("\x02\x12\xac\x12 IP Information \x02(\x18{Config,/ipconfig} Config \x18)\x02\x12\xae\x12");
  r.Info("\x12\xb7\x12 Local IP4: " + IPv4Text(bind));
  r.Info("\x12\xb7\x12 Remote IP4: " + IPv4Text(sessions::OwnNotifyAddress(n)));
  r.Info("\x12\xb7\x12 Local IP6: " + sessions::OwnIPv6BindAddress(n));
  r.Info("\x12\xb7\x12 Remote IP6: " + sessions::OwnIPv6NotifyAddress(n));
  r.Consume();
  return true;
}

// 303: an ISON reply for the notify list; the first one of a session starts it up and rejoins its
// channels. A reply to an ISON the notify list did not send gets the default display.
bool IsonReply(const Reply& r) {
  const int n = r.n;
  auto& table = WindowTable::Get();
  if (!GetNumericListeners().ison_reply.CallUntilTrue(n, r.line)) return false;
  if (r.s.startup_done.exchange(1) == 0) {
    core::RaiseSpecial("OnStartup", n, "");
    if (config::Cached(settings::kReconnectJoin)) {
      for (int w = 0; w < table.Count(); ++w) {
        if (table.Kind(w) != sessions::kChannelWindow || table.OwningServer(w) != n) continue;
        auto slot = table.Slot(w);
        if (slot) Send(n, "JOIN " + sessions::CleanProtocolText(slot->Name()) + "\r\n");
      }
    }
  }
  r.Consume();
  return true;
}

// 005: the tokens the server supports; the network's name is kept. The reply is shown as before
// (an observer, not a handler of its display).
bool SupportedTokens(const Reply& r) {
  NoteSupportedTokens(r.s, r.p);
  return false;
}

// 305: no longer away.
bool NoLongerAway(const Reply& r) {
  r.s.away.store(0);
  return true;
}

// 372: a line of the message of the day.
bool MotdLine(const Reply& r) {
  r.st.motd.store(1);
  return true;
}

// 376: the end of the message of the day ends the welcome sequence.
bool EndOfMotd(const Reply& r) {
  EndOfWelcome(r.n, r.s, r.st);
  return true;
}

// 381: operator.
bool Operator(const Reply& r) {
  r.s.oper.store(1);
  PostTitleChanged(r.n);
  return true;
}

// 800: the server speaks IRCX.
bool IrcxStatus(const Reply& r) {
  const std::string_view p = r.p;
  r.s.ircx.store(1);
  r.Info("\x02\x12\xac\x12 IRCX Status \x12\xae\x12");
  r.Info("Version #: " + std::to_string(static_cast<uint32_t>(ToLong(Word(p, 1)))));
  r.Info("Packages : " + std::string(Word(p, 2)));
  r.Info("MsgSize : " + std::to_string(static_cast<uint32_t>(ToLong(Word(p, 3)))));
  r.Info("\x02\x12\xac\x12 End of IRCX Status \x12\xae\x12");
  r.Consume();
  return true;
}

constexpr std::array kReplies{
    Entry{5, SupportedTokens},    Entry{221, OwnUserModes}, Entry{293, AdminOperator}, Entry{302, OwnUserhost}, Entry{303, IsonReply},
    Entry{305, NoLongerAway}, Entry{372, MotdLine},      Entry{376, EndOfMotd},   Entry{381, Operator},
    Entry{800, IrcxStatus},
};

}  // namespace

std::span<const Entry> WelcomeReplies() { return kReplies; }

}  // namespace numeric

bool MotdInProgress(int server_window) {
  auto st = numeric::StateOfWindow(server_window);
  return st && st->motd.load();
}

}  // namespace vanta::dispatch
