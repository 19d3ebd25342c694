// Script text typed as a command ("/eval ", "// ") and user timers, with the program's own wiring,
// against a real ngircd with a second user reading the channel.
#include <gtest/gtest.h>

#include <algorithm>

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

class ScriptLines : public test::CoreTest {
 protected:
  ScriptLines() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    SetPref("MoreOptions", "FloodDelay", "0");
    platform::ini::FlushCache();
    platform::UiLoop::Get().CallSync([] { app::InstallProgramWiring(); });
  }
  void TypeIn(int window, const std::string& line) {
    platform::UiLoop::Get().CallSync([&] { TypeInput(window, line); });
  }
  bool InputSet(const std::string& entry) {
    return PumpUntil(
        [&] {
          const auto texts = fe->input_texts();
          return std::find(texts.begin(), texts.end(), entry) != texts.end();
        },
        5000);
  }
};

TEST_F(ScriptLines, EvalAndTimersReachAnotherUser) {
  test::RealServer srv(test::ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  test::LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.register_as("bob"));
  ASSERT_TRUE(bob.send_line("JOIN #room"));
  ASSERT_TRUE(bob.expect_line("*366*#room*"));

  platform::UiLoop::Get().CallSync(
      [&] { ExecuteCommandLine("/server 127.0.0.1 " + std::to_string(srv.port()) + " alice"); });
  ASSERT_TRUE(WaitShown("Welcome", "", 10000)) << AllShown();
  int n = -1;
  for (int w = 0; w < WindowTable::Get().Count() && n < 0; ++w)
    if (WindowTable::Get().Kind(w) == sessions::kServerWindow) n = w;
  ASSERT_GE(n, 0);
  TypeIn(n, "/join #room");
  ASSERT_TRUE(bob.expect_line(":alice!*JOIN*#room*"));
  ASSERT_TRUE(PumpUntil([&] { return WindowTable::Get().FindByName("#room", n) >= 0; }, 5000));
  const int ch = WindowTable::Get().FindByName("#room", n);

  // The script's lines run ("|||" separates them), and what it returns fills the input line of the
  // window it was typed in.
  TypeIn(ch, "/eval /msg #room from eval|||int n = 6 * 7|||RETURN %n%");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #room :from eval"));
  EXPECT_TRUE(InputSet("#room:42")) << ::testing::PrintToString(fe->input_texts());
  // The typing window is the script's channel window.
  TypeIn(ch, "// RETURN $channel");
  EXPECT_TRUE(InputSet("#room:#room")) << ::testing::PrintToString(fe->input_texts());

  // A timer started from script text fires twice, a second apart, and then no more.
  TypeIn(ch, "// /timer tick 2 1 /msg #room tick");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #room :tick", 5s));
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #room :tick", 5s));
  // A timer typed as a command, shown by name while it waits.
  TypeIn(ch, "/timer tock 1 1 /msg #room tock");
  TypeIn(ch, "/timer tock");
  EXPECT_TRUE(WaitShown("tock", "", 3000)) << AllShown();
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #room :tock", 5s));
  const auto more = bob.read_line(1500ms);
  EXPECT_TRUE(!more || more->find(":tick") == std::string::npos) << *more;

  // An alias run by "/achan" in each channel sees that channel as its channel, while the user
  // stays in the server window.
  ASSERT_TRUE(bob.send_line("JOIN #den"));
  ASSERT_TRUE(bob.expect_line("*366*#den*"));
  TypeIn(n, "/join #den");
  ASSERT_TRUE(bob.expect_line(":alice!*JOIN*#den*"));
  ASSERT_TRUE(PumpUntil([&] { return WindowTable::Get().FindByName("#den", n) >= 0; }, 5000));
  TypeIn(n, "/_alias /where 0 0 RETURN /PRIVMSG $channel :here is $channel");
  TypeIn(n, "/achan /where");
  // Each channel's alias runs on its own alias thread, so the two lines may leave in either order.
  std::vector<std::string> said;
  for (int i = 0; i < 2; ++i) {
    const auto l = bob.read_line(10s);
    if (!l) break;
    said.push_back(l->substr(l->find(" PRIVMSG ") + 1));
  }
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{"PRIVMSG #den :here is #den", "PRIVMSG #room :here is #room"}));
  EXPECT_EQ(WindowTable::Get().Active(), n);

  // An event that answers an emulated line by emulating another it matches stops after a few levels.
  TypeIn(n, "/_event LOOP 1 0 0 +* PRIVMSG #den *|||/emulateserver :carol!c@h PRIVMSG #den :again");
  TypeIn(ch, "/emulateserver :carol!c@h PRIVMSG #den :start");
  EXPECT_TRUE(WaitShown("again", "#den", 5000)) << AllShown();
  PumpUntil([] { return false; }, 500);
  EXPECT_LE(Shown("again").size(), 8u) << AllShown();
}

}  // namespace
}  // namespace vanta::commands
