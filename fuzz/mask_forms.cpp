// The "$" forms of event and watch-list masks on arbitrary bytes (masks come from files, packages
// and other programs), with no windows: the positional and byte forms, and the ones that name a
// window or session and give nothing here; then the event engine's compiled matching of the result,
// which must answer as the wildcard matcher does.
// Input: the mask, then optionally "\n" and the line to match (else a channel message).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dispatch/mask_forms.h"
#include "dispatch/masks.h"
#include "script/events.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view mask = input.substr(0, nl);
  const std::string_view line =
      nl == std::string_view::npos ? std::string_view(":nick!user@host PRIVMSG #chan :some text") : input.substr(nl + 1);
  std::string full, cut;
  vanta::dispatch::ExpandMaskForms(full, mask, -1, -1);
  Check(full.size() <= 4096);
  vanta::dispatch::ExpandMaskForms(cut, mask, -1, -1, 40);
  Check(cut.size() <= 40);
  Check(full.compare(0, cut.size(), cut) == 0);  // the cut result is the start of the whole one
  if (mask.find('$') == std::string_view::npos) {
    Check(full == mask.substr(0, 4096));
    Check(!vanta::dispatch::MaskFormsVary(mask));
  }
  // The expanded mask is matched as event masks are, every way.
  for (int whole = 0; whole < 2; ++whole)
    for (int match_case = 0; match_case < 2; ++match_case)
      Check(vanta::script::EventMaskMatches(line, full, whole, match_case) ==
            vanta::dispatch::MaskMatch(line, full, whole, match_case));
  return 0;
}
