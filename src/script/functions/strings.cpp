// Strings: copies, comparisons, searches, case, replacements and the formats.
//
// Offsets and lengths outside a string are clamped: a negative offset or length counts as 0, an
// offset past the end as the end, a length past the end stops there. Every result is cut at the
// length a value holds.
#include <algorithm>
#include <array>

#include "output/strip_codes.h"
#include "script/context.h"
#include "script/functions/family.h"
#include "script/functions/format.h"
#include "script/value.h"
#include "script/variables.h"
#include "text/ascii.h"
#include "text/hex.h"

namespace vanta::script {

namespace {

constexpr std::string_view kAbsent = "(null)";  // the result of a search that finds nothing
// The bytes that end a word for FindExStringPos( and the highlight rule of strrep( (with a comma added
// for FindExStringPos( when asked).
constexpr std::string_view kWordEnders = " \r\n0";

std::size_t Clamp(int32_t n, std::size_t size) {
  return n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), size);
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

int FindStringPos(FunctionCall& call, std::string& result) {
  std::string s, t;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  const std::size_t at = text::FindNoCase(s, t);
  return IntegerResult(result, at == std::string::npos ? -1 : static_cast<int32_t>(at));
}

int FindExStringPos(FunctionCall& call, std::string& result) {
  std::string s, t;
  int32_t comma = 0;
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &comma)) return 0;
  const std::string enders = std::string(kWordEnders) + (comma != 0 ? "," : "");
  const std::size_t at = text::FindEndedNoCase(s, t, enders);
  return IntegerResult(result, at == std::string::npos ? -1 : static_cast<int32_t>(at));
}

int Copy(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return StringResult(result, s);
}

int CopyFrom(FunctionCall& call, std::string& result) {  // vstrcpy(s, offset)
  std::string s;
  int32_t offset = 0;
  if (!call.String(1, &s) || !call.Integer(2, &offset)) return 0;
  return StringResult(result, std::string_view(s).substr(Clamp(offset, s.size())));
}

int CopyN(FunctionCall& call, std::string& result) {  // strncpy(s, length)
  std::string s;
  int32_t length = 0;
  if (!call.String(1, &s) || !call.Integer(2, &length)) return 0;
  return StringResult(result, std::string_view(s).substr(0, Clamp(length, s.size())));
}

int CopyNFrom(FunctionCall& call, std::string& result) {  // vstrncpy(s, length, offset)
  std::string s;
  int32_t length = 0, offset = 0;
  if (!call.String(1, &s) || !call.Integer(2, &length) || !call.Integer(3, &offset)) return 0;
  return StringResult(result, std::string_view(s).substr(Clamp(offset, s.size()), Clamp(length, s.size())));
}

int Length(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return IntegerResult(result, static_cast<int32_t>(s.size()));
}

int ToInteger(FunctionCall& call, std::string& result) {  // atoi(s)
  std::string s;
  if (!call.String(1, &s)) return 0;
  return IntegerResult(result, ScanInteger(s, "%d"));
}

int Concatenate(FunctionCall& call, std::string& result) {
  std::string s, t;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  return StringResult(result, s.append(t, 0, kMaxStringValue - std::min(s.size(), kMaxStringValue)));
}

int ConcatenateN(FunctionCall& call, std::string& result) {  // strncat(s, t, n)
  std::string s, t;
  int32_t n = 0;
  if (!call.String(1, &s) || !call.String(2, &t) || !call.Integer(3, &n)) return 0;
  const std::size_t room = kMaxStringValue - std::min(s.size(), kMaxStringValue);
  return StringResult(result, s.append(t, 0, std::min(Clamp(n, t.size()), room)));
}

// strcmp( and its kin: -1, 0 or 1; bytes compare as unsigned, "N" limits both to n bytes.
template <bool kFold, bool kLimited>
int Compare(FunctionCall& call, std::string& result) {
  std::string s, t;
  int32_t n = 0;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  if (kLimited && !call.Integer(3, &n)) return 0;
  std::string_view a = s, b = t;
  if (kLimited) {
    a = a.substr(0, Clamp(n, a.size()));
    b = b.substr(0, Clamp(n, b.size()));
  }
  return IntegerResult(result, kFold ? text::CompareNoCase(a, b) : Sign(a.compare(b)));
}

