// The "$h" and "\x" codecs, and the script value escapes built on the second, on arbitrary bytes.
// Input layout: byte 0 chooses which bytes the partial escaping below escapes (a byte is escaped
// when bit (its position mod 8) of byte 0 is set); the rest is the text.
// Checks: decoding never grows a text; every encoder's output decodes back to the text it was given
// (for stored texts: when the text itself holds no "$h", the one case the format cannot tell apart).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/value.h"
#include "text/escapes.h"

namespace {

using namespace vanta::text;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned mask = data[0];
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

  // "$h": stored texts.
  const std::string decoded = DecodeStoredText(in);
  Check(decoded.size() <= in.size());
  const std::string stored = EncodeStoredText(in);
  for (char c : stored) Check(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n');
  if (in.find("$h") == std::string_view::npos) Check(DecodeStoredText(stored) == in);

  // "\x": command lines. Every byte escaped, or (in a text without backslashes) any choice of bytes.
  Check(DecodeHexEscapes(in).size() <= in.size());
  std::string all, some;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    AppendHexEscape(all, c);
    if (mask & (1u << (i % 8))) AppendHexEscape(some, c);
    else some += in[i];
  }
  Check(DecodeHexEscapes(all) == in);
  if (in.find('\\') == std::string_view::npos) Check(DecodeHexEscapes(some) == in);
  // Text kept for one more decoding comes back as it was.
  Check(DecodeHexEscapes(KeepHexEscapes(in)) == in);

  // Script values: text from someone else, escaped and decoded again, is the same text.
  std::string foreign(in);
  vanta::script::EscapeArgumentText(foreign, (mask & 1) != 0, vanta::script::Escaping::kForeign);
  std::string value;
  vanta::script::AppendEscapedValue(value, in);
  vanta::script::DecodeValueEscapes(foreign);
  vanta::script::DecodeValueEscapes(value);
  Check(foreign == in);
  Check(value == in);
  return 0;
}
