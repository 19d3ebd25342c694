// The connection code against a real IRC server (ngircd) on loopback: registration over both
// families, staying up across the server's PINGs, reconnecting after a restart, and TLS.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/file_set.h"
#include "platform/ini.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/server_tls.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/scripted_server.h"

namespace vanta::sessions {
namespace {

using namespace std::chrono_literals;
using test::Family;
using test::RealServer;
using test::ServerKind;

class RealServerTest : public test::CoreTest {
 protected:
  RealServerTest() { background_ui = true; }
  int Connect(const std::string& host, uint16_t port) {
    int n = MakeServerWindow(host, port, "vantatest");
    StartConnection(n, "", 0);
    return n;
  }
};

TEST_F(RealServerTest, RegistersOverBothFamilies) {
  for (Family family : {Family::V4, Family::V6}) {
    SCOPED_TRACE(family == Family::V4 ? "IPv4" : "IPv6");
    if (family == Family::V6 && !test::loopback_available(Family::V6)) continue;
    RealServer irc(ServerKind::Ngircd, {.family = family});
    VANTA_REQUIRE_SERVER(irc);
    fe->Clear();
    const std::string host = family == Family::V4 ? "127.0.0.1" : "::1";
    int n = Connect(host, irc.port());
    ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 8000)) << AllShown();
    EXPECT_TRUE(WaitShown(" 376 vantatest ", "", 8000)) << AllShown();
    EXPECT_TRUE(WindowTable::Get().Session(n)->connected.load());
    platform::UiLoop::Get().CallSync([&] { WindowTable::Get().Close(n, true); });
    ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 5000));
  }
}

TEST_F(RealServerTest, StaysUpAcrossPings) {
  setenv("NGIRCD_PING_TIMEOUT", "2", 1);
  setenv("NGIRCD_PONG_TIMEOUT", "2", 1);
  RealServer irc(ServerKind::Ngircd);
  unsetenv("NGIRCD_PING_TIMEOUT");
  unsetenv("NGIRCD_PONG_TIMEOUT");
  VANTA_REQUIRE_SERVER(irc);
  int n = Connect("127.0.0.1", irc.port());
  ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 8000)) << AllShown();
  // The server pings every couple of seconds and drops a client that does not answer.
  ASSERT_TRUE(PumpUntil([&] { return Shown("PING").size() >= 2; }, 12000)) << AllShown();
  EXPECT_TRUE(Shown("Disconnected").empty()) << AllShown();
  EXPECT_TRUE(WindowTable::Get().Session(n)->connected.load());
}

TEST_F(RealServerTest, ReconnectsAfterRestart) {
  RealServer irc(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(irc);
  int n = Connect("127.0.0.1", irc.port());
  WindowTable::Get().Session(n)->reconnect.store(1);
  ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 8000)) << AllShown();
  irc.kill();
  ASSERT_TRUE(WaitShown("Disconnected", "", 8000)) << AllShown();
  ASSERT_TRUE(irc.restart()) << irc.error();
  fe->Clear();
  EXPECT_TRUE(WaitShown(" 001 vantatest ", "", 15000)) << AllShown();
}

class TlsServerTest : public RealServerTest {
 protected:
  // Connects securely to the TLS port; the certificate is self-signed for "localhost".
  int ConnectTls(const RealServer& irc, bool reconnect = false) {
    int n = MakeServerWindow("localhost", irc.tls_port(), "vantatest");
    auto s = WindowTable::Get().Session(n);
    s->secure_requested.store(1);
    s->reconnect.store(reconnect ? 1 : 0);
    StartConnection(n, "", 0);
    return n;
  }
};

