#include "dcc/offer_handler.h"

#include <sys/socket.h>

#include <string>
#include <unordered_map>

#include "commands/system_commands.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/setting.h"
#include "config/status_colours.h"
#include "dcc/offer.h"
#include "dcc/settings.h"
#include "dispatch/dispatcher.h"
#include "dispatch/masks.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/net.h"
#include "platform/token_bucket.h"
#include "sessions/attachments.h"
#include "sessions/protocol_text.h"
#include "sessions/send_queue.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"

namespace vanta::dcc {

namespace {

using sessions::WindowTable;

constexpr std::string_view kNotYet = "accepting DCC is not available in this version yet";
constexpr std::string_view kMark = "\x12\xb7\x12 ";

// ---- rationing ----------------------------------------------------------------------------------------

platform::Mutex g_allowance_mutex;  // a leaf

struct NickAllowance {
  platform::TokenBucket bucket;
  uint32_t last = 0;  // tick of its last offer
};

struct OfferAllowance {
  platform::TokenBucket overall VANTA_GUARDED_BY(g_allowance_mutex);
  std::unordered_map<std::string, NickAllowance> nicks VANTA_GUARDED_BY(g_allowance_mutex);
  uint32_t dropped VANTA_GUARDED_BY(g_allowance_mutex) = 0;         // since the last offer shown
  uint64_t dropped_total VANTA_GUARDED_BY(g_allowance_mutex) = 0;   // for the "Debug" note
  uint32_t noted_at VANTA_GUARDED_BY(g_allowance_mutex) = 0;        // tick of the last "Debug" note
};

struct Ration {
  bool allowed = false;
  uint32_t dropped_before = 0;  // allowed: offers dropped since the last one shown
  bool first_drop = false;      // not allowed: the first of this pause
  bool note = false;            // write the "Debug" note now
  uint64_t total = 0;
};

Ration TakeOffer(int server, std::string_view nick) {
  Ration r;
  auto slot = WindowTable::Get().Slot(server);
  if (!slot) return r;
  auto allowance = sessions::Attachment<OfferAllowance>(*slot);
  const uint32_t now = platform::Ticks();
  const std::string key = text::LowerAscii(nick);
  platform::MutexLock lock(g_allowance_mutex);
  OfferAllowance& a = *allowance;
  auto it = a.nicks.find(key);
  if (it == a.nicks.end() && a.nicks.size() >= kRememberedNicks) {
    // Forget the nicks that have earned their whole allowance back: they start full again anyway.
    const uint32_t full = static_cast<uint32_t>(kPerNickBurst) * kPerNickEveryMs;
    for (auto old = a.nicks.begin(); old != a.nicks.end();)
      old = now - old->second.last >= full ? a.nicks.erase(old) : std::next(old);
  }
  bool allowed = false;
  if (it != a.nicks.end() || a.nicks.size() < kRememberedNicks) {
    NickAllowance& n = it != a.nicks.end() ? it->second : a.nicks[key];
    n.last = now;
    allowed = n.bucket.Take(now, kPerNickBurst, kPerNickEveryMs) && a.overall.Take(now, kOverallBurst, kOverallEveryMs);
  }
  if (allowed) {
    r.allowed = true;
    r.dropped_before = a.dropped;
    r.note = a.dropped > 0;
    a.dropped = 0;
  } else {
    r.first_drop = a.dropped == 0;
    ++a.dropped;
    ++a.dropped_total;
    // The note is written at the first drop of a pause and then at most once a second.
    r.note = r.first_drop || now - a.noted_at >= 1000;
    if (r.note) a.noted_at = now;
  }
  r.total = a.dropped_total;
  return r;
}

// ---- what is shown --------------------------------------------------------------------------------------

void Show(int window, int server, const std::string& text, uint32_t colour) {
  output::ShowText(window, text, server, colour);
}

// The scope of the address the server connection runs to.
AddressScope ServerScope(int server) {
  auto session = WindowTable::Get().Session(server);
  if (!session) return AddressScope::kPublic;
  auto socket = session->Socket();
  sockaddr_storage peer{};
  if (!socket || !socket->PeerAddress(&peer)) return AddressScope::kPublic;
  return ScopeOfText(platform::net::AddressText(peer));
}

std::string NameText(const Offer& o) { return "\"" + o.file_name + "\""; }

std::string_view ThingOffered(OfferKind kind) {
  switch (kind) {
    case OfferKind::kChess: return "a chess game (DCC CHESS)";
    case OfferKind::kReversi: return "a reversi game (DCC REVERSI)";
    case OfferKind::kMTalk: return "a voice call (DCC MTALK)";
    case OfferKind::kMwy: return "a conference (DCC MWY)";
    case OfferKind::kActiveXChat: return "an ActiveX chat (DCC ACTIVEXCHAT)";
    case OfferKind::kSecureChat: return "a DCC SECURECHAT";
    case OfferKind::kSslChat: return "a DCC SSLCHAT";
    default: return "a DCC CHAT";
  }
}

// The line an offer or handshake line is shown with, and whether the peer gets the rejection notice.
std::string Describe(std::string_view nick, const Offer& o, bool* reject_notice) {
  std::string n(nick);
  const std::string kind(KindWord(o.kind));
  if (IsFileOffer(o.kind)) {
    // A name that had to be made safe says so: what the peer wrote is not what would be stored.
    std::string out = n + " offers file " + NameText(o) + " (" + SizeText(o.size) + (o.name_changed ? ", name made safe)" : ")");
    if (o.form == OfferForm::kDirect) out += " from " + EndpointText(o.address, o.port);
    if (o.form == OfferForm::kIndirect) out += ", indirect: " + n + " asks us to listen";
    if (o.form == OfferForm::kPassive) out += ", passive: " + n + " asks us to listen";
    return out + " (DCC " + kind + "); " + std::string(kNotYet);
  }
  if (IsResumeLine(o.kind)) {
    const std::string file = o.file_name.empty() ? std::string("a file") : NameText(o);
    return n + " sent DCC " + kind + " for " + file + " at byte " + std::to_string(o.position) + " (port " +
           std::to_string(o.port) + "): no DCC transfer is waiting for it";
  }
  if (o.kind == OfferKind::kIndirect)
    return n + " sent DCC INDIRECT " + EndpointText(o.address, o.port) + ": no indirect DCC transfer is waiting for it";
  std::string out = n + " offers " + std::string(ThingOffered(o.kind));
  if (o.form == OfferForm::kPassive) {
    out += ", passive: " + n + " asks us to listen";
  } else {
    out += " from " + EndpointText(o.address, o.port);
  }
  if (NeedsMissingProgram(o.kind)) {
    *reject_notice = true;
    return out + ": not available on this system";
  }
  return out + "; " + std::string(kNotYet);
}

// Chat, game, voice and conference offers the settings turn away without a word.
bool DroppedBySettings(const Offer& o) {
  if (!IsChatOffer(o.kind)) return false;
  if (o.kind == OfferKind::kMTalk) return config::Cached(settings::kAutoVoice) == 0;
  return config::Cached(settings::kAutoChat) == 0;
}

// The first of the user's blocked-file masks the (safe) name matches; empty when none does.
std::string BlockingMask(const Offer& o) {
  if (!IsFileOffer(o.kind)) return "";
  for (const std::string& mask : commands::FileMasks())
    if (dispatch::MaskTest(o.file_name, mask, false)) return mask;
  return "";
}

}  // namespace

bool HandleDccLine(int server, std::string_view line, dispatch::DccLine kind) {
  // No send form asks the question yet, so an answer has nothing to act on.
  if (kind == dispatch::DccLine::kCapabilityAnswer) return true;
  const std::string nick(SenderOf(line));
  const ParsedOffer p = ParseOffer(CtcpRequestOf(line), ServerScope(server));
  if (p.ok() && DroppedBySettings(p.offer)) return true;

  const Ration r = TakeOffer(server, nick);
  if (r.note) platform::ini::WriteInt(config::PrefIni(), "Debug", "DccOffersDropped", static_cast<long long>(r.total));
  const config::StatusColours& colours = config::Colours();
  if (!r.allowed) {
    if (r.first_drop)
      Show(server, server,
           std::string(kMark) + "DCC offer flood (" + nick + " and others): further offers are dropped", colours.error);
    return true;
  }
  if (r.dropped_before > 0)
    Show(server, server,
         std::string(kMark) + "DCC offer flood: " + std::to_string(r.dropped_before) + " offers were dropped",
         colours.info);

  int where = dispatch::QueryWindowOf(server, nick);
  if (where < 0) where = server;
  if (!p.ok()) {
    Show(where, server, std::string(kMark) + "refused a DCC offer from " + nick + ": " + std::string(RefusalText(p.refusal)),
         colours.error);
    return true;
  }
  // A blocked name: one line, no reply to the sender.
  if (const std::string mask = BlockingMask(p.offer); !mask.empty()) {
    Show(where, server, config::Msg(1103, {mask}) + " (\"" + p.offer.file_name + "\" from " + nick +
                            ")\x02 - go to \x18/blockedfiles", colours.error);
    return true;
  }
  bool reject_notice = false;
  const std::string shown = Describe(nick, p.offer, &reject_notice);
  Show(where, server, std::string(kMark) + shown, reject_notice ? colours.error : colours.info);
  if (reject_notice && !nick.empty())
    sessions::Send(server, sessions::ProtocolLine("NOTICE " + nick, ":Request rejected !"));
  return true;
}

namespace {
dispatch::DccLineListeners::Id g_handler = 0;
}  // namespace

void InstallOfferHandler() {
  RemoveOfferHandler();
  g_handler = dispatch::DccLines().Add(
      [](int server, std::string_view line, dispatch::DccLine kind) { return HandleDccLine(server, line, kind); });
}

void RemoveOfferHandler() {
  if (g_handler != 0) dispatch::DccLines().Remove(g_handler);
  g_handler = 0;
}

}  // namespace vanta::dcc
