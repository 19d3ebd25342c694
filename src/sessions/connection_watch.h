// Watching a server connection that is up: the registration must end in the server's welcome in
// time, a connection that has gone quiet is checked with a PING of our own, and one whose answer does
// not come in time is ended (the reconnect rules then apply). The round trip of that PING is kept on
// the session as its lag. And the pause before a reconnect, which grows while attempts keep failing.
//
// Limits, in seconds, read from "MoreOptions" at each check: "RegisterTimeout" (default 60) from the
// registration lines to the welcome; "PingIdle" (60) of silence before our PING; "PingTimeout" (180)
// for its answer; "ReconnectResetAfter" (60) of registered connection before failures are forgotten;
// "ReconnectDelayMax" (300), the longest pause between attempts.
#pragma once
#include <cstdint>
#include <string_view>

namespace vanta::sessions {

struct ServerSession;

// The server window's timer that runs the checks once a second.
inline constexpr int kWatchTimer = 108;

// Server window n has sent its registration lines: the registration clock starts and the checks run
// until the connection ends.
void WatchConnection(int n);

// Data arrived on the session's connection.
void NoteReceived(ServerSession& s);

// Looks at one received line (line end included) before it is dispatched: notes the server's welcome
// and takes the answer to our own PING, storing the lag. True when the line was that answer (it is
// not dispatched).
bool TakeOwnPingAnswer(ServerSession& s, std::string_view line);

// The connection has ended. True when it counts as failed for the back-off: it never got the
// welcome, or its registration did not last (see "ReconnectResetAfter"); a lasting one resets the
// count of failed attempts.
bool EndedTooSoon(ServerSession& s);

// The pause before the next attempt after `failed` attempts in a row: 1 s while none failed, then
// doubling from 1 s with up to a quarter added at random, at most "ReconnectDelayMax".
uint32_t ReconnectPauseMs(int failed);

}  // namespace vanta::sessions
