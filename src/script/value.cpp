/*
 * Implements the value layer's integer and string rules. Arithmetic is done in unsigned form so
 * every overflow wraps modulo 2^32, and integer expressions run left to right through
 * IntegerMachine, one token at a time. EvaluateValue ties the parts together: text that does not
 * start with a double quote goes through EvaluateInteger and AppendSigned. A quoted string is cut
 * at its last quote, may be swapped for a resolved reference, is shifted by an EvaluateOffset
 * offset, and is decoded in place. EscapeArgumentText and AppendEscapedValue go the other way,
 * turning bytes into "\x" escapes, and GetArgument splits a call text at commas outside quotes.
 */
#include "script/value.h"

#include <algorithm>
#include <cstring>

#include "text/escapes.h"
#include "text/trim.h"

namespace vanta::script {

namespace {

using text::AppendHexEscape;
using text::HexEscapeAt;
using text::SkipBlanks;

// The round trip through uint32_t makes +, - and * wrap instead of overflowing a signed int;
// converting back to int32_t is modular in C++20.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

int32_t WrapAdd(int32_t a, int32_t b) { return S(U(a) + U(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return S(U(a) - U(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return S(U(a) * U(b)); }
// Division truncates toward zero, so -7 / 2 gives -3; Feed never passes a b of 0.
int32_t WrapDiv(int32_t a, int32_t b) {
  if (b == -1) return WrapSub(0, a);  // INT_MIN / -1 wraps to INT_MIN instead of trapping
  return a / b;
}
int32_t WrapRem(int32_t a, int32_t b) {
  // Every remainder by -1 is 0, and returning it directly keeps INT_MIN % -1 from trapping the way
  // the division would.
  if (b == -1) return 0;
  return a % b;
}
// Only the low five bits of the count are used, so 33 shifts by 1 and -1 shifts by 31; shifting
// the unsigned form simply drops bits that leave the top.
int32_t ShiftLeft(int32_t a, int32_t count) { return S(U(a) << (U(count) & 31u)); }
int32_t ShiftRight(int32_t a, int32_t count) { return a >> (U(count) & 31u); }  // arithmetic in C++20

void AppendUnsigned(std::string& out, int32_t value) {
  // Twelve bytes hold the ten digits of 4294967295. Digits are written backwards from the end, so
  // -1 appends 4294967295, and the do-while makes 0 give "0".
  char buf[12];
  char* p = buf + sizeof buf;
  uint32_t v = U(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

void AppendSigned(std::string& out, int32_t value) {
  if (value < 0) {
    out += '-';
    AppendUnsigned(out, WrapSub(0, value));  // INT_MIN negated wraps to itself, whose unsigned form is 2^31
    return;
  }
  AppendUnsigned(out, value);
}

// An operator token only replaces the pending operator, so "3+*4" gives 12. A number applies the
// pending operator to the running value. After "=", the next number returns false and Evaluate
// stops, so "5=9+1" gives 5.
bool IntegerMachine::Feed(const IntegerToken& t) {
  if (t.op != IntegerToken::kNumber) {
    op = t.op;
    return true;
  }
  const int32_t n = t.number;
  switch (op) {
    case IntegerToken::kEnd: return false;
    case IntegerToken::kAdd: value = WrapAdd(value, n); break;
    case IntegerToken::kSub: value = WrapSub(value, n); break;
    case IntegerToken::kMul: value = WrapMul(value, n); break;
    case IntegerToken::kDiv:
      // A divisor of 0 leaves the value as it was, so "8/0" gives 8; the remainder case below does
      // the same.
      if (n != 0) value = WrapDiv(value, n);
      break;
    case IntegerToken::kAnd: value = S(U(value) & U(n)); break;
    case IntegerToken::kOr: value = S(U(value) | U(n)); break;
    case IntegerToken::kXor: value = S(U(value) ^ U(n)); break;
    // The running value is discarded, so "7~0" gives -1.
    case IntegerToken::kNot: value = S(~U(n)); break;
    case IntegerToken::kRem:
      if (n != 0) value = WrapRem(value, n);
      break;
    case IntegerToken::kShr: value = ShiftRight(value, n); break;
    case IntegerToken::kShl: value = ShiftLeft(value, n); break;
    case IntegerToken::kNumber: break;
  }
  return true;
}

namespace {
// The tokeniser cannot be stopped early, so the running flag makes every token after the final one
// be ignored.
int32_t Evaluate(std::string_view text, IntegerToken::Op start) {
  IntegerMachine m;
  m.op = start;
  bool running = true;
  TokeniseInteger(text, [&](const IntegerToken& t) {
    if (running) running = m.Feed(t);
  });
  return m.value;
}
}  // namespace

int32_t EvaluateInteger(std::string_view text) { return Evaluate(text, IntegerToken::kAdd); }
// Starting at kEnd makes a leading bare number end the evaluation at 0, so "3" gives 0 while "+3"
// gives 3.
int32_t EvaluateOffset(std::string_view text) { return Evaluate(text, IntegerToken::kEnd); }

void DecodeValueEscapes(std::string& text) { DecodeValueEscapes(text, 0); }

// Decodes in place with a write index w that never passes the read index r, since each escape
// shrinks from two or four bytes to one. Work starts at the first backslash, and a backslash in
// the last byte is copied as it is. For example, "a\tb" becomes a, TAB, b.
void DecodeValueEscapes(std::string& text, std::size_t from) {
  const std::size_t first = text.find('\\', from);
  if (first == std::string::npos) return;
  std::size_t w = first;
  const std::size_t n = text.size();
  for (std::size_t r = first; r < n;) {
    const char c = text[r];
    if (c != '\\' || r + 1 >= n) {
      text[w++] = c;
      ++r;
      continue;
    }
    const char e = text[r + 1];
    char out = 0;
    switch (e) {
      case 'a': case 'A': out = '\a'; break;
      case 'b': case 'B': out = '\b'; break;
      case 'f': case 'F': out = '\f'; break;
      case 'n': case 'N': out = '\n'; break;
      case 't': case 'T': out = '\t'; break;
      case 'r': case 'R': out = '\r'; break;
      case 'v': case 'V': out = '\v'; break;
      case '\\': out = '\\'; break;
      case 'x': case 'X':
        if (const int byte = HexEscapeAt(text, r); byte >= 0) {
          text[w++] = static_cast<char>(byte);
          r += 4;
          continue;
        }
        text[w++] = c;  // not an escape: the backslash stays, the rest is read as it comes
        ++r;
        continue;
      default:
        text[w++] = c;
        ++r;
        continue;
    }
    text[w++] = out;
    r += 2;
  }
  text.resize(w);
}

void EscapeArgumentText(std::string& text, bool keep_line_breaks, Escaping mode) {
  const bool foreign = mode == Escaping::kForeign;
  // In script mode, any "\x" marks the whole text as escaped already, so a raw apostrophe
  // elsewhere in it is left unescaped.
  if (!foreign && (text.find("\\x") != std::string::npos || text.find("\\X") != std::string::npos)) return;
  const std::size_t n = text.size();
  auto needs = [&](std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) return !(keep_line_breaks && (c == '\r' || c == '\n'));
    switch (c) {
      case '\'': case '\\': return true;
      // In script mode, a quote in the first or last byte stays, so an enclosing pair survives
      // while an inner quote becomes "\x22"-style.
      case '"': return foreign || (i != 0 && i + 1 != n);
      case '%': case '$': case '(': case ')': return foreign;
      default: return false;
    }
  };
  // The scan finds the first byte to escape; when there is none, the text is left untouched and
  // nothing is allocated.
  std::size_t i = 0;
  while (i < n && !needs(i)) ++i;
  if (i == n) return;
  std::string out;
  out.reserve(n + 16);
  out.append(text, 0, i);
  for (; i < n; ++i) {
    if (needs(i)) AppendHexEscape(out, static_cast<unsigned char>(text[i]));
    else out += text[i];
  }
  text.swap(out);
}

namespace {
// The bytes text from someone else carries escaped: control bytes, ' \ " % $ ( ).
struct ForeignTable {
  bool escape[256] = {};
  constexpr ForeignTable() {
    for (int c = 0; c < 0x20; ++c) escape[c] = true;
    // All bytes below 0x20 are marked, CR and LF included, so this path always escapes line
    // breaks; bytes from 0x7F up pass through.
    for (unsigned char c : {'\'', '\\', '"', '%', '$', '(', ')'}) escape[c] = true;
  }
};
constexpr ForeignTable kForeign;
}  // namespace

void AppendEscapedValue(std::string& out, std::string_view value) {
  std::size_t run = 0;  // start of the bytes copied as they are
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (!kForeign.escape[c]) continue;
    // The unescaped run since the last escape is copied in one append, not byte by byte.
    out.append(value.data() + run, i - run);
    AppendHexEscape(out, c);
    run = i + 1;
  }
  out.append(value.data() + run, value.size() - run);
}

int EvaluateValue(std::string& out, std::string_view text, bool requote, const ReferenceResolver* reference) {
  text = SkipBlanks(text);
  out.clear();
  if (text.empty() || text[0] != '"') {
    AppendSigned(out, EvaluateInteger(text));
    return kInteger;
  }
  // The last quote closes the string, so inner quotes stay in the body; close == 0 means the text
  // has only its opening quote.
  const std::size_t close = text.rfind('"');
  if (close == 0) return kNoValueKind;
  std::string_view body = text.substr(1, close - 1);
  const std::string_view after = text.substr(close + 1);

  bool raw = false;  // a resolved reference is a value already: its bytes are not decoded
  std::string resolved;
  if (reference && body.size() > 2 && body[0] == '&' && body[1] == '&' &&
      std::all_of(body.begin() + 2, body.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint32_t handle = 0;
    // The digits after "&&" are read in decimal and wrap modulo 2^32.
    for (char c : body.substr(2)) handle = handle * 10u + static_cast<uint32_t>(c - '0');
    if (!reference->ReadReference(handle, resolved)) resolved.clear();
    body = resolved;
    raw = true;
  }

  if (!SkipBlanks(after).empty()) {
    const int32_t offset = EvaluateOffset(after);
    // Only a positive offset cuts the string. For "\"hello\"+2" the offset is 2 and the body
    // becomes "llo"; an offset of 5 or more gives the empty string.
    if (offset > 0) body = static_cast<std::size_t>(offset) >= body.size() ? std::string_view() : body.substr(offset);
  }
  if (requote) out += '"';
  // Decoding begins at start, so the opening quote, which was added before it, is never decoded.
  const std::size_t start = out.size();
  out.append(body);
  if (!raw) DecodeValueEscapes(out, start);
  if (requote) out += '"';
  return kString;
}

bool GetArgument(std::string& out, std::string_view call, int n) {
  out.clear();
  if (n < 1) return false;
  const std::size_t open = call.find('(');
  if (open == std::string_view::npos) return false;
  int index = 1;
  bool quoted = false;
  std::size_t start = open + 1;
  for (std::size_t i = open + 1; i <= call.size(); ++i) {
    const bool end = i == call.size();
    // The end of the call text acts as a ")", so "F(a,b" still yields b as argument 2; quote
    // characters stay in the argument text.
    const char c = end ? ')' : call[i];
    if (!end && c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted && !end) continue;
    if (c == ',' || c == ')') {
      if (index == n) {
        out.assign(call.substr(start, i - start));
        // An empty argument, as the second of "F(a,,b)", gives false.
        return !out.empty();
      }
      if (c == ')') return false;
      ++index;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace vanta::script
