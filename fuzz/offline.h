// Settings that keep a fuzz target's program off the network's name service.
#pragma once

#include <string>

#include "config/file_set.h"
#include "platform/ini.h"

namespace vanta_fuzz {

// The own addresses as numbers. Left empty, lines such as a USERHOST reply about oneself look up the
// machine's own name, and a name without an IPv6 entry in /etc/hosts goes out to the DNS servers: slow,
// and traffic a fuzz run must not make.
inline void UseNumericOwnAddresses() {
  const std::string pref = vanta::config::PrefIni();
  vanta::platform::ini::WriteKeys(pref, "MoreOptions",
                                  {{"MyIP", "127.0.0.1"}, {"MyNotifyIP", "127.0.0.1"}, {"MyNotifyIP6", "::1"}});
}

}  // namespace vanta_fuzz
