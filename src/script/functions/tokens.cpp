// Tokens: the parts of a string between separators. The separator is a character code (its low 8
// bits; 0 or a missing argument is a space) and token numbers count from 1.
//
// Tokens follow the token rule of the masks (text/words.h): the text ends at its first NUL byte, a
// run of separators is one, and a token's text ends at CR or LF. Separators at the start of the string
// are skipped, so there is no empty token and token 1 is the first word. Token 43 is the text after
// the first separator (the rule's index 42).
//
// Functions that insert or remove tokens tidy their result: each run of separators becomes one and a
// separator at the start goes. Comparisons with a token are exact, or with the wildcard flag masks
// ("*" and "?") matched without regard to case.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "dispatch/masks.h"
#include "script/functions/family.h"
#include "script/value.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::script {

namespace {

// Where a token stands in the string: its start and its text (a view into the string).
struct Span {
  std::size_t start = 0;
  std::string_view text;
};

char Separator(int32_t code) {
  const char c = static_cast<char>(static_cast<uint32_t>(code) & 0xFFu);
  return c == '\0' ? ' ' : c;
}

// The number of separators at the start of s.
std::size_t Leading(std::string_view s, char sep) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == sep) ++i;
  return i;
}

std::vector<Span> Split(std::string_view s, char sep) {
  std::vector<Span> out;
  const std::size_t skip = Leading(s, sep);
  text::TokenReader reader(s.substr(skip), sep);
  for (std::string_view token; reader.Next(token);) out.push_back(Span{skip + reader.start(), token});
  return out;
}

// Token n (from 1); 43 gives the text after the first separator.
std::optional<Span> Nth(std::string_view s, int32_t n, char sep) {
  if (n < 1) return std::nullopt;
  const std::size_t skip = Leading(s, sep);
  const std::string_view rest = text::UpToNul(s.substr(skip));
  if (n - 1 == text::kTokenAfterFirst) {
    std::string ignored;
    const std::ptrdiff_t at = text::Token(rest, text::kTokenAfterFirst, ignored, false, false, sep);
    if (at <= 0) return std::nullopt;
    const auto start = static_cast<std::size_t>(at);
    return Span{skip + start, text::StripLineEnd(rest.substr(start))};
  }
  text::TokenReader reader(rest, sep);
  std::string_view token;
  for (int32_t i = 0; i < n; ++i)
    if (!reader.Next(token)) return std::nullopt;
  return Span{skip + reader.start(), token};
}

// Each run of separators made one, and none at the start.
std::string Tidy(std::string_view s, char sep) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (c == sep && (out.empty() || out.back() == sep)) continue;
    out += c;
  }
  return out;
}

// s without every occurrence of k (not empty).
std::string RemoveAll(std::string_view s, std::string_view k) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = s.find(k, from)) != std::string_view::npos; from = at + k.size())
    out.append(s, from, at - from);
  out.append(s.substr(from));
  return out;
}

bool Equal(std::string_view token, std::string_view t, bool wild) {
  return wild ? dispatch::MaskTest(token, t, false) : token == t;
}

bool Contains(std::string_view token, std::string_view t, bool wild) {
  return wild ? dispatch::MaskTest(token, t, false) : text::FindNoCase(token, t) != std::string_view::npos;
}

// Reads the optional separator (argument n) into *sep; false after error 6.
bool SeparatorArg(FunctionCall& call, int n, char* sep) {
  int32_t code = 0;
  if (!call.IntegerOr(n, 0, &code)) return false;
  *sep = Separator(code);
  return true;
}

