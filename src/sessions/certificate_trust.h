// The user's list of server certificates accepted although they do not verify: section "SSLTrust" of
// the preferences, one key per host name as the user gives it.
//
// A value is "1", a blank, "SHA256:" and the certificate's fingerprint ("1 SHA256:AB:CD:..."): only
// that certificate is accepted for the host. A value of just "1" is the older form, which named the
// host alone: the next certificate the host presents is accepted once and its fingerprint written in,
// so from then on that entry names one certificate too. A value whose number is not 1 lists nothing.
// Readers that look only at the number still read 1 for every listed host.
#pragma once
#include <string>
#include <string_view>

namespace vanta::sessions {

struct TrustedCertificate {
  bool listed = false;      // the host is in the list
  std::string fingerprint;  // "AB:CD:..."; empty in the older form
};

// The list's entry for a host.
TrustedCertificate TrustedCertificateFor(std::string_view host);

// Makes `fingerprint` the one certificate accepted for `host`. False when the fingerprint is not one
// or the entry cannot be written (a host name no preferences key can hold, a file that cannot be
// written).
bool TrustCertificate(std::string_view host, std::string_view fingerprint);

// "AB:CD:..." (upper case, colons) from 64 hexadecimal digits written with or without colons or
// blanks, in either case; "" when the text is not that.
std::string NormaliseFingerprint(std::string_view text);

}  // namespace vanta::sessions
