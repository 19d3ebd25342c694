// What the INI reader passed over in a file: lines far longer than any value is read, NUL bytes, and
// lines of control bytes that are neither a "[section]" nor a "key=value" line (a binary file, random
// bytes). The rest of the file is read as usual and writes keep such lines byte for byte; the reader
// hands a description to the installed report, once for each text of a file it parses.
#pragma once
#include <cstddef>
#include <string_view>

namespace vanta::platform::ini {

// Lines longer than this are damage (the longest value any reader takes is 10000 bytes).
inline constexpr std::size_t kLongestLine = 65536;

// Gets the file's name as the caller gave it and what was found ("a line of 1048576 bytes (the most
// is 65536), 3 NUL bytes"). Called from any thread reading a file, with no lock of the store held.
using DamageReport = void (*)(std::string_view path, std::string_view what);
// A file too large to read at all is reported with `what` starting with this, then the reason; the
// file then reads as empty and is never written.
inline constexpr std::string_view kNotRead = "not read: ";
// Installed at start-up; nullptr: damage is passed over without a word.
void SetDamageReport(DamageReport report);

}  // namespace vanta::platform::ini
