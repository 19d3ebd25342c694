/*
 * Drives a terminal program inside a tmux server of its own. Start opens a detached session of a
 * given size, Keys and Type send input, and Screen and ScreenWithEscapes read the visible pane
 * back. WaitFor polls the screen every 50 ms, and the free functions pick rows and colour escapes
 * out of the captures.
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vanta::test {

// Only standard output is read. The exit status is dropped, and a failed popen gives "".
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The process id in the socket name keeps test programs run side by side off each other's tmux
// servers.
TmuxSession::TmuxSession(const std::string& name) : socket_(name + "-" + std::to_string(getpid())) {}

// Error output is discarded because the server may never have started.
TmuxSession::~TmuxSession() { Shell(Tmux("kill-server") + " 2>/dev/null"); }

bool TmuxSession::Start(const std::string& command, int cols, int rows) {
  return system((Tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " '" + command +
                      "'")).c_str()) == 0;
}

void TmuxSession::Keys(const std::string& args) { Shell(Tmux("send-keys " + args)); }
void TmuxSession::Type(const std::string& text) { Keys("-l '" + text + "'"); }
std::string TmuxSession::Screen() { return Shell(Tmux("capture-pane -p")); }
std::string TmuxSession::ScreenWithEscapes() { return Shell(Tmux("capture-pane -p -e")); }

bool TmuxSession::WaitFor(const std::string& needle, Ms timeout) {
  return wait_until([&] { return Screen().find(needle) != std::string::npos; }, timeout, Ms(50));
}

bool Contains(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// On the row "\x1b[1m\x1b[31mbob" with needle "bob" at 9, the loop steps back over "\x1b[31m" to
// 4, then over "\x1b[1m" to 0, and returns both sequences.
std::string EscapesBefore(const std::string& row, const std::string& needle) {
  const std::size_t at = row.find(needle);
  if (at == std::string::npos) return {};
  std::size_t start = at;
  // Back over whole sequences "\x1b[...m" only.
  while (start > 0 && row[start - 1] == 'm') {
    const std::size_t esc = row.rfind('\x1b', start - 1);
    // Stops unless every byte between the escape and the "m" is a digit, ";" or "[", so a plain
    // "m" in the text ends the walk.
    if (esc == std::string::npos || row.find_first_not_of("0123456789;[", esc + 1) != start - 1) break;
    start = esc;
  }
  return row.substr(start, at - start);
}

std::string RowWith(const std::string& screen, const std::string& needle) {
  for (const auto& l : Lines(screen))
    if (Contains(l, needle)) return l;
  return {};
}

std::string TmuxTestBin() {
  if (system("command -v tmux >/dev/null 2>&1") != 0) return {};
  const char* bin = getenv("VANTA_BIN");
  if (!bin || access((std::string(bin) + "/vanta").c_str(), X_OK) != 0) return {};
  return bin;
}

}  // namespace vanta::test
