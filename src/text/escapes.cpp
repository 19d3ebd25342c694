#include "text/escapes.h"

namespace vanta::text {

namespace {

// The byte of a stored-text escape at text[pos]: "$h" and two more bytes, the first not "o" or "O";
// FF when those two are not hexadecimal digits. -1 when there is no escape there.
int StoredEscapeAt(std::string_view text, std::size_t pos) {
  if (text.size() - pos < 4 || text[pos] != '$' || text[pos + 1] != 'h' || text[pos + 2] == 'o' || text[pos + 2] == 'O')
    return -1;
  const int byte = HexPairAt(text, pos + 2);
  return byte < 0 ? 0xFF : byte;
}

// The text with every four-byte escape that escape_at finds replaced by its byte; scanning goes on
// after the escape, or with the next byte where there is none.
template <typename EscapeAt>
std::string DecodeEscapes(std::string_view text, EscapeAt escape_at) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int byte = escape_at(text, i);
    if (byte >= 0) {
      out += static_cast<char>(byte);
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string EncodeStoredText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\r' && c != '\n') {
      out += "$h";
      AppendHexByte(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string DecodeStoredText(std::string_view text) { return DecodeEscapes(text, StoredEscapeAt); }

std::string DecodeHexEscapes(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  return DecodeEscapes(text, HexEscapeAt);
}

std::string KeepHexEscapes(std::string_view bytes) {
  if (bytes.find('\\') == std::string_view::npos) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (HexEscapeAt(bytes, i) >= 0) out += "\\x5C";
    else out += bytes[i];
  }
  return out;
}

}  // namespace vanta::text
