// The commands that write a window's text to a file, log a window and lock the input:
// "/writetofile", "/writetortf", "/logging" and "/locking".
//
// File names: a name typed by the user may point anywhere the user can write. A name that reaches
// a command any other way (a script, an alias, a timer, a played macro, a line another command runs)
// must lead into the program directory, links resolved: scripts can be driven by text from servers
// and peers, and such text must never choose where a file is written. LineTypedByUser
// (commands/execute_line.h) tells the two apart. Relative names are relative to the program
// directory. A saved text is never written over an existing file or through a symbolic link.
#pragma once
#include <string>
#include <string_view>

namespace vanta::commands {

// What saving a window's text came to.
enum class SaveOutcome {
  kSaved,
  kExists,    // a file (or link) of that name exists: nothing written
  kOutside,   // a name not typed by the user leads out of the program directory: nothing written
  kNoWindow,
  kFailed,    // the folder is missing or the write failed (reported with the reason)
};

// Writes the plain text (at most 100000 bytes) or the RTF document of window `window`'s view to
// `file` and reports the outcome in the window (else in `fallback`). `confine`: the file must lie
// in the program directory.
SaveOutcome SaveWindowText(int window, int fallback, std::string_view file, bool rtf, bool confine);

// Binds "/writetofile", "/writetortf", "/logging" and "/locking" to the command interpreter.
void InstallFileCommands();

}  // namespace vanta::commands
