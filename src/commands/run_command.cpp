#include "commands/run_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/ban_lookup.h"
#include "commands/command_text.h"
#include "commands/execute_line.h"
#include "commands/help.h"
#include "commands/outgoing.h"
#include "dispatch/address_book.h"
#include "dispatch/ban_mask.h"
#include "dispatch/ctcp.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/settings.h"
#include "dispatch/pending_pings.h"
#include "commands/secure_text.h"
#include "commands/settings.h"
#include "commands/user_status.h"
#include "commands/window_commands.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/options.h"
#include "core/frontend.h"
#include "core/parsed_line.h"
#include "dispatch/masks.h"
#include "dispatch/nick_list.h"
#include "dispatch/registration.h"
#include "dispatch/result_views.h"
#include "output/appearance.h"
#include "output/show_text.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/dcc_window.h"
#include "sessions/hooks.h"
#include "sessions/protocol_text.h"
#include "sessions/send_queue.h"
#include "sessions/server_address.h"
#include "sessions/server_list.h"
#include "sessions/server_session.h"
#include "sessions/server_tls.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/comma_list.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

using sessions::ServerSession;
using sessions::WindowTable;
using text::DecodeHexEscapes;
using text::EqualsNoCase;
using text::RestFrom;
using text::StartsWithNoCase;
using text::StripLineEnd;
using text::TokenAt;
using text::TrimRight;
using text::UpperAscii;
using text::WithLineEnd;

namespace {

// What a command runs with: the decoded line (ending in CR LF), the server window `a`, the context
// window `W` and the command word it matched.
struct Context {
  std::string line;
  int a = -1;
  int w = -1;
  std::string_view word;

