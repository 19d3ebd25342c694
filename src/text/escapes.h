// The two ways local text carries bytes that a line or a file cannot hold as they are:
//
// - "$h" escapes, in stored texts: INI values the program's editors write (descriptions, templates,
//   server entries, text settings) and their defaults. "$h" and two hexadecimal digits stand for a
//   byte; "$hour" is a template variable and must survive decoding.
// - "\x" escapes, in command lines and script values: a backslash, "x" or "X" and two hexadecimal
//   digits stand for a byte.
//
// Text from servers and peers is never decoded by either. Pure functions, callable from any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "text/hex.h"

namespace vanta::text {

// ---- "$h": stored texts

// Every byte below 0x20 except CR and LF becomes "$h" and two upper-case hexadecimal digits
// ("\x02" -> "$h02"); every other byte stays. Text that already holds "$h" followed by two
// characters does not come back unchanged from DecodeStoredText: the format cannot tell them apart.
std::string EncodeStoredText(std::string_view text);

// Every "$h" (lower-case h) followed by two more bytes, the first of them neither "o" nor "O",
// becomes one byte: the value of the two as hexadecimal digits (either case), or FF when they are
// not both hexadecimal digits ("$hzz" -> FF). "$ho…" and "$hO…" ("$hour") stay, as does a "$h" with
// fewer than two bytes after it. Scanning resumes after the bytes consumed.
std::string DecodeStoredText(std::string_view text);

// ---- "\x": command lines and script values

// The byte of a "\x" escape at text[pos] (a backslash, "x" or "X", two hexadecimal digits of either
// case); -1 when there is none there.
constexpr int HexEscapeAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text.size() - pos < 4) return -1;
  if (text[pos] != '\\' || (text[pos + 1] != 'x' && text[pos + 1] != 'X')) return -1;
  return HexPairAt(text, pos + 2);
}

// Appends the byte as "\x" and two upper-case hexadecimal digits ("\x0D").
inline void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  AppendHexByte(out, byte);
}

// Every "\x" escape of the text becomes its byte (NUL included); a backslash that does not start
// one stays as it is, and scanning goes on with the byte after it. Nothing else is decoded.
std::string DecodeHexEscapes(std::string_view text);

// The text as a line that is decoded once more must carry it: every backslash that would start a
// "\x" escape becomes "\x5C", nothing else changes, so DecodeHexEscapes gives back exactly `bytes`.
// A command that hands decoded text on to a line that will be run later (a timer, a line run in
// other windows, a window name put into a line) keeps it this way, so nobody's "\x01" turns into a
// real byte on the second pass.
std::string KeepHexEscapes(std::string_view bytes);

}  // namespace vanta::text
