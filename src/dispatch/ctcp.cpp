#include "dispatch/ctcp.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "config/format.h"
#include "config/options.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/special_occasions.h"
#include "dispatch/ctcp_settings.h"
#include "dispatch/dispatcher.h"
#include "dispatch/masks.h"
#include "dispatch/pending_pings.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/token_bucket.h"
#include "platform/ui_loop.h"
#include "platform/paths.h"
#include "platform/sound_player.h"
#include "sessions/attachments.h"
#include "sessions/protocol_text.h"
#include "sessions/send_queue.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::dispatch {

namespace {

namespace cs = ctcp_settings;
using config::Colours;
using sessions::WindowTable;
using text::EqualsNoCase;
using text::StripLineEnd;
using text::UpToNul;

// The version this program answers with: the product and its release, and the system it runs on.
constexpr unsigned kMajorVersion = 6;
constexpr unsigned kMinorVersion = 11;
constexpr std::string_view kRelease = "0.1";
constexpr std::string_view kPlatformWord = "Linux";
constexpr std::string_view kVersionTrailer = " - VantaIRC for Linux";
constexpr std::string_view kClientInfoAddress = "https://vantairc.example/";

// ---- the line ----------------------------------------------------------------------------------------

// One line as the stage looks at it: its masks all name a fixed second word (PRIVMSG or NOTICE) and
// a fourth word that starts with a fixed text, so most lines are turned away by two comparisons
// before a whole-mask match.
struct Line {
  std::string_view raw;   // as received, up to a NUL
  std::string_view text;  // without its line end
  std::string second;
  std::string fourth;  // at most its first kFourthPeek bytes
  std::size_t fourth_at = std::string_view::npos;  // where the fourth word starts in `text`
  static constexpr std::size_t kFourthPeek = 40;

  explicit Line(std::string_view received) : raw(UpToNul(received)), text(StripLineEnd(raw)) {
    // The second word and the fourth word's start, without copying a word of any length.
    text::TokenReader reader(text);
    std::string_view token;
    for (int i = 0; i < 4 && reader.Next(token); ++i) {
      if (i == 1) second = std::string(token.substr(0, kFourthPeek));
      if (i == 3) {
        fourth = std::string(token.substr(0, kFourthPeek));
        fourth_at = reader.start();
      }
    }
  }

