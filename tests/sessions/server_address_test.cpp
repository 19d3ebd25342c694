// Servers as users write them on the command line: hosts, ports, and the two ways of asking for a
// secure connection.
#include <gtest/gtest.h>

#include "sessions/server_address.h"

namespace vanta::sessions {
namespace {

// One expected parse result per input text; channel and bad_port default to empty, so most rows
// give only five values, yet every field is compared for every row, failed ones included.
struct AddressCase {
  const char* text;
  bool ok;
  const char* host;
  uint16_t port;  // as given (0 = none)
  bool secure;
  const char* channel = "";
  // The port text that made the address unusable, kept as written (e.g. "65536" or "++6697");
  // empty when the port was accepted or absent.
  const char* bad_port = "";
};

TEST(ServerAddress, Forms) {
  const AddressCase cases[] = {
      {"irc.example.test", true, "irc.example.test", 0, false},
      {"irc.example.test:7000", true, "irc.example.test", 7000, false},
      {"irc.example.test:+6697", true, "irc.example.test", 6697, true},
      {"localhost:", true, "localhost", 0, false},
      {"127.0.0.1:+7000", true, "127.0.0.1", 7000, true},
      {"::1", true, "::1", 0, false},
      {"fe80::1:6697", true, "fe80::1:6697", 0, false},  // more than one colon: an address, no port
      {"[::1]", true, "::1", 0, false},
      {"[::1]:6667", true, "::1", 6667, false},
      {"[::1]:+6697", true, "::1", 6697, true},
      {"ircs://irc.example.test", true, "irc.example.test", 0, true},
      {"IRCS://irc.example.test:7000/", true, "irc.example.test", 7000, true},
      {"ircs://[::1]:7000/vanta//", true, "::1", 7000, true, "vanta"},
      {"irc://irc.example.test/#chan", true, "irc.example.test", 0, false, "#chan"},
      {"irc://irc.example.test:+6697", true, "irc.example.test", 6697, true},
      {"host/path", true, "host/path", 0, false},  // only a URL names a channel
      // Not usable.
      {"", false, "", 0, false},
      {"ircs://", false, "", 0, true},
      {":6667", false, "", 6667, false},
      {"[::1", false, "", 0, false},
      {"[::1]6667", false, "", 0, false},
      {"host:0", false, "host", 0, false, "", "0"},
      {"host:65536", false, "host", 0, false, "", "65536"},
      {"host:+", false, "host", 0, false, "", "+"},
      {"host:++6697", false, "host", 0, false, "", "++6697"},
      {"host:-1", false, "host", 0, false, "", "-1"},
      {"ircs://host:6697x", false, "host", 0, true, "", "6697x"},
  };
  for (const AddressCase& c : cases) {
    // All rows share the same expectations, so the input text labels each failure.
    SCOPED_TRACE(c.text);
    const ServerAddress a = ParseServerAddress(c.text);
    // Unusable rows still keep what was read: ":6667" keeps port 6667 with an empty host, while
    // "host:0" keeps the host, stores port 0 and reports "0" as bad_port.
    EXPECT_EQ(a.ok(), c.ok);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.secure, c.secure);
    EXPECT_EQ(a.channel, c.channel);
    EXPECT_EQ(a.bad_port, c.bad_port);
  }
  // The default port applies only when none was given: a secure address gets kSecurePort, a plain
  // one kPlainPort, and an explicit "+7000" stays 7000.
  EXPECT_EQ(ParseServerAddress("ircs://h").PortOrDefault(), kSecurePort);
  EXPECT_EQ(ParseServerAddress("h").PortOrDefault(), kPlainPort);
  EXPECT_EQ(ParseServerAddress("h:+7000").PortOrDefault(), 7000);
}

}  // namespace
}  // namespace vanta::sessions
