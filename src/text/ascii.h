// ASCII character classes and ASCII-only case folding.
//
// The program compares names (INI sections and keys, nicks, channels, command words, file names)
// by folding the 26 ASCII letters and nothing else: every byte from 0x80 up, and every other byte,
// is its own case, whatever the locale. Folding up or down gives the same comparisons. A NUL byte is
// an ordinary byte here (cut a text at its NUL first where that matters: see UpToNul in trim.h).
//
// Pure functions of their arguments, callable from any thread. The constexpr ones work in constant
// expressions; all inline ones work in the separately built libraries without linking anything.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vanta::text {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// '0' to '9' only.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// A blank is a space or a tab.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// A line end is CR or LF.
constexpr bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Same length, and every byte equal after folding.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
// Byte order after folding (bytes compared as unsigned, to lower case): negative, 0 or positive; a
// text that is a prefix of the other comes first.
constexpr int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const auto x = static_cast<unsigned char>(AsciiLower(a[i])), y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}
constexpr bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The text with its ASCII letters in lower (upper) case; every other byte unchanged.
inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}
inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// The position of the first occurrence of `word` in `text` at or after `from`, compared with
// folding; npos when there is none. An empty word is found at `from` (when from <= text.size()),
// as std::string_view::find finds it.
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from = 0);

// The same, but only an occurrence that ends the text or is followed by one of the bytes of
// `enders` counts: FindEndedNoCase("bobby bob", "bob", " ") finds the second "bob" (6).
std::size_t FindEndedNoCase(std::string_view text, std::string_view word, std::string_view enders,
                            std::size_t from = 0);

}  // namespace vanta::text
