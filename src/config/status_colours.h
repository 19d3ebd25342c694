// The colours of the program's own messages (0x00BBGGRR): information, success, error and the
// default text of server windows. Read from "Metrics" of "pref.ini" at start-up (LoadStatusColours)
// and fixed afterwards, so any thread may read them without a lock once start-up has loaded them.
#pragma once
#include <cstdint>

namespace vanta::config {

struct StatusColours {
  uint32_t info = 0;            // "InfColor"
  uint32_t ok = 16711680;       // "OkkColor"
  uint32_t error = 255;         // "ErrColor"
  uint32_t text = 0;            // "ServerText"
};
void LoadStatusColours();
const StatusColours& Colours();

}  // namespace vanta::config
