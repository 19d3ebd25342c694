/*
 * Judges a window by its kind, then its owning server's session connected flag, then, for
 * channels, the slot's active flag.
 */
#include "sessions/talk_state.h"

#include "sessions/window_table.h"

namespace vanta::sessions {

TalkState WindowTalkState(int n) {
  auto& table = WindowTable::Get();
  const int kind = table.Kind(n);
  if (kind != kServerWindow && kind != kChannelWindow && kind != kQueryWindow) return TalkState::kNone;
  auto session = table.Session(table.OwningServer(n));
  if (!session || !session->connected.load()) return TalkState::kDisconnected;
  if (kind == kChannelWindow) {
    auto slot = table.Slot(n);
    // A channel whose slot cannot be looked up also counts as not joined.
    if (!slot || !slot->active.load()) return TalkState::kNotJoined;
  }
  return TalkState::kConnected;
}

}  // namespace vanta::sessions
