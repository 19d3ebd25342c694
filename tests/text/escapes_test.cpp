#include "text/escapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanta::text {
namespace {

TEST(StoredText, Escapes) {
  EXPECT_EQ(EncodeStoredText("\x02" "bold\x03" "4\r\n"), "$h02bold$h034\r\n");
  EXPECT_EQ(DecodeStoredText("$h02$h034/M $hour $h4"), "\x02\x03" "4/M $hour $h4");
  EXPECT_EQ(DecodeStoredText("$hzz"), "\xFF");
  const std::string all = [] {
    std::string s;
    for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  EXPECT_EQ(DecodeStoredText(EncodeStoredText(all)), all);
}

// The decoding rule at its edges: only a lower-case "h", the "$ho"/"$hO" exception for "$hour",
// FF for a pair that is not hexadecimal, a short tail kept, and scanning on after what was consumed.
TEST(StoredText, DecodingEdges) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"$h41$h6a", "Aj"},
      {"$H41", "$H41"},
      {"$hOUR $hour $ho", "$hOUR $hour $ho"},
      {"$h4", "$h4"},
      {"$h", "$h"},
      {"x$h41", "xA"},
      {"$$h41", "$A"},
      {"$h4g", "\xFF"},
      {"$h$h41", "\xFF" "41"},  // the "$h" after the first one is its (non-hexadecimal) pair
      {"$h00", std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeStoredText(c.in), c.out) << c.in;
  EXPECT_EQ(EncodeStoredText(std::string("\0\x1F\x20\r\n\x7F\xFF", 7)), "$h00$h1F \r\n\x7F\xFF");
}

// "\x" escapes: a backslash, "x" or "X" and two hexadecimal digits; nothing else is an escape.
TEST(HexEscapes, Decoding) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"/say \\x41\\X62c", "/say Abc"},
      {"\\x0d\\x0A", "\r\n"},
      {"\\x00", std::string(1, '\0')},
      {"\\x4", "\\x4"},
      {"\\xZZ \\x", "\\xZZ \\x"},
      {"\\\\x41", "\\A"},  // a backslash does not escape the next one
      {"\\n\\t", "\\n\\t"},
      {"\\x4\\x41", "\\x4A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHexEscapes(c.in), c.out) << c.in;
}

TEST(HexEscapes, EveryByteRoundTrips) {
  std::string escaped, bytes;
  for (int c = 0; c < 256; ++c) {
    AppendHexEscape(escaped, static_cast<unsigned char>(c));
    bytes += static_cast<char>(c);
    EXPECT_EQ(HexEscapeAt(escaped, escaped.size() - 4), c);
  }
  EXPECT_EQ(escaped.substr(4 * 0x1F, 4), "\\x1F");
  EXPECT_EQ(DecodeHexEscapes(escaped), bytes);
}

// Text kept for one more decoding comes back byte for byte, whatever escapes it looks like it holds.
TEST(HexEscapes, KeptTextSurvivesOneMoreDecoding) {
  struct Case {
    std::string bytes, kept;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\\x01VERSION\\x01", "\\x5Cx01VERSION\\x5Cx01"},
      {"\\x0d\\x0a", "\\x5Cx0d\\x5Cx0a"},
      {"C:\\xampp \\x4 \\", "C:\\xampp \\x4 \\"},  // no escape there: nothing to keep
      {"\\\\x41", "\\\\x5Cx41"},
      {"\\x4\\x41", "\\x4\\x5Cx41"},
      {"\\x5C", "\\x5Cx5C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeepHexEscapes(c.bytes), c.kept) << c.bytes;
    EXPECT_EQ(DecodeHexEscapes(KeepHexEscapes(c.bytes)), c.bytes) << c.bytes;
  }
  // Every mix of the bytes an escape is made of.
  const std::string alphabet = std::string("\\xX0a5Cz") + '\0';
  ASSERT_EQ(alphabet.size(), 9u);
  for (int n = 0; n < 6561 * 9; n += 7) {
    std::string bytes;
    for (int k = n; k > 0; k /= 9) bytes += alphabet[static_cast<std::size_t>(k % 9)];
    EXPECT_EQ(DecodeHexEscapes(KeepHexEscapes(bytes)), bytes) << bytes;
  }
}

}  // namespace
}  // namespace vanta::text
