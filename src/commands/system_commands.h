// The commands that reach outside the chat: programs and documents, the computer's shutdown, message
// boxes and beeps, and the pages of the program's own lists that go with them.
//   /run <file> [parameters]                   runs a program, or opens a document or link
//   /shellexecute <file> [verb] [parameters]   the same with a verb: open, edit, explore
//   /fetch <address> [target]                  the web fetch service (not offered: says so)
//   /shutdownwindows <mode>                    powers off (0, 1 forced) or restarts (2, other forced)
//                                              the computer, when allowed and confirmed
//   /shutdownall, /shutdown                    end the program; close the server window
//   /messagebeep <n>, /message <text>          a beep; a message box titled "Message"
//   /hidetoicon                                (a terminal has no tray)
//   /blockedfiles [+mask | -mask]              the file masks DCC never receives
//
// Programs start with an argument vector (platform/process.h), never through a shell, and the
// command never waits for them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vanta::commands {

// The words of a command's arguments: separated by blanks, a part in double quotes kept as one word
// (without its quotes).
std::vector<std::string> ArgumentWords(std::string_view text);

// What "/run" and "/shellexecute " decided to start for a file, a verb and parameters: the argument
// vector, or an error text for the user.
struct ProgramStart {
  std::vector<std::string> argv;
  std::string error;
  bool edit = false;  // the verb "edit": the file is edited in the front end instead (argv[0] is the file)
};
ProgramStart PlanProgramStart(std::string_view file, std::string_view verb, const std::vector<std::string>& parameters);

// The argument vector "/shutdownwindows" runs for a mode.
std::vector<std::string> ShutdownCommand(int mode);

// The masks of "File Masks" in the preferences ("1", "2", ... up to the first missing or empty
// key): file names DCC never receives.
std::vector<std::string> FileMasks();

// Binds the words above to the command interpreter.
void InstallSystemCommands();

}  // namespace vanta::commands
