// Strings. Only the lengths and concatenation are here so far; the rest of the family fills this
// table.
#include <array>

#include "script/functions/family.h"
#include "script/value.h"
#include "script/variables.h"

namespace vanta::script {

namespace {

int Length(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  result.clear();
  AppendSigned(result, static_cast<int32_t>(s.size()));
  return kInteger;
}

int Concatenate(FunctionCall& call, std::string& result) {
  std::string s, t;
  if (!call.String(1, &s) || !call.String(2, &t)) return 0;
  result = std::move(s);
  result.append(t, 0, kMaxStringValue - std::min(result.size(), kMaxStringValue));
  return kString;
}

constexpr std::array kFunctions{
    FunctionEntry{"strlen", Length},
    FunctionEntry{"len", Length},
    FunctionEntry{"strcat", Concatenate},
};

}  // namespace

std::span<const FunctionEntry> StringFunctions() { return kFunctions; }

}  // namespace vanta::script
