/*
 * Exercises the net layer over real loopback sockets: errno and resolver results turned into
 * Winsock numbers and texts, connecting and echoing over IPv4 and IPv6, closing a socket from
 * another thread while others still use it, process setup around SIGPIPE and standard descriptors,
 * listener options, and name resolution. Helpers in the anonymous namespace build listeners on a
 * system-chosen loopback port and connected pairs, and most tests start from them. Socket::Use is
 * the scoped guard through which tests reach a raw descriptor; a Close while a Use is alive shuts
 * the socket down but keeps the number until the last user leaves. Failures are read back through
 * the per-thread LastError, so tests reset it with SetLastError(0) before the call they check.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace net = vanta::platform::net;
using namespace std::chrono_literals;

namespace {

// Connect and Bind take a generic sockaddr pointer; the length that goes with it comes separately
// from AddressLength.
const sockaddr* Sa(const sockaddr_storage& ss) { return reinterpret_cast<const sockaddr*>(&ss); }

// A listener on the loopback address of `family`, or nullptr when the machine has none.
std::shared_ptr<net::Socket> LoopbackListener(int family, sockaddr_storage* where, int backlog = 5) {
  // Port 0 lets the system pick a free port; the real address is read back into `where` so clients
  // can reach it. A nullptr result is returned without failing the test, which lets NetEcho skip
  // IPv6 on machines without it.
  auto l = net::CreateListener(family, family == AF_INET ? "127.0.0.1" : "::1", 0, backlog);
  if (l) {
    EXPECT_TRUE(l->LocalAddress(where));
  }
  return l;
}

// A connected pair over IPv4 loopback: {client, server side}.
std::pair<std::shared_ptr<net::Socket>, std::shared_ptr<net::Socket>> ConnectedPair() {
  sockaddr_storage where{};
  auto l = LoopbackListener(AF_INET, &where);
  // Any failed step yields an empty pair, so callers check both pointers with ASSERT_TRUE(c && s).
  if (!l) return {};
  auto c = net::Socket::Create(AF_INET);
  // A blocking loopback connect completes against the listen backlog, so it returns before Accept
  // is called and Accept then takes the queued connection.
  if (!c || c->Connect(Sa(where), net::AddressLength(where)) != 0) return {};
  auto s = l->Accept();
  return {c, s};
}

// F_GETFD fails on a number that is not open, so this tells only whether the number is allocated,
// not whether it still names the same socket.
bool DescriptorOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

}  // namespace

// ---- error codes ----

TEST(NetErrors, EveryErrnoHasItsWinsockCode) {
  // Several errno values share one code: EAGAIN, EWOULDBLOCK and EINPROGRESS all give 10035, and
  // EPIPE gives 10054 like ECONNRESET.
  const std::pair<int, int> cases[] = {
      {EINTR, 10004},        {EACCES, 10013},       {EPERM, 10013},         {EFAULT, 10014},
      {EINVAL, 10022},       {EMFILE, 10024},       {ENFILE, 10024},        {EAGAIN, 10035},
      {EWOULDBLOCK, 10035},  {EINPROGRESS, 10035},  {EALREADY, 10037},      {ENOTSOCK, 10038},
      {EBADF, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},      {ENOPROTOOPT, 10042},
      {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},    {ENETUNREACH, 10051},   {ENETRESET, 10052},
      {ECONNABORTED, 10053}, {ECONNRESET, 10054},   {EPIPE, 10054},         {ENOBUFS, 10055},
      {ENOMEM, 10055},       {EISCONN, 10056},      {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
      {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
      // errno values without a counterpart
      {0, 0},                {ENOENT, 0},           {EEXIST, 0},            {-1, 0},
  };
  for (auto [err, wsa] : cases) EXPECT_EQ(net::WsaFromErrno(err), wsa) << "errno " << err;
}

// The texts are Linux's own, as strerror and gai_strerror give them; the numbers stay Winsock's.
TEST(NetErrors, SuffixIsTheSystemText) {
  // WsaName must return the symbolic name while ErrorSuffix must not contain it; the suffix starts
  // with " (code - " and carries the system text, e.g. " (10061 - Connection refused)".
  const std::pair<int, const char*> named[] = {
      {10004, "WSAEINTR"},        {10013, "WSAEACCES"},        {10014, "WSAEFAULT"},
      {10022, "WSAEINVAL"},       {10024, "WSAEMFILE"},        {10036, "WSAEINPROGRESS"},
      {10037, "WSAEALREADY"},     {10038, "WSAENOTSOCK"},      {10039, "WSAEDESTADDRREQ"},
      {10040, "WSAEMSGSIZE"},     {10042, "WSAENOPROTOOPT"},   {10045, "WSAEOPNOTSUPP"},
      {10046, "WSAEPFNOSUPPORT"}, {10047, "WSAEAFNOSUPPORT"},  {10048, "WSAEADDRINUSE"},
      {10049, "WSAEADDRNOTAVAIL"}, {10050, "WSAENETDOWN"},     {10051, "WSAENETUNREACH"},
      {10052, "WSAENETRESET"},    {10053, "WSAECONNABORTED"},  {10054, "WSAECONNRESET"},
      {10055, "WSAENOBUFS"},      {10056, "WSAEISCONN"},       {10057, "WSAENOTCONN"},
      {10061, "WSAECONNREFUSED"}, {10064, "WSAEHOSTDOWN"},     {10065, "WSAEHOSTUNREACH"},
  };
  for (auto [code, name] : named) {
    ASSERT_NE(net::WsaName(code), nullptr) << code;
    EXPECT_STREQ(net::WsaName(code), name);
    const std::string suffix = net::ErrorSuffix(code);
    EXPECT_EQ(suffix.find("WSA"), std::string::npos) << suffix;
    // rfind from position 0 can only match at index 0, so this is a starts-with check.
    EXPECT_EQ(suffix.rfind(" (" + std::to_string(code) + " - ", 0), 0u) << suffix;
    EXPECT_GT(suffix.size(), 4u) << code;
  }
  // Resolver codes from 11001 up take their text from gai_strerror, the others from strerror of
  // the matching errno.
  const std::pair<int, std::string> texts[] = {
      {10061, " (10061 - " + std::string(std::strerror(ECONNREFUSED)) + ")"},
      {10060, " (10060 - " + std::string(std::strerror(ETIMEDOUT)) + ")"},
      {10065, " (10065 - " + std::string(std::strerror(EHOSTUNREACH)) + ")"},
      {11001, " (11001 - " + std::string(gai_strerror(EAI_NONAME)) + ")"},
      {11002, " (11002 - " + std::string(gai_strerror(EAI_AGAIN)) + ")"},
  };
  for (const auto& [code, text] : texts) EXPECT_EQ(net::ErrorSuffix(code), text) << code;
  // This literal ties the test to the C library's English message for ECONNREFUSED.
  EXPECT_EQ(net::ErrorSuffix(10061), " (10061 - Connection refused)");
  // Codes without a text, including 0, a negative value, a gap between known codes and a value far
  // out of range, give an empty suffix.
  for (int code : {0, -1, 10062, 99999}) EXPECT_EQ(net::ErrorSuffix(code), "") << code;
}

TEST(NetErrors, ResolverResults) {
  // getaddrinfo results map to the resolver codes from 11001 up, except EAI_FAMILY, which shares
  // 10047 with EAFNOSUPPORT.
  const std::pair<int, int> cases[] = {
      {0, 0}, {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_NODATA, 11004},
      {EAI_FAMILY, 10047},
  };
  for (auto [eai, wsa] : cases) EXPECT_EQ(net::WsaFromGai(eai), wsa) << "eai " << eai;
  // EAI_SYSTEM leaves the real cause in errno, so WsaFromGai must fall back to the errno mapping:
  // ECONNREFUSED set here has to come out as 10061.
  errno = ECONNREFUSED;
  EXPECT_EQ(net::WsaFromGai(EAI_SYSTEM), 10061);
}

TEST(NetErrors, LastErrorIsPerThread) {
  net::SetLastError(10061);
  int other = -1;
  std::thread([&] {
    other = net::LastError();
    net::SetLastError(10054);
  }).join();
  // A new thread starts at 0 rather than seeing 10061, and its own SetLastError(10054) must not
  // leak back into this thread.
  EXPECT_EQ(other, 0);
  EXPECT_EQ(net::LastError(), 10061);
}

// ---- connecting ----

TEST(NetConnect, RefusedOverLoopback) {
  // A bound but not listening socket holds the port, so nobody else can answer on it.
  auto holder = net::Socket::Create(AF_INET);
  ASSERT_TRUE(holder);
  sockaddr_storage where{};
  ASSERT_GT(net::MakeAddress(AF_INET, "127.0.0.1", 0, &where), 0u);
  // Bound to port 0 but never listening, the socket reserves a port nobody answers on, so a
  // connect to it is refused instead of reaching a stray server.
  ASSERT_EQ(holder->Bind(Sa(where), net::AddressLength(where)), 0);
  ASSERT_TRUE(holder->LocalAddress(&where));

  auto c = net::Socket::Create(AF_INET);
  ASSERT_TRUE(c);
  // Cleared first so the 10061 checked next can only come from this connect.
  net::SetLastError(0);
  EXPECT_EQ(c->Connect(Sa(where), net::AddressLength(where)), -1);
  EXPECT_EQ(net::LastError(), 10061);
  EXPECT_EQ(net::ErrorSuffix(net::LastError()), " (10061 - Connection refused)");

  auto c2 = net::Socket::Create(AF_INET);
  ASSERT_TRUE(c2);
  net::SetLastError(0);
  // The timed path must report a refusal the same way; 5000 ms is far longer than a loopback
  // refusal takes.
  EXPECT_EQ(c2->ConnectTimeout(Sa(where), net::AddressLength(where), 5000), -1);
  EXPECT_EQ(net::LastError(), 10061);
}

class NetEcho : public ::testing::TestWithParam<int> {};

TEST_P(NetEcho, ConnectAndEcho) {
  const int family = GetParam();
  sockaddr_storage where{};
  auto l = LoopbackListener(family, &where);
  if (!l && family == AF_INET6) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(l) << net::LastError();

  std::thread server([&] {
    sockaddr_storage peer{};
    auto s = l->Accept(&peer);
    if (!s) return;
    char buf[256];
    for (;;) {
      long n = s->Recv(buf, sizeof buf);
      // n <= 0 covers both end of stream and error, so the server leaves its loop once the client
      // closes at the end of the test.
      if (n <= 0 || !s->SendAll(buf, static_cast<std::size_t>(n))) break;
    }
  });

  auto c = net::Socket::Create(family);
  ASSERT_TRUE(c);
  // Above 2 means the socket did not take a standard descriptor.
  EXPECT_GT(c->fd(), 2);
  bool use_timeout = family == AF_INET6;  // both connect paths get exercised
  int rc = use_timeout ? c->ConnectTimeout(Sa(where), net::AddressLength(where), 5000)
                       : c->Connect(Sa(where), net::AddressLength(where));
  ASSERT_EQ(rc, 0) << net::LastError();

  sockaddr_storage local{}, peer{};
  ASSERT_TRUE(c->LocalAddress(&local));
  ASSERT_TRUE(c->PeerAddress(&peer));
  // AddressText gives numeric text, so a loopback peer reads as the loopback literal of the
  // family.
  EXPECT_EQ(net::AddressText(peer), family == AF_INET ? "127.0.0.1" : "::1");
  EXPECT_EQ(net::Port(peer), net::Port(where));
  // The connect bound an ephemeral local port on its own, so it cannot be 0.
  EXPECT_NE(net::Port(local), 0);

  const std::string msg = "PING :hello\r\n";
  ASSERT_TRUE(c->SendAll(msg.data(), msg.size()));
  std::string got;
  char buf[64];
  // TCP may split the echo across reads, so the loop collects until the whole message is back; a 0
  // or -1 fails at once.
  while (got.size() < msg.size()) {
    long n = c->Recv(buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, msg);
  // Closing makes the server's Recv return 0, which ends its loop so the join can return.
  c->Close();
  server.join();
}

// The name generator gives the instances readable IPv4 and IPv6 suffixes instead of numeric
// indices.
INSTANTIATE_TEST_SUITE_P(Net, NetEcho, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

TEST(NetConnect, SendAllWritesLargeBuffersCompletely) {
  auto [c, s] = ConnectedPair();
  ASSERT_TRUE(c && s);
  // 4 MiB is larger than one send will normally take, so SendAll has to loop over partial writes
  // while the reader drains; the pattern i*131+7 varies from byte to byte, so a lost or reordered
  // chunk changes the result.
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  std::string got;
  // Structured bindings cannot be captured by name before C++20, so s is copied into the capture,
  // which also keeps the server socket alive for the thread.
  std::thread reader([&, s = s] {
    char buf[65536];
    for (;;) {
      long n = s->Recv(buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(c->SendAll(data.data(), data.size()));
  // Closing ends the stream, so the reader's Recv returns 0 and it finishes.
  c->Close();
  reader.join();
  // EXPECT_TRUE keeps a mismatch from printing two 4 MiB strings; only the sizes are shown.
  EXPECT_TRUE(got == data) << "received " << got.size() << " of " << data.size();
}

TEST(NetConnect, CallsOnAClosedSocketFailCleanly) {
  auto [c, s] = ConnectedPair();
  ASSERT_TRUE(c && s);
  c->Close();
  c->Close();  // twice is harmless
  EXPECT_TRUE(c->closed());
  // With no Use alive, Close releases the number at once and fd() reads -1.
  EXPECT_EQ(c->fd(), -1);
  char buf[8] = {};
  net::SetLastError(0);
  EXPECT_EQ(c->Recv(buf, sizeof buf), -1);
  // 10038 is the code that EBADF and ENOTSOCK map to in the table above.
  EXPECT_EQ(net::LastError(), 10038);
  EXPECT_EQ(c->Send(buf, sizeof buf), -1);
  EXPECT_FALSE(c->SendAll(buf, sizeof buf));
  sockaddr_storage ss{};
  EXPECT_FALSE(c->LocalAddress(&ss));
  EXPECT_EQ(c->Connect(Sa(ss), sizeof(sockaddr_in)), -1);
  EXPECT_EQ(c->Accept(), nullptr);
  // A Use on a closed socket tests false, so callers must check it before using its fd().
  EXPECT_FALSE(net::Socket::Use(*c));
  EXPECT_EQ(net::Socket::Adopt(-1), nullptr);
  // The other side sees the end of the connection.
  EXPECT_EQ(s->Recv(buf, sizeof buf), 0);
}

// ---- closing from another thread ----

TEST(NetClose, WakesABlockedRecv) {
  auto [c, s] = ConnectedPair();
  ASSERT_TRUE(c && s);
  std::atomic<bool> entered{false};
  // c is copied into the capture so the task holds its own reference while Close runs from this
  // thread.
  auto result = std::async(std::launch::async, [&, c = c] {
    char buf[16];
    entered = true;
    return c->Recv(buf, sizeof buf);
  });
  while (!entered) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // let the reader block inside recv
  c->Close();
  // The 10 s bound turns a Close that fails to wake recv into a test failure instead of a hung
  // run.
  bool woke = result.wait_for(10s) == std::future_status::ready;
  if (!woke) s->Close();  // unblock the reader so the test ends either way
  EXPECT_TRUE(woke);
  // The woken Recv may see the shutdown as end of stream or as an error, so 0 and -1 are both
  // accepted.
  EXPECT_LE(result.get(), 0);
  EXPECT_EQ(c->fd(), -1);
}

TEST(NetClose, WakesABlockedAccept) {
  sockaddr_storage where{};
  auto l = LoopbackListener(AF_INET, &where);
  ASSERT_TRUE(l);
  std::atomic<bool> entered{false};
  auto result = std::async(std::launch::async, [&] {
    entered = true;
    return l->Accept();
  });
  while (!entered) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  l->Close();
  bool woke = result.wait_for(10s) == std::future_status::ready;
  if (!woke) {  // unblock by connecting, so the test ends either way
    auto c = net::Socket::Create(AF_INET);
    if (c) c->Connect(Sa(where), net::AddressLength(where));
  }
  EXPECT_TRUE(woke);
  // A listener closed under a blocked Accept must make Accept return nullptr rather than a socket.
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_EQ(l->fd(), -1);
}

TEST(NetClose, DescriptorStaysOpenWhileInUse) {
  auto [c, s] = ConnectedPair();
  ASSERT_TRUE(c && s);
  const int fd = c->fd();
  struct stat before{}, during{};
  ASSERT_EQ(::fstat(fd, &before), 0);
  {
    // While this guard lives, Close may shut the socket down but must not free the number, or the
    // kernel could hand it to a new file that the user would then read or write.
    net::Socket::Use use(*c);
    ASSERT_TRUE(use);
    EXPECT_EQ(use.fd(), fd);
    c->Close();
    EXPECT_TRUE(c->closed());
    // Shut down but not released: the number still names the same socket.
    EXPECT_EQ(c->fd(), fd);
    ASSERT_EQ(::fstat(fd, &during), 0);
    // An unchanged inode shows the number still names the original socket, not a reused
    // descriptor.
    EXPECT_EQ(during.st_ino, before.st_ino);
    char buf[4];
    EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0);  // the shutdown is visible to the user
  }
  // Leaving the guard's scope was the last use, so only now is the number released.
  EXPECT_EQ(c->fd(), -1);
}

TEST(NetClose, ReaderInsideRecvKeepsTheDescriptor) {
  // Two readers block in Recv; Close wakes both and the number is released only after the last one left.
  auto [c, s] = ConnectedPair();
  ASSERT_TRUE(c && s);
  const int fd = c->fd();
  std::atomic<int> inside{0};
  std::vector<std::thread> readers;
  // 99 is neither 0 nor -1, so a reader that never stored its result fails the final check.
  std::vector<long> results(2, 99);
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&, i, c = c] {
      char buf[8];
      inside++;
      results[i] = c->Recv(buf, sizeof buf);
    });
  }
  while (inside < 2) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  {
    net::Socket::Use use(*c);  // stands for a third user that has not returned yet
    ASSERT_TRUE(use);
    c->Close();
    for (auto& t : readers) t.join();
    // Both readers have returned, but the Use guard is still alive, so the number stays allocated.
    EXPECT_TRUE(DescriptorOpen(fd));
    EXPECT_EQ(c->fd(), fd);
  }
  EXPECT_EQ(c->fd(), -1);
  for (long r : results) EXPECT_LE(r, 0);
}

// A connect that hangs: the listener's accept queue is full, so loopback SYNs are dropped.
class NetConnectTimeout : public ::testing::Test {
 protected:
  void SetUp() override {
    // Backlog 0 asks for the smallest accept queue, so only a few connects fill it.
    listener_ = LoopbackListener(AF_INET, &where_, 0);
    ASSERT_TRUE(listener_);
    // Fill the queue until one connect hangs; that proves the next ones hang as well.
    for (int i = 0; i < 6; ++i) {
      auto f = net::Socket::Create(AF_INET);
      ASSERT_TRUE(f);
      // Fillers stay in the fixture so their queued connections keep occupying the queue for the
      // whole test.
      fillers_.push_back(f);
      // A 100 ms connect ending with the timeout code shows the queue is full; any other outcome
      // means this connect was queued, and another filler is tried.
      if (f->ConnectTimeout(Sa(where_), net::AddressLength(where_), 100) != 0 &&
          net::LastError() == net::kWsaEtimedout) {
        return;
      }
    }
    // Reached after six connects that all completed or failed in another way.
    GTEST_SKIP() << "connects to a full accept queue do not hang on this machine";
  }
  sockaddr_storage where_{};
  std::shared_ptr<net::Socket> listener_;
  std::vector<std::shared_ptr<net::Socket>> fillers_;
};

TEST_F(NetConnectTimeout, TimesOutWithWsaETimedOut) {
  auto c = net::Socket::Create(AF_INET);
  ASSERT_TRUE(c);
  net::SetLastError(0);
  EXPECT_EQ(c->ConnectTimeout(Sa(where_), net::AddressLength(where_), 100), -1);
  EXPECT_EQ(net::LastError(), net::kWsaEtimedout);
  EXPECT_EQ(net::ErrorSuffix(net::LastError()), " (10060 - Connection timed out)");
  // The socket is back in blocking mode.
  {
    net::Socket::Use use(*c);
    ASSERT_TRUE(use);
    // O_NONBLOCK must be clear even after the timed-out path, so later calls on this socket still
    // block.
    EXPECT_EQ(::fcntl(use.fd(), F_GETFL) & O_NONBLOCK, 0);
  }
}

TEST_F(NetConnectTimeout, CloseFromAnotherThreadEndsTheWait) {
  // Both connect paths must end on Close with kWsaEintr, not a timeout; the 60000 ms limit is far
  // past the 10 s wait, so only the Close can end it in time.
  for (bool with_limit : {true, false}) {
    SCOPED_TRACE(with_limit ? "ConnectTimeout" : "Connect");
    auto c = net::Socket::Create(AF_INET);
    ASSERT_TRUE(c);
    std::atomic<bool> entered{false};
    auto result = std::async(std::launch::async, [&] {
      entered = true;
      int rc = with_limit ? c->ConnectTimeout(Sa(where_), net::AddressLength(where_), 60000)
                          : c->Connect(Sa(where_), net::AddressLength(where_));
      // LastError is read inside the task because it is per thread and this thread's value would
      // not show the connect's error.
      return std::make_pair(rc, net::LastError());
    });
    while (!entered) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    c->Close();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    auto [rc, err] = result.get();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, net::kWsaEintr);
    EXPECT_EQ(c->fd(), -1);
  }
}

TEST_F(NetConnectTimeout, NonBlockingConnectReturnsAtOnce) {
  auto c = net::Socket::Create(AF_INET);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->SetNonBlocking(true));
  net::SetLastError(0);
  // The full queue guarantees the connect cannot finish at once, so a non-blocking socket must
  // report would-block instead of waiting.
  EXPECT_EQ(c->Connect(Sa(where_), net::AddressLength(where_)), -1);
  EXPECT_EQ(net::LastError(), net::kWsaEwouldblock);
}

// ---- process hygiene (in child processes, which may die without harming the test run) ----

// Child-process bodies: exit status 0 when all is well.
void SendToClosedPeerChild() {
  ::signal(SIGPIPE, SIG_DFL);  // even without InitProcess
  auto pair = ConnectedPair();
  if (!pair.first || !pair.second) _exit(2);
  // Closing the server side makes the client's later sends fail; the 50 ms gives the close time to
  // reach the client.
  pair.second->Close();
  std::this_thread::sleep_for(50ms);
  std::string line(1000, 'x');
  bool failed = false;
  // The first sends may still fit in buffers, so up to 200 KB are sent until one fails; with
  // SIGPIPE at its default, reaching _exit at all shows the send did not raise it.
  for (int i = 0; i < 200 && !failed; ++i) failed = !pair.first->SendAll(line.data(), line.size());
  // Exit 0 only when a send failed with 10054; 2 means no pair was made, 3 any other result. _exit
  // skips the test framework's teardown in the child.
  _exit(failed && net::LastError() == 10054 ? 0 : 3);
}

void SocketWithStdinClosedChild() {
  ::close(0);
  auto s = net::Socket::Create(AF_INET);
  // With 0 closed it is the lowest free number, so fd() above 2 shows Create moved the socket up,
  // and DescriptorOpen(0) shows 0 is still taken.
  _exit(s && s->fd() > 2 && DescriptorOpen(0) ? 0 : 1);
}

void InitProcessChild() {
  ::close(0);
  ::close(2);
  net::InitProcess();
  // A second call must change nothing that the checks below see.
  net::InitProcess();
  struct sigaction sa {};
  ::sigaction(SIGPIPE, nullptr, &sa);
  auto s = net::Socket::Create(AF_INET);
  // Both closed standard descriptors must be open again, SIGPIPE must be ignored, and a new socket
  // must still land above 2.
  _exit(DescriptorOpen(0) && DescriptorOpen(2) && sa.sa_handler == SIG_IGN && s && s->fd() > 2 ? 0 : 1);
}

TEST(NetProcessDeathTest, SendToAClosedPeerNeverRaisesSigpipe) {
  // The threadsafe style re-runs the test binary for the child instead of forking this process,
  // which has already started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SendToClosedPeerChild(), ::testing::ExitedWithCode(0), "");
}

TEST(NetProcessDeathTest, NoSocketTakesAStandardDescriptor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Without InitProcess a socket created while 0 is free is moved above 2, and 0 stays taken.
  EXPECT_EXIT(SocketWithStdinClosedChild(), ::testing::ExitedWithCode(0), "");
  // InitProcess reopens missing standard descriptors and ignores SIGPIPE; calling it twice is harmless.
  EXPECT_EXIT(InitProcessChild(), ::testing::ExitedWithCode(0), "");
}

// ---- listeners ----

TEST(NetListener, OptionsAndAddresses) {
  sockaddr_storage where{};
  auto l4 = LoopbackListener(AF_INET, &where);
  ASSERT_TRUE(l4);
  EXPECT_EQ(net::AddressText(where), "127.0.0.1");
  EXPECT_NE(net::Port(where), 0);
  {
    net::Socket::Use use(*l4);
    int on = 0;
    socklen_t len = sizeof on;
    // The listener is expected to come with SO_REUSEADDR turned on.
    ASSERT_EQ(::getsockopt(use.fd(), SOL_SOCKET, SO_REUSEADDR, &on, &len), 0);
    EXPECT_EQ(on, 1);
  }

  auto l6 = net::CreateListener(AF_INET6, "", 0);
  if (!l6) GTEST_SKIP() << "no IPv6 here";
  net::Socket::Use use(*l6);
  ASSERT_TRUE(use);
  int v6only = 0;
  socklen_t len = sizeof v6only;
  // IPV6_V6ONLY set to 1 keeps the IPv6 listener from also taking IPv4 connections on the same
  // port.
  ASSERT_EQ(::getsockopt(use.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &len), 0);
  EXPECT_EQ(v6only, 1);
}

TEST(NetListener, RefusesBadAddresses) {
  net::SetLastError(0);
  // The .invalid domain is reserved and never resolves, so the resolver code 11001 comes without
  // depending on the network.
  EXPECT_EQ(net::CreateListener(AF_INET, "no-such-host.invalid", 0), nullptr);
  EXPECT_EQ(net::LastError(), 11001);
  EXPECT_EQ(net::CreateListener(AF_UNIX, "", 0), nullptr);
  EXPECT_EQ(net::LastError(), 10047);
  // A port already taken without SO_REUSEADDR sharing (a listener holds it).
  sockaddr_storage where{};
  auto l = LoopbackListener(AF_INET, &where);
  ASSERT_TRUE(l);
  // SO_REUSEADDR does not let a second listener bind a port another listener holds, so this fails
  // with 10048.
  EXPECT_EQ(net::CreateListener(AF_INET, "127.0.0.1", net::Port(where)), nullptr);
  EXPECT_EQ(net::LastError(), 10048);
}

// ---- names ----

TEST(NetNames, ResolutionOfLoopbackAndInvalidNames) {
  struct Case {
    const char* host;
    bool dotted;
    const char* v4;  // nullptr: no IPv4 address
    const char* v6;  // "": no IPv6 address
  };
  // Only the first entry counts as dotted text; case and a trailing dot do not stop "localhost"
  // from resolving, while a trailing space, an empty name or a .invalid name fail.
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1", ""},
      {"::1", false, nullptr, "::1"},
      {"localhost", false, "127.0.0.1", "::1"},
      {"LocalHost.", false, "127.0.0.1", "::1"},
      {"irc.localhost", false, "127.0.0.1", "::1"},
      {"no-such-host.invalid", false, nullptr, ""},
      {"INVALID", false, nullptr, ""},
      {"", false, nullptr, ""},
      {"256.1.1.1.invalid", false, nullptr, ""},
      {"127.0.0.1 ", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(net::IsDottedAddress(c.host), c.dotted);
    in_addr a{};
    net::SetLastError(0);
    bool ok = net::ResolveIPv4(c.host, &a);
    EXPECT_EQ(ok, c.v4 != nullptr);
    if (ok) {
      EXPECT_EQ(net::DottedText(a), c.v4);
    } else {
      EXPECT_NE(net::LastError(), 0);
    }
    // Numeric IPv6 text exists for "::1" and the localhost names but not for an IPv4 literal.
    EXPECT_EQ(net::IPv6NumericText(c.host), c.v6);
  }
  in_addr a{};
  net::SetLastError(0);
  EXPECT_FALSE(net::ResolveIPv4("no-such-host.invalid", &a));
  EXPECT_EQ(net::LastError(), 11001);
  // The view is 11 bytes long and includes the NUL, which must make the name fail rather than be
  // cut off at it.
  EXPECT_FALSE(net::ResolveIPv4(std::string_view("127.0.0.1\0x", 11), &a));  // an embedded NUL is no name
  EXPECT_FALSE(net::IsDottedAddress("1.2.3"));
  EXPECT_FALSE(net::IsDottedAddress("1.2.3.4.5"));
}

TEST(NetNames, ResolveIPv6FillsTheAddressAndPort) {
  sockaddr_in6 a6{};
  // Success returns the size of sockaddr_in6 and failure returns 0, so the length doubles as the
  // result.
  ASSERT_EQ(net::ResolveIPv6("::1", "6667", &a6), sizeof(sockaddr_in6));
  EXPECT_EQ(a6.sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(a6.sin6_port), 6667);
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&a6.sin6_addr));
  ASSERT_EQ(net::ResolveIPv6("localhost", "0", &a6), sizeof(sockaddr_in6));
  EXPECT_EQ(ntohs(a6.sin6_port), 0);
  EXPECT_EQ(net::ResolveIPv6("no-such-host.invalid", "6667", &a6), 0u);
  // An IPv4 literal has no IPv6 address here, so this fails rather than yielding a mapped address.
  EXPECT_EQ(net::ResolveIPv6("127.0.0.1", "6667", &a6), 0u);
  EXPECT_EQ(net::ResolveIPv6("::1", "not-a-port-name-at-all", &a6), 0u);
}

TEST(NetNames, AddressTextAndPorts) {
  struct Case {
    int family;
    const char* text;
    uint16_t port;
    const char* shown;  // nullptr: refused
  };
  // Output text is normalised, e.g. "2001:DB8::0:1" reads back as "2001:db8::1"; refused cases
  // leave ss zeroed, so AddressText and Port of it give "" and 0.
  const Case cases[] = {
      {AF_INET, "10.1.2.3", 6667, "10.1.2.3"},
      {AF_INET6, "::1", 113, "::1"},
      {AF_INET6, "2001:DB8::0:1", 65535, "2001:db8::1"},
      {AF_INET6, "::ffff:1.2.3.4", 1, "::ffff:1.2.3.4"},
      {AF_INET, "::1", 1, nullptr},
      {AF_INET6, "1.2.3.4", 1, nullptr},
      {AF_INET, "localhost", 1, nullptr},  // numeric text only
      {AF_UNIX, "1.2.3.4", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sockaddr_storage ss{};
    socklen_t len = net::MakeAddress(c.family, c.text, c.port, &ss);
    if (!c.shown) {
      EXPECT_EQ(len, 0u);
      EXPECT_EQ(net::AddressText(ss), "");
      EXPECT_EQ(net::Port(ss), 0);
      continue;
    }
    EXPECT_EQ(len, net::AddressLength(ss));
    EXPECT_EQ(net::AddressText(ss), c.shown);
    EXPECT_EQ(net::Port(ss), c.port);
  }
  in_addr a{};
  // htonl puts the host-order constant into network order, the order in_addr holds and DottedText
  // reads.
  a.s_addr = htonl(0xC0A80001);
  EXPECT_EQ(net::DottedText(a), "192.168.0.1");
}

TEST(NetNames, OwnHostName) {
  std::string name = net::HostName();
  ASSERT_FALSE(name.empty());
  // Resolving the own name must not reach a name server: only try when the hosts file knows it.
  std::ifstream hosts("/etc/hosts");
  std::string line;
  bool listed = false;
  while (std::getline(hosts, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string addr, word;
    words >> addr;
    // Addresses with a colon are IPv6 lines; FirstAddressOfHostName fills an in_addr, so only IPv4
    // lines count.
    if (addr.find(':') != std::string::npos) continue;
    while (words >> word) listed = listed || word == name;
  }
  if (!listed) GTEST_SKIP() << "the host name is not in /etc/hosts";
  in_addr a{};
  EXPECT_TRUE(net::FirstAddressOfHostName(&a));
}
