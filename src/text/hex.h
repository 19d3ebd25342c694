// Hexadecimal digits, bytes written as hexadecimal pairs, and integers written in decimal or
// hexadecimal. Pure functions, callable from any thread; the inline ones need no linking.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vanta::text {

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'), -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte (0-255) that the two hexadecimal digits at text[pos] and text[pos + 1] give, either
// case; -1 when the text ends before them or either is not a hexadecimal digit.
constexpr int HexPairAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text.size() - pos < 2) return -1;
  const int hi = HexDigitValue(text[pos]), lo = HexDigitValue(text[pos + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Appends the byte as two upper-case hexadecimal digits ("0A", "FF").
inline void AppendHexByte(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

// Every byte of `bytes` as two upper-case hexadecimal digits, the pairs separated by `separator`
// ("AB:CD:EF" for separator ':'); '\0' joins them without one.
std::string HexPairs(std::string_view bytes, char separator = '\0');

// The hexadecimal digits of `text` in upper case, the bytes of `skip` passed over: "" when the text
// holds any other byte, or not exactly `count` digits. HexDigitsOnly("ab:0F", ":", 4) is "AB0F".
std::string HexDigitsOnly(std::string_view text, std::string_view skip, std::size_t count);

// An integer as settings write it: an optional "+" or "-", then "0x" or "0X" and at least one
// hexadecimal digit, or else at least one decimal digit; reading stops at the first byte that is not
// a digit of the base ("12abc" reads as 12, "0x" and "0xg" as 0). The value wraps modulo 2^32, so
// "4294967295" and "0xFFFFFFFF" read as -1, and "-" negates the wrapped value. A text that starts
// with anything else (nothing, a blank, a letter, a sign without a digit after it) gives `def`.
int ReadInteger(std::string_view text, int def);

}  // namespace vanta::text
