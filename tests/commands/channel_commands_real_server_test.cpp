// The channel commands as a user types them in a channel window, against a real ngircd, with a
// second user in the channel seeing what they do: the topic forms (asking never clears it), the
// kick and the ban of the current channel, and a message to the channel shown there as said.
#include <gtest/gtest.h>

#include "app/wiring.h"
#include "commands/execute_line.h"
#include "platform/ini.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"

namespace vanta::commands {
namespace {

using namespace std::chrono_literals;
using sessions::WindowTable;

class ChannelCommandsRealServer : public test::CoreTest {
 protected:
  ChannelCommandsRealServer() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    SetPref("MoreOptions", "FloodDelay", "0");
    SetPref("General", "BanType", "9");  // *!*@host
    platform::ini::FlushCache();
    platform::UiLoop::Get().CallSync([] { app::InstallProgramWiring(); });
  }
  void TypeIn(int window, const std::string& line) {
    platform::UiLoop::Get().CallSync([&] { TypeInput(window, line); });
  }
};

TEST_F(ChannelCommandsRealServer, TopicKickAndBanInTheCurrentChannel) {
  test::RealServer srv(test::ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  platform::UiLoop::Get().CallSync(
      [&] { ExecuteCommandLine("/server 127.0.0.1 " + std::to_string(srv.port()) + " alice"); });
  ASSERT_TRUE(WaitShown("Welcome", "", 10000)) << AllShown();
  int n = -1;
  for (int w = 0; w < WindowTable::Get().Count() && n < 0; ++w)
    if (WindowTable::Get().Kind(w) == sessions::kServerWindow) n = w;
  ASSERT_GE(n, 0);
  // Alice comes first and is the channel's operator.
  TypeIn(n, "/join #room");
  ASSERT_TRUE(PumpUntil([&] { return WindowTable::Get().FindByName("#room", n) >= 0; }, 5000));
  const int ch = WindowTable::Get().FindByName("#room", n);
  test::LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.register_as("bob"));
  ASSERT_TRUE(bob.send_line("JOIN #room"));
  ASSERT_TRUE(bob.expect_line("*366*#room*"));
  ASSERT_TRUE(WaitShown("bob", "#room", 5000)) << AllShown();

  // Text after the word sets the current channel's topic.
  TypeIn(ch, "/topic the first topic");
  ASSERT_TRUE(bob.expect_line(":alice!* TOPIC #room :the first topic"));
  // The channel alone, or nothing, asks: the topic is shown and stays.
  TypeIn(ch, "/topic #room");
  EXPECT_TRUE(WaitShown("TOPIC: the first topic", "#room", 5000)) << AllShown();
  TypeIn(ch, "/topic");
  EXPECT_TRUE(PumpUntil([&] { return Shown("TOPIC: the first topic").size() >= 2; }, 5000)) << AllShown();
  ASSERT_TRUE(bob.send_line("TOPIC #room"));
  EXPECT_TRUE(bob.expect_line("* 332 bob #room :the first topic"));
  // Clearing takes the explicit word.
  TypeIn(ch, "/topic -delete");
  EXPECT_TRUE(bob.expect_line(":alice!* TOPIC #room :"));
  TypeIn(ch, "/topic");
  EXPECT_TRUE(WaitShown("#room has no topic", "#room", 5000)) << AllShown();

  // Said with /msg from the server window: the channel shows it as alice's own line.
  TypeIn(n, "/msg #room hello bob");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #room :hello bob"));
  EXPECT_TRUE(WaitShown("hello bob", "#room", 5000)) << AllShown();

  // Kick and ban of the current channel, by nick; the ban mask comes from bob's address.
  TypeIn(ch, "/kick bob enough now");
  EXPECT_TRUE(bob.expect_line(":alice!* KICK #room bob :enough now"));
  ASSERT_TRUE(bob.send_line("JOIN #room"));
  ASSERT_TRUE(bob.expect_line("*366*#room*"));
  TypeIn(ch, "/kb bob go away");
  EXPECT_TRUE(bob.expect_line(":alice!* MODE #room +b *!*@*"));
  EXPECT_TRUE(bob.expect_line(":alice!* KICK #room bob :go away"));
  ASSERT_TRUE(bob.send_line("JOIN #room"));
  EXPECT_TRUE(bob.expect_line("* 474 bob #room *")) << "the ban holds";
  TypeIn(ch, "/unban bob");
  // The server's answer to the change shows in the channel: the ban is gone before bob tries again.
  ASSERT_TRUE(WaitShown("-b *!*@", "#room", 5000)) << AllShown();
  ASSERT_TRUE(bob.send_line("JOIN #room"));
  EXPECT_TRUE(bob.expect_line("*366*#room*")) << "the ban is lifted";
}

}  // namespace
}  // namespace vanta::commands
