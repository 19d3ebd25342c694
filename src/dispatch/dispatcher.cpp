#include "dispatch/dispatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "config/file_set.h"
#include "config/format.h"
#include "config/options.h"
#include "config/user_status.h"
#include "core/frontend.h"
#include "core/special_occasions.h"
#include "dispatch/ctcp.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/numerics.h"
#include "dispatch/registration.h"
#include "dispatch/settings.h"
#include "output/appearance.h"
#include "output/settings.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/token_bucket.h"
#include "platform/ui_loop.h"
#include "sessions/attachments.h"
#include "sessions/dcc_window.h"
#include "sessions/hooks.h"
#include "sessions/protocol_text.h"
#include "sessions/send_queue.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/comma_list.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::dispatch {

namespace {

using config::Colours;
using sessions::ServerSession;
using sessions::WindowSlot;
using sessions::WindowTable;

constexpr uint32_t kPartColour = 14787751;
constexpr std::size_t kInvitationSize = 500;

// ---- small helpers ---------------------------------------------------------------------------------

using text::AfterFirstWord;
using text::EqualsNoCase;
using text::FirstWord;
using text::SkipSpaces;
using text::StartsWithNoCase;
using text::StripLineEnd;
using text::UpToNul;

bool IsChannelName(std::string_view name) {
  return !name.empty() && (name[0] == '#' || name[0] == '%' || name[0] == '&' || name[0] == '+');
}

// A line of the dispatcher. Only lines someone else wrote may mark their window as a mention: the
// user's own joins, parts, nick changes, the rejoins of a reconnect and the server's lines never do.
void Show(int window, std::string_view text, int server, uint32_t colour,
          output::Mention mention = output::Mention::kNone) {
  output::ShowText(window, text, server, colour, {.mention = mention});
}

std::string Format(int window, int kind, const core::ParsedLine& line, std::string_view victim = {},
                   std::string_view kick_message = {}, std::string_view knock_message = {},
                   std::string_view notice_tag = {}, int alignment = 0) {
  std::string out;
  output::FormatAppearance(window, kind, out, line, victim, kick_message, knock_message, notice_tag, alignment);
  return out;
}

// "<word> <argument>\r\n" with the argument made safe for a protocol line.
void SendCommand(int server, std::string_view word, std::string_view argument) {
  sessions::Send(server, sessions::ProtocolLine(word, argument));
}

// An automatic query ("MODE #chan"): it waits behind the lines the user sends, and one that is
// already waiting answers for any number of repeats.
void SendQuery(int server, std::string_view word, std::string_view argument) {
  sessions::Send(server, sessions::ProtocolLine(word, argument), sessions::LineKind::kQuery);
}

// The sound file the setting names, or the default beep.
void BeepSetting(const config::TextSetting& file) { PlaySoundOrBeep(config::Read(file)); }


// Every window owned by `server` (the server window itself, its channels and queries), in order.
std::vector<int> WindowsOf(int server) {
  std::vector<int> out;
  auto& table = WindowTable::Get();
  const int count = table.Count();
  for (int i = 0; i < count; ++i) {
    auto s = table.Slot(i);
    if (s && s->kind != sessions::kDccWindow && s->owning_server.load() == server) out.push_back(i);
  }
  return out;
}

int FindOfKind(int server, std::string_view name, int kind) {
  if (name.empty()) return -1;
  const int n = WindowTable::Get().FindByName(name, server);
  return WindowTable::Get().Kind(n) == kind ? n : -1;
}

int ChannelWindow(int server, std::string_view name) { return FindOfKind(server, name, sessions::kChannelWindow); }

// The query window of `server` named exactly `nick` (no list element match).
int QueryNamed(int server, std::string_view nick) {
  if (nick.empty()) return -1;
  auto& table = WindowTable::Get();
  const int count = table.Count();
  for (int i = 0; i < count; ++i) {
    auto s = table.Slot(i);
    if (s && s->kind == sessions::kQueryWindow && s->owning_server.load() == server && EqualsNoCase(s->Name(), nick))
      return i;
  }
  return -1;
}

// Any window of `server` the name finds (channel, query, or the server window by its name).
int NamedWindow(int server, std::string_view name) {
  if (name.empty()) return -1;
  return WindowTable::Get().FindByName(name, server);
}

struct Ctx {
  int server = -1;
  std::shared_ptr<ServerSession> session;
  core::ParsedLine& line;
  std::string_view text;  // the line without its line end
  std::string own_nick;
  bool IsOwn(std::string_view nick) const { return !nick.empty() && EqualsNoCase(nick, own_nick); }
};

// Whether the words of the line's author may mark the window as a mention: never the user's own
// (echoed) words; someone else's are addressed to the user when `text` begins with the nick and ":"
// or "," ("alice: hi", "alice, hi"), else they are searched for the nick.
output::Mention MentionOf(const Ctx& c, std::string_view text) {
  if (c.line.nick.empty() || c.IsOwn(c.line.nick)) return output::Mention::kNone;
  const std::string_view nick = c.own_nick;
  if (!nick.empty() && text.size() > nick.size() && StartsWithNoCase(text, nick) &&
      (text[nick.size()] == ':' || text[nick.size()] == ','))
    return output::Mention::kAddressed;
  return output::Mention::kByNick;
}

// ---- nick modes -------------------------------------------------------------------------------------

// Channel mode letters that take an argument besides the member statuses: lists (b, e, I), the key
// (k) and, when set, the limit (l).
bool TakesArgument(char letter, bool plus) {
  switch (letter) {
    case 'h': case 'o': case 'q': case 'v': case 'a':
    case 'b': case 'e': case 'I': case 'k':
      return true;
    case 'l':
      return plus;
    default:
      return false;
  }
}

// Applies the member-status changes of a MODE line's parameters to the channel's nick list.
// Returns true when an entry changed.
bool ApplyNickModes(int window, std::string_view params) {
  const std::size_t end = params.find_first_of(" \r\n");
  const std::string_view modes = params.substr(0, end);
  std::string_view args = end == std::string_view::npos ? std::string_view() : params.substr(end);
  auto next_arg = [&args]() -> std::string_view {
    args = SkipSpaces(args);
    if (!args.empty() && args.front() == ':') args.remove_prefix(1);  // a trailing argument
    std::string_view a = FirstWord(args);
    args.remove_prefix(a.size());
    return a;
  };
  bool plus = true, changed = false;
  for (char m : modes) {
    if (m == '+' || m == '-') {
      plus = m == '+';
      continue;
    }
    if (!TakesArgument(m, plus)) continue;
    const std::string_view nick = next_arg();
    if (m != 'h' && m != 'o' && m != 'q' && m != 'v') continue;
    if (nick.empty()) continue;
    const int standing = NickStanding(window, nick);
    if (standing < 0) continue;
    // A mode raises a member to its standing from below, and takes away only the standing it gives.
    int given = kStandingPlain;
    switch (m) {
      case 'q': given = kStandingOwner; break;
      case 'o': given = kStandingOperator; break;
      case 'h': given = kStandingHalfOperator; break;
      case 'v': given = kStandingVoice; break;
    }
    const bool apply = plus ? standing < given : standing == given;
    if (apply && NickListSetPrefix(window, nick, plus ? StandingPrefix(given) : '\0')) changed = true;
  }
  return changed;
}

// ---- command handlers ------------------------------------------------------------------------------

void OnJoin(Ctx& c) {
  Listeners().join.CallAll(c.server, c.text);
  const std::string& channel = c.line.target;
  if (channel.empty()) return;
  int w = ChannelWindow(c.server, channel);
  if (c.IsOwn(c.line.nick)) {
    if (w < 0) {
      sessions::CreateRequest r;
      r.name = channel;
      r.kind = sessions::kChannelWindow;
      r.joined = true;
      r.owning_server = c.server;
      w = WindowTable::Get().Create(r);
    }
    if (auto slot = WindowTable::Get().Slot(w)) {
      if (slot->active.exchange(1) == 0) PostTitleChanged(w);  // joined (again)
      SetTopicPending(w, true);
      NickListClear(w);  // the names reply that follows fills it afresh
    }
    Show(w, Format(w, output::kAppearJoin, c.line), c.server, Colours().ok);
    return;
  }
  if (w < 0) return;
  Show(w, Format(w, output::kAppearJoin, c.line), c.server, Colours().ok);
  const std::string_view nick = c.line.nick;
  if (!nick.empty() && !EntryPrefix(nick) && NickListInsert(w, nick)) PostNickListChanged(w);
}

// The own user modes after a MODE line for the own nick ("+iw-s"): kept as the letters set, as the
// reply to a query of them leaves them.
std::string ChangedUserModes(std::string modes, std::string_view change) {
  bool plus = true;
  for (char ch : text::Word(StripLineEnd(change), 0)) {
    if (ch == '+' || ch == '-') {
      plus = ch == '+';
      continue;
    }
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) continue;
    const std::size_t at = modes.find(ch);
    if (plus && at == std::string::npos && modes.size() < 20) modes += ch;
    if (!plus && at != std::string::npos) modes.erase(at, 1);
  }
  return modes;
}

