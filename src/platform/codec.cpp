/*
 * Converts text between UTF-8 and UTF-16, and turns any bytes into UTF-8 that is safe to display.
 * DecodeOne is the one strict UTF-8 reader, shared by Utf8ToUtf16, IsValidUtf8 and
 * ReadDisplayChar. It always advances by at least one byte, so every loop built on it ends.
 * AppendDisplayUtf8 copies runs of printable ASCII as they are. For each other character it goes
 * through ReadDisplayChar, then VisibleChar, then keeps the original bytes or calls AppendUtf8 for
 * the substitute. DisplayUtf8 does the same into a new string.
 */
#include "platform/codec.h"

#include <cstdint>

namespace vanta::platform {

namespace {
// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i, or returns -1 and
// advances i by one byte when the sequence is malformed (overlong, surrogate, out of range, cut).
int32_t DecodeOne(std::string_view t, std::size_t& i) {
  // Bytes are read as unsigned so that comparisons with 0x80 and above hold even where char is
  // signed.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  int32_t cp;
  // The lead byte's high bits give the length and its low bits the first payload bits: 0xC3 gives
  // len 2, cp 0x03.
  if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
  else {
    ++i;
    return -1;
  }
  // For a sequence cut off by the end of the text only the lead byte is consumed, so each byte
  // after it is decoded again on its own.
  if (i + static_cast<std::size_t>(len) > t.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = b(i + static_cast<std::size_t>(k));
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    // Worked example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Indexed by len, this rejects overlong forms: C0 80 decodes to 0, which is below kMin[2] =
  // 0x80.
  static const int32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// CP1252 bytes 0x80..0x9F; the rest of the upper half equals Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // A UTF-8 text never yields more UTF-16 units than it has bytes: a 4-byte sequence gives only 2
  // units.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    int32_t cp = DecodeOne(text, i);
    // DecodeOne skips one byte per failure, so each malformed byte becomes its own U+FFFD.
    if (cp < 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // Surrogate pair example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and
      // 0xDC00 + 0x200 = 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Only a high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (DecodeOne(text, i) < 0) return false;
  return true;
}

char32_t ReadDisplayChar(std::string_view text, std::size_t pos, std::size_t* len) {
  std::size_t next = pos;
  const int32_t cp = DecodeOne(text, next);
  *len = next - pos;
  if (cp >= 0) return static_cast<char32_t>(cp);
  // Bytes from 0xA0 up are returned as the code point of the same value, e.g. a lone 0xE9 gives
  // U+00E9.
  const auto b = static_cast<unsigned char>(text[pos]);
  return b < 0xA0 ? kCp1252High[b - 0x80] : b;  // DecodeOne reads every byte below 0x80
}

char32_t VisibleChar(char32_t code) {
  if (code == '\t') return ' ';
  // Example: '\n' (0x0A) is drawn as U+240A.
  if (code < 0x20) return 0x2400 + code;
  if (code == 0x7F) return 0x2421;
  if (code >= 0x80 && code < 0xA0) return 0xFFFD;
  return code;
}

void AppendDisplayUtf8(std::string& out, std::string_view text, uint32_t keep) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII (0x20..0x7E) goes in one piece.
    std::size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(p[j] - 0x20) < 0x5F) ++j;
    out.append(text.data() + i, j - i);
    if (j >= text.size()) break;
    i = j;
    const unsigned char b = p[i];
    // The keep mask is tested only for bytes below 0x20, so the shift stays within 32 bits.
    if (b < 0x20 && (keep & (1u << b)) != 0) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    const char32_t code = ReadDisplayChar(text, i, &len);
    const char32_t shown = VisibleChar(code);
    // A byte read as a CP1252 character has len 1 and is always re-encoded; a valid sequence that
    // VisibleChar changes, such as a C1 control, is replaced.
    if (shown == code && len > 1) out.append(text.data() + i, len);  // a valid sequence as it stands
    else AppendUtf8(out, shown);
    i += len;
  }
}

std::string DisplayUtf8(std::string_view text, uint32_t keep) {
  std::string out;
  // The extra eighth leaves room for growth, since a re-encoded byte or a control picture takes
  // two or three bytes.
  out.reserve(text.size() + text.size() / 8);
  AppendDisplayUtf8(out, text, keep);
  return out;
}

}  // namespace vanta::platform
