// DCC offers as peers send them, through the offer parser. The first input byte picks the scope of
// the server connection; the rest is the request text, and also a whole server line. Nothing may
// crash, and what the parser accepts must hold what its callers rely on: a plain, safe file name, a
// port of 1024 or more where the client would connect, an address text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dcc/offer.h"

namespace dcc = vanta::dcc;

namespace {

void CheckName(const std::string& name) {
  if (name.empty()) return;
  if (name.size() > 255) std::abort();
  if (name.front() == '.' || name.front() == '-' || name.front() == ' ') std::abort();
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  if (name.find("\xe2\x80\xae") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto scope = static_cast<dcc::AddressScope>(data[0] % 3);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const dcc::ParsedOffer p = dcc::ParseOffer(text, scope);
  if (dcc::RefusalText(p.refusal).empty()) std::abort();
  if (p.ok()) {
    const dcc::Offer& o = p.offer;
    CheckName(o.file_name);
    if (dcc::IsFileOffer(o.kind) && o.file_name.empty()) std::abort();
    const bool connects = o.form == dcc::OfferForm::kDirect && !dcc::IsResumeLine(o.kind) &&
                          o.kind != dcc::OfferKind::kMTalk && o.kind != dcc::OfferKind::kMwy;
    if (connects && o.port < 1024) std::abort();
    if (connects && o.address.zero) std::abort();
    if (connects && o.address.scope == dcc::AddressScope::kLoopback && scope != dcc::AddressScope::kLoopback)
      std::abort();
    if (o.form == dcc::OfferForm::kPassive && o.token.empty()) std::abort();
    if (o.form == dcc::OfferForm::kIndirect && (o.port != 0 || o.address.family != 4)) std::abort();
    if (o.address.family != 0) {
      dcc::Address again;
      dcc::Refusal why = dcc::Refusal::kNone;
      if (!dcc::ParseAddress(o.address.text, &again, &why) || again.bytes != o.address.bytes) std::abort();
    }
    (void)dcc::SizeText(o.size);
    (void)dcc::EndpointText(o.address, o.port);
  }
  CheckName(dcc::SafeOfferedName(text));

  // The same bytes as a server line: the request inside it parses the same way.
  const std::string_view request = dcc::CtcpRequestOf(text);
  if (request.size() > text.size()) std::abort();
  (void)dcc::ParseOffer(request, scope);
  (void)dcc::SenderOf(text);
  return 0;
}