// Refused: the reason, the certificate's fingerprint (as openssl gives it) and the command that
// accepts it; the attempt fails (message 95) instead of passing for a lost connection.
TEST_F(TlsServerTest, UntrustedCertificateIsRefusedWithItsReason) {
  RealServer irc(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  const std::string fp = test::certificate_fingerprint(irc.cert_file());
  ASSERT_EQ(fp.size(), 95u);
  int n = ConnectTls(irc);
  ASSERT_TRUE(WaitShown("Cannot connect", "", 15000)) << AllShown();
  EXPECT_FALSE(Shown("Secure connection to localhost failed: certificate verify failed: self-signed").empty())
      << AllShown();
  EXPECT_FALSE(Shown("Its SHA-256 fingerprint is " + fp + ". If you trust this certificate, type /sslaccept").empty())
      << AllShown();
  EXPECT_TRUE(Shown("Disconnected").empty()) << AllShown();
  EXPECT_TRUE(Shown(" 001 ").empty());
  auto s = WindowTable::Get().Session(n);
  EXPECT_FALSE(s->connected.load());
  EXPECT_FALSE(s->secure.load());
  EXPECT_TRUE(s->secure_requested.load()) << "the request outlives the failed attempt";
}

// The user accepts the refused certificate: exactly that one is stored and accepted, with a word on
// every connect; a server showing another certificate under the same name is refused, naming both.
TEST_F(TlsServerTest, AcceptedCertificateIsTheOnlyOneAccepted) {
  RealServer irc(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  RealServer other(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(other);
  const std::string fp = test::certificate_fingerprint(irc.cert_file());
  const std::string other_fp = test::certificate_fingerprint(other.cert_file());
  ASSERT_EQ(fp.size(), 95u);
  ASSERT_NE(fp, other_fp);
  int n = ConnectTls(irc);
  ASSERT_TRUE(WaitShown("Cannot connect", "", 15000)) << AllShown();
  // A fingerprint that is not the refused one's is turned down.
  platform::UiLoop::Get().CallSync([&] { TrustRefusedCertificate(n, other_fp); });
  EXPECT_TRUE(WaitShown("is not the fingerprint of the certificate refused here", "", 2000)) << AllShown();
  platform::UiLoop::Get().CallSync([&] { TrustRefusedCertificate(n, ""); });
  ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 15000)) << AllShown();
  EXPECT_FALSE(Shown("Certificate accepted: localhost is trusted with SHA-256 fingerprint " + fp).empty()) << AllShown();
  EXPECT_FALSE(Shown("The certificate of localhost does not verify (certificate verify failed: self-signed "
                     "certificate); it is accepted because you chose to trust it (SHA-256 " + fp + ").")
                   .empty())
      << AllShown();
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "SSLTrust", "localhost"), "1 SHA256:" + fp);
  EXPECT_TRUE(WindowTable::Get().Session(n)->secure.load());

  // Another server, another certificate, the same name: refused, and the message names both.
  fe->Clear();
  int m = ConnectTls(other);
  ASSERT_TRUE(WaitShown("Cannot connect", "", 15000)) << AllShown();
  EXPECT_FALSE(Shown("The certificate of localhost has changed: you accepted the one with SHA-256 fingerprint " +
                     fp + ", the server now shows " + other_fp + ".")
                   .empty())
      << AllShown();
  EXPECT_TRUE(Shown(" 001 ").empty()) << AllShown();
  EXPECT_FALSE(WindowTable::Get().Session(m)->connected.load());
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "SSLTrust", "localhost"), "1 SHA256:" + fp)
      << "a refusal leaves the trust list alone";
}

// The front end's question comes once per refused certificate, however often a retry refuses it
// again; a yes trusts exactly that certificate and connects.
TEST_F(TlsServerTest, QuestionIsAskedOncePerCertificate) {
  RealServer irc(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  const std::string fp = test::certificate_fingerprint(irc.cert_file());
  SetPref("MoreOptions", "MaxReconnect", "3");
  ResetRetryCounter();
  fe->trust_answers = {false};
  ConnectTls(irc, /*reconnect=*/true);
  ASSERT_TRUE(PumpUntil([] { return platform::RunningThreads() == 0; }, 20000)) << AllShown();
  EXPECT_EQ(Shown("Cannot connect").size(), 1u) << "one outage, told once\n" << AllShown();
  EXPECT_EQ(Shown("Connecting to").size(), 3u) << AllShown();
  ASSERT_EQ(fe->trust_questions().size(), 1u);
  EXPECT_NE(fe->trust_questions()[0].find("localhost does not verify: certificate verify failed: self-signed"),
            std::string::npos)
      << fe->trust_questions()[0];
  EXPECT_NE(fe->trust_questions()[0].find(fp), std::string::npos) << fe->trust_questions()[0];
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "SSLTrust", "localhost"), "");

  fe->Clear();
  fe->trust_answers = {true};
  ConnectTls(irc);
  ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 15000)) << AllShown();
  EXPECT_EQ(fe->trust_questions().size(), 1u) << "a new window asks again";
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "SSLTrust", "localhost"), "1 SHA256:" + fp);
}

