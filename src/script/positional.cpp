/*
 * Expands positional parameters in one left-to-right pass, copying ordinary bytes and replacing
 * each recognised $ form with a slice of the argument string. Word starts are found once up front,
 * the lambdas slice words by them, and every append is cut so the output never passes limit bytes.
 */
#include "script/positional.h"

#include <vector>

#include "text/ascii.h"
#include "text/hex.h"
#include "text/trim.h"

namespace vanta::script {

std::string SubstitutePositional(std::string_view script, std::string_view arguments, std::size_t limit) {
  std::string out;
  if (script.find('$') == std::string_view::npos) return std::string(script.substr(0, limit));
  // Word boundaries of the argument string.
  std::vector<std::size_t> starts{0};
  // Each space starts a new word, so two spaces in a row make an empty word: "a b c" gives starts
  // {0, 2, 4}.
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (arguments[i] == ' ') starts.push_back(i + 1);
  auto word = [&](std::size_t n) -> std::string_view {
    if (n >= starts.size()) return {};
    const std::size_t s = starts[n];
    const std::size_t e = n + 1 < starts.size() ? starts[n + 1] - 1 : arguments.size();
    return arguments.substr(s, e - s);
  };
  auto numbered = [&](std::size_t n, bool first_digit_zero) {
    std::string_view w = word(n);
    if (first_digit_zero && !w.empty() && w[0] == ':') w.remove_prefix(1);
    return w;
  };
  out.reserve(script.size());
  const std::size_t n = script.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (out.size() >= limit) break;
    const char c = script[i];
    if (c != '$' || i + 1 >= n) {
      out += c;
      continue;
    }
    const char a = script[i + 1];
    std::string_view value;
    std::size_t used = 0;
    std::string byte;
    if (text::IsAsciiDigit(a)) {
      const std::size_t d = static_cast<std::size_t>(a - '0');
      const char b = i + 2 < n ? script[i + 2] : '\0';
      if (text::IsAsciiDigit(b)) {
        value = numbered(d * 10 + static_cast<std::size_t>(b - '0'), d == 0);
        used = 2;
      } else if (b == '*') {
        if (d < starts.size()) {
          value = text::StripTrailingSpace(arguments.substr(starts[d]));
        }
        used = 2;
      } else {
        value = numbered(d, d == 0);
        used = 1;
      }
    } else if (a == '?') {
      // For "a b c", words 1 and 2 are "b" and "c" and word 3 is empty, giving 2.
      std::size_t count = 0;
      while (!word(count + 1).empty()) ++count;
      byte = std::to_string(count);
      value = byte;
      used = 1;
    } else if (a == 'h' && text::HexPairAt(script, i + 2) >= 0) {
      byte.assign(1, static_cast<char>(text::HexPairAt(script, i + 2)));
      value = byte;
      used = 3;
    } else {
      out += c;
      continue;
    }
    // The room left is limit minus what is already written, and never goes below zero.
    out.append(value.substr(0, limit - std::min(limit, out.size())));
    // Skips what the form consumed after the $; the loop's own increment skips the $ itself.
    i += used;
  }
  return out;
}

}  // namespace vanta::script
