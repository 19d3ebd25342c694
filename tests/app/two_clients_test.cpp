// Two copies of the program with the stdio front end on one real server, driven through their
// standard input the way a user types: join a channel, talk in it, change nick, send a private
// message and quit, each seen from the other side in the right window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

// Both outputs, for the failure message.
std::string Outputs(const VantaProcess& alice, const VantaProcess& bob) {
  return "--- alice ---\n" + alice.output() + "\n--- bob ---\n" + bob.output();
}

// Waits until a line of the window starting at from contains every part, in order. Returns the
// position after that line, or npos.
std::size_t WaitLine(VantaProcess& p, std::size_t from, const std::string& window,
                     const std::vector<std::string>& parts) {
  auto until = std::chrono::steady_clock::now() + 10s;
  const std::string head = window + "\t";
  for (;;) {
    std::size_t pos = from;
    while (pos < p.output().size()) {
      std::size_t eol = p.output().find('\n', pos);
      if (eol == std::string::npos) break;
      std::string_view line(p.output().data() + pos, eol - pos);
      if (line.substr(0, head.size()) == head) {
        std::size_t at = head.size();
        bool all = true;
        for (const auto& part : parts) {
          at = line.find(part, at);
          if (at == std::string_view::npos) {
            all = false;
            break;
          }
          at += part.size();
        }
        if (all) return eol + 1;
      }
      pos = eol + 1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::string::npos;
    // Read more: wait for the next line end past what has been scanned.
    if (p.WaitOutputFrom(pos, "\n", std::min<std::chrono::milliseconds>(left, 200ms)) == std::string::npos)
      std::this_thread::sleep_for(20ms);  // its output has ended: do not spin
  }
}

TEST(TwoClients, TalkRenameMessageAndQuitThroughOneServer) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  const std::string server = "127.0.0.1:" + std::to_string(srv.port());
  TempDir alice_home, bob_home;
  VantaProcess alice({"--ui=stdio", "--connect", server, "--nick", "alice"}, alice_home.path());
  VantaProcess bob({"--ui=stdio", "--connect", server, "--nick", "bob"}, bob_home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(bob.started());
  constexpr auto npos = std::string::npos;

  ASSERT_NE(alice.WaitOutputFrom(0, "Welcome"), npos) << Outputs(alice, bob);
  ASSERT_NE(bob.WaitOutputFrom(0, "Welcome"), npos) << Outputs(alice, bob);

  alice.Type("/join #test\n");
  std::size_t a = WaitLine(alice, 0, "#test", {"alice (", "has joined #test"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  bob.Type("/join #test\n");
  std::size_t b = WaitLine(bob, 0, "#test", {"bob (", "has joined #test"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);
  // Alice sees bob arrive, so both are in the channel before anyone speaks.
  a = WaitLine(alice, a, "#test", {"bob (", "has joined #test"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);

  alice.Type("hello from alice\n");
  b = WaitLine(bob, b, "#test", {"<alice> hello from alice"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);

  bob.Type("hi alice\n");
  a = WaitLine(alice, a, "#test", {"<bob> hi alice"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);

  alice.Type("/nick alice2\n");
  b = WaitLine(bob, b, "#test", {"alice is now known as alice2"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);

  bob.Type("/msg alice2 private words\n");
  a = WaitLine(alice, a, "bob", {"<bob> private words"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  // It opened the query window instead of landing in the channel she has in front of her.
  EXPECT_EQ(alice.output().find("#test\t<bob> private words"), npos) << Outputs(alice, bob);

  alice.Type("/quit bye\n");
  b = WaitLine(bob, b, "#test", {"alice2 has quit", "bye"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);

  alice.CloseInput();
  bob.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << Outputs(alice, bob);
  EXPECT_EQ(bob.WaitExit(), 0) << Outputs(alice, bob);
}

// The wall notices and a secure query between two copies of the program: the notices go to the
// members the nick list names, and the other side shows each in the channel it names, in the forms
// the wall commands send; a key offered with "/secure" makes the query talk in cipher, and each
// side shows the other's words deciphered.
TEST(TwoClients, WallNoticesAndASecureQuery) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  const std::string server = "127.0.0.1:" + std::to_string(srv.port());
  TempDir alice_home, bob_home;
  VantaProcess alice({"--ui=stdio", "--connect", server, "--nick", "alice"}, alice_home.path());
  VantaProcess bob({"--ui=stdio", "--connect", server, "--nick", "bob"}, bob_home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(bob.started());
  constexpr auto npos = std::string::npos;
  ASSERT_NE(alice.WaitOutputFrom(0, "Welcome"), npos) << Outputs(alice, bob);
  ASSERT_NE(bob.WaitOutputFrom(0, "Welcome"), npos) << Outputs(alice, bob);

  // Alice opens the channel (an operator there), bob joins it.
  alice.Type("/join #test\n");
  std::size_t a = WaitLine(alice, 0, "#test", {"alice (", "has joined #test"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  bob.Type("/join #test\n");
  std::size_t b = WaitLine(bob, 0, "#test", {"bob (", "has joined #test"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);
  a = WaitLine(alice, a, "#test", {"bob (", "has joined #test"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  // Bob's nick list is filled by the names reply that follows his join: a line from alice that
  // reaches him after it means his side has it.
  alice.Type("hello bob\n");
  b = WaitLine(bob, b, "#test", {"<alice> hello bob"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);

  // Bob's notices to the channel's operators reach alice, in the channel each names.
  bob.Type("/wallo #test meeting at noon\n");
  a = WaitLine(alice, a, "#test", {"<bob>(=wALLO=) meeting at noon"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  bob.Type("/pops #test ops only\n");
  a = WaitLine(alice, a, "#test", {"<bob>(=CHANOPS=) ops only"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  bob.Type("/raw NOTICE alice :[\\x02WallOp\\x02:\\x02#test\\x02] relayed words\n");
  a = WaitLine(alice, a, "#test", {"<bob>(=WallOp=) relayed words"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  EXPECT_EQ(alice.output().find("(=wALLO=) : meeting"), npos) << "the separator is shown";

  // Alice voices bob, then her notice to the voiced members reaches him.
  alice.Type("/raw MODE #test +v bob\n");
  b = WaitLine(bob, b, "#test", {"alice sets mode", "+v bob"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);
  // The mode line is shown before the nick list takes it: a line from bob after it means it has.
  bob.Type("voiced now\n");
  a = WaitLine(alice, a, "#test", {"<bob> voiced now"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  alice.Type("/wallv #test voices please\n");
  b = WaitLine(bob, b, "#test", {"<alice>(=wALLV=) voices please"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);

  // A secure query: alice offers a key, bob's side takes it and agrees.
  alice.Type("/query bob\n");
  alice.Type("/secure\n");
  a = WaitLine(alice, a, "bob", {"Secure key sent"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  b = WaitLine(bob, b, "alice", {"The partner sent a secure key"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);
  a = WaitLine(alice, a, "bob", {"The partner accepted the key"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);
  alice.Type("top secret words\n");
  b = WaitLine(bob, b, "alice", {"<alice> top secret words"});
  ASSERT_NE(b, npos) << Outputs(alice, bob);
  bob.Type("/query alice\n");
  bob.Type("secret answer\n");
  a = WaitLine(alice, a, "bob", {"<bob> secret answer"});
  ASSERT_NE(a, npos) << Outputs(alice, bob);

  alice.CloseInput();
  bob.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << Outputs(alice, bob);
  EXPECT_EQ(bob.WaitExit(), 0) << Outputs(alice, bob);
}

}  // namespace
}  // namespace vanta::test