int AddToken(FunctionCall& call, std::string& result) {  // addtok(s, t, sep, f, w)
  std::string s, t;
  char sep = ' ';
  int32_t force = 0, wild = 0;
  if (!call.String(1, &s) || !call.String(2, &t) || !SeparatorArg(call, 3, &sep) || !call.IntegerOr(4, 0, &force) ||
      !call.IntegerOr(5, 0, &wild))
    return 0;
  if (t.empty()) return StringResult(result, s);
  if (force != 1) {
    for (const Span& token : Split(s, sep))
      if (Equal(token.text, t, wild != 0)) return StringResult(result, s);
  }
  if (!s.empty() && s.back() != sep) s += sep;
  s += t;
  return StringResult(result, Tidy(s, sep));
}

int DeleteToken(FunctionCall& call, std::string& result) {  // deltok(s, n, sep)
  std::string s;
  int32_t n = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.Integer(2, &n) || !SeparatorArg(call, 3, &sep)) return 0;
  const auto token = Nth(s, n, sep);
  if (!token || token->text.empty()) return StringResult(result, s);
  return StringResult(result, Tidy(RemoveAll(s, token->text), sep));
}

int FindToken(FunctionCall& call, std::string& result) {  // findtok(s, t, n, sep, w)
  std::string s, t;
  int32_t n = 0, wild = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n) || !SeparatorArg(call, 4, &sep) ||
      !call.IntegerOr(5, 0, &wild))
    return 0;
  int32_t count = 0, position = 0;
  for (const Span& token : Split(s, sep)) {
    ++position;
    if (Equal(token.text, t, wild != 0) && ++count == n) return IntegerResult(result, position);
  }
  return n == 0 ? IntegerResult(result, count) : UnsignedResult(result, -1);
}

int GetToken(FunctionCall& call, std::string& result) {  // gettok(s, n, sep)
  std::string s;
  int32_t n = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.Integer(2, &n) || !SeparatorArg(call, 3, &sep)) return 0;
  const auto token = Nth(s, n, sep);
  return StringResult(result, token ? token->text : std::string_view());
}

int InsertToken(FunctionCall& call, std::string& result) {  // instok(s, t, n, sep)
  std::string s, t;
  int32_t n = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n) || !SeparatorArg(call, 4, &sep)) return 0;
  if (t.empty()) return StringResult(result, s);
  const std::vector<Span> tokens = Split(s, sep);
  std::string out;
  if (n > static_cast<int32_t>(tokens.size())) {
    out = s + sep + t;
  } else {
    const std::size_t at = tokens.empty() ? 0 : tokens[static_cast<std::size_t>(std::max(n, 1) - 1)].start;
    out = s.substr(0, at) + t + sep + s.substr(at);
  }
  return StringResult(result, Tidy(out, sep));
}

int IsToken(FunctionCall& call, std::string& result) {  // istok(s, t, sep, w)
  std::string s, t;
  char sep = ' ';
  int32_t wild = 0;
  if (!call.String(1, &s) || !call.String(2, &t) || !SeparatorArg(call, 3, &sep) || !call.IntegerOr(4, 0, &wild))
    return 0;
  const std::vector<Span> tokens = Split(s, sep);
  const bool found =
      std::any_of(tokens.begin(), tokens.end(), [&](const Span& token) { return Equal(token.text, t, wild != 0); });
  return IntegerResult(result, found ? 1 : 0);
}

int CountTokens(FunctionCall& call, std::string& result) {  // numtok(s, sep)
  std::string s;
  char sep = ' ';
  if (!call.String(1, &s) || !SeparatorArg(call, 2, &sep)) return 0;
  return IntegerResult(result, static_cast<int32_t>(Split(s, sep).size()));
}

// matchtok( and wildtok(: with n = 0 the number of tokens that contain t (or match it), else the first
// such token from token n on (the empty string when none).
int MatchTokens(std::string& result, const std::string& s, const std::string& t, int32_t n,
                char sep, bool wild) {
  int32_t count = 0, position = 0;
  for (const Span& token : Split(s, sep)) {
    ++position;
    if (!Contains(token.text, t, wild)) continue;
    ++count;
    if (n != 0 && position >= n) return StringResult(result, token.text);
  }
  return n == 0 ? IntegerResult(result, count) : StringResult(result, {});
}

