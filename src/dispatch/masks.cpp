#include "dispatch/masks.h"

#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::dispatch {

namespace {

using text::TokenReader;
using text::UpToNul;

bool SameByte(char a, char b, bool case_sensitive) {
  if (a == b) return true;
  if (case_sensitive) return false;
  return text::AsciiUpper(a) == text::AsciiUpper(b);
}

}  // namespace

// Iterative form of the classic recursive matcher with its early exit. In the recursive form a
// "*" tries the rest of the pattern at each later start in the text and the first attempt that
// does not give 0 decides. An attempt can only give 0 before it reaches the next "*" (after
// that, the inner "*" decides for good), so only the most recent "*" ever needs to be retried:
// its pattern position and the current start are all the state there is.
int Match(std::string_view text, std::string_view pattern, bool case_sensitive) {
  text = UpToNul(text);
  pattern = UpToNul(pattern);
  const std::size_t tn = text.size();
  const std::size_t pn = pattern.size();
  constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);

  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t star_p = kNoStar;  // pattern position right after the last "*"
  std::size_t star_t = 0;        // text position of the current attempt of that "*"

  for (;;) {
    if (p < pn && pattern[p] == '*') {
      while (p < pn && pattern[p] == '*') ++p;
      if (p == pn) return kMatch;
      if (t == tn) return kTextExhausted;
      star_p = p;
      star_t = t;
      continue;
    }
    if (p == pn) {
      if (t == tn) return kMatch;
      // Text left over: this attempt fails.
    } else if (t == tn) {
      return kTextExhausted;
    } else if (pattern[p] == '?' || SameByte(pattern[p], text[t], case_sensitive)) {
      ++p;
      ++t;
      continue;
    }
    if (star_p == kNoStar) return kMismatch;
    ++star_t;
    if (star_t == tn) return kTextExhausted;
    t = star_t;
    p = star_p;
  }
}

bool MaskTest(std::string_view text, std::string_view mask, bool case_sensitive) {
  return UpToNul(mask) == "*" || Match(text, mask, case_sensitive) == kMatch;
}

bool MaskMatch(std::string_view text, std::string_view mask, bool whole, bool case_sensitive) {
  if (whole) return MaskTest(text, mask, case_sensitive);
  // Both tests must pass; the token test goes first because it usually fails at the second word
  // ("* PRIVMSG *" against a NOTICE) without reading the rest of the line.
  TokenReader mask_tokens(mask);
  TokenReader text_tokens(text);
  std::string_view mask_token;
  std::string_view text_token;
  for (;;) {
    if (!mask_tokens.Next(mask_token)) break;
    if (!text_tokens.Next(text_token)) return false;
    if (!MaskTest(text_token, mask_token, case_sensitive)) return false;
  }
  return MaskTest(text, mask, case_sensitive);
}

}  // namespace vanta::dispatch
