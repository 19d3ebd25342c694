// "/dns": a look-up of a host name or address through the system's resolver, on a worker thread of
// its own so that no window waits for the name servers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vanta::commands {

// What a look-up found: lines to show ("name: address", "address is name"), or why it failed.
struct DnsAnswer {
  bool ok = false;
  std::vector<std::string> lines;
  std::string error;
};

// Looks `name` up and waits for the answer: the addresses of a name, or the name of an address.
DnsAnswer LookUpName(std::string_view name);

// The command: token 1 the host or nick, with a "*" in front to report into the server window
// rather than the window the command runs in. A name without a dot is first looked up in the
// address book of `server_window` and replaced by the host stored there. Without a name it says how
// it is used. The answer comes later, from the look-up's thread.
int DnsCommand(std::string_view line, int server_window, int context_window);

// Look-ups started and not yet reported (tests).
int DnsLookupsRunning();

}  // namespace vanta::commands
