// End to end against a local ngircd, as a person would use the terminal front end: the status line
// under the text, a mention by "nick:" and a private message in their activity colours, twelve
// windows reached with the window keys, the "away" status applied from its menu (nick and away
// message change, on the server too), and a refused command answered in the window it was typed in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/tmux_session.h"
#include "support/wait.h"

namespace vanta::test {
namespace {




TEST(TuiStatus, StatusLineMentionsWindowTwelveAndTheAwayStatus) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);

  TempDir home;
  const std::string command = "env VANTA_HOME=" + home.path() + " " + std::string(bin) +
                              "/vanta --ui=tui --connect 127.0.0.1:" + std::to_string(srv.port()) +
                              " --nick alice; echo VANTA-EXIT-$?; sleep 30";
  TmuxSession tmux{"vanta-tuistatus"};
  ASSERT_TRUE(tmux.Start(command, 120, 30));
  ASSERT_TRUE(tmux.WaitFor("Welcome")) << tmux.Screen();

  // The status line, above the window list: the nick and the network the server announced.
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    return l.size() == 30u && Contains(l[27], "[alice") && Contains(l[27], "[VantaTest]");
  })) << tmux.Screen();

  tmux.Type("/join #test");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    return l.size() == 30u && Contains(l[28], "2:#test");
  })) << tmux.Screen();
  tmux.Type("/join #quiet");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("3:#quiet")) << tmux.Screen();

  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.register_as("bob"));
  ASSERT_TRUE(bob.send_line("JOIN #test,#quiet"));
  ASSERT_TRUE(bob.expect_line("*366 bob #quiet*"));

  // Looking at the server window: "alice:" in #test is a mention, plain text in #quiet is not, and a
  // private message has a colour of its own; the status line lists them all as activity.
  tmux.Keys("M-1");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) { return Contains(l[0], "irc.vanta.test"); }))
      << tmux.Screen();
  ASSERT_TRUE(bob.send_line("PRIVMSG #test :alice: are you there?"));
  ASSERT_TRUE(bob.send_line("PRIVMSG #quiet :nothing for anyone"));
  ASSERT_TRUE(bob.send_line("PRIVMSG alice :a word in private"));
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    return l.size() == 30u && Contains(l[28], "4:bob") && Contains(l[27], "[act 2,3,4]");
  })) << tmux.Screen();
  {
    std::string mention, text, privately;
    EXPECT_TRUE(wait_until([&] {
      const std::string row = RowWith(tmux.ScreenWithEscapes(), "2:#test");
      mention = EscapesBefore(row, "2:#test");
      text = EscapesBefore(row, "3:#quiet");
      privately = EscapesBefore(row, "4:bob");
      return !mention.empty() && !text.empty() && !privately.empty();
    }, Ms(10000), Ms(50))) << RowWith(tmux.ScreenWithEscapes(), "2:#test");
    EXPECT_NE(mention, text) << "a mention looks like plain activity";
    EXPECT_NE(privately, text) << "a private message looks like channel activity";
    EXPECT_NE(privately, mention);
  }

  // Windows 5 to 12, then the jump key to window 12 and Alt+Q to window 11.
  for (int i = 5; i <= 12; ++i) {
    tmux.Type("/join #room" + std::to_string(i));
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitScreen([i](const std::vector<std::string>& l) {
      return Contains(l[0], "#room" + std::to_string(i));
    })) << tmux.Screen();
  }
  tmux.Keys("M-2");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) { return Contains(l[0], "#test"); }))
      << tmux.Screen();
  tmux.Keys("M-j");
  ASSERT_TRUE(tmux.WaitFor("Window number")) << tmux.Screen();
  tmux.Type("12");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    return Contains(l[0], "#room12") && l[29].rfind("[#room12]", 0) == 0;
  })) << tmux.Screen();
  tmux.Keys("M-q");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) { return Contains(l[0], "#room11"); }))
      << tmux.Screen();

  // A refused command is answered where it was typed.
  tmux.Type("/mode #nowhere +o bob");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    if (!Contains(l[0], "#room11")) return false;
    for (std::size_t i = 1; i + 3 < l.size(); ++i)
      if (Contains(l[i], "#nowhere :No such")) return true;
    return false;
  })) << tmux.Screen();

  // The "away" status from its menu: the nick and the away message change, and the status line says so.
  tmux.Keys("M-s");
  ASSERT_TRUE(tmux.WaitFor("3  Away")) << tmux.Screen();
  tmux.Type("3");
  ASSERT_TRUE(bob.expect_line(":alice!*NICK*alice_away*"));
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    return Contains(l[27], "[alice_away") && Contains(l[27], "[away]") && Contains(l[27], "[Away]");
  })) << tmux.Screen();
  ASSERT_TRUE(bob.send_line("WHOIS alice_away"));
  ASSERT_TRUE(bob.expect_line("* 301 bob alice_away :I am away...*"));

  // Back: the base nick again, no longer away.
  tmux.Type("/status available");
  tmux.Keys("Enter");
  ASSERT_TRUE(bob.expect_line(":alice_away!*NICK*alice*"));
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) {
    return Contains(l[27], "[alice]") && !Contains(l[27], "[away]") && Contains(l[27], "[Available]");
  })) << tmux.Screen();

  tmux.Keys("C-q");
  ASSERT_TRUE(tmux.WaitFor("still connected")) << tmux.Screen();
  tmux.Type("y");
  EXPECT_TRUE(tmux.WaitFor("VANTA-EXIT-0")) << tmux.Screen();
}

}  // namespace
}  // namespace vanta::test
