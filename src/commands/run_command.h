// RunCommand: the built-in command interpreter. A line is recognised by its leading command word,
// tested in a fixed order (the first match wins); the command runs and reports whether it handled
// the line. Lines it does not handle go on to the alias layer and the server (ExecuteLine).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::commands {

// Runs a command line (normally ending in CR LF) with server window `server_window` (-1: none).
// Returns 1 when the line was handled, 0 when not.
int RunCommand(std::string_view line, int server_window);

// Commands whose subsystem lives outside the interpreter bind their words at start-up (before worker
// threads run): `word` as spelled in the order of tests ("/firescript "). The handler gets the decoded
// line (ending in CR LF), the server window and the context window, and answers handled (1) or not (0).
// A word nothing binds is not handled: the line goes on to the aliases and the server.
using CommandHandler = std::function<int(std::string_view line, int server_window, int context_window)>;
void BindCommand(std::string_view word, CommandHandler handler);

// Every word of the order of tests is taken by the interpreter itself, bound by a subsystem, or
// listed as going to the server as typed or as belonging to a subsystem not built yet. The check
// finds words that are none of these (a subsystem that failed to bind them) and listed words that
// have a handler after all (the list is out of date). Start-up runs it once the program is wired.
struct CommandCoverage {
  std::vector<std::string_view> without_handler;     // as spelled in the order of tests
  std::vector<std::string_view> listed_yet_handled;
  bool ok() const { return without_handler.empty() && listed_yet_handled.empty(); }
  std::string Describe() const;  // one line for a report, "" when ok
};
CommandCoverage CheckCommandCoverage();

// Runs fn with `window` as the context window of the commands it runs on this thread, instead of
// the active window: for lines run in a particular window on the program's own behalf (the
// reconnect after a lost connection), which must not depend on what the user looks at.
void WithContextWindow(int window, const std::function<void()>& fn);

// The command word of the order of tests that a line matches, as spelled there ("/msg ",
// "/part\r\n", "/join"), or "" when none does. The "\x" escapes are decoded first.
std::string_view MatchCommand(std::string_view line);

// A line as it is run or sent: its "\x" escapes decoded and cut at the first NUL. Every path of a
// line decodes it once, here; a command that hands its decoded text on to another line keeps it
// with text::KeepHexEscapes.
std::string DecodeLine(std::string_view line);

// The text from token n on of the line the command running on this thread was given, its "\x"
// escapes still in it, as RestFrom(decoded_line, n) would cut it. For commands that keep their
// argument as script text (a macro, a script to run now), which decodes its values itself: someone
// else's text passed on in it stays inert ("\x25" does not become a "%" that starts a call). Outside
// a command the interpreter runs, the decoded rest kept with text::KeepHexEscapes.
std::string RestAsGiven(std::string_view decoded_line, int n);

// Every word of the order of tests, as spelled there, in order.
std::vector<std::string_view> CommandWords();

}  // namespace vanta::commands
