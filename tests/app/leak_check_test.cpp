// A whole session of the program as a child process: it connects, sits in two channels and a query
// while the server floods it, closes every window one by one and ends at the end of its input.
// In the address-sanitizer build the child runs LeakSanitizer as it exits, so anything the session
// left allocated and unreachable makes it fail with the sanitizer's exit code and the report in its
// output; the other builds check the same clean exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/core_fixture.h"
#include "support/scripted_server.h"
#include "support/vanta_process.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANTA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTA_TEST_ASAN 1
#endif
#endif

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

#ifdef VANTA_TEST_ASAN
constexpr bool kLeakCheck = true;
#else
constexpr bool kLeakCheck = false;
#endif

// Sanitizer options for the child: leak detection on whatever the caller's settings say, with the
// default exit code, so a leak is an exit status the test sees.
void RequireLeakDetection() {
  if (!kLeakCheck) return;
  std::string opts;
  if (const char* o = std::getenv("ASAN_OPTIONS"); o && *o) opts = std::string(o) + ":";
  opts += "detect_leaks=1:exitcode=23";
  ::setenv("ASAN_OPTIONS", opts.c_str(), 1);
}

// One batch of the flood: the traffic of a busy channel, with the lines that make and unmake
// per-nick state (joins, parts, nick changes, quits, modes) and a private message now and then.
std::string FloodBatch(int batch) {
  std::string out;
  for (int i = 0; i < 50; ++i) {
    const int k = batch * 50 + i;
    const std::string n = "n" + std::to_string(k % 97);
    const std::string who = ":" + n + "!u" + std::to_string(k % 13) + "@h" + std::to_string(k % 7) + ".test ";
    const char* chan = k % 3 == 0 ? "#two" : "#one";
    switch (k % 10) {
      case 0: out += who + "JOIN :" + chan + "\r\n"; break;
      case 1: out += who + "PART " + chan + " :bye " + std::to_string(k) + "\r\n"; break;
      case 2: out += who + "NICK :" + n + "_x\r\n"; break;
      case 3: out += who + "MODE " + chan + " +v " + n + "\r\n"; break;
      case 4: out += who + "NOTICE " + chan + " :notice " + std::to_string(k) + "\r\n"; break;
      case 5: out += who + "PRIVMSG " + chan + " :\x01" "ACTION waves " + std::to_string(k) + "\x01\r\n"; break;
      case 6: out += who + "TOPIC " + chan + " :topic " + std::to_string(k) + "\r\n"; break;
      case 7:
        if (k % 70 == 7) out += ":pal!p@pal.test PRIVMSG leaky :private " + std::to_string(k) + "\r\n";
        else out += who + "QUIT :gone " + std::to_string(k) + "\r\n";
        break;
      default:
        out += who + "PRIVMSG " + chan + " :\x02line\x02 \x03" "4,2" + std::to_string(k) + "\x0f with some text to show\r\n";
    }
  }
  return out;
}

TEST(LeakCheck, SessionFloodedThenEveryWindowClosedEndsClean) {
  RequireLeakDetection();
  TempDir home;
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  srv.auto_pong(true);
  srv.set_write_timeout(30s);  // a sanitizer build reads slowly under the flood
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "leaky"},
                     home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(srv.accept(20s));
  ASSERT_TRUE(srv.register_client("leaky", 20s));
  for (const char* chan : {"#one", "#two"}) {
    std::string c(chan);
    ASSERT_TRUE(srv.recv(":leaky!u@h.test JOIN :" + c));
    ASSERT_TRUE(srv.recv(":" + std::string(ScriptedServer::name) + " 353 leaky = " + c + " :@leaky alice bob"));
    ASSERT_TRUE(srv.recv(":" + std::string(ScriptedServer::name) + " 366 leaky " + c + " :End of /NAMES list."));
  }
  ASSERT_TRUE(vanta.WaitOutput("#two\t", 20s)) << vanta.output();

  // vanta prints every line it shows: its output is read all along, or it would stop at a full pipe.
  auto read_output = [&](Ms during) { vanta.WaitOutputFrom(vanta.output().size(), "\x7f\x7f", during); };
  constexpr int kBatches = 80;  // 4000 lines
  for (int b = 0; b < kBatches; ++b) {
    ASSERT_TRUE(srv.send_raw(FloodBatch(b))) << "batch " << b;
    read_output(5ms);
  }
  // The PING comes after the whole flood: its answer means every line before it was handled.
  srv.auto_pong(false);
  ASSERT_TRUE(srv.recv("PING :flood-done"));
  bool ponged = false;
  for (auto until = Clock::now() + 120s; !ponged && Clock::now() < until;) {
    read_output(100ms);
    ponged = srv.expect_sent("PONG *flood-done*", 10ms);
  }
  ASSERT_TRUE(ponged) << vanta.output().substr(vanta.output().size() > 4000 ? vanta.output().size() - 4000 : 0);

  // Typed input goes to the active window and "/part" closes it, one window after the other until
  // none is left; closing the server window says QUIT and hangs up.
  for (int i = 0; i < 6; ++i) vanta.Type("/part\n");
  bool closed = false;
  for (auto until = Clock::now() + 30s; !closed && Clock::now() < until;) {
    read_output(50ms);
    closed = srv.wait_client_closed(10ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(srv.expect_sent("QUIT :*", 1s));
  vanta.CloseInput();
  const int status = vanta.WaitExit(60s);
  const std::string& out = vanta.output();
  EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out.substr(out.find("LeakSanitizer"));
  EXPECT_EQ(status, 0) << (kLeakCheck ? "(23 = LeakSanitizer found leaks)\n" : "") << out.substr(
      out.size() > 20000 ? out.size() - 20000 : 0);
}

}  // namespace
}  // namespace vanta::test