void OnMode(Ctx& c) {
  const int w = NamedWindow(c.server, c.line.target);
  Show(w, Format(w, output::kAppearMode, c.line), c.server, Colours().ok);
  if (c.IsOwn(c.line.target) && c.session) {
    std::string now = c.session->Get(&ServerSession::own_user_mode_text);
    now.erase(0, now.find_first_not_of("+:"));
    c.session->Set(&ServerSession::own_user_mode_text, ChangedUserModes(now.substr(0, now.find(' ')), c.line.parameters));
    PostTitleChanged(c.server);
    return;
  }
  if (WindowTable::Get().Kind(w) != sessions::kChannelWindow) return;
  const std::string& p = c.line.parameters;
  const std::size_t sp = p.find(' ');
  bool channel_only = sp == std::string::npos;
  if (!channel_only) {
    std::size_t at = sp + 1;
    while (at < p.size() && p[at] == ' ') ++at;
    if (at < p.size() && p[at] == ':') ++at;  // a limit sent as a trailing argument
    channel_only = at < p.size() && p[at] >= '0' && p[at] <= '9';
  }
  if (channel_only) {
    SendQuery(c.server, "MODE", c.line.target);
  } else if (ApplyNickModes(w, p)) {
    PostNickListChanged(w);
  }
  PostTitleChanged(w);
}

void OnPart(Ctx& c) {
  const int w = ChannelWindow(c.server, c.line.target);
  Show(w, Format(w, output::kAppearPart, c.line), c.server, kPartColour);
  if (w < 0) return;
  if (NickListRemove(w, c.line.nick)) PostNickListChanged(w);
  if (c.IsOwn(c.line.nick)) {
    if (auto slot = WindowTable::Get().Slot(w)) slot->active.store(0);
    if (!core::Headless()) WindowTable::Get().Close(w, true);
  }
}

void OnTopic(Ctx& c) {
  const int w = ChannelWindow(c.server, c.line.target);
  Show(w, Format(w, output::kAppearTopic, c.line), c.server, Colours().ok, MentionOf(c, {}));
  if (w < 0) return;
  SetTopic(w, c.line.parameters);
  PostTitleChanged(w);
}

