// Problems found in the program's own files (a damaged record count repaired, a part of a file that
// could not be read) are said to the user once each, in the first server window, in the error colour.
#pragma once
#include <string_view>

namespace vanta::config {

// Says `text` once for `key` (the same key again says nothing until the program runs anew). Any
// thread, any lock held: the line is shown later from the user-interface loop, never while the
// caller waits.
void SayFileProblem(std::string_view key, std::string_view text);

// Lets the INI reader say what it passed over in a file (platform/ini_damage.h), once per file.
void InstallFileProblemReports();

}  // namespace vanta::config
