#include "sessions/certificate_trust.h"

#include <strings.h>

#include "config/file_set.h"
#include "platform/ini.h"

namespace vanta::sessions {

namespace {
constexpr const char* kSection = "SSLTrust";
constexpr std::string_view kDigestTag = "SHA256:";
}  // namespace

std::string NormaliseFingerprint(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == ':' || c == ' ' || c == '\t') continue;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex || digits.size() == 64) return {};
    digits += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (digits.size() != 64) return {};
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
  for (std::size_t at = 0; at + kDigestTag.size() <= value.size(); ++at) {
    if (strncasecmp(value.c_str() + at, kDigestTag.data(), kDigestTag.size()) != 0) continue;
    std::string_view rest = std::string_view(value).substr(at + kDigestTag.size());
    rest = rest.substr(0, rest.find(' '));
    t.fingerprint = NormaliseFingerprint(rest);
    if (t.fingerprint.empty()) t.fingerprint = rest.empty() ? std::string("?") : std::string(rest.substr(0, 200));
    break;
  }
  return t;
}

bool TrustCertificate(std::string_view host, std::string_view fingerprint) {
  const std::string fp = NormaliseFingerprint(fingerprint);
  if (host.empty() || fp.empty()) return false;
  return platform::ini::WriteString(config::PrefIni(), kSection, host, "1 " + std::string(kDigestTag) + fp);
}

}  // namespace vanta::sessions
