// Arbitrary server lines through the whole dispatcher: a headless front end, one server window
// without a socket, and the input split into lines at LF so sequences (join, mode, nick, kick ...)
// meet state left by earlier lines. Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "headless_dispatcher.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = vanta_fuzz::SetUpHeadlessDispatcher("dispatch");
  if (!ready) std::abort();
  auto& table = vanta::sessions::WindowTable::Get();
  table.ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  const int server = vanta_fuzz::MakeFuzzServer();
  if (server < 0) return 0;
  vanta_fuzz::DispatchLines(server, std::string_view(reinterpret_cast<const char*>(data), size));
  vanta::platform::UiLoop::Get().RunOnce(0);
  // Leaves nothing behind: a run that ends with as many blocks freed as allocated spares libFuzzer
  // its leak scan.
  table.ResetForTests();
  vanta::platform::UiLoop::Get().Reset();
  return 0;
}
