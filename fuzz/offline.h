// Keeps a fuzz target's program off the network. Typed lines and server lines can name hosts in
// ways no filter of the input foresees (escapes, NUL bytes dropped between the letters of a command,
// text a script puts together), so the target's process itself refuses name lookups that would ask
// the DNS servers and connections to anything but this machine. The two replacements below are
// definitions: include this header from the target's one source file only.
#pragma once

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "config/file_set.h"
#include "platform/ini.h"

// getaddrinfo for numbers only: a name fails as an unknown one would, without a query leaving.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (!real) return EAI_FAIL;
  struct addrinfo numeric {};
  if (hints) numeric = *hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  return real(node, service, &numeric, res);
}

// connect only to local sockets and loopback addresses.
extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  using Fn = int (*)(int, const struct sockaddr*, socklen_t);
  static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "connect"));
  bool local = false;
  if (addr && addr->sa_family == AF_UNIX) {
    local = true;
  } else if (addr && addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    sockaddr_in a;
    std::memcpy(&a, addr, sizeof a);
    local = (ntohl(a.sin_addr.s_addr) >> 24) == 127;
  } else if (addr && addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    sockaddr_in6 a;
    std::memcpy(&a, addr, sizeof a);
    local = IN6_IS_ADDR_LOOPBACK(&a.sin6_addr) || (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr) && a.sin6_addr.s6_addr[12] == 127);
  }
  if (!local || !real) {
    errno = ENETUNREACH;
    return -1;
  }
  return real(fd, addr, len);
}

namespace vanta_fuzz {

// The own addresses as numbers. Left empty, lines such as a USERHOST reply about oneself look up the
// machine's own name (refused above, but only after the attempt).
inline void UseNumericOwnAddresses() {
  const std::string pref = vanta::config::PrefIni();
  vanta::platform::ini::WriteKeys(pref, "MoreOptions",
                                  {{"MyIP", "127.0.0.1"}, {"MyNotifyIP", "127.0.0.1"}, {"MyNotifyIP6", "::1"}});
}

}  // namespace vanta_fuzz