void OnKick(Ctx& c) {
  const std::string_view params = c.line.parameters;
  const std::string_view victim = FirstWord(params);
  std::string_view reason = AfterFirstWord(params);
  if (!reason.empty() && reason.front() == ':') reason.remove_prefix(1);
  const int w = ChannelWindow(c.server, c.line.target);
  const std::string text = Format(w, output::kAppearKick, c.line, victim, reason);
  if (!c.IsOwn(victim)) {
    Show(w, text, c.server, Colours().error, MentionOf(c, {}));
    if (w >= 0 && NickListRemove(w, victim)) PostNickListChanged(w);
    return;
  }
  Show(w, text, c.server, Colours().text, MentionOf(c, {}));
  if (w >= 0) {
    if (NickListRemove(w, victim)) PostNickListChanged(w);
    if (auto slot = WindowTable::Get().Slot(w)) slot->active.store(0);  // no longer joined
    PostTitleChanged(w);
  }
  const bool destroy = config::Cached(settings::kOnKickDestroy) && w >= 0;
  if (destroy) {
    Show(c.server, text, c.server, Colours().error);
    WindowTable::Get().Close(w, true);  // posted from a connection thread
  }
  if (!config::Cached(settings::kOnKickRejoin)) return;
  if (!destroy) {
    SendCommand(c.server, "JOIN", c.line.target);
    return;
  }
  // The JOIN follows the posted close, so its answer makes a fresh window instead of landing in the
  // old one just before that goes.
  auto server = WindowTable::Get().Slot(c.server);
  if (!server) return;
  platform::UiLoop::Get().Post([id = server->id, channel = c.line.target] {
    const int n = WindowTable::Get().FindById(id);
    if (n >= 0) SendCommand(n, "JOIN", channel);
  });
}

// QUIT and KILL: shown wherever the nick was, and taken out of every nick list of the server.
void LeaveEverywhere(Ctx& c, std::string_view nick, int kind) {
  if (nick.empty()) return;
  for (int w : WindowsOf(c.server)) {
    const int k = WindowTable::Get().Kind(w);
    bool present = false;
    if (k == sessions::kChannelWindow) present = NickStanding(w, nick) >= 0;
    else if (k == sessions::kQueryWindow)
      present = WindowTable::Get().Slot(w) && EqualsNoCase(WindowTable::Get().Slot(w)->Name(), nick);
    if (!present) continue;
    Show(w, Format(w, kind, c.line), c.server, Colours().text);
    if (k == sessions::kChannelWindow && NickListRemove(w, nick)) PostNickListChanged(w);
  }
}

void OnQuit(Ctx& c) { LeaveEverywhere(c, c.line.nick, output::kAppearQuit); }
void OnKill(Ctx& c) { LeaveEverywhere(c, c.line.target, output::kAppearKill); }

void OnNick(Ctx& c) {
  const std::string_view old_nick = c.line.nick;
  const std::string new_nick(FirstWord(c.line.parameters));
  auto& table = WindowTable::Get();
  const std::vector<int> windows = WindowsOf(c.server);
  for (int w : windows) {
    const int k = table.Kind(w);
    bool show = false;
    if (k == sessions::kChannelWindow) show = NickStanding(w, old_nick) >= 0;
    else if (k == sessions::kQueryWindow) show = w == QueryNamed(c.server, old_nick);
    if (show) Show(w, Format(w, output::kAppearNick, c.line), c.server, Colours().ok);
  }
  if (new_nick.empty() || old_nick.empty()) return;
  if (c.IsOwn(old_nick)) {
    // Kept as long as a server line's nick field (not cut to the length of a typed nick), so the
    // next change of it is still known as the own one.
    c.session->Set(&ServerSession::nick, new_nick.substr(0, core::ParsedLine::kNickSize - 1));
    c.own_nick = new_nick;
    PostTitleChanged(c.server);
  }
  for (int w : windows) {
    auto slot = table.Slot(w);
    if (!slot) continue;
    if (slot->kind == sessions::kChannelWindow) {
      if (NickListRename(w, old_nick, new_nick)) PostNickListChanged(w);
    } else if (slot->kind == sessions::kQueryWindow) {
      std::string name = slot->Name();
      if (EqualsNoCase(name, old_nick)) {
        slot->SetName(new_nick);
        PostRenamed(w);
      } else if (name.find(',') != std::string::npos && text::ReplaceListItem(name, old_nick, new_nick)) {
        slot->SetName(name);
        PostRenamed(w);
      }
    }
  }
  // DCC windows started from this server.
  const int count = table.Count();
  const std::string old_caption = "DCC - " + std::string(old_nick);
  for (int i = 0; i < count; ++i) {
    auto slot = table.Slot(i);
    if (!slot || slot->kind != sessions::kDccWindow || slot->dcc_started_from.load() != c.server) continue;
    const std::string name = slot->Name();
    bool renamed = false;
    if (EqualsNoCase(name, old_nick)) {
      slot->SetName(new_nick);
      renamed = true;
    } else if (EqualsNoCase(name, old_caption)) {
      slot->SetName("DCC - " + new_nick);
      renamed = true;
    }
    {
      auto dcc = sessions::DccOf(*slot);
      platform::MutexLock lock(dcc->mutex);
      if (EqualsNoCase(dcc->own_nick, old_nick)) dcc->own_nick = new_nick;
      if (EqualsNoCase(dcc->peer_name, old_nick)) dcc->peer_name = new_nick;
    }
    if (renamed) PostRenamed(i);
  }
}

