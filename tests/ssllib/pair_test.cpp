// Both sides in one process over a socket pair (the secure DCC chat case): the generated
// certificate and key, traffic from several threads at once, waking a blocked reader, bad handles.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sessions/secure_transport.h"
#include "tls_test_util.h"

namespace tls = vanta::sessions::tls;

namespace {

using namespace std::chrono_literals;

// A secure connection between two sockets of a pair: server side accepted on a thread.
struct Pair {
  int fds[2] = {-1, -1};
  int32_t server = 0, client = 0;
  std::string server_reason, client_reason;

  bool Open() {
    if (!ssltest::SocketPair(fds)) return false;
    std::thread t([this] { server = tls::InitServer(fds[0], 1, &server_reason); });
    client = tls::InitClient(fds[1], 1, "", false, &client_reason);
    t.join();
    return server != 0 && client != 0;
  }
  void Shut() {
    for (int32_t h : {client, server})
      if (h) tls::Shutdown(h);
  }
  ~Pair() {
    Shut();
    for (int fd : fds)
      if (fd >= 0) close(fd);
    for (int32_t h : {client, server})
      if (h) tls::Close(h);
  }
};

// Runs `fn` on a thread; true when it finished within `limit`. On time-out the sockets are shut
// down so the thread ends anyway and the test fails instead of hanging.
template <class Fn>
bool FinishesWithin(std::chrono::milliseconds limit, Pair& p, Fn fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  bool ok = done;
  if (!ok) {
    p.Shut();
    for (int fd : p.fds) shutdown(fd, SHUT_RDWR);
  }
  t.join();
  return ok;
}

class SecurePair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tls::LibraryAvailable());
    tls::SetKeyDir(keys_.path());
  }
  void TearDown() override { tls::SetKeyDir(""); }
  std::string CertText() const { return ssltest::ReadFile(keys_.File("sslcert.pem")); }

  ssltest::TempDir keys_;
};

