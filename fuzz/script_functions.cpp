// Every function of the string, token and number families called with fuzzed arguments, through
// CallFunction as an expression makes the call: no crash, no hang, no result longer than a value
// holds, and integer results that are decimal numbers. The formatter also runs on its own against the
// C library's printf, for conversions built from the input (never for the input itself).
//
// Input layout: byte 0 picks the function; byte 1 chooses the conversion for the comparison; the
// rest are the arguments, separated by 0xFF bytes. An argument's first byte says how it is written:
// modulo 3, 0 an integer (the next four bytes, little-endian), 1 a quoted string (its bytes escaped),
// 2 raw text put into the call as it stands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/context.h"
#include "script/functions/family.h"
#include "script/functions/format.h"
#include "script/host.h"
#include "script/value.h"
#include "script/variables.h"

namespace {

using namespace vanta::script;

// One channel window 1 on server window 0; everything shown goes nowhere.
class FunctionsHost final : public QuietHost {
 public:
  FunctionsHost() : QuietHost("/nonexistent", "irc.fuzz", "#fuzz") {}
  bool SendToServer(int, std::string_view) override { return true; }
  void Show(int, std::string_view text, Colour) override { shown += text.size(); }
  std::string Message(int n, std::initializer_list<MsgArg>) const override { return std::to_string(n); }
  bool HiliteSpaceSetting() override { return hilite_space; }

  std::size_t shown = 0;
  bool hilite_space = true;
};

std::vector<std::string_view> Names() {
  std::vector<std::string_view> names;
  for (auto table : {StringFunctions(), TokenFunctions(), ArithmeticFunctions()})
    for (const FunctionEntry& e : table) names.push_back(e.name);
  return names;
}

[[noreturn]] void Fail(const char* what, std::string_view call, std::string_view result) {
  fprintf(stderr, "%s\ncall: %.*s\nresult (%zu bytes): %.*s\n", what, static_cast<int>(call.size()), call.data(),
          result.size(), static_cast<int>(std::min<std::size_t>(result.size(), 200)), result.data());
  abort();
}

bool IsDecimal(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A conversion ("%-5d", "%#x" ...) built from one byte, and the value, formatted by both; they
// must agree.
void CompareWithPrintf(uint8_t pick, int32_t value) {
  static const char kConversions[] = "diuxXoc";
  static const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-+", "0#", "+0", " 0"};
  const char conversion = kConversions[pick % 7];
  const char* flags = kFlags[(pick / 7) % 10];
  const int width = (pick / 70) % 2 ? static_cast<int>(static_cast<uint32_t>(value) % 40) : -1;
  const int precision = (pick / 140) % 2 ? static_cast<int>(static_cast<uint32_t>(value) % 13) : -1;
  if (conversion == 'c' && precision >= 0) return;  // not defined for %c
  if ((conversion == 'c' || conversion == 'u' || conversion == 'x' || conversion == 'X' || conversion == 'o') &&
      (std::string_view(flags).find_first_of("+ ") != std::string_view::npos))
    return;  // sign flags are undefined for unsigned conversions
  if ((conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'c') &&
      std::string_view(flags).find('#') != std::string_view::npos)
    return;
  if (conversion == 'c' && std::string_view(flags).find('0') != std::string_view::npos) return;
  std::string format = "%";
  format += flags;
  if (width >= 0) format += std::to_string(width);
  if (precision >= 0) format += "." + std::to_string(precision);
  format += conversion;

  std::string ours;
  const FormatArg arg{FormatArg::kNumber, value, {}};
  FormatValues(ours, format, std::span(&arg, 1), kMaxStringValue);
  char buf[128];
  const int n = conversion == 'c' ? snprintf(buf, sizeof buf, format.c_str(), static_cast<unsigned char>(value))
              : (conversion == 'd' || conversion == 'i')
                  ? snprintf(buf, sizeof buf, format.c_str(), value)
                  : snprintf(buf, sizeof buf, format.c_str(), static_cast<unsigned>(value));
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return;
  if (ours != std::string(buf, static_cast<std::size_t>(n))) Fail("formatter and printf disagree", format, ours);

  // The floating-point conversions on the same number.
  static const char kReal[] = "feEgG";
  std::string real = "%";
  real += flags;
  if (width >= 0) real += std::to_string(width);
  if (precision >= 0) real += "." + std::to_string(precision);
  real += kReal[pick % 5];
  ours.clear();
  FormatValues(ours, real, std::span(&arg, 1), kMaxStringValue);
  const int m = snprintf(buf, sizeof buf, real.c_str(), static_cast<double>(value));
  if (m < 0 || static_cast<std::size_t>(m) >= sizeof buf) return;
  if (ours != std::string(buf, static_cast<std::size_t>(m))) Fail("formatter and printf disagree", real, ours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string_view> names = Names();
  if (size < 2 || size > 8000) return 0;
  const std::string_view name = names[data[0] % names.size()];
  const uint8_t pick = data[1];
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::string call(name);
  call += '(';
  std::size_t from = 0;
  int32_t first_number = 0;
  for (int k = 0; from <= input.size() && k < 8; ++k) {
    std::size_t end = input.find('\xFF', from);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(from, end - from);
    from = end + 1;
    if (k > 0) call += ", ";
    if (piece.empty()) continue;
    const std::string_view body = piece.substr(1);
    switch (static_cast<uint8_t>(piece[0]) % 3) {
      case 0: {
        uint32_t v = 0;
        for (std::size_t i = 0; i < 4 && i < body.size(); ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(body[i])) << (8 * i);
        if (k == 0) first_number = static_cast<int32_t>(v);
        AppendSigned(call, static_cast<int32_t>(v));
        break;
      }
      case 1:
        call += '"';
        AppendEscapedValue(call, body);
        call += '"';
        break;
      default: call += body; break;
    }
  }
  call += ')';

  auto host = std::make_shared<FunctionsHost>();
  host->hilite_space = (pick & 0x80) != 0;
  ScriptContext ctx(host);
  ctx.window = 1;
  ctx.channel_window = 1;
  std::string result;
  const int kind = CallFunction(ctx, call, result, call, false);
  switch (kind) {
    case kNoValueKind: break;
    case kInteger:
      if (!IsDecimal(result)) Fail("an integer result that is no number", call, result);
      break;
    case kString:
      if (result.size() > kMaxStringValue) Fail("a string result longer than a value holds", call, result);
      break;
    case kNoResult:
      if (!result.empty()) Fail("a procedure with a result", call, result);
      break;
    default: Fail("an unknown kind", call, result);
  }

  CompareWithPrintf(pick, first_number);
  // The scanner on the raw input, with the first argument as format.
  const std::size_t cut = input.find('\xFF');
  ScanInteger(input.substr(cut == std::string_view::npos ? 0 : cut + 1), input.substr(0, cut));
  return 0;
}
