// CTCP: the automatic replies to VERSION, CLIENTINFO, FINGER, PING and TIME requests, SOUND
// requests, ICQ number requests and their answers, the hand-over of DCC offers, and the lag
// measured from the replies to the user's own PING requests.
//
// The stage is one of the dispatcher's built-in handlers: it sees every line after the
// registration handlers and before the user's event scripts (unless the user's bypass list names
// the line). Requests it does not consume go on to the event scripts and the dispatcher, which
// shows them.
//
// Automatic answers are rationed per server window: kAutoReplyBurst at once, then one more each
// kAutoReplyEveryMs. A request beyond that gets no answer and no notification; the server window
// says once that answers are paused, and how many requests went unanswered when they resume. So a
// CTCP flood from many nicks neither gets the client disconnected for flooding nor holds the
// user's own lines behind a queue of replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/listener_list.h"

namespace vanta::dispatch {

inline constexpr int kAutoReplyBurst = 4;
inline constexpr uint32_t kAutoReplyEveryMs = 1000;

// Offers the line (as received, line end included) to the CTCP stage; true when the stage
// consumed it. Runs on the connection thread of `server_window`.
bool CtcpStage(int server_window, std::string_view line);

// The reply to one of the user's own PING requests arrived from `nick`: when a request to that
// nick is pending, shows the lag in the server window, keeps it (LastLag) and raises
// "OnPINGReply" with "<nick> <seconds>". A nick never pinged changes nothing.
void CtcpPingReply(int server_window, std::string_view nick);

// The lag last measured on a server window's connection.
struct LagReading {
  std::string nick;       // whom the PING went to
  uint32_t seconds = 0;   // whole seconds, as shown and as "OnPINGReply" gives it
  uint32_t millis = 0;    // the same with its milliseconds
  uint32_t measured = 0;  // platform::Ticks() when the reply arrived
};
std::optional<LagReading> LastLag(int server_window);

// Plays a sound a peer or the user asked for. `file` is a name, never a path: only its plain name
// is looked up, in "FilesDir", "SoundDir" and "MEDIA" of the program directory, and only a regular
// file is played. A leading "?" asks not to list a file already waiting. Device names ("/con",
// "\aux", ...) are refused with the protection notice. A file not found is reported in `window`
// (when valid) and raises "SoundError" with "<nick> <file>". Nothing happens when the sound player
// is not open.
void PlayRequestedSound(std::string_view file, std::string_view nick, int window, int server_window);
// An alert sound the user chose in a setting: the file (a path, or a name in the sound folders)
// when a player exists and it is found, else the default beep.
void PlaySoundOrBeep(std::string_view file);

// DCC lines the stage hands to the DCC subsystem. Each listener answers true when it took the line
// (it copies what it keeps before it returns); a line none takes is shown by the dispatcher, as a
// file offer is when "AutoFile" is 0.
enum class DccLine {
  kCapabilityAnswer,  // "\x1cSEND-TSEND": a peer understands TSEND and CSEND
  kIndirect,          // "DCC INDIRECT"
  kFileOffer,         // "DCC SEND", "DCC TSEND", "DCC CSEND"
  kResumeAccepted,    // "DCC ACCEPT", "DCC TACCEPT", "DCC TFIXACCEPT"
  kResumeRequest,     // "DCC RESUME", "DCC TRESUME", "DCC TFIX"
  kChatOffer,         // "DCC CHAT", "SECURECHAT", "SSLCHAT", "MTALK", "MWY", "CHESS", "REVERSI", "ACTIVEXCHAT"
};
using DccLineListeners = core::ListenerList<bool(int server_window, std::string_view line, DccLine kind)>;
DccLineListeners& DccLines();

// What an ICQ number a peer sends back is for (set by the ICQ commands before they ask a peer):
// 0 show it, 1 look the account up, 2 send the prepared message, 3 ask for a message and send it.
// The messaging service itself is not available on this system: 1 to 3 report that.
void SetPendingIcqAction(int action);
int PendingIcqAction();

// The VERSION reply's text between the CTCP bytes: this program, its version and "Linux".
std::string VersionText();

// Makes the stage and the lag measurement part of the dispatcher (Listeners().ctcp and
// .ping_reply). Installing again replaces them; RemoveCtcpStage takes them out (tests).
void InstallCtcpStage();
void RemoveCtcpStage();

}  // namespace vanta::dispatch
