/*
 * Formats bytes as hexadecimal pairs and parses digit strings and settings integers, built on
 * HexDigitValue and AppendHexByte from the header.
 */
#include "text/hex.h"

#include <cstdint>

namespace vanta::text {

std::string HexPairs(std::string_view bytes, char separator) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && separator != '\0') out += separator;
    AppendHexByte(out, static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

std::string HexDigitsOnly(std::string_view text, std::string_view skip, std::size_t count) {
  std::string digits;
  for (char c : text) {
    if (skip.find(c) != std::string_view::npos) continue;
    // Gives up as soon as a byte is neither skipped nor a digit, or a digit would go past count.
    if (HexDigitValue(c) < 0 || digits.size() == count) return {};
    digits += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return digits.size() == count ? digits : std::string();
}

int ReadInteger(std::string_view s, int def) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint32_t value = 0;
  // The i + 2 test needs a digit after the prefix; without one, "0x" falls to the decimal branch
  // and reads the leading 0.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && HexDigitValue(s[i + 2]) >= 0) {
    for (i += 2; i < s.size() && HexDigitValue(s[i]) >= 0; ++i)
      value = value * 16u + static_cast<uint32_t>(HexDigitValue(s[i]));
  } else if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(s[i] - '0');
  } else {
    return def;
  }
  // Unsigned negation wraps: "-1" gives 0xFFFFFFFF, which the cast turns into -1.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

}  // namespace vanta::text
