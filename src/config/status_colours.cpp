#include "config/status_colours.h"

#include "config/file_set.h"

namespace vanta::config {

namespace {
StatusColours g_colours;
}  // namespace

void LoadStatusColours() {
  g_colours.info = static_cast<uint32_t>(PrefInt("Metrics", "InfColor", 0));
  g_colours.ok = static_cast<uint32_t>(PrefInt("Metrics", "OkkColor", 16711680));
  g_colours.error = static_cast<uint32_t>(PrefInt("Metrics", "ErrColor", 255));
  g_colours.text = static_cast<uint32_t>(PrefInt("Metrics", "ServerText", 0));
}

const StatusColours& Colours() { return g_colours; }

}  // namespace vanta::config