  // The mask ":* <word> * <start>*": the second word and the start of the fourth (up to a blank
  // in `start`) are compared first, then the whole mask, token by token, without regard to case.
  bool Is(std::string_view word, std::string_view start) const {
    if (!EqualsNoCase(second, word)) return false;
    const std::string_view first_word = start.substr(0, start.find(' '));
    if (first_word.size() <= kFourthPeek && !text::StartsWithNoCase(fourth, first_word)) return false;
    std::string mask = ":* ";
    mask.append(word).append(" * ").append(start).append("*");
    return MaskMatch(text, mask, false, false);
  }
  bool Request(std::string_view keyword) const { return Is("PRIVMSG", std::string(":\x01").append(keyword)); }
};

// The sender's nick: the prefix without its ":" up to "!".
std::string NickOf(std::string_view text) {
  std::string_view prefix = text.substr(0, text.find(' '));
  if (!prefix.empty() && prefix[0] == ':') prefix.remove_prefix(1);
  return std::string(prefix.substr(0, prefix.find('!')));
}

// Text from a peer that goes back into a CTCP reply: no CTCP byte inside, nothing that could end the
// line, at most `cap` bytes (never splitting a UTF-8 sequence).
std::string ReplyArgument(std::string_view text, std::size_t cap) {
  std::string out;
  for (char c : text)
    if (c != '\x01' && c != '\r' && c != '\n' && c != '\0') out += c;
  if (out.size() > cap) {
    std::size_t cut = cap;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

// The source CTCP answers queue under: a flood of requests fills its own bound, not the user's.
constexpr std::string_view kAnswerSource = "CTCP answers";

// A reply to a sender without a nick (a prefix of ":!x") would name no target: none is sent.
void Reply(int server, std::string_view nick, std::string_view body) {
  if (nick.empty()) return;
  const sessions::SendOriginScope origin(sessions::AutomaticOrigin(kAnswerSource));
  sessions::Send(server, sessions::ProtocolLine("NOTICE " + std::string(nick), std::string(":") + std::string(body)));
}

// Room for a reply's own text after "NOTICE <nick> :\x01<KEYWORD> " and before "\x01\r\n".
std::size_t RoomFor(std::string_view nick, std::string_view keyword) {
  const std::size_t fixed = 7 + nick.size() + 2 + 1 + keyword.size() + 1 + 1 + 2;
  return fixed >= sessions::kMaxLineBytes ? 0 : sessions::kMaxLineBytes - fixed;
}

// ---- windows ------------------------------------------------------------------------------------------

// Where a request's notification goes: the channel it was sent to, else the sender's query, else
// the server window.
int NotificationWindow(int server, std::string_view target, std::string_view nick) {
  if (int w = ChannelWindowOf(server, target); w >= 0) return w;
  if (int w = QueryWindowOf(server, nick); w >= 0) return w;
  return server;
}

void Info(int window, std::string_view text, int server) {
  output::ShowText(window, text, server, Colours().info);
}

// ---- rationing -----------------------------------------------------------------------------------------

platform::Mutex g_allowance_mutex;  // a leaf

struct AutoReplyAllowance {
  platform::TokenBucket answers VANTA_GUARDED_BY(g_allowance_mutex);
  uint32_t dropped VANTA_GUARDED_BY(g_allowance_mutex) = 0;  // requests not answered since the last one
};

struct Ration {
  bool allowed = false;
  uint32_t dropped_before = 0;  // allowed: requests left unanswered since the last answer
  bool first_drop = false;      // not allowed: the first request of this pause
};

Ration TakeAutoReply(int server) {
  Ration r;
  auto slot = WindowTable::Get().Slot(server);
  if (!slot) return r;
  auto allowance = sessions::Attachment<AutoReplyAllowance>(*slot);
  const uint32_t now = platform::Ticks();
  platform::MutexLock lock(g_allowance_mutex);
  AutoReplyAllowance& a = *allowance;
  if (!a.answers.Take(now, kAutoReplyBurst, kAutoReplyEveryMs)) {
    r.first_drop = a.dropped == 0;
    ++a.dropped;
    return r;
  }
  r.allowed = true;
  r.dropped_before = a.dropped;
  a.dropped = 0;
  return r;
}

// Takes one automatic answer for the server; false when the server's allowance is used up. Says in
// the server window when answers pause and how many requests went unanswered when they resume.
bool MayAnswer(int server, std::string_view nick) {
  const Ration r = TakeAutoReply(server);
  if (r.allowed && r.dropped_before > 0)
    Info(server,
         config::FormatText("\x02\x12\xb7\x12 CTCP flood: %u requests were not answered\x02", {r.dropped_before}),
         server);
  if (!r.allowed && r.first_drop)
    Info(server,
         config::FormatText("\x02\x12\xb7\x12 CTCP flood (%s and others): automatic answers paused\x02", {nick}),
         server);
  return r.allowed;
}

// ---- the requests ---------------------------------------------------------------------------------------

std::string LocalTimeText() {
  const std::tm t = platform::Local().tm;
  return config::FormatText("%u.%u.%u , %02u:%02u:%02u",
                            {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec});
}

// The language code of the installed language library ("LANGEN.DLL" -> "EN").
std::string LanguageCode() {
  std::string lib = platform::ini::ReadString("ilang.ini", "General", "DefaultLanguage", "LANGEN.DLL");
  lib = text::UpperAscii(platform::BaseName(lib));
  if (lib.size() > 4 && lib.compare(lib.size() - 4, 4, ".DLL") == 0) lib.resize(lib.size() - 4);
  if (lib.size() > 3 && lib.compare(lib.size() - 3, 3, ".SO") == 0) lib.resize(lib.size() - 3);
  if (lib.compare(0, 4, "LANG") == 0) lib.erase(0, 4);
  std::string code;
  for (char c : lib)
    if (c >= 'A' && c <= 'Z' && code.size() < 8) code += c;
  return code.empty() ? "EN" : code;
}

void AnswerRequests(int server, const Line& l) {
  const std::string nick = NickOf(l.text);
  const std::string target = text::TokenAt(l.text, 2);
  const int where = NotificationWindow(server, target, nick);

  if (l.Request("VERSION")) {
    if (config::Cached(cs::kAutoVersion)) Reply(server, nick, "\x01" + VersionText() + "\x01");
    Info(where, config::FormatText("\x02\x12\xb7\x12 CTCP VERSION [%s]\x02", {nick}), server);
  }
  if (l.Request("CLIENTINFO")) {
    if (config::Cached(cs::kAutoClientinfo))
      Reply(server, nick,
            "\x01" "CLIENTINFO VantaIRC supports: SSL,IPv6,Flash,DCC,TDCC,CTDCC,ICC,Voice,MWY,XDCC,ActiveXChat,"
            "Smiley,Anims blah! " + std::string(kClientInfoAddress));
    Info(where, config::FormatText("\x02\x12\xb7\x12 CTCP CLIENTINFO from %s\x02", {nick}), server);
  }
  if (l.Request("FINGER")) {
    if (config::Cached(cs::kAutoFinger))
      Reply(server, nick, "\x01" "FINGER " + ReplyArgument(config::Cached(cs::kFingerMessage), RoomFor(nick, "FINGER")));
    Info(where, config::FormatText("\x02\x12\xb7\x12 CTCP FINGER %s\x02", {nick}), server);
  }
  if (l.Request("PING")) {
    // The argument is echoed as it came, up to the closing byte: peers put the time of their
    // request there, often in two words (seconds and microseconds), and measure the lag from it.
    std::string_view body = l.text.substr(std::min(l.fourth_at, l.text.size()));  // ":\x01PING ..."
    body.remove_prefix(std::min<std::size_t>(body.size(), 6));
    body = body.substr(0, body.find('\x01'));
    const std::string argument = ReplyArgument(text::TrimBlanks(body), RoomFor(nick, "PING"));
    if (config::Cached(cs::kAutoPing))
      Reply(server, nick, argument.empty() ? std::string("\x01PING\x01") : "\x01PING " + argument + "\x01");
    Info(where, config::FormatText("\x02\x12\xb7\x12 CTCP PING %s\x02", {nick}), server);
  }
  if (l.Request("TIME")) {
    if (config::Cached(cs::kAutoTime)) Reply(server, nick, "\x01TIME " + LocalTimeText());
    Info(where, config::FormatText("\x02\x12\xb7\x12 CTCP TIME %s\x02", {nick}), server);
  }
}

// The ICQ number a peer answered with.
void IcqAnswer(int server, const Line& l) {
  std::string word = text::TokenAt(l.text, 4);
  while (!word.empty() && word.back() == '\x01') word.pop_back();
  char* end = nullptr;
  const unsigned long long value = std::strtoull(word.c_str(), &end, 10);
  const uint32_t number = static_cast<uint32_t>(value);
  if (number == 0) return;
  const std::string nick = NickOf(l.text);
  const int action = PendingIcqAction();
  if (action == 0) {
    Info(server, config::FormatText("\x12\xb7\x12 %s ICQ # : %u", {nick, number}), server);
    return;
  }
  // The messaging service is not available here: looking an account up and sending to it fail.
  output::ShowText(server, config::FormatText("\x12\xb7\x12 ICQ # %u (%s): the ICQ service is unavailable", {number, nick}),
                   server, Colours().error);
  if (action == 1) SetPendingIcqAction(0);
}

bool OfferToDcc(int server, const Line& l, DccLine kind) { return DccLines().CallUntilTrue(server, l.raw, kind); }

void SoundRequest(int server, const Line& l) {
  std::string_view text = l.text;
  while (!text.empty() && text.back() == '\x01') text.remove_suffix(1);
  const std::string nick = NickOf(text);
  const std::string target = text::TokenAt(text, 2);
  std::string file, message;
  // The message text starts with the first " :" (a prefix may hold ":" itself, in an IPv6 host);
  // the file name follows ":", byte 01, "SOUND" and a blank.
  std::size_t colon = text.find(" :");
  if (colon != std::string_view::npos) ++colon;
  if (colon != std::string_view::npos) {
    std::string_view rest = colon + 8 <= text.size() ? text.substr(colon + 8) : std::string_view();
    const std::size_t more = rest.find(':');
    if (more != std::string_view::npos) {
      file = std::string(rest.substr(0, more > 0 ? more - 1 : 0));
      message = std::string(rest.substr(more + 1));
    } else {
      file = std::string(rest);
    }
  } else {
    file = text::TokenAt(text, 4);
    if (file.empty()) return;
    message = text::RestFrom(text, 5);
  }
  int where = ChannelWindowOf(server, target);
  if (where < 0) where = WindowTable::Get().FindByName(nick, server);
  if (where < 0) where = server;
  Info(where, config::Msg(119, {file, nick, message}), server);
  if (config::Cached(cs::kPlaySound)) PlayRequestedSound(file, nick, where, server);
}

// ---- the lag ---------------------------------------------------------------------------------------------

platform::Mutex g_lag_mutex;  // a leaf

struct LagRecord {
  std::optional<LagReading> last VANTA_GUARDED_BY(g_lag_mutex);
};

uint32_t MillisOfDay(const std::tm& t, int millis) {
  return static_cast<uint32_t>(t.tm_hour) * 3600000u + static_cast<uint32_t>(t.tm_min) * 60000u +
         static_cast<uint32_t>(t.tm_sec) * 1000u + static_cast<uint32_t>(millis);
}

// The duration text: "00:00:SS", "00:MM:SS" or "HH:MM:SS".
std::string DurationText(uint32_t seconds) {
  const uint32_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h == 0 && m == 0) return config::FormatText("00:00:%02u", {s});
  if (h == 0) return config::FormatText("00:%02u:%02u", {m, s});
  return config::FormatText("%02u:%02u:%02u", {h, m, s});
}

std::atomic<int> g_icq_action{0};

}  // namespace

std::string VersionText() {
  // "\xc2\xae" is the registered sign in UTF-8: the reply is valid UTF-8 on the wire.
  return config::FormatText("VERSION VantaIRC \xc2\xae %u.%u.%s [%s][%s]",
                            {kMajorVersion, kMinorVersion, kRelease, LanguageCode(), kPlatformWord}) +
         std::string(kVersionTrailer);
}

DccLineListeners& DccLines() {
  static DccLineListeners listeners;
  return listeners;
}

void SetPendingIcqAction(int action) { g_icq_action.store(action); }
int PendingIcqAction() { return g_icq_action.load(); }

bool CtcpStage(int server, std::string_view received) {
  const Line l(received);
  if (l.text.empty() || l.text[0] != ':') return false;

  // The DCC capability probe: a question a send form asks, and the answer to ours.
  const bool question = l.fourth.find("TSEND-CSEND") != std::string::npos && l.Request("TSEND-CSEND");
  const bool answer = !question && l.fourth.find("\x1cSEND-TSEND") != std::string::npos && l.Is("PRIVMSG", ":\x1cSEND-TSEND");
  if (question || answer) {
    if (platform::ini::ReadInt("up.ini", "debug", "tsend-csend", 1) == 0) return true;
    const std::string nick = NickOf(l.text);
    const sessions::SendOriginScope origin(sessions::AutomaticOrigin(kAnswerSource));
    if (question && !nick.empty() && MayAnswer(server, nick)) sessions::Send(server, sessions::ProtocolLine("PRIVMSG " + nick, ":\x1cSEND-TSEND"));
    if (answer) OfferToDcc(server, l, DccLine::kCapabilityAnswer);
    return true;
  }
  if (l.text.find('\x01') == std::string_view::npos) return false;

  if (l.Request("DCC INDIRECT")) return OfferToDcc(server, l, DccLine::kIndirect);
  if (l.Request("ICQ")) {
    const std::string nick = NickOf(l.text);
    if (MayAnswer(server, nick)) Reply(server, nick, "\x01ICQ " + ReplyArgument(config::Cached(cs::kIcqNumber), 100));
    return true;
  }
  if (l.Is("NOTICE", ":\x01ICQ")) {
    IcqAnswer(server, l);
    return true;
  }

  const bool request = l.Request("VERSION") || l.Request("FINGER") || l.Request("PING") || l.Request("CLIENTINFO") ||
                       l.Request("TIME");
  if (!request) {
    if (l.Request("DCC SEND") || l.Request("DCC TSEND") || l.Request("DCC CSEND"))
      return config::Cached(cs::kAutoFile) != 0 && OfferToDcc(server, l, DccLine::kFileOffer);
    if (l.Request("DCC ACCEPT") || l.Request("DCC TACCEPT") || l.Request("DCC TFIXACCEPT"))
      return OfferToDcc(server, l, DccLine::kResumeAccepted);
    if (l.Request("DCC RESUME") || l.Request("DCC TRESUME") || l.Request("DCC TFIX"))
      return OfferToDcc(server, l, DccLine::kResumeRequest);
    for (const char* kind : {"CHAT", "SECURECHAT", "SSLCHAT", "MTALK", "MWY", "CHESS", "REVERSI", "ACTIVEXCHAT"})
      if (l.Request(std::string("DCC ") + kind)) return OfferToDcc(server, l, DccLine::kChatOffer);
    if (l.Request("SOUND")) {
      if (MayAnswer(server, NickOf(l.text))) SoundRequest(server, l);
      return true;
    }
    return false;
  }

  // A request the flood allowance drops is neither answered nor shown, and runs no script either: a
  // flood must not become a flood of script runs. A script may take an allowed request over: then
  // it is neither answered nor shown.
  if (!MayAnswer(server, NickOf(l.text))) return true;
  if (core::RaiseSpecial("OnCTCPIncoming", server, l.raw) == core::SpecialLock::kLocked) return true;
  AnswerRequests(server, l);
  return true;
}

void PlaySoundOrBeep(std::string_view file) {
  if (!file.empty() && platform::SoundPlayerOpen()) {
    // The user's own setting: a path as written, else a plain name from the sound folders.
    std::vector<std::string> candidates = {platform::ResolvePath(file)};
    const std::string name = platform::SanitizeName(file);
    for (const std::string& root : {config::FilesDir(), config::SoundDir(), platform::ResolvePath("MEDIA")})
      candidates.push_back(platform::ResolvePath(platform::SafeJoin(root, name)));
    for (const std::string& path : candidates) {
      struct stat st{};
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        platform::PlaySoundFile(path, true);
        return;
      }
    }
  }
  platform::UiLoop::Get().Post([] { core::Current().Beep(); });
}

