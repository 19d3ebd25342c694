// Script files: every script's text lives in a file of its own under "SCRIPTS" of the program
// directory, named by its kind letter, its name and ".txt" ("SCRIPTS/Ahi.txt" for the alias "/hi").
// Names come from commands, packages and other users' requests; a name that could leave "SCRIPTS" (a
// separator, ":", a control byte, "..") names no file: reads find nothing and writes fail.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vanta::script {

enum ScriptKind : int { kPlainScript = 0, kAliasScript = 1, kEventScript = 2, kSpecialEventScript = 3, kAlarmScript = 4 };

// True when `name` names a script file of `kind` that stays inside "SCRIPTS": not empty, no "/", "\\",
// ":", "..", NUL or other control byte (for aliases the leading "/" is not part of the file name).
bool ValidScriptName(std::string_view name, int kind);

// The full path of a script file (each existing component matched without regard to case), or "" when
// the name names no file. For aliases the name's first character (its "/") is dropped.
std::string ScriptPath(std::string_view name, int kind);

// The size up to which scripts are read: it starts at 10000 bytes and grows to a script's size plus
// 1000 whenever a caller asks for the size of a larger one (at most 64 MiB).
std::size_t ScriptBufferSize();

// Finds a script. With `path` given: writes the file's path there and returns its size in bytes (-1 when
// there is no such file) without reading. Otherwise reads the file into *text and returns the number of
// bytes read: 0 when there is no file or it is not smaller than ScriptBufferSize(). A protected script
// (it starts with "VRCSCRIPT") goes through the decipher hook; without one, or when it refuses, *text is
// empty and the bytes read are still returned. ".tbn" files are never looked at.
// Texts read are kept, keyed on the file's identity, size and change time: a script found again
// while its file is unchanged costs one stat and no read.
long long FindScript(std::string* text, std::string_view name, int kind, std::string* path = nullptr);

// Reads a script to run it: the size is asked first, so a file larger than the read buffer grows the
// buffer and is still read whole. Returns what FindScript returns for the read (0: no such file, or
// an empty one); *path receives the file's path when given.
long long ReadScript(std::string* text, std::string_view name, int kind, std::string* path = nullptr);

// Turns the bytes of a protected script file (read from `path`) into its text; nullopt when it cannot
// (wrong key, damaged file, no password given yet). Installed by the script storage; unset, protected
// scripts read as empty.
using ScriptDecipher = std::function<std::optional<std::string>(std::string_view file, std::string_view path)>;
void SetScriptDecipher(ScriptDecipher decipher);

// Writes a script file, replacing an old one atomically. On failure a message box shows catalogue
// message 134 with the path, and the result is false.
bool WriteScript(std::string_view text, std::string_view name, int kind);
// The same without the message box: for callers that report the failure themselves.
bool WriteScriptFile(std::string_view text, std::string_view name, int kind);
bool DeleteScript(std::string_view name, int kind);
// Renames a script file (for aliases both names lose their first character); an existing file of the
// new name is replaced.
bool RenameScript(std::string_view old_name, std::string_view new_name, int kind);

// How many script files FindScript has read from disk (tests and benchmarks see the cache work).
uint64_t ScriptFileReads();

}  // namespace vanta::script
