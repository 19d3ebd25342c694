/*
 * Case-folded substring search: FindNoCase matches the folded first byte before testing the rest
 * with EqualsNoCase, and FindEndedNoCase keeps only those hits that end the text or are followed
 * by an ender.
 */
#include "text/ascii.h"

namespace vanta::text {

std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
  // Tested before the empty-word case, so an empty word past the end still gives npos; once from
  // <= size the subtraction cannot wrap.
  if (from > text.size() || word.size() > text.size() - from) return std::string_view::npos;
  if (word.empty()) return from;
  const char first = AsciiLower(word[0]);
  const std::string_view tail = word.substr(1);
  const std::size_t last = text.size() - word.size();
  for (std::size_t i = from; i <= last; ++i)
    if (AsciiLower(text[i]) == first && EqualsNoCase(text.substr(i + 1, tail.size()), tail)) return i;
  return std::string_view::npos;
}

std::size_t FindEndedNoCase(std::string_view text, std::string_view word, std::string_view enders,
                            std::size_t from) {
  for (std::size_t pos = FindNoCase(text, word, from); pos != std::string_view::npos;
       pos = FindNoCase(text, word, pos + 1)) {
    const std::size_t after = pos + word.size();
    if (after == text.size() || enders.find(text[after]) != std::string_view::npos) return pos;
  }
  return std::string_view::npos;
}

}  // namespace vanta::text