void PlayRequestedSound(std::string_view file, std::string_view nick, int window, int server) {
  if (!platform::SoundPlayerOpen()) return;
  file = UpToNul(file);
  const bool unless_listed = !file.empty() && file[0] == '?';
  if (unless_listed) file.remove_prefix(1);
  std::string lower = text::LowerAscii(file);
  for (const char* device : {"/con", "\\con", "/aux", "\\aux", "/lpt", "\\lpt", "/com", "\\com", "/nul", "\\nul"}) {
    if (lower.find(device) != std::string::npos) {
      output::ShowText(window, ">>> CON Sound Protection \xa9 VantaIRC <<<", server, Colours().error);
      return;
    }
  }
  // Only the plain name counts: a peer never names a path of this machine.
  const std::string name = platform::SanitizeName(file);
  std::string found;
  for (const std::string& root : {config::FilesDir(), config::SoundDir(), platform::ResolvePath("MEDIA")}) {
    const std::string path = platform::ResolvePath(platform::SafeJoin(root, name));
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = path;
      break;
    }
  }
  if (found.empty()) {
    if (WindowTable::Get().Valid(window)) output::ShowText(window, config::Msg(253, {file}), server, Colours().error);
    core::RaiseSpecial("SoundError", server, config::FormatText("%s %s", {nick, file}));
    return;
  }
  platform::PlaySoundFile(found, unless_listed);
}

