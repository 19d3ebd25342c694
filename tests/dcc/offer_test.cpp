// DCC offers as peers send them: every kind's wire form, the forms that ask the receiver to listen,
// and the hostile ones, each refused with its reason before anything could be opened.
#include "dcc/offer.h"

#include <gtest/gtest.h>

#include <string>

namespace vanta::dcc {
namespace {

// A public server scope, under which offers naming local or private targets are refused.
constexpr AddressScope kPublicServer = AddressScope::kPublic;

// Offers that are accepted, with what they must say.
struct Good {
  // The CTCP text as received, with or without the \x01 delimiters.
  std::string request;
  OfferKind kind;
  OfferForm form;
  std::string name;     // file name after making it safe ("" for none)
  std::string address;  // numeric text
  // 0 for the forms that ask the receiver to listen and for kinds that carry no port.
  uint16_t port;
  uint32_t size;        // size, or position for the resume family
  // The passive token if the offer has one, otherwise the trailing extra field.
  std::string token_or_extra;
};

TEST(DccOffer, EveryKindInItsWireForm) {
  const Good cases[] = {
      {"DCC SEND x.txt 3232235521 5000 1200", OfferKind::kSend, OfferForm::kDirect, "x.txt", "192.168.0.1", 5000, 1200, ""},
      // The dotted form gives the same target as the number.
      {"DCC SEND x.txt 192.168.0.1 5000 1200", OfferKind::kSend, OfferForm::kDirect, "x.txt", "192.168.0.1", 5000, 1200, ""},
      {"DCC TSEND a.bin 16909060 1025 0", OfferKind::kTSend, OfferForm::kDirect, "a.bin", "1.2.3.4", 1025, 0, ""},
      {"DCC CSEND a.bin 16909060 2000 4294967295 77", OfferKind::kCSend, OfferForm::kDirect, "a.bin", "1.2.3.4", 2000,
       4294967295u, ""},
      {"DCC SEND \"my file.txt\" 16909060 5000 10", OfferKind::kSend, OfferForm::kDirect, "my file.txt", "1.2.3.4", 5000,
       10, ""},
      // A name with blanks that is not quoted: the fields are the last words.
      {"DCC SEND my file.txt 16909060 5000 10", OfferKind::kSend, OfferForm::kDirect, "my file.txt", "1.2.3.4", 5000, 10,
       ""},
      {"DCC SEND x.txt 2001:db8::7 5000 10", OfferKind::kSend, OfferForm::kDirect, "x.txt", "2001:db8::7", 5000, 10, ""},
      // The indirect offer: address 0 and port 0.
      {"DCC SEND x.txt 0 0 10", OfferKind::kSend, OfferForm::kIndirect, "x.txt", "0.0.0.0", 0, 10, ""},
      // The passive form of irssi, WeeChat and HexChat: port 0 and a token, also with a quoted name.
      {"DCC SEND x.txt 16909060 0 10 42", OfferKind::kSend, OfferForm::kPassive, "x.txt", "1.2.3.4", 0, 10, "42"},
      {"DCC SEND \"a b.txt\" 16909060 0 10 7", OfferKind::kSend, OfferForm::kPassive, "a b.txt", "1.2.3.4", 0, 10, "7"},
      {"DCC SEND a b.txt 16909060 0 10 7", OfferKind::kSend, OfferForm::kPassive, "a b.txt", "1.2.3.4", 0, 10, "7"},
      {"DCC CHAT chat 16909060 5000", OfferKind::kChat, OfferForm::kDirect, "", "1.2.3.4", 5000, 0, ""},
      {"DCC CHAT chat 16909060 5000 30", OfferKind::kChat, OfferForm::kDirect, "", "1.2.3.4", 5000, 0, "30"},
      {"DCC CHAT CHAT 16909060 0 99", OfferKind::kChat, OfferForm::kPassive, "", "1.2.3.4", 0, 0, "99"},
      {"DCC CHAT chat ::ffff:1.2.3.4 5000", OfferKind::kChat, OfferForm::kDirect, "", "::ffff:1.2.3.4", 5000, 0, ""},
      {"DCC SECURECHAT chat 16909060 5000 crypt.so", OfferKind::kSecureChat, OfferForm::kDirect, "", "1.2.3.4", 5000, 0,
       "crypt.so"},
      {"DCC SSLCHAT chat 16909060 5000 ", OfferKind::kSslChat, OfferForm::kDirect, "", "1.2.3.4", 5000, 0, ""},
      {"DCC ACTIVEXCHAT chat 16909060 5000 {ABC}", OfferKind::kActiveXChat, OfferForm::kDirect, "", "1.2.3.4", 5000, 0,
       "{ABC}"},
      {"DCC CHESS chat 16909060 5000 ", OfferKind::kChess, OfferForm::kDirect, "", "1.2.3.4", 5000, 0, ""},
      {"DCC REVERSI chat 16909060 5000 ", OfferKind::kReversi, OfferForm::kDirect, "", "1.2.3.4", 5000, 0, ""},
      {"DCC MTALK chat 16909060 ", OfferKind::kMTalk, OfferForm::kDirect, "", "1.2.3.4", 0, 0, ""},
      {"DCC MWY chat 16909060 ", OfferKind::kMwy, OfferForm::kDirect, "", "1.2.3.4", 0, 0, ""},
      {"DCC RESUME x.txt 5000 1024", OfferKind::kResume, OfferForm::kDirect, "x.txt", "", 5000, 1024, ""},
      {"DCC TRESUME \"x y.txt\" 5000 1", OfferKind::kTResume, OfferForm::kDirect, "x y.txt", "", 5000, 1, ""},
      {"DCC TFIX x.txt 5000 0", OfferKind::kTFix, OfferForm::kDirect, "x.txt", "", 5000, 0, ""},
      {"DCC ACCEPT file.ext 5000 1024", OfferKind::kAccept, OfferForm::kDirect, "file.ext", "", 5000, 1024, ""},
      {"DCC TACCEPT x.txt 5000 1024", OfferKind::kTAccept, OfferForm::kDirect, "x.txt", "", 5000, 1024, ""},
      {"DCC TFIXACCEPT x.txt 5000 1024", OfferKind::kTFixAccept, OfferForm::kDirect, "x.txt", "", 5000, 1024, ""},
      {"DCC RESUME x.txt 0 1024 42", OfferKind::kResume, OfferForm::kPassive, "x.txt", "", 0, 1024, "42"},
      {"DCC INDIRECT 16909060 4000", OfferKind::kIndirect, OfferForm::kDirect, "", "1.2.3.4", 4000, 0, ""},
      // Case of the words, the delimiters and runs of blanks do not matter.
      {"\x01" "dcc send x.txt  16909060   5000 3\x01", OfferKind::kSend, OfferForm::kDirect, "x.txt", "1.2.3.4", 5000, 3, ""},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.request);
    // (A server on loopback lets every address through: the scope rule has its own test.)
    const ParsedOffer p = ParseOffer(c.request, AddressScope::kLoopback);
    // On failure, the text of the refusal reason is printed.
    ASSERT_TRUE(p.ok()) << RefusalText(p.refusal);
    const Offer& o = p.offer;
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.form, c.form);
    EXPECT_EQ(o.file_name, c.name);
    EXPECT_EQ(o.address.text, c.address);
    EXPECT_EQ(o.port, c.port);
    // The resume-line kinds carry a position where the other kinds carry a size, so one expected
    // number covers both.
    EXPECT_EQ(IsResumeLine(o.kind) ? o.position : o.size, c.size);
    // The token is checked when present; the cases that expect extra have no token.
    EXPECT_EQ(o.token.empty() ? o.extra : o.token, c.token_or_extra);
  }
}

