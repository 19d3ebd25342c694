// Errors of a server connection stay visible: a failed connect, a failed secure handshake and a lost
// connection are shown in the server window and, when the user is looking at another window, a copy
// there too (after the server's name in brackets when that window belongs to another server).
#pragma once
#include <cstdint>
#include <string_view>

namespace vanta::sessions {

// Shows `text` in server window n in `colour` and echoes it to the active window as above. Any thread
// (no lock held: the lines are shown synchronously). Within one outage (from the first failure until
// the server welcomes the connection again, or the user connects anew) each window shows a text once:
// the retries of a reconnect do not repeat it.
void ShowConnectionError(int n, std::string_view text, uint32_t colour);

struct ServerSession;
// The outage of the session is over (a welcome came, or the user starts a connection): the next
// failure is shown again.
void EndOutage(ServerSession& s);

}  // namespace vanta::sessions