void OnInvite(Ctx& c) {
  int w = WindowTable::Get().Active();
  if (!WindowTable::Get().Valid(w)) w = c.server;
  Show(w, Format(w, output::kAppearInvite, c.line), c.server, Colours().text);
  c.session->Set(&ServerSession::last_invitation, c.line.parameters.substr(0, kInvitationSize - 1));
}

void OnProp(Ctx& c) {
  const int w = NamedWindow(c.server, c.line.target);
  Show(w, Format(w, output::kAppearProp, c.line), c.server, Colours().ok);
  if (StartsWithNoCase(c.line.parameters, "MEMBERKEY")) SendQuery(c.server, "MODE", c.line.target);
  else if (StartsWithNoCase(c.line.parameters, "TOPIC")) SendQuery(c.server, "TOPIC", c.line.target);
}

void ShowInServer(Ctx& c, int kind, uint32_t colour) {
  Show(c.server, Format(c.server, kind, c.line), c.server, colour);
}

void ShowInTarget(Ctx& c, int kind) {
  const int w = NamedWindow(c.server, c.line.target);
  Show(w, Format(w, kind, c.line), c.server, Colours().error);
}

void OnKnock(Ctx& c) {
  static constexpr struct {
    const char* code;
    const char* form;
  } kReasons[] = {{"471", " (+l)"}, {"473", " (+i)"}, {"474", " (+b)"}, {"475", " (+k)"}};
  std::string reason;
  for (auto& r : kReasons)
    if (c.line.parameters.compare(0, 3, r.code) == 0) reason = c.line.parameters + r.form;
  const int w = ChannelWindow(c.server, c.line.target);
  Show(w, Format(w, output::kAppearKnock, c.line, {}, {}, reason), c.server, Colours().error);
}

// The ignore list, then the listeners to messages (the not-talk list). True ends the handling.
bool MessageFilters(Ctx& c) {
  if (Listeners().ignored.CallUntilTrue(c.server, c.text)) return true;
  Listeners().message.CallAll(c.server, c.text);
  return false;
}

// The status signs a notice to a channel's operators or voiced members may carry before its name.
std::string_view WithoutStatusSigns(std::string_view target) {
  while (!target.empty() && (target.front() == '@' || target.front() == '+' || target.front() == '%' ||
                             target.front() == '.'))
    target.remove_prefix(1);
  return target;
}

// A group notice: the marker, the channel it names and the text after it. False for other notices.
//   "-CHANOPS- #chan:text"            the channel before the first ":" (a channel name holds none);
//                                     without one, the notice's own target when that is a channel
//   "[\x02WallOp\x02:\x02#chan\x02] text"
//   "VantaIRC wALLO(#chan) : text"    (also wALLQ, wALLV, wALLEXO, wALLEXV)
bool GroupNotice(Ctx& c) {
  static constexpr std::string_view kChanops = "-CHANOPS- ";
  static constexpr std::string_view kWallOp = "[\x02WallOp\x02:\x02";
  static constexpr std::string_view kOwnWall = "VantaIRC wALL";
  const std::string_view p = c.line.parameters;
  std::string_view channel, rest;
  std::string_view tag;
  if (config::Cached(settings::kPirchNotice) && p.substr(0, kChanops.size()) == kChanops) {
    const std::string_view after = p.substr(kChanops.size());
    const std::size_t colon = after.find(':');
    const std::string_view named = colon == std::string_view::npos ? std::string_view() : after.substr(0, colon);
    if (IsChannelName(named) && named.find(' ') == std::string_view::npos) {
      channel = named;
      rest = after.substr(colon + 1);
    } else {
      channel = WithoutStatusSigns(c.line.target);
      rest = after;
    }
    tag = "=CHANOPS=";
  } else if (config::Cached(settings::kVircNotice) && p.substr(0, kWallOp.size()) == kWallOp) {
    const std::size_t close = p.find(']', kWallOp.size());
    if (close == std::string_view::npos) return false;
    channel = p.substr(kWallOp.size(), close - kWallOp.size());
    while (!channel.empty() && channel.back() == '\x02') channel.remove_suffix(1);
    rest = p.substr(close + 1);
    tag = "=WallOp=";
  } else if (p.substr(0, kOwnWall.size()) == kOwnWall) {
    static constexpr struct {
      std::string_view form;
      std::string_view tag;
    } kForms[] = {{"EXO(", "=wALLEXO="}, {"EXV(", "=wALLECV="}, {"O(", "=wALLO="}, {"Q(", "=wALLQ="}, {"V(", "=wALLV="}};
    const std::string_view after = p.substr(kOwnWall.size());
    for (auto& f : kForms) {
      if (after.substr(0, f.form.size()) != f.form) continue;
      const std::string_view inner = after.substr(f.form.size());
      const std::size_t close = inner.find(')');
      if (close == std::string_view::npos) return false;
      channel = inner.substr(0, close);
      rest = inner.substr(close + 1);
      // The form puts " : " between the channel and the text.
      rest = SkipSpaces(rest);
      if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
      tag = f.tag;
      break;
    }
    if (tag.empty()) return false;
  } else {
    return false;
  }
  rest = SkipSpaces(rest);
  core::ParsedLine shown = c.line;
  shown.parameters = std::string(rest);
  const int w = ChannelWindow(c.server, channel);
  Show(w, Format(w, output::kAppearGroupNotice, shown, {}, {}, {}, tag), c.server, Colours().error);
  return true;
}

