// Whether the user can talk in a window right now, and if not, why: the front ends mark such windows
// (window list, title), and text typed in one is refused with the reason instead of being echoed as
// if it had been sent.
#pragma once

namespace vanta::sessions {

enum class TalkState {
  kNone,          // not a window of a server (DCC windows, no window)
  kConnected,     // its server is connected (and a channel is joined)
  kDisconnected,  // its server is not connected
  kNotJoined,     // a channel the user left or was kicked from; the server is connected
};

// The state of window n, from its server session's connected flag and a channel's joined (active)
// flag. Any thread.
TalkState WindowTalkState(int n);

}  // namespace vanta::sessions
