// A channel's mode text as a server's reply leaves it in the channel window ("ntkl key 10"), read
// by the channel control page: on arbitrary bytes the letters come out once each and only letters,
// and the key and the limit are single words of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/channel_pages.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const vanta::commands::ChannelModes modes = vanta::commands::ParseChannelModes(input);
  for (std::size_t i = 0; i < modes.letters.size(); ++i) {
    const char c = modes.letters[i];
    Check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    Check(modes.letters.find(c, i + 1) == std::string::npos);
    Check(input.find(c) != std::string_view::npos);
  }
  for (const std::string* word : {&modes.key, &modes.limit}) {
    Check(word->find(' ') == std::string::npos);
    Check(word->size() <= input.size());
  }
  if (modes.letters.find('k') == std::string::npos) Check(modes.key.empty());
  if (modes.letters.find('l') == std::string::npos) Check(modes.limit.empty());
  return 0;
}
