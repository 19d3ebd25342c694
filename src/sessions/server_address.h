// A server as users write it in "/server" and "--connect": "host", "host:6667", "[::1]:6667",
// "irc://host[:port][/channel]", and the secure forms "host:+6697" (a "+" in front of the port) and
// "ircs://host[:port][/channel]". A bare IPv6 address ("::1") is a host without a port.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vanta::sessions {

// The usual ports when none is given.
inline constexpr uint16_t kPlainPort = 6667, kSecurePort = 6697;

struct PortText {
  uint16_t port = 0;
  bool secure = false;  // written with a "+" in front
};
// "6667" or "+6697"; nullopt unless the digits make a port from 1 to 65535.
std::optional<PortText> ParsePortText(std::string_view text);

struct ServerAddress {
  std::string host;      // without brackets
  uint16_t port = 0;     // 0 when none was given
  bool secure = false;   // "ircs://" or a "+" port
  std::string channel;   // after the "/" of a URL, trailing "/" removed; "" when none
  std::string bad_port;  // the port text when it is not a port: the address is unusable then
  bool ok() const { return !host.empty() && bad_port.empty(); }
  // The port to use: the one given, else the usual one for the kind of connection.
  uint16_t PortOrDefault() const { return port ? port : secure ? kSecurePort : kPlainPort; }
};
// True when the text starts with "irc://" or "ircs://" (any case).
bool IsServerUrl(std::string_view text);
// Reads one of the forms above. The result is !ok() without a host or with a bad port.
ServerAddress ParseServerAddress(std::string_view text);

}  // namespace vanta::sessions
