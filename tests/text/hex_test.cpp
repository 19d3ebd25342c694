/*
 * Checks the hex helpers byte by byte: digit values, a two-digit pair at an offset, upper-case
 * pairs with an optional separator, a fingerprint reduced to exactly its digits, and integers read
 * the way settings are written.
 */
#include "text/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanta::text {
namespace {

TEST(HexDigitValue, DigitsOfEitherCaseOnly) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const std::size_t at = digits.find(ch);
    // Lower-case digits keep their index and upper-case ones sit six places later, so 'B' at index
    // 17 maps to 11, and any other byte to -1.
    const int expected = at == std::string::npos ? -1 : at < 16 ? static_cast<int>(at) : static_cast<int>(at) - 6;
    EXPECT_EQ(HexDigitValue(ch), expected) << c;
  }
}

TEST(HexPairAt, NeedsTwoDigits) {
  EXPECT_EQ(HexPairAt("x7fy", 1), 0x7F);
  EXPECT_EQ(HexPairAt("FF", 0), 255);
  EXPECT_EQ(HexPairAt("7", 0), -1);
  EXPECT_EQ(HexPairAt("7g", 0), -1);
  // Position 1 of "ab" leaves only one byte, so no pair is read.
  EXPECT_EQ(HexPairAt("ab", 1), -1);
  EXPECT_EQ(HexPairAt("ab", 5), -1);
}

TEST(HexPairs, UpperCaseWithSeparator) {
  EXPECT_EQ(HexPairs(std::string("\x0a\xff\x00", 3), ':'), "0A:FF:00");
  EXPECT_EQ(HexPairs("\x12\x34"), "1234");
  EXPECT_EQ(HexPairs("", ':'), "");
}

// A certificate fingerprint as users paste it: either case, colons or blanks between the pairs.
TEST(HexDigitsOnly, ExactlyTheDigitsAsked) {
  const std::string digits(64, 'a');
  const std::string upper(64, 'A');
  std::string with_colons;
  for (std::size_t i = 0; i < 64; i += 2) with_colons += (i ? ":" : "") + digits.substr(i, 2);
  EXPECT_EQ(HexDigitsOnly(digits, ": \t", 64), upper);
  EXPECT_EQ(HexDigitsOnly(with_colons, ": \t", 64), upper);
  EXPECT_EQ(HexDigitsOnly(" \t" + with_colons + " ", ": \t", 64), upper);
  // Both 63 and 65 digits give an empty result, as does any byte outside the digits and
  // separators.
  EXPECT_EQ(HexDigitsOnly(digits.substr(1), ": \t", 64), "");
  EXPECT_EQ(HexDigitsOnly(digits + "a", ": \t", 64), "");
  EXPECT_EQ(HexDigitsOnly(digits.substr(1) + "g", ": \t", 64), "");
  EXPECT_EQ(HexDigitsOnly("ab-cd", ":", 4), "");
}

TEST(ReadInteger, AsSettingsAreWritten) {
  struct Case {
    std::string text;
    int value;
  };
  // 99 is the fallback when the text starts with no sign or digit; values wrap through 32 bits, so
  // 4294967295 reads as -1 and 4294967296 as 0.
  const std::vector<Case> cases = {
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-0x10", -16},
      {"12abc", 12},  // reading stops at the first byte that is no digit
      {"0x", 0},      // "0" and then a letter
      {"0xg", 0},
      {"4294967295", -1},
      {"0xFFFFFFFF", -1},
      {"4294967296", 0},
      {"", 99},
      {" 5", 99},
      {"-", 99},
      {"x5", 99},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadInteger(c.text, 99), c.value) << c.text;
}

}  // namespace
}  // namespace vanta::text
