// The DCC subsystem's answer to the DCC lines the CTCP stage hands on (dispatch::DccLines()).
//
// Each offer is checked (dcc/offer.h) and shown as one line in the sender's query, or else the
// server window: what is offered, from where, or why it was refused. Accepting offers is not built
// yet, and the kinds that need programs this system lacks (chess, reversi, voice, the conference
// program, ActiveX) are refused with a notice to the peer. Nothing is started per offer.
//
// Offers are rationed per server window: kPerNickBurst from one nick at once, then one more every
// kPerNickEveryMs, and kOverallBurst from everyone together, then one every kOverallEveryMs. Offers
// beyond that are dropped: the server window says once that offers are being dropped and how many
// were when they are shown again, and "Debug"/"DccOffersDropped" of the preferences counts them.
#pragma once

#include <cstdint>
#include <string_view>

#include "dispatch/ctcp.h"

namespace vanta::dcc {

inline constexpr int kPerNickBurst = 5;
inline constexpr uint32_t kPerNickEveryMs = 2000;
inline constexpr int kOverallBurst = 10;
inline constexpr uint32_t kOverallEveryMs = 1000;
// Nicks whose allowance is remembered per server window; beyond that, offers from new nicks are
// dropped until old entries have earned their allowance back.
inline constexpr std::size_t kRememberedNicks = 256;

// Handles one DCC line of `server_window` (runs on its connection thread); true when it took it.
bool HandleDccLine(int server_window, std::string_view line, dispatch::DccLine kind);

// Subscribes HandleDccLine to dispatch::DccLines(); installing again replaces it.
void InstallOfferHandler();
void RemoveOfferHandler();

}  // namespace vanta::dcc
