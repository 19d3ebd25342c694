#include "text/words.h"

#include "text/trim.h"

namespace vanta::text {

namespace {

// Moves `q` past one separator: the bytes up to the next delimiter, then the whole run of
// delimiters. False when the text ends before a delimiter is found.
bool SkipSeparator(std::string_view s, char d, std::size_t& q) {
  while (q < s.size() && s[q] != d) ++q;
  if (q == s.size()) return false;
  while (q < s.size() && s[q] == d) ++q;
  return true;
}

// Where the token begins once `q` separators have been skipped: further delimiters are passed
// over. npos when the text ends there.
std::size_t TokenStart(std::string_view s, char d, std::size_t q) {
  while (q < s.size() && s[q] == d) ++q;
  return q < s.size() ? q : std::string_view::npos;
}

// The token that begins at `start`.
std::string_view TokenText(std::string_view s, std::size_t start, char d, bool rest, bool keep) {
  std::size_t end = start;
  while (end < s.size()) {
    const char c = s[end];
    if (c == d && !rest) break;
    if ((c == '\r' || c == '\n') && !keep) break;
    ++end;
  }
  return StripLineEnd(s.substr(start, end - start));
}

}  // namespace

std::ptrdiff_t Token(std::string_view text, int n, std::string& dst, bool rest, bool keep_line_breaks,
                     char delimiter) {
  dst.clear();
  text = UpToNul(text);
  if (n < 0) return 0;

  std::size_t start = 0;
  if (n == kTokenAfterFirst) {
    const std::size_t d = text.find(delimiter);
    if (d == std::string_view::npos || d + 1 >= text.size()) return 0;
    start = d + 1;
    dst.assign(StripLineEnd(text.substr(start)));
  } else {
    std::size_t q = 0;
    for (int i = 0; i < n; ++i) {
      if (!SkipSeparator(text, delimiter, q)) return 0;
    }
    start = TokenStart(text, delimiter, q);
    if (start == std::string_view::npos) return 0;
    dst.assign(TokenText(text, start, delimiter, rest, keep_line_breaks));
  }
  return start == 0 ? -1 : static_cast<std::ptrdiff_t>(start);
}

std::string TokenAt(std::string_view line, int n, bool rest) {
  std::string out;
  Token(line, n, out, rest);
  return out;
}

std::string RestFrom(std::string_view line, int n) {
  std::string out;
  Token(line, n, out, true);
  out.resize(StripTrailingSpace(out).size());
  return out;
}

TokenReader::TokenReader(std::string_view text) : text_(UpToNul(text)) {}

bool TokenReader::Next(std::string_view& token) {
  if (index_ > 0 && !SkipSeparator(text_, ' ', pos_)) return false;
  ++index_;
  const std::size_t start = TokenStart(text_, ' ', pos_);
  if (start == std::string_view::npos) return false;
  token = TokenText(text_, start, ' ', false, false);
  return true;
}

std::string_view Word(std::string_view text, int i) {
  if (i < 0) return {};
  WordScanner words(text);
  std::string_view word = words.Next();
  for (int k = 0; k < i && !word.empty(); ++k) word = words.Next();
  return word;
}

std::string_view AfterWord(std::string_view text, int i) {
  WordScanner words(text);
  for (int k = 0; k <= i; ++k)
    if (words.Next().empty()) return {};
  return text.substr(words.SkipSpaces());
}

}  // namespace vanta::text