void OnNotice(Ctx& c) {
  if (MessageFilters(c)) return;
  const std::string& p = c.line.parameters;
  if (!p.empty() && p[0] == '\x01') {
    const std::size_t end = p.find_first_of(std::string_view("\r\n\x01 \0", 5), 1);
    const std::string keyword = p.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (keyword == "PING") {
      Listeners().ping_reply.CallAll(c.server, c.line);
      return;
    }
    std::string rest = end == std::string::npos ? std::string() : p.substr(end);
    while (!rest.empty() && rest.back() == '\x01') rest.pop_back();
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\x01')) rest.erase(0, 1);
    Show(c.server, config::FormatText("\x02\x12\xb7\x12 CTCP %s REPLY from %s\x02 : %s", {keyword, c.line.nick, rest}),
         c.server, Colours().info);
    return;
  }
  if (config::Cached(settings::kBeepNotice)) BeepSetting(settings::kBeepNoticeFile);
  if (GroupNotice(c)) return;
  const std::string& target = c.line.target;
  std::vector<int> where;
  if (IsChannelName(target)) {
    where.push_back(ChannelWindow(c.server, target));
  } else if (config::Cached(settings::kNoticeAll)) {
    where = WindowsOf(c.server);
  } else if (IsChannelName(c.line.nick)) {
    where.push_back(c.server);
  } else {
    const int active = WindowTable::Get().Active();
    where.push_back(WindowTable::Get().OwningServer(active) == c.server ? active : c.server);
  }
  const output::Mention mention = MentionOf(c, p);
  for (int w : where) Show(w, Format(w, output::kAppearNotice, c.line), c.server, Colours().error, mention);
}

// ---- secure messages -------------------------------------------------------------------------------

void SetSecureKey(Ctx& c, int w, std::string_view key) {
  auto slot = WindowTable::Get().Slot(w);
  if (!slot) return;
  {
    platform::MutexLock lock(slot->mutex);
    slot->secure_key.assign(key);
  }
  SaveSecureKey(slot->Name(), key);
  slot->secure_message.store(1);
  SendCommand(c.server, "NOTICE", std::string(c.line.nick) + " :" + std::string(kSecureKeyMarker));
  Show(w, config::Msg(178), c.server, Colours().error);
  PostTitleChanged(w);
}

// Whether one more key offer may be answered on `server` now (kKeyOfferBurst at once, then one
// each kKeyOfferEveryMs); takes it when so.
platform::Mutex g_key_offer_mutex;  // a leaf
// A server window's allowance of key offers: an attachment of its slot, gone with it.
struct KeyOfferAllowance {
  platform::TokenBucket offers VANTA_GUARDED_BY(g_key_offer_mutex);
};

bool TakeKeyOffer(int server) {
  auto slot = WindowTable::Get().Slot(server);
  if (!slot) return false;
  auto allowance = sessions::Attachment<KeyOfferAllowance>(*slot);
  const uint32_t now = platform::Ticks();
  platform::MutexLock lock(g_key_offer_mutex);
  return allowance->offers.Take(now, kKeyOfferBurst, kKeyOfferEveryMs);
}

// A key offer (text after the marker) in query window w. Shows nothing of the offer itself.
void ReceiveKeyOffer(Ctx& c, int w, std::string_view after_marker) {
  if (core::RaiseSpecial("OnSecureKey", c.server, c.line.prefix, w) == core::SpecialLock::kLocked) return;
  auto slot = WindowTable::Get().Slot(w);
  if (!slot) return;
  const bool several = slot->Name().find(',') != std::string::npos;
  // A key is 128 bytes; a shorter offer cannot be used and is dropped.
  if (!several && after_marker.size() < kSecureKeySize) return;
  // Every answer (a key file and an acknowledgement, or a refusal) counts against the allowance.
  if (!TakeKeyOffer(c.server)) {
    Show(w, config::Msg(1181, {c.line.nick}), c.server, Colours().error);
    return;
  }
  if (several) {
    SendCommand(c.server, "NOTICE", std::string(c.line.nick) + " :\x03-SECUREMSGFAILEDEMULTI-\x03");
    Show(w, config::Msg(177), c.server, Colours().error);
    return;
  }
  SetSecureKey(c, w, after_marker.substr(0, kSecureKeySize));
}

// The message text exactly as it came: the parser drops trailing blanks, which are part of a key
// or of the two-character form of cipher output.
std::string_view RawText(const Ctx& c) {
  std::string_view t = c.text;
  for (int i = 0; i < 3; ++i) {  // prefix, command, target
    t = SkipSpaces(t);
    const std::size_t sp = t.find(' ');
    t = sp == std::string_view::npos ? std::string_view() : t.substr(sp);
  }
  t = SkipSpaces(t);
  if (!t.empty() && t.front() == ':') t.remove_prefix(1);
  return UpToNul(t).substr(0, core::ParsedLine::kParametersSize - 1);
}

// Handles a message in a query window whose secure flag is set or that carries a key offer.
// Returns true when it was handled here (shown or consumed).
bool SecureMessage(Ctx& c, int w) {
  auto slot = WindowTable::Get().Slot(w);
  if (!slot || slot->kind != sessions::kQueryWindow) return false;
  const std::string_view text = RawText(c);
  if (!slot->secure_message.load()) {
    if (text.compare(0, kSecureKeyMarker.size(), kSecureKeyMarker) != 0) return false;
    ReceiveKeyOffer(c, w, text.substr(kSecureKeyMarker.size()));
    return true;
  }
  std::string key;
  {
    platform::MutexLock lock(slot->mutex);
    key = slot->secure_key;
  }
  auto bytes = DecodeSecureBytes(text);
  auto& cipher = GetDispatcherHooks().cipher;
  std::optional<std::string> plain;
  if (bytes && cipher) plain = cipher(key, *bytes, true);
  if (!plain) return false;  // not in the secure form: shown as it came
  if (plain->compare(0, kSecureKeyMarker.size(), kSecureKeyMarker) == 0) {
    ReceiveKeyOffer(c, w, std::string_view(*plain).substr(kSecureKeyMarker.size()));
    return true;
  }
  core::ParsedLine shown = c.line;
  shown.parameters = UpToNul(*plain);
  if (output::HasReceivedCodes(shown.parameters) && config::Cached(output::settings::kCommonCodes) == 1) {
    std::string own;
    output::ReceivedCodesToOwn(own, shown.parameters, Colours().text,
                               static_cast<uint32_t>(config::Cached(output::settings::kEditBackground)));
    shown.parameters = std::move(own);
  }
  Show(w, Format(w, output::kAppearSecureMessage, shown), c.server, Colours().text, MentionOf(c, shown.parameters));
  return true;
}

