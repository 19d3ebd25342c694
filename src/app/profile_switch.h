// "/switch": the profile switcher. A page of the profiles of "accounts.ini" (which one runs now,
// which may log in, which have a password) with the action "Switch". The profile is chosen once, at
// the login of a start, and stays fixed while the program runs: switching makes the profile the one
// the next login offers, and says to start again.
#pragma once
#include <string>
#include <string_view>

namespace vanta::app {

// Makes `name` the profile the next login offers ("LastLogin"); the text to tell the user, and
// whether it worked.
struct SwitchResult {
  bool ok = false;
  std::string message;
};
SwitchResult SwitchProfile(std::string_view name);

void InstallProfileSwitcher();

}  // namespace vanta::app
