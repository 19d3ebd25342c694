// End to end against local ngircd servers, the program in tmux typed to as a person would: a
// mention after the user's own nick change (the nick change itself marks nothing, "newnick:" marks
// the window and the line), and two networks' channels of one name logged to two files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/tmux_session.h"
#include "support/wait.h"

namespace vanta::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A background colour is set somewhere in the row (SGR 40-47, 100-107 or 48;...).
bool HasBackground(const std::string& row) {
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto it = std::sregex_iterator(row.begin(), row.end(), sgr); it != std::sregex_iterator(); ++it) {
    std::stringstream params((*it)[1].str());
    std::vector<int> v;
    for (std::string p; std::getline(params, p, ';');) v.push_back(std::atoi(p.c_str()));
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == 48 || (v[i] >= 40 && v[i] <= 47) || (v[i] >= 100 && v[i] <= 107)) return true;
      if (v[i] == 38 && i + 1 < v.size()) i += v[i + 1] == 5 ? 2 : 4;  // a foreground colour's own numbers
    }
  }
  return false;
}

TEST(TuiMentions, AMentionAfterANickChange) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);

  TempDir home;
  const std::string command = "env VANTA_HOME=" + home.path() + " " + std::string(bin) +
                              "/vanta --ui=tui --connect 127.0.0.1:" + std::to_string(srv.port()) +
                              " --nick alice; echo VANTA-EXIT-$?; sleep 30";
  TmuxSession tmux{"vanta-tuimention"};
  ASSERT_TRUE(tmux.Start(command, 120, 30));
  ASSERT_TRUE(tmux.WaitFor("Welcome")) << tmux.Screen();

  tmux.Type("/join #test");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("2:#test")) << tmux.Screen();
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.register_as("bob"));
  ASSERT_TRUE(bob.send_line("JOIN #test"));
  ASSERT_TRUE(bob.expect_line("*366 bob #test*"));
  tmux.Type("/join #quiet");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("3:#quiet")) << tmux.Screen();
  ASSERT_TRUE(bob.send_line("JOIN #quiet"));
  ASSERT_TRUE(bob.expect_line("*366 bob #quiet*"));
  // Looking at the server window, so that both channels show their activity.
  tmux.Keys("M-1");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) { return !Contains(l[0], "#quiet"); }))
      << tmux.Screen();

  // The own nick change is shown in #test, which the user is not looking at: activity, no mention.
  tmux.Type("/nick alice2");
  tmux.Keys("Enter");
  ASSERT_TRUE(bob.expect_line(":alice!*NICK*alice2*"));
  ASSERT_TRUE(bob.send_line("PRIVMSG #quiet :nothing for anyone"));
  std::string plain, nick_change;
  ASSERT_TRUE(wait_until([&] {
    const std::string row = RowWith(tmux.ScreenWithEscapes(), "3:#quiet");
    plain = EscapesBefore(row, "3:#quiet");
    nick_change = EscapesBefore(row, "2:#test");
    return !plain.empty() && !nick_change.empty();
  }, Ms(10000), Ms(50))) << tmux.ScreenWithEscapes();
  EXPECT_EQ(nick_change, plain) << "the own nick change marks #test as a mention";

  // Addressed to the new nick: a mention in the window list, and Alt+A goes there.
  ASSERT_TRUE(bob.send_line("PRIVMSG #test :alice2: are you there?"));
  std::string mention;
  ASSERT_TRUE(wait_until([&] {
    const std::string row = RowWith(tmux.ScreenWithEscapes(), "2:#test");
    mention = EscapesBefore(row, "2:#test");
    return !mention.empty() && mention != plain;
  }, Ms(10000), Ms(50))) << RowWith(tmux.ScreenWithEscapes(), "2:#test");
  tmux.Keys("M-a");
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& l) { return Contains(l[0], "#test"); }))
      << tmux.Screen();
  // The line itself stands out: it is drawn with a background of its own.
  ASSERT_TRUE(tmux.WaitFor("are you there?")) << tmux.Screen();
  const std::string row = RowWith(tmux.ScreenWithEscapes(), "are you there?");
  EXPECT_TRUE(HasBackground(row)) << "no background on the addressed line: " << row;
}

TEST(TuiLogs, TwoNetworksLoggingTest) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  RealServer one(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(one);
  RealServer two(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(two);

  TempDir home;
  // Channels are logged from the start (the profile's preferences, as a user sets them).
  Shell("mkdir -p '" + home.path() + "/USERS/Administrator' && printf '[MoreOptions]\\r\\nAutoLogChannel=1\\r\\n' > '" +
        home.path() + "/USERS/Administrator/pref.ini'");
  const std::string command = "env VANTA_HOME=" + home.path() + " " + std::string(bin) +
                              "/vanta --ui=tui --connect 127.0.0.1:" + std::to_string(one.port()) +
                              " --nick alice; echo VANTA-EXIT-$?; sleep 30";
  TmuxSession tmux{"vanta-tuilogs"};
  ASSERT_TRUE(tmux.Start(command, 120, 30));
  ASSERT_TRUE(tmux.WaitFor("Welcome")) << tmux.Screen();
  tmux.Type("/join #test");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("2:#test")) << tmux.Screen();

  tmux.Type("/server 127.0.0.1 " + std::to_string(two.port()) + " alice");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("3:irc.vanta.test")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("Welcome")) << tmux.Screen();  // in the new server window, now the active one
  tmux.Type("/join #test");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("4:VantaTest/#test")) << tmux.Screen();

  LineClient bob(one.family(), one.port());
  ASSERT_TRUE(bob.register_as("bob"));
  ASSERT_TRUE(bob.send_line("JOIN #test"));
  ASSERT_TRUE(bob.expect_line("*366 bob #test*"));
  ASSERT_TRUE(bob.send_line("PRIVMSG #test :said on the first network"));
  LineClient carol(two.family(), two.port());
  ASSERT_TRUE(carol.register_as("carol"));
  ASSERT_TRUE(carol.send_line("JOIN #test"));
  ASSERT_TRUE(carol.expect_line("*366 carol #test*"));
  ASSERT_TRUE(carol.send_line("PRIVMSG #test :said on the second network"));

  // Two files, one per network, each with its own network's line only.
  std::vector<std::string> files;
  ASSERT_TRUE(wait_until([&] {
    files.clear();
    std::istringstream found(Shell("find '" + home.path() + "' -name '#test.log' | sort"));
    for (std::string f; std::getline(found, f);) files.push_back(f);
    if (files.size() != 2) return false;
    const std::string a = ReadAll(files[0]), b = ReadAll(files[1]);
    return (a + b).find("first network") != std::string::npos && (a + b).find("second network") != std::string::npos;
  }, Ms(10000), Ms(100))) << Shell("find '" + home.path() + "' -name '*.log'");
  for (const std::string& f : files) {
    const std::string text = ReadAll(f);
    const bool first = text.find("first network") != std::string::npos;
    const bool second = text.find("second network") != std::string::npos;
    EXPECT_NE(first, second) << f << ":\n" << text;
    EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte order mark: " << f;
  }
  EXPECT_NE(files[0].substr(0, files[0].rfind('/')), files[1].substr(0, files[1].rfind('/')));
}

}  // namespace
}  // namespace vanta::test
