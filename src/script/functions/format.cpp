/*
 * Carries out printf-style formatting and sscanf-style integer reading over values it is handed,
 * without passing any format to the C library. FormatValues walks the format, copies plain text,
 * and parses each conversion into a Spec: flags, width, precision and letter. It hands that Spec
 * and the next argument to Convert, which sends it to AppendInteger, AppendFloat or the c and s
 * cases; all of them lay out the field through AppendField. Output is kept under the limit,
 * because AppendLimited cuts plain text and any conversion that runs over is cut back. ScanInteger
 * walks the input and the format together, sharing ReadField and SkipLength with the formatter,
 * and returns the first integer it stores.
 */
#include "script/functions/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "text/ascii.h"
#include "text/hex.h"

namespace vanta::script {

namespace {

using text::IsAsciiDigit;

// One conversion of an output format.
struct Spec {
  // Flags may come in any order and may repeat. "0" is ignored when "-" is set, and for integers
  // it is also ignored when a precision is given.
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char conversion = 0;
};

// The digits at f[i], moving i past them; the value stops growing at kMaxFormatField.
int ReadField(std::string_view f, std::size_t& i) {
  // Clamping at each step keeps v*10 from overflowing: "12345" reads 1, 12, 123, then 1234 becomes
  // 1000, then 10005 becomes 1000.
  int v = 0;
  for (; i < f.size() && IsAsciiDigit(f[i]); ++i) v = std::min(kMaxFormatField, v * 10 + (f[i] - '0'));
  return v;
}

// Moves i past length letters, which change nothing here: every integer is 32 bits.
void SkipLength(std::string_view f, std::size_t& i) {
  while (i < f.size()) {
    const char c = f[i];
    if (c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't') {
      ++i;
    } else if (c == 'I') {
      // The substr is safe because i < size, so i+1 is at most size. "I64" and "I32" skip three
      // bytes, while a lone "I" skips one.
      const std::string_view rest = f.substr(i + 1, 2);
      i += rest == "64" || rest == "32" ? 3 : 1;
    } else {
      break;
    }
  }
}

bool IsIntegerConversion(char c) { return c == 'd' || c == 'i' || c == 'u' || c == 'o' || c == 'x' || c == 'X'; }
bool IsFloatConversion(char c) { return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G'; }

// A field of `width`: the prefix (sign, "0x") and the body, padded with spaces on the left or the
// right, or with zeros between prefix and body.
void AppendField(std::string& out, const Spec& s, std::string_view prefix, std::string_view body, bool zero_pad) {
  const std::size_t length = prefix.size() + body.size();
  // A width of 0, or a width no wider than the text, gives no padding.
  const std::size_t pad = static_cast<std::size_t>(s.width) > length ? static_cast<std::size_t>(s.width) - length : 0;
  if (s.left) {
    out.append(prefix).append(body).append(pad, ' ');
  } else if (zero_pad) {
    // Zeros go after the sign, so width 6 and value -42 give "-00042".
    out.append(prefix).append(pad, '0').append(body);
  } else {
    out.append(pad, ' ').append(prefix).append(body);
  }
}

void AppendInteger(std::string& out, const Spec& s, int32_t value) {
  const char c = s.conversion;
  const bool is_signed = c == 'd' || c == 'i';
  const bool negative = is_signed && value < 0;
  // Unsigned negation gives the magnitude even for INT32_MIN. For "u", "o" and "x", a negative
  // value is read as its 32-bit pattern, so -1 gives 4294967295.
  uint32_t u = static_cast<uint32_t>(value);
  if (negative) u = 0u - u;
  const unsigned base = c == 'o' ? 8 : (c == 'x' || c == 'X') ? 16 : 10;
  const char* digits = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // Sixteen bytes is enough, since the longest 32-bit number is 11 octal digits.
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  // As in C, a zero value with precision 0 prints no digits at all.
  if (u != 0 || s.precision != 0) {
    do {
      *--p = digits[u % base];
      u /= base;
    } while (u != 0);
  }
  std::string body(p, static_cast<std::size_t>(end - p));
  // The precision is a minimum digit count: "%.5d" of 42 gives "00042".
  if (s.precision > static_cast<int>(body.size())) body.insert(0, static_cast<std::size_t>(s.precision) - body.size(), '0');
  // "#" with "o" adds a leading 0 only when the precision padding has not already put one there.
  if (c == 'o' && s.alt && (body.empty() || body[0] != '0')) body.insert(0, 1, '0');
  std::string_view prefix;
  if (negative) prefix = "-";
  else if (is_signed && s.plus) prefix = "+";
  else if (is_signed && s.space) prefix = " ";
  else if (s.alt && value != 0 && c == 'x') prefix = "0x";
  else if (s.alt && value != 0 && c == 'X') prefix = "0X";
  // When a precision is given, zero padding is turned off and the field is padded with spaces.
  AppendField(out, s, prefix, body, s.zero && !s.left && s.precision < 0);
}

// The digits of a non-negative finite number, as "%.<places>f" or "%.<places>e" write them.
std::string Digits(double v, std::chars_format format, int places) {
  // The size holds the longest fixed output: 309 integer digits, or the "g" case with up to 1003
  // places after "0.". If to_chars fails, the digits are empty.
  char buf[1600];  // 309 integer digits, the point and 1000 places at most
  const auto r = std::to_chars(buf, buf + sizeof buf, v, format, places);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// The exponent of a text written in the "e" style ("1.5e-07" gives -7).
int ExponentOf(std::string_view e) {
  const std::size_t at = e.find('e');
  if (at == std::string_view::npos) return 0;
  int x = 0;
  // The pointer steps past an optional "+". from_chars takes a "-" itself, so "1.5e+07" gives 7.
  std::from_chars(e.data() + at + (at + 1 < e.size() && e[at + 1] == '+' ? 2 : 1), e.data() + e.size(), x);
  return x;
}

void AppendFloat(std::string& out, const Spec& s, double value) {
  const char c = text::AsciiLower(s.conversion);
  // Upper case is detected when lowering changes the letter. "G", "E" and "F" then upper-case the
  // whole body, giving "INF" and "1.5E+07".
  const bool upper = s.conversion != c;
  const int precision = s.precision < 0 ? 6 : s.precision;
  // signbit keeps the sign of -0.0 and of a negative NaN, so they print "-0.000000" and "-nan".
  const bool negative = std::signbit(value);
  const double a = std::fabs(value);
  const bool finite = std::isfinite(a);
  std::string body;
  if (!finite) {
    body = std::isnan(a) ? "nan" : "inf";
  } else if (c == 'f') {
    body = Digits(a, std::chars_format::fixed, precision);
  } else if (c == 'e') {
    body = Digits(a, std::chars_format::scientific, precision);
  } else {
    // "g": the "e" style when the exponent is below -4 or not below the precision, else the "f" style
    // with as many places as leave `precision` significant digits; trailing zeros go unless "#".
    const int p = precision == 0 ? 1 : precision;
    std::string e = Digits(a, std::chars_format::scientific, p - 1);
    const int x = ExponentOf(e);
    // The exponent is taken from the rounded scientific text. With p=6, 1234567 gives
    // "1.23457e+06" and x=6, so the "e" style stays. 0.0001234 gives x=-4, so fixed style with 9
    // places gives "0.000123400".
    body = (x < p && x >= -4) ? Digits(a, std::chars_format::fixed, p - 1 - x) : std::move(e);
    if (!s.alt && body.find('.') != std::string::npos) {
      // Trailing zeros are removed only from the mantissa, before any "e": "1.50000e+06" becomes
      // "1.5e+06" and "2.00000" becomes "2".
      const std::size_t exp = std::min(body.find('e'), body.size());
      std::size_t keep = exp;
      while (keep > 0 && body[keep - 1] == '0') --keep;
      if (keep > 0 && body[keep - 1] == '.') --keep;
      body.erase(keep, exp - keep);
    }
  }
  // "#" always keeps a point in finite output: "%#.0f" of 3 gives "3." and "%#.0e" gives "3.e+00".
  if (s.alt && finite && body.find('.') == std::string::npos) body.insert(std::min(body.find('e'), body.size()), 1, '.');
  if (upper)
    for (char& ch : body) ch = text::AsciiUpper(ch);
  std::string_view prefix = negative ? "-" : s.plus ? "+" : s.space ? " " : "";
  // Unlike integers, a precision does not stop zero padding here. Infinity and NaN are always
  // padded with spaces.
  AppendField(out, s, prefix, body, s.zero && !s.left && finite);
}

// A number for the "f", "e" and "g" conversions: an integer, or a text that starts with a decimal
// number (blanks and a "+" before it allowed).
bool NumberOf(const FormatArg& a, double* v) {
  if (a.kind == FormatArg::kNumber) {
    *v = a.number;
    return true;
  }
  if (a.kind != FormatArg::kText) return false;
  std::string_view t = a.text;
  while (!t.empty() && text::IsBlank(t.front())) t.remove_prefix(1);
  // from_chars takes neither leading blanks nor a "+", so both are stripped first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  return r.ec == std::errc() || r.ec == std::errc::result_out_of_range ? r.ptr != t.data() : false;
}

void Convert(std::string& out, const Spec& s, const FormatArg& a) {
  const char c = s.conversion;
  if (IsIntegerConversion(c)) {
    // An integer conversion whose argument is text prints nothing, but FormatValues has already
    // used up that argument.
    if (a.kind == FormatArg::kNumber) AppendInteger(out, s, a.number);
  } else if (c == 'c') {
    if (a.kind == FormatArg::kNumber) {
      // "%c" keeps the width but never pads with zeros.
      const char byte = static_cast<char>(static_cast<uint32_t>(a.number) & 0xFFu);
      AppendField(out, s, {}, std::string_view(&byte, 1), false);
    }
  } else if (c == 's') {
    if (a.kind == FormatArg::kText) {
      std::string_view t = a.text;
      // A precision cuts the text: "%.3s" of "abcdef" gives "abc".
      if (s.precision >= 0) t = t.substr(0, static_cast<std::size_t>(s.precision));
      AppendField(out, s, {}, t, false);
    }
  } else if (IsFloatConversion(c)) {
    double v = 0;
    if (NumberOf(a, &v)) AppendFloat(out, s, v);
  }
}

void AppendLimited(std::string& out, std::string_view text, std::size_t limit) {
  // Once out holds `limit` bytes, nothing more is added.
  if (out.size() < limit) out.append(text.substr(0, limit - out.size()));
}

}  // namespace

void FormatValues(std::string& out, std::string_view f, std::span<const FormatArg> args, std::size_t limit) {
  std::size_t next = 0;  // the value the next conversion takes
  std::size_t i = 0;
  while (i < f.size() && out.size() < limit) {
    const std::size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      AppendLimited(out, f.substr(i), limit);
      break;
    }
    AppendLimited(out, f.substr(i, pct - i), limit);
    std::size_t j = pct + 1;
    // "%%" writes one "%" and takes no argument.
    if (j < f.size() && f[j] == '%') {
      AppendLimited(out, "%", limit);
      i = j + 1;
      continue;
    }
    Spec s;
    // In the switch, the default case clears flag and continues, which ends the loop without
    // stepping j past the first byte that is not a flag.
    for (bool flag = true; flag && j < f.size(); ) {
      switch (f[j]) {
        case '-': s.left = true; break;
        case '+': s.plus = true; break;
        case ' ': s.space = true; break;
        case '#': s.alt = true; break;
        case '0': s.zero = true; break;
        default: flag = false; continue;
      }
      ++j;
    }
    s.width = ReadField(f, j);
    // A "." with no digits gives precision 0, as in "%.f".
    if (j < f.size() && f[j] == '.') s.precision = ReadField(f, ++j);
    SkipLength(f, j);
    // In "abc%5", the "%5" is copied through as text.
    if (j >= f.size()) {  // the format ends inside the conversion: the rest is text
      AppendLimited(out, f.substr(pct), limit);
      break;
    }
    s.conversion = f[j];
    i = j + 1;
    // A "*" becomes the conversion letter, so "%*d" is copied as "%*" followed by a plain "d".
    if (!IsIntegerConversion(s.conversion) && !IsFloatConversion(s.conversion) && s.conversion != 'c' &&
        s.conversion != 's') {
      AppendLimited(out, f.substr(pct, i - pct), limit);
      continue;
    }
    // A conversion with no argument left prints nothing.
    if (next >= args.size()) continue;
    const FormatArg& a = args[next++];
    const std::size_t before = out.size();
    Convert(out, s, a);
    // A conversion that runs past the limit is cut back to exactly `limit` bytes.
    if (out.size() > limit) out.resize(std::max(before, limit));
  }
  if (out.size() > limit) out.resize(limit);
}

void AppendFixed(std::string& out, double value, int places) {
  Spec s;
  s.conversion = 'f';
  // Negative places count as 0, and places above kMaxFormatField count as that maximum.
  s.precision = std::clamp(places, 0, kMaxFormatField);
  AppendFloat(out, s, value);
}

namespace {

// The same six bytes that isspace accepts in the C locale.
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An integer of the conversion c at in[p], at most `width` bytes (0: any); wraps modulo 2^32.
bool ReadInteger(std::string_view in, std::size_t& p, int width, char c, int32_t* out) {
  // A width bounds the whole read, including any sign and "0x".
  const std::size_t end = width > 0 ? std::min(in.size(), p + static_cast<std::size_t>(width)) : in.size();
  std::size_t q = p;
  bool negative = false;
  if (q < end && (in[q] == '+' || in[q] == '-')) negative = in[q++] == '-';
  unsigned base = c == 'o' ? 8 : (c == 'x' || c == 'X') ? 16 : c == 'i' ? 0 : 10;
  // "0x" is taken only when a hex digit follows inside the width. Otherwise "%i" on "0xZ" reads
  // just "0" as octal.
  if ((base == 16 || base == 0) && q + 2 < end && in[q] == '0' && (in[q + 1] == 'x' || in[q + 1] == 'X') &&
      text::HexDigitValue(in[q + 2]) >= 0) {
    q += 2;
    base = 16;
  } else if (base == 0) {
    // For "%i", a leading 0 means octal, so "017" gives 15.
    base = q < end && in[q] == '0' ? 8 : 10;
  }
  uint32_t v = 0;
  const std::size_t start = q;
  for (; q < end; ++q) {
    const int d = text::HexDigitValue(in[q]);
    // A digit that is not valid in the base ends the number, as "8" does in octal.
    if (d < 0 || static_cast<unsigned>(d) >= base) break;
    v = v * base + static_cast<uint32_t>(d);
  }
  // No digits read means failure, and p is left unchanged even when a sign was seen.
  if (q == start) return false;
  *out = static_cast<int32_t>(negative ? 0u - v : v);
  p = q;
  return true;
}

}  // namespace

int32_t ScanInteger(std::string_view in, std::string_view f) {
  std::size_t p = 0;
  auto skip_space = [&] {
    while (p < in.size() && IsSpace(in[p])) ++p;
  };
  // Matches plain text of the format byte for byte.
  auto literal = [&](std::string_view text) {
    if (in.substr(p, text.size()) != text) return false;
    p += text.size();
    return true;
  };
  std::size_t i = 0;
  while (i < f.size()) {
    const char fc = f[i];
    // One blank in the format matches any run of white space in the input, including an empty run.
    if (IsSpace(fc)) {
      skip_space();
      ++i;
      continue;
    }
    if (fc != '%') {
      if (!literal(f.substr(i, 1))) return 0;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < f.size() && f[j] == '%') {
      // "%%" skips white space in the input before it must match a "%".
      skip_space();
      if (!literal("%")) return 0;
      i = j + 1;
      continue;
    }
    // "%*d" reads and throws away its number: "10 20" with "%*d %d" gives 20.
    const bool store = !(j < f.size() && f[j] == '*');
    if (!store) ++j;
    const int width = ReadField(f, j);
    SkipLength(f, j);
    if (j >= f.size()) return 0;  // the format ends inside the conversion
    const char c = f[j];
    const std::size_t most = width > 0 ? static_cast<std::size_t>(width) : in.size();
    if (IsIntegerConversion(c)) {
      skip_space();
      int32_t v = 0;
      if (!ReadInteger(in, p, width, c, &v)) return 0;
      // The first stored integer ends the scan, and the rest of the format is never checked.
      if (store) return v;
    } else if (c == 's') {
      skip_space();
      const std::size_t start = p;
      while (p < in.size() && p - start < most && !IsSpace(in[p])) ++p;
      if (p == start) return 0;
    } else if (c == 'c') {
      // "%c" does not skip white space, and it fails when fewer than `width` bytes (default 1)
      // remain.
      const std::size_t n = width > 0 ? static_cast<std::size_t>(width) : 1;
      if (in.size() - p < n) return 0;
      p += n;
    } else if (c == '[') {
      // A set: "^" negates it, a "]" right after "[" or "[^" belongs to it.
      std::size_t k = j + 1;
      const bool negate = k < f.size() && f[k] == '^';
      if (negate) ++k;
      const std::size_t set_start = k;
      // A "]" here is part of the set. "-" is an ordinary byte, so "a-z" means three bytes, not a
      // range.
      if (k < f.size() && f[k] == ']') ++k;
      const std::size_t close = f.find(']', k);
      if (close == std::string_view::npos) return 0;  // an unclosed set matches nothing
      const std::string_view set = f.substr(set_start, close - set_start);
      const std::size_t start = p;
      while (p < in.size() && p - start < most && (set.find(in[p]) != std::string_view::npos) != negate) ++p;
      if (p == start) return 0;
      j = close;
    } else if (IsFloatConversion(c) || c == 'a' || c == 'A') {
      skip_space();
      double v = 0;
      // from_chars does not take a leading "+", so it is stepped over when the width leaves room
      // for more.
      if (p < in.size() && in[p] == '+' && most > 1) ++p;
      const std::size_t n = std::min(most, in.size() - p);
      const auto r = std::from_chars(in.data() + p, in.data() + p + n, v);
      if (r.ptr == in.data() + p) return 0;
      p = static_cast<std::size_t>(r.ptr - in.data());
    } else if (!literal(f.substr(i, j + 1 - i))) {  // "%n", "%p", unknown: plain text
      return 0;
    }
    i = j + 1;
  }
  // Reaching the end of the format without storing an integer gives 0.
  return 0;
}

}  // namespace vanta::script
