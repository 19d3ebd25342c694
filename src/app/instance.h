// A running instance and the hand-over of a command line to it.
//
// A running instance listens on a Unix-domain control socket in the program directory and writes its
// path to "Debug"/"Window" of "pref.ini". A new instance reads that key, asks "QUERY" and gets the
// answer "65278" from a live instance. It then stores its argument in "Debug" under the request's key
// ("VRCFile", "MacroFile", "SKIFile" or "ExecuteCommands") together with "<key>Pid", its process id,
// but only while no other live process holds that key (hand-overs of one kind queue there), and sends
// "REQUEST <key>". The running instance takes the argument out of the file (reads and removes both
// keys in one locked step of the INI store), answers "OK" once it holds it, or "NONE" when nothing
// was stored, and carries the request out later on its user-interface thread. A new instance that
// gets no "OK" takes its argument back while it is still stored, so it never runs, and reports the
// failure; when it is gone the running instance has it, and it runs there once. Lines end in LF; a
// line longer than 1000 bytes or an unknown request ends the connection.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace vanta::app {

inline constexpr int kInstanceAnswer = 65278;  // 0xFEFE

// What the running instance does with command lines; the commands install it at start-up. Unset:
// command lines are shown in the first window (or written to "debug.txt" when there is none), and
// script packages are reported as not available. Skins are not available.
struct InstanceHooks {
  std::function<void(std::string_view line)> execute_command_line;  // no target window
  std::function<void(std::string_view file)> install_package;       // "-s" and "VRCFile" hand-overs
};
InstanceHooks& GetInstanceHooks();

// Runs every line of a CR LF separated text through execute_command_line, in order; empty lines are
// skipped.
void RunCommandLines(std::string_view text);

// The control socket of this instance. StartControlServer binds "<program dir>/vanta-<pid>.sock",
// watches it on the user-interface loop and writes its path to "Debug"/"Window". Stop removes the
// socket and the key (when it still names this socket).
bool StartControlServer();
void StopControlServer();
std::string ControlSocketPath();  // "" when not listening

// Carries out a request ("VRCFile", "MacroFile", "SKIFile", "ExecuteCommands") as the running
// instance does: takes its argument out of "Debug" and confirms where needed (catalogue message 389
// for packages, unless "VRCFileForce" is 1, and for macro files; 931 for skins). False for an unknown
// request and when nothing was stored.
bool HandleInstanceRequest(std::string_view request);

enum class InstanceState { kNone, kRunning, kStale };
// Probes the instance a "Debug"/"Window" value names. kStale: a socket that nobody answers (the
// instance died); it is removed when it lies in the program directory. kNone: no value or no file.
InstanceState ProbeInstance(std::string_view socket_path, int timeout_ms = 2000);
// Sends "REQUEST <request>" and waits for "OK". True on success.
bool SendInstanceRequest(std::string_view socket_path, std::string_view request, int timeout_ms = 2000);

// Hands a request and its argument (as stored in the file: multi-line text joined already) to the
// running instance behind socket_path, as described above. kHandedOver: the instance holds the
// argument and carries the request out once. kFailed (with the reason in `error`): it never will;
// the argument could not be stored, another hand-over of the kind did not end within timeout_ms, or
// the instance did not take it.
enum class HandOverResult { kNothing, kHandedOver, kFailed };
HandOverResult HandRequestOver(std::string_view socket_path, std::string_view request, std::string_view argument,
                               std::string* error, int timeout_ms = 10000);

}  // namespace vanta::app
