// The commands that act on windows: they write text into windows, run lines in several windows at
// once, clear and close windows, type into an input line, play a file of lines and feed a line to
// the line dispatcher as if a server had sent it.
//
//   "/display SEL TEXT", "/say SEL TEXT"   TEXT runs in each window SEL chooses (commands/window_set.h),
//                                          "%s" standing for the window's name
//   "/addtext SEL TEXT", "/addtextw ..."   TEXT is shown in each chosen window (UTF-8 for "addtextw");
//                                          nothing is sent
//   "/achan LINE", "/awin LINE"            LINE runs in each channel, each window but the server's
//   "/play MASK FILE"                      each line of FILE runs in the windows whose name matches
//   "/clear [SEL]", "/clearall", "/close [SEL]"
//   "/autotype WINDOW TEXT"                TEXT goes into the window's input line; nothing runs
//   "/emulateserver LINE"                  LINE is dispatched as a line of the server
//   "/fixwindow [WINDOW] [*]"              the window's alternate-font flag on (off with "*")
//
// A line that runs "in a window" runs with that window as the context window of the commands of
// this thread and as its active window (RunAsActiveWindow): the window the user looks at, and the
// lines other threads run, never change. Lines running lines in several windows nest at most a few levels, and the nested
// levels of one outermost command share a budget of lines and of windows looked at.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::commands {

// Runs the window command `word` (as spelled in the interpreter's order of tests: "/display ",
// "/clear") with the decoded line (ending in CR LF), the server window and the context window.
// Returns handled (1) or not (0); a word that is no window command is not handled.
int RunWindowCommand(std::string_view word, std::string_view line, int server_window, int context_window);

// Bounds of "/play": the bytes read of a file, the lines run from it and the lines run in all
// (lines times windows). What lies beyond is not played, and the user is told so.
inline constexpr std::size_t kMaxPlayBytes = 1u << 20;
inline constexpr std::size_t kMaxPlayLines = 2000;
inline constexpr std::size_t kMaxPlayRuns = 20000;
inline constexpr std::size_t kMaxPlayLineBytes = 4000;

// The lines of a file's content as "/play" runs them: lines end at LF (a CR before it goes), a line
// longer than kMaxPlayLineBytes goes on as the next line, at most kMaxPlayLines are taken (`cut`
// tells there was more). Content holding a NUL byte is binary and gives no lines.
struct PlayLines {
  bool binary = false;
  bool cut = false;
  std::vector<std::string> lines;
};
PlayLines SplitPlayText(std::string_view data);

}  // namespace vanta::commands
