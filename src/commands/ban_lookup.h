// A ban of a nick whose address the user address book does not know yet: the server is asked for it
// ("USERHOST nick") and the ban, built with the ban-mask setting, goes out when the reply tells the
// address; "/kb" kicks right after its ban. A question unanswered for kWaitMs is forgotten (the nick
// was not on the server), and at most kMaxWaiting bans wait per connection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dispatch/ban_mask.h"

namespace vanta::commands {

inline constexpr uint32_t kBanLookupWaitMs = 30000;

// True when a word of "/ban" is a mask already (it has "!", "@", "*" or "?"), not a nick.
bool IsBanMask(std::string_view word);
// The ban mask of a known address in the form of the ban-mask setting ("General"/"BanType").
std::string BanMaskOf(dispatch::UserAddress who);
inline constexpr std::size_t kMaxWaitingBans = 50;

// Asks server window `server` for `nick`'s address and keeps the ban of `channel` (with a kick for
// `reason` when `kick`) until the answer comes; errors of the lines sent show in `echo`. False when
// the question could not be asked (no connection, too many waiting): the caller bans as it can.
bool BanWhenAddressKnown(int server, int echo, std::string_view channel, std::string_view nick, bool kick,
                         std::string_view reason);

// Subscribes to the addresses the replies tell (dispatch::LearntAddresses); installing again replaces it.
void InstallBanLookups();
void RemoveBanLookups();
bool BanLookupsInstalled();

}  // namespace vanta::commands
