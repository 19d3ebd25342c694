// CTCP requests and replies through the CTCP stage and the lag measurement. The first input byte
// picks how the rest is framed (a private request, a channel request, a reply, or a whole line
// as received); the rest is split into lines at LF, so a line meets the state earlier ones left (the
// ration of answers, pending pings, the ICQ action). A pending ping for the sender is recorded
// first, so PING replies reach the lag arithmetic. Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "dispatch/ctcp.h"
#include "dispatch/pending_pings.h"
#include "headless_dispatcher.h"
#include "platform/paths.h"
#include "platform/sound_player.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

namespace {

void Setup() {
  if (!vanta_fuzz::SetUpHeadlessDispatcher("ctcp")) std::abort();
  // Sound requests look their file up for real; the player itself cannot start, so nothing plays.
  vanta::platform::EnsureDir(vanta::platform::ResolvePath("SOUND"));
  std::ofstream(vanta::platform::ResolvePath("SOUND") + "/a.wav") << "RIFF";
  vanta::platform::SetSoundPlayerProgramForTests("/nonexistent/vanta-fuzz-player");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size == 0) return 0;
  auto& table = vanta::sessions::WindowTable::Get();
  table.ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  const int server = vanta_fuzz::MakeFuzzServer();
  if (server < 0) return 0;
  vanta::dispatch::RecordPendingPing(table.Session(server), "bob");
  static const char* const kFrames[] = {":bob!b@h PRIVMSG me :\x01", ":bob!b@h PRIVMSG #c :\x01",
                                        ":bob!b@h NOTICE me :\x01", ""};
  const std::string frame = kFrames[data[0] % 4];
  vanta::dispatch::SetPendingIcqAction(data[0] / 4 % 4);
  // Through the whole dispatcher: the stage, then what shows the requests it leaves.
  vanta_fuzz::DispatchLines(server, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), frame);
  vanta::platform::UiLoop::Get().RunOnce(0);
  table.ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  return 0;
}