  WindowTable& table() const { return WindowTable::Get(); }
  bool in_dcc() const { return table().Kind(w) == sessions::kDccWindow; }
  // The echo goes to W when it belongs to server window a, else to a.
  int echo() const { return table().Valid(w) && table().OwningServer(w) == a ? w : a; }
  std::string token(int n) const { return TokenAt(line, n); }
  std::string rest(int n) const { return RestFrom(line, n); }
  std::shared_ptr<ServerSession> session() const {
    return table().Kind(a) == sessions::kServerWindow ? table().Session(a) : nullptr;
  }
};

void ShowInfo(const Context& c, std::string_view text) { Report(c.echo(), c.a, text, config::Colours().info); }
void ShowError(const Context& c, std::string_view text) { Report(c.echo(), c.a, text, config::Colours().error); }
// The command's usage from the help table, for arguments that do not fit.
void Usage(const Context& c) { ShowUsage(c.word, c.a, c.echo()); }
// A usage that says more than the help table's form (which window the bare word needs).
void Usage(const Context& c, std::string_view usage) { ShowError(c, config::Msg(1153, {usage})); }

std::vector<std::string> Members(int channel) {
  if (auto& h = GetCommandHooks().channel_members) return h(channel);
  return {};
}

// A nick-list entry without its status prefix. A member's level is its standing in the nick list
// (dispatch::EntryStanding), the one ranking that also orders the list.
std::string_view BareNick(std::string_view entry) {
  while (!entry.empty() && (entry[0] == '.' || entry[0] == '@' || entry[0] == '%' || entry[0] == '+'))
    entry.remove_prefix(1);
  return entry;
}

// An open window of the given kind and name on server window a, else -1.
int OpenWindow(const Context& c, std::string_view name, int kind) {
  if (name.empty()) return -1;
  const int n = c.table().FindByName(name, c.a);
  return c.table().Kind(n) == kind && c.table().OwningServer(n) == c.a ? n : -1;
}

// The message echo of "/msg ", "/notice " and the CTCP commands: a label between two markers.
std::string LabelEcho(std::string_view label, std::string_view target, std::string_view text) {
  std::string out = "\x12\xB7\x12";
  out += label;
  out += "\x12\xAE\x12";
  out += target;
  out += ' ';
  out += text;
  out += "\r\n";
  return out;
}


// The channel window W when it is one of server window a, else -1.
int ChannelContext(const Context& c) {
  return c.table().Kind(c.w) == sessions::kChannelWindow && c.table().OwningServer(c.w) == c.a ? c.w : -1;
}

// The channel a channel command acts on: the one its first word names, else the channel window it
// runs in. `first` is the token where the command's own words start; `window` the channel's open
// window of server a (-1: none). An empty channel: neither.
struct ChannelArgument {
  std::string channel;
  int first = 1;
  int window = -1;
};
ChannelArgument ChannelOf(const Context& c) {
  // A first word starting with "#" or "&" names a channel; one starting with "+" or "!" (channel
  // types rarely used, and a common start of text: "/topic +1 for that") only when that channel's
  // window is open.
  const std::string first = c.token(1);
  const int named = OpenWindow(c, first, sessions::kChannelWindow);
  if (!first.empty() && (first[0] == '#' || first[0] == '&' || named >= 0)) return {first, 2, named};
  const int here = ChannelContext(c);
  if (here < 0) return {};
  auto slot = c.table().Slot(here);
  return {slot ? slot->Name() : std::string(), 1, here};
}

// The ban mask of a word: a word holding "!", "@" or a wildcard is a mask already; a nick becomes
// the mask of the ban-mask form setting, from the address the address book holds for it
// ("nick!*@*" while its address is unknown).
std::string BanMaskFor(const Context& c, std::string_view word) {
  if (IsBanMask(word)) return std::string(word);
  auto record = dispatch::ReadUser(c.a, word);
  if (!record || record->host.empty()) return std::string(word) + "!*@*";
  return BanMaskOf({std::string(word), record->user, record->host});
}

// A nick (not a mask) whose address is not known yet: the server is asked for it and the ban (and
// the kick) goes out with the reply (commands/ban_lookup.h). False when it is known, or the question
// could not be asked: the caller bans with what it has.
bool AskAddressToBan(const Context& c, const std::string& channel, const std::string& nick, bool kick,
                     std::string_view reason) {
  if (IsBanMask(nick)) return false;
  if (auto record = dispatch::ReadUser(c.a, nick); record && !record->host.empty()) return false;
  if (!BanWhenAddressKnown(c.a, c.echo(), channel, nick, kick, reason)) return false;
  ShowInfo(c, "Asking the server for " + nick + "'s address, for the ban in " + channel + ".");
  return true;
}

// ---- commands ---------------------------------------------------------------------------------

int CmdPart(Context& c) {
  if (c.table().Valid(c.w)) c.table().Close(c.w, true);
  return 1;
}

// "/part [channel] [reason]" with words: leaves the channel named, else the channel window it runs
// in, with the reason. Elsewhere the line goes to the server as typed.
int CmdPartWith(Context& c) {
  if (c.in_dcc()) return 0;
  const ChannelArgument ch = ChannelOf(c);
  if (ch.channel.empty()) return 0;
  // A reason written as it goes on the wire (":reason") keeps its one colon.
  std::string reason = c.rest(ch.first);
  if (!reason.empty() && reason.front() == ':') reason.erase(0, 1);
  SendLine(c.a, "PART " + ch.channel + (reason.empty() ? std::string() : " :" + reason), c.echo());
  return 1;
}

int CmdAddOff(Context&) {
  output::SetOutputSuppressed(true);
  return 1;
}
int CmdAddOn(Context&) {
  output::SetOutputSuppressed(false);
  return 1;
}

// The message-target dialog of a channel window: the terminal has none ("/target" edits the list).
int CmdMsgTarget(Context&) { return 1; }

// "/names" in a channel window: the nick list the window keeps, shown in the window (a few lines for
// a big channel).
int CmdNames(Context& c) {
  auto slot = c.table().Slot(c.w);
  if (!slot || slot->kind != sessions::kChannelWindow) {
    if (!c.in_dcc()) Usage(c, "/names (in a channel window), /names <channel>");
    return 1;
  }
  const std::vector<std::string> members = Members(c.w);
  const std::string channel = slot->Name();
  if (members.empty()) {
    Report(c.w, c.a, "No names are known for " + channel + " (is the channel joined?).", config::Colours().info);
    return 1;
  }
  Report(c.w, c.a, "Names in " + channel + " (" + std::to_string(members.size()) + "):", config::Colours().info);
  constexpr std::size_t kNamesLine = 400;
  std::string line;
  for (const std::string& entry : members) {
    if (!line.empty() && line.size() + 1 + entry.size() > kNamesLine) {
      Report(c.w, c.a, "  " + line, config::Colours().info);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += entry;
  }
  if (!line.empty()) Report(c.w, c.a, "  " + line, config::Colours().info);
  return 1;
}

// The connect dialog: the terminal has none ("/server" connects).
// "/connect": the front end's server list. "/connect <name or number>": connects that record of the
// list as the connect page would.
int CmdConnect(Context& c) {
  const std::string which = c.rest(1);
  if (which.empty()) {
    platform::UiLoop::Get().Post([] { core::Current().OpenServerList(); });
    return 1;
  }
  std::string name = which;
  if (which.find_first_not_of("0123456789") == std::string::npos && which.size() < 7) {
    const std::vector<std::string> names = sessions::ServerNames();
    const std::size_t k = static_cast<std::size_t>(std::stoi(which));
    if (k >= 1 && k <= names.size()) name = names[k - 1];
  }
  const std::optional<sessions::ServerRecord> record = sessions::LoadServerRecord(name);
  if (!record) {
    ShowError(c, "No server of the list is named \"" + which + "\" (\"/connect\" shows the list).");
    return 1;
  }
  const sessions::ConnectResult result = sessions::ConnectServerRecord(*record);
  if (!result.ok()) ShowError(c, sessions::ConnectErrorText(result.status, *record));
  else sessions::RememberSelectedServer(record->name);
  return 1;
}

int CmdDisconnect(Context& c) {
  const int active = c.table().Active();
  if (!c.table().Valid(active)) return 0;
  const int server = c.table().OwningServer(active);
  if (c.table().Kind(server) == sessions::kServerWindow) sessions::Disconnect(server);
  return 1;
}

int CmdReconnect(Context& c) {
  if (c.in_dcc()) return 0;
  const std::string host = c.token(1), port_text = c.token(2);
  uint16_t port = 0;
  if (!port_text.empty()) {
    const auto parsed = sessions::ParsePortText(port_text);
    if (!parsed) {
      ShowError(c, config::Msg(1151, {port_text}));
      return 1;
    }
    port = parsed->port;
    // "+port" asks for a secure connection from now on; a plain port never turns a secure one off.
    if (parsed->secure)
      if (auto s = c.session()) s->secure_requested.store(1);
  }
  sessions::StartConnection(c.a, host, port);
  return 1;
}

// "/sslaccept [fingerprint]": trusts the certificate the server window last refused and connects
// again; the refusal message names this command.
int CmdSslAccept(Context& c) {
  const char after = c.line.size() > c.word.size() ? c.line[c.word.size()] : '\r';
  if (after != ' ' && after != '\r') return 0;
  if (c.table().Kind(c.a) != sessions::kServerWindow) return 0;
  sessions::TrustRefusedCertificate(c.a, c.token(1));
  return 1;
}

int CmdTarget(Context& c) {
  const int channel = OpenWindow(c, c.token(1), sessions::kChannelWindow);
  if (channel < 0) return 0;
  const std::string change = c.rest(2);
  std::string list = MessageTargets(channel);
  if (change.empty()) {
    list.clear();
  } else if (change == "*") {
    list.clear();
    for (const std::string& entry : Members(channel)) {
      if (!list.empty()) list += ',';
      list += BareNick(entry);
    }
  } else if (change[0] == '+' && change.size() > 1) {
    text::AppendListItem(list, change.substr(1));
  } else if (change[0] == '-' && change.size() > 1) {
    list = text::ListWithout(list, change.substr(1));
  }
  SetMessageTargets(channel, list);
  return 1;
}

int CmdCtcp(Context& c) {
  if (c.in_dcc()) return 1;
  const std::string target = c.token(1);
  if (target.empty()) return 1;
  const std::string command = c.token(2);
  if (command.empty()) return 0;
  const std::string args = c.rest(3);
  std::string body = "PRIVMSG " + target + " :\x01" + command;
  if (!args.empty()) body += " " + args;
  body += "\x01";
  if (!SendLine(c.a, body, c.echo())) return 1;
  if (EqualsNoCase(command, "PING")) dispatch::RecordPendingPing(c.session(), target);
  ShowInfo(c, LabelEcho(" CTCP ", target, command + " " + args));
  return 1;
}

int CmdCtcpReply(Context& c) {
  if (c.in_dcc()) return 1;
  const std::string target = c.token(1), command = c.token(2);
  if (command.empty()) return 0;
  const std::string args = c.rest(3);
  if (!SendLine(c.a, "NOTICE " + target + " :\x01" + command + " " + args + "\x01", c.echo())) return 1;
  ShowInfo(c, LabelEcho(" CTCPREPLY ", target, command + " " + args));
  return 1;
}

// "/msg ", "/notice ", "/mme ": a target and a text; long texts become several lines.
int SendToTarget(Context& c, std::string_view verb, std::string_view label, std::string_view pre,
                 std::string_view post) {
  if (c.in_dcc()) return 1;
  const std::string target = c.token(1);
  if (target.empty()) {
    Usage(c);
    return 1;
  }
  const std::string text = c.rest(2);
  if (!SendSplit(c.a, std::string(verb) + " " + target + " :" + std::string(pre), text, post, c.echo())) return 1;
  // A message or action to an open channel or query shows there as the user's own line.
  if (verb == "PRIVMSG" && ShowSentMessage(c.a, target, text, !pre.empty())) return 1;
  ShowInfo(c, LabelEcho(label, target, text));
  return 1;
}
int CmdMsg(Context& c) { return SendToTarget(c, "PRIVMSG", " MSG ", "", ""); }
int CmdNotice(Context& c) { return SendToTarget(c, "NOTICE", " NOTICE ", "", ""); }
int CmdMme(Context& c) { return SendToTarget(c, "PRIVMSG", " ME ", "\x01" "ACTION ", "\x01"); }

// "/topic [channel]" asks for the topic (the reply shows in the channel's window); "/topic [channel]
// text" sets it; "/topic [channel] -delete" clears it. Without a channel word: the channel window it
// runs in.
constexpr std::string_view kTopicDelete = "-delete";
int CmdTopic(Context& c) {
  if (c.in_dcc()) return 1;
  const ChannelArgument ch = ChannelOf(c);
  if (ch.channel.empty()) {
    Usage(c);
    return 1;
  }
  const std::string text = c.rest(ch.first);
  if (text.empty()) {
    if (ch.window >= 0) dispatch::SetTopicPending(ch.window, true);
    if (!SendLine(c.a, "TOPIC " + ch.channel, c.echo()) && ch.window >= 0) dispatch::SetTopicPending(ch.window, false);
    return 1;
  }
  SendLine(c.a, "TOPIC " + ch.channel + " :" + (EqualsNoCase(text, kTopicDelete) ? std::string() : text), c.echo());
  return 1;
}

// "[channel] nick [reason]" of "/kick" and "/kb"; nullopt (the usage shown) without a nick.
struct KickWords {
  std::string channel, nick, reason;
};
std::optional<KickWords> ReadKickWords(Context& c) {
  const ChannelArgument ch = ChannelOf(c);
  KickWords k{ch.channel, ch.channel.empty() ? std::string() : c.token(ch.first), {}};
  if (k.nick.empty()) {
    Usage(c);
    return std::nullopt;
  }
  // A reason written as it goes on the wire (":reason", as the seeded black-list script does) keeps
  // its one colon.
  k.reason = c.rest(ch.first + 1);
  if (!k.reason.empty() && k.reason.front() == ':') k.reason.erase(0, 1);
  return k;
}

int CmdKick(Context& c) {
  if (c.in_dcc()) return 1;
  if (const auto k = ReadKickWords(c)) SendLine(c.a, "KICK " + k->channel + " " + k->nick + " :" + k->reason, c.echo());
  return 1;
}

// "/ban [channel] nick-or-mask...", "/unban [channel] nick-or-mask...": one mode line a mask.
int BanOrUnban(Context& c, bool ban) {
  if (c.in_dcc()) return 1;
  const ChannelArgument ch = ChannelOf(c);
  const std::string first = ch.channel.empty() ? std::string() : c.token(ch.first);
  if (first.empty()) {
    Usage(c);
    return 1;
  }
  for (int i = ch.first; !c.token(i).empty(); ++i) {
    const std::string word = c.token(i);
    if (ban && AskAddressToBan(c, ch.channel, word, false, {})) continue;
    if (!SendLine(c.a, "MODE " + ch.channel + (ban ? " +b " : " -b ") + BanMaskFor(c, word), c.echo())) break;
  }
  return 1;
}
int CmdBan(Context& c) { return BanOrUnban(c, true); }
int CmdUnban(Context& c) { return BanOrUnban(c, false); }

// "/kb [channel] nick [reason]": bans the nick's mask, then kicks it.
int CmdKickBan(Context& c) {
  if (c.in_dcc()) return 1;
  const auto k = ReadKickWords(c);
  if (!k || AskAddressToBan(c, k->channel, k->nick, true, k->reason)) return 1;
  if (!SendLine(c.a, "MODE " + k->channel + " +b " + BanMaskFor(c, k->nick), c.echo())) return 1;
  SendLine(c.a, "KICK " + k->channel + " " + k->nick + " :" + k->reason, c.echo());
  return 1;
}

// "/mode" in a channel window with no words or with a change first ("+m", "-l"): the channel's
// modes; elsewhere a change first is one of the user's own modes. Any other form goes to the server
// as typed.
int CmdMode(Context& c) {
  if (c.in_dcc()) return 0;
  const std::string first = c.token(1);
  const bool change = !first.empty() && (first[0] == '+' || first[0] == '-');
  const int here = ChannelContext(c);
  std::string target;
  if (here >= 0 && (first.empty() || change)) {
    if (auto slot = c.table().Slot(here)) target = slot->Name();
  } else if (change && c.session()) {
    target = OwnNickOf(c.a);
  }
  if (target.empty()) return 0;
  SendLine(c.a, "MODE " + target + (first.empty() ? std::string() : " " + c.rest(1)), c.echo());
  return 1;
}

// "/invite nick" in a channel window invites to that channel; "/invite nick channel" goes to the
// server as typed.
int CmdInvite(Context& c) {
  if (c.in_dcc()) return 0;
  const std::string nick = c.token(1);
  const int here = ChannelContext(c);
  if (nick.empty() || !c.token(2).empty() || here < 0) return 0;
  auto slot = c.table().Slot(here);
  if (!slot) return 0;
  SendLine(c.a, "INVITE " + nick + " " + slot->Name(), c.echo());
  return 1;
}

int CmdMe(Context& c) {
  auto slot = c.table().Slot(c.w);
  if (!slot || !c.table().Valid(c.w)) return 0;
  const std::string text = c.rest(1);
  const std::string action = "\x01" "ACTION " + text + "\x01";
  std::string own;
  if (slot->kind == sessions::kDccWindow) {
    own = sessions::DccOf(*slot)->OwnNick();
    if (own.empty()) own = "-Me-";
    SendDccText(c.w, action);
  } else {
    own = OwnNickOf(c.a);
    if (!CanTalkIn(c.w, c.a)) return 1;
    if (!SendSplit(c.a, "PRIVMSG " + slot->Name() + " :\x01" "ACTION ", text, "\x01", c.w)) return 1;
  }
  ShowOwnAction(c.w, c.a, own, slot->Name(), text);
  return 1;
}

int CmdSound(Context& c) {
  const std::string target = c.token(1), file_typed = c.token(2);
  if (target.empty() || file_typed.empty()) {
    Usage(c);
    return 1;
  }
  const std::string text = c.rest(3);
  // A leading "*" (not played here) or "?" is not part of the name.
  const std::string file = (file_typed[0] == '*' || file_typed[0] == '?') ? file_typed.substr(1) : file_typed;
  // Played here first, found as a peer's request is: by its plain name in the sound folders.
  if (file_typed[0] != '*') dispatch::PlayRequestedSound(file, c.in_dcc() ? "" : OwnNickOf(c.a), c.w, c.a);
  const std::string request = "\x01" "SOUND " + file + " " + text + "\x01";
  std::string own;
  if (c.in_dcc()) {
    auto slot = c.table().Slot(c.w);
    if (!slot) return 1;
    own = sessions::DccOf(*slot)->OwnNick();
    if (own.empty()) own = "-Me-";
    SendDccText(c.w, request);
  } else {
    own = OwnNickOf(c.a);
    if (!SendLine(c.a, "PRIVMSG " + target + " :" + request, c.echo())) return 1;
  }
  int window = c.in_dcc() ? c.w : c.table().FindByName(target, c.a);
  if (!c.in_dcc() && c.table().OwningServer(window) != c.a) window = c.a;
  const std::string echo = "\x02**sound** " + own + " \x02(" + file + ") " + text + "\x02 - go to \x18/soundmanager\r\n";
  Report(window, c.a, echo, config::Colours().ok);
  return 1;
}

int CmdReset(Context& c) {
  if (c.in_dcc()) return 1;
  const std::string channel = c.token(1);
  const int window = OpenWindow(c, channel, sessions::kChannelWindow);
  if (window < 0) return 1;
  std::string text = "MODE " + channel + " +b *!*@*\r\n";
  auto session = c.session();
  if (session && session->ircx.load()) {
    text += "ACCESS " + channel + " CLEAR\r\n";
    text += "ACCESS " + channel + " ADD DENY *!*@* 5 :Channel Reset\r\n";
    text += "PROP " + channel + " MEMBERKEY :\r\n";
    text += "PROP " + channel + " HOSTKEY :\r\n";
    text += "PROP " + channel + " OWNERKEY :" + std::string(kProductName) + "\r\n";
  }
  const std::string own = OwnNickOf(c.a);
  for (const std::string& entry : Members(window)) {
    const std::string_view nick = BareNick(entry);
    if (nick.empty() || EqualsNoCase(nick, own)) continue;
    text += "KICK " + channel + " " + std::string(nick) + " :Channel Reset\r\n";
  }
  // Every part is a single word from the channel or its nick list: one write, no breaks inside.
  std::string clean;
  for (const std::string& l : SplitInput(text)) clean += ProtocolLine(StripLineEnd(l));
  SendLines(c.a, clean, window);
  return 1;
}

// The wall notices: who gets one, by standing. The list is ordered by standing, so a half-operator
// (between operator and voice) gets "/wallv" but neither "/wallo" nor "/wallexv".
struct WallKind {
  std::string_view word;
  std::string_view tag;     // the echo's notice tag
  int level;                // lowest standing that gets the notice (kNobody: nobody)
  bool exact;               // only that standing
  bool chanops;             // "-CHANOPS- channel:text" form
};
constexpr int kNobody = -1;
constexpr std::array<WallKind, 7> kWalls{{
    {"/wallv ", "=wALLV=", dispatch::kStandingVoice, false, false},
    {"/wallo ", "=wALLO=", dispatch::kStandingOperator, false, false},
    {"/wallq ", "=wALLQ=", dispatch::kStandingOwner, false, false},
    {"/wallexo ", "=wALLEXO=", dispatch::kStandingOperator, true, false},
    {"/wallexv ", "=wALLECV=", dispatch::kStandingVoice, true, false},
    {"/opnotice ", "=CHANOPS=", kNobody, false, true},
    {"/pops ", "=CHANOPS=", dispatch::kStandingOperator, false, true},
}};

int CmdWall(Context& c) {
  if (c.in_dcc()) return 1;
  const WallKind* kind = nullptr;
  for (const auto& k : kWalls)
    if (k.word == c.word) kind = &k;
  if (!kind) return 1;
  const std::string channel = c.token(1);
  const int window = OpenWindow(c, channel, sessions::kChannelWindow);
  if (window < 0) return 1;
  if (!CanTalkIn(window, c.a)) return 1;
  const std::string text = c.rest(2);
  std::string notice;
  if (kind->chanops) {
    notice = "-CHANOPS- " + channel + ":" + text;
  } else {
    // "/wallexo " -> "wALLEXO"
    const std::string label = UpperAscii(TrimRight(StripLineEnd(kind->word).substr(5), " "));
    notice = std::string(kProductName) + " wALL" + label + "(" + channel + ") : " + text;
  }
  // The echo shows the notice the way a received group notice is shown: tag and message.
  core::ParsedLine rec;
  rec.kind = core::ParsedLine::kCommand;
  rec.command = "NOTICE";
  rec.prefix = rec.nick = OwnNickOf(c.a);
  rec.target = channel;
  rec.parameters = text;
  std::string out;
  output::FormatAppearance(window, output::kAppearWallEcho, out, rec, {}, {}, {}, kind->tag);
  output::ShowText(window, out, c.a, config::Colours().info);

  if (kind->level == kNobody) return 1;
  const std::string own = OwnNickOf(c.a);
  bool any = false;
  for (const std::string& entry : Members(window)) {
    const std::string_view nick = BareNick(entry);
    if (nick.empty() || EqualsNoCase(nick, own)) continue;
    const int level = dispatch::EntryStanding(entry);
    const bool qualifies = kind->exact ? level == kind->level : level >= kind->level;
    if (!qualifies) {
      if (any) break;  // the list is ordered by standing: nobody after this one qualifies
      continue;
    }
    any = true;
    SendSplit(c.a, "NOTICE " + std::string(nick) + " :" + notice.substr(0, notice.size() - text.size()), text, "",
              window);
  }
  return 1;
}

int CmdQuery(Context& c) {
  if (c.in_dcc()) return 1;
  const std::string nick = c.token(1);
  if (nick.empty()) {
    Usage(c);
    return 1;
  }
  const bool fixed = c.word == "/fquery ";
  int window = c.table().FindByName(nick, c.a);
  if (window < 0 || c.table().OwningServer(window) != c.a) {
    sessions::CreateRequest req;
    req.name = nick;
    req.kind = sessions::kQueryWindow;
    req.owning_server = c.a;
    req.alternate_font = fixed;
    window = c.table().Create(req);
    if (window < 0) return 1;
  }
  ActivateOnUi(window);
  if (!fixed) {
    const std::string text = RestAsGiven(c.line, 2);
    if (!text.empty()) ExecuteLine("/display " + text::KeepHexEscapes(nick) + " " + text + "\r\n", c.a, window);
  }
  return 1;
}

int CmdMquery(Context& c) {
  if (c.in_dcc()) return 1;
  const int window = OpenWindow(c, c.token(1), sessions::kQueryWindow);
  std::string change = c.token(2);
  if (window < 0 || change.empty()) return 1;
  auto slot = c.table().Slot(window);
  std::string name = slot->Name();
  const bool remove = change[0] == '-';
  if (change[0] == '+' || change[0] == '-') change.erase(0, 1);
  if (change.empty()) return 1;
  if (!remove) {
    for (int n = 0; n < c.table().Count(); ++n) {
      auto s = c.table().Slot(n);
      if (s && s->kind != sessions::kServerWindow && text::ListContains(s->Name(), change)) return 1;
    }
    name += "," + change;
  } else {
    if (name.find(',') == std::string::npos || !text::ListContains(name, change)) return 1;
    name = text::ListWithout(name, change);
  }
  slot->SetName(name);
  platform::UiLoop::Get().CallSync([slot, window] {
    core::WindowInfo info = slot->Info(window);
    core::Current().RenameWindow(info);
    core::Current().WindowListChanged();
  });
  return 1;
}

// "/secure [key file]" in a query window: offers the partner a key for secure messages. The key is
// made at random, or read (128 bytes) from the file given. It leaves as a line typed in the query,
// behind the key marker, and becomes the window's key once the partner acknowledges it.
int CmdSecure(Context& c) {
  auto slot = c.table().Slot(c.w);
  if (!slot || slot->kind != sessions::kQueryWindow || c.table().OwningServer(c.w) != c.a) {
    ShowError(c, UsageText("/secure") + " (in a query window)");
    return 1;
  }
  if (slot->Name().find(',') != std::string::npos) {
    Report(c.w, c.a, config::Msg(335), config::Colours().error);
    return 1;
  }
  if (!CanTalkIn(c.w, c.a)) return 1;
  std::string key;
  const std::string file = c.rest(1);
  if (file.empty()) {
    key = MakeQueryKey();
  } else {
    std::ifstream in(platform::ResolvePath(file), std::ios::binary);
    key.resize(kCipherKeySize);
    if (in) in.read(key.data(), static_cast<std::streamsize>(key.size()));
    if (!in || static_cast<std::size_t>(in.gcount()) != kCipherKeySize) {
      Report(c.w, c.a, config::Msg(1170, {file}), config::Colours().error);
      return 1;
    }
  }
  // Kept before the offer leaves, so an answer that comes at once finds it.
  dispatch::SetPendingSecureKey(c.w, key);
  // Said as text, which is decoded once: the key's bytes go in kept.
  ExecuteLine(std::string(kSecureMessageMarker) + text::KeepHexEscapes(key) + "\r\n", c.a, c.w, {.as_text = true});
  Report(c.w, c.a, config::Msg(334), config::Colours().ok);
  return 1;
}

int CmdJoin(Context& c) {
  if (c.in_dcc()) return 0;
  std::string channels = c.rest(1);
  if (channels.empty()) {
    auto answer = AskTextOnUi(config::Msg(105), config::Msg(106), "", false);
    if (!answer) return 1;
    channels = std::string(StripLineEnd(*answer));
    if (channels.empty()) return 1;
  }
  const std::string body = "JOIN " + channels;
  if (ProtocolLine(body).size() - 2 <= kMaxProtocolLine || channels.find(' ') != std::string::npos) {
    SendLine(c.a, body, c.echo());
    return 1;
  }
  // A long channel list without keys becomes several JOIN lines, cut at commas.
  std::string lines, current;
  for (const std::string_view item : text::ListItems(channels)) {
    if (item.empty()) continue;
    if (5 + item.size() > kMaxProtocolLine) {
      Report(c.echo(), c.a, config::Msg(1150, {static_cast<unsigned>(5 + item.size()),
                                               static_cast<unsigned>(kMaxProtocolLine)}),
             config::Colours().error);
      continue;
    }
    if (!current.empty() && 5 + current.size() + 1 + item.size() > kMaxProtocolLine) {
      lines += ProtocolLine("JOIN " + current);
      current.clear();
    }
    text::AppendListItem(current, item);
  }
  if (!current.empty()) lines += ProtocolLine("JOIN " + current);
  if (!lines.empty()) SendLines(c.a, lines, c.echo());
  return 1;
}

int CmdQuit(Context& c) {
  if (c.in_dcc()) return 0;
  std::string message = c.rest(1);
  if (message.empty()) {
    auto answer = AskTextOnUi(config::Msg(107), config::Msg(108), config::Cached(settings::kQuitMessage), false);
    if (!answer) return 1;
    message = std::string(StripLineEnd(*answer));
  }
  if (auto s = c.session()) s->reconnect.store(0);
  // A quit message too long for one line is cut rather than refused: the user is leaving.
  std::string body = "QUIT :" + message;
  if (body.size() > kMaxProtocolLine) {
    auto pieces = SplitToFit("QUIT :", sessions::CleanProtocolText(message), "");
    body = "QUIT :" + (pieces.empty() ? std::string() : pieces.front());
  }
  SendLine(c.a, body, c.echo());
  return 1;
}

int CmdWhois(Context& c) {
  if (c.in_dcc()) return 1;
  const std::string nick = c.token(1);
  if (nick.empty()) {
    Usage(c);
    return 1;
  }
  // With "FormatWhois" the replies fill the server window's whois view (where the front end has
  // one; else they are shown as text).
  if (config::Cached(settings::kFormatWhois) != 0) dispatch::OpenView(c.a, dispatch::ResultView::Whois);
  SendLine(c.a, "WHOIS " + nick, c.echo());
  return 1;
}

// "/who" in a channel or query window: the who list of the channel or of the query's nick, in the
// server window's who view where the front end has one, else as lines. "/who mask" goes to the
// server as typed.
int CmdWho(Context& c) {
  if (c.in_dcc()) return 1;
  auto slot = c.table().Slot(c.w);
  const bool here = slot && c.table().OwningServer(c.w) == c.a &&
                    (slot->kind == sessions::kChannelWindow || slot->kind == sessions::kQueryWindow);
  if (!here) {
    Usage(c, "/who <channel, nick or mask> (alone in a channel or query window)");
    return 1;
  }
  dispatch::OpenView(c.a, dispatch::ResultView::Who);
  SendLine(c.a, "WHO " + slot->Name(), c.echo());
  return 1;
}

int CmdAway(Context& c) {
  if (c.in_dcc()) return 1;
  // "AWAY" without a message ends the away state.
  const std::string message = c.rest(1);
  if (SendLine(c.a, "AWAY :" + message, c.echo()))
    if (auto s = c.session()) s->away.store(message.empty() ? 0 : 1);
  return 1;
}

int CmdStatus(Context& c) { return StatusCommand(c.line, c.a, c.w); }

// "/help" and "/help WORD": the program's own help. Only the bare word or the word and a blank, so
// "/helpop" and the like still reach the server; "/quote HELP" asks the server for its help.
int CmdHelp(Context& c) { return HelpCommand(c.line, c.a, c.w); }

int CmdRaw(Context& c) {
  if (c.in_dcc()) return 1;
  const std::string text = c.rest(1);
  if (!text.empty()) SendLine(c.a, text, c.echo());
  return 1;
}

// "/server " host [port [nick [e-mail [password [full name]]]]], or "/server irc://host[:port][/channel]".
// A port written "+6697" (also "host:+6697") and the "ircs://" form ask for a secure connection.
int CmdServer(Context& c) {
  std::string host, port_text = "6667", nick, email, password, name;
  bool secure = false;
  std::string first = c.token(1);
  std::string_view url = first;
  if (!url.empty() && url[0] == '"') url.remove_prefix(1);
  if (sessions::IsServerUrl(url)) {
    while (!url.empty() && url.back() == '"') url.remove_suffix(1);
    sessions::ServerAddress address = sessions::ParseServerAddress(url);
    host = address.host;
    secure = address.secure;
    if (!address.bad_port.empty()) port_text = address.bad_port;
    else port_text = std::to_string(address.PortOrDefault());
    std::string_view channel = address.channel;
    while (!channel.empty() && (channel.back() == '/' || channel.back() == '"')) channel.remove_suffix(1);
    if (!channel.empty()) {
      std::string chan(channel);
      if (chan[0] != '#' && chan[0] != '&') chan.insert(0, "#");
      platform::ini::WriteString(config::PrefIni(), "General", "TempStartupChannel", chan);
    }
  } else {
    // "host:port" in the first word (a dotted name or address, a name with one colon, or a bracketed
    // IPv6 address).
    if (!first.empty() && first[0] == '[' && first.find("]:") != std::string::npos) {
      const std::size_t close = first.find("]:");
      c.line.replace(c.line.find(first), first.size(), first.substr(1, close - 1) + " " + first.substr(close + 2));
    } else if (const std::size_t colon = first.find(':');
               colon != std::string::npos &&
               (first.find('.') != std::string::npos || first.find(':', colon + 1) == std::string::npos)) {
      c.line[c.line.find(first) + colon] = ' ';
    }
    host = c.token(1);
    if (!c.token(2).empty()) port_text = c.token(2);
    nick = c.token(3);
    email = c.token(4);
    password = c.token(5);
    name = c.rest(6);
  }
  if (host.empty()) {
    Usage(c);
    return 1;
  }
  if (port_text.empty()) port_text = "6667";
  const auto parsed_port = sessions::ParsePortText(port_text);
  if (!parsed_port) {
    ShowError(c, config::Msg(1151, {port_text}));
    return 1;
  }
  const uint16_t port = parsed_port->port;
  secure = secure || parsed_port->secure;
  auto session = c.session();
  auto pick = [&](std::string& value, std::string ServerSession::*field, const config::TextSetting& stored) {
    if (!value.empty() && value != "*") return;
    if (session) value = session->Get(field);
    else value = config::Read(stored);
  };
  pick(nick, &ServerSession::nick, settings::kDefaultNick);
  pick(email, &ServerSession::email, settings::kDefaultMail);
  if (password == "*") password.clear();
  if (password.empty() && session) password = session->Get(&ServerSession::password);
  pick(name, &ServerSession::full_name, settings::kDefaultName);
  if (nick.empty()) {
    ShowError(c, config::Msg(16));
    return 1;
  }
  if (email.find('@') == std::string::npos) {
    ShowError(c, config::Msg(15));
    return 1;
  }
  auto fresh = sessions::MakeSession(host, port, sessions::CleanProtocolText(nick), sessions::CleanProtocolText(email),
                                     sessions::CleanProtocolText(name), sessions::CleanProtocolText(password));
  fresh->secure_requested.store(secure ? 1 : 0);
  fresh->reconnect.store(1);  // a lost connection is taken up again, as for the server list's records
  sessions::CreateRequest req;
  req.name = host;
  req.kind = sessions::kServerWindow;
  req.session = fresh;
  const int n = c.table().Create(req);
  if (n >= 0) sessions::StartConnection(n, "", 0);
  return 1;
}

// "/window N", "/win N" (or "goto N"): the window of that number (as the window list counts them
// from 1) or name becomes the current one; "next" and "prev" step through the windows; "/window
// list" (or alone) lists the windows; "/window close" closes the current window.
int CmdWindowWord(Context& c) {
  const std::string what = c.token(1);
  auto& table = c.table();
  if (what.empty() || EqualsNoCase(what, "list")) {
    const int active = table.Active();
    for (int n = 0; n < table.Count(); ++n) {
      auto slot = table.Slot(n);
      if (!slot || !table.Valid(n)) continue;
      std::string_view kind = slot->kind == sessions::kServerWindow    ? "server"
                              : slot->kind == sessions::kChannelWindow ? "channel"
                              : slot->kind == sessions::kQueryWindow   ? "query"
                                                                        : "DCC";
      ShowInfo(c, std::string(n == active ? "* " : "  ") + std::to_string(n + 1) + "  " + slot->Name() + "  (" +
                      std::string(kind) + ")");
    }
    return 1;
  }
  if (EqualsNoCase(what, "close")) return RunWindowCommand("/close", "/close\r\n", c.a, c.w);
  if (EqualsNoCase(what, "next") || EqualsNoCase(what, "prev") || EqualsNoCase(what, "previous")) {
    const int count = table.Count();
    if (count <= 0) return 1;
    const int from = table.Valid(c.w) ? c.w : 0;
    const int step = EqualsNoCase(what, "next") ? 1 : count - 1;
    ActivateOnUi((from + step) % count);
    return 1;
  }
  // "/window goto N" as "/window N".
  const std::string which = EqualsNoCase(what, "goto") ? c.token(2) : what;
  int n = -1;
  if (which.empty()) {
    Usage(c, "/window [number | name | list | close | next | prev]");
    return 1;
  }
  if (which.find_first_not_of("0123456789") == std::string::npos) {
    int number = 0;
    const auto [end, ec] = std::from_chars(which.data(), which.data() + which.size(), number);
    if (ec == std::errc() && end == which.data() + which.size()) n = number - 1;
  } else {
    // A window of this server first, else of any.
    if (table.Kind(c.a) == sessions::kServerWindow) n = table.FindByName(which, c.a);
    for (int m = 0; n < 0 && m < table.Count(); ++m)
      if (auto slot = table.Slot(m); slot && table.Valid(m) && EqualsNoCase(slot->Name(), which)) n = m;
  }
  if (n < 0 || !table.Valid(n)) {
    ShowError(c, "No window \"" + which + "\" (\"/window list\" lists them).");
    return 1;
  }
  ActivateOnUi(n);
  return 1;
}

// Text put into a line that RunCommand decodes again comes out as it went in: its backslashes go as
// escapes of themselves.
std::string KeptThroughDecoding(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    if (ch == '\\') text::AppendHexEscape(out, static_cast<unsigned char>(ch));
    else out += ch;
  }
  return out;
}

// "/alias NAME text" makes (or replaces) the alias NAME running the text, through the record
// command; "/alias -NAME" deletes it; "/alias" alone lists the aliases.
int CmdAlias(Context& c) {
  std::string name = c.token(1);
  std::vector<HelpWord> aliases;
  ExtraHelp().CallAll(aliases);
  if (name.empty()) {
    if (aliases.empty()) ShowInfo(c, "No aliases yet: \"/alias NAME text\" makes one.");
    for (const HelpWord& a : aliases) ShowInfo(c, "  " + a.word + (a.description.empty() ? "" : "  " + a.description));
    return 1;
  }
  const bool remove = name[0] == '-';
  if (remove) name.erase(0, 1);
  if (name.empty() || name == "/") {
    Usage(c);
    return 1;
  }
  if (name[0] != '/') name.insert(0, "/");
  bool exists = false;
  for (const HelpWord& a : aliases) exists = exists || EqualsNoCase(a.word, name);
  if (remove) {
    if (!exists) {
      ShowError(c, "There is no alias " + name + ".");
      return 1;
    }
    if (RunCommand("/_alias " + KeptThroughDecoding(name) + " 0 0\r\n", c.a) == 1)
      ShowInfo(c, "Alias " + name + " deleted.");
    return 1;
  }
  const std::string text = c.rest(2);
  if (text.empty()) {
    Usage(c);
    return 1;
  }
  if (!MatchCommand(name + "\r\n").empty()) {
    ShowError(c, name + " is a command of the program: an alias of that name would never run.");
    return 1;
  }
  // The record command reads a script starting with "@" or "*" as an addition or as "unchanged",
  // and each "|||" piece starting with "+", "-" or "?" as a description, a popup group or a file to
  // read; an alias typed here is plain script text, its lines separated by "|||".
  bool plain = text[0] != '@' && text[0] != '*';
  for (std::size_t at = 0; plain && at != std::string::npos;) {
    const std::size_t end = text.find("|||", at);
    const std::string_view piece = std::string_view(text).substr(at, end == std::string::npos ? end : end - at);
    plain = piece.empty() || std::string_view("+-?").find(piece[0]) == std::string_view::npos;
    at = end == std::string::npos ? end : end + 3;
  }
  if (!plain) {
    ShowError(c, "An alias typed here cannot start (or have a line after \"|||\" start) with @, *, +, - or ? "
                 "(the alias editor, \"/aliaseditor\", takes any text).");
    return 1;
  }
  // The record command keeps a script's lines as its line gave them and a script decodes its lines as
  // it runs, so the alias gets the text as typed here: it runs as if typed, and text a script passed
  // in stays text.
  if (RunCommand("/_alias " + KeptThroughDecoding(name) + " 0 0 " + RestAsGiven(c.line, 2) + "\r\n", c.a) != 1) {
    ShowError(c, "The alias " + name + " could not be stored.");
    return 1;
  }
  ShowInfo(c, std::string(exists ? "Alias " + name + " replaced: " : "Alias " + name + " made: ") + text);
  return 1;
}

// "/reloadoptions": the cached preferences are read from their files again (replacing what "/_set"
// changed in memory), and so are the settings the line handlers keep.
int CmdReloadOptions(Context&) {
  config::LoadOptions();
  dispatch::ReloadRegistrationSettings();
  output::ReloadTextSettings();
  if (auto& reload = GetCommandHooks().reload_aliases) reload();
  return 1;
}

// The window commands (commands/window_commands.h).
int CmdWindow(Context& c) { return RunWindowCommand(c.word, c.line, c.a, c.w); }

// Handlers other subsystems bound to words of the order of tests.
platform::Mutex g_bound_mutex;  // a leaf: handlers run after it is released
std::map<std::string_view, CommandHandler>& Bound() VANTA_REQUIRES(g_bound_mutex) {
  static std::map<std::string_view, CommandHandler> bound;
  return bound;
}

// Commands of subsystems the interpreter hands on: the handler bound to the word, else the line is
// not handled here and goes on (aliases, then the server).
int CmdElsewhere(Context& c) {
  CommandHandler handler;
  {
    platform::MutexLock lock(g_bound_mutex);
    auto it = Bound().find(c.word);
    if (it != Bound().end()) handler = it->second;
  }
  return handler ? handler(c.line, c.a, c.w) : 0;
}

// Words of the order of tests that no subsystem binds, on purpose: server commands of the same name.
// They are not handled: the line goes on to the aliases and then, without its slash, to the server,
// as any slash line no command takes (no message is shown for them), and the numerics show the
// replies as text ("/prop" alone in a channel is bound: it opens the properties page).
constexpr std::string_view kToServerAsTyped[] = {"/list", "/access", "/silence", "/links"};

template <std::size_t N>
bool Listed(const std::string_view (&list)[N], std::string_view word) {
  for (std::string_view w : list)
    if (w == word) return true;
  return false;
}

// ---- the order of tests ---------------------------------------------------------------------------

enum class Match : uint8_t {
  kPrefix,   // the line starts with the text (a longer word matches too)
  kNoSpace,  // as kPrefix, but not when a space follows the text
  kList,     // "/list": not "/list " and not "/listx"
  kWord,     // the whole word: a blank or the line end follows the text
};

struct Entry {
  std::string_view word;
  Match match;
  int (*run)(Context&);
};

constexpr Match P = Match::kPrefix;
constexpr Match N = Match::kNoSpace;
constexpr Match W = Match::kWord;

const std::vector<Entry>& Order() {
  static const std::vector<Entry> order = {
      {"// ", P, CmdElsewhere}, {"/eval ", P, CmdElsewhere},
      {"/part\r\n", P, CmdPart}, {"/leave\r\n", P, CmdPart},
      {"/part ", P, CmdPartWith}, {"/leave ", P, CmdPartWith},
      {"/addoff\r\n", P, CmdAddOff}, {"/addon\r\n", P, CmdAddOn}, {"/clearall", P, CmdWindow},
      {"/clear", P, CmdWindow}, {"/close", P, CmdWindow}, {"/destroystaticvariable ", P, CmdElsewhere},
      {"/timer", P, CmdElsewhere}, {"/firescript ", P, CmdElsewhere}, {"/sendkey", P, CmdElsewhere},
      {"/hidetoicon", P, CmdElsewhere}, {"/nickmode", P, CmdElsewhere}, {"/list", Match::kList, CmdElsewhere},
      {"/lastchannels", P, CmdElsewhere}, {"/control", P, CmdElsewhere}, {"/banlist", P, CmdElsewhere},
      {"/prop", N, CmdElsewhere},
      {"/msgtarget", P, CmdMsgTarget}, {"/names", N, CmdNames},
      {"/connect", P, CmdConnect}, {"/disconnect", P, CmdDisconnect}, {"/reconnect", P, CmdReconnect},
      {"/soundmanager", P, CmdElsewhere}, {"/blockedfiles", P, CmdElsewhere}, {"/aliaseditor", P, CmdElsewhere},
      {"/eventeditor", P, CmdElsewhere}, {"/speventeditor", P, CmdElsewhere}, {"/alarmeditor", P, CmdElsewhere},
      {"/addressbook", P, CmdElsewhere}, {"/ipconfig", P, CmdElsewhere}, {"/font", P, CmdElsewhere},
      {"/ffont", P, CmdElsewhere}, {"/lbfont", P, CmdElsewhere}, {"/tabfont", P, CmdElsewhere},
      {"/bfont", P, CmdElsewhere}, {"/ifont", P, CmdElsewhere}, {"/tcolor", P, CmdElsewhere},
      {"/color", P, CmdElsewhere}, {"/fgcolor", P, CmdElsewhere}, {"/lbfgcolor", P, CmdElsewhere},
      {"/lbbgcolor", P, CmdElsewhere}, {"/infgcolor", P, CmdElsewhere}, {"/inbgcolor", P, CmdElsewhere},
      {"/logging", P, CmdElsewhere}, {"/writetofile", P, CmdElsewhere}, {"/writetortf", P, CmdElsewhere},
      {"/locking", P, CmdElsewhere}, {"/play ", P, CmdWindow}, {"/loadplugins", P, CmdElsewhere},
      {"/switch", P, CmdElsewhere}, {"/unloadplugins", P, CmdElsewhere}, {"/load ", P, CmdElsewhere},
      {"/display ", P, CmdWindow}, {"/addtext ", P, CmdWindow}, {"/addtextw ", P, CmdWindow},
      {"/say ", P, CmdWindow}, {"/achan ", P, CmdWindow}, {"/awin ", P, CmdWindow},
      {"/emulateserver ", P, CmdWindow},
      {"/access", N, CmdElsewhere}, {"/silence", N, CmdElsewhere}, {"/links", N, CmdElsewhere},
      {"/target", P, CmdTarget},
      {"/run", P, CmdElsewhere}, {"/shellexecute ", P, CmdElsewhere}, {"/fetch ", P, CmdElsewhere},
      {"/chat ", P, CmdElsewhere}, {"/tchat ", P, CmdElsewhere}, {"/schat ", P, CmdElsewhere},
      {"/sslchat ", P, CmdElsewhere}, {"/xchat ", P, CmdElsewhere}, {"/send ", P, CmdElsewhere},
      {"/tsend ", P, CmdElsewhere}, {"/qsend ", P, CmdElsewhere}, {"/csend ", P, CmdElsewhere},
      {"/chess ", P, CmdElsewhere}, {"/reversi ", P, CmdElsewhere}, {"/mtalk ", P, CmdElsewhere},
      {"/manyways", P, CmdElsewhere}, {"/fserv ", P, CmdElsewhere},
      {"/killscripts", P, CmdElsewhere},  // the 12 characters alone: nothing needs to follow
      {"/dccmsg ", P, CmdElsewhere}, {"/dcclink ", P, CmdElsewhere}, {"/dccunlink ", P, CmdElsewhere},
      {"/dcc ", P, CmdElsewhere}, {"/icc ", P, CmdElsewhere}, {"/dcc4 ", P, CmdElsewhere},
      {"/icc4 ", P, CmdElsewhere}, {"/dcc6 ", P, CmdElsewhere}, {"/icc6 ", P, CmdElsewhere},
      {"/ctcp ", P, CmdCtcp}, {"/ctcpreply ", P, CmdCtcpReply}, {"/msg ", P, CmdMsg}, {"/note ", P, CmdNotice},
      {"/notice ", P, CmdNotice}, {"/mme ", P, CmdMme}, {"/topic ", P, CmdTopic}, {"/kick ", P, CmdKick},
      {"/me ", P, CmdMe}, {"/action ", P, CmdMe}, {"/sound ", P, CmdSound},
      {"/playsound ", P, CmdElsewhere}, {"/playtrack ", P, CmdElsewhere}, {"/playstop", P, CmdElsewhere},
      {"/playflush", P, CmdElsewhere}, {"/playclear", P, CmdElsewhere},
      {"/reset ", P, CmdReset},
      {"/fixwindow", P, CmdWindow},
      {"/query ", P, CmdQuery}, {"/fquery ", P, CmdQuery},
      {"/macro ", P, CmdElsewhere},
      {"/mquery ", P, CmdMquery},
      {"/secure\r\n", P, CmdSecure}, {"/secure ", P, CmdSecure},
      {"/join", P, CmdJoin}, {"/quit", P, CmdQuit}, {"/whois ", P, CmdWhois}, {"/who\r\n", P, CmdWho},
      {"/away ", P, CmdAway}, {"/raw ", P, CmdRaw}, {"/quote ", P, CmdRaw},
      {"/setuserlevel ", P, CmdElsewhere}, {"/setuserident ", P, CmdElsewhere},
      {"/setuserdomain ", P, CmdElsewhere}, {"/setuserdata ", P, CmdElsewhere},
      {"/setuserstring ", P, CmdElsewhere}, {"/define ", P, CmdElsewhere}, {"/undefine ", P, CmdElsewhere},
      {"/autotype ", P, CmdWindow}, {"/shutdownwindows ", P, CmdElsewhere}, {"/shutdownall", P, CmdElsewhere},
      {"/shutdown", P, CmdElsewhere}, {"/messagebeep ", P, CmdElsewhere}, {"/message ", P, CmdElsewhere},
      {"/preferences", P, CmdElsewhere}, {"/protect", P, CmdElsewhere}, {"/deprotect", P, CmdElsewhere},
      {"/reloadoptions", P, CmdReloadOptions},
      {"/wallv ", P, CmdWall}, {"/wallo ", P, CmdWall}, {"/wallq ", P, CmdWall}, {"/wallexo ", P, CmdWall},
      {"/wallexv ", P, CmdWall}, {"/opnotice ", P, CmdWall}, {"/pops ", P, CmdWall},
      {"/server ", P, CmdServer}, {"/sslaccept", P, CmdSslAccept},
      {"/status\r\n", P, CmdStatus}, {"/status ", P, CmdStatus},
      {"/help\r\n", P, CmdHelp}, {"/help ", P, CmdHelp},
      {"/topic\r\n", P, CmdTopic}, {"/ban", W, CmdBan}, {"/unban", W, CmdUnban}, {"/kb", W, CmdKickBan},
      {"/mode", W, CmdMode}, {"/invite", W, CmdInvite}, {"/window", W, CmdWindowWord}, {"/win", W, CmdWindowWord},
      {"/set", W, CmdElsewhere}, {"/alias", W, CmdAlias},
      {"/ignore\r\n", P, CmdElsewhere}, {"/nottalk\r\n", P, CmdElsewhere}, {"/notify\r\n", P, CmdElsewhere},
      {"/autoop\r\n", P, CmdElsewhere}, {"/autovp\r\n", P, CmdElsewhere}, {"/blacklist\r\n", P, CmdElsewhere},
      {"/ignore ", P, CmdElsewhere}, {"/nottalk ", P, CmdElsewhere}, {"/notify ", P, CmdElsewhere},
      {"/autoop ", P, CmdElsewhere}, {"/autovp ", P, CmdElsewhere}, {"/blacklist ", P, CmdElsewhere},
      {"/dns", P, CmdElsewhere}, {"/_note ", P, CmdElsewhere}, {"/_alias ", P, CmdElsewhere},
      {"/_event ", P, CmdElsewhere}, {"/_alarm ", P, CmdElsewhere}, {"/_spevent ", P, CmdElsewhere},
      {"/_set ", P, CmdElsewhere}, {"/debug ", P, CmdElsewhere},
  };
  return order;
}

bool Matches(const Entry& e, std::string_view line) {
  if (!StartsWithNoCase(line, e.word)) return false;
  const std::string_view after = line.substr(e.word.size());
  switch (e.match) {
    case Match::kPrefix: return true;
    case Match::kNoSpace: return after.empty() || after[0] != ' ';
    case Match::kList: return after.empty() || (after[0] != ' ' && after[0] != 'x' && after[0] != 'X');
    case Match::kWord: return after.empty() || after[0] == ' ' || after[0] == '\r';
  }
  return false;
}

const Entry* Find(std::string_view decoded) {
  for (const Entry& e : Order())
    if (Matches(e, decoded)) return &e;
  return nullptr;
}

// A client word typed without the arguments it needs ("/display" alone, "/shutdownwindows  "): its
// spelling in the order ends in a blank, so alone it would match no word (and go on to the server)
// or a shorter one ("/shutdown"). Such a line shows the word's usage instead. Words the server knows
// as well (the IRC commands: "/away" alone means back) still go there as typed, a word with an
// entry of its own for the bare form ("/help", "/secure") keeps it, and "/ignore" alone is left to
// the lists. Returns the word as spelled in the order, "" when the rule does not apply.
std::string_view BareClientWord(std::string_view decoded) {
  const std::string_view bare = text::StripTrailingSpace(decoded);
  for (const Entry& e : Order()) {
    if (!e.word.ends_with(' ') || e.word.size() != bare.size() + 1 || !StartsWithNoCase(e.word, bare)) continue;
    for (const Entry& own : Order())
      if (own.word.size() == bare.size() + 2 && StartsWithNoCase(own.word, bare) && own.word.ends_with("\r\n"))
        return {};
    if (e.word == "/ignore ") return {};
    const CommandHelp* help = FindCommandHelp(bare);
    if (!help || help->group == HelpGroup::kIrc) return {};
    return e.word;
  }
  return {};
}

// The line as the commands see it: escapes decoded, cut at a NUL, ending in one CR LF.
std::string Prepare(std::string_view line) { return WithLineEnd(DecodeLine(line)); }

thread_local int t_context_window = -1;
// The line the command running on this thread was given, before decoding (RestAsGiven).
thread_local std::string_view t_line_as_given;

// Where decoded byte `decoded_pos` of `given` stands in `given` itself.
std::size_t GivenPosition(std::string_view given, std::size_t decoded_pos) {
  std::size_t at = 0;
  for (std::size_t d = 0; d < decoded_pos && at < given.size(); ++d) at += text::HexEscapeAt(given, at) >= 0 ? 4 : 1;
  return std::min(at, given.size());
}

}  // namespace

