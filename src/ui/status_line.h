// The terminal's status line, under the active window's text:
//   [12:34] [alice(+iw)] [ExampleNet] [lag 0.25s] [away] [Busy] [act 3,12]
// the clock, the own nick with the user modes on the active window's server, that server's network
// (its "NETWORK=" name, else the server window's name; "(disconnected)" while it is not connected),
// the lag once the session measured one, the away state, the current user status, and the windows
// with unseen activity in their activity colours. What it shows is read in one go (GatherStatus) and
// laid out without a terminal (BuildStatusLine), so both are tested on their own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ui/term_colour.h"

namespace vanta::ui {

struct StatusFacts {
  std::string clock;         // "HH:MM"
  bool has_server = false;   // the active window belongs to a server window
  std::string nick;          // the own nick (a DCC chat's own nick too)
  std::string user_modes;    // without the "+"
  std::string network;
  bool connected = false;
  int lag_ms = -1;           // -1: no lag measured
  bool away = false;
  int status = 0;            // the current status number, 0: none applied
  std::string status_name;
  int tray_mode = 0;         // the current status's way of being shown
  struct Activity {
    int window;       // window number (shown + 1)
    int indicator;    // 1 new text, 2 mention, 3 notified
    bool private_chat;
  };
  std::vector<Activity> activity;  // windows other than the active one, in window order
};

// The lag of a server window's session in milliseconds, -1 when none was measured. Every measure
// of the lag (the connection watch's own PING, replies the program asks for itself) writes the
// session's `lag_ms`; this is where the front ends read it.
int SessionLag(int server_window);

// The network of a server window: the name the server announced, else the window's name.
std::string NetworkOf(int server_window);
// Whether windows need their network named to be told apart: more than one server window exists.
bool SeveralServers();

// What the status line shows for the active window `active` (-1: none). User-interface thread.
StatusFacts GatherStatus(int active);

// One part of the laid-out line, drawn from column x.
struct StatusPart {
  int x = 0;
  std::string text;
  ActivityStyle style;
};
// The parts that fit in `width` cells, left to right; parts that do not fit are left out (the
// activity list is cut to the windows that fit).
std::vector<StatusPart> BuildStatusLine(const StatusFacts& facts, int width, ColourDepth depth);
// The line as plain text (tests, and the check whether it changed).
std::string StatusLineText(const std::vector<StatusPart>& parts);

// The window list's colour of a window's activity: a private chat (query, DCC chat) with new text
// has a colour of its own; the other states are ActivityColour's.
ActivityStyle EntryActivityColour(int indicator, bool private_chat, ColourDepth depth);

}  // namespace vanta::ui
