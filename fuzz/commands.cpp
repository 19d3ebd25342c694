// Typed input through SplitInput and ExecuteLine in every window kind of a headless program whose
// server window counts as connected but has no socket (what is sent goes nowhere, and the send paths
// run as they would): no crash, no hang, and no line leaves with a break inside.
// Input layout: byte 0 picks the window and the say-literally flag, the rest is the typed text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/command_text.h"
#include "commands/execute_line.h"
#include "commands/page_commands.h"
#include "commands/user_data.h"
#include "config/catalogue.h"
#include "config/file_set.h"
#include "core/frontend.h"
#include "offline.h"
#include "output/show_text.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "scratch_dir.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/escapes.h"

namespace {

using vanta::sessions::WindowTable;

bool Setup() {
  const std::string& dir = vanta_fuzz::ScratchDir("commands");
  if (dir.empty()) return false;
  vanta::platform::SetProgramDir(dir);
  vanta::config::SetProfileName("Administrator");
  vanta_fuzz::UseNumericOwnAddresses();
  vanta::core::Install(vanta::core::MakeHeadless());
  vanta::output::InstallDisplayPort();
  vanta::platform::UiLoop::Get().BindToCurrentThread();
  vanta::commands::InstallUserDataCommands();  // the address book, notes, "/_set ", "/debug "
  vanta::commands::InstallPageCommands();  // "/preferences" and the colour words parse typed lines
  return true;
}

// Commands that would start a connection or a name look-up are left out: their thread outlives the
// input and slows every run down (offline.h keeps it off the network anyway). Typed text loses its NUL bytes
// before it becomes lines, so "/reco<NUL>nnect" is a /reconnect: look at the text without them.
bool Connects(std::string_view text) {
  std::string decoded;
  for (char c : text)
    if (c != '\0') decoded += c;
  for (int round = 0; round < 8; ++round) {
    std::string next = vanta::text::DecodeHexEscapes(decoded);
    if (next == decoded) break;
    decoded = std::move(next);
  }
  for (char& c : decoded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return decoded.find("server") != std::string::npos || decoded.find("reconnect") != std::string::npos ||
         decoded.find("/dns") != std::string::npos;
}

int Make(const char* name, int kind, int owner, std::shared_ptr<vanta::sessions::ServerSession> s = nullptr) {
  vanta::sessions::CreateRequest r;
  r.name = name;
  r.kind = kind;
  r.owning_server = owner;
  r.session = std::move(s);
  r.joined = true;
  return WindowTable::Get().Create(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 1 || size > 30000) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (Connects(text)) return 0;
  auto& table = WindowTable::Get();
  table.ResetForTests();
  const int server = Make("irc.fuzz", vanta::sessions::kServerWindow, -1,
                          vanta::sessions::MakeSession("irc.fuzz", 6667, "me", "me@fuzz.invalid", "Fuzz"));
  // Text for a server that is not connected is refused before it reaches the send paths.
  if (auto s = table.Session(server)) s->connected.store((data[0] & 0x40) ? 0 : 1);
  const int channel = Make("#chan", vanta::sessions::kChannelWindow, server);
  const int query = Make("bob", vanta::sessions::kQueryWindow, server);
  const int dcc = Make("peer", vanta::sessions::kDccWindow, server);
  const int windows[] = {server, channel, query, dcc};
  const int window = windows[data[0] % 4];
  if (data[0] & 0x10) table.Slot(query)->secure_message.store(1);
  vanta::commands::TypeInput(window, text, (data[0] & 0x20) != 0);
  // The UI thread's part until the line's threads are done (10 s at most): what they ask of it, and what
  // they post to it. Waiting on the threads themselves, not on the loop, ends the wait as soon as the
  // last one is done.
  auto& loop = vanta::platform::UiLoop::Get();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    loop.RunOnce(0);
  } while (!vanta::platform::WaitForThreads(1) && std::chrono::steady_clock::now() < until);
  loop.RunOnce(0);
  table.ResetForTests();
  // Every line's alias thread adds its id to the thread registry and thread ids only grow here: without
  // this the registry, rewritten whole at each start of a thread, slows each run down a bit more.
  vanta::platform::ini::DeleteSection("dyn/thread.ini", "ids");
  return 0;
}
