// Arithmetic: integer functions, the floating-point functions (written with six places, as "%f"
// writes them), and the string functions that count or cut by numbers.
//
// Every input has a defined result: integers wrap modulo 2^32 (abs( of the smallest integer is itself,
// fact( and pow( are computed modulo 2^32), offsets and lengths outside a string are clamped, and
// results stop at the length a value holds.
#include <algorithm>
#include <array>
#include <cmath>

#include "script/context.h"
#include "script/functions/family.h"
#include "script/functions/format.h"
#include "script/value.h"
#include "script/variables.h"

namespace vanta::script {

namespace {

std::size_t Clamp(int32_t n, std::size_t size) {
  return n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), size);
}

int FixedResult(std::string& result, double value) {
  result.clear();
  AppendFixed(result, value);
  return kString;
}

int Absolute(FunctionCall& call, std::string& result) {
  int32_t n = 0;
  if (!call.Integer(1, &n)) return 0;
  return IntegerResult(result, n < 0 ? WrapSub(0, n) : n);
}

int Ascii(FunctionCall& call, std::string& result) {  // asc(s): the first byte, signed
  std::string s;
  if (!call.String(1, &s)) return 0;
  return IntegerResult(result, s.empty() ? 0 : static_cast<int32_t>(static_cast<signed char>(s[0])));
}

int IntegerOf(FunctionCall& call, std::string& result) {  // int(s)
  std::string s;
  if (!call.String(1, &s)) return 0;
  return IntegerResult(result, ScanInteger(s, "%d"));
}

int Character(FunctionCall& call, std::string& result) {  // chr(n): the byte of the low 8 bits
  int32_t n = 0;
  if (!call.Integer(1, &n)) return 0;
  result.assign(1, static_cast<char>(static_cast<uint32_t>(n) & 0xFFu));
  return kString;
}

// sin(, cos( ... of an integer number of radians, and the other functions of one integer.
template <double (*kFn)(double)>
int RealOf(FunctionCall& call, std::string& result) {
  int32_t n = 0;
  if (!call.Integer(1, &n)) return 0;
  return FixedResult(result, kFn(static_cast<double>(n)));
}

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Log10(double x) { return std::log10(x); }
double Ln(double x) { return std::log(x); }

// fact(n) modulo 2^32 (1 for 0 and for negative n): from 34! on every product holds 2^32 as a
// factor, so the loop stops there.
int Factorial(FunctionCall& call, std::string& result) {
  int32_t n = 0;
  if (!call.Integer(1, &n)) return 0;
  uint32_t f = 1;
  for (int32_t i = 2; i <= std::min(n, 34); ++i) f *= static_cast<uint32_t>(i);
  if (n > 34) f = 0;
  return UnsignedResult(result, static_cast<int32_t>(f));
}

// pow(n, m) modulo 2^32. A negative power gives the integer part of 1 / n^|m|: 1 or -1 for n = 1 or
// -1, else 0.
int Power(FunctionCall& call, std::string& result) {
  int32_t n = 0, m = 0;
  if (!call.Integer(1, &n) || !call.Integer(2, &m)) return 0;
  if (m < 0 && n != 1 && n != -1) return UnsignedResult(result, 0);
  uint32_t base = static_cast<uint32_t>(n), p = 1;
  for (uint32_t e = m < 0 ? 0u - static_cast<uint32_t>(m) : static_cast<uint32_t>(m); e != 0; e >>= 1) {
    if (e & 1u) p *= base;
    base *= base;
  }
  return UnsignedResult(result, static_cast<int32_t>(p));
}

int LogBase(FunctionCall& call, std::string& result) {  // _log(n, m), in single precision
  int32_t n = 0, m = 0;
  if (!call.Integer(1, &n) || !call.Integer(2, &m)) return 0;
  const float ratio = std::log10(static_cast<float>(n)) / std::log10(static_cast<float>(m));
  return FixedResult(result, static_cast<double>(ratio));
}

int Round(FunctionCall& call, std::string& result) {  // round(s, n): cut n places after the first "."
  std::string s;
  int32_t places = 0;
  if (!call.String(1, &s) || !call.Integer(2, &places)) return 0;
  const std::size_t point = s.find('.');
  if (point != std::string::npos) s.resize(places <= 0 ? point : point + 1 + Clamp(places, s.size() - point - 1));
  return StringResult(result, s);
}

