// Cutting bytes off the ends of a text: blanks, line ends, the part after a NUL byte.
//
// Every function returns a view into its argument (or, for WithLineEnd, a new string) and looks only
// at the bytes named; nothing is folded or decoded. Pure, callable from any thread, and usable from
// the separately built libraries without linking.
#pragma once
#include <string>
#include <string_view>

namespace vanta::text {

// The bytes the named trimmers remove.
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kLineEnds = "\r\n";

// The text up to its first NUL byte (the whole text when it has none): texts that stand for C
// strings end there.
constexpr std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The text without the bytes of `bytes` at its start (TrimLeft), its end (TrimRight) or both.
constexpr std::string_view TrimLeft(std::string_view text, std::string_view bytes) {
  const std::size_t first = text.find_first_not_of(bytes);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}
constexpr std::string_view TrimRight(std::string_view text, std::string_view bytes) {
  const std::size_t last = text.find_last_not_of(bytes);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}
constexpr std::string_view Trim(std::string_view text, std::string_view bytes) {
  return TrimRight(TrimLeft(text, bytes), bytes);
}

// Without spaces and tabs at both ends.
constexpr std::string_view TrimBlanks(std::string_view text) { return Trim(text, kBlanks); }
// Without spaces and tabs at the start.
constexpr std::string_view SkipBlanks(std::string_view text) { return TrimLeft(text, kBlanks); }
// Without spaces (only: tabs stay) at the start.
constexpr std::string_view SkipSpaces(std::string_view text) { return TrimLeft(text, " "); }

// Without the CR and LF bytes at its end, however many and in whatever order.
constexpr std::string_view StripLineEnd(std::string_view text) { return TrimRight(text, kLineEnds); }
// Without the spaces, CR and LF bytes at its end (the end of a parameter text or a rest of words).
constexpr std::string_view StripTrailingSpace(std::string_view text) { return TrimRight(text, " \r\n"); }

// The text with its trailing CR and LF bytes replaced by exactly one CR LF.
inline std::string WithLineEnd(std::string_view text) {
  std::string out(StripLineEnd(text));
  out += "\r\n";
  return out;
}

}  // namespace vanta::text