void BindCommand(std::string_view word, CommandHandler handler) {
  // The key is the spelling in the order of tests, which lives as long as the program.
  for (const Entry& e : Order()) {
    if (e.word != word) continue;
    platform::MutexLock lock(g_bound_mutex);
    if (handler) Bound()[e.word] = std::move(handler);
    else Bound().erase(e.word);
    return;
  }
}

CommandCoverage CheckCommandCoverage() {
  CommandCoverage result;
  platform::MutexLock lock(g_bound_mutex);
  for (const Entry& e : Order()) {
    const bool listed = Listed(kToServerAsTyped, e.word);
    const bool bound = e.run == CmdElsewhere && Bound().count(e.word) != 0;
    const bool built_in = e.run != CmdElsewhere;
    if ((built_in || bound) && listed) result.listed_yet_handled.push_back(e.word);
    else if (!built_in && !bound && !listed) result.without_handler.push_back(e.word);
  }
  return result;
}

std::string CommandCoverage::Describe() const {
  std::string out;
  auto add = [&out](std::string_view what, const std::vector<std::string_view>& words) {
    if (words.empty()) return;
    if (!out.empty()) out += "; ";
    out += what;
    for (std::string_view w : words) {
      out += " \"";
      out += StripLineEnd(w);
      out += '"';
    }
  };
  add("commands without a handler:", without_handler);
  add("commands listed as not handled that have a handler:", listed_yet_handled);
  return out;
}