TEST(DccOffer, CsendKeepsItsCompressedSize) {
  // The size 900 and the fifth field, 450, are kept side by side.
  const ParsedOffer p = ParseOffer("DCC CSEND a.bin 16909060 2000 900 450", kPublicServer);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.offer.size, 900u);
  EXPECT_EQ(p.offer.compressed_size, 450u);
}

// A refused request and the reason it must give.
struct Bad {
  std::string request;
  Refusal why;
};

TEST(DccOffer, HostileOffersAreRefusedWithTheirReason) {
  // Each line is meant to trip one check, and where a line could fail several, the expected reason
  // shows which one comes first. Address 0 with port 5000 is refused, while 0 0 is the accepted
  // indirect form. Port 0 without a token is refused, while port 0 with a token is passive.
  // 4294967296 does not fit an address, while 4294967295 parses and is refused as broadcast. The
  // NUL case passes its length, 28, because a plain C string would end at the NUL.
  const Bad cases[] = {
      {"PING 1", Refusal::kNotDcc},
      {"DCC", Refusal::kMissingField},
      {"DCC FROB x", Refusal::kUnknownKind},
      {"DCC SEND x.txt " + std::string(5000, '1') + " 5000 1", Refusal::kTooLong},
      {std::string("DCC SEND x\0y 16909060 5000 1", 28), Refusal::kControlBytes},
      {"DCC SEND x\ty 16909060 5000 1", Refusal::kControlBytes},
      {"DCC SEND x\x1b[2Jy 16909060 5000 1", Refusal::kControlBytes},
      // Missing fields.
      {"DCC SEND", Refusal::kMissingField},
      {"DCC SEND x.txt", Refusal::kMissingField},
      {"DCC SEND x.txt 16909060 5000", Refusal::kMissingField},
      {"DCC CSEND x.txt 16909060 5000 10", Refusal::kMissingField},
      {"DCC CHAT chat 16909060", Refusal::kMissingField},
      {"DCC MTALK chat", Refusal::kMissingField},
      {"DCC RESUME x.txt 5000", Refusal::kMissingField},
      {"DCC INDIRECT 16909060", Refusal::kMissingField},
      {"DCC SEND \"x.txt 16909060 5000 1", Refusal::kUnterminatedQuote},
      // Names.
      {"DCC SEND \"\" 16909060 5000 1", Refusal::kBadFileName},
      {"DCC SEND . 16909060 5000 1", Refusal::kBadFileName},
      {"DCC SEND .. 16909060 5000 1", Refusal::kBadFileName},
      {"DCC SEND ../.. 16909060 5000 1", Refusal::kBadFileName},
      {"DCC SEND dir/ 16909060 5000 1", Refusal::kBadFileName},
      {"DCC SEND ...--- 16909060 5000 1", Refusal::kBadFileName},
      // Addresses.
      {"DCC SEND x.txt host.example 5000 1", Refusal::kBadAddress},
      {"DCC SEND x.txt 4294967296 5000 1", Refusal::kBadAddress},
      {"DCC SEND x.txt 1.2.3 5000 1", Refusal::kBadAddress},
      {"DCC SEND x.txt 1:2:3 5000 1", Refusal::kBadIPv6},
      {"DCC SEND x.txt fe80::1%eth0 5000 1", Refusal::kBadIPv6},
      {"DCC CHAT chat ::: 5000", Refusal::kBadIPv6},
      {"DCC SEND x.txt 0 5000 1", Refusal::kAddressZero},
      {"DCC CHAT chat 0 5000", Refusal::kAddressZero},
      {"DCC CHAT chat :: 5000", Refusal::kAddressZero},
      {"DCC MTALK chat 0", Refusal::kAddressZero},
      {"DCC SEND x.txt 4294967295 5000 1", Refusal::kBroadcast},
      {"DCC SEND x.txt 224.0.0.1 5000 1", Refusal::kMulticast},
      {"DCC CHAT chat ff02::1 5000", Refusal::kMulticast},
      {"DCC SEND x.txt 240.0.0.1 5000 1", Refusal::kReservedAddress},
      {"DCC SEND x.txt 0.1.2.3 5000 1", Refusal::kReservedAddress},
      // Ports.
      {"DCC SEND x.txt 16909060 65536 1", Refusal::kBadPort},
      {"DCC SEND x.txt 16909060 -1 1", Refusal::kBadPort},
      {"DCC SEND x.txt 16909060 0 1", Refusal::kPortZero},
      {"DCC CHAT chat 16909060 0", Refusal::kPortZero},
      {"DCC SSLCHAT chat 16909060 0 7", Refusal::kPortZero},
      {"DCC RESUME x.txt 0 5", Refusal::kPortZero},
      {"DCC SEND x.txt 16909060 22 1", Refusal::kPrivilegedPort},
      {"DCC CHAT chat 16909060 1023", Refusal::kPrivilegedPort},
      {"DCC INDIRECT 16909060 25", Refusal::kPrivilegedPort},
      {"DCC CHESS chat 16909060 80 ", Refusal::kPrivilegedPort},
      // Sizes kept in 32 bits.
      {"DCC SEND x.txt 16909060 5000 4294967296", Refusal::kSizeTooLarge},
      {"DCC SEND x.txt 16909060 5000 99999999999999999999999", Refusal::kSizeTooLarge},
      {"DCC CSEND x.txt 16909060 5000 10 4294967296", Refusal::kSizeTooLarge},
      {"DCC RESUME x.txt 5000 4294967296", Refusal::kSizeTooLarge},
      {"DCC SEND x.txt 16909060 5000 1e6", Refusal::kBadNumber},
      {"DCC SEND x.txt 16909060 5000 -5", Refusal::kBadNumber},
      // The indirect form is IPv4 only.
      {"DCC SEND x.txt :: 0 1", Refusal::kIndirectNeedsIPv4},
      // An encryption library is a plain name, never a path.
      {"DCC SECURECHAT chat 16909060 5000 ../FILES/evil.so", Refusal::kBadLibraryName},
      {"DCC SECURECHAT chat 16909060 5000 /tmp/evil.so", Refusal::kBadLibraryName},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.request);
    const ParsedOffer p = ParseOffer(c.request, kPublicServer);
    // The text of the reason actually got is printed, not just its number.
    EXPECT_EQ(p.refusal, c.why) << "got: " << RefusalText(p.refusal);
    // Each expected reason has a non-empty text.
    EXPECT_FALSE(RefusalText(c.why).empty());
  }
}

