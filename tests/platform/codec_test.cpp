// The display rule every place that lets text out of the program shares.
#include <gtest/gtest.h>

#include <string>

#include "platform/codec.h"

namespace vanta::platform {
namespace {

TEST(DisplayUtf8, ValidUtf8StaysOtherBytesAreCp1252ControlsAreVisible) {
  struct Case {
    const char* what;
    std::string in;
    uint32_t keep;
    std::string out;
  } cases[] = {
      {"ascii", "plain text", 0, "plain text"},
      {"valid UTF-8", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", 0, "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"Latin-1 byte", "caf\xE9", 0, "caf\xC3\xA9"},
      {"CP1252 range", "\x80\x99\x81", 0, "\xE2\x82\xAC\xE2\x84\xA2\xEF\xBF\xBD"},
      {"cut sequence: each byte alone", "\xE6\x97", 0, "\xC3\xA6\xE2\x80\x94"},
      {"overlong form", "\xC0\xAF", 0, "\xC3\x80\xC2\xAF"},
      {"ESC and BEL", "\x1B]0;title\x07", 0, "\xE2\x90\x9B]0;title\xE2\x90\x87"},
      {"NUL, DEL", std::string("a\0b\x7F", 4), 0, "a\xE2\x90\x80" "b\xE2\x90\xA1"},
      {"tab is a blank", "a\tb", 0, "a b"},
      {"C1 control as UTF-8", "\xC2\x9B" "2J", 0, "\xEF\xBF\xBD" "2J"},
      {"line ends drawn", "a\r\nb", 0, "a\xE2\x90\x8D\xE2\x90\x8A" "b"},
      {"line ends kept", "a\r\nb\x1B", kKeepLineEnds, "a\r\nb\xE2\x90\x9B"},
      {"kept code", "\x02" "b\x03" "4", KeepControl('\x02'), "\x02" "b\xE2\x90\x83" "4"},
  };
  // Each case passes its keep flags. KeepControl('\x02') keeps only 0x02, so 0x03 in the same text
  // is still drawn as a visible symbol.
  for (const auto& c : cases) {
    const std::string out = DisplayUtf8(c.in, c.keep);
    EXPECT_EQ(out, c.out) << c.what;
    // Whatever goes in, including cut sequences, overlong forms and C1 controls, the output must
    // be valid UTF-8.
    EXPECT_TRUE(IsValidUtf8(out)) << c.what;
  }
}

}  // namespace
}  // namespace vanta::platform