int Count(FunctionCall& call, std::string& result) {  // count(s, t): overlapping occurrences
  std::string s, t;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  int32_t count = 0;
  if (!t.empty())
    for (std::size_t at = s.find(t); at != std::string::npos; at = s.find(t, at + 1)) ++count;
  return IntegerResult(result, count);
}

// calc(s): s read as a value, an integer expression or a quoted string; no call in it is made.
int Calculate(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  std::string value;
  const int kind = EvaluateValue(value, s, false, &call.context());
  if (kind == kInteger) {
    result = value;
    return kInteger;
  }
  return StringResult(result, kind == kString ? value : std::string());
}

int Left(FunctionCall& call, std::string& result) {
  std::string s;
  int32_t n = 0;
  if (!call.String(1, &s) || !call.Integer(2, &n)) return 0;
  return StringResult(result, std::string_view(s).substr(0, Clamp(n, s.size())));
}

// mid(s, n, m): m bytes from offset n; m = 0 the rest of s, a negative m nothing.
int Mid(FunctionCall& call, std::string& result) {
  std::string s;
  int32_t offset = 0, length = 0;
  if (!call.String(1, &s) || !call.Integer(2, &offset) || !call.Integer(3, &length)) return 0;
  const std::string_view rest = std::string_view(s).substr(Clamp(offset, s.size()));
  return StringResult(result, length == 0 ? rest : rest.substr(0, Clamp(length, rest.size())));
}

int Right(FunctionCall& call, std::string& result) {
  std::string s;
  int32_t n = 0;
  if (!call.String(1, &s) || !call.Integer(2, &n)) return 0;
  return StringResult(result, std::string_view(s).substr(s.size() - Clamp(n, s.size())));
}

int Repeat(FunctionCall& call, std::string& result) {  // str(s, n)
  std::string s;
  int32_t n = 0;
  if (!call.String(1, &s) || !call.Integer(2, &n)) return 0;
  result.clear();
  for (int32_t i = 0; i < n && !s.empty() && result.size() < kMaxStringValue; ++i) result += s;
  if (result.size() > kMaxStringValue) result.resize(kMaxStringValue);
  return kString;
}

// pos(s, t, n): the position (from 1) of the n-th occurrence of t in s, occurrences not overlapping;
// 0 when there are fewer, when n is not positive or when t is empty.
int Position(FunctionCall& call, std::string& result) {
  std::string s, t;
  int32_t n = 0;
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n)) return 0;
  if (t.empty() || n <= 0) return IntegerResult(result, 0);
  std::size_t at = s.find(t);
  for (int32_t i = 1; i < n && at != std::string::npos; ++i) at = s.find(t, at + t.size());
  return IntegerResult(result, at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1);
}

constexpr std::array kFunctions{
    FunctionEntry{"abs", Absolute},
    FunctionEntry{"asc", Ascii},
    FunctionEntry{"int", IntegerOf},
    FunctionEntry{"chr", Character},
    FunctionEntry{"sin", RealOf<Sin>},
    FunctionEntry{"cos", RealOf<Cos>},
    FunctionEntry{"tan", RealOf<Tan>},
    FunctionEntry{"asin", RealOf<Asin>},
    FunctionEntry{"acos", RealOf<Acos>},
    FunctionEntry{"atan", RealOf<Atan>},
    FunctionEntry{"fact", Factorial},
    FunctionEntry{"sqr", RealOf<Sqrt>},
    FunctionEntry{"pow", Power},
    FunctionEntry{"log", RealOf<Log10>},
    FunctionEntry{"ln", RealOf<Ln>},
    FunctionEntry{"_log", LogBase},
    FunctionEntry{"round", Round},
    FunctionEntry{"count", Count},
    FunctionEntry{"calc", Calculate},
    FunctionEntry{"left", Left},
    FunctionEntry{"mid", Mid},
    FunctionEntry{"right", Right},
    FunctionEntry{"str", Repeat},
    FunctionEntry{"pos", Position},
};

}  // namespace

std::span<const FunctionEntry> ArithmeticFunctions() { return kFunctions; }

}  // namespace vanta::script