// ---- private messages ------------------------------------------------------------------------------

int OpenQuery(Ctx& c) {
  auto& table = WindowTable::Get();
  const int before = table.Active();
  uint64_t before_id = 0;
  if (auto s = table.Slot(before)) before_id = s->id;
  sessions::CreateRequest r;
  r.name = c.line.nick;
  r.kind = sessions::kQueryWindow;
  r.owning_server = c.server;
  const int w = table.Create(r);
  if (w < 0 || before_id == 0 || core::Headless()) return w;
  // Someone typing elsewhere keeps typing there.
  platform::UiLoop::Get().CallSync([before_id] {
    auto& t = WindowTable::Get();
    const int prev = t.FindById(before_id);
    auto s = t.Slot(prev);
    if (!s || t.Active() == prev) return;
    if (core::Current().InputLineHasText(s->Info(prev))) t.Activate(prev);
  });
  return w;
}

void OnPrivmsg(Ctx& c) {
  if (MessageFilters(c)) return;
  const std::string& p = c.line.parameters;
  const bool to_me = c.IsOwn(c.line.target);
  int w = to_me ? FindOfKind(c.server, c.line.nick, sessions::kQueryWindow) : NamedWindow(c.server, c.line.target);

  if (!p.empty() && p[0] == '\x01') {
    if (p.compare(0, 8, "\x01" "ACTION ") == 0) {
      Show(w, Format(w, output::kAppearAction, c.line), c.server, Colours().ok, MentionOf(c, p.substr(8)));
      return;
    }
    std::string text = p.substr(1);
    while (!text.empty() && text.back() == '\x01') text.pop_back();
    const char* form = text.compare(0, 3, "DCC") == 0 ? "\x02\x1f**DCC** %s (%s) %s\x02\x1f" : "\x02\x12\xb7\x12 CTCP %s (%s) %s\x02";
    Show(w, config::FormatText(form, {c.line.nick, c.line.prefix, text}), c.server, Colours().error);
    return;
  }

  if (to_me && w < 0) {
    if (core::RaiseSpecial("IncomingPrivates", c.server, c.line.raw[0]) == core::SpecialLock::kLocked) {
      Show(c.server, Format(c.server, output::kAppearMessage, c.line), c.server, Colours().text);
      return;
    }
    if (config::Cached(settings::kBeepPrivate) && config::CurrentQueryOpeningMode() == 0)
      BeepSetting(settings::kBeepPrivateFile);
    w = OpenQuery(c);
  }
  const bool query = WindowTable::Get().Kind(w) == sessions::kQueryWindow;
  if (query && config::Cached(settings::kBeepInMessage)) {
    bool foreground = true;
    platform::UiLoop::Get().CallSync([&foreground] { foreground = core::Current().InForeground(); });
    if (!foreground) BeepSetting(settings::kBeepInMessageFile);
  }
  if (query && SecureMessage(c, w)) return;
  const output::Mention mention = MentionOf(c, p);
  if (WindowTable::Get().Kind(w) == sessions::kChannelWindow && ChannelPlainText(w)) {
    Show(w, p, c.server, Colours().text, mention);
    return;
  }
  const int align = WindowTable::Get().Kind(w) == sessions::kChannelWindow ? output::AlignmentCount(c.line.nick, w) : 0;
  Show(w, Format(w, output::kAppearMessage, c.line, {}, {}, {}, {}, align), c.server, Colours().text, mention);
}

void OnOther(Ctx& c) {
  const int w = NamedWindow(c.server, c.line.target);
  Show(w, config::FormatText("<%s> [%s] %s %s", {c.line.nick, c.line.prefix, c.line.command, c.line.parameters}),
       c.server, Colours().ok);
}

using Handler = void (*)(Ctx&);
struct Command {
  const char* word;
  Handler handler;
};

void OnSilence(Ctx& c) { ShowInServer(c, output::kAppearSilence, Colours().ok); }
void OnWallops(Ctx& c) { ShowInServer(c, output::kAppearWallops, Colours().ok); }
void OnWhisper(Ctx& c) { ShowInTarget(c, output::kAppearWhisper); }
void OnData(Ctx& c) { ShowInTarget(c, output::kAppearData); }
void OnRequest(Ctx& c) { ShowInTarget(c, output::kAppearRequest); }
void OnReply(Ctx& c) { ShowInTarget(c, output::kAppearReply); }

// In the order they are tried.
constexpr Command kCommands[] = {
    {"JOIN", OnJoin},       {"MODE", OnMode},       {"PART", OnPart},       {"TOPIC", OnTopic},
    {"KICK", OnKick},       {"QUIT", OnQuit},       {"NOTICE", OnNotice},   {"NICK", OnNick},
    {"INVITE", OnInvite},   {"PROP", OnProp},       {"SILENCE", OnSilence}, {"WALLOPS", OnWallops},
    {"KILL", OnKill},       {"WHISPER", OnWhisper}, {"DATA", OnData},       {"REQUEST", OnRequest},
    {"REPLY", OnReply},     {"KNOCK", OnKnock},     {"PRIVMSG", OnPrivmsg},
};

