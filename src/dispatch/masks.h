// Wildcard masks ("*" any run of bytes, "?" any one byte). The N-th-token helper they use is in
// text/words.h.
//
// Every text here is a byte string that ends at the end of the view or at its first NUL byte,
// whichever comes first; nothing after a NUL is looked at. No function keeps state, so all of
// them may be called from any thread at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vanta::dispatch {

// Result values of Match.
inline constexpr int kMatch = 1;
inline constexpr int kMismatch = 0;
// The text ran out before the pattern did. Also a mismatch; it tells the caller that no later
// start in the text can match either.
inline constexpr int kTextExhausted = -1;

// Matches `text` against the wildcard `pattern`: 1 match, 0 mismatch, -1 text exhausted.
// Case-insensitive matching (case_sensitive false) folds ASCII letters only; all other bytes
// compare exactly. A run of consecutive "*" acts as a single "*".
// Allocates nothing; time is bounded by len(text) * len(pattern).
int Match(std::string_view text, std::string_view pattern, bool case_sensitive);

// True when `mask` is exactly "*" or Match gives 1.
bool MaskTest(std::string_view text, std::string_view mask, bool case_sensitive);

// Whole mode (`whole` set): MaskTest of the whole text.
// Per-token mode: the mask must match the whole text, and then every space-delimited token i of
// the mask must match token i of the text (Token rules, line breaks ending a token). A mask with
// fewer tokens than the text passes; one with more fails. So "* JOIN *" needs JOIN as the second
// word of the line, not just anywhere in it.
bool MaskMatch(std::string_view text, std::string_view mask, bool whole, bool case_sensitive);

}  // namespace vanta::dispatch
