/*
 * Builds a new session for a connect: the port (0 becomes 6667), the address list and its first
 * host, and the identity texts, each clipped to its field limit. It also builds the user name and
 * the quoted local host and server address that USER sends.
 */
#include "sessions/server_session.h"

#include "platform/net.h"

namespace vanta::sessions {

namespace {
// Keeps at most cap - 1 bytes, because the limits count a terminating NUL. For example, with kName
// (100) a 150-byte nick keeps 99 bytes.
std::string Cut(std::string_view v, std::size_t cap) { return std::string(v.substr(0, cap - 1)); }
}  // namespace

std::shared_ptr<ServerSession> MakeSession(std::string_view address, uint16_t port, std::string_view nick,
                                           std::string_view email, std::string_view full_name,
                                           std::string_view password) {
  auto s = std::make_shared<ServerSession>();
  s->port.store(port ? port : 6667);
  // Nobody else sees the session yet; the lock is for the rule that the texts live under it.
  platform::MutexLock lock(s->mutex);
  s->address_as_entered = Cut(address, ServerSession::kAddress);
  s->address_list = s->address_as_entered;
  // With no blank in the address, find gives npos and the whole address becomes the host, e.g.
  // "a.net b.net" gives "a.net" and "a.net" gives "a.net".
  s->current_host = Cut(address.substr(0, address.find(' ')), ServerSession::kHost);
  s->nick = Cut(nick, ServerSession::kName);
  s->email = Cut(email, ServerSession::kQuoted);
  s->user_name = Cut(email.substr(0, email.find('@')), ServerSession::kQuoted);
  s->full_name = Cut(full_name, ServerSession::kName);
  s->password = Cut(password, ServerSession::kName);
  s->quoted_local_host = Cut("\"" + platform::net::HostName() + "\"", ServerSession::kQuoted);
  s->quoted_server_address = Cut("\"" + s->current_host + "\"", ServerSession::kQuoted);
  return s;
}

}  // namespace vanta::sessions
