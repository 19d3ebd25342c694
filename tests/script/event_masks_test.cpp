// The event engine matches mask lines with work done beforehand (plain words compared directly, a
// plain run looked for first); the answers must be those of the wildcard matcher itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/masks.h"
#include "script/events.h"

namespace vanta::script {
namespace {

TEST(EventMasks, AnswerAsTheMatcherDoes) {
  std::string many_words;
  for (int i = 0; i < 40; ++i) many_words += "w" + std::to_string(i) + " ";
  const std::vector<std::string> lines = {
      ":bob!b@h PRIVMSG #t :hello there",
      ":Bob!b@H privmsg #T :HELLO",
      ":bob!b@h JOIN :#t",
      ":bob!b@h  PRIVMSG  #t  :two  spaces",
      " leading space PRIVMSG",
      ":a\rb PRIVMSG #t :cr inside",
      std::string(":x PRIVMSG #t :nul\0after", 24),
      many_words,
      "",
  };
  const std::vector<std::string> masks = {
      "*", "* PRIVMSG *", "* privmsg #t *", "*PRIVMSG*", ":bob!*", "* * * :hello*", "* PRIVMSG #t :hello there",
      "* PRIVMSG #t", "* JOIN :#t", "* JOIN #t", "?bob!b@h *", "* PRIVMSG #t :*there", "*  PRIVMSG*", "  * PRIVMSG",
      "leading space", "*space*", "w0 w1 * w3 *", "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 "
      "w18 w19 w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w30 w31 w32 w33*", std::string("* PRIVMSG\0 zz", 13),
      ":a\rb *", "", "**", "*?*", "* PRIVMSG #t :hello?there",
  };
  for (const std::string& line : lines)
    for (const std::string& mask : masks)
      for (int whole = 0; whole < 2; ++whole)
        for (int cs = 0; cs < 2; ++cs) {
          SCOPED_TRACE(line + " | " + mask + " whole " + std::to_string(whole) + " case " + std::to_string(cs));
          EXPECT_EQ(EventMaskMatches(line, mask, whole, cs), dispatch::MaskMatch(line, mask, whole, cs));
        }
}

}  // namespace
}  // namespace vanta::script
