// The name a server gives its network ("NETWORK=" in its 005 replies), kept with the session: the
// front ends tell windows of different networks apart by it.
#pragma once
#include <string>
#include <string_view>

#include "sessions/server_session.h"

namespace vanta::dispatch {

// Takes the network name from the parameters of a 005 reply when they carry one.
void NoteSupportedTokens(sessions::ServerSession& session, std::string_view params);
// The network of a server window's session ("" when the server did not say, or for no session).
// At most 30 characters, formatting codes and control bytes removed.
std::string NetworkName(int server_window);

}  // namespace vanta::dispatch
