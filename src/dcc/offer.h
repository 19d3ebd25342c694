// DCC offers and handshake lines as values: what a peer's "\x01DCC ...\x01" request says, checked
// before anything is opened.
//
// Pure code: no sockets, no settings, no windows. The caller supplies what it knows of the server
// connection (its address scope) and gets back either an offer whose every field is safe to show
// and to act on, or a named refusal with a text to show. Every offer is hostile input: a port,
// an address, a size and a file name are each checked, and a peer cannot make the client connect
// to the user's own machine or network unless the server connection itself runs there.
//
// Wire forms handled (fields separated by blanks; the file name may be in double quotes):
//   SEND|TSEND <name> <address> <port> <size> [<token>]
//   CSEND <name> <address> <port> <size> <compressed size>
//   CHAT|SECURECHAT|SSLCHAT|ACTIVEXCHAT chat <address> <port> [<extra>]
//   CHESS|REVERSI chat <address> <port>
//   MTALK|MWY chat <address>
//   RESUME|TRESUME|TFIX|ACCEPT|TACCEPT|TFIXACCEPT <name> <port> <position> [<token>]
//   INDIRECT <address> <port>
// The address is an IPv4 address as one decimal number in host order, dotted IPv4 text or an IPv6
// literal. Two forms ask the receiver to listen instead of connecting: the indirect file offer
// (address "0" and port "0") and the passive form other clients use behind NAT (port "0" and a
// token: the last field of a SEND or TSEND, the extra field of a chat).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vanta::dcc {

enum class OfferKind {
  kSend,
  kTSend,
  kCSend,
  kChat,
  kSecureChat,
  kSslChat,
  kActiveXChat,
  kChess,
  kReversi,
  kMTalk,
  kMwy,
  kResume,
  kTResume,
  kTFix,
  kAccept,
  kTAccept,
  kTFixAccept,
  kIndirect,
};

// The kind's word on the wire ("SEND", "SSLCHAT", ...).
std::string_view KindWord(OfferKind kind);
bool IsFileOffer(OfferKind kind);   // SEND, TSEND, CSEND
bool IsChatOffer(OfferKind kind);   // the chat, game, voice and conference kinds
bool IsResumeLine(OfferKind kind);  // RESUME ... TFIXACCEPT
// Kinds that need an outside program this system does not have: chess, reversi, the voice call,
// the conference program, ActiveX controls.
bool NeedsMissingProgram(OfferKind kind);

// How the connection would be made.
enum class OfferForm {
  kDirect,    // the offerer listens on address:port; the receiver connects
  kIndirect,  // address "0", port "0": the receiver listens and answers with "DCC INDIRECT"
  kPassive,   // port "0" plus a token: the receiver listens and answers with an offer carrying the token
};

// Where an address lies, for the rule that keeps peers away from the user's own machine and network.
enum class AddressScope {
  kPublic,
  kPrivate,   // 10/8, 172.16/12, 192.168/16, 169.254/16, 100.64/10, fc00::/7, fe80::/10
  kLoopback,  // 127/8, ::1
};

// Why an offer was refused. kNone: it was not.
enum class Refusal {
  kNone,
  kNotDcc,              // the text is not a DCC request
  kUnknownKind,         // a kind word this client does not know
  kTooLong,             // longer than kMaxOfferBytes
  kControlBytes,        // a NUL or another control byte inside the request
  kMissingField,        // a field the kind needs is missing
  kUnterminatedQuote,   // a quoted file name without its closing quote
  kBadFileName,         // empty, ".", "..", or nothing left once made safe
  kBadAddress,          // not a number, dotted IPv4 text or an IPv6 literal
  kBadIPv6,             // contains ":" but is no IPv6 literal
  kAddressZero,         // 0.0.0.0 or :: outside the indirect form
  kBroadcast,           // 255.255.255.255
  kMulticast,           // 224/4, ff00::/8
  kReservedAddress,     // 0/8, 240/4 and the like: nothing a peer listens on
  kBadPort,             // not a number from 0 to 65535
  kPortZero,            // port 0 outside the indirect and passive forms
  kPrivilegedPort,      // below 1024
  kBadNumber,           // a size, position or time-out that is not a decimal number
  kSizeTooLarge,        // a size or position beyond 32 bits
  kIndirectNeedsIPv4,   // an indirect form with an IPv6 address
  kLocalAddress,        // loopback or private range while the server connection is not
  kBadLibraryName,      // a SECURECHAT library that is not a plain file name
};

