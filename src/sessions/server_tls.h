// Secure transport on server connections: the start on a freshly connected socket, with the check of
// the server's certificate against the user's trust list (sessions/certificate_trust.h), and the
// command that trusts a certificate that was refused.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vanta::sessions {

struct ServerSession;

// Starts secure transport on server window n's connected socket. `host` is the host of the attempt as
// the user gave it, before resolution: the certificate must carry that name, and the trust list is
// kept by it. `port` is the attempt's port (a later /sslaccept connects to it again).
// True when the connection runs through the secure transport now. False when the attempt failed:
// the reason has been shown, the socket is closed and the window marked disconnected; the caller
// reports the failed attempt and applies the retry rule. Never leaves the socket usable in clear.
bool StartServerTls(int n, ServerSession& s, const std::string& host, uint16_t port);

// Trusts the certificate last refused in server window n ("/sslaccept", and the terminal's prompt):
// stores its fingerprint in the trust list and connects again once no attempt is under way. A
// non-empty `fingerprint` must be that certificate's. The outcome is shown in the window.
void TrustRefusedCertificate(int n, std::string_view fingerprint);

}  // namespace vanta::sessions
