/*
 * Reads a DCC offer from the text of a CTCP request and decides whether the client may act on it.
 * ParseOffer strips the request and picks the kind from kKinds. It then splits the rest by kind:
 * file offers and the resume family go through SplitNamed, the others are read as plain words.
 * Addresses go through ParseAddress, and CheckTarget weighs the address class from Classify, the
 * port and the address's scope against the server's. The first failing check returns the partly
 * filled offer with its Refusal, and RefusalText turns that into words. SenderOf, CtcpRequestOf,
 * SafeOfferedName, SizeText and EndpointText pull out or prepare values for display.
 */
#include "dcc/offer.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "platform/paths.h"
#include "text/ascii.h"

namespace vanta::dcc {

namespace {

struct KindEntry {
  std::string_view word;
  OfferKind kind;
};
// Each word appears once, so the case-insensitive lookup in ParseOffer matches at most one entry
// even though it does not stop at the first match.
constexpr KindEntry kKinds[] = {
    {"SEND", OfferKind::kSend},         {"TSEND", OfferKind::kTSend},
    {"CSEND", OfferKind::kCSend},       {"CHAT", OfferKind::kChat},
    {"SECURECHAT", OfferKind::kSecureChat}, {"SSLCHAT", OfferKind::kSslChat},
    {"ACTIVEXCHAT", OfferKind::kActiveXChat}, {"CHESS", OfferKind::kChess},
    {"REVERSI", OfferKind::kReversi},   {"MTALK", OfferKind::kMTalk},
    {"MWY", OfferKind::kMwy},           {"RESUME", OfferKind::kResume},
    {"TRESUME", OfferKind::kTResume},   {"TFIX", OfferKind::kTFix},
    {"ACCEPT", OfferKind::kAccept},     {"TACCEPT", OfferKind::kTAccept},
    {"TFIXACCEPT", OfferKind::kTFixAccept}, {"INDIRECT", OfferKind::kIndirect},
};

// What an address is, finer than its scope: the offer rules refuse some classes outright.
enum class Class { kZero, kBroadcast, kMulticast, kReserved, kLoopback, kPrivate, kPublic };

// Zero and the all-ones address are tested first, because the top-byte and top-nibble tests below
// would otherwise file them as reserved. Each mask test compares the address's leading bits with a
// fixed prefix; for example, 0x7F000001 reaches the loopback branch through its top byte.
Class ClassifyV4(uint32_t a) {
  if (a == 0) return Class::kZero;
  if (a == 0xFFFFFFFFu) return Class::kBroadcast;
  const uint32_t top = a >> 24;
  if (top == 0) return Class::kReserved;  // "this network"
  if (top == 127) return Class::kLoopback;
  if ((a & 0xF0000000u) == 0xE0000000u) return Class::kMulticast;
  if ((a & 0xF0000000u) == 0xF0000000u) return Class::kReserved;
  if (top == 10 || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u ||
      (a & 0xFFFF0000u) == 0xA9FE0000u || (a & 0xFFC00000u) == 0x64400000u)
    return Class::kPrivate;
  return Class::kPublic;
}

// Builds the address from four bytes, the first one most significant: the bytes 1, 2, 3, 4 at `at`
// give 0x01020304.
uint32_t V4Of(const std::array<uint8_t, 16>& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

Class Classify(const Address& a) {
  if (a.family == 4) return ClassifyV4(V4Of(a.bytes, 0));
  const auto& b = a.bytes;
  bool first_ten_zero = true;
  for (std::size_t i = 0; i < 10; ++i) first_ten_zero = first_ten_zero && b[i] == 0;
  if (first_ten_zero && b[10] == 0xFF && b[11] == 0xFF) return ClassifyV4(V4Of(b, 12));  // ::ffff:a.b.c.d
  // With twelve zero bytes, an all-zero address is zero and a final 1 is loopback; anything else
  // in this form is refused as reserved.
  if (first_ten_zero && b[10] == 0 && b[11] == 0) {
    const uint32_t low = V4Of(b, 12);
    if (low == 0) return Class::kZero;
    if (low == 1) return Class::kLoopback;
    return Class::kReserved;
  }
  if (b[0] == 0xFF) return Class::kMulticast;
  if ((b[0] & 0xFE) == 0xFC) return Class::kPrivate;                  // unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return Class::kPrivate;  // link local
  return Class::kPublic;
}

// Zero, broadcast, multicast and reserved all count as public here. Their refusals come from
// Classify in CheckTarget and ParseOffer, not from the scope.
AddressScope ScopeOf(Class c) {
  if (c == Class::kLoopback) return AddressScope::kLoopback;
  if (c == Class::kPrivate) return AddressScope::kPrivate;
  return AddressScope::kPublic;
}

// Empty is not all digits, so an empty number field is refused as kBadNumber.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal count of 32 bits: kBadNumber for anything but digits, kSizeTooLarge beyond 4294967295.
Refusal ParseU32(std::string_view s, uint32_t* out) {
  if (!AllDigits(s)) return Refusal::kBadNumber;
  uint64_t v = 0;
  for (char c : s) {
    // v is 64-bit and is checked after every digit, so it never goes past ten times the 32-bit
    // maximum plus 9. "4294967296" stops at its last digit with kSizeTooLarge; leading zeros are
    // accepted.
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return Refusal::kSizeTooLarge;
  }
  *out = static_cast<uint32_t>(v);
  return Refusal::kNone;
}

Refusal ParsePort(std::string_view s, uint16_t* out) {
  uint32_t v = 0;
  // Any number failure, a too-large one included, becomes kBadPort. Port 0 passes here because
  // passive and indirect offers carry it; CheckTarget refuses it otherwise.
  if (ParseU32(s, &v) != Refusal::kNone || v > 65535) return Refusal::kBadPort;
  *out = static_cast<uint16_t>(v);
  return Refusal::kNone;
}

// Splits on spaces only and drops empty words, so a run of blanks counts as one separator. The
// views point into `s` and are valid only while its text lives.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Rejoins words[from, to) with single spaces, so an unquoted name "a  b" comes back as "a b".
std::string Join(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out.append(words[i]);
  }
  return out;
}

// The checks for an address the client would connect to.
Refusal CheckTarget(const Address& a, uint16_t port, AddressScope server_scope) {
  // Address classes are refused first, then the port, then the scope. A loopback address passes
  // only when the server is on loopback too, and a private address passes unless the server is
  // public.
  switch (Classify(a)) {
    case Class::kZero: return Refusal::kAddressZero;
    case Class::kBroadcast: return Refusal::kBroadcast;
    case Class::kMulticast: return Refusal::kMulticast;
    case Class::kReserved: return Refusal::kReservedAddress;
    default: break;
  }
  if (port == 0) return Refusal::kPortZero;
  if (port < 1024) return Refusal::kPrivilegedPort;
  if (a.scope == AddressScope::kLoopback && server_scope != AddressScope::kLoopback) return Refusal::kLocalAddress;
  if (a.scope == AddressScope::kPrivate && server_scope == AddressScope::kPublic) return Refusal::kLocalAddress;
  return Refusal::kNone;
}

// An encryption library's name as a SECURECHAT offer gives it: a plain file name or nothing.
bool PlainLibraryName(std::string_view name) {
  // An empty name passes, since the library field may be absent.
  if (name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// The offer is returned with whatever fields were set before the failing check.
ParsedOffer Refuse(ParsedOffer p, Refusal r) {
  p.refusal = r;
  return p;
}

// The file kinds and the resume family: a name (maybe quoted, maybe unquoted with blanks), then
// `fields` fields, then an optional token where `token_allowed`. On success `out` holds exactly
// `fields` fields, or `fields` + 1 with the token last.
Refusal SplitNamed(std::string_view rest, std::size_t fields, bool token_allowed, std::size_t port_index,
                   std::string* name, std::vector<std::string_view>* out) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return Refusal::kMissingField;
  std::vector<std::string_view> words;
  // A quoted name is the text between the first two quotes, with no escapes. Words past the fields
  // are dropped, except that one more word is kept as the token when the port field at port_index
  // is "0".
  if (rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return Refusal::kUnterminatedQuote;
    *name = std::string(rest.substr(1, close - 1));
    words = Words(rest.substr(close + 1));
    if (words.size() < fields) return Refusal::kMissingField;
    const bool token = token_allowed && words.size() > fields && words[port_index] == "0";
    words.resize(fields + (token ? 1 : 0));
    *out = std::move(words);
    return Refusal::kNone;
  }
  words = Words(rest);
  // An unquoted name needs at least one word of its own before the fields.
  if (words.size() < fields + 1) return Refusal::kMissingField;
  const std::size_t n = words.size() - 1;  // words after the first word of the name
  if (n == fields) {
    *name = std::string(words[0]);
    out->assign(words.begin() + 1, words.end());
    return Refusal::kNone;
  }
  // More words than fields: either the passive form's token, or a name with blanks that was not
  // quoted. The passive form has port 0 in the last fields + 1 words.
  if (token_allowed && words[words.size() - (fields + 1) + port_index] == "0") {
    // In this branch n exceeds fields, so first is at least 1 and the name never comes out empty.
    const std::size_t first = words.size() - (fields + 1);
    *name = Join(words, 0, first);
    out->assign(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
    return Refusal::kNone;
  }
  const std::size_t first = words.size() - fields;
  *name = Join(words, 0, first);
  out->assign(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
  return Refusal::kNone;
}

// name_changed tells the caller the shown name differs from the offered one. The function returns
// false when sanitising left nothing.
bool SetName(Offer& o, std::string_view offered) {
  o.file_name = SafeOfferedName(offered);
  o.name_changed = o.file_name != offered;
  return !o.file_name.empty();
}

}  // namespace

// A linear search of kKinds; a kind missing from the table yields an empty word.
std::string_view KindWord(OfferKind kind) {
  for (const KindEntry& e : kKinds)
    if (e.kind == kind) return e.word;
  return "";
}

bool IsFileOffer(OfferKind k) { return k == OfferKind::kSend || k == OfferKind::kTSend || k == OfferKind::kCSend; }
// These are range tests on the enum's values: every kind declared from kChat to kMwy counts as
// chat, and every kind from kResume to kTFixAccept counts as a resume line.
bool IsChatOffer(OfferKind k) { return k >= OfferKind::kChat && k <= OfferKind::kMwy; }
bool IsResumeLine(OfferKind k) { return k >= OfferKind::kResume && k <= OfferKind::kTFixAccept; }
bool NeedsMissingProgram(OfferKind k) {
  return k == OfferKind::kChess || k == OfferKind::kReversi || k == OfferKind::kMTalk || k == OfferKind::kMwy ||
         k == OfferKind::kActiveXChat;
}

std::string_view RefusalText(Refusal r) {
  switch (r) {
    case Refusal::kNone: return "not refused";
    case Refusal::kNotDcc: return "not a DCC request";
    case Refusal::kUnknownKind: return "unknown DCC kind";
    case Refusal::kTooLong: return "the offer is too long";
    case Refusal::kControlBytes: return "the offer contains control bytes";
    case Refusal::kMissingField: return "a field of the offer is missing";
    case Refusal::kUnterminatedQuote: return "the file name's quote is not closed";
    case Refusal::kBadFileName: return "the file name is empty or not a plain name";
    case Refusal::kBadAddress: return "the address is not a valid IPv4 address";
    case Refusal::kBadIPv6: return "the address is not a valid IPv6 address";
    case Refusal::kAddressZero: return "the address is 0";
    case Refusal::kBroadcast: return "the address is the broadcast address";
    case Refusal::kMulticast: return "the address is a multicast address";
    case Refusal::kReservedAddress: return "the address is in a reserved range";
    case Refusal::kBadPort: return "the port is not a number from 0 to 65535";
    case Refusal::kPortZero: return "the port is 0";
    case Refusal::kPrivilegedPort: return "the port is below 1024";
    case Refusal::kBadNumber: return "a size or position is not a number";
    case Refusal::kSizeTooLarge: return "a size or position does not fit 32 bits (4 GiB or more)";
    case Refusal::kIndirectNeedsIPv4: return "an indirect offer needs an IPv4 address";
    case Refusal::kLocalAddress:
      return "the address is on this machine or a private network, and the server is not";
    case Refusal::kBadLibraryName: return "the encryption library is not a plain file name";
  }
  // Reached only for a value outside the enumerators.
  return "refused";
}

bool ParseAddress(std::string_view field, Address* out, Refusal* why) {
  Address a;
  // A colon marks the field as IPv6; a field without one is read as IPv4.
  if (field.find(':') != std::string_view::npos) {
    char buf[INET6_ADDRSTRLEN + 1] = {};
    in6_addr six{};
    // inet_pton needs a NUL-terminated string, so the field is copied into a zeroed buffer. A
    // field too long to leave room for the NUL is refused before the copy.
    if (field.size() >= sizeof buf) {
      *why = Refusal::kBadIPv6;
      return false;
    }
    std::memcpy(buf, field.data(), field.size());
    if (inet_pton(AF_INET6, buf, &six) != 1) {
      *why = Refusal::kBadIPv6;
      return false;
    }
    a.family = 6;
    std::memcpy(a.bytes.data(), &six, 16);
    char text[INET6_ADDRSTRLEN] = {};
    // The stored text is the canonical form written by inet_ntop, not the field as offered.
    inet_ntop(AF_INET6, &six, text, sizeof text);
    a.text = text;
  } else {
    uint32_t host = 0;
    // A bare decimal number is the whole address as one 32-bit value: "16909060" is 0x01020304,
    // stored as the bytes 1, 2, 3, 4. "0" gives the zero address that marks indirect offers.
    if (AllDigits(field)) {
      if (ParseU32(field, &host) != Refusal::kNone) {
        *why = Refusal::kBadAddress;
        return false;
      }
    } else {
      char buf[INET_ADDRSTRLEN + 1] = {};
      in_addr four{};
      if (field.size() >= sizeof buf) {
        *why = Refusal::kBadAddress;
        return false;
      }
      std::memcpy(buf, field.data(), field.size());
      if (inet_pton(AF_INET, buf, &four) != 1) {
        *why = Refusal::kBadAddress;
        return false;
      }
      // inet_pton leaves the address in network order; ntohl brings it to the same host-order
      // value that the decimal branch produces.
      host = ntohl(four.s_addr);
    }
    a.family = 4;
    a.bytes[0] = static_cast<uint8_t>(host >> 24);
    a.bytes[1] = static_cast<uint8_t>(host >> 16);
    a.bytes[2] = static_cast<uint8_t>(host >> 8);
    a.bytes[3] = static_cast<uint8_t>(host);
    // The text is rebuilt from the bytes, so both spellings show as dotted quads.
    a.text = std::to_string(a.bytes[0]) + "." + std::to_string(a.bytes[1]) + "." + std::to_string(a.bytes[2]) + "." +
             std::to_string(a.bytes[3]);
  }
  const Class c = Classify(a);
  a.scope = ScopeOf(c);
  // zero lets ParseOffer tell an indirect file offer apart without classifying the address again.
  a.zero = c == Class::kZero;
  *out = std::move(a);
  return true;
}

AddressScope ScopeOfText(std::string_view numeric) {
  Address a;
  Refusal why = Refusal::kNone;
  // An unreadable address counts as public, and with a public server CheckTarget refuses both
  // loopback and private targets.
  if (!ParseAddress(numeric, &a, &why)) return AddressScope::kPublic;
  return a.scope;
}

std::string SafeOfferedName(std::string_view offered) {
  // Nothing after a NUL and no directory part survive: "../../x.txt" keeps "x.txt", while "a/" or
  // ".." gives an empty name.
  offered = offered.substr(0, offered.find('\0'));
  const std::size_t sep = offered.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? offered : offered.substr(sep + 1);
  if (base.empty() || base == "." || base == "..") return "";
  // Direction marks and embeddings (U+200E, U+200F, U+202A..U+202E, U+2066..U+2069, U+061C) make a
  // shown name read other than it is ("txt.exe" shown as "exe.txt"): they go. Taking one out can
  // join the bytes around it into another, so the pass repeats until none is left.
  std::string clean(base);
  for (bool removed = true; removed;) {
    removed = false;
    std::string next;
    next.reserve(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
      const auto c = static_cast<unsigned char>(clean[i]);
      // The marks are matched as their UTF-8 byte sequences. The bounds tests keep a sequence cut
      // short at the end of the string from being read past it.
      if (c == 0xE2 && i + 2 < clean.size()) {
        const auto c1 = static_cast<unsigned char>(clean[i + 1]), c2 = static_cast<unsigned char>(clean[i + 2]);
        if ((c1 == 0x80 && (c2 == 0x8E || c2 == 0x8F || (c2 >= 0xAA && c2 <= 0xAE))) ||
            (c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9)) {
          i += 2;
          removed = true;
          continue;
        }
      }
      if (c == 0xD8 && i + 1 < clean.size() && static_cast<unsigned char>(clean[i + 1]) == 0x9C) {
        ++i;
        removed = true;
        continue;
      }
      next += clean[i];
    }
    clean = std::move(next);
  }
  // No leading dot (a hidden file), dash (read as an option by tools) or blank.
  const std::size_t start = clean.find_first_not_of(".- ");
  if (start == std::string::npos) return "";
  clean.erase(0, start);
  return platform::SanitizeName(clean);
}

// Below 1024 the exact count is shown; above that the value is divided by 1024 at most up to GB.
// 1536 gives "1.5 KB", and 4294967295, the largest input, gives "4.0 GB".
std::string SizeText(uint32_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KB", "MB", "GB"};
  double v = bytes / 1024.0;
  int unit = 0;
  while (v >= 1024.0 && unit < 2) {
    v /= 1024.0;
    ++unit;
  }
  // One decimal, rounded; a value that rounds up to 1024 of a unit is shown in the next one.
  auto tenths = static_cast<uint64_t>(v * 10.0 + 0.5);
  // 1048575 bytes is 1023.999 KB, which rounds to 10240 tenths. It therefore moves up to MB and
  // shows as "1.0 MB" instead of "1024.0 KB".
  if (tenths >= 10240 && unit < 2) {
    v /= 1024.0;
    ++unit;
    tenths = static_cast<uint64_t>(v * 10.0 + 0.5);
  }
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

std::string EndpointText(const Address& address, uint16_t port) {
  // Port 0 means there is no port to show. IPv6 is bracketed so its colons stay apart from the
  // port, as in "[::1]:5000".
  if (port == 0) return address.text;
  if (address.family == 6) return "[" + address.text + "]:" + std::to_string(port);
  return address.text + ":" + std::to_string(port);
}

std::string_view SenderOf(std::string_view line) {
  // The prefix is the first space-delimited word. For ":nick!user@host PRIVMSG ..." the result is
  // "nick"; a prefix without "!" gives the whole server name, and a line without a leading ":"
  // gives an empty view.
  std::string_view prefix = line.substr(0, line.find(' '));
  if (prefix.empty() || prefix[0] != ':') return {};
  prefix.remove_prefix(1);
  return prefix.substr(0, prefix.find('!'));
}

std::string_view CtcpRequestOf(std::string_view line) {
  // The first " :" begins the trailing text. Line ends are trimmed, then the text between the
  // leading \x01 and the next one (or the end) is returned. ":a!b@c PRIVMSG me :\x01DCC CHAT chat
  // 1 5000\x01\r\n" yields "DCC CHAT chat 1 5000".
  const std::size_t colon = line.find(" :");
  if (colon == std::string_view::npos) return {};
  std::string_view text = line.substr(colon + 2);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty() || text.front() != '\x01') return {};
  text.remove_prefix(1);
  return text.substr(0, text.find('\x01'));
}

ParsedOffer ParseOffer(std::string_view request, AddressScope server_scope) {
  ParsedOffer p;
  Offer& o = p.offer;
  // One \x01 is removed at each end. Any other \x01, like any control byte, is refused below, so
  // no field ever holds a tab or a line break.
  if (!request.empty() && request.front() == '\x01') request.remove_prefix(1);
  if (!request.empty() && request.back() == '\x01') request.remove_suffix(1);
  if (request.size() > kMaxOfferBytes) return Refuse(std::move(p), Refusal::kTooLong);
  for (char c : request)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Refuse(std::move(p), Refusal::kControlBytes);

  const std::vector<std::string_view> head = Words(request);
  if (head.empty() || !text::EqualsNoCase(head[0], "DCC")) return Refuse(std::move(p), Refusal::kNotDcc);
  if (head.size() < 2) return Refuse(std::move(p), Refusal::kMissingField);
  bool known = false;
  for (const KindEntry& e : kKinds)
    if (text::EqualsNoCase(head[1], e.word)) {
      o.kind = e.kind;
      known = true;
    }
  if (!known) return Refuse(std::move(p), Refusal::kUnknownKind);
  // The text after the kind word (the words are views into the request).
  std::string_view rest = request.substr(static_cast<std::size_t>(head[1].data() - request.data()) + head[1].size());

  std::vector<std::string_view> f;
  std::string offered_name;
  Refusal r = Refusal::kNone;

  if (IsFileOffer(o.kind)) {
    const bool csend = o.kind == OfferKind::kCSend;
    // CSEND carries four fields (address, port, size, compressed size) and no token. SEND and
    // TSEND carry three fields plus an optional token, recognised by "0" in field 1.
    r = SplitNamed(rest, csend ? 4 : 3, !csend, 1, &offered_name, &f);
    if (r != Refusal::kNone) return Refuse(std::move(p), r);
    if (!SetName(o, offered_name)) return Refuse(std::move(p), Refusal::kBadFileName);
    if (!ParseAddress(f[0], &o.address, &r)) return Refuse(std::move(p), r);
    if ((r = ParsePort(f[1], &o.port)) != Refusal::kNone) return Refuse(std::move(p), r);
    if ((r = ParseU32(f[2], &o.size)) != Refusal::kNone) return Refuse(std::move(p), r);
    if (csend && (r = ParseU32(f[3], &o.compressed_size)) != Refusal::kNone) return Refuse(std::move(p), r);
    if (!csend && f.size() > 3) o.token = std::string(f[3]);
    // Port 0 with a token is passive, and port 0 with the zero address is indirect and must be
    // IPv4. Every other offer, port 0 without either included, is checked as a connection target,
    // and that check refuses port 0.
    if (o.port == 0 && !o.token.empty()) {
      o.form = OfferForm::kPassive;
    } else if (o.port == 0 && o.address.zero) {
      if (o.address.family != 4) return Refuse(std::move(p), Refusal::kIndirectNeedsIPv4);
      o.form = OfferForm::kIndirect;
    } else if ((r = CheckTarget(o.address, o.port, server_scope)) != Refusal::kNone) {
      return Refuse(std::move(p), r);
    }
    return p;
  }

  if (IsResumeLine(o.kind)) {
    r = SplitNamed(rest, 2, true, 0, &offered_name, &f);
    if (r != Refusal::kNone) return Refuse(std::move(p), r);
    // The name only says which file; the port and position decide. It is still made safe to show.
    if (!SetName(o, offered_name)) o.file_name.clear();
    if ((r = ParsePort(f[0], &o.port)) != Refusal::kNone) return Refuse(std::move(p), r);
    if ((r = ParseU32(f[1], &o.position)) != Refusal::kNone) return Refuse(std::move(p), r);
    if (f.size() > 2) o.token = std::string(f[2]);
    // Port 0 is accepted only in the passive form, with a token.
    if (o.port == 0 && o.token.empty()) return Refuse(std::move(p), Refusal::kPortZero);
    if (o.port == 0) o.form = OfferForm::kPassive;
    return p;
  }

  f = Words(rest);
  // Indirect offers hold only an address and a port, and they always go through CheckTarget, so
  // port 0 is refused.
  if (o.kind == OfferKind::kIndirect) {
    if (f.size() < 2) return Refuse(std::move(p), Refusal::kMissingField);
    if (!ParseAddress(f[0], &o.address, &r)) return Refuse(std::move(p), r);
    if ((r = ParsePort(f[1], &o.port)) != Refusal::kNone) return Refuse(std::move(p), r);
    if ((r = CheckTarget(o.address, o.port, server_scope)) != Refusal::kNone) return Refuse(std::move(p), r);
    return p;
  }

  // The chat, game, voice and conference kinds: "chat", the address, then the port (not for the
  // voice call and the conference), then the extra field.
  const bool with_port = o.kind != OfferKind::kMTalk && o.kind != OfferKind::kMwy;
  if (f.size() < (with_port ? 3u : 2u)) return Refuse(std::move(p), Refusal::kMissingField);
  if (!ParseAddress(f[1], &o.address, &r)) return Refuse(std::move(p), r);
  // Voice and conference offers have no port, so only the address classes are checked, with no
  // scope test.
  if (!with_port) {
    switch (Classify(o.address)) {
      case Class::kZero: return Refuse(std::move(p), Refusal::kAddressZero);
      case Class::kBroadcast: return Refuse(std::move(p), Refusal::kBroadcast);
      case Class::kMulticast: return Refuse(std::move(p), Refusal::kMulticast);
      case Class::kReserved: return Refuse(std::move(p), Refusal::kReservedAddress);
      default: return p;
    }
  }
  if ((r = ParsePort(f[2], &o.port)) != Refusal::kNone) return Refuse(std::move(p), r);
  if (f.size() > 3) o.extra = std::string(f[3]);
  // An absent library field leaves extra empty, which passes; a present one must be a plain file
  // name.
  if (o.kind == OfferKind::kSecureChat && !PlainLibraryName(o.extra)) return Refuse(std::move(p), Refusal::kBadLibraryName);
  // A kChat offer with port 0 and an extra field is passive. The extra field becomes its token,
  // and no target check applies.
  if (o.kind == OfferKind::kChat && o.port == 0 && !o.extra.empty()) {
    o.form = OfferForm::kPassive;
    o.token = o.extra;
    return p;
  }
  if ((r = CheckTarget(o.address, o.port, server_scope)) != Refusal::kNone) return Refuse(std::move(p), r);
  return p;
}

}  // namespace vanta::dcc
