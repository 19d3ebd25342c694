// The whois replies: collected into the session's whois record, shown line by line in the server
// window, or (while the whois view is open) handed to the view at the end of the whois.
#include <array>
#include <mutex>

#include "dispatch/ban_mask.h"
#include "dispatch/numerics/numeric_reply.h"

namespace vanta::dispatch {
namespace numeric {
namespace {

// The end of a whois: the view gets the record (and, when opened to deny the user, the ban masks of
// the address), or the server window a closing line.
void FinishWhois(int n, NumericState& st) {
  WhoisRecord r;
  {
    std::lock_guard lock(st.mutex);
    r = st.whois;
    st.whois.pending = false;
  }
  ViewState& v = View(st, ResultView::Whois);
  if (v.open.load()) {
    core::FrontEnd::WhoisFields f;
    f.fields = {r.nick,
                r.user,
                r.host,
                r.full_name,
                r.server,
                std::to_string(r.idle_seconds),
                LocalDateTime(r.signon_time) + " (GMT)",
                r.is_operator ? r.operator_text : "<No Operator>",
                r.is_away ? r.away_text : "<No Away>",
                r.channels};
    if (st.whois_for_deny.load()) {
      for (auto& m : AllBanMasks(UserAddress{r.nick, r.user, r.host})) {
        f.deny_lines.push_back("ADD DENY " + m + " 0 ");
        f.ban_masks.push_back(std::move(m));
      }
    }
    FrontEndCall(n, [&](core::FrontEnd& fe, const core::WindowInfo& info) { fe.ResultViewWhois(info, f); });
  } else {
    Show(n, "\x02\x12\xac\x12 End of WHOIS list \x12\xae\x12", n, config::Colours().info);
  }
  v.open.store(0);
}

// ---- the handlers ----

// 301: the nick is away.
bool Away(const Reply& r) {
  const std::string_view p = r.p;
  std::string away(SkipColon(After(p, 0)));
  {
    std::lock_guard lock(r.st.mutex);
    r.st.whois.away_text = Cut("Yes : " + away, kWhoisField);
    r.st.whois.is_away = true;
  }
  if (!r.WhoisOpen()) Show(r.n, std::string(Word(p, 0)) + " is away: " + away, r.n, r.colours.info);
  r.Consume();
  return true;
}

// 306: marked as away; while the whois view is open it counts for the whois.
bool MarkedAway(const Reply& r) {
  r.s.away.store(1);
  if (r.WhoisOpen()) {
    std::lock_guard lock(r.st.mutex);
    r.st.whois.is_away = true;
    r.Consume();
  }
  return true;
}

// 311: the start of a whois, with the nick's address and full name.
bool WhoisUser(const Reply& r) {
  const std::string_view p = r.p;
  WhoisRecord w;
  w.nick = Cut(Word(p, 0), kWhoisField);
  w.user = Cut(Word(p, 1), kWhoisField);
  w.host = Cut(Word(p, 2), kWhoisField);
  w.full_name = Cut(SkipColon(After(p, 3)), kWhoisField);
  w.pending = true;
  {
    std::lock_guard lock(r.st.mutex);
    r.st.whois = w;
  }
  if (!r.WhoisOpen()) {
    r.Info("\x02\x12\xac\x12 WHOIS " + w.nick + "? \x12\xae\x12");
    r.Info(w.nick + "!" + w.user + "@" + w.host + " - " + w.full_name);
  }
  r.Consume();
  return true;
}

// 312: the server the nick is on.
bool WhoisServer(const Reply& r) {
  const std::string_view p = r.p;
  std::string server(Word(p, 1));
  {
    std::lock_guard lock(r.st.mutex);
    r.st.whois.server = Cut(server, kWhoisField);
  }
  if (!r.WhoisOpen()) r.Info(std::string(Word(p, 0)) + " @ " + server);
  r.Consume();
  return true;
}

// 313: the nick is an operator.
bool WhoisOperator(const Reply& r) {
  const std::string_view p = r.p;
  std::string text(SkipColon(After(p, 0)));
  {
    std::lock_guard lock(r.st.mutex);
    r.st.whois.operator_text = Cut("Yes : " + text, kWhoisField);
    r.st.whois.is_operator = true;
  }
  if (!r.WhoisOpen()) r.Info(std::string(Word(p, 0)) + " " + text);
  r.Consume();
  return true;
}

// 317: idle time and sign-on time.
bool WhoisIdle(const Reply& r) {
  const std::string_view p = r.p;
  long idle = ToLong(Word(p, 1)), signon = ToLong(Word(p, 2));
  {
    std::lock_guard lock(r.st.mutex);
    r.st.whois.idle_seconds = static_cast<int32_t>(idle);
    r.st.whois.signon_time = static_cast<int32_t>(signon);
  }
  if (!r.WhoisOpen()) r.Info(std::string(Word(p, 0)) + " signed in @ " + LocalDateTime(signon));
  r.Consume();
  return true;
}

// 318: the end of the whois.
bool EndOfWhois(const Reply& r) {
  FinishWhois(r.n, r.st);
  r.Consume();
  return true;
}

// 319: the channels the nick is on.
bool WhoisChannels(const Reply& r) {
  const std::string_view p = r.p;
  std::string chans(SkipColon(After(p, 0)));
  {
    std::lock_guard lock(r.st.mutex);
    r.st.whois.channels = Cut(chans, kWhoisChannels);
  }
  if (!r.WhoisOpen()) r.Info(std::string(Word(p, 0)) + " in " + chans);
  r.Consume();
  return true;
}

// 401 while the whois view is open: the nick is not on IRC. Otherwise the default display shows it
// (numerics/errors.cpp chooses the window).
bool NoSuchNick(const Reply& r) {
  if (r.WhoisOpen()) {
    {
      std::lock_guard lock(r.st.mutex);
      r.st.whois.not_found = true;
    }
    if (!r.st.whois_for_deny.load())
      FeedView(r.n, r.st, ResultView::Whois, [](core::FrontEnd& fe, const core::WindowInfo& info) {
        fe.ResultViewSetTitle(info, ResultView::Whois, "User not found on IRC");
      });
    r.Consume();
  }
  return true;
}

constexpr std::array kReplies{
    Entry{301, Away},          Entry{306, MarkedAway},    Entry{311, WhoisUser},
    Entry{312, WhoisServer},   Entry{313, WhoisOperator}, Entry{317, WhoisIdle},
    Entry{318, EndOfWhois},    Entry{319, WhoisChannels}, Entry{401, NoSuchNick},
};

}  // namespace

std::span<const Entry> WhoisReplies() { return kReplies; }

}  // namespace numeric

WhoisRecord CurrentWhois(int server_window) {
  auto st = numeric::StateOfWindow(server_window);
  if (!st) return {};
  std::lock_guard lock(st->mutex);
  return st->whois;
}

}  // namespace vanta::dispatch
