// The protected-form reader: any bytes as a script file read with a password, summarised, checked for
// damage and unprotected: no crash; a file that reads is never said to be damaged; a file that unprotects reads as the same text; a file made by ProtectText
// from the input reads back as it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "script/protect.h"

using namespace vanta::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto ask = [] { return std::optional<std::string>("pw"); };
  const std::optional<std::string> read = DecipherProtected(input, ask);
  (void)ProtectedSummary(input);
  // A file said to be damaged never reads.
  if (read && !ProtectedDamage(input).empty()) std::abort();
  std::string out, error;
  // The seeds' key is "k": a file that unprotects gives the text that reading it gives.
  if (UnprotectText(input, "k", "pw", &out, &error)) {
    auto text = DecipherProtected(input, ask);
    if (!text || *text != out) std::abort();
  }
  // A round trip of the input as a script's text (not for inputs that look protected already).
  if (!IsProtected(input) && size % 7 == 0) {
    std::string file;
    if (!ProtectText(input, "fuzz", "k", size % 2 ? "pw" : "", size % 3 ? 2 : 3, &file, &error)) {
      if (size % 3 == 0 && size % 2 == 0) return 0;  // method 3 without a password is refused
      std::abort();
    }
    auto back = DecipherProtected(file, ask);
    if (!back || *back != input) std::abort();
  }
  return 0;
}
