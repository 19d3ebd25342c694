// The "$" forms of masks: the ones that name windows and sessions, and the positional ones, which
// draw on the mask text expanded so far.
#include "dispatch/mask_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"

namespace vanta::dispatch {
namespace {

class MaskFormsTest : public test::CoreTest {};

TEST_F(MaskFormsTest, FormsExpandAsTheyStand) {
  const int status = MakeWindow("Status", sessions::kChannelWindow, -1);  // window 0, which $Channel names
  const int server = MakeServerWindow("irc.example.net", 6667, "alice");
  ASSERT_EQ(status, 0);
  const struct {
    const char* mask;
    const char* expanded;
    bool varies;
  } cases[] = {
      {"* PRIVMSG $MyNick :*", "* PRIVMSG alice :*", true},
      {"$mynick $MYNICK", "alice alice", true},
      {"$Server/$channel", "irc.example.net/Status", true},
      {"$serverX", "irc.example.netX", true},
      {"$$MyNick costs $$5", "$MyNick costs $5", false},
      {":$h01DCC SEND *$H41", ":\x01" "DCC SEND *$H41", false},  // "$h" lower case only; the digits either case
      {"$h0g $h", "$h0g $h", false},
      // Positional forms over what is expanded so far.
      {"a b c $0 $1", "a b c a b", false},
      {":x y $0", ":x y x", false},           // $0 drops a leading ":"
      {"a b c $1*", "a b c b c", false},
      // Words between single spaces, counted after word 0 up to the first empty one: the space before
      // "$?" is part of the text so far, so "w x " has one word after "w", and "a  b " none.
      {"w x $?", "w x 1", false},
      {"a  b $?", "a  b 0", false},
      {"$9 $12 $5*|", "  |", false},          // missing words give nothing
      {"100$ $x $", "100$ $x $", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    std::string out = "old";
    ExpandMaskForms(out, c.mask, server, 0);
    EXPECT_EQ(out, c.expanded);
    EXPECT_EQ(MaskFormsVary(c.mask), c.varies);
  }
  // Without a window or session, the forms that need one give nothing.
  std::string out;
  ExpandMaskForms(out, "[$MyNick|$Server|$Channel]", 77, 77);
  EXPECT_EQ(out, "[||]");
  // The result is cut where it reaches the limit.
  ExpandMaskForms(out, "0123456789 $0 $0 $0", -1, -1, 25);
  EXPECT_EQ(out, "0123456789 0123456789 012");
}

}  // namespace
}  // namespace vanta::dispatch
