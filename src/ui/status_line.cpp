/*
 * Reads what the status line shows, lays it out in columns, and turns the layout back into plain
 * text. GatherStatus reads the window table, the active window's server session and the current
 * user status once, on the user-interface thread, into a StatusFacts. BuildStatusLine then places
 * bracketed parts from left to right and skips any part that would pass the width, so a shorter
 * part after it can still fit. StatusLineText rebuilds the line from each part's column.
 */
#include "ui/status_line.h"

#include <cstdio>

#include "config/user_status.h"
#include "dispatch/network_name.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "sessions/dcc_window.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "ui/term_text.h"

namespace vanta::ui {

namespace {

using sessions::WindowTable;

// Text from a server or a peer as the line shows it: codes removed, control bytes visible, cut.
std::string Shown(std::string_view text, int cells) {
  // Codes are stripped first, then control bytes are made visible, and the cut comes last so it
  // counts the cells of the final text.
  return FitWidth(DisplayText(output::StripCodesSimple(text)), cells);
}

}  // namespace

int SessionLag(int server_window) {
  auto s = WindowTable::Get().Session(server_window);
  // A window without a session gives -1, the same as a session with no lag measured yet.
  return s ? s->lag_ms.load() : -1;
}

std::string NetworkOf(int server_window) {
  std::string name = dispatch::NetworkName(server_window);
  if (name.empty())
    if (auto slot = WindowTable::Get().Slot(server_window)) name = slot->Name();
  return Shown(name, 30);
}

bool SeveralServers() {
  auto& table = WindowTable::Get();
  int servers = 0;
  // Counting stops at two because the only question is whether there is more than one.
  for (int i = 0; i < table.Count() && servers < 2; ++i)
    if (table.Kind(i) == sessions::kServerWindow) ++servers;
  return servers > 1;
}

StatusFacts GatherStatus(int active) {
  StatusFacts f;
  {
    const platform::LocalTime now = platform::Local();
    char buf[8];
    // "%02d" of a value under 100 gives at most two digits, so "HH:MM" and its terminator fit in
    // buf.
    std::snprintf(buf, sizeof buf, "%02d:%02d", now.tm.tm_hour % 100, now.tm.tm_min % 100);
    f.clock = buf;
  }
  auto& table = WindowTable::Get();
  auto slot = table.Slot(active);
  if (slot) {
    const bool dcc = slot->kind == sessions::kDccWindow;
    // A DCC window belongs to the server it was started from, not to the table's owning server.
    const int server = dcc ? slot->dcc_started_from.load() : table.OwningServer(active);
    if (auto s = table.Session(server)) {
      f.has_server = true;
      f.nick = Shown(s->Get(&sessions::ServerSession::nick), 30);
      f.user_modes = Shown(s->Get(&sessions::ServerSession::own_user_mode_text), 20);
      f.network = NetworkOf(server);
      f.connected = s->connected.load() != 0;
      f.lag_ms = f.connected ? SessionLag(server) : -1;
      f.away = s->away.load() != 0;
    }
    // A DCC chat, unlike a file transfer, replaces the server's nick with its own nick.
    if (dcc && !slot->transfer) f.nick = Shown(sessions::DccOf(*slot)->OwnNick(), 30);
  }
  if (const auto status = config::CurrentStatus()) {
    f.status = status->number;
    f.status_name = config::StatusName(status->number);
    f.tray_mode = status->tray_mode;
  }
  for (int i = 0; i < table.Count(); ++i) {
    if (i == active) continue;
    const int indicator = output::ActivityIndicator(i);
    // Only windows with a positive indicator are listed.
    if (indicator <= 0) continue;
    const int kind = table.Kind(i);
    f.activity.push_back({i, indicator, kind == sessions::kQueryWindow || kind == sessions::kDccWindow});
  }
  return f;
}

ActivityStyle EntryActivityColour(int indicator, bool private_chat, ColourDepth depth) {
  if (private_chat && indicator == 1) return {depth != ColourDepth::k8 ? 11 : 3, true};  // yellow, bold
  return ActivityColour(indicator, depth);
}

std::vector<StatusPart> BuildStatusLine(const StatusFacts& f, int width, ColourDepth depth) {
  std::vector<StatusPart> parts;
  if (width <= 0) return parts;
  const bool bright = depth != ColourDepth::k8;
  const ActivityStyle plain{-1, false}, bold{-1, true}, red{bright ? 9 : 1, true}, yellow{bright ? 11 : 3, true};
  int x = 0;
  // A bracketed part when it fits whole; later ones may still fit.
  auto add = [&](const std::string& text, ActivityStyle style) {
    // Two cells for the brackets. Worked example: "12:34" gives w = 7, so the next part starts at
    // x = 8, after one blank.
    const int w = DisplayWidth(text) + 2;
    if (x + w > width) return false;
    parts.push_back({x, "[" + text + "]", style});
    x += w + 1;
    return true;
  };
  add(f.clock, plain);
  if (f.has_server) {
    add(f.user_modes.empty() ? f.nick : f.nick + "(+" + f.user_modes + ")", bold);
    if (!f.network.empty()) add(f.connected ? f.network : f.network + " (disconnected)", f.connected ? plain : red);
    if (f.lag_ms >= 0) {
      char buf[32];
      // Example: 1234 ms becomes "lag 1.23s", because the hundredths are truncated, not rounded.
      std::snprintf(buf, sizeof buf, "lag %d.%02ds", f.lag_ms / 1000, (f.lag_ms % 1000) / 10);
      add(buf, f.lag_ms >= 5000 ? red : plain);
    }
    if (f.away) add("away", yellow);
  } else if (!f.nick.empty()) {
    add(f.nick, bold);
  }
  if (f.status != 0) add(f.status_name, f.tray_mode == 1 ? red : f.tray_mode == 2 ? yellow : plain);
  // The 7 cells are "[act " (5), at least one digit, and the "]".
  if (!f.activity.empty() && x + 7 <= width) {
    // "[act 3,12]": as many windows as fit, each in its activity colour.
    parts.push_back({x, "[act ", plain});
    int ax = x + 5;
    bool first = true;
    for (const auto& a : f.activity) {
      const std::string n = (first ? "" : ",") + std::to_string(a.window + 1);
      // The +1 keeps room for the closing "]". Each number after the first carries its comma in n,
      // so ax moves past both the comma and the digits.
      if (ax + static_cast<int>(n.size()) + 1 > width) break;
      if (!first) parts.push_back({ax, ",", plain});
      parts.push_back({ax + (first ? 0 : 1), std::to_string(a.window + 1), EntryActivityColour(a.indicator, a.private_chat, depth)});
      ax += static_cast<int>(n.size());
      first = false;
    }
    parts.push_back({ax, "]", plain});
  }
  return parts;
}

std::string StatusLineText(const std::vector<StatusPart>& parts) {
  std::string line;
  int x = 0;
  for (const auto& p : parts) {
    // Gaps between parts are filled with blanks. A part whose column is at or before x is appended
    // directly after the previous one.
    if (p.x > x) line.append(static_cast<std::size_t>(p.x - x), ' ');
    line += p.text;
    x = p.x + DisplayWidth(p.text);
  }
  return line;
}

}  // namespace vanta::ui
