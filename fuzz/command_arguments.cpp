// The words of a program's command line ("/run", "/shellexecute ") and the "/dcc" lines the short DCC
// words become, on arbitrary bytes (script values and typed lines reach both): the words hold no
// blank outside quotes and never grow the text; a rewrite is one "/dcc" line with one line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/dcc_words.h"
#include "commands/system_commands.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t total = 0;
  for (const std::string& w : vanta::commands::ArgumentWords(input)) {
    total += w.size();
    if (input.find('"') == std::string_view::npos) {
      Check(!w.empty());
      Check(w.find(' ') == std::string::npos && w.find('\t') == std::string::npos);
    }
  }
  Check(total <= input.size());
  const std::string dcc = vanta::commands::DccRewrite(input);
  if (!dcc.empty()) {
    Check(dcc.rfind("/dcc ", 0) == 0);
    Check(dcc.size() >= 2 && dcc.find_first_of("\r\n") == dcc.size() - 2 && dcc.back() == '\n');
  }
  return 0;
}
