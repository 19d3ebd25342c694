/*
 * Shows each problem with the program's files to the user at most once per key. A mutex-guarded
 * set of keys filters out repeats, and each new line is posted to the user-interface loop to be
 * shown in the error colour. The INI reader's damage hook feeds into it.
 */
#include "config/file_problems.h"

#include <set>
#include <string>

#include "config/status_colours.h"
#include "core/display_port.h"
#include "platform/ini_damage.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"

namespace vanta::config {

namespace {

platform::Mutex g_mutex;
std::set<std::string, std::less<>> g_said VANTA_GUARDED_BY(g_mutex);

}  // namespace

void SayFileProblem(std::string_view key, std::string_view text) {
  {
    platform::MutexLock lock(g_mutex);
    // The second value from emplace is false when the key is already in the set, so a repeat
    // returns before anything is posted.
    if (!g_said.emplace(key).second) return;
  }
  // The text is copied into the lambda because the view may not outlive this call.
  platform::UiLoop::Get().Post([line = std::string(text)] { core::ShowLine(0, line, Colours().error); });
}

void InstallFileProblemReports() {
  platform::ini::SetDamageReport([](std::string_view path, std::string_view what) {
    if (what.starts_with(platform::ini::kNotRead)) {
      what.remove_prefix(platform::ini::kNotRead.size());
      // Both branches use the key "damage <resolved path>", so only the first report for a file is
      // shown, whether "not read" or "damaged".
      SayFileProblem("damage " + platform::ResolvePath(path),
                     "\"" + std::string(path) + "\" is not read: " + std::string(what) + ".");
      return;
    }
    SayFileProblem("damage " + platform::ResolvePath(path),
                   "\"" + std::string(path) + "\" is damaged: " + std::string(what) + " passed over; the rest was read.");
  });
}

}  // namespace vanta::config
