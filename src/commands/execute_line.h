// ExecuteLine: the one way a line enters the program, whether typed, run by a script, an alias, a
// timer, the command line or another instance. It decides between a command and text to say:
// commands go to the interpreter (RunCommand), text is sent to the channel, query or DCC chat it
// belongs to (with its echo), and slash lines no command takes go to the alias layer and finally,
// without the slash, to the server.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listener_list.h"

namespace vanta::commands {

// How ExecuteLine takes a line; the default is a line of a script, an alias or the program itself.
struct LineOptions {
  bool run_on_input = false;  // offer the line to the "OnInput" event first (typed lines)
  bool as_text = false;       // say a leading "/" literally instead of running a command
  bool typed_by_user = false; // the user typed it into an input line (not a macro played back)
};

// Runs `line` (normally ending in CR LF; a NUL ends it) with the connection of `server_window`
// (-1: none, a DCC chat) in `target_window` (-1: the active window).
// Runs on the calling thread; slash lines no command handles continue on an "AliasFormatInput"
// thread that has its own copy of the line.
void ExecuteLine(std::string_view line, int server_window, int target_window, LineOptions options = {});

// The active window as the line running on this thread sees it: the window "/display ", "/say ",
// "/achan ", "/awin " or "/play " runs the line in, else the user's active window. Those commands
// never change the user's active window, which other threads run their lines with.
int ActiveWindowHere();
// Runs fn with `window` as this thread's active window (ActiveWindowHere) and as the context window
// of its commands (WithContextWindow); both are put back afterwards. An alias step the lines start
// keeps the window.
void RunAsActiveWindow(int window, const std::function<void()>& fn);

// The input box's text as lines for ExecuteLine: every run of bytes other than CR and LF is a line
// (NUL bytes dropped, empty lines skipped), each with CR LF appended.
std::vector<std::string> SplitInput(std::string_view text);

// Typed input of a window: the window becomes the active one and each line of the text runs with
// its server window (none for DCC chats), OnInput on.
void TypeInput(int window, std::string_view text, bool say_literally = false);

// A line from the command line ("-e") or from another instance: no target window, the server
// window of the active window (else the first server window, else none).
void ExecuteCommandLine(std::string_view line);

// The chain of script runs a line belongs to. A script's slash line that names an alias goes on
// on an alias step thread of its own, and the alias's script is one more run of the same chain: the
// thread takes the chain along. The script engine counts its runs in the chain, so an alias that
// calls itself (directly or through others) meets the nesting limit, and remembers the
// "/killscripts" generation the chain's first run started in, so a kill ends the whole chain.
struct RunChain {
  int depth = 0;           // runs of the chain in progress or passed on to this thread; 0: no chain
  uint64_t generation = 0; // the kill generation of the chain's first run (with depth > 0)
};
// This thread's chain.
RunChain CurrentRunChain();
// Makes `chain` this thread's chain while it lives, and puts the previous one back.
class RunChainScope {
 public:
  explicit RunChainScope(RunChain chain);
  ~RunChainScope();
  RunChainScope(const RunChainScope&) = delete;
  RunChainScope& operator=(const RunChainScope&) = delete;

 private:
  RunChain saved_;
};

// The input lock ("/locking"): while on, each line asks for the password first. The password has
// at most kMaxLockPassword bytes; SetInputLock refuses (false, nothing changed) a longer one.
inline constexpr std::size_t kMaxLockPassword = 99;
bool SetInputLock(bool on, std::string_view password = {});
bool InputLocked();
// Asks for the password while the input is locked; true when it is (now) unlocked. Right: catalogue
// message 329 in `report_window`; wrong: message 330 and the lock stays.
bool AskToUnlock(int report_window);

// Whether the line this thread runs now is one the user typed into an input line, rather than one a
// script, an alias, a timer, a played macro, another line or the program itself runs. Commands that
// write files take a name outside the program directory only from a typed line.
bool LineTypedByUser();
// Marks the lines run on this thread while it lives as typed or not, and restores the previous mark.
class LineOriginScope {
 public:
  explicit LineOriginScope(bool typed);
  ~LineOriginScope();
  LineOriginScope(const LineOriginScope&) = delete;
  LineOriginScope& operator=(const LineOriginScope&) = delete;

 private:
  bool saved_;
};

// The user's own words said in a channel or query window, shown there as typed text is: the own
// message template, or the action template in the ok colour. A channel shown in plain text shows
// no echo of the message (its lines show unformatted, the server's copy included).
void ShowOwnMessage(int window, int server, std::string_view text);
void ShowOwnAction(int window, int server, std::string_view own_nick, std::string_view target, std::string_view text);
// A message the user sent to `target` on server window `server` ("/msg", or a raw "PRIVMSG" line
// of an alias or event): shown as their own line in the target's open channel or query window,
// as an action when `action`. False when the target has no such window.
bool ShowSentMessage(int server, std::string_view target, std::string_view text, bool action);

// A channel window's message-target list ("/target", "/msgtarget"): when not empty, the channel's
// messages are addressed to it as well. Kept by the window's stable id.
std::string MessageTargets(int window);
void SetMessageTargets(int window, std::string_view targets);

// The alias layer: each round offers a slash line no command took to the expanders in turn, with
// its server window (-1 for DCC chats), until one changes it (answers true). Runs on the alias step
// thread. Empty until the alias subsystem subscribes.
using AliasExpanders = core::ListenerList<bool(std::string& line, int server_window)>;
AliasExpanders& Aliases();

// Points where subsystems built later take part. Installed at start-up before worker threads run.
struct CommandHooks {
  // The entries of a channel window's nick list in list order, status prefix included. Installed by
  // InstallCommandHooks (the dispatcher's nick list); tests may put a list of their own in.
  std::function<std::vector<std::string>(int channel_window)> channel_members;
  // "/reloadoptions": marks the alias list changed and loads it again (the script records).
  std::function<void()> reload_aliases;
  // Whether a slash line's first word names an alias that an expander of Aliases() may take (the
  // script records). A slash line that names none goes to the server from the thread that runs it,
  // in order with the lines around it; without this hook every such line goes through the alias
  // step. An expander that takes other words must widen it.
  std::function<bool(std::string_view line)> names_alias;
};
CommandHooks& GetCommandHooks();

// Installs ExecuteLine where the window table runs lines ("/reconnect" after a lost connection),
// gives the commands the channels' nick lists, and gives the dispatcher the cipher of secure queries.
// ("-e" lines and the hand-over from another instance reach ExecuteCommandLine through the program's
// wiring.)
void InstallCommandHooks();

}  // namespace vanta::commands
