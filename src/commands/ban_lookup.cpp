/*
 * Bans of nicks with unknown addresses wait in a list attached to the server session until an
 * address for that nick is learnt. BanWhenAddressKnown queues the ban and sends "USERHOST nick".
 * AddressLearnt is subscribed to dispatch::LearntAddresses by InstallBanLookups; it takes every
 * waiting ban for that nick out of the list and sends the MODE +b, then the KICK when one was
 * asked for. Entries older than kBanLookupWaitMs are dropped whenever either side goes through the
 * list, and protocol lines are always sent after the list's mutex is released.
 */
#include "commands/ban_lookup.h"

#include <atomic>
#include <string>
#include <vector>

#include "commands/outgoing.h"
#include "config/setting.h"
#include "dispatch/ban_mask.h"
#include "dispatch/registration.h"
#include "dispatch/settings.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "sessions/attachments.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"

namespace vanta::commands {

namespace {

struct WaitingBan {
  std::string nick;
  std::string channel;
  bool kick = false;
  std::string reason;
  int echo = -1;
  uint32_t asked = 0;  // platform::Ticks() when the question went out
};

// The bans of one connection waiting for an address.
struct WaitingBans {
  platform::Mutex mu;  // a leaf: held only to look at or change the list
  std::vector<WaitingBan> list VANTA_GUARDED_BY(mu);
};

// Unsigned subtraction still measures correctly across a tick wraparound: asked 4294967000 and now
// 1000 give 1296 ms, which has not expired.
bool Expired(const WaitingBan& b, uint32_t now) { return now - b.asked > kBanLookupWaitMs; }

void AddressLearnt(int server, const dispatch::UserAddress& who) {
  auto session = sessions::WindowTable::Get().Session(server);
  if (!session || who.host.empty()) return;
  auto waiting = sessions::FindAttachment<WaitingBans>(*session);
  if (!waiting) return;
  std::vector<WaitingBan> due;
  {
    platform::MutexLock lock(waiting->mu);
    const uint32_t now = platform::Ticks();
    std::vector<WaitingBan> keep;
    // One pass drops expired entries and takes every entry for this nick, so bans of the same nick
    // in two channels both go out.
    for (WaitingBan& b : waiting->list) {
      if (Expired(b, now)) continue;
      if (text::EqualsNoCase(b.nick, who.nick)) due.push_back(std::move(b));
      else keep.push_back(std::move(b));
    }
    waiting->list = std::move(keep);
  }
  // Sending waits until the lock is released, so the list's mutex stays a leaf.
  if (due.empty()) return;
  const std::string mask = BanMaskOf(who);
  for (const WaitingBan& b : due) {
    // When the MODE line cannot be sent, its kick is skipped too, so no kick goes out without its
    // ban.
    if (!SendLine(server, "MODE " + b.channel + " +b " + mask, b.echo)) continue;
    if (b.kick) SendLine(server, "KICK " + b.channel + " " + b.nick + " :" + b.reason, b.echo);
  }
}

std::atomic<dispatch::AddressListeners::Id> g_listener{0};

}  // namespace

bool IsBanMask(std::string_view word) { return word.find_first_of("!@*?") != std::string_view::npos; }

std::string BanMaskOf(dispatch::UserAddress who) {
  // An address without a user part gets "*" there, so the mask still has a user field.
  if (who.user.empty()) who.user = "*";
  return dispatch::BanMask(who, config::Read(dispatch::settings::kBanType));
}

bool BanWhenAddressKnown(int server, int echo, std::string_view channel, std::string_view nick, bool kick,
                         std::string_view reason) {
  auto session = sessions::WindowTable::Get().Session(server);
  // With no listener subscribed, an answer would never be acted on, so the caller is told to ban
  // by itself.
  if (!session || g_listener.load() == 0) return false;
  auto waiting = sessions::Attachment<WaitingBans>(*session);
  {
    platform::MutexLock lock(waiting->mu);
    const uint32_t now = platform::Ticks();
    std::erase_if(waiting->list, [now](const WaitingBan& b) { return Expired(b, now); });
    // The limit is counted after expired entries are purged; at kMaxWaitingBans (50) waiting bans,
    // the question is not asked.
    if (waiting->list.size() >= kMaxWaitingBans) return false;
    waiting->list.push_back({std::string(nick), std::string(channel), kick, std::string(reason), echo, now});
  }
  // The entry is queued before USERHOST goes out, so a quick reply still finds it. On failure,
  // every waiting entry for this nick is removed, including earlier ones for other channels.
  if (SendLine(server, "USERHOST " + std::string(nick), echo)) return true;
  platform::MutexLock lock(waiting->mu);
  std::erase_if(waiting->list, [&](const WaitingBan& b) { return text::EqualsNoCase(b.nick, nick); });
  return false;
}

void InstallBanLookups() {
  // Removing first means repeated installs leave exactly one subscription.
  RemoveBanLookups();
  g_listener.store(dispatch::LearntAddresses().Add(AddressLearnt));
}

void RemoveBanLookups() {
  // exchange(0) lets only one caller see the old id, so the listener is removed at most once.
  if (const auto id = g_listener.exchange(0); id != 0) dispatch::LearntAddresses().Remove(id);
}

bool BanLookupsInstalled() { return g_listener.load() != 0; }

}  // namespace vanta::commands
