// Macros: the lines the user types, recorded with their timing and played back as if typed again.
//
//   /macro >NAME   starts recording into the macro NAME (replacing a macro of that name when the
//                  recording ends); every line typed into an input line from then on is kept with
//                  its window and the time since the line before (lines of "/macro" and "/locking"
//                  are not kept: the latter carries a password).
//   /macro .       ends the recording and stores the macro, or stops the macro that plays.
//   /macro +NAME   plays NAME at once; "-NAME" with the recorded timing; "*NAME" as the setting
//                  "General"/"MacroReal" says (1: with the timing); a bare NAME asks first.
//   /macro ?       the stored macros: a page to play, edit and remove them, or a list where the
//                  front end has no pages.
// In place of a NAME to play, the path of a macro file (anything with a "/"; "-m FILE" hands such a
// line to the running program). Played with a prefix, a path from a line the user did not type must
// lie in the program directory; a bare path is asked about first, naming it, so the user decides.
// While a macro is recorded or plays, every other "/macro" line is refused with a message.
//
// A macro is a file of the profile, "USERS/<profile>/MACROS/<NAME>.mac": one line per typed line,
// "<milliseconds since the line before> TAB <window name> TAB <the line>", with "\" , TAB, CR and LF
// of the names and lines written as "\\", "\t", "\r" and "\n". Lines that do not have this form
// are skipped when a macro is read. A macro keeps at most kMaxMacroLines lines of at most
// kMaxMacroLineBytes bytes, and a pause of at most kMaxMacroPauseMs.
//
// Playback runs on the user-interface thread, one line per turn of the loop (or after its pause):
// each line runs in the window of its name on the server the macro was started in (else in the
// active window) as a line typed there, with "OnInput", but not as the user's own typing (see
// LineTypedByUser). Locking the input stops a macro that plays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::commands {

inline constexpr std::size_t kMaxMacroLines = 1000;
inline constexpr std::size_t kMaxMacroLineBytes = 4000;
inline constexpr uint32_t kMaxMacroPauseMs = 10 * 60 * 1000;
inline constexpr std::size_t kMaxMacroFileBytes = 1 << 20;
inline constexpr std::size_t kMaxMacroName = 64;

struct MacroLine {
  uint32_t pause_ms = 0;  // since the line before
  std::string window;     // the window's name when it was typed
  std::string text;       // without its line end
  bool operator==(const MacroLine&) const = default;
};

// A macro file's text as lines, and back. Parsing never fails: what does not fit the form is left
// out, and the limits above hold for what comes out.
std::vector<MacroLine> ParseMacro(std::string_view file_text);
std::string FormatMacro(const std::vector<MacroLine>& lines);

// Whether a name can be a macro's (and so a file's): 1 to kMaxMacroName of letters, digits, "_",
// "-" and ".", not starting with ".".
bool ValidMacroName(std::string_view name);
// The macro's file as a native path.
std::string MacroFile(std::string_view name);

// The recorder's view of a typed line (TypeInput calls it before the line runs): kept when a
// recording runs. `line` has no line end.
void RecordTypedLine(int window, std::string_view line);

bool MacroRecording();
bool MacroPlaying();

// Binds "/macro " to the command interpreter.
void InstallMacroCommand();

// Test support: ends a recording without storing it and stops playback.
void ResetMacrosForTests();

}  // namespace vanta::commands