void WithContextWindow(int window, const std::function<void()>& fn) {
  // Lines run in a chosen window are the program's or a script's, never the user's typing.
  const LineOriginScope origin(false);
  // Put back however fn ends.
  struct Restore {
    int saved = t_context_window;
    ~Restore() { t_context_window = saved; }
  } restore;
  t_context_window = window;
  fn();
}

std::string RestAsGiven(std::string_view decoded_line, int n) {
  std::string rest;
  const std::ptrdiff_t found = text::Token(decoded_line, n, rest, true);
  if (found == 0) return {};
  const std::string_view given = t_line_as_given;
  if (given.data() == nullptr || StripLineEnd(DecodeLine(given)) != StripLineEnd(decoded_line))
    return text::KeepHexEscapes(RestFrom(decoded_line, n));
  const std::size_t start = found < 0 ? 0 : static_cast<std::size_t>(found);
  const std::size_t from = GivenPosition(given, start);
  const std::size_t to = GivenPosition(given, start + RestFrom(decoded_line, n).size());
  return std::string(given.substr(from, to - from));
}

std::string DecodeLine(std::string_view line) {
  std::string decoded = DecodeHexEscapes(line);
  decoded.resize(text::UpToNul(decoded).size());
  return decoded;
}

std::vector<std::string_view> CommandWords() {
  std::vector<std::string_view> words;
  for (const Entry& e : Order()) words.push_back(e.word);
  return words;
}

std::string_view MatchCommand(std::string_view line) {
  const std::string decoded = Prepare(line);
  if (decoded.empty() || decoded[0] != '/') return {};
  const Entry* e = Find(decoded);
  return e ? e->word : std::string_view();
}

int RunCommand(std::string_view line, int server_window) {
  if (line.data() == nullptr) return 0;
  Context c;
  c.line = Prepare(line);
  if (c.line.empty() || c.line[0] != '/') return 0;
  auto& table = WindowTable::Get();
  c.a = server_window;
  c.w = t_context_window >= 0 ? t_context_window : table.Active();
  if (c.w == -1 && server_window != -1) c.w = server_window;
  if (const std::string_view bare = BareClientWord(c.line); !bare.empty()) return ShowUsage(bare, c.a, c.w);
  const Entry* e = Find(c.line);
  if (!e) return 0;
  c.word = e->word;
  struct Restore {
    std::string_view saved = t_line_as_given;
    ~Restore() { t_line_as_given = saved; }
  } restore;
  t_line_as_given = line;
  return e->run(c);
}

}  // namespace vanta::commands
