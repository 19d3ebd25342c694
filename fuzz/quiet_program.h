// A private program directory with the quiet script host installed (no windows, nothing shown or
// run), for fuzz targets that drive the script layer's files.
#pragma once

#include <memory>
#include <string>

#include "platform/paths.h"
#include "scratch_dir.h"
#include "script/host.h"

namespace vanta_fuzz {

// The program directory for `name`, set up on the first call; "" when none could be made.
inline const std::string& QuietProgramDir(const char* name) {
  static const std::string& dir = ScratchDir(name);
  static const bool ready = [] {
    if (dir.empty()) return false;
    vanta::platform::SetProgramDir(dir);
    vanta::script::InstallHost(std::make_shared<vanta::script::QuietHost>(dir));
    return true;
  }();
  static const std::string none;
  return ready ? dir : none;
}

}  // namespace vanta_fuzz
