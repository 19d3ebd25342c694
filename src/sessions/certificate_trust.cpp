#include "sessions/certificate_trust.h"

#include "config/file_set.h"
#include "platform/ini.h"
#include "text/ascii.h"
#include "text/hex.h"

namespace vanta::sessions {

namespace {
constexpr const char* kSection = "SSLTrust";
constexpr std::string_view kDigestTag = "SHA256:";
}  // namespace

std::string NormaliseFingerprint(std::string_view fingerprint) {
  const std::string digits = text::HexDigitsOnly(fingerprint, ": \t", 64);
  if (digits.empty()) return {};
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (i) out += ':';
    out.append(digits, i, 2);
  }
  return out;
}

TrustedCertificate TrustedCertificateFor(std::string_view host) {
  TrustedCertificate t;
  if (host.empty()) return t;
  const std::string path = config::PrefIni();
  if (platform::ini::ReadInt(path, kSection, host, 0) != 1) return t;
  t.listed = true;
  const std::string value = platform::ini::ReadString(path, kSection, host);
  // The fingerprint follows the tag. A damaged one is kept as it stands: it matches no certificate,
  // so the entry accepts nothing rather than falling back to the older form's "whatever comes".
  if (const std::size_t at = text::FindNoCase(value, kDigestTag); at != std::string::npos) {
    std::string_view rest = std::string_view(value).substr(at + kDigestTag.size());
    rest = rest.substr(0, rest.find(' '));
    t.fingerprint = NormaliseFingerprint(rest);
    if (t.fingerprint.empty()) t.fingerprint = rest.empty() ? std::string("?") : std::string(rest.substr(0, 200));
  }
  return t;
}

bool TrustCertificate(std::string_view host, std::string_view fingerprint) {
  const std::string fp = NormaliseFingerprint(fingerprint);
  if (host.empty() || fp.empty()) return false;
  return platform::ini::WriteString(config::PrefIni(), kSection, host, "1 " + std::string(kDigestTag) + fp);
}

}  // namespace vanta::sessions
