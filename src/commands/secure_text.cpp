/*
 * Implements the additive byte cipher of secure queries. Shifts turns a key into a table of
 * per-position shifts, which CipherEncrypt adds and CipherDecrypt subtracts modulo 256, with byte
 * i using entry i mod 1024. EncryptQueryText chains encryption and message escaping, and
 * DecodeSecureText undoes the escaping. MakeQueryKey builds keys from random bytes and keeps them
 * out of NUL, CR, LF and 01.
 */
#include "commands/secure_text.h"

#include "dispatch/dispatcher.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <random>

namespace vanta::commands {
namespace {

// shift[s] = sum of k over the set key bits k >= s, modulo 256.
std::array<uint8_t, 1025> Shifts(std::string_view key) {
  // Entry 1024 is never written and stays zero; the callers index with i mod 1024 and never read
  // it.
  std::array<uint8_t, 1025> shift{};
  unsigned sum = 0;
  for (int k = 1023; k >= 0; --k) {
    const std::size_t byte = static_cast<std::size_t>(k) / 8;
    // Bytes past the key's end or past kCipherKeySize count as zero, which pads a short key and
    // cuts a long one.
    const unsigned char kb = byte < key.size() && byte < kCipherKeySize ? static_cast<unsigned char>(key[byte]) : 0;
    if ((kb >> (k % 8)) & 1) sum += static_cast<unsigned>(k);
    // sum keeps growing past 255, and only its low byte is stored: with set bits 1000 and 1020 as
    // the only ones from 1000 up, shift[1000] = 2020 mod 256 = 228.
    shift[static_cast<std::size_t>(k)] = static_cast<uint8_t>(sum & 0xFF);
  }
  return shift;
}

}  // namespace

std::string CipherEncrypt(std::string_view text, std::string_view key) {
  const auto shift = Shifts(key);
  std::string out;
  out.reserve(text.size());
  // The output can be shorter than text, since it stops at the first NUL; the addition wraps
  // modulo 256.
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i)
    out += static_cast<char>(static_cast<unsigned char>(text[i]) + shift[i % 1024]);
  return out;
}

std::string CipherDecrypt(std::string_view data, std::string_view key) {
  const auto shift = Shifts(key);
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i)
    out += static_cast<char>(static_cast<unsigned char>(data[i]) - shift[i % 1024]);
  return out;
}

std::string EncodeSecureText(std::string_view ciphertext) { return dispatch::EncodeSecureBytes(ciphertext); }

std::string DecodeSecureText(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // Two input bytes make one output byte, and a trailing odd byte is dropped. For an ordinary pair
  // only the second byte is kept, and the first is not checked.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const char a = text[i], b = text[i + 1];
    if (a == '!' && b == '!') out += '\0';
    else if (a == '"' && b == '"') out += '\r';
    else if (a == '#' && b == '#') out += '\n';
    else if (a == '$' && b == '$') out += '\x01';
    else out += b;
  }
  return out;
}

std::string EncryptQueryText(std::string_view text, std::string_view key) {
  return EncodeSecureText(CipherEncrypt(text, key));
}

std::string MakeQueryKey() {
  std::string key;
  key.reserve(kCipherKeySize);
  unsigned char pool[256];
  std::size_t have = 0, used = 0;
  std::random_device fallback;
  while (key.size() < kCipherKeySize) {
    if (used == have) {
      const ssize_t got = getrandom(pool, sizeof pool, 0);
      // A failed or empty read (got <= 0) falls back to random_device below.
      have = got > 0 ? static_cast<std::size_t>(got) : 0;
      used = 0;
      if (have == 0) {  // no kernel randomness: the library's source instead
        for (auto& b : pool) b = static_cast<unsigned char>(fallback());
        have = sizeof pool;
      }
    }
    unsigned char b = pool[used++];
    // Zero bytes are drawn again rather than mapped, so a key byte is never NUL.
    if (b == 0) continue;  // 1..255
    if (b == '\n') b = '$';
    else if (b == '\r') b = 'F';
    else if (b == 0x01) b = 0xC5;
    key += static_cast<char>(b);
  }
  return key;
}

}  // namespace vanta::commands
