/*
 * Checks the trimming helpers: named trimmers for blanks, line ends and spaces, trimming of any
 * byte set, cutting at the first NUL, and ending a line with one CR LF.
 */
#include "text/trim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanta::text {
namespace {

TEST(Trim, NamedTrimmers) {
  struct Case {
    std::string in;
    std::string blanks, line_end, trailing_space, skip_blanks, skip_spaces;
  };
  // Blanks are space and tab; the line-end strip removes every trailing CR and LF but no space,
  // and the skip columns only touch the front, SkipSpaces leaving a tab.
  const std::vector<Case> cases = {
      // in                trimmed blanks   line end         trailing space   skip blanks      skip spaces
      {" \ta b\t ", "a b", " \ta b\t ", " \ta b\t", "a b\t ", "\ta b\t "},
      {"a\r\n", "a\r\n", "a", "a", "a\r\n", "a\r\n"},
      {"a \r\n\r\n", "a \r\n\r\n", "a ", "a", "a \r\n\r\n", "a \r\n\r\n"},
      {"a\n\r", "a\n\r", "a", "a", "a\n\r", "a\n\r"},
      {"a\rb\n", "a\rb\n", "a\rb", "a\rb", "a\rb\n", "a\rb\n"},  // a CR inside stays
      {" \r\n", "\r\n", " ", "", "\r\n", "\r\n"},
      {"", "", "", "", "", ""},
      {"   ", "", "   ", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimBlanks(c.in), c.blanks) << c.in;
    EXPECT_EQ(StripLineEnd(c.in), c.line_end) << c.in;
    EXPECT_EQ(StripTrailingSpace(c.in), c.trailing_space) << c.in;
    EXPECT_EQ(SkipBlanks(c.in), c.skip_blanks) << c.in;
    EXPECT_EQ(SkipSpaces(c.in), c.skip_spaces) << c.in;
  }
}

TEST(Trim, AnyBytes) {
  EXPECT_EQ(TrimRight("x = 1 ;; ", " ;"), "x = 1");
  EXPECT_EQ(TrimLeft("\x01\x01hi\x01", "\x01"), "hi\x01");
  EXPECT_EQ(Trim("--", "-"), "");
}

TEST(UpToNul, CutsAtTheFirstNul) {
  EXPECT_EQ(UpToNul(std::string_view("ab\0cd\0", 6)), "ab");
  EXPECT_EQ(UpToNul("abc"), "abc");
  EXPECT_EQ(UpToNul(std::string_view("\0", 1)), "");
}

// Any run of trailing CR and LF becomes a single CR LF, and an empty text becomes just CR LF.
TEST(WithLineEnd, ExactlyOneCrLf) {
  EXPECT_EQ(WithLineEnd("/join #a"), "/join #a\r\n");
  EXPECT_EQ(WithLineEnd("/join #a\n"), "/join #a\r\n");
  EXPECT_EQ(WithLineEnd("/join #a\r\n\r\n"), "/join #a\r\n");
  EXPECT_EQ(WithLineEnd(""), "\r\n");
}

}  // namespace
}  // namespace vanta::text
