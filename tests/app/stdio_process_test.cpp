// The program as a process with the stdio front end: it connects, prints what every window shows
// as "window<TAB>text", and ends cleanly at the end of its input or on a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/scripted_server.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

TEST(StdioProcess, ConnectsShowsLinesAndEndsAtEndOfInput) {
  TempDir home;
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "procnick"},
                     home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client());
  EXPECT_TRUE(vanta.WaitOutput("127.0.0.1\tConnected to 127.0.0.1")) << vanta.output();
  EXPECT_TRUE(vanta.WaitOutput("Welcome to the ScriptedNet IRC Network procnick")) << vanta.output();
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  EXPECT_TRUE(srv.expect_sent("QUIT :*", 5s));
}

TEST(StdioProcess, EndsOnSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir home;
    ScriptedServer srv(Family::V4);
    srv.silent();  // the server never answers: the connection thread sits in its read
    VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port())}, home.path());
    ASSERT_TRUE(srv.accept(10s));
    ASSERT_TRUE(vanta.WaitOutput("Connected to")) << vanta.output();
    vanta.Signal(sig);
    EXPECT_EQ(vanta.WaitExit(5s), 0) << vanta.output();
  }
}

TEST(StdioProcess, BadCommandLineIsReported) {
  TempDir home;
  VantaProcess vanta({"--ui=bogus"}, home.path());
  EXPECT_NE(vanta.WaitExit(), 0);
  EXPECT_NE(vanta.output().find("bogus"), std::string::npos) << vanta.output();
}

// The shipped program asked for a secure connection on its command line: a self-signed certificate
// is refused with its reason and fingerprint, the command the message names accepts it, and the
// program connects securely; a second start trusts that certificate by itself and says so.
TEST(StdioProcess, SecureConnectRefusesThenTrustsTheCertificateByCommand) {
  RealServer irc(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  const std::string fp = certificate_fingerprint(irc.cert_file());
  ASSERT_EQ(fp.size(), 95u);
  TempDir home;
  const std::string target = "localhost:+" + std::to_string(irc.tls_port());
  {
    VantaProcess vanta({"--ui=stdio", "--connect", target, "--nick", "secnick"}, home.path());
    ASSERT_TRUE(vanta.started());
    ASSERT_TRUE(vanta.WaitOutput("Secure connection to localhost failed: certificate verify failed: self-signed",
                                 20s))
        << vanta.output();
    ASSERT_TRUE(vanta.WaitOutput("Its SHA-256 fingerprint is " + fp)) << vanta.output();
    ASSERT_TRUE(vanta.WaitOutput("Cannot connect")) << vanta.output();
    vanta.Type("/sslaccept\n");
    EXPECT_TRUE(vanta.WaitOutput("Certificate accepted: localhost is trusted with SHA-256 fingerprint " + fp))
        << vanta.output();
    EXPECT_TRUE(vanta.WaitOutput("Welcome to the Internet Relay Network secnick", 20s)) << vanta.output();
    vanta.CloseInput();
    EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  }
  VantaProcess again({"--ui=stdio", "--connect", "ircs://localhost:" + std::to_string(irc.tls_port()), "--nick",
                      "secnick2"},
                     home.path());
  EXPECT_TRUE(again.WaitOutput("it is accepted because you chose to trust it (SHA-256 " + fp, 20s)) << again.output();
  EXPECT_TRUE(again.WaitOutput("Welcome to the Internet Relay Network secnick2", 20s)) << again.output();
  again.CloseInput();
  EXPECT_EQ(again.WaitExit(), 0) << again.output();
}

}  // namespace
}  // namespace vanta::test