// A peer must not make the client connect to the user's own machine or network, unless the server
// connection itself runs there.
TEST(DccOffer, LocalAddressesOnlyWhenTheServerIsLocalToo) {
  struct Case {
    std::string address;
    AddressScope server;
    bool accepted;
  };
  const Case cases[] = {
      {"2130706433", AddressScope::kPublic, false},  // 127.0.0.1
      {"127.0.0.1", AddressScope::kPrivate, false},
      {"127.0.0.1", AddressScope::kLoopback, true},
      {"::1", AddressScope::kPublic, false},
      {"::1", AddressScope::kLoopback, true},
      {"::ffff:127.0.0.1", AddressScope::kPublic, false},
      {"10.0.0.5", AddressScope::kPublic, false},
      {"172.16.1.1", AddressScope::kPublic, false},
      {"172.32.1.1", AddressScope::kPublic, true},
      {"3232235521", AddressScope::kPublic, false},  // 192.168.0.1
      {"169.254.1.1", AddressScope::kPublic, false},
      {"100.64.0.1", AddressScope::kPublic, false},
      {"fd00::1", AddressScope::kPublic, false},
      {"fe80::1", AddressScope::kPublic, false},
      {"10.0.0.5", AddressScope::kPrivate, true},
      {"10.0.0.5", AddressScope::kLoopback, true},
      {"fd00::1", AddressScope::kPrivate, true},
      {"8.8.8.8", AddressScope::kPublic, true},
  };
  for (const Case& c : cases) {
    // Each address is tried in a send, a chat and an indirect offer, so the scope rule must hold
    // for all three.
    for (const std::string& form : {"DCC SEND x.txt " + c.address + " 5000 1", "DCC CHAT chat " + c.address + " 5000",
                                    "DCC INDIRECT " + c.address + " 5000"}) {
      // The scope is cast to int so the trace can print it.
      SCOPED_TRACE(form + " server scope " + std::to_string(static_cast<int>(c.server)));
      const ParsedOffer p = ParseOffer(form, c.server);
      EXPECT_EQ(p.refusal, c.accepted ? Refusal::kNone : Refusal::kLocalAddress) << RefusalText(p.refusal);
    }
  }
  // The forms that ask the receiver to listen name no target to connect to.
  EXPECT_TRUE(ParseOffer("DCC SEND x.txt 2130706433 0 1 5", AddressScope::kPublic).ok());
  // A private address with port 0 and a token passes even on a public server.
  EXPECT_TRUE(ParseOffer("DCC CHAT chat 10.1.1.1 0 5", AddressScope::kPublic).ok());
  // ScopeOfText classifies a server's address text; text that is not an address counts as public,
  // the strictest scope.
  EXPECT_EQ(ScopeOfText("127.0.0.1"), AddressScope::kLoopback);
  EXPECT_EQ(ScopeOfText("192.168.4.4"), AddressScope::kPrivate);
  EXPECT_EQ(ScopeOfText("not an address"), AddressScope::kPublic);
}