// The text shown for a refusal ("the port 80 is below 1024" is said by the caller with the port;
// this is the general reason, lower case, no full stop).
std::string_view RefusalText(Refusal r);

// Longest request text accepted (the IRC line limit with room to spare).
inline constexpr std::size_t kMaxOfferBytes = 1024;

struct Address {
  int family = 0;                    // 4 or 6; 0 = none (the voice and conference kinds send one)
  std::array<uint8_t, 16> bytes{};   // network order; IPv4 in the first four
  std::string text;                  // numeric text ("192.168.0.1", "::1")
  AddressScope scope = AddressScope::kPublic;
  bool zero = false;                 // 0.0.0.0 or :: (allowed in the indirect and passive forms)
};

// One offer or handshake line, checked. Fields a kind does not carry stay at their defaults.
struct Offer {
  OfferKind kind = OfferKind::kSend;
  OfferForm form = OfferForm::kDirect;
  std::string file_name;       // made safe (SafeOfferedName); the files and the resume family
  bool name_changed = false;   // the safe name differs from what was offered
  Address address;
  uint16_t port = 0;
  uint32_t size = 0;             // SEND/TSEND/CSEND
  uint32_t compressed_size = 0;  // CSEND
  uint32_t position = 0;         // the resume family
  std::string extra;   // a chat's last field: time-out, encryption library, class identifier
  std::string token;   // the passive form's token
};

struct ParsedOffer {
  Offer offer;
  Refusal refusal = Refusal::kNone;
  bool ok() const { return refusal == Refusal::kNone; }
};

// Parses a CTCP request's text between its delimiters ("DCC SEND x.txt 3232235521 5000 1200"; a
// leading or trailing "\x01" is taken off). `server_scope` is the scope of the address the server
// connection runs to: offers naming a loopback address are accepted only when that is loopback
// too, and private-range ones only when it is loopback or private.
ParsedOffer ParseOffer(std::string_view request, AddressScope server_scope);

// The CTCP request inside a raw server line (":bob!b@h PRIVMSG me :\x01DCC ...\x01\r\n"): the
// text after the first " :" and its "\x01", up to the closing "\x01" or the line end. Empty when the
// line carries none.
std::string_view CtcpRequestOf(std::string_view line);
// The sender's nick: the prefix without its ":" up to "!".
std::string_view SenderOf(std::string_view line);

// An address field as peers send it: a host-order number, dotted IPv4 text or an IPv6 literal.
// Only parses and classifies; the offer rules (zero, broadcast, scope) are ParseOffer's.
bool ParseAddress(std::string_view field, Address* out, Refusal* why);
// The scope of numeric address text (the server connection's peer, for instance); kPublic for
// anything that does not parse.
AddressScope ScopeOfText(std::string_view numeric);

// A file name from a peer made safe to show and to use inside a folder: the part after the last
// "/" or "\", without right-to-left and other direction marks, control bytes as "_", leading dots
// and dashes dropped, at most 255 bytes. Empty when nothing usable is left or the name was empty,
// "." or "..": such an offer is refused.
std::string SafeOfferedName(std::string_view offered);

// A byte count as people read it: "900 bytes", "12.5 KB", "1.2 MB", "3.9 GB" (units of 1024).
std::string SizeText(uint32_t bytes);
// "1.2.3.4:5000", "[::1]:5000"; the address alone when the port is 0.
std::string EndpointText(const Address& address, uint16_t port);

}  // namespace vanta::dcc
