// The code walker, StripCodes and the text view model, without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "output/strip_codes.h"
#include "output/text_codes.h"
#include "output/text_view.h"

namespace vanta::output {
namespace {

// The colour each walked line starts with; Describe leaves "c=" out for it, so plain text shows as
// a bare "[text]".
constexpr uint32_t kRequest = 0x123456;
// The line background each walked line starts with and the walker's reset background; Describe
// leaves "bg=" out for it.
constexpr uint32_t kLineBg = 0xFFFFFF;

// Formats the low 24 bits as six upper-case hex digits; the 8-byte buffer holds the six digits and
// the terminating NUL.
std::string Hex6(uint32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%06X", v & 0xFFFFFF);
  return b;
}

// Runs as "[text|attributes]" listing only what differs from the line's defaults.
std::string Describe(const TextView& view) {
  std::string out;
  for (const auto& r : view.Runs()) {
    // Each run opens with its text, and attributes follow after "|" only when at least one differs
    // from the line's defaults.
    out += "[" + r.text;
    std::string a;
    const auto& f = r.format;
    if (f.bold) a += " b";
    if (f.italic) a += " i";
    if (f.strikeout) a += " s";
    if (f.link) a += " link";
    if (f.underline == Underline::Single) a += " u1";
    if (f.underline == Underline::Dotted) a += " u2";
    if (f.underline == Underline::Double) a += " u3";
    if (f.colour != kRequest) a += " c=" + Hex6(f.colour);
    if (f.background != kLineBg) a += " bg=" + Hex6(f.background);
    if (f.no_background) a += " nobg";
    // Height shows only when it is not CharFormat::kDefaultHeight, so "\x19" "5" shows as "h=15"
    // and no size code shows nothing.
    if (f.height != CharFormat::kDefaultHeight) a += " h=" + std::to_string(f.height);
    // Font index 0 is the default font and is left out; any other index is looked up in the view
    // to print the face name.
    if (f.font != 0) a += " font=" + view.Font(f.font).face;
    if (r.kind != RunKind::Text) a += " object";
    // Every attribute was added with a leading space, so substr(1) drops only the first one.
    if (!a.empty()) out += "|" + a.substr(1);
    out += "]";
  }
  return out;
}

// Beeps are counted in a global that CountBeep increments; the test that checks it sets it to zero
// first.
int g_beeps = 0;
void CountBeep() { ++g_beeps; }

// Defaults give a normal line (mode 0) with no ignore bits set, so every code takes effect. The
// reset colour 0x00AA00 differs from kRequest, so a reset to it shows up as "c=00AA00".
struct WalkSetup {
  uint32_t ignore = 0;
  int mode = 0;
  uint32_t background = kLineBg;
  uint32_t reset_colour = 0x00AA00;
};

// Each call walks into a fresh TextView, so no format or run carries over from one case to the
// next.
std::string Walk(std::string_view line, const WalkSetup& s = {}, const MarkupHandler* markup = nullptr) {
  TextView view;
  LineFormat f;
  f.colour = kRequest;
  f.background = s.background;
  WalkOptions o;
  o.ignore = s.ignore;
  o.request_colour = kRequest;
  o.reset_colour = s.reset_colour;
  o.reset_background = kLineBg;
  o.mode = s.mode;
  o.beep = &CountBeep;
  // WalkLine takes the view, the line, the line's starting format and the options; a null markup
  // handler leaves every code to the built-in handling.
  WalkLine(view, line, f, o, markup);
  return Describe(view);
}

// "w" (width) font data: pairs giving the 60-byte record; face "Mono" at byte 28.
std::string FontCode(std::string_view face) {
  std::string data;
  // The record starts with 28 bytes of value 0, and the face name begins at byte 28.
  for (int i = 0; i < 28; ++i) data += "0 ";  // byte 0 (' ' - 32)
  for (char c : face) data += std::string("x") + c;
  data += "0 ";  // NUL
  std::string code = "\x05";
  // The length byte counts the pair-encoded data. For "Mono" that is 28*2 + 4*2 + 2 = 66.
  code += static_cast<char>(data.size());
  return code + data;
}

TEST(CodeWalker, EveryCodeWithItsIgnoreSwitch) {
  const std::string font = FontCode("Mono");
  struct Case {
    const char* what;
    std::string line;
    uint32_t bit;
    const char* on;   // switch off: the code works
    const char* off;  // switch on: the code's bytes are consumed without effect
  } cases[] = {
      {"bold", "a\x02" "b", kIgnoreBold, "[a][b|b]", "[ab]"},
      {"italic", "a\x16" "b", kIgnoreItalic, "[a][b|i]", "[ab]"},
      {"strikeout", "a\x1D" "b", kIgnoreStrikeout, "[a][b|s]", "[ab]"},
      {"underline single", "a\x1F" "b", kIgnoreUnderline, "[a][b|u1]", "[ab]"},
      {"underline dotted", "a\x1F\x1F" "b", kIgnoreUnderline, "[a][b|u2]", "[ab]"},
      {"three 0x1F are one double switch", "a\x1F\x1F\x1F" "b", kIgnoreUnderline, "[a][b|u3]", "[ab]"},
      {"underline off again", "\x1F" "a\x1F" "b", kIgnoreUnderline, "[a|u1][b]", "[ab]"},
      {"numbered colour", "\x03" "4x", kIgnoreColour, "[x|c=0000FF]", "[x]"},
      {"restore the request colour", "\x03" "4a\x03\x07\x03\x07" "b", kIgnoreColour, "[a|c=0000FF][b]", "[ab]"},
      {"hexadecimal colour", "\x07" "00FF0000x", kIgnoreHexColour, "[x|c=FF0000]", "[x]"},
      {"size", "a\x19" "5b", kIgnoreSize, "[a][b|h=15]", "[ab]"},
      {"font", "a" + font + "b", kIgnoreFont, "[a][b|font=Mono]", "[ab]"},
      {"link", "a\x18" "b", kIgnoreLink, "[a][b|link]", "[ab]"},
      {"link with a menu list", "a\x18{x,/y}b", kIgnoreLink, "[a][b|link]", "[ab]"},
      {"animation parameters are consumed", "x\x1E" "12,3,4,5text", kIgnoreAnimation, "[xtext]", "[xtext]"},
      {"media object hides the rest of the line", "a\x11\x01" "5 1.2.3.4 99\r\n", kIgnoreMedia, "[a\n]", "[a\n]"},
      {"markup bytes go, the symbol stays", "\x12\xAE\x12x", kIgnoreMarkup, "[\xAEx]", "[\xAEx]"},
      {"attention pair is dropped", "a\x12\x04" "b", kIgnoreMarkup, "[ab]", "[ab]"},
      {"other control byte", "a\x01" "b", kIgnoreOther, "[a\x01" "b]", "[ab]"},
  };
  // Each case runs twice: once with no ignore bits, where the code takes effect, and once with
  // only its own bit set, where its bytes vanish from the text but change no format.
  for (const auto& c : cases) {
    EXPECT_EQ(Walk(c.line), c.on) << c.what;
    EXPECT_EQ(Walk(c.line, {.ignore = c.bit}), c.off) << c.what << " (ignored)";
  }
}

TEST(CodeWalker, AlertBeepsOnceAndHonoursItsSwitch) {
  // The counter is global and shared by every walk, so it is cleared before the first count is
  // checked.
  g_beeps = 0;
  // Three 0x04 bytes in a row still give a single beep.
  EXPECT_EQ(Walk("a\x04\x04\x04" "b"), "[ab]");
  EXPECT_EQ(g_beeps, 1);
  EXPECT_EQ(Walk("a\x04" "b", {.ignore = kIgnoreAlert}), "[ab]");
  EXPECT_EQ(g_beeps, 1);
  // A 0x04 followed by a 0x02-delimited argument is an inline tune; the walker consumes it and
  // leaves the beep count unchanged.
  EXPECT_EQ(Walk("a\x04\x02" "0000009000000064\x02\x04\x02" "0000008000000100\x02" "b"), "[ab]");
  EXPECT_EQ(g_beeps, 1);  // an inline tune is not a beep
}

TEST(CodeWalker, Colours) {
  struct Case {
    const char* what;
    std::string line;
    const char* expected;
    uint32_t background = kLineBg;
  } cases[] = {
      {"red on blue", "\x03" "4,12x", "[x|c=0000FF bg=FF0000]"},
      {"comma without digit is dropped", "\x03" "4,x", "[x|c=0000FF]"},
      {"bare colour code resets", "\x03" "4a\x03x", "[a|c=0000FF][x|c=00AA00]"},
      {"two digits", "\x03" "12x", "[x|c=FF0000]"},
      {"a third digit is text", "\x03" "123", "[3|c=FF0000]"},
      {"index modulo 16", "\x03" "16a\x03" "99b", "[a|c=FFFFFF][b|c=008000]"},
      {"background with one digit then text", "\x03" "1,2,3", "[,3|c=000000 bg=800000]"},
      {"hex colour with background", "\x07" "000000FF,00FF0000x", "[x|c=0000FF bg=FF0000]"},
      {"hex colour, lower case digits", "\x07" "00ff0000x", "[x|c=FF0000]"},
      {"short hex colour drops only the code", "\x07" "00FFx", "[00FFx]"},
      {"hex colour without a full background keeps the comma", "\x07" "000000FF,12x", "[,12x|c=0000FF]"},
      {"EditBG below 16 is a palette index for the fallback", "\x03" "4x", "[x|c=0000FF bg=000080]", 5},
  };
  // Each case walks with its own line background. The last case passes 5, which the walker reads
  // as palette index 5 (shown as "bg=000080") rather than as a colour value.
  for (const auto& c : cases) EXPECT_EQ(Walk(c.line, {.background = c.background}), c.expected) << c.what;
}

TEST(CodeWalker, ResetRules) {
  struct Case {
    const char* what;
    std::string line;
    int mode;
    const char* expected;
  } cases[] = {
      {"bold stays on after reset in a normal line", "\x02" "a\x0F" "b", 0, "[ab|b]"},
      {"reset without a colour change keeps the request colour", "a\x0F" "b", 0, "[ab]"},
      {"reset after a colour goes to ResetColor", "\x03" "4a\x0F" "b", 0, "[a|c=0000FF][b|c=00AA00]"},
      {"reset after a background restores the line background", "\x03" "4,2a\x0F" "b", 0,
       "[a|c=0000FF bg=800000][b|c=00AA00]"},
      {"size stays after reset in a normal line", "\x19" "5a\x0F" "b", 0, "[ab|h=15]"},
      {"size is restored by reset in a continuation", "\x19" "5a\x0F" "b", 1, "[a|h=15][b]"},
      {"restore sequence is not ResetColor", "\x03" "4a\x03\x07\x03\x07" "b", 0, "[a|c=0000FF][b]"},
  };
  // Mode 0 is a normal line and mode 1 a continuation. Only in mode 1 does 0x0F restore the size,
  // as in "[a|h=15][b]".
  for (const auto& c : cases) EXPECT_EQ(Walk(c.line, {.mode = c.mode}), c.expected) << c.what;
}

TEST(CodeWalker, MarkupHandlerTakesExtendedCodes) {
  // The handler returns 0 to decline a position, or the index just past the bytes it claimed.
  MarkupHandler h = [](MarkupContext& ctx, std::string_view line, std::size_t pos) -> std::size_t {
    if (line[pos] != '\x12') return 0;  // leave the rest to the built-in handling
    ctx.Insert(ctx.ignored ? "(ignored)" : "<sym>");
    // Here it claims three bytes: 0x12, the symbol byte and the closing 0x12.
    return pos + 3;
  };
  EXPECT_EQ(Walk("a\x12\xAE\x12" "b", {}, &h), "[a<sym>b]");
  // With kIgnoreMarkup set the handler is still called, and ctx.ignored tells it the code should
  // have no visible effect.
  EXPECT_EQ(Walk("a\x12\xAE\x12" "b", {.ignore = kIgnoreMarkup}, &h), "[a(ignored)b]");
  // A 0x18 link code is declined by the handler and still formats through the built-in path.
  EXPECT_EQ(Walk("a\x18" "b", {}, &h), "[a][b|link]");
  // A handler that claims nothing cannot stall the walk.
  MarkupHandler stuck = [](MarkupContext&, std::string_view, std::size_t pos) { return pos; };
  // Returning pos itself claims nothing, yet the walk still moves forward and the 0x12 does not
  // appear in the text.
  EXPECT_EQ(Walk("a\x12" "b", {}, &stuck), "[ab]");
}

TEST(CodeWalker, HostileLinesNeverCrash) {
  // Every code cut off at the end of the line.
  const char* tails[] = {"\x03", "\x03" "1", "\x03" "12,", "\x07", "\x07" "0000", "\x07" "00000000,", "\x19",
                         "\x05", "\x05\xFF", "\x05\x02" "0", "\x1F\x1F", "\x04\x02" "abc", "\x04", "\x18{abc",
                         "\x1E" "1,", "\x11", "\x11\x01", "\x12", "\x12\x1F", "\x16", "\x0F"};
  for (const char* t : tails) {
    std::string line = std::string("text") + t;
    Walk(line);
    // With a wide mask of ignore bits set, every truncated code goes through the
    // consume-without-effect paths instead.
    Walk(line, {.ignore = 0x3FFF});
    Walk(line, {.mode = 1});
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Every byte value 0..255, twice over, so each code is also met right after every other code.
  Walk(all + all);
  std::string big(100 * 1024, 'x');
  // Every 97th byte becomes one of seven code bytes, chosen by i % 7, inside 100 KiB of text.
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = "\x02\x03\x1F\x07\x19\x05\x12"[i % 7];
  Walk(big);
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string r;
    for (int k = 0; k < 64; ++k) {
      // A fixed seed and a linear congruential step make the 2000 random lines the same on every
      // run, so any failure reproduces.
      seed = seed * 1103515245u + 12345u;
      // Masking with 0x1F keeps each byte in 0..31.
      r.push_back(static_cast<char>((seed >> 16) & 0x1F));  // mostly control bytes
    }
    Walk(r);
    // The same random lines go through StripCodes with kStripAll too, so the stripper meets the
    // same truncated codes.
    StripCodes(r, kStripAll);
  }
}

// A code's length or argument never takes the line end with it: the line still ends, so the next
// line does not go on in the same row.
TEST(CodeWalker, NoCodeReachesPastTheLineEnd) {
  // It claims the whole line, including the trailing CR LF, to show that the line end survives
  // even then.
  const MarkupHandler greedy = [](MarkupContext&, std::string_view line, std::size_t) { return line.size(); };
  struct Case {
    const char* what;
    std::string line;
    const MarkupHandler* markup;
    std::string plain;
  } cases[] = {
      {"font length past the line end", "hi\x05X\r\n", nullptr, "hi\n"},
      {"font data cut by the line end", "hi\x05\x04" "ab\r\n", nullptr, "hi\n"},
      {"font length byte is the line end", "hi\x05\r\n", nullptr, "hi\n"},
      {"font length byte is a lone LF", "hi\x05\nx\r", nullptr, "hi\nx\n"},
      {"markup handler claiming the rest", "a\x12" "b\r\n", &greedy, "a\n"},
  };
  for (const auto& c : cases) {
    TextView view;
    LineFormat f;
    WalkOptions o;
    // Default options and a default format are used, because only the plain text with its folded
    // line ends is checked.
    WalkLine(view, c.line, f, o, c.markup);
    EXPECT_EQ(view.PlainText(), c.plain) << c.what;
  }
}

TEST(CodeWalker, LongRunIsSplitAndKeepsEveryByte) {
  std::string big(25000, 'y');
  TextView view;
  LineFormat f;
  WalkOptions o;
  // A 25000-byte run is split into several runs, yet Length and PlainText still see every byte.
  WalkLine(view, big, f, o);
  EXPECT_EQ(view.Length(), 25000u);
  EXPECT_EQ(view.PlainText(), big);
}

// Received text in the codes other clients send, rewritten in the program's own and walked.
TEST(ReceivedCodes, ReadAsOtherClientsSendThem) {
  struct Case {
    const char* what;
    std::string received, shown;
  } cases[] = {
      {"italic", "a\x1Ditalic\x1D b", "[a][italic|i][ b]"},
      {"strikethrough", "\x1Estrike\x1E", "[strike|s]"},
      {"monospace is dropped", "\x11mono\x11 x", "[mono x]"},
      {"reverse swaps the line's colours", "\x16rev\x16 x", "[rev|c=FFFFFF bg=123456][ x]"},
      {"reset ends bold, italic and underline too", "\x02\x1D\x1F" "all\x0F plain", "[all|b i u1][ plain]"},
      {"underline toggles in a row cancel", "\x1F\x1Fnot\x1Fu\x1F", "[not][u|u1]"},
      {"underline on and reset at once", "\x1F\x0Fx", "[x]"},
      {"hexadecimal colour RRGGBB, then reset as a bare 0x03 does", "\x04" "FF0000red\x04 x",
       "[red|c=0000FF][ x|c=00AA00]"},
      {"hexadecimal colour with a background", "\x04" "00FF00,0000FFgb", "[gb|c=00FF00 bg=FF0000]"},
      {"bold and colours as ever", "\x02" "b\x02 \x03" "4r", "[b|b][ ][r|c=0000FF]"},
  };
  for (const Case& c : cases) {
    std::string own;
    // The request colour and line background are passed in because reverse (0x16) swaps them.
    // "rev" gets c=FFFFFF, the line background, and bg=123456, the request colour.
    ReceivedCodesToOwn(own, c.received, kRequest, kLineBg);
    EXPECT_EQ(Walk(own), c.shown) << c.what;
  }
  // What has no other meaning passes unchanged: a media announcement, line ends, plain bytes.
  for (std::string_view same : {std::string_view("\x11\x01\x05 clip"), std::string_view("a\r\nb\x12\xAE\x12")}) {
    std::string own;
    ReceivedCodesToOwn(own, same, kRequest, kLineBg);
    EXPECT_EQ(own, same);
  }
  // Bold (0x02) and numbered colour (0x03) mean the same in both sets of codes, so no rewrite is
  // needed.
  EXPECT_FALSE(HasReceivedCodes("\x02plain\x03" "4 text"));
  // 0x1D is italic when received but strikeout in the program's own codes, so the line needs
  // rewriting.
  EXPECT_TRUE(HasReceivedCodes("a\x1D"));
}

TEST(FontData, DecodesFaceCharsetAndPitch) {
  FontSpec font;
  // Two bytes are too short to reach the face at byte 28, so decoding fails.
  EXPECT_FALSE(DecodeFontData("0 0 ", &font));
  std::string data;
  // Bytes 0..22 are zero, then byte 23 carries the charset, bytes 24..26 are zero and byte 27
  // holds the pitch and family.
  for (int i = 0; i < 23; ++i) data += "0 ";
  data += "xA";  // charset byte 23 = 'A' (65)
  data += "0 0 0 ";
  data += "1z";  // pitch and family byte 27 = 255
  // The face starts at byte 28; "xV" and "xe" give "Ve".
  data += "xVxe";
  ASSERT_TRUE(DecodeFontData(data, &font));
  EXPECT_EQ(font.face, "Ve");
  EXPECT_EQ(font.charset, 65);
  EXPECT_EQ(font.pitch_family, 255);
}

TEST(StripCodes, FlagBits) {
  const std::string font = "\x05\x02" "ab";
  struct Case {
    unsigned flags;
    std::string in;
    std::string out;
  } cases[] = {
      {kStripBold, "a\x02" "b\x16", "ab\x16"},
      {kStripItalic, "a\x16" "b\x02", "ab\x02"},
      {kStripUnderline, "a\x1F" "b", "ab"},
      {kStripStrikeout, "a\x1D" "b", "ab"},
      {kStripColour, "\x03" "4,12a\x03" "5b\x03" "c\x03\x07\x03\x07" "d\x0F" "e", "abcde"},
      {kStripColour, "\x03" "4,x", "x"},
      {kStripColour, "\x07" "00FF0000x", "\x07" "00FF0000x"},
      {kStripHexColour, "\x07" "00FF0000x", "x"},
      {kStripHexColour, "\x07" "00FF0000,000000FFx", "x"},
      {kStripHexColour, "\x07" "00FF0000,1x", ",1x"},
      {kStripHexColour, "bell\x07" "!", "bell!"},
      {kStripSize, "\x19" "1234", "4"},
      {kStripAlert, "\x04\x04" "x", "x"},
      {kStripCtcp, "\x01" "VERSION\x01", "VERSION"},
      {kStripFont, "a" + font + "b", "ab"},
      {kStripFont, "a\x05\xFF" "bc", "a"},   // cut at the end of the text
      {kStripFont, "a\x05\x01" "bc", "a\x01" "bc"},  // length out of range: only the code goes
      {kStripFont, "a\x05X\r\nb", "a\r\nb"},          // cut at the line end, which stays
      {kStripFont, "a\x05\r\nb", "a\r\nb"},           // a line end is never a length
      {kStripMarkup, "\x12\x12\xAE\x12\x1F" "x", "\xAEx"},
      {kStripAll, "\x02\x03" "4x\x1F\x16\x1D\x07" "00000000\x19" "2\x04\x01\x12\x0Fy", "xy"},
      {0, "\x02" "a", "\x02" "a"},
  };
  // A flags value of 0 strips nothing, as the last case shows.
  for (const auto& c : cases) EXPECT_EQ(StripCodes(c.in, c.flags), c.out) << "flags " << c.flags;
}

TEST(TextView, CountsCharactersAndFoldsLineEnds) {
  TextView v;
  v.InsertText("a\xC3\xA9\r\nb\xE9\rc\n");  // a, e-acute, line end, b, a CP1252 byte, line end, c, line end
  // Length counts characters, not bytes: a, the two-byte e-acute, CR LF as one, b, the lone byte,
  // CR, c and LF make 8.
  EXPECT_EQ(v.Length(), 8u);
  EXPECT_EQ(v.PlainText(), "a\xC3\xA9\nb\xE9\nc\n");
  // DeleteRange takes a start and an end: (0, 2) removes "a" and the e-acute, which are three
  // bytes.
  v.DeleteRange(0, 2);
  EXPECT_EQ(v.PlainText(), "\nb\xE9\nc\n");
}

TEST(TextView, SequenceSplitAcrossInsertsStaysTwoCharacters) {
  TextView v;
  v.InsertText("a\xD0");
  // 0xD0 and 0xA5 stay two characters because they are in separate runs, so Length is 4, not 3.
  v.InsertText("\xA5" "b");  // would form one character if the runs were joined
  EXPECT_EQ(v.Length(), 4u);
  v.DeleteRange(0, 2);
  EXPECT_EQ(v.PlainText(), "\xA5" "b");
  EXPECT_EQ(v.Length(), 2u);
}

TEST(TextView, SelectReplaceInsertInTheMiddle) {
  TextView v;
  CharFormat bold;
  bold.bold = true;
  v.InsertText("hello world");
  v.SetSelection(6, 11);
  // The caret format set here applies to the text that the next replace inserts.
  v.SetCaretFormat(bold);
  v.ReplaceSelection("there");
  EXPECT_EQ(v.PlainText(), "hello there");
  // The caret lands after the new text: 6 + 5 = 11.
  EXPECT_EQ(v.Caret(), 11u);
  v.SetCaret(5);
  // The comma takes the caret format, which is still bold, so it becomes its own bold run between
  // "hello" and " ".
  v.InsertText(",");
  EXPECT_EQ(v.PlainText(), "hello, there");
  auto runs = v.Runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "hello");
  EXPECT_EQ(runs[1].text, ",");
  EXPECT_TRUE(runs[1].format.bold);
  EXPECT_EQ(runs[2].text, " ");
  EXPECT_FALSE(runs[2].format.bold);
  v.SetSelection(0, 7);
  v.ReplaceSelection("");
  EXPECT_EQ(v.PlainText(), "there");
  EXPECT_EQ(v.Length(), 5u);
}

TEST(TextView, PlaceholdersAreOneCharacter) {
  TextView v;
  v.InsertText("a");
  // A picture or object counts as one character whatever its placeholder text. The picture keeps
  // its number (3) in the run.
  v.InsertPicture(3, "[picture 3]");
  v.InsertObject("[object clip.ole]");
  v.InsertText("b");
  EXPECT_EQ(v.Length(), 4u);
  EXPECT_FALSE(v.IsObjectAt(0));
  EXPECT_TRUE(v.IsObjectAt(1));
  EXPECT_TRUE(v.IsObjectAt(2));
  EXPECT_EQ(v.Runs()[1].number, 3);
  // Range (1, 2) removes only the picture at index 1.
  v.DeleteRange(1, 2);
  EXPECT_EQ(v.PlainText(), "a[object clip.ole]b");
}

// Where a trim may cut: the start of a line at or after a position, within a distance.
TEST(TextView, NextLineStartFindsTheStartOfALine) {
  TextView v;
  CharFormat bold;
  bold.bold = true;
  v.InsertText("ab\r\n");     // 0..2, line end at 2
  v.SetCaretFormat(bold);
  v.InsertText("c\u00e9d");     // 3..5, one run of its own with a two-byte character
  v.InsertPicture(1, "[pic]");  // 6
  v.SetCaretFormat({});
  v.InsertText("e\nfgh");      // 7..10, line end at 8; "fgh" 9..11, no line end
  ASSERT_EQ(v.Length(), 12u);
  struct Case {
    std::size_t pos, limit, want;
  } cases[] = {
      {0, 100, 0},    // the text's start is a line start
      {1, 100, 3},    // after the first line end
      {3, 100, 3},    // already a line start
      {4, 100, 9},    // across the format change, the two-byte character and the picture
      {4, 5, 9},      // exactly within reach
      {4, 4, 4},      // out of reach: pos itself
      {10, 100, 10},  // no line end follows
      {50, 100, 12},  // past the end: the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    SCOPED_TRACE(c.limit);
    // Examples: from 1 the next line start is 3, just past CR LF. From 4 with limit 5 the target 9
    // lies exactly 5 away, so it is found; with limit 4 it is out of reach and 4 itself comes
    // back.
    EXPECT_EQ(v.NextLineStart(c.pos, c.limit), c.want);
  }
}

TEST(TextView, FrontTrimmingKeepsContentAndBoundsMemory) {
  TextView v;
  CharFormat f;
  std::size_t peak = 0;
  std::string expected_tail;
  for (int i = 0; i < 20000; ++i) {
    f.bold = (i % 3) == 0;
    v.SetCaretFormat(f);
    v.InsertText("line " + std::to_string(i) + " some channel text here\r\n");
    // Once 30000 characters are reached, the first 10000 go, so Length stays below 30000 after
    // each insert.
    if (v.Length() >= 30000) v.DeleteRange(0, 10000);
    // The peak of MemoryBytes over all 20000 inserts must stay under 1 MiB, so storage freed by
    // front deletion is not kept.
    peak = std::max(peak, v.MemoryBytes());
  }
  EXPECT_LT(v.Length(), 30000u);
  const std::string text = v.PlainText();
  EXPECT_NE(text.find("line 19999 some channel text here\n"), std::string::npos);
  EXPECT_EQ(text.find("line 100 "), std::string::npos);
  EXPECT_LT(peak, 1u << 20);
}

}  // namespace
}  // namespace vanta::output
