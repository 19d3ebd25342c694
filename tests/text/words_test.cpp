#include "text/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanta::text {
namespace {

struct TokenCase {
  std::string text;
  int n;
  bool rest;
  bool keep;
  char delim;
  std::ptrdiff_t expected;
  std::string token;
};

TEST(Token, Table) {
  const std::vector<TokenCase> cases = {
      {"a b", 0, false, false, ' ', -1, "a"},  // found at position 0
      {"a b", 1, false, false, ' ', 2, "b"},
      {"a b", 2, false, false, ' ', 0, ""},
      {"a b", 5, false, false, ' ', 0, ""},
      {" a b", 0, false, false, ' ', 1, "a"},
      {" a b", 1, false, false, ' ', 1, "a"},  // the leading space is a separator
      {" a b", 2, false, false, ' ', 3, "b"},
      {"a   b", 1, false, false, ' ', 4, "b"},  // a run of delimiters is one separator
      {"a b ", 1, false, false, ' ', 2, "b"},
      {"a b ", 2, false, false, ' ', 0, ""},   // trailing delimiters make no token
      {"", 0, false, false, ' ', 0, ""},
      {"   ", 0, false, false, ' ', 0, ""},
      {"a,b,,c", 2, false, false, ',', 5, "c"},
      {"a b", 1, false, false, ',', 0, ""},
      {"a b", 0, false, false, ',', -1, "a b"},
      {"a b c d", 1, true, false, ' ', 2, "b c d"},
      {"a b c d\r\n", 1, true, false, ' ', 2, "b c d"},
      {"a b\r\nc d", 1, false, false, ' ', 2, "b"},
      {"a b\r\nc d", 1, false, true, ' ', 2, "b\r\nc"},
      {"a b\r\nc d", 1, true, true, ' ', 2, "b\r\nc d"},
      {"a b\r\n", 1, true, true, ' ', 2, "b"},  // trailing CR LF removed
      {"a\rb c", 0, false, false, ' ', -1, "a"},
      {"a\rb c", 1, false, false, ' ', 4, "c"},  // skipping does not stop at CR
      {"a \r\n", 1, false, false, ' ', 2, ""},   // a token that is empty once cut at CR
      {"a b", -1, false, false, ' ', 0, ""},
      // Index 42: everything after the first delimiter.
      {"a b  c", 42, false, false, ' ', 2, "b  c"},
      {"a b c\r\n", 42, false, false, ' ', 2, "b c"},
      {" abc", 42, false, false, ' ', 1, "abc"},
      {"a,b,c", 42, false, false, ',', 2, "b,c"},
      {"abc", 42, false, false, ' ', 0, ""},
      {"abc ", 42, false, false, ' ', 0, ""},
      {"", 42, false, false, ' ', 0, ""},
      // A NUL byte ends the text.
      {std::string("a b\0c d", 7), 1, false, false, ' ', 2, "b"},
      {std::string("a b\0c d", 7), 2, false, false, ' ', 0, ""},
      {"a b", 0, false, false, '\0', -1, "a b"},
      {"a b", 1, false, false, '\0', 0, ""},
  };
  for (const auto& c : cases) {
    std::string dst = "stale";
    EXPECT_EQ(Token(c.text, c.n, dst, c.rest, c.keep, c.delim), c.expected)
        << "text \"" << c.text << "\" n " << c.n << " rest " << c.rest << " keep " << c.keep;
    EXPECT_EQ(dst, c.token) << "text \"" << c.text << "\" n " << c.n;
  }
}

TEST(Token, IndicesAroundFortyTwo) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += (i ? " t" : "t") + std::to_string(i);
  std::string dst;
  EXPECT_GT(Token(text, 41, dst), 0);
  EXPECT_EQ(dst, "t41");
  EXPECT_GT(Token(text, 43, dst), 0);
  EXPECT_EQ(dst, "t43");
  EXPECT_EQ(Token(text, 42, dst), 3);
  EXPECT_EQ(dst, text.substr(3));
  EXPECT_GT(Token(text, 49, dst), 0);
  EXPECT_EQ(dst, "t49");
  EXPECT_EQ(Token(text, 50, dst), 0);
  EXPECT_EQ(Token(text, 2147483647, dst), 0);
}

TEST(Token, HugeText) {
  std::string text(1 << 20, ' ');
  text += "x";
  std::string dst;
  EXPECT_EQ(Token(text, 1, dst), static_cast<std::ptrdiff_t>(1 << 20));
  EXPECT_EQ(dst, "x");
  EXPECT_EQ(Token(text, 2, dst), 0);
}

