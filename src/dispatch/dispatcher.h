// The server line dispatcher: every complete line a server sends goes through Dispatch on that
// server's connection thread. A fixed pipeline of early consumers (address book, plug-ins, the
// built-in registration and CTCP handlers, the user's event scripts) may take the line first; then it
// is parsed into a ParsedLine and numeric replies go to HandleNumeric, commands (JOIN, PART, MODE,
// PRIVMSG ...) update windows and nick lists and show formatted text, and the few prefix-less lines
// (PING, ERROR, IRCX notices) are answered or shown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/listener_list.h"
#include "core/parsed_line.h"

namespace vanta::dispatch {

// The places in the pipeline where later subsystems take part (the address book, plug-ins, the CTCP
// replies, the event engine, the ignore and watch lists, the lag measurement). Each is a list of
// listeners, empty until a subsystem subscribes; a consuming stage stops at the first listener that
// answers true. Listeners run on the connection thread of the line, with no lock held.
struct DispatchListeners {
  // Pipeline, first: every line (raw, line end included), for the user address book.
  core::ListenerList<void(int server_window, std::string_view line)> every_line;
  // Pipeline: the plug-in libraries; true consumes the line.
  core::ListenerList<bool(int server_window, std::string_view line)> plugins;
  // Pipeline, right after the registration stage: CTCP replies and DCC offers; true consumes.
  core::ListenerList<bool(int server_window, std::string_view line)> ctcp;
  // Pipeline: the event engine (line end included); true stops the line there.
  core::ListenerList<bool(int server_window, std::string_view line)> events;
  // JOIN: blacklist, auto-op and auto-voice checks for the joining user (line without line end).
  core::ListenerList<void(int server_window, std::string_view line)> join;
  // PRIVMSG and NOTICE: the ignore list; true ends the handling silently.
  core::ListenerList<bool(int server_window, std::string_view line)> ignored;
  // PRIVMSG and NOTICE not ignored: the not-talk alert.
  core::ListenerList<void(int server_window, std::string_view line)> message;
  // A CTCP PING reply (a NOTICE): the lag measurement.
  core::ListenerList<void(int server_window, const core::ParsedLine& line)> ping_reply;
};
DispatchListeners& Listeners();

// What the dispatcher asks of the commands. Installed at start-up before any connection thread runs,
// never changed afterwards (tests excepted).
struct DispatcherHooks {
  // The secure-message cipher over raw bytes with a window's key; nullopt when it cannot run.
  std::function<std::optional<std::string>(std::string_view key, std::string_view data, bool decrypt)> cipher;
};
DispatcherHooks& GetDispatcherHooks();

// Dispatches one server line (line end included) received by `server_window`. Returns true when a
// stage consumed or handled the line, false when the window is not valid.
bool Dispatch(int server_window, std::string_view line);

// The channel window of `server` with that name, and its query window named exactly `nick`; -1 when
// there is none.
int ChannelWindowOf(int server_window, std::string_view name);
int QueryWindowOf(int server_window, std::string_view nick);

// Makes Dispatch the connection threads' line handler, makes the CTCP stage (dispatch/ctcp.h) part of
// its pipeline and installs the nick-list access the formatter uses. Called once at start-up.
void InstallDispatcher();

// ---- secure messages ----
// The 16-byte marker that starts a key offer and its acknowledgement.
inline constexpr std::string_view kSecureKeyMarker = "\x03-SECUREMSGKEY-\x03";
inline constexpr std::size_t kSecureKeySize = 128;
// Key offers a server's users may make: kKeyOfferBurst are answered at once, then one more each
// kKeyOfferEveryMs. An offer beyond that writes no key file and sends no acknowledgement; its query
// window says it was refused. So a flood of offers from many nicks cannot fill the program
// directory with key files nor the send queue with acknowledgements.
inline constexpr int kKeyOfferBurst = 5;
inline constexpr uint32_t kKeyOfferEveryMs = 30000;
// The two-character form of cipher output that travels in a message: "!!" for 00, two double
// quotes for CR, "##" for LF, "$$" for 01, "%" and the byte itself for any other byte.
std::string EncodeSecureBytes(std::string_view bytes);
// The reverse; nullopt when the text is not in that form.
std::optional<std::string> DecodeSecureBytes(std::string_view text);
// Encrypts a message text for a secured window with its key (the own side of a secured query);
// nullopt without the cipher.
std::optional<std::string> EncryptSecureMessage(std::string_view key, std::string_view text);
// Writes a window's key to "DYN/<window name>-HH-MM-SS.KEY" in the program directory (the name made
// safe for a file name). Returns the path, "" when it could not be written.
std::string SaveSecureKey(std::string_view window_name, std::string_view key);

}  // namespace vanta::dispatch
