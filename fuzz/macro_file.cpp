// Macro files on arbitrary bytes (a macro is a file of the profile that anyone may edit): what comes
// out keeps the limits, and writing it and reading it again gives the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/macros.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vanta::commands;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto lines = ParseMacro(input);
  Check(lines.size() <= kMaxMacroLines);
  for (const MacroLine& line : lines) {
    Check(line.pause_ms <= kMaxMacroPauseMs);
    Check(!line.text.empty() && line.text.size() <= kMaxMacroLineBytes);
  }
  Check(ParseMacro(FormatMacro(lines)) == lines);
  ValidMacroName(input);
  return 0;
}