// An entry of the older form names the host only: the certificate it shows next is accepted and
// becomes the only one, and the user is told so.
TEST_F(TlsServerTest, TrustByNameBecomesTrustOfTheCertificateSeen) {
  RealServer irc(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  const std::string fp = test::certificate_fingerprint(irc.cert_file());
  SetPref("SSLTrust", "localhost", "1");
  int n = ConnectTls(irc);
  ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 15000)) << AllShown();
  EXPECT_FALSE(Shown("localhost was trusted by name; from now on only this certificate is accepted for it (SHA-256 " +
                     fp + ").")
                   .empty())
      << AllShown();
  EXPECT_FALSE(Shown("it is accepted because you chose to trust it").empty()) << AllShown();
  EXPECT_FALSE(Shown("SSL Cipher: ").empty()) << AllShown();
  EXPECT_FALSE(Shown("SSL Subject: ").empty());
  EXPECT_FALSE(Shown("SSL Issuer: ").empty());
  EXPECT_TRUE(WindowTable::Get().Session(n)->secure.load());
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "SSLTrust", "localhost"), "1 SHA256:" + fp);
}

// A secure session stays secure across reconnects: the server is killed under the client, a plain
// listener takes its port for a while, then the server comes back on it. The listener must see
// nothing but TLS handshakes naming the host as given (never PASS, USER or NICK in clear), and the
// client must come back securely, checking the certificate against "localhost" again.
TEST_F(TlsServerTest, ReconnectsSecurelyAndNeverInClear) {
  RealServer irc(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  const std::string fp = test::certificate_fingerprint(irc.cert_file());
  ASSERT_EQ(fp.size(), 95u);
  SetPref("SSLTrust", "localhost", "1 SHA256:" + fp);
  SetPref("MoreOptions", "MaxReconnect", "60");
  ResetRetryCounter();
  auto s = WindowTable::Get().Session(ConnectTls(irc, /*reconnect=*/true));
  ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 15000)) << AllShown();
  ASSERT_TRUE(s->secure.load());
  // A password for the attempts in between (the test server itself takes none).
  s->Set(&ServerSession::password, "sekrit");

  ASSERT_TRUE(irc.kill());
  {
    test::ScriptedServer plain(test::Family::V4, irc.tls_port());
    ASSERT_TRUE(plain.ok()) << plain.error();
    // Two attempts reach the plain listener, each greeted in clear the way a plain server would.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(plain.accept(15s)) << AllShown();
      plain.recv(":irc.plain.test NOTICE * :*** Looking up your hostname...");
      if (!plain.wait_client_closed(10s)) {
        ADD_FAILURE() << "the client stays on the plain connection: " << AllShown();
        break;
      }
    }
    const std::string bytes = plain.received_bytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], '\x16') << "a TLS handshake record comes first";
    for (const char* clear : {"PASS", "sekrit", "USER", "NICK", "vantatest"})
      EXPECT_EQ(bytes.find(clear), std::string::npos) << clear << " went out in clear";
    // The name indication carries the host as given, not the address it resolved to.
    EXPECT_NE(bytes.find("localhost"), std::string::npos);
    EXPECT_TRUE(WaitShown("Secure connection to localhost failed", "", 5000)) << AllShown();
  }
  s->Set(&ServerSession::password, "");
  fe->Clear();
  ASSERT_TRUE(irc.restart()) << irc.error();
  ASSERT_TRUE(WaitShown(" 001 vantatest ", "", 20000)) << AllShown();
  EXPECT_TRUE(s->secure.load());
  EXPECT_FALSE(Shown("it is accepted because you chose to trust it (SHA-256 " + fp).empty())
      << "said again on this connect: " << AllShown();
}

}  // namespace
}  // namespace vanta::sessions
