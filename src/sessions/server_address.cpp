#include "sessions/server_address.h"

#include <charconv>

#include "text/ascii.h"

namespace vanta::sessions {

using text::StartsWithNoCase;

std::optional<PortText> ParsePortText(std::string_view text) {
  PortText p;
  if (!text.empty() && text[0] == '+') {
    p.secure = true;
    text.remove_prefix(1);
  }
  unsigned value = 0;
  // from_chars into an unsigned accepts no sign, so "++6697" or "+-1" fail, and the end check
  // rejects trailing text such as "6667x".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
    return std::nullopt;
  p.port = static_cast<uint16_t>(value);
  return p;
}

bool IsServerUrl(std::string_view text) {
  return StartsWithNoCase(text, "irc://") || StartsWithNoCase(text, "ircs://");
}

ServerAddress ParseServerAddress(std::string_view text) {
  ServerAddress a;
  const bool url = IsServerUrl(text);
  if (url) {
    a.secure = text[3] == 's' || text[3] == 'S';
    text.remove_prefix(a.secure ? 7 : 6);
  }
  // Only a URL names a channel.
  if (const std::size_t slash = url ? text.find('/') : std::string_view::npos; slash != std::string_view::npos) {
    std::string_view channel = text.substr(slash + 1);
    while (!channel.empty() && channel.back() == '/') channel.remove_suffix(1);
    a.channel = std::string(channel);
    text = text.substr(0, slash);
  }
  std::string_view port;
  bool has_port = false;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return a;  // no host
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      // Text after "]" that is not ":" (as in "[::1]x") returns with an empty host, so ok() is
      // false.
      if (rest[0] != ':') return a;
      port = rest.substr(1);
      has_port = true;
    }
    // "[::1]:6667" leaves host "::1" and port text "6667".
    text = text.substr(1, close - 1);
  } else if (const std::size_t colon = text.find(':');
             colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    // One colon separates the port; more than one make a bare IPv6 address.
    port = text.substr(colon + 1);
    has_port = true;
    // "::1" has two colons and skips this branch, so the whole text becomes the host with no port.
    text = text.substr(0, colon);
  }
  a.host = std::string(text);
  // An empty port ("host:") is none given.
  if (has_port && !port.empty()) {
    if (auto p = ParsePortText(port)) {
      a.port = p->port;
      a.secure = a.secure || p->secure;
    } else {
      // "host:abc" keeps host "host" and sets bad_port "abc".
      a.bad_port = std::string(port);
    }
  }
  return a;
}

}  // namespace vanta::sessions
