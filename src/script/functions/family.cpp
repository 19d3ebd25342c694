/*
 * Lists the function families in call order and answers name lookups through an index folded to
 * lower case, built once from every family's table. FindFunctions gives all entries with a name in
 * family order; Answers then decides whether an entry takes the name as written. FunctionCall
 * fetches argument n's raw text into the context's per-argument buffers, cuts text that is too
 * long and records that, and evaluates it; the typed accessors report a wrong kind through
 * ReportWrongKind. The result helpers write the answer text and return its kind.
 */
#include "script/functions/family.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/context.h"
#include "text/ascii.h"

namespace vanta::script {

std::span<const FunctionFamily> Families() {
  // The size must equal the number of families listed.
  static const std::array<FunctionFamily, 19> families{{
      {"nicks", NickFunctions()},
      {"general", GeneralFunctions()},
      {"strings", StringFunctions()},
      {"sounds", SoundFunctions()},
      {"files", FileFunctions()},
      {"directories", DirectoryFunctions()},
      {"dialogs", DialogFunctions()},
      {"ini", IniFunctions()},
      {"windows", WindowFunctions()},
      {"users", UserFunctions()},
      {"menus", MenuFunctions()},
      {"clipboard", ClipboardFunctions()},
      {"registry", RegistryFunctions()},
      {"drawing", DrawingFunctions()},
      {"sockets", SocketFunctions()},
      {"arithmetic", ArithmeticFunctions()},
      {"html", HtmlFunctions()},
      {"libraries", LibraryFunctions()},
      {"tokens", TokenFunctions()},
  }};
  return families;
}

std::span<const FunctionEntry* const> FindFunctions(std::string_view name) {
  // Built once from the constant tables (thread-safe static initialisation), read-only afterwards.
  static const auto* index = [] {
    // Allocated once and never freed; entries with the same folded name append in family order.
    auto* map = new std::unordered_map<std::string, std::vector<const FunctionEntry*>>();
    for (const FunctionFamily& family : Families())
      for (const FunctionEntry& entry : family.functions) (*map)[text::LowerAscii(entry.name)].push_back(&entry);
    return map;
  }();
  // Names over 64 bytes are answered empty, which keeps the fold inside the fixed buffer.
  if (index->empty() || name.size() > 64) return {};
  char folded[64];
  for (std::size_t i = 0; i < name.size(); ++i)
    folded[i] = text::AsciiLower(name[i]);
  auto it = index->find(std::string(folded, name.size()));
  if (it == index->end()) return {};
  return it->second;
}

bool Answers(const FunctionEntry& entry, std::string_view name) {
  // Most entries compare exactly, so "Left" misses an exact-case "left" unless ignore_case is set.
  return entry.ignore_case ? text::EqualsNoCase(entry.name, name) : entry.name == name;
}

int FunctionCall::window() const { return ctx_.window; }

int FunctionCall::Evaluate(int n) {
  // Arguments 1 to kMaxCallArguments map to buffer index n - 1.
  if (n < 1 || n > kMaxCallArguments) return 0;
  std::string& raw = ctx_.argument_texts[static_cast<std::size_t>(n - 1)];
  if (!GetArgument(raw, text_, n)) return 0;
  if (raw.size() > kMaxArgumentText) {
    raw.resize(kMaxArgumentText);
    // Bit n (not n - 1) records the cut, read back by ReportWrongKind.
    cut_ |= 1u << n;
  }
  std::string& value = ctx_.argument_values[static_cast<std::size_t>(n - 1)];
  const int kind = EvaluateValue(value, raw, false, &ctx_);
  // Only strings are cut here; integers come back as evaluated.
  if (kind == kString && value.size() > kMaxStringValue) value.resize(kMaxStringValue);
  return kind;
}

bool FunctionCall::Raw(int n, std::string* out) {
  if (n < 1 || n > kMaxCallArguments) return false;
  std::string& raw = ctx_.argument_texts[static_cast<std::size_t>(n - 1)];
  if (!GetArgument(raw, text_, n)) return false;
  // Cuts like Evaluate but records nothing in cut_.
  if (raw.size() > kMaxArgumentText) raw.resize(kMaxArgumentText);
  if (out) *out = raw;
  return true;
}

void FunctionCall::ReportWrongKind(int n, int code) {
  // A cut argument is reported as too long instead of as the wrong kind, since its lost end may be
  // why it failed.
  if (cut_ & (1u << n))
    ReportScriptError(ctx_, code, line_,
                      "argument " + std::to_string(n) + " is longer than " + std::to_string(kMaxArgumentText) +
                          " characters");
  else
    ReportScriptError(ctx_, code, line_);
}

bool FunctionCall::Integer(int n, int32_t* out) {
  // On failure *out is left untouched.
  if (Evaluate(n) != kInteger) {
    ReportWrongKind(n, kErrIntegerExpected);
    return false;
  }
  *out = EvaluateInteger(ctx_.argument_values[static_cast<std::size_t>(n - 1)]);
  return true;
}

bool FunctionCall::String(int n, std::string* out) {
  if (Evaluate(n) != kString) {
    ReportWrongKind(n, kErrStringExpected);
    return false;
  }
  *out = ctx_.argument_values[static_cast<std::size_t>(n - 1)];
  return true;
}

bool FunctionCall::IntegerOr(int n, int32_t def, int32_t* out) {
  // Absent or empty gives def; any other text must evaluate to an integer or error 6 is reported.
  if (!Raw(n, nullptr)) {
    *out = def;
    return true;
  }
  return Integer(n, out);
}

int StringResult(std::string& result, std::string_view text) {
  // Example: a text longer than kMaxStringValue keeps only its first kMaxStringValue bytes.
  result.assign(text.substr(0, kMaxStringValue));
  return kString;
}

int IntegerResult(std::string& result, int32_t value) {
  result.clear();
  AppendSigned(result, value);
  return kInteger;
}

int UnsignedResult(std::string& result, int32_t value) {
  result.clear();
  AppendUnsigned(result, value);
  return kInteger;
}

int FunctionCall::Optional(int n, int32_t* number, std::string* text) {
  // Writes *number or *text only when the kind matches and the pointer is given; reports nothing.
  const int kind = Evaluate(n);
  if (kind == kInteger && number) *number = EvaluateInteger(ctx_.argument_values[static_cast<std::size_t>(n - 1)]);
  if (kind == kString && text) *text = ctx_.argument_values[static_cast<std::size_t>(n - 1)];
  return kind;
}

}  // namespace vanta::script