// The two string forms: a line's word n, and the rest of the line from word n without its trailing
// spaces and line end (what a command's last argument is).
TEST(TokenAt, WordsAndRests) {
  struct Case {
    std::string line;
    int n;
    std::string word, rest_raw, rest;
  };
  const std::vector<Case> cases = {
      {"/join #a #b\r\n", 1, "#a", "#a #b", "#a #b"},
      {"/msg bob  hi there  \r\n", 2, "hi", "hi there  ", "hi there"},
      {"/msg bob\r\n", 2, "", "", ""},
      {"/quit \r\n", 1, "", "", ""},  // a lone CR LF after the word is no token
      {" /x a", 0, "/x", "/x a", "/x a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenAt(c.line, c.n), c.word) << c.line;
    EXPECT_EQ(TokenAt(c.line, c.n, true), c.rest_raw) << c.line;
    EXPECT_EQ(RestFrom(c.line, c.n), c.rest) << c.line;
  }
}

// The reader gives exactly the tokens Token gives one by one, on texts built from the bytes that
// matter to the rule.
TEST(TokenReader, AgreesWithTokenOnAllSmallTexts) {
  const char alphabet[] = {'a', ' ', ',', '\r', '\n', '\0'};
  std::vector<std::string> texts{""};
  for (int len = 1; len <= 6; ++len) {
    std::vector<std::string> longer;
    for (const auto& t : texts)
      if (t.size() == static_cast<std::size_t>(len - 1))
        for (char c : alphabet) longer.push_back(t + c);
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const char delimiter : {' ', ','}) {
    for (const auto& t : texts) {
      TokenReader reader(t, delimiter);
      std::string_view token;
      std::string expected;
      int i = 0;
      for (; reader.Next(token); ++i) {
        const std::ptrdiff_t at = Token(t, i, expected, false, false, delimiter);
        ASSERT_NE(at, 0) << "text of " << t.size() << " bytes, token " << i;
        EXPECT_EQ(token, expected);
        EXPECT_EQ(reader.start(), at < 0 ? 0u : static_cast<std::size_t>(at));
      }
      EXPECT_EQ(Token(t, i, expected, false, false, delimiter), 0)
          << "text of " << t.size() << " bytes: Token has more than " << i;
    }
  }
}

// Protocol parameters split at spaces only: leading spaces are skipped (unlike FirstWord), and CR,
// LF, tabs and NUL are ordinary bytes (unlike Token).
TEST(Word, SplitsAtSpacesOnly) {
  struct Case {
    std::string text;
    int i;
    std::string word, after;
  };
  const std::vector<Case> cases = {
      {"a b c", 0, "a", "b c"},
      {"a b c", 2, "c", ""},
      {"a b c", 3, "", ""},
      {"  a   b ", 0, "a", "b "},
      {"  a   b ", 1, "b", ""},
      {"a\tb c\r\n", 0, "a\tb", "c\r\n"},
      {"a\tb c\r\n", 1, "c\r\n", ""},
      {std::string("a\0b c", 5), 0, std::string("a\0b", 3), "c"},
      {"", 0, "", ""},
      {"   ", 0, "", ""},
      {"a b", -1, "", "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Word(c.text, c.i), c.word) << "\"" << c.text << "\" " << c.i;
    EXPECT_EQ(AfterWord(c.text, c.i), c.after) << "\"" << c.text << "\" " << c.i;
  }
  WordScanner words("  nick!u@h  PRIVMSG  #c :hi");
  EXPECT_EQ(words.Next(), "nick!u@h");
  EXPECT_EQ(words.Next(), "PRIVMSG");
  EXPECT_EQ(words.SkipSpaces(), 21u);
  EXPECT_EQ(words.Next(), "#c");
  EXPECT_EQ(words.Next(), ":hi");
  EXPECT_EQ(words.Next(), "");
}

TEST(FirstWord, SplitsAtTheFirstSpace) {
  EXPECT_EQ(FirstWord("victim :reason"), "victim");
  EXPECT_EQ(AfterFirstWord("victim   :reason here"), ":reason here");
  EXPECT_EQ(FirstWord(" PING x"), "");  // no leading spaces skipped
  EXPECT_EQ(AfterFirstWord(" PING x"), "PING x");
  EXPECT_EQ(FirstWord("alone"), "alone");
  EXPECT_EQ(AfterFirstWord("alone"), "");
  EXPECT_EQ(AfterFirstWord("trailing   "), "");
}

}  // namespace
}  // namespace vanta::text
