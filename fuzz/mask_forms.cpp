// The "$" forms of event and watch-list masks on arbitrary bytes (masks come from files, packages
// and other programs), with no windows: the positional and byte forms, and the ones that name a
// window or session and give nothing here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dispatch/mask_forms.h"
#include "dispatch/masks.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view mask(reinterpret_cast<const char*>(data), size);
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
  // The expanded mask is matched as event masks are, both ways.
  const bool per_token = vanta::dispatch::MaskMatch(":nick!user@host PRIVMSG #chan :some text", full, false, false);
  const bool whole = vanta::dispatch::MaskMatch(":nick!user@host PRIVMSG #chan :some text", full, true, false);
  Check(!per_token || whole);
  return 0;
}
