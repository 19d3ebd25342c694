// The start-up switches on arbitrary words: as the program's arguments (the input cut at NUL bytes,
// which no argument can hold) and as a stored default command line (cut at spaces). Checks: the
// split words join back to the text, a front end is only kept when it is one of the known ones,
// "-e" text keeps no "||", and every "--connect" target splits into a sane host, port and kind of
// connection.
// Input layout: byte 0 picks how the rest is cut (bit 0 set: at spaces, as stored), the rest is the
// command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "sessions/server_address.h"

namespace {

using namespace vanta::app;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> CutAtNul(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nul = text.find('\0', pos);
    const std::size_t end = nul == std::string_view::npos ? text.size() : nul;
    words.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

void CheckOptions(const StartOptions& o) {
  const bool known_ui = o.ui == "auto" || o.ui == "stdio" || o.ui == "tui" || o.ui == "headless";
  Check(known_ui || !o.error.empty());
  if (o.headless) Check(o.ui == "headless");
  if (!o.has_commands) Check(o.commands.empty());
  Check(o.commands.find("||") == std::string::npos);
  Check(o.text_mode >= -1 && o.text_mode <= 2);
  if (o.no_placements) Check(o.no_update);
  for (const std::string& target : o.connect) {
    const vanta::sessions::ServerAddress a = vanta::sessions::ParseServerAddress(target);
    if (!a.ok()) continue;
    Check(target.find(a.host) != std::string::npos);
    Check(a.PortOrDefault() != 0);
    // Only the two ways of asking for it make a secure connection.
    if (a.secure) Check(target.find('+') != std::string::npos || vanta::sessions::IsServerUrl(target));
    const bool url = vanta::sessions::IsServerUrl(target);
    if (!url) Check(a.channel.empty());
    if (a.port == 0 && !url && target[0] != '[' && target.back() != ':') Check(a.host == target);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<std::string> stored = SplitCommandWords(text);
  std::string joined;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    Check(stored[i].find(' ') == std::string::npos);
    if (i) joined += ' ';
    joined += stored[i];
  }
  Check(joined == text);

  const std::vector<std::string> words = (data[0] & 1) ? stored : CutAtNul(text);
  (void)UsesDefaultArguments(words);
  CheckOptions(ParseCommandLine(words));

  // Each word alone as a "--connect" target too, so the host and port split sees every shape.
  for (const std::string& w : words) {
    if (w.empty()) continue;
    CheckOptions(ParseCommandLine({"--connect", w}));
  }
  return 0;
}
