// DCC offers through the program's own wiring: a scripted server relays what peers send, and the
// client shows each offer as one line, refuses a hostile one with its reason, answers the kinds it
// cannot run with the rejection notice, and stays bounded under a flood of offers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/wiring.h"
#include "config/file_set.h"
#include "dcc/offer_handler.h"
#include "platform/ini.h"
#include "sessions/connection.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/scripted_server.h"

namespace vanta::dcc {
namespace {

using namespace std::chrono_literals;
using test::Family;
using test::ScriptedServer;

class DccOfferWiring : public test::CoreTest {
 protected:
  DccOfferWiring() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    app::InstallProgramWiring();
  }

  // Connects a server window to the scripted server as "me" and waits for its registration.
  void Connect(ScriptedServer& srv) {
    server_ = MakeServerWindow("127.0.0.1", srv.port(), "me");
    ASSERT_GE(server_, 0);
    sessions::StartConnection(server_, "", 0);
    ASSERT_TRUE(srv.accept(5s));
    ASSERT_TRUE(srv.register_client("me"));
    ASSERT_TRUE(PumpUntil([&] {
      auto s = sessions::WindowTable::Get().Session(server_);
      return s && s->registered.load() != 0;
    }, 10000)) << AllShown();
  }

  static std::string Offer(const std::string& nick, const std::string& request) {
    return ":" + nick + "!u@peer.test PRIVMSG me :\x01" + request + "\x01";
  }

  int server_ = -1;
};

TEST_F(DccOfferWiring, OffersAreShownHostileOnesRefused) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  Connect(srv);

  srv.recv(Offer("bob", "DCC CHAT chat 2130706433 5000"));
  EXPECT_TRUE(WaitShown("bob offers a DCC CHAT from 127.0.0.1:5000; accepting DCC is not available in this version yet"))
      << AllShown();
  srv.recv(Offer("bob", "DCC SEND \"x.txt\" 2130706433 5001 1258291"));
  EXPECT_TRUE(WaitShown("bob offers file \"x.txt\" (1.2 MB) from 127.0.0.1:5001 (DCC SEND)")) << AllShown();
  srv.recv(Offer("bob", "DCC SEND ../../.bashrc 2130706433 5002 10"));
  EXPECT_TRUE(WaitShown("bob offers file \"bashrc\" (10 bytes, name made safe) from 127.0.0.1:5002")) << AllShown();
  srv.recv(Offer("bob", "DCC SEND x.txt 2130706433 0 10 77"));
  EXPECT_TRUE(WaitShown("passive: bob asks us to listen")) << AllShown();

  srv.recv(Offer("eve", "DCC SEND x.txt 2130706433 22 10"));
  EXPECT_TRUE(WaitShown("refused a DCC offer from eve: the port is below 1024")) << AllShown();
  srv.recv(Offer("eve", "DCC SEND x.txt 2130706433 5000 4294967296"));
  EXPECT_TRUE(WaitShown("refused a DCC offer from eve: a size or position does not fit 32 bits")) << AllShown();

  // A kind that needs a program this system lacks: shown, and the peer is told.
  srv.recv(Offer("carl", "DCC CHESS chat 2130706433 5000 "));
  EXPECT_TRUE(WaitShown("carl offers a chess game (DCC CHESS) from 127.0.0.1:5000: not available on this system"))
      << AllShown();
  EXPECT_TRUE(srv.expect_sent("NOTICE carl :Request rejected !", 5s));
  // Nothing else goes to the peers: no offer is answered yet.
  EXPECT_TRUE(srv.expect_not_sent("NOTICE bob *"));
  EXPECT_TRUE(srv.expect_not_sent("NOTICE eve *"));

  // A name of the blocked-file masks: one line that says so, no reply.
  platform::ini::WriteString(config::PrefIni(), "File Masks", "1", "*.exe");
  srv.recv(Offer("dora", "DCC SEND \"evil.exe\" 2130706433 5000 10"));
  EXPECT_TRUE(WaitShown("Blocked file offer: the name matches *.exe (\"evil.exe\" from dora)")) << AllShown();
  EXPECT_TRUE(srv.expect_not_sent("NOTICE dora *"));

  // None of the offers was shown raw.
  EXPECT_TRUE(Shown("2130706433").empty()) << AllShown();
}

TEST_F(DccOfferWiring, AFloodOfOffersStaysBounded) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  Connect(srv);

  // 200 offers from 50 nicks in one write.
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += Offer("n" + std::to_string(i % 50), "DCC CHAT chat 2130706433 5000") + "\r\n";
  ASSERT_TRUE(srv.send_raw(flood));
  srv.recv(":zed!z@peer.test PRIVMSG me :after the flood");
  ASSERT_TRUE(WaitShown("after the flood")) << AllShown();

  const std::size_t shown = Shown("offers a DCC CHAT from").size();
  EXPECT_GE(shown, 1u);
  // The burst, and what the allowance earned back while the flood was read.
  EXPECT_LE(shown, static_cast<std::size_t>(kOverallBurst) + 3) << AllShown();
  EXPECT_EQ(Shown("DCC offer flood (").size(), 1u) << AllShown();
  EXPECT_GE(platform::ini::ReadInt(config::PrefIni(), "Debug", "DccOffersDropped", 0), 1);

  // Once the allowance is back, an offer is shown again with the count of the dropped ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(kOverallEveryMs + 200));
  srv.recv(Offer("late", "DCC CHAT chat 2130706433 5000"));
  EXPECT_TRUE(WaitShown("late offers a DCC CHAT")) << AllShown();
  const auto resumed = Shown("offers were dropped");
  ASSERT_EQ(resumed.size(), 1u) << AllShown();
  const int dropped = platform::ini::ReadInt(config::PrefIni(), "Debug", "DccOffersDropped", 0);
  EXPECT_EQ(dropped, 200 - static_cast<int>(shown));
  EXPECT_NE(resumed[0].text.find(std::to_string(200 - shown)), std::string::npos) << resumed[0].text;
}

}  // namespace
}  // namespace vanta::dcc
