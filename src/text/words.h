// Words and tokens of a line. Two rules live here, because the program has two:
//
// - Tokens (Token, TokenAt, RestFrom, TokenReader): the N-th-token rule the dispatcher, the command
//   interpreter and scripts share. The text ends at its first NUL byte, the delimiter is a parameter,
//   CR and LF end a token, and a run of delimiters at the very start counts as a separator.
// - Words (Word, AfterWord, WordScanner, FirstWord, AfterFirstWord): plain splitting at spaces for
//   protocol parameters. Only the space byte separates; CR, LF and NUL are ordinary bytes.
//
// No function keeps state between calls; all are pure and may run on any thread at once.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "text/trim.h"

namespace vanta::text {

// ---- Tokens

namespace detail {
// The steps of the token rule, shared by Token and TokenReader (inline: mask matching walks tokens
// of every line).

// Moves `q` past one separator: the bytes up to the next delimiter, then the whole run of
// delimiters. False when the text ends before a delimiter is found.
inline bool SkipSeparator(std::string_view s, char d, std::size_t& q) {
  while (q < s.size() && s[q] != d) ++q;
  if (q == s.size()) return false;
  while (q < s.size() && s[q] == d) ++q;
  return true;
}

// Where the token begins once `q` separators have been skipped: further delimiters are passed
// over. npos when the text ends there.
inline std::size_t TokenStart(std::string_view s, char d, std::size_t q) {
  while (q < s.size() && s[q] == d) ++q;
  return q < s.size() ? q : std::string_view::npos;
}

// The token that begins at `start`, without trailing CR and LF.
inline std::string_view TokenText(std::string_view s, std::size_t start, char d, bool rest, bool keep) {
  std::size_t end = start;
  while (end < s.size()) {
    const char c = s[end];
    if (c == d && !rest) break;
    if ((c == '\r' || c == '\n') && !keep) break;
    ++end;
  }
  return StripLineEnd(s.substr(start, end - start));
}
}  // namespace detail

// Token index with a special meaning: everything after the first delimiter.
inline constexpr int kTokenAfterFirst = 42;

// Extracts token `n` (counted from 0) of `text`, split at `delimiter`, into `dst`.
// - Runs of consecutive delimiters count as one separator; a run at the very start of the text
//   also counts as a separator for n >= 1 (so tokens 0 and 1 of " a b" are both "a").
// - The copy stops at the delimiter (unless `rest`: then it runs to the end of the line), at CR
//   or LF (unless `keep_line_breaks`), or at the end of the text. Trailing CR and LF are removed.
// - n == kTokenAfterFirst: everything after the first delimiter (0 when there is none or it is
//   the last byte).
// Returns 0 when there is no such token (also for a negative n), else the token's start position
// in `text`, or -1 when it starts at position 0, so that any token found gives a non-zero
// result. `dst` is cleared first and holds the token afterwards ("" when none).
std::ptrdiff_t Token(std::string_view text, int n, std::string& dst, bool rest = false,
                     bool keep_line_breaks = false, char delimiter = ' ');

// Token n of a line split at spaces, as Token gives it (with `rest`, the line from token n on);
// "" when there is none.
std::string TokenAt(std::string_view line, int n, bool rest = false);
// The line from the start of token n on (Token with `rest`), without trailing spaces, CR and LF;
// "" when there is no token n.
std::string RestFrom(std::string_view line, int n);

// Walks the tokens of one text (split at `delimiter`, a space by default) in order, in linear time
// for the whole walk. Gives the same tokens as Token(text, i, ..., delimiter) with rest and keep
// clear, for i = 0, 1, 2 ... (including 42, which Token treats specially).
class TokenReader {
 public:
  explicit TokenReader(std::string_view text, char delimiter = ' ') : text_(UpToNul(text)), delimiter_(delimiter) {}
  // The next token, or false when there is none.
  bool Next(std::string_view& token);
  // Where the token Next gave last starts in the text.
  std::size_t start() const { return start_; }

 private:
  std::string_view text_;
  char delimiter_;
  std::size_t pos_ = 0;
  std::size_t index_ = 0;
  std::size_t start_ = 0;
};

inline bool TokenReader::Next(std::string_view& token) {
  if (index_ > 0 && !detail::SkipSeparator(text_, delimiter_, pos_)) return false;
  ++index_;
  const std::size_t start = detail::TokenStart(text_, delimiter_, pos_);
  if (start == std::string_view::npos) return false;
  start_ = start;
  token = detail::TokenText(text_, start, delimiter_, false, false);
  return true;
}

// ---- Words

// Reads the words of a text one by one: leading spaces are skipped and a run of spaces is one
// separator.
class WordScanner {
 public:
  explicit WordScanner(std::string_view text) : text_(text) {}
  // Moves past the spaces at the current position; returns the position reached.
  std::size_t SkipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return pos_;
  }
  // The next word, "" when only spaces are left.
  std::string_view Next() {
    const std::size_t start = SkipSpaces();
    while (pos_ < text_.size() && text_[pos_] != ' ') ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Word i (from 0) of a text as WordScanner reads it; "" when there are fewer words.
std::string_view Word(std::string_view text, int i);
// The text after word i and the spaces that follow it; "" when word i is the last or missing. (For a
// negative i: the text after its leading spaces.)
std::string_view AfterWord(std::string_view text, int i);

// The text up to its first space (all of it when it has none): unlike Word(text, 0), a text that
// starts with a space gives "".
constexpr std::string_view FirstWord(std::string_view text) { return text.substr(0, text.find(' ')); }
// The text after its first space and the spaces that follow it; "" when it has no space.
constexpr std::string_view AfterFirstWord(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return {};
  const std::size_t next = text.find_first_not_of(' ', space);
  return next == std::string_view::npos ? std::string_view() : text.substr(next);
}

}  // namespace vanta::text
