/*
 * Resolves a host name, an address, or a nick the address book knows, on a worker thread, and
 * reports the result into a window. DnsCommand reads the token and picks the reporting window by
 * stable id. It replaces a dotless name with the stored host, checks the name and reserves a place
 * in the shared running counter. It then starts a thread that calls the blocking LookUpName and
 * shows each line through Target. The counter goes up before the thread starts and comes down once
 * the answer is shown, or at once if the thread never starts.
 */
#include "commands/dns_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "commands/outgoing.h"
#include "config/status_colours.h"
#include "dispatch/address_book.h"
#include "platform/threads.h"
#include "sessions/window_table.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::WindowTable;

// Look-ups that may wait for the name servers at once; a script that asks for more is told so.
constexpr int kMaxRunning = 8;
// The longest name a resolver takes (a DNS name is at most 253 bytes).
constexpr std::size_t kMaxName = 255;

// Shared by the command and every look-up thread, so it is only changed by atomic increments and
// decrements.
std::atomic<int> g_running{0};

// Any family other than IPv4 or IPv6 leaves the zeroed buffer, so the result is empty and the
// caller skips that entry.
std::string AddressText(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return buf;
}

bool IsAddress(const std::string& name) {
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, name.c_str(), &a4) == 1 || inet_pton(AF_INET6, name.c_str(), &a6) == 1;
}

// Where an answer goes: the window by its stable id, else the server window, else a message box.
struct Target {
  // Stable ids rather than window numbers, so an answer that arrives after windows have changed
  // reaches the same window or falls back.
  uint64_t window = 0, server = 0;
  void Show(const std::string& text, uint32_t colour) const {
    auto& table = WindowTable::Get();
    Report(table.FindById(window), table.FindById(server), text, colour);
  }
};

// 0 when window n has no slot.
uint64_t IdOf(int n) {
  auto slot = WindowTable::Get().Slot(n);
  return slot ? slot->id : 0;
}

}  // namespace

DnsAnswer LookUpName(std::string_view name) {
  DnsAnswer answer;
  const std::string host(name);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    answer.error = gai_strerror(rc);
    return answer;
  }
  answer.ok = true;
  // A numeric host resolves to itself, so the reverse name is asked of getnameinfo; NI_NAMEREQD
  // makes it fail when there is none.
  if (IsAddress(host)) {
    char found[NI_MAXHOST] = {};
    if (list && getnameinfo(list->ai_addr, list->ai_addrlen, found, sizeof found, nullptr, 0, NI_NAMEREQD) == 0)
      answer.lines.push_back(host + " is " + found);
    else
      answer.lines.push_back(host + " has no name");
  } else {
    // The canonical name is shown only when it differs from the name asked.
    if (list && list->ai_canonname && host != list->ai_canonname)
      answer.lines.push_back(host + " is " + list->ai_canonname);
    // The same address can come back in several entries; a linear scan keeps the first of each, in
    // the resolver's order.
    std::vector<std::string> seen;
    for (addrinfo* a = list; a; a = a->ai_next) {
      const std::string text = AddressText(a->ai_addr);
      if (text.empty()) continue;
      bool dup = false;
      for (const std::string& s : seen) dup = dup || s == text;
      if (dup) continue;
      seen.push_back(text);
      answer.lines.push_back(host + ": " + text);
    }
  }
  freeaddrinfo(list);
  return answer;
}

int DnsLookupsRunning() { return g_running.load(); }

int DnsCommand(std::string_view line, int server_window, int context_window) {
  auto& table = WindowTable::Get();
  const auto& colours = config::Colours();
  std::string name = text::TokenAt(line, 1);
  const bool to_server = !name.empty() && name[0] == '*';
  if (to_server) name.erase(0, 1);
  Target target;
  target.server = IdOf(server_window);
  // The server window is used only with "*" and when server_window really is a server window;
  // otherwise it is the context window.
  target.window = to_server && table.Kind(server_window) == sessions::kServerWindow ? target.server : IdOf(context_window);
  if (name.empty()) {
    target.Show("Usage: /dns host-or-nick (a \"*\" in front reports into the server window)", colours.info);
    return 1;
  }
  // A name without a dot may be a nick the address book knows.
  if (name.find('.') == std::string::npos && name.find(':') == std::string::npos &&
      table.Kind(server_window) == sessions::kServerWindow) {
    if (auto user = dispatch::ReadUser(server_window, name); user && !user->host.empty()) {
      target.Show("/dns: " + name + " is at " + user->host, colours.info);
      name = user->host;
    }
  }
  // A name longer than kMaxName, or one holding a space, control byte or DEL, is refused before
  // any thread starts.
  bool printable = name.size() <= kMaxName;
  for (unsigned char c : name) printable = printable && c > ' ' && c != 0x7f;
  if (!printable) {
    target.Show("/dns: not a host name", colours.error);
    return 1;
  }
  // fetch_add reserves a place atomically: with 8 running, the ninth caller sees 8, hands its
  // place back and is refused.
  if (g_running.fetch_add(1) >= kMaxRunning) {
    g_running.fetch_sub(1);
    target.Show("/dns: too many look-ups are running; try again when they are done", colours.error);
    return 1;
  }
  target.Show("/dns: looking up " + name, colours.info);
  // Name and target are captured by value because the thread outlives this call.
  auto started = platform::StartThread("DnsLookup", platform::kSmallStack, [name, target] {
    const DnsAnswer answer = LookUpName(name);
    const auto& c = config::Colours();
    if (!answer.ok) target.Show("/dns: " + name + ": " + answer.error, c.error);
    for (const std::string& l : answer.lines) target.Show("/dns: " + l, c.ok);
    g_running.fetch_sub(1);
  });
  // No thread will release the reserved place, so it is given back here.
  if (!started) {
    g_running.fetch_sub(1);
    target.Show("/dns: the look-up could not be started", colours.error);
  }
  // Returns 1 on every path.
  return 1;
}

}  // namespace vanta::commands