void CtcpPingReply(int server, std::string_view nick) {
  auto session = WindowTable::Get().Session(server);
  if (!session) return;
  std::optional<PendingPing> pending = TakePendingPing(session, nick);
  if (!pending) return;
  const platform::LocalTime now = platform::Local();
  // Times of day: a reply after midnight is a day later than its request. The seconds shown leave
  // the milliseconds out, as they always did; the reading keeps them.
  const auto since = [&](bool with_millis) {
    int64_t d = static_cast<int64_t>(MillisOfDay(now.tm, with_millis ? now.millis : 0)) -
                static_cast<int64_t>(MillisOfDay(pending->sent, with_millis ? pending->milliseconds : 0));
    return static_cast<uint32_t>(d < 0 ? d + 86400000 : d);
  };
  LagReading reading;
  reading.nick = std::string(nick);
  reading.millis = since(true);
  reading.seconds = since(false) / 1000;
  reading.measured = platform::Ticks();
  {
    auto record = sessions::Attachment<LagRecord>(*session);
    platform::MutexLock lock(g_lag_mutex);
    record->last = reading;
  }
  Info(server, config::Msg(155, {nick, DurationText(reading.seconds)}), server);
  core::RaiseSpecial("OnPINGReply", server, config::FormatText("%s %u", {nick, reading.seconds}));
}

std::optional<LagReading> LastLag(int server) {
  auto session = WindowTable::Get().Session(server);
  if (!session) return std::nullopt;
  auto record = sessions::FindAttachment<LagRecord>(*session);
  if (!record) return std::nullopt;
  platform::MutexLock lock(g_lag_mutex);
  return record->last;
}

namespace {
core::ListenerList<bool(int, std::string_view)>::Id g_stage_id = 0;
core::ListenerList<void(int, const core::ParsedLine&)>::Id g_lag_id = 0;
}  // namespace

void InstallCtcpStage() {
  RemoveCtcpStage();
  g_stage_id = Listeners().ctcp.Add([](int server, std::string_view line) { return CtcpStage(server, line); });
  g_lag_id = Listeners().ping_reply.Add([](int server, const core::ParsedLine& line) { CtcpPingReply(server, line.nick); });
}

void RemoveCtcpStage() {
  if (g_stage_id != 0) Listeners().ctcp.Remove(g_stage_id);
  if (g_lag_id != 0) Listeners().ping_reply.Remove(g_lag_id);
  g_stage_id = g_lag_id = 0;
}

}  // namespace vanta::dispatch
