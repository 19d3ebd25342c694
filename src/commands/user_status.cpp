/*
 * Turns a status preset into lines run in a server window: the away message, a nick change and the
 * preset's own command, in that order. The front end is then told of the new status on the UI
 * thread. StatusCommand reads the argument and does one of three things: it opens the front end's
 * menu, prints the list when no menu opened, or resolves a status number and calls ApplyStatus.
 */
#include "commands/user_status.h"

#include <string>

#include "commands/execute_line.h"
#include "commands/outgoing.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "config/user_status.h"
#include "core/frontend.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/trim.h"

namespace vanta::commands {

namespace {

using sessions::WindowTable;

// The server window a status applies to: the window's own, for a DCC window the one it was started
// from; -1 when there is none.
int ServerOf(int window) {
  auto& table = WindowTable::Get();
  auto slot = table.Slot(window);
  if (!slot) return -1;
  // For a DCC window, the server comes from the window it was started from. The result also needs
  // a live session, not just a server kind.
  const int server = slot->kind == sessions::kDccWindow ? slot->dcc_started_from.load() : table.OwningServer(window);
  return table.Kind(server) == sessions::kServerWindow && table.Session(server) ? server : -1;
}

}  // namespace

int ApplyStatus(int window, int number) {
  const int server = ServerOf(window);
  if (server < 0) return 0;
  const auto preset = config::ReadStatusPreset(number);
  if (!preset) return 0;
  auto session = WindowTable::Get().Session(server);
  if (!session) return 0;
  // The base nick is taken from the session's current nick. StatusNick then builds the preset's
  // nick on it.
  const std::string base = config::TakeStatus(*preset, session->Get(&sessions::ServerSession::nick));

  // Each line ends in CR LF, the same form the interpreter receives from typed lines, and runs
  // with the server as both windows.
  if (preset->set_server_message) ExecuteLine("/AWAY " + preset->server_message + "\r\n", server, server);
  if (preset->set_nick_change) {
    const std::string nick = config::StatusNick(*preset, base);
    if (!nick.empty()) ExecuteLine("/NICK " + nick + "\r\n", server, server);
  }
  if (preset->set_command && !text::TrimBlanks(preset->command).empty())
    ExecuteLine(preset->command + "\r\n", server, server);

  if (!core::Headless()) {
    const int status = preset->number, tray = preset->tray_mode;
    // CallSync runs on the UI loop. The status values are copied into the closure.
    platform::UiLoop::Get().CallSync([status, tray] { core::Current().UserStatusChanged(status, tray); });
  }
  return 1;
}

int StatusCommand(std::string_view line, int server_window, int window) {
  auto& table = WindowTable::Get();
  // A window that is no longer valid falls back to the server window for every report.
  const int where = table.Valid(window) ? window : server_window;
  std::string_view arg = text::StripLineEnd(line);
  // Skips the 7 bytes of "/status": "/status away\r\n" leaves "away".
  arg = arg.size() > 7 ? text::TrimBlanks(arg.substr(7)) : std::string_view();
  const auto& colours = config::Colours();
  if (arg.empty()) {
    bool opened = false;
    if (!core::Headless()) {
      const core::WindowInfo info = table.Info(where);
      // Capturing by reference relies on CallSync having run the closure before `opened` is read.
      platform::UiLoop::Get().CallSync([&] { opened = core::Current().OpenStatusMenu(info); });
    }
    if (opened) return 1;
    const auto current = config::CurrentStatus();
    for (int n = config::kFirstStatus; n <= config::kLastStatus; ++n) {
      // The numbers printed are places in the list (1 for kFirstStatus), which
      // StatusNumberFromText also accepts.
      std::string row = std::to_string(n - config::kFirstStatus + 1) + " " + config::StatusName(n);
      if (current && current->number == n) row += " *";
      Report(where, server_window, row, colours.info);
    }
    Report(where, server_window, config::Msg(1153, {"/status <1-5 | name>"}), colours.info);
    return 1;
  }
  const int number = config::StatusNumberFromText(arg);
  // 0 means the text named no status.
  if (number == 0) {
    Report(where, server_window, config::Msg(1153, {"/status <1-5 | name>"}), colours.error);
    return 1;
  }
  if (!ApplyStatus(where, number)) Report(where, server_window, config::Msg(1171), colours.error);
  return 1;
}

}  // namespace vanta::commands
