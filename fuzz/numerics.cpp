// Arbitrary server lines through the parser, the built-in registration stage and the numeric
// handler, with a headless front end: a server window with a channel and a query window. No
// crash, no hang, and the channel's names and topic, and the network's name, stay within their limits.
// Input layout: byte 0 sets the session flags (bit 0 registered, bit 1 IRCX, bit 2 show
// numerics), byte 1 the raw display mode; the rest is split into lines at LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/file_set.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/network_name.h"
#include "dispatch/numerics.h"
#include "core/parsed_line.h"
#include "dispatch/registration.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "offline.h"
#include "scratch_dir.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "core/frontend.h"
#include "output/show_text.h"

namespace {

using vanta::sessions::WindowTable;

int g_server = -1, g_channel = -1;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Setup() {
  const std::string& dir = vanta_fuzz::ScratchDir("numerics");
  if (dir.empty()) return false;
  vanta::platform::SetProgramDir(dir);
  const std::string pref = vanta::config::PrefIni();
  vanta::platform::ini::WriteString(pref, "General", "AlternateNick", "alt");
  vanta::platform::ini::WriteString(pref, "General", "ShowJoin", "0");
  vanta_fuzz::UseNumericOwnAddresses();
  vanta::core::Install(vanta::core::MakeHeadless());
  vanta::output::InstallDisplayPort();
  vanta::platform::UiLoop::Get().BindToCurrentThread();
  return true;
}

// Fresh windows for every input, so an input's outcome does not hang on the inputs before it (a
// finding replays alone) and no state piles up from run to run.
bool MakeWindows() {
  auto& table = WindowTable::Get();
  table.ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  vanta::sessions::CreateRequest r;
  r.name = "irc.fuzz";
  r.kind = vanta::sessions::kServerWindow;
  r.session = vanta::sessions::MakeSession("irc.fuzz", 6667, "me", "me@example.invalid", "Fuzz");
  g_server = table.Create(r);
  vanta::sessions::CreateRequest c;
  c.name = "#c";
  c.kind = vanta::sessions::kChannelWindow;
  c.owning_server = g_server;
  g_channel = table.Create(c);
  vanta::sessions::CreateRequest q;
  q.name = "bob";
  q.kind = vanta::sessions::kQueryWindow;
  q.owning_server = g_server;
  table.Create(q);
  return g_server >= 0 && g_channel >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 2 || !MakeWindows()) return 0;
  auto s = WindowTable::Get().Session(g_server);
  if (!s) return 0;
  s->registered.store(data[0] & 1);
  s->ircx.store((data[0] >> 1) & 1);
  s->show_numerics.store((data[0] >> 2) & 1);
  // Written only when it changes: every write makes the settings caches load again.
  static int raw_mode = -1;
  if (raw_mode != data[1] % 5) {
    raw_mode = data[1] % 5;
    vanta::platform::ini::WriteString(vanta::config::PrefIni(), "Appearance", "RAWSERVER", std::to_string(raw_mode));
  }
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  vanta::core::ParsedLine pl;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\n');
    std::string line(rest.substr(0, cut == std::string_view::npos ? rest.size() : cut + 1));
    rest.remove_prefix(line.size());
    pl.Clear();
    pl.raw[0] = pl.raw[1] = pl.raw[2] = line;
    if (vanta::dispatch::RegistrationStage(g_server, pl)) continue;
    if (vanta::core::ParseLine(line, &pl) == 1 && pl.kind == vanta::core::ParsedLine::kNumeric) {
      s->numeric_pending.store(s->show_numerics.load());
      vanta::dispatch::HandleNumeric(g_server, pl);
    }
  }
  vanta::platform::UiLoop::Get().RunOnce(0);
  Check(vanta::dispatch::Topic(g_channel).size() < vanta::dispatch::kTopicSize);
  Check(vanta::dispatch::PendingNames(g_server, g_channel).size() <= vanta::dispatch::kNamesBudget);
  // The own nick as the server gives it is kept as long as a server line's nick field.
  Check(s->Get(&vanta::sessions::ServerSession::nick).size() < vanta::core::ParsedLine::kNickSize);
  // The network a 005 reply names is kept short and without control bytes.
  const std::string network = vanta::dispatch::NetworkName(g_server);
  Check(network.size() <= 30);
  for (char c : network) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  WindowTable::Get().ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  return 0;
}