int Find(FunctionCall& call, std::string& result) {  // strstr(s, t)
  std::string s, t;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  const std::size_t at = s.find(t);
  return StringResult(result, at == std::string::npos ? kAbsent : std::string_view(s).substr(at));
}

int EndsWith(FunctionCall& call, std::string& result) {  // strrstr(s, t)
  std::string s, t;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  return StringResult(result, std::string_view(s).ends_with(t) ? std::string_view(t) : std::string_view());
}

// strchr( and strrchr(: the byte of the low 8 bits of n. Code 0 finds the end of a string that holds
// no NUL byte, as it finds the end of any C string.
template <bool kLast>
int FindByte(FunctionCall& call, std::string& result) {
  std::string s;
  int32_t n = 0;
  if (!call.String(1, &s) || !call.Integer(2, &n)) return 0;
  const char byte = static_cast<char>(static_cast<uint32_t>(n) & 0xFFu);
  std::size_t at = kLast ? s.rfind(byte) : s.find(byte);
  if (at == std::string::npos && byte == '\0') at = s.size();
  return StringResult(result, at == std::string::npos ? kAbsent : std::string_view(s).substr(at));
}

int Lower(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return StringResult(result, text::LowerAscii(s));
}

int Upper(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return StringResult(result, text::UpperAscii(s));
}

int Reverse(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  std::reverse(s.begin(), s.end());
  return StringResult(result, s);
}

int Strip(FunctionCall& call, std::string& result) {  // strstrip(s, mask)
  std::string s;
  int32_t mask = 0;
  if (!call.String(1, &s) || !call.Integer(2, &mask)) return 0;
  const unsigned flags = mask == 0 ? output::kStripAll : static_cast<unsigned>(mask);
  return StringResult(result, output::StripCodes(s, flags));
}

// s with every occurrence of t (not empty) replaced by u, left to right; stops growing at the length a
// value holds.
std::string ReplaceAll(std::string_view s, std::string_view t, std::string_view u) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; out.size() < kMaxStringValue && (at = s.find(t, from)) != std::string_view::npos;
       from = at + t.size()) {
    out.append(s, from, at - from).append(u);
  }
  if (out.size() < kMaxStringValue) out.append(s.substr(std::min(from, s.size())));
  if (out.size() > kMaxStringValue) out.resize(kMaxStringValue);
  return out;
}

// strrep(s, t, u, n) / replace(: with n every occurrence of t, else the first word t (case ignored)
// when it starts s or follows a space; with the "HiliteSpace" setting the word must also end at a
// space, CR, LF, the digit 0 or the end of s.
int Replace(FunctionCall& call, std::string& result) {
  std::string s, t, u;
  int32_t all = 0;
  if (!call.String(1, &s) || !call.String(2, &t) || !call.String(3, &u) || !call.Integer(4, &all)) return 0;
  if (t.empty()) return StringResult(result, s);
  if (all != 0) return StringResult(result, ReplaceAll(s, t, u));
  const std::size_t at = call.context().host().HiliteSpaceSetting() ? text::FindEndedNoCase(s, t, kWordEnders)
                                                                    : text::FindNoCase(s, t);
  if (at != std::string::npos && (at == 0 || s[at - 1] == ' ')) s.replace(at, t.size(), u);
  return StringResult(result, s);
}

int Remove(FunctionCall& call, std::string& result) {  // remove(s, t)
  std::string s, t;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  return StringResult(result, t.empty() ? s : ReplaceAll(s, t, {}));
}

