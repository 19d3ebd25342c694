// The script language's values. Every value travels as text: an integer as decimal digits, a string
// as its text between double quotes with special bytes carried as "\x" escapes. This header holds the
// parts of the value layer that need no running script: integer arithmetic, quoted strings and their
// escapes, and the arguments of a call text. All functions are pure and may run on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/escapes.h"
#include "text/hex.h"

namespace vanta::script {

// What an evaluation produced. Scripts and the function families see these numbers.
enum ValueKind : int32_t {
  kNoValueKind = 0,  // nothing: a failure, or no call in the text
  kInteger = 1,
  kString = 2,
  kNoResult = 3,     // a procedure of a function family: no value
  kNotEvaluated = 4, // set before each statement: nothing has been evaluated yet
};

// ---- Integers: 32-bit signed, computed with defined wrap-around for every input.
int32_t WrapAdd(int32_t a, int32_t b);
int32_t WrapSub(int32_t a, int32_t b);
int32_t WrapMul(int32_t a, int32_t b);
// Truncating division; b must not be 0. INT_MIN / -1 gives INT_MIN.
int32_t WrapDiv(int32_t a, int32_t b);
// Remainder with the sign of a; b must not be 0. INT_MIN % -1 gives 0.
int32_t WrapRem(int32_t a, int32_t b);
// Shifts by the low 5 bits of the count; ">>" keeps the sign.
int32_t ShiftLeft(int32_t a, int32_t count);
int32_t ShiftRight(int32_t a, int32_t count);

// A number written as a script writes it into a line: signed or unsigned decimal.
void AppendSigned(std::string& out, int32_t value);
void AppendUnsigned(std::string& out, int32_t value);

// Integer expressions, evaluated left to right without precedence, starting from 0 with "add".
// Numbers are runs of decimal digits (read modulo 2^32) or "0x" and hexadecimal digits. The characters
// = + - * / & | ^ ~ % and the pairs >> << set the operator for the next number ("=" returns the value
// so far at the next number; "/" and "%" by 0 are skipped; "~" replaces the value by the complement of
// the number); every other character is ignored.
int32_t EvaluateInteger(std::string_view text);
// The variant for string offsets: it starts with the operator "end", so a number that no operator
// precedes yields 0.
int32_t EvaluateOffset(std::string_view text);

// One piece of an integer expression as the evaluator reads it: an operator character or a number.
struct IntegerToken {
  enum Op : uint8_t { kNumber, kEnd, kAdd, kSub, kMul, kDiv, kAnd, kOr, kXor, kNot, kRem, kShr, kShl };
  Op op;
  int32_t number;  // for kNumber
};
// Calls sink(token) for each piece of `text` in order, as EvaluateInteger reads it. A "\x" escape
// counts as the byte it stands for, so a value someone else wrote ("5+strlen("ab")", escaped as it
// came in) reads as its text and not as the digits of its escapes.
template <typename Sink>
void TokeniseInteger(std::string_view text, Sink&& sink);
// The evaluator's state between tokens; Feed returns false once the value is final ("=").
struct IntegerMachine {
  int32_t value = 0;
  IntegerToken::Op op = IntegerToken::kAdd;
  bool Feed(const IntegerToken& t);
};

// ---- Escapes.
// Decodes the escapes of a quoted string: "\" followed by a b f n t r v (either case) gives BEL BS FF
// LF TAB CR VT, "\\" one backslash, "\x" or "\X" and two hexadecimal digits that byte (NUL included);
// a backslash followed by anything else stays.
void DecodeValueEscapes(std::string& text);
// The same for the part of text from `from` on.
void DecodeValueEscapes(std::string& text, std::size_t from);

// How EscapeArgumentText treats its text.
enum class Escaping : uint8_t {
  // As the language has always done for texts of its own: a text that already holds "\x" or "\X"
  // is left as it is; otherwise control bytes (CR and LF kept when asked), apostrophes, backslashes
  // and every double quote except the first and last byte are escaped.
  kScriptText,
  // For text that may come from someone else (argument strings of events and DCC, values written into
  // a line): no shortcut, and also every double quote, "%", "$", "(" and ")" are escaped, so the text
  // can never start a function call, a %name% reference, an identifier or end a quoted string.
  kForeign,
};
// Rewrites text in place; each escaped byte becomes "\x" and two upper-case hexadecimal digits.
void EscapeArgumentText(std::string& text, bool keep_line_breaks, Escaping mode = Escaping::kScriptText);
// Appends raw bytes to out escaped as kForeign (line breaks escaped too): the way a string value is
// written into a line.
void AppendEscapedValue(std::string& out, std::string_view value);

// ---- Quoted strings and integers as texts.
// Reads the value of a text: an integer expression (written back as signed decimal, kind 1) unless it
// starts with a double quote; then the string runs from after the first to the last double quote of
// the text, the text after it is an offset (EvaluateOffset: the string from that byte on; negative
// offsets count as 0), the result is quoted again when `requote` is set, and its escapes are decoded
// (kind 2). A quoted string without its closing quote gives 0. Leading blanks are skipped.
// `reference`, when given, resolves a string "&&N" (a variable reference) to the variable's value,
// which is taken raw (it is not decoded); it returns false for an unknown reference, which reads as
// the empty string.
class ReferenceResolver {
 public:
  virtual ~ReferenceResolver() = default;
  virtual bool ReadReference(uint32_t handle, std::string& value) const = 0;
};
int EvaluateValue(std::string& out, std::string_view text, bool requote,
                  const ReferenceResolver* reference = nullptr);

// The n-th (1-based) raw argument of a call text "Name(a,b,...)": the text after the first "(", split
// at commas outside double quotes, ending at the first ")" outside double quotes. False when the
// argument is empty or absent (out is then empty).
bool GetArgument(std::string& out, std::string_view call, int n);

// ---- Template definitions.

template <typename Sink>
void TokeniseDecodedInteger(std::string_view text, Sink&& sink);

template <typename Sink>
void TokeniseInteger(std::string_view text, Sink&& sink) {
  if (text.find('\\') == std::string_view::npos) return TokeniseDecodedInteger(text, sink);
  const std::string decoded = vanta::text::DecodeHexEscapes(text);
  TokeniseDecodedInteger(std::string_view(decoded), sink);
}

// TokeniseInteger for a text whose escapes are decoded already.
template <typename Sink>
void TokeniseDecodedInteger(std::string_view text, Sink&& sink) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      uint32_t v = 0;
      if (c == '0' && i + 2 < n && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
          vanta::text::HexDigitValue(text[i + 2]) >= 0) {
        for (i += 2; i < n; ++i) {
          const int d = vanta::text::HexDigitValue(text[i]);
          if (d < 0) break;
          v = v * 16u + static_cast<uint32_t>(d);
        }
      } else {
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(text[i] - '0');
      }
      sink(IntegerToken{IntegerToken::kNumber, static_cast<int32_t>(v)});
      continue;
    }
    IntegerToken::Op op = IntegerToken::kNumber;
    switch (c) {
      case '=': op = IntegerToken::kEnd; break;
      case '+': op = IntegerToken::kAdd; break;
      case '-': op = IntegerToken::kSub; break;
      case '*': op = IntegerToken::kMul; break;
      case '/': op = IntegerToken::kDiv; break;
      case '&': op = IntegerToken::kAnd; break;
      case '|': op = IntegerToken::kOr; break;
      case '^': op = IntegerToken::kXor; break;
      case '~': op = IntegerToken::kNot; break;
      case '%': op = IntegerToken::kRem; break;
      case '>':
        if (i + 1 < n && text[i + 1] == '>') {
          op = IntegerToken::kShr;
          ++i;
        }
        break;
      case '<':
        if (i + 1 < n && text[i + 1] == '<') {
          op = IntegerToken::kShl;
          ++i;
        }
        break;
      default: break;
    }
    ++i;
    if (op != IntegerToken::kNumber) sink(IntegerToken{op, 0});
  }
}

}  // namespace vanta::script
