// Outgoing protocol lines built from outside text: one line, at most what a server accepts.
#include <gtest/gtest.h>

#include <string>

#include "sessions/protocol_text.h"

namespace vanta::sessions {
namespace {

// Each case goes through ProtocolLine; e.g. "PONG " plus ":" and 504 p's is 510 bytes and, with
// CRLF, 512, which must stay within kMaxLineBytes.
TEST(ProtocolLineTest, CleansAndCutsToWhatAServerAccepts) {
  const std::string e_acute = "\xc3\xa9";  // two bytes
  struct Case {
    const char* what;
    std::string head, argument, expected;
  } cases[] = {
      {"plain", "PONG", ":abc", "PONG :abc\r\n"},
      {"head alone", "AWAY", "", "AWAY\r\n"},
      {"line breaks and NUL", "PONG", std::string(":a\rb\nc\0d", 9), "PONG :a b cd\r\n"},
      {"long argument", "PONG", ":" + std::string(9000, 'p'), "PONG :" + std::string(504, 'p') + "\r\n"},
      {"long head", std::string(600, 'H'), "x", std::string(510, 'H') + "\r\n"},
      {"exactly fits", "MODE", "#" + std::string(504, 'c'), "MODE #" + std::string(504, 'c') + "\r\n"},
      // 505 bytes and three two-byte characters: the third would end at 511, so it goes whole.
      {"no split character", "MODE", "#" + std::string(499, 'c') + e_acute + e_acute + e_acute,
       "MODE #" + std::string(499, 'c') + e_acute + e_acute + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = ProtocolLine(c.head, c.argument);
    EXPECT_EQ(line, c.expected);
    // Holds for every case, including the one cut short by a two-byte character.
    EXPECT_LE(line.size(), kMaxLineBytes);
  }
}

// A 600-byte line is cut to 510 bytes and keeps its CRLF if it had one; 511 bytes without CRLF are
// also cut to 510, and no CRLF is added.
TEST(ProtocolLineTest, FitLineKeepsTheLineEnd) {
  struct Case {
    const char* what;
    std::string line, expected;
  } cases[] = {
      {"short", "PING :x\r\n", "PING :x\r\n"},
      {"short without end", "PRIVMSG x :y", "PRIVMSG x :y"},
      {"long", std::string(600, 'a') + "\r\n", std::string(510, 'a') + "\r\n"},
      {"long without end", std::string(600, 'a'), std::string(510, 'a')},
      {"512 with end", std::string(510, 'a') + "\r\n", std::string(510, 'a') + "\r\n"},
      {"511 without end", std::string(511, 'a'), std::string(510, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FitLine(c.line), c.expected);
  }
}

}  // namespace
}  // namespace vanta::sessions
