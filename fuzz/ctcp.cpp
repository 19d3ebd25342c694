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

#include "config/file_set.h"
#include "config/options.h"
#include "core/frontend.h"
#include "dispatch/ctcp.h"
#include "dispatch/dispatcher.h"
#include "dispatch/pending_pings.h"
#include "offline.h"
#include "output/show_text.h"
#include "platform/paths.h"
#include "platform/sound_player.h"
#include "platform/ui_loop.h"
#include "scratch_dir.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace {

void Setup() {
  const std::string& home = vanta_fuzz::ScratchDir("ctcp");
  if (home.empty()) std::abort();
  vanta::platform::SetProgramDir(home);
  vanta::config::SetProfileName("Administrator");
  vanta::config::ResetOptionsToDefaults();
  vanta_fuzz::UseNumericOwnAddresses();
  vanta::core::Install(vanta::core::MakeHeadless());
  vanta::output::InstallDisplayPort();
  vanta::platform::UiLoop::Get().BindToCurrentThread();
  vanta::dispatch::InstallDispatcher();
  // Sound requests look their file up for real; the player itself cannot start, so nothing plays.
  vanta::platform::EnsureDir(vanta::platform::ResolvePath("SOUND"));
  std::ofstream(vanta::platform::ResolvePath("SOUND") + "/a.wav") << "RIFF";
  vanta::platform::SetSoundPlayerProgramForTests("/nonexistent/vanta-fuzz-player");
}

int MakeServer() {
  vanta::sessions::CreateRequest r;
  r.name = "irc.fuzz";
  r.kind = vanta::sessions::kServerWindow;
  r.session = vanta::sessions::MakeSession("irc.fuzz", 6667, "me", "me@example.invalid", "Fuzz");
  return vanta::sessions::WindowTable::Get().Create(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size == 0) return 0;
  auto& table = vanta::sessions::WindowTable::Get();
  table.ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  const int server = MakeServer();
  if (server < 0) return 0;
  vanta::dispatch::RecordPendingPing(table.Session(server), "bob");
  static const char* const kFrames[] = {":bob!b@h PRIVMSG me :\x01", ":bob!b@h PRIVMSG #c :\x01",
                                        ":bob!b@h NOTICE me :\x01", ""};
  const std::string frame = kFrames[data[0] % 4];
  vanta::dispatch::SetPendingIcqAction(data[0] / 4 % 4);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = lf == std::string_view::npos ? rest : rest.substr(0, lf + 1);
    // Through the whole dispatcher: the stage, then what shows the requests it leaves.
    vanta::dispatch::Dispatch(server, frame + std::string(line));
    rest.remove_prefix(line.size());
  }
  vanta::platform::UiLoop::Get().RunOnce(0);
  table.ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  return 0;
}