TEST(DccOffer, OfferedNamesAreMadeSafe) {
  struct Case {
    std::string offered, safe;
  };
  // Everything up to the last slash or backslash is dropped, then leading dots and dashes.
  // Direction marks and the other invisible marks listed here are removed, other control bytes
  // become underscores, and UTF-8 letters stay. A name with nothing left after these steps gives
  // an empty result.
  const Case cases[] = {
      {"x.txt", "x.txt"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"/etc/shadow", "shadow"},
      {".bashrc", "bashrc"},
      {"-rf", "rf"},
      {"..-.x", "x"},
      // Direction marks: "\u202Etxt.exe" shows as "exe.txt".
      {"a\xe2\x80\xaetxt.exe", "atxt.exe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9.txt", "x.txt"},
      {"a\xe2\x80\x8f" "b", "ab"},
      // Taking a mark out must not join the bytes around it into another.
      {"a\xe2\xe2\x80\xae\x80\xae" "b", "ab"},
      {"a\xd8\x9c" "b", "ab"},
      {"a\x01" "b", "a_b"},
      {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},  // UTF-8 letters stay
      {">3", ">3"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a/", ""},
      {"\xe2\x80\xae", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    EXPECT_EQ(SafeOfferedName(c.offered), c.safe);
  }
  // A 400-character name plus its extension is cut to at most 255 bytes.
  EXPECT_LE(SafeOfferedName(std::string(400, 'a') + ".txt").size(), 255u);

  // ParseOffer applies the same cleaning to the name, and name_changed records that the offered
  // name was altered.
  const ParsedOffer p = ParseOffer("DCC SEND ../../.ssh/authorized_keys 16909060 5000 1", kPublicServer);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.offer.file_name, "authorized_keys");
  EXPECT_TRUE(p.offer.name_changed);
}

TEST(DccOffer, LinePartsAndTexts) {
  const std::string line = ":bob!b@h PRIVMSG me :\x01" "DCC CHAT chat 16909060 5000\x01\r\n";
  EXPECT_EQ(CtcpRequestOf(line), "DCC CHAT chat 16909060 5000");
  EXPECT_EQ(SenderOf(line), "bob");
  // An unclosed \x01 still yields the request, up to the line end with the CRLF removed.
  EXPECT_EQ(CtcpRequestOf(":bob!b@h PRIVMSG me :\x01" "DCC CHAT unclosed\r\n"), "DCC CHAT unclosed");
  // Text without the \x01 delimiter, or a line that does not parse, yields an empty request.
  EXPECT_EQ(CtcpRequestOf(":bob!b@h PRIVMSG me :plain"), "");
  EXPECT_EQ(CtcpRequestOf("garbage"), "");

  struct Size {
    uint32_t bytes;
    std::string text;
  };
  // Sizes under 1024 are shown in bytes, singular for 1. Larger ones get one decimal in their
  // unit, e.g. 1258291 / 1048576 = 1.2 MB. 1048575 is one byte short of 1 MB but shows as 1.0 MB,
  // not 1024.0 KB, while 1022 · 1024 stays 1022.0 KB.
  for (const Size& s : {Size{0, "0 bytes"}, Size{1, "1 byte"}, Size{1023, "1023 bytes"}, Size{1024, "1.0 KB"},
                        Size{1258291, "1.2 MB"}, Size{1048575, "1.0 MB"}, Size{1022 * 1024, "1022.0 KB"}, Size{4294967295u, "4.0 GB"}})
    EXPECT_EQ(SizeText(s.bytes), s.text);

  Address a;
  Refusal why = Refusal::kNone;
  // An IPv6 endpoint is bracketed, so the port's colon is kept apart from those of the address.
  ASSERT_TRUE(ParseAddress("::1", &a, &why));
  EXPECT_EQ(EndpointText(a, 5000), "[::1]:5000");
  // The 32-bit decimal form comes back as dotted text with the port after a colon.
  ASSERT_TRUE(ParseAddress("3232235521", &a, &why));
  EXPECT_EQ(EndpointText(a, 5000), "192.168.0.1:5000");
}

}  // namespace
}  // namespace vanta::dcc
