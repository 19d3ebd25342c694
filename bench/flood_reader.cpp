// The floor of the flood table (bench/flood): a bare IRC client that connects,
// sends NICK and USER, splits what arrives into lines and answers PING, and
// does nothing else with them.
//
// Usage: bench_flood_reader HOST PORT NICK [TIMEOUT_S]
// Ends when the server closes the connection, or after TIMEOUT_S (default 600).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends the whole string, resending the remainder after partial writes and retrying on EINTR;
// returns false on an error or a zero-byte send. MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE.
bool SendAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t w = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    off += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s HOST PORT NICK [TIMEOUT_S]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  long port = std::strtol(argv[2], &end, 10);
  long timeout_s = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 600;
  // The port must be all digits, parsed fully and within 1..65535, and the timeout must be
  // positive.
  if (!end || *end || port <= 0 || port > 65535 || timeout_s <= 0) {
    std::fprintf(stderr, "bad port or timeout\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
    return 2;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    return 1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string nick = argv[3];
  // NICK and USER go out in one send, with the nick also used as user name and real name.
  if (!SendAll(fd, "NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n")) return 1;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  // 1 << 18 gives a 262144-byte receive buffer; `have` counts the bytes of an unfinished line kept
  // at its front.
  std::vector<char> buf(1 << 18);
  std::size_t have = 0;
  unsigned long long lines = 0;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "flood reader: timeout after %llu lines\n", lines);
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // The 200 ms poll timeout makes the deadline get checked at least that often, even when the
    // server is silent.
    int rc = ::poll(&p, 1, 200);
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    // A full buffer with no newline in it is thrown away so recv always has room.
    if (have == buf.size()) have = 0;  // a line longer than the buffer: drop it
    ssize_t n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes means the server closed the connection, which ends the run normally.
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    const char* p0 = buf.data();
    const char* stop = p0 + have;
    const char* line = p0;
    while (const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(stop - line)))) {
      ++lines;
      std::size_t len = static_cast<std::size_t>(nl - line);
      if (len >= 5 && std::memcmp(line, "PING ", 5) == 0) {
        std::string arg(line + 5, len - 5);
        // Only the trailing CR is stripped, so "PING :x\r\n" is answered with "PONG :x\r\n".
        if (!arg.empty() && arg.back() == '\r') arg.pop_back();
        if (!SendAll(fd, "PONG " + arg + "\r\n")) break;
      }
      line = nl + 1;
    }
    // Moves the unfinished tail to the front; with have 10 and the last newline at index 6, the 3
    // bytes after it are kept.
    have = static_cast<std::size_t>(stop - line);
    std::memmove(buf.data(), line, have);
  }
  ::close(fd);
  std::fprintf(stderr, "flood reader: %llu lines\n", lines);
  return 0;
}