// The values of a format call from argument `first` on (at most six), as the formatter takes them.
struct FormatValuesOf {
  std::array<std::string, 6> texts;
  std::array<FormatArg, 6> args;
  FormatValuesOf(FunctionCall& call, int first, int count) {
    for (int k = 0; k < count; ++k) {
      FormatArg& a = args[static_cast<std::size_t>(k)];
      std::string& text = texts[static_cast<std::size_t>(k)];
      const int kind = call.Optional(first + k, &a.number, &text);
      a.kind = kind == kInteger ? FormatArg::kNumber : kind == kString ? FormatArg::kText : FormatArg::kNone;
      a.text = text;
    }
  }
};

// The formatted text of format argument `at` with the values after it; false (error 7 reported) when
// the format is not a string.
bool Formatted(FunctionCall& call, int at, int values, std::string& out) {
  std::string format;
  if (!call.String(at, &format)) return false;
  const FormatValuesOf v(call, at + 1, values);
  out.clear();
  FormatValues(out, format, std::span(v.args.data(), static_cast<std::size_t>(values)), kMaxStringValue);
  return true;
}

int SPrintF(FunctionCall& call, std::string& result) {
  if (!Formatted(call, 1, 6, result)) return 0;
  return kString;
}

int PrintF(FunctionCall& call, std::string& result) {
  std::string text;
  if (!Formatted(call, 1, 6, text)) return 0;
  Host& host = call.context().host();
  host.Show(host.Active(), text, Colour::kText);
  result.clear();
  return kNoResult;
}

// fprintf(h, f, ...): h is the handle number fopen( gave, as a string (an integer is taken too). A
// handle that names no open stream writes nothing.
int FPrintF(FunctionCall& call, std::string& result) {
  int32_t number = 0;
  std::string handle;
  const int kind = call.Optional(1, &number, &handle);
  if (kind != kInteger && kind != kString) {
    call.String(1, &handle);  // reports the missing string
    return 0;
  }
  if (kind == kString) number = text::ReadInteger(handle, 0);
  std::string text;
  if (!Formatted(call, 2, 5, text)) return 0;
  WriteScriptStream(static_cast<uint32_t>(number), text);
  result.clear();
  return kNoResult;
}

int SScanF(FunctionCall& call, std::string& result) {
  std::string s, format;
  if (!call.String(1, &s) || !call.String(2, &format)) return 0;
  return IntegerResult(result, ScanInteger(s, format));
}

constexpr std::array kFunctions{
    FunctionEntry{"FindStringPos", FindStringPos},
    FunctionEntry{"FindExStringPos", FindExStringPos},
    FunctionEntry{"strcpy", Copy},
    FunctionEntry{"vstrcpy", CopyFrom},
    FunctionEntry{"strncpy", CopyN},
    FunctionEntry{"vstrncpy", CopyNFrom},
    FunctionEntry{"strlen", Length},
    FunctionEntry{"len", Length},
    FunctionEntry{"atoi", ToInteger},
    FunctionEntry{"strcat", Concatenate},
    FunctionEntry{"strncat", ConcatenateN},
    FunctionEntry{"strcmp", Compare<false, false>},
    FunctionEntry{"stricmp", Compare<true, false>},
    FunctionEntry{"strncmp", Compare<false, true>},
    FunctionEntry{"strnicmp", Compare<true, true>, true},
    FunctionEntry{"strstr", Find},
    FunctionEntry{"strrstr", EndsWith},
    FunctionEntry{"strchr", FindByte<false>},
    FunctionEntry{"strrchr", FindByte<true>},
    FunctionEntry{"strlwr", Lower},
    FunctionEntry{"lower", Lower},
    FunctionEntry{"strupr", Upper},
    FunctionEntry{"upper", Upper},
    FunctionEntry{"strrev", Reverse},
    FunctionEntry{"strstrip", Strip},
    FunctionEntry{"strrep", Replace, true},
    FunctionEntry{"replace", Replace, true},
    FunctionEntry{"remove", Remove, true},
    FunctionEntry{"sprintf", SPrintF, true},
    FunctionEntry{"printf", PrintF, true},
    FunctionEntry{"fprintf", FPrintF, true},
    FunctionEntry{"sscanf", SScanF, true},
};

}  // namespace

std::span<const FunctionEntry> StringFunctions() { return kFunctions; }

}  // namespace vanta::script
