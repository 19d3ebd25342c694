// Text conversions between UTF-8 (the program's code page) and UTF-16.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vanta::platform {

// UTF-8 to UTF-16; each invalid byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// True when text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// How text is shown wherever it leaves the program (the terminal front end, standard output, log
// files): valid UTF-8 sequences are read as they are, every byte that is not part of one as its
// CP1252 character, so bytes in another code page still come out as valid UTF-8; control characters
// are drawn as visible symbols, so text from the network can never drive a terminal.
//
// The character at text[pos] (pos < text.size()): a valid UTF-8 sequence gives its code point, any
// other byte its CP1252 character (U+FFFD for the five unassigned ones). *len gets the bytes read.
char32_t ReadDisplayChar(std::string_view text, std::size_t pos, std::size_t* len);
// The character drawn for a code point: a tab as a blank, the other C0 controls as the symbols of
// the control pictures block (U+2400 + c), DEL as U+2421, C1 controls as U+FFFD; the rest unchanged.
char32_t VisibleChar(char32_t code);
// Bit c set: the control byte c passes unchanged (for line ends, or formatting codes kept on purpose).
inline constexpr uint32_t KeepControl(char c) { return 1u << (static_cast<unsigned char>(c) & 31); }
inline constexpr uint32_t kKeepLineEnds = KeepControl('\r') | KeepControl('\n');
// Text as valid UTF-8 with every character as VisibleChar draws it, except the control bytes below
// 0x20 whose bit is set in `keep`. Plain ASCII and valid UTF-8 without controls come out unchanged.
void AppendDisplayUtf8(std::string& out, std::string_view text, uint32_t keep = 0);
std::string DisplayUtf8(std::string_view text, uint32_t keep = 0);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t code_point);

}  // namespace vanta::platform