int MatchToken(FunctionCall& call, std::string& result) {  // matchtok(s, t, n, sep, w)
  std::string s, t;
  int32_t n = 0, wild = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n) || !SeparatorArg(call, 4, &sep) ||
      !call.IntegerOr(5, 0, &wild))
    return 0;
  return MatchTokens(result, s, t, n, sep, wild != 0);
}

int WildToken(FunctionCall& call, std::string& result) {  // wildtok(s, t, n, sep)
  std::string s, t;
  int32_t n = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n) || !SeparatorArg(call, 4, &sep)) return 0;
  return MatchTokens(result, s, t, n, sep, true);
}

// puttok(s, t, n, sep): the text of token n removed wherever it occurs, and t put where the token
// started, with a separator on each side.
int PutToken(FunctionCall& call, std::string& result) {
  std::string s, t;
  int32_t n = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n) || !SeparatorArg(call, 4, &sep)) return 0;
  const auto token = Nth(s, n, sep);
  if (!token) return StringResult(result, s);
  const std::string_view before = std::string_view(s).substr(0, token->start);
  const std::string_view after = std::string_view(s).substr(token->start);
  std::string out = token->text.empty() ? std::string(before) : RemoveAll(before, token->text);
  const std::string rest = token->text.empty() ? std::string(after) : RemoveAll(after, token->text);
  if (!out.empty() && out.back() != sep) out += sep;
  out += t;
  if (!rest.empty() && rest.front() != sep) out += sep;
  out += rest;
  return StringResult(result, Tidy(out, sep));
}

// The n-th token (from 1) equal to t, or matching it with `wild`.
std::optional<Span> NthEqual(std::string_view s, std::string_view t, int32_t n, char sep, bool wild) {
  if (n < 1) return std::nullopt;
  int32_t count = 0;
  for (const Span& token : Split(s, sep))
    if (Equal(token.text, t, wild) && ++count == n) return token;
  return std::nullopt;
}

int ReplaceToken(FunctionCall& call, std::string& result) {  // reptok(s, t, u, n, sep, w)
  std::string s, t, u;
  int32_t n = 0, wild = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.String(2, &t) || !call.String(3, &u) || !call.Integer(4, &n) ||
      !SeparatorArg(call, 5, &sep) || !call.IntegerOr(6, 0, &wild))
    return 0;
  const auto token = NthEqual(s, t, n, sep, wild != 0);
  if (!token) return StringResult(result, s);
  s.replace(token->start, token->text.size(), u);
  return StringResult(result, Tidy(s, sep));
}

int RemoveToken(FunctionCall& call, std::string& result) {  // remtok(s, t, n, sep, w)
  std::string s, t;
  int32_t n = 0, wild = 0;
  char sep = ' ';
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n) || !SeparatorArg(call, 4, &sep) ||
      !call.IntegerOr(5, 0, &wild))
    return 0;
  const auto token = NthEqual(s, t, n, sep, wild != 0);
  if (!token) return StringResult(result, s);
  s.erase(token->start, token->text.size());
  return StringResult(result, Tidy(s, sep));
}

constexpr std::array kFunctions{
    FunctionEntry{"addtok", AddToken},      FunctionEntry{"deltok", DeleteToken},
    FunctionEntry{"findtok", FindToken},    FunctionEntry{"gettok", GetToken},
    FunctionEntry{"instok", InsertToken},   FunctionEntry{"istok", IsToken},
    FunctionEntry{"numtok", CountTokens},   FunctionEntry{"matchtok", MatchToken},
    FunctionEntry{"wildtok", WildToken},    FunctionEntry{"puttok", PutToken},
    FunctionEntry{"reptok", ReplaceToken},  FunctionEntry{"remtok", RemoveToken},
};

}  // namespace

std::span<const FunctionEntry> TokenFunctions() { return kFunctions; }

}  // namespace vanta::script
