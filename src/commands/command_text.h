// Building the outgoing protocol lines of the command interpreter: they never carry a line break
// inside and never exceed what a server accepts. (The words of a command line, its "\x" escapes and
// the other text helpers are in text/.)
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::commands {

// The longest protocol line a server accepts, without its CR LF.
inline constexpr std::size_t kMaxProtocolLine = 510;

// One protocol line: CR and LF inside become blanks, NUL bytes go, and CR LF is added.
std::string ProtocolLine(std::string_view body);

// Splits `text` so that every line head + piece + tail stays within `limit` bytes. Pieces end at
// a blank where one lies in the latter half of the room, never inside a UTF-8 sequence; together
// they are the whole text. An empty text gives one empty piece. No pieces at all when head and tail
// alone leave less room than the longest UTF-8 sequence (4 bytes).
std::vector<std::string> SplitToFit(std::string_view head, std::string_view text, std::string_view tail,
                                    std::size_t limit = kMaxProtocolLine);

}  // namespace vanta::commands
