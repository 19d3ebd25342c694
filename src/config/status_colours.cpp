/*
 * Holds one process-wide copy of the status colours: LoadStatusColours fills it through Read, so a
 * "/_set" value wins over the file, and Colours returns that copy, which keeps the struct defaults
 * until loaded.
 */
#include "config/status_colours.h"

#include "config/file_set.h"
#include "config/settings.h"

namespace vanta::config {

namespace {
StatusColours g_colours;
}  // namespace

void LoadStatusColours() {
  g_colours.info = static_cast<uint32_t>(Read(settings::kInfoColour));
  g_colours.ok = static_cast<uint32_t>(Read(settings::kOkColour));
  g_colours.error = static_cast<uint32_t>(Read(settings::kErrorColour));
  g_colours.text = static_cast<uint32_t>(Read(settings::kServerTextColour));
}

const StatusColours& Colours() { return g_colours; }

}  // namespace vanta::config