// A handler's mask "* WORD *" needs the word as the second token and a space after it.
bool HasThirdPart(std::string_view text) {
  std::size_t i = text.find(' ');
  if (i == std::string_view::npos) return false;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.find(' ', i) != std::string_view::npos;
}

void CommandPath(Ctx& c) {
  if (HasThirdPart(c.text)) {
    for (const auto& cmd : kCommands) {
      if (EqualsNoCase(c.line.command, cmd.word)) {
        cmd.handler(c);
        return;
      }
    }
  }
  OnOther(c);
}

// ---- prefix-less lines -----------------------------------------------------------------------------

void PrefixLess(int server, std::string_view text) {
  const std::string_view first = FirstWord(text);
  const bool has_more = first.size() < text.size();
  const std::string_view after = has_more ? text.substr(first.size() + 1) : std::string_view();
  const std::string_view second = FirstWord(AfterFirstWord(text));
  auto is = [&](std::string_view word) { return has_more && EqualsNoCase(first, word); };
  if (is("PING")) {
    // Owed to the server: it passes every queued line and is never refused.
    sessions::Send(server, sessions::ProtocolLine("PONG", after), sessions::LineKind::kReply);
    if (!config::Cached(settings::kHidePp))
      Show(server, "\x02\x12\xb7\x12 PING - PONG \x12\xb7\x12\x02", server, Colours().ok);
  } else if (is("ERROR")) {
    if (config::Cached(settings::kDisconnectDestroy)) {
      std::string title = config::Msg(157), body(text);
      platform::UiLoop::Get().Post([title, body] { core::Current().MessageBox(title, body); });
    } else {
      Show(server, text, server, Colours().error);
    }
  } else if (is("REDIRECT")) {
    Show(server, text, server, Colours().error);
    const std::string msg = config::Msg(158);
    for (int w : WindowsOf(server)) Show(w, msg, server, Colours().error);
  } else if (is("CREATE")) {
    Show(server, text, server, Colours().error);
    if (!second.empty() && ChannelWindow(server, second) < 0) {
      sessions::CreateRequest r;
      r.name = second;
      r.kind = sessions::kChannelWindow;
      r.joined = true;
      r.owning_server = server;
      WindowTable::Get().Create(r);
    }
  } else if (is("CLONE")) {
    Show(server, text, server, Colours().error);
    if (!second.empty() && config::Cached(settings::kCloneJoin)) SendCommand(server, "JOIN", second);
  } else {
    Show(server, text, server, Colours().info);
  }
}

// The own "user@host" as the server shows it in front of the lines it relays for the user (they
// are split so that the relayed line still fits). Learnt from every line the server relays with
// the own prefix, from the welcome text, the userhost reply and a changed displayed host; a new
// welcome forgets what an earlier connection had.
void LearnOwnAddress(ServerSession& s, const core::ParsedLine& line, std::string_view own_nick) {
  auto own_part = [](std::string_view prefix, std::string_view nick) -> std::string_view {
    const std::size_t bang = prefix.find('!');
    if (bang == std::string_view::npos || prefix.find('@', bang) == std::string_view::npos) return {};
    if (nick.empty() || !EqualsNoCase(prefix.substr(0, bang), nick)) return {};
    return prefix.substr(bang + 1);
  };
  auto store = [&s](std::string_view user_host) {
    if (user_host.empty() || user_host.size() >= ServerSession::kHost) return;
    if (user_host.find_first_of(" \r\n") != std::string_view::npos) return;
    s.Set(&ServerSession::own_user_host, std::string(user_host));
  };
  if (line.kind == core::ParsedLine::kCommand) {
    store(own_part(line.prefix, own_nick));
    return;
  }
  std::string_view p = line.parameters;
  if (!p.empty() && p.front() == ':') p.remove_prefix(1);
  switch (line.numeric) {
    case 1: {  // "... Welcome to the network nick!user@host"
      const std::size_t sp = p.rfind(' ');
      const std::string_view user_host = own_part(sp == std::string_view::npos ? p : p.substr(sp + 1), line.target);
      if (user_host.empty()) s.Set(&ServerSession::own_user_host, std::string());
      else store(user_host);
      break;
    }
    case 302:  // "nick=+user@host ..."
      for (const auto& who : ParseUserhostReply(line.raw[0]))
        if (EqualsNoCase(who.nick, own_nick)) store(who.user + "@" + who.host);
      break;
    case 396: {  // "host :is now your displayed host"
      const std::string user_host = s.Get(&ServerSession::own_user_host);
      const std::size_t at = user_host.find('@');
      const std::string_view host = FirstWord(p);
      if (at != std::string::npos && !host.empty()) store(user_host.substr(0, at + 1) + std::string(host));
      break;
    }
    default:
      break;
  }
}

// A welcome starts a new connection: no channel of the server is joined on it yet. The windows
// left from the last connection count as joined again when the server confirms their JOIN.
void ForgetJoinedChannels(int server) {
  for (int w : WindowsOf(server)) {
    if (WindowTable::Get().Kind(w) != sessions::kChannelWindow) continue;
    if (auto slot = WindowTable::Get().Slot(w); slot && slot->active.exchange(0)) PostTitleChanged(w);
  }
}

void ShowRaw(int server, std::string_view line) {
  Show(server, StripLineEnd(UpToNul(line)), server, Colours().text);
}

}  // namespace

int ChannelWindowOf(int server, std::string_view name) { return ChannelWindow(server, name); }
int QueryWindowOf(int server, std::string_view nick) { return QueryNamed(server, nick); }

