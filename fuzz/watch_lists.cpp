// The user address book's records and the watch lists' mask index on arbitrary bytes.
// Input: the whole input is read as an address-book file (record after record, the last one cut
// short); then, split at "\n", every line but the last is a mask and the last is the text: the index
// must find a match exactly when one of the masks, tried one by one, matches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/address_book.h"
#include "dispatch/masks.h"
#include "dispatch/watch_lists.h"

namespace {

using namespace vanta::dispatch;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  for (std::size_t at = 0; at < in.size(); at += kRecordSize) {
    auto r = ParseUserRecord(in.substr(at, kRecordSize));
    if (!r) continue;
    Check(!r->nick.empty() && r->nick.size() < kRecordNickSize + 1);
    Check(r->user.size() <= kRecordUserSize && r->host.size() <= kRecordHostSize);
    Check(r->text.size() == kRecordTextSize);
    Check(r->TextAt(static_cast<std::size_t>(data[0]) * 16).size() <= kRecordTextSize);
  }

  if (size > 4096) return 0;  // the differential check stays quick
  std::vector<std::string_view> lines;
  for (std::size_t p = 0;;) {
    const std::size_t nl = in.find('\n', p);
    lines.push_back(in.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p));
    if (nl == std::string_view::npos) break;
    p = nl + 1;
  }
  const std::string_view text = lines.back();
  lines.pop_back();
  MaskIndex index;
  bool any = false;
  for (std::string_view m : lines) {
    if (m.empty() || m.find('\0') != std::string_view::npos) continue;
    index.Add(m);
    any = any || MaskTest(text, m, false);
  }
  if (text.find('\0') == std::string_view::npos) Check(index.MatchesAny(text) == any);
  return 0;
}
