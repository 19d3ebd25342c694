// "/_set ": settings changed in memory only, for the rest of the run or until the options are
// loaded again ("/reloadoptions", the preferences). Nothing is written to a file.
#pragma once
#include <string_view>

namespace vanta::commands {

// What the command came to.
enum class SetOptionResult {
  kSet,
  kNoOption,       // no option named: the line is not handled
  kUnknown,        // not an option of the list (catalogue message 109)
  kNoServer,       // "ip", "notifyip", "ip6", "notifyip6" without a server window
  kBadAddress,     // "ip", "notifyip": not a dotted IPv4 address
  kNotANumber,     // an integer option given something else
  kTooLong,        // a text longer than the setting holds
};

// Sets option `name` (ASCII case-insensitive) to `value`: integer options take a decimal number,
// text options a text of at most the setting's size (a longer one, or a number option's word, is
// refused and nothing changes). "ip" and "notifyip" set the IPv4 bind and
// notify addresses of server window `server_window` (an empty value removes the override), "ip6" and
// "notifyip6" its IPv6 ones as text.
SetOptionResult SetOption(std::string_view name, std::string_view value, int server_window);

// The command: token 1 the option, the rest from token 2 the value. An unknown option shows
// catalogue message 109 in the active window in the error colour.
int SetOptionCommand(std::string_view line, int server_window, int context_window);

}  // namespace vanta::commands
