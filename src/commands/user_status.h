// Applying a status preset (config/user_status.h) and the command that does it:
//   /status           the front end's menu of the five statuses (a list of them where it has none)
//   /status <status>  applies a status: its number (671..675), its place in the list (1..5) or its
//                     name ("away", "back soon")
#pragma once
#include <string_view>

namespace vanta::commands {

// Applies a status in the connection of `window`'s server window (for a DCC window the one it was
// started from): the away message, the nick (every "*" the base nick) and the command of the preset,
// each run as a line of that server window; the preset becomes the current status and the front end
// hears of it. 1 on success, 0 when the window has no valid server window or the number no preset.
int ApplyStatus(int window, int number);

// The command: `line` ends in CR LF; the server window and the window it runs in.
int StatusCommand(std::string_view line, int server_window, int window);

}  // namespace vanta::commands
