// The setting of the fuzz targets that feed server lines to the dispatcher: a program directory of
// their own, the default options, numeric own addresses, a headless front end, the display port and
// the dispatcher installed on this thread; one server window without a socket. Include it from the
// target's one source file (it brings offline.h).
#pragma once

#include <string>
#include <string_view>

#include "config/file_set.h"
#include "config/options.h"
#include "core/frontend.h"
#include "dispatch/dispatcher.h"
#include "offline.h"
#include "output/show_text.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "scratch_dir.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace vanta_fuzz {

// Once per target; false when no scratch directory could be made.
inline bool SetUpHeadlessDispatcher(const char* name) {
  const std::string& home = ScratchDir(name);
  if (home.empty()) return false;
  vanta::platform::SetProgramDir(home);
  vanta::config::SetProfileName("Administrator");
  vanta::config::ResetOptionsToDefaults();
  UseNumericOwnAddresses();
  vanta::core::Install(vanta::core::MakeHeadless());
  vanta::output::InstallDisplayPort();
  vanta::platform::UiLoop::Get().BindToCurrentThread();
  vanta::dispatch::InstallDispatcher();
  return true;
}

// A server window "irc.fuzz" with its session; -1 when the table is full.
inline int MakeFuzzServer() {
  vanta::sessions::CreateRequest r;
  r.name = "irc.fuzz";
  r.kind = vanta::sessions::kServerWindow;
  r.session = vanta::sessions::MakeSession("irc.fuzz", 6667, "me", "me@example.invalid", "Fuzz");
  return vanta::sessions::WindowTable::Get().Create(r);
}

// Dispatches `text` line by line (split after each LF), each line after `frame`.
inline void DispatchLines(int server, std::string_view text, const std::string& frame = {}) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = lf == std::string_view::npos ? text : text.substr(0, lf + 1);
    vanta::dispatch::Dispatch(server, frame + std::string(line));
    text.remove_prefix(line.size());
  }
}

}  // namespace vanta_fuzz