DispatchListeners& Listeners() {
  static DispatchListeners listeners;
  return listeners;
}

DispatcherHooks& GetDispatcherHooks() {
  static DispatcherHooks hooks;
  return hooks;
}

namespace {
// Received text in this program's own formatting codes, when the setting says that other clients'
// codes come in (sessions and scripts then see one table). The text of a line is its trailing
// parameter, where messages, topics, reasons and replies travel; targets and modes stay as sent.
std::string_view InOwnCodes(std::string_view line, std::string& scratch) {
  const std::size_t from = line.find(" :", 1);
  if (from == std::string_view::npos) return line;
  const std::string_view text = line.substr(from + 2);
  if (!output::HasReceivedCodes(text) || config::Cached(output::settings::kCommonCodes) != 1) return line;
  // CTCP requests (DCC offers among them), secure-query keys and secure-query text travel as they
  // are: their bytes are data, not formatting (a key or a secure message may hold any byte).
  if (text.front() == '\x01' || text.starts_with(kSecureKeyMarker) || DecodeSecureBytes(text::StripLineEnd(text)))
    return line;
  scratch.assign(line.substr(0, from + 2));
  output::ReceivedCodesToOwn(scratch, text, Colours().text,
                             static_cast<uint32_t>(config::Cached(output::settings::kEditBackground)));
  return scratch;
}
}  // namespace

bool Dispatch(int server, std::string_view line) {
  auto& table = WindowTable::Get();
  std::shared_ptr<ServerSession> session = table.Session(server);
  if (!session) return false;
  std::string own_codes;  // stays empty (no allocation) for a line without such codes
  line = InOwnCodes(line, own_codes);
  const DispatchListeners& stages = Listeners();
  // One record per connection thread, reused line after line.
  thread_local core::ParsedLine parsed;
  thread_local uint64_t parses = 0;
  const int filled = core::ParseLine(line, &parsed);
  const uint64_t my_parse = ++parses;

  stages.every_line.CallAll(server, line);
  const int raw_mode = RawServerMode();
  if (raw_mode == 4) ShowRaw(server, line);
  if (stages.plugins.CallUntilTrue(server, line)) return true;
  if (!table.Valid(server)) return true;
  if (RegistrationStage(server, parsed)) return true;
  // The CTCP replies are built-in handlers too: the user's bypass list keeps lines from them.
  if (!stages.ctcp.empty() && !BuiltInBypassed(StripLineEnd(UpToNul(line))) && stages.ctcp.CallUntilTrue(server, line))
    return true;
  if (!stages.events.empty() && stages.events.CallUntilTrue(server, line)) return true;
  if (!table.Valid(server)) return true;

  session->numeric_pending.store(session->show_numerics.load());
  if (raw_mode == 3) ShowRaw(server, line);
  const std::string_view text = StripLineEnd(UpToNul(line));
  // A line dispatched from within the early stages (a script feeding one, say) has reused the
  // record: the handlers then work on a fresh parse of this line.
  const bool fields = parses == my_parse ? filled != 0 : core::ParseLine(line, &parsed) != 0;
  if (!fields) {
    PrefixLess(server, text);
    return true;
  }
  std::string own_nick = session->Get(&ServerSession::nick);
  LearnOwnAddress(*session, parsed, own_nick);
  if (parsed.kind == core::ParsedLine::kNumeric && parsed.numeric == 1) ForgetJoinedChannels(server);
  if (parsed.kind == core::ParsedLine::kNumeric) {
    HandleNumeric(server, parsed);
    return true;
  }
  // Some servers send a lone channel argument as a trailing one (":nick PART :#chan").
  if (!parsed.target.empty() && parsed.target[0] == ':') parsed.target.erase(0, 1);
  Ctx c{server, session, parsed, text, std::move(own_nick)};
  CommandPath(c);
  return true;
}

void InstallDispatcher() {
  InstallChannelViewAccess();
  InstallCtcpStage();
  sessions::GetHooks().dispatch_line = [](int server_window, std::string_view line) { Dispatch(server_window, line); };
}

// ---- secure message helpers ------------------------------------------------------------------------

std::string EncodeSecureBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) {
    switch (b) {
      case '\0': out += "!!"; break;
      case '\r': out += "\"\""; break;
      case '\n': out += "##"; break;
      case '\x01': out += "$$"; break;
      default:
        out += '%';
        out += b;
    }
  }
  return out;
}

std::optional<std::string> DecodeSecureBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const char a = text[i], b = text[i + 1];
    if (a == '%') out += b;
    else if (a == '!' && b == '!') out += '\0';
    else if (a == '"' && b == '"') out += '\r';
    else if (a == '#' && b == '#') out += '\n';
    else if (a == '$' && b == '$') out += '\x01';
    else return std::nullopt;
  }
  return out;
}

std::optional<std::string> EncryptSecureMessage(std::string_view key, std::string_view text) {
  auto& cipher = GetDispatcherHooks().cipher;
  if (!cipher) return std::nullopt;
  auto bytes = cipher(key, text, false);
  if (!bytes) return std::nullopt;
  return EncodeSecureBytes(*bytes);
}

std::string SaveSecureKey(std::string_view window_name, std::string_view key) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::snprintf(when, sizeof when, "-%02d-%02d-%02d.KEY", local.tm_hour, local.tm_min, local.tm_sec);
  const std::string dir = platform::ResolvePath("DYN");
  if (!platform::EnsureDir(dir)) return "";
  const std::string path = platform::SafeJoin(dir, platform::WindowFileName(window_name) + when);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return "";
  bool ok = platform::WriteAll(fd, key);
  if (::close(fd) != 0) ok = false;
  return ok ? path : "";
}

}  // namespace vanta::dispatch