TEST_F(SecurePair, GeneratedCertificateIsOfferedAndKeptPrivate) {
  tls::GenerateCK("TestNick");
  for (const char* name : {"sslcert.pem", "sslkey.pem"}) {
    struct stat st {};
    ASSERT_EQ(stat(keys_.File(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  Pair p;
  ASSERT_TRUE(p.Open()) << p.server_reason << " / " << p.client_reason;
  std::string cipher, subject, issuer;
  ASSERT_TRUE(tls::Info(p.client, &cipher, &subject, &issuer));
  EXPECT_EQ(subject, "CN = TestNick");
  EXPECT_EQ(issuer, "CN = TestNick");
  EXPECT_NE(cipher.find("TLSv1."), std::string::npos);
  // The accepting side sees no certificate from the client.
  ASSERT_TRUE(tls::Info(p.server, &cipher, &subject, &issuer));
  EXPECT_EQ(subject, "(no peer certificate)");
}

TEST_F(SecurePair, CertificateRenewedOnlyWhenNeeded) {
  tls::GenerateCK("First");
  const std::string first = CertText();
  ASSERT_FALSE(first.empty());
  tls::GenerateCK("First");
  EXPECT_EQ(CertText(), first) << "an unchanged nick keeps the certificate";
  tls::GenerateCK("Second");
  EXPECT_NE(CertText(), first);
  Pair p;
  ASSERT_TRUE(p.Open());
  std::string subject;
  tls::Info(p.client, nullptr, &subject, nullptr);
  EXPECT_EQ(subject, "CN = Second");
}

TEST_F(SecurePair, UnusableKeyFilesAreReplacedOnDemand) {
  struct Case {
    const char* what;
    const char* cert;  // nullptr = leave as generated, "" = remove
    const char* key;
  };
  const Case cases[] = {
      {"both missing", "", ""},
      {"garbage key", nullptr, "-----BEGIN PRIVATE KEY-----\nnot base64 at all\n-----END PRIVATE KEY-----\n"},
      {"garbage certificate", "\x01\x02 nothing like PEM", nullptr},
      {"empty files", "\n", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tls::GenerateCK("Nick");
    auto apply = [&](const char* name, const char* text) {
      if (!text) return;
      if (!*text) unlink(keys_.File(name).c_str());
      else ssltest::WriteFile(keys_.File(name), text);
    };
    apply("sslcert.pem", c.cert);
    apply("sslkey.pem", c.key);
    Pair p;
    ASSERT_TRUE(p.Open()) << p.server_reason;
    // A usable pair is on disk again afterwards.
    const std::string now = CertText();
    EXPECT_NE(now.find("BEGIN CERTIFICATE"), std::string::npos);
    Pair again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(CertText(), now) << "the repaired pair is reused";
  }
}

TEST_F(SecurePair, KeyProtectedByThePassPhraseIsUsed) {
  tls::GenerateCK("Guarded");
  const std::string cert = CertText();
  const std::string plain = keys_.File("sslkey.pem"), enc = keys_.File("enc.pem");
  ASSERT_EQ(ssltest::Run({"openssl", "pkey", "-in", plain, "-out", enc, "-aes256", "-passout",
                          std::string("pass:") + tls::kPassPhrase}),
            0);
  ASSERT_EQ(rename(enc.c_str(), plain.c_str()), 0);
  ASSERT_NE(ssltest::ReadFile(plain).find("ENCRYPTED"), std::string::npos);
  Pair p;
  ASSERT_TRUE(p.Open()) << p.server_reason;
  EXPECT_EQ(CertText(), cert) << "the protected key opened, so nothing was regenerated";
  std::string subject;
  tls::Info(p.client, nullptr, &subject, nullptr);
  EXPECT_EQ(subject, "CN = Guarded");
  // GenerateCK with the same nick keeps a protected key it cannot open itself.
  tls::GenerateCK("Guarded");
  EXPECT_NE(ssltest::ReadFile(plain).find("ENCRYPTED"), std::string::npos);
}

TEST_F(SecurePair, ServerSideWorksWithoutKeyDir) {
  tls::SetKeyDir("");
  Pair p;
  ASSERT_TRUE(p.Open()) << p.server_reason;
  ASSERT_EQ(tls::Write(p.client, "x", 1), 1);
  char c = 0;
  EXPECT_EQ(tls::Read(p.server, &c, 1), 1);
  EXPECT_EQ(c, 'x');
}

// A reader blocked in Read on the client while two writer threads send large messages at once:
// the echoing server only keeps up when the pending read never holds off the writes, and each
// message must come back whole (writes from two threads never interleave inside one call).
TEST_F(SecurePair, ConcurrentReaderAndWriters) {
  Pair p;
  ASSERT_TRUE(p.Open()) << p.server_reason;
  constexpr int kMessages = 60;
  constexpr std::size_t kSize = 20000;  // larger than one TLS record, so writes get split
  const std::string msg[2] = {std::string(kSize - 1, 'a') + "\n", std::string(kSize - 1, 'b') + "\n"};

  std::thread echo([&] {
    char buf[1000];
    for (;;) {
      int32_t n = tls::Read(p.server, buf, sizeof buf);
      if (n <= 0 || tls::Write(p.server, buf, n) != n) break;
    }
  });
  std::string received;
  bool ok = FinishesWithin(60s, p, [&] {
    std::thread reader([&] {
      char buf[1000];
      while (received.size() < 2 * kMessages * kSize) {
        int32_t n = tls::Read(p.client, buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
      }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
      writers.emplace_back([&, w] {
        for (int i = 0; i < kMessages; ++i)
          if (tls::Write(p.client, msg[w].data(), static_cast<int32_t>(kSize)) != static_cast<int32_t>(kSize)) return;
      });
    for (auto& t : writers) t.join();
    reader.join();
  });
  p.Shut();  // ends the echo thread whatever state the client is in
  echo.join();
  ASSERT_TRUE(ok) << "reader and writers did not finish";
  ASSERT_EQ(received.size(), 2 * kMessages * kSize);
  int count[2] = {0, 0};
  for (std::size_t at = 0; at < received.size(); at += kSize) {
    std::string_view m(received.data() + at, kSize);
    if (m == msg[0]) ++count[0];
    else if (m == msg[1]) ++count[1];
    else FAIL() << "message at " << at << " is mixed";
  }
  EXPECT_EQ(count[0], kMessages);
  EXPECT_EQ(count[1], kMessages);
}

TEST_F(SecurePair, ShutdownWakesBlockedReaderAndWriter) {
  Pair p;
  ASSERT_TRUE(p.Open()) << p.server_reason;
  std::atomic<int32_t> read_result{99};
  std::atomic<int32_t> write_result{99};
  bool ok = FinishesWithin(10s, p, [&] {
    std::thread reader([&] {
      char buf[100];
      read_result = tls::Read(p.client, buf, sizeof buf);
    });
    // Nobody reads the server side, so this write fills the socket and waits.
    std::thread writer([&] {
      std::string big(8 << 20, 'z');
      write_result = tls::Write(p.client, big.data(), static_cast<int32_t>(big.size()));
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_result.load(), 99) << "the reader should still be waiting";
    tls::Shutdown(p.client);
    reader.join();
    writer.join();
  });
  ASSERT_TRUE(ok) << "Shutdown did not wake the waiting threads";
  EXPECT_EQ(read_result.load(), 0);
  EXPECT_EQ(write_result.load(), -1);
  // After shutdown the handle stays valid but carries nothing.
  EXPECT_EQ(tls::Write(p.client, "x", 1), -1);
}

TEST_F(SecurePair, PeerGoneMakesWritesFailWithoutSignal) {
  Pair p;
  ASSERT_TRUE(p.Open());
  tls::Close(p.server);
  close(p.fds[0]);
  p.server = 0;
  p.fds[0] = -1;
  int32_t r = 1;
  for (int i = 0; i < 50 && r > 0; ++i) r = tls::Write(p.client, "PRIVMSG x :y\r\n", 14);
  EXPECT_EQ(r, -1);  // and the process is still alive: no SIGPIPE
  char c;
  EXPECT_LE(tls::Read(p.client, &c, 1), 0);
}

TEST_F(SecurePair, BadHandlesAreHarmless) {
  Pair p;
  ASSERT_TRUE(p.Open());
  int32_t closed = p.server;
  tls::Close(closed);
  tls::Close(closed);  // twice is fine
  p.server = 0;
  char buf[10];
  std::string cipher = "x", subject = "x", issuer = "x";
  for (int32_t h : {0, -1, closed, 123456789, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(tls::Read(h, buf, sizeof buf), -1);
    EXPECT_EQ(tls::Write(h, "abc", 3), -1);
    EXPECT_TRUE(tls::Info(h, &cipher, &subject, &issuer));
    EXPECT_EQ(cipher + subject + issuer, "");
    tls::Shutdown(h);
    tls::Close(h);
  }
  // Bad arguments on a live handle.
  EXPECT_EQ(tls::Read(p.client, nullptr, 10), -1);
  EXPECT_EQ(tls::Read(p.client, buf, 0), -1);
  EXPECT_EQ(tls::Write(p.client, nullptr, 5), -1);
  EXPECT_EQ(tls::Write(p.client, "abc", -1), -1);
  EXPECT_EQ(tls::Write(p.client, "abc", 0), 0);
  // A socket that is not a socket, or not open.
  std::string reason;
  EXPECT_EQ(tls::InitClient(-1, 1, "", false, &reason), 0);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(tls::InitServer(-1, 1, &reason), 0);
}

TEST_F(SecurePair, PeerSettingsApplyToOneStartOnly) {
  // A start with a host and the override, then a start without: the second is not verified
  // against the first one's host (the DCC chat case right after a server connection).
  Pair first;
  ASSERT_TRUE(ssltest::SocketPair(first.fds));
  std::thread t([&] { first.server = tls::InitServer(first.fds[0], 1, &first.server_reason); });
  first.client = tls::InitClient(first.fds[1], 1, "irc.example.test", true, &first.client_reason);
  t.join();
  ASSERT_NE(first.client, 0);
  EXPECT_NE(first.client_reason.find("self-signed"), std::string::npos) << first.client_reason;
  Pair second;
  ASSERT_TRUE(second.Open()) << second.client_reason;
  EXPECT_EQ(second.client_reason, "");
}

}  // namespace
