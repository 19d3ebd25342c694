// Building outgoing protocol lines from text that may come from outside (nicks, messages, script
// values, channel names a server sent): such text never carries a line break or NUL into the line,
// and no line is longer than a server accepts.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vanta::sessions {

// The most a server accepts of one line, its CR LF included.
inline constexpr std::size_t kMaxLineBytes = 512;

// CR and LF become blanks, NUL bytes are dropped.
std::string CleanProtocolText(std::string_view text);

// One protocol line: `head` (a command word and fixed parameters) and, when given, a blank and
// `argument`, both cleaned as above, cut to kMaxLineBytes with the CR LF that ends it. A cut never
// splits a UTF-8 sequence.
std::string ProtocolLine(std::string_view head, std::string_view argument = {});

// One line of outgoing text (up to and including its CR LF, or text without a line end) cut so it
// stays within kMaxLineBytes; the CR LF, when there was one, is kept.
std::string FitLine(std::string_view line);

}  // namespace vanta::sessions
