/*
 * Token skips n separators and then copies one token; TokenAt and RestFrom wrap it, and Word and
 * AfterWord step a WordScanner.
 */
#include "text/words.h"

#include "text/trim.h"

namespace vanta::text {

using detail::SkipSeparator;
using detail::TokenStart;
using detail::TokenText;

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
  // Position 0 becomes -1 so that a found token is never 0: for "a b", token 0 gives -1 and token
  // 1 gives 2.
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
  // Resizing to the stripped length drops the trailing spaces, CR and LF in place.
  out.resize(StripTrailingSpace(out).size());
  return out;
}

std::string_view Word(std::string_view text, int i) {
  if (i < 0) return {};
  WordScanner words(text);
  std::string_view word = words.Next();
  // The loop stops at the first empty word, so a missing word i gives "".
  for (int k = 0; k < i && !word.empty(); ++k) word = words.Next();
  return word;
}

std::string_view AfterWord(std::string_view text, int i) {
  WordScanner words(text);
  for (int k = 0; k <= i; ++k)
    if (words.Next().empty()) return {};
  // Words 0 to i are consumed; skipping the spaces after them makes the result start at the next
  // word.
  return text.substr(words.SkipSpaces());
}

}  // namespace vanta::text
