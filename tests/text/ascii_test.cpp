#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanta::text {
namespace {

// Only the 26 letters fold. The pairs that a sloppy fold (c | 0x20, or a locale's tolower) would
// join stay apart: "@" and "`", "[" and "{", and Latin-1 letters such as C4 and E4.
TEST(EqualsNoCase, FoldsAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"PRIVMSG", "privmsg", true},
      {"#Chan", "#cHAN", true},
      {"", "", true},
      {"a", "", false},
      {"ab", "abc", false},
      {"@", "`", false},
      {"[x]", "{x}", false},
      {"\xC4", "\xE4", false},
      {"\xC4", "\xC4", true},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},  // a NUL does not end the comparison
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  static_assert(EqualsNoCase("Vairc", "VAIRC"), "usable in constant expressions");
}

// Ordering folds to lower case, so "_" (0x5F) sorts before letters of either case (they fold to
// 0x61-0x7A), and bytes from 0x80 up come after ASCII.
TEST(CompareNoCase, OrdersFoldedBytes) {
  EXPECT_EQ(CompareNoCase("Bob", "bOB"), 0);
  EXPECT_LT(CompareNoCase("ann", "Bob"), 0);
  EXPECT_LT(CompareNoCase("_x", "Zed"), 0);
  EXPECT_LT(CompareNoCase("bob", "bobby"), 0);
  EXPECT_GT(CompareNoCase("\xE4", "z"), 0);
  EXPECT_EQ(CompareNoCase("", ""), 0);
}

TEST(StartsWithNoCase, PrefixAndSuffix) {
  EXPECT_TRUE(StartsWithNoCase("PING :x", "ping "));
  EXPECT_TRUE(StartsWithNoCase("abc", ""));
  EXPECT_FALSE(StartsWithNoCase("PIN", "ping"));
  EXPECT_TRUE(EndsWithNoCase("LANGEN.DLL", ".dll"));
  EXPECT_FALSE(EndsWithNoCase("dll", ".dll"));
}

TEST(LowerAscii, LeavesOtherBytes) {
  EXPECT_EQ(LowerAscii("MoreOptions\xC4[Z]"), "moreoptions\xC4[z]");
  EXPECT_EQ(UpperAscii("get_nick(\xE4"), "GET_NICK(\xE4");
}

TEST(FindNoCase, FirstOccurrenceFromAPosition) {
  EXPECT_EQ(FindNoCase("Hello BOB and bob", "bob"), 6u);
  EXPECT_EQ(FindNoCase("Hello BOB and bob", "bob", 7), 14u);
  EXPECT_EQ(FindNoCase("Hello", "hello!"), std::string_view::npos);
  EXPECT_EQ(FindNoCase("abc", "c", 3), std::string_view::npos);
  EXPECT_EQ(FindNoCase("abc", "", 1), 1u);
  EXPECT_EQ(FindNoCase("abc", "", 4), std::string_view::npos);
}

// A word counts only where the end of the text or one of the enders follows it; the search goes
// on past occurrences that are followed by anything else.
TEST(FindEndedNoCase, SkipsOccurrencesInsideLongerWords) {
  struct Case {
    std::string text, word, enders;
    std::size_t pos;
  };
  constexpr std::size_t npos = std::string_view::npos;
  const std::vector<Case> cases = {
      {"bobby bob", "bob", " ", 6},
      {"bobby bobcat", "bob", " ", npos},
      {"hi Bob,", "bob", " ,", 3},
      {"hi bob, there", "bob", " ", npos},  // a comma that is not an ender
      {"bob0 x", "bob", "0", 0},
      {"x bob\r\n", "BOB", "\r\n", 2},
      {"", "bob", " ", npos},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindEndedNoCase(c.text, c.word, c.enders), c.pos) << c.text << " / " << c.word;
  EXPECT_EQ(FindEndedNoCase("bob bob", "bob", " ", 1), 4u);
}

}  // namespace
}  // namespace vanta::text
