/*
 * Protects script files by encrypting them with AES-256-GCM under keys derived with
 * PBKDF2-HMAC-SHA256. It also opens them again, both for the script loader and for the /protect
 * and /deprotect commands. A file is a fixed-size header (magic, method byte, key field, password
 * field, author, ask byte) followed by salt, nonce, ciphertext and tag; the whole header is
 * authenticated data, so any changed header byte makes opening fail. Method 2 keeps its key and
 * password in fields written by config::Scramble and derives the body key from the key, while
 * method 3 keeps only digests and derives the body key from the password. ReadProtected, installed
 * as the loader's decipher, keeps given passwords in memory for the run and prompts only on the
 * user-interface thread.
 */
#include "script/protect.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "commands/help.h"
#include "commands/run_command.h"
#include "config/ini_store.h"
#include "platform/file_io.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "script/files.h"
#include "script/host.h"
#include "text/words.h"

namespace vanta::script {

namespace {

constexpr std::string_view kMagic{"VRCSCRIPT\0", 10};
// Header offsets: the method byte follows the 10-byte magic, then come two 100-byte fields, a
// 50-byte author and the ask byte.
constexpr std::size_t kMethodAt = 10, kKeyAt = 11, kPasswordAt = 111, kAuthorAt = 211, kAskAt = 261;
constexpr std::size_t kFieldSize = 100, kAuthorSize = 50;
constexpr std::size_t kSaltSize = 16, kNonceSize = 12, kTagSize = 16;
constexpr int kIterations = 100000;
constexpr std::size_t kMaxBody = 64u << 20;

using Key = std::array<unsigned char, 32>;

// Derived keys by salt, purpose and secret: a script run once per server line must not pay for the key
// derivation every time. A leaf lock; small, emptied when full.
platform::Mutex g_keys_mutex;
std::map<std::string, Key> g_keys VANTA_GUARDED_BY(g_keys_mutex);

std::optional<Key> Derive(std::string_view secret, std::string_view salt, std::string_view purpose) {
  // The cache key is purpose, NUL, salt, NUL, secret, so the same secret under another salt or
  // purpose is cached separately.
  std::string id(purpose);
  id += '\0';
  id.append(salt);
  id += '\0';
  id.append(secret);
  {
    platform::MutexLock lock(g_keys_mutex);
    // The lock is held only for the lookup and for the store, not during the derivation, so two
    // threads may derive the same key at once and both store the same value.
    if (auto it = g_keys.find(id); it != g_keys.end()) return it->second;
  }
  // The purpose is appended to the salt, so "key", "password" and "body" give unrelated keys from
  // one secret and one salt.
  std::string salted(salt);
  salted.append(purpose);
  Key key;
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(salted.data()),
                        static_cast<int>(salted.size()), kIterations, EVP_sha256(), static_cast<int>(key.size()),
                        key.data()) != 1)
    return std::nullopt;
  platform::MutexLock lock(g_keys_mutex);
  // When the cache is full, it is emptied entirely rather than losing one entry; the next miss
  // starts filling it again.
  if (g_keys.size() >= 64) g_keys.clear();
  g_keys[id] = key;
  return key;
}

// A digest of a secret for method 3's fields: decimal, of the first eight bytes of its derived key.
std::optional<std::string> Digest(std::string_view secret, std::string_view salt, std::string_view purpose) {
  auto key = Derive(secret, salt, purpose);
  if (!key) return std::nullopt;
  uint64_t n = 0;
  // Big-endian: the first key byte is the most significant, so the digest has at most 20 decimal
  // digits and fits a 100-byte field.
  for (int i = 0; i < 8; ++i) n = (n << 8) | (*key)[static_cast<std::size_t>(i)];
  return std::to_string(n);
}

std::string Field(std::string_view file, std::size_t at, std::size_t size) {
  std::string_view f = file.substr(at, size);
  return std::string(f.substr(0, f.find('\0')));
}

bool Equal(std::string_view a, std::string_view b) {
  // The length check comes first; CRYPTO_memcmp then compares in time that does not depend on
  // where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The text fields are copies; salt, nonce, cipher and tag are views into the parsed file, which
// must outlive the Header.
struct Header {
  int method = 0;
  std::string key_field, password_field, author;
  bool ask = false;
  std::string_view salt, nonce, cipher, tag;
};

// The header and the parts of the body; nullopt when the file is not a whole protected file.
std::optional<Header> Parse(std::string_view file) {
  // The smallest whole file is a header, salt, nonce and tag with an empty ciphertext; anything
  // shorter, or without the full magic, is rejected.
  if (file.size() < kProtectedHeaderSize + kSaltSize + kNonceSize + kTagSize || file.substr(0, kMagic.size()) != kMagic)
    return std::nullopt;
  Header h;
  h.method = static_cast<unsigned char>(file[kMethodAt]);
  if (h.method != 2 && h.method != 3) return std::nullopt;
  h.key_field = Field(file, kKeyAt, kFieldSize);
  h.password_field = Field(file, kPasswordAt, kFieldSize);
  h.author = Field(file, kAuthorAt, kAuthorSize);
  h.ask = file[kAskAt] == 1;
  std::string_view body = file.substr(kProtectedHeaderSize);
  h.salt = body.substr(0, kSaltSize);
  h.nonce = body.substr(kSaltSize, kNonceSize);
  h.cipher = body.substr(kSaltSize + kNonceSize, body.size() - kSaltSize - kNonceSize - kTagSize);
  h.tag = body.substr(body.size() - kTagSize);
  return h;
}

std::optional<std::string> Open(std::string_view file, const Header& h, const Key& key) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // GCM output has the same length as its input; the 16 spare bytes are trimmed by the resize at
  // the end.
  std::string out(h.cipher.size() + 16, '\0');
  int len = 0, total = 0;
  // The header bytes go in as authenticated data before the ciphertext, matching ProtectText, so
  // an edited method, field, author or ask byte fails the tag check.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), u(h.nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, u(file), static_cast<int>(kProtectedHeaderSize)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, u(h.cipher),
                        static_cast<int>(h.cipher.size())) != 1)
    return std::nullopt;
  total = len;
  std::string tag(h.tag);
  // The expected tag is set before the final call; that call fails on any mismatch, which gives
  // nullopt instead of text.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len) != 1)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(total + len));
  return out;
}

// Checks a secret against a header field of the file's method.
bool Matches(const Header& h, std::string_view field, std::string_view secret, std::string_view purpose) {
  // Method 2 compares against the unscrambled field; method 3 recomputes the digest with the
  // file's salt and the same purpose that was used when protecting.
  if (h.method == 2) return Equal(config::Unscramble(field), secret);
  auto digest = Digest(secret, h.salt, purpose);
  return digest && Equal(*digest, field);
}

// The body key of a file whose checks passed.
std::optional<Key> BodyKey(const Header& h, std::string_view key, std::string_view password) {
  // Method 2's body key comes from the key, which its header holds; method 3's comes from the
  // password, which the file holds only as a digest.
  return h.method == 2 ? Derive(key, h.salt, "body") : Derive(password, h.salt, "body");
}

// The whole file; nullopt for anything but a regular file of at most kMaxBody bytes (a pipe in
// SCRIPTS is never waited on).
std::optional<std::string> ReadAll(const std::string& path) { return platform::ReadRegularFile(path, kMaxBody); }

}  // namespace

// Compares only the nine magic letters without the NUL, so a file cut short or damaged after them
// still counts as protected and ProtectedDamage can describe it.
bool IsProtected(std::string_view file) { return file.substr(0, 9) == kMagic.substr(0, 9); }

std::optional<std::string> DecipherProtected(std::string_view file,
                                             const std::function<std::optional<std::string>()>& ask_password) {
  auto h = Parse(file);
  if (!h) return std::nullopt;
  std::string password;
  // A prompt is needed when the ask byte is set or for method 3; with no callback, or no answer,
  // nothing is opened.
  if (h->ask || h->method == 3) {
    if (!ask_password) return std::nullopt;
    auto answer = ask_password();
    if (!answer) return std::nullopt;
    // The answer is cut to the longest password ProtectText accepts before it is checked.
    password = answer->substr(0, kMaxPasswordLength);
    if (!Matches(*h, h->password_field, password, "password")) return std::nullopt;
  }
  std::string key;
  // For method 2 the key comes from the header's own field; for method 3 it stays empty and is not
  // used.
  if (h->method == 2 && !config::Unscramble(h->key_field, &key)) return std::nullopt;
  auto body_key = BodyKey(*h, key, password);
  if (!body_key) return std::nullopt;
  return Open(file, *h, *body_key);
}

// Returns an empty string for a file that is not protected or shows no damage, and otherwise a
// phrase describing the damage.
std::string ProtectedDamage(std::string_view file) {
  if (!IsProtected(file)) return {};
  if (file.size() < kProtectedHeaderSize + kSaltSize + kNonceSize + kTagSize)
    return "is cut short (" + std::to_string(file.size()) + " bytes, fewer than the " +
           std::to_string(kProtectedHeaderSize + kSaltSize + kNonceSize + kTagSize) + " of a header and an empty text)";
  if (file.substr(0, kMagic.size()) != kMagic) return "has a damaged header";
  const int method = static_cast<unsigned char>(file[kMethodAt]);
  if (method != 2 && method != 3) return "has the method byte " + std::to_string(method) + " (only 2 and 3 exist)";
  const auto h = Parse(file);
  if (!h) return "has a damaged header";
  // Method 3's text needs the password, so nothing beyond its header is checked here.
  if (h->method != 2) return {};
  std::string key;
  if (!config::Unscramble(h->key_field, &key) || key.empty()) return "has a damaged key field";
  const auto body_key = BodyKey(*h, key, {});  // method 2's text opens with the key alone
  // A failed key derivation is not reported as damage; only a failed open is.
  if (body_key && !Open(file, *h, *body_key)) return "is damaged: its text or its key field fails its check";
  return {};
}

std::string ProtectedSummary(std::string_view file) {
  auto h = Parse(file);
  if (!h) return {};
  // Scripts that need a password to run are labelled view/exec; the others are labelled view only.
  return std::string(h->ask || h->method == 3 ? "<view/exec encrypted script>" : "<view encrypted script>") +
         "\r\nAuthor : " + h->author;
}

bool ProtectText(std::string_view text, std::string_view author, std::string_view key, std::string_view password,
                 int method, std::string* out, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (method != 2 && method != 3) return fail("the method must be 2 or 3");
  if (key.empty() || key.size() > kMaxKeyLength) return fail("the key must have 1 to 64 characters");
  if (password.size() > kMaxPasswordLength) return fail("the password may have at most 10 characters");
  if (method == 3 && password.empty()) return fail("method 3 needs a password");
  if (IsProtected(text)) return fail("the script is protected already");
  if (text.size() > kMaxBody) return fail("the script is too large");
  // Each protect draws a fresh salt and nonce, so protecting the same text twice gives different
  // files and different password-cache keys.
  std::string salt(kSaltSize, '\0'), nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1 ||
      RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size())) != 1)
    return fail("no random numbers");
  std::string key_field, password_field;
  if (method == 2) {
    key_field = config::Scramble(key);
    password_field = config::Scramble(password);
  } else {
    auto k = Digest(key, salt, "key"), p = Digest(password, salt, "password");
    if (!k || !p) return fail("cannot derive the key");
    key_field = *k;
    password_field = *p;
  }
  // Each field must leave room for a terminating NUL in its 100 bytes, which Field relies on when
  // reading.
  if (key_field.size() >= kFieldSize || password_field.size() >= kFieldSize) return fail("the key is too long");
  std::string file(kProtectedHeaderSize, '\0');
  file.replace(0, kMagic.size(), kMagic);
  file[kMethodAt] = static_cast<char>(method);
  file.replace(kKeyAt, key_field.size(), key_field);
  file.replace(kPasswordAt, password_field.size(), password_field);
  // The author is cut to 49 bytes so that its field keeps a NUL.
  const std::string_view a = author.substr(0, kAuthorSize - 1);
  file.replace(kAuthorAt, a.size(), a);
  // The ask byte is set whenever a password was given, so a method 2 file with a password also
  // prompts before opening.
  file[kAskAt] = password.empty() ? 0 : 1;
  const auto body_key = method == 2 ? Derive(key, salt, "body") : Derive(password, salt, "body");
  if (!body_key) return fail("cannot derive the key");

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string cipher(text.size() + 16, '\0');
  std::string tag(kTagSize, '\0');
  int len = 0, total = 0;
  auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // The header built above is fed in as authenticated data, exactly as Open feeds it back.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, body_key->data(), u(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, u(file), static_cast<int>(file.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len, u(text),
                        static_cast<int>(text.size())) != 1)
    return fail("the cipher failed");
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
    return fail("the cipher failed");
  // out is written only after every step has succeeded; the layout header, salt, nonce,
  // ciphertext, tag is what Parse expects.
  cipher.resize(static_cast<std::size_t>(total + len));
  *out = file + salt + nonce + cipher + tag;
  return true;
}

bool UnprotectText(std::string_view file, std::string_view key, std::string_view password, std::string* out,
                   std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  auto h = Parse(file);
  if (!h) return fail(IsProtected(file) ? "the protected file is damaged" : "the script is not protected");
  // The key is checked for both methods: against the scrambled field for method 2 and against the
  // digest for method 3.
  if (!Matches(*h, h->key_field, key, "key")) return fail("the key does not match");
  // The password is checked only when the file asks for one, after the same truncation that
  // DecipherProtected applies.
  if ((h->ask || h->method == 3) && !Matches(*h, h->password_field, password.substr(0, kMaxPasswordLength), "password"))
    return fail("the password does not match");
  std::string stored_key(key);
  auto body_key = BodyKey(*h, stored_key, password.substr(0, kMaxPasswordLength));
  auto text = body_key ? Open(file, *h, *body_key) : std::nullopt;
  if (!text) return fail("the protected file is damaged");
  *out = std::move(*text);
  return true;
}

// Reads the whole file, protects it in memory, and only then replaces the file, so a failed
// protect leaves the file as it was.
bool ProtectScript(const std::string& path, std::string_view author, std::string_view key, std::string_view password,
                   int method, std::string* error) {
  auto text = ReadAll(path);
  if (!text) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::string out;
  if (!ProtectText(*text, author, key, password, method, &out, error)) return false;
  if (!platform::ReplaceFile(path, out)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool UnprotectScript(const std::string& path, std::string_view key, std::string_view password, std::string* error) {
  auto file = ReadAll(path);
  if (!file) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::string out;
  if (!UnprotectText(*file, key, password, &out, error)) return false;
  if (!platform::ReplaceFile(path, out)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

namespace {

// The path of a script file named on a command line: a plain file name inside "SCRIPTS".
std::string CommandFile(const std::string& name) {
  if (!ValidScriptName(name, kPlainScript)) return {};
  return platform::ResolvePath(GetHost().ProgramDir() + "/SCRIPTS/" + name);
}

void Tell(int window, bool ok, const std::string& what, const std::string& error) {
  Host& host = GetHost();
  if (ok) host.Show(window, what, Colour::kOk);
  else host.Show(window, what + ": " + error, Colour::kError);
}

}  // namespace

// Name, key, password and method are required, and the author is the rest of the line; a password
// of "*" means none. A method that is not a number reads as 0, which ProtectText rejects. Always
// returns 1, so the line counts as handled.
int ProtectCommand(std::string_view line, int, int context_window) {
  const std::string name = text::TokenAt(line, 1), key = text::TokenAt(line, 2), password = text::TokenAt(line, 3),
                    method = text::TokenAt(line, 4);
  if (name.empty() || key.empty() || password.empty() || method.empty()) {
    GetHost().Show(context_window, commands::UsageText("/protect"), Colour::kError);
    return 1;
  }
  const std::string author = text::RestFrom(line, 5);
  const std::string path = CommandFile(name);
  std::string error = "not a script file name";
  const bool ok = !path.empty() && ProtectScript(path, author, key, password == "*" ? "" : password,
                                                 std::atoi(method.c_str()), &error);
  Tell(context_window, ok, "Protect " + name, error);
  return 1;
}

int DeprotectCommand(std::string_view line, int, int context_window) {
  const std::string name = text::TokenAt(line, 1), key = text::TokenAt(line, 2), password = text::TokenAt(line, 3);
  if (name.empty() || key.empty() || password.empty()) {
    GetHost().Show(context_window, commands::UsageText("/deprotect"), Colour::kError);
    return 1;
  }
  const std::string path = CommandFile(name);
  std::string error = "not a script file name";
  const bool ok = !path.empty() && UnprotectScript(path, key, password == "*" ? "" : password, &error);
  Tell(context_window, ok, "Deprotect " + name, error);
  return 1;
}

namespace {

// The passwords of protected scripts given in this run of the program, kept in memory only and never
// written. Keyed on the file's path, header and salt, so a file protected anew is asked for again.
enum class Asked { kWaiting, kKnown, kRefused };
// kWaiting marks a posted prompt, kKnown a password that was checked, and kRefused a prompt the
// user dismissed.
struct GivenPassword {
  Asked state = Asked::kWaiting;
  std::string password;
};
platform::Mutex g_passwords_mutex;  // a leaf: never held across a prompt, a message or a key derivation
std::map<std::string, GivenPassword, std::less<>> g_passwords VANTA_GUARDED_BY(g_passwords_mutex);

// The key is the path, a NUL, then the decimal hash of header and salt, so a different file at the
// same path hashes differently.
std::string PasswordKey(std::string_view file, std::string_view path) {
  const std::string_view head = file.substr(0, kProtectedHeaderSize + kSaltSize);
  return std::string(path) + '\0' + std::to_string(std::hash<std::string_view>{}(head));
}

std::optional<GivenPassword> Remembered(const std::string& key) {
  platform::MutexLock lock(g_passwords_mutex);
  auto it = g_passwords.find(key);
  if (it == g_passwords.end()) return std::nullopt;
  return it->second;
}

void Remember(const std::string& key, GivenPassword given) {
  platform::MutexLock lock(g_passwords_mutex);
  g_passwords[key] = std::move(given);
}

void Forget(const std::string& key) {
  platform::MutexLock lock(g_passwords_mutex);
  g_passwords.erase(key);
}

// Marks the script as waiting for its password; false when another thread did so first.
bool ClaimPrompt(const std::string& key) {
  platform::MutexLock lock(g_passwords_mutex);
  // try_emplace adds a kWaiting entry only when none exists, so any existing state, whether
  // waiting, known or refused, makes this false.
  return g_passwords.try_emplace(key).second;
}

// Takes everything after the last '/', or the whole path when there is none, since npos + 1 is 0.
std::string ScriptName(std::string_view path) { return std::string(path.substr(path.find_last_of('/') + 1)); }

std::optional<std::string> AskFor(Host& host, std::string_view path) {
  auto answer = host.AskPassword("Deprotect", "\"" + ScriptName(path) + "\": " + host.Message(395));
  // Cut the same way as in DecipherProtected's check, so the remembered password is the one that
  // was checked.
  if (answer) answer->resize(std::min(answer->size(), kMaxPasswordLength));
  return answer;
}

// The prompt posted to the user-interface thread for a script read on another thread. A right answer
// is kept for the run; a wrong one is said and forgotten, so the next use asks again; no answer
// leaves the script skipped (where no typed command runs it) for the rest of the run.
void AskOnUiThread(const std::string& file, const std::string& path, const std::string& key) {
  // Given meanwhile, where a typed command needed the script.
  if (auto given = Remembered(key); given && given->state == Asked::kKnown) return;
  Host& host = GetHost();
  const std::string name = ScriptName(path);
  const std::optional<std::string> answer = AskFor(host, path);
  // A dismissed prompt is remembered as refused; ReadProtected off the user-interface thread then
  // finds an entry and neither prompts nor tells the user again.
  if (!answer) {
    Remember(key, {Asked::kRefused, {}});
    host.Show(host.Active(),
              "No password was given for the protected script \"" + name +
                  "\": lines that would run it skip it for the rest of this run.",
              Colour::kError);
    return;
  }
  // The answer is verified by a full decipher before it is kept.
  if (DecipherProtected(file, [&] { return answer; })) {
    Remember(key, {Asked::kKnown, *answer});
    return;
  }
  // Erasing the entry lets the next use off the user-interface thread claim a new prompt.
  Forget(key);
  host.Show(host.Active(), "Wrong password for the protected script \"" + name + "\": it is asked for again when it is next used.",
            Colour::kError);
}

// A protected script's text. A password is asked once per run and kept in memory. The prompt belongs
// to the user-interface thread: a script needed there (a typed command, a timer) asks at once; one
// needed on another thread (an event on a connection thread, whose receive loop must go on) is
// skipped while its prompt is posted to the user-interface thread, and said once.
std::optional<std::string> ReadProtected(std::string_view file, std::string_view path) {
  Host& host = GetHost();
  const std::string key = PasswordKey(file, path);
  const std::optional<GivenPassword> given = Remembered(key);
  if (given && given->state == Asked::kKnown)
    return DecipherProtected(file, [&] { return std::optional<std::string>(given->password); });
  // On the user-interface thread the prompt runs inside DecipherProtected; a refused or waiting
  // entry does not stop it, and only an answer that opened the text is remembered.
  if (host.OnUiThread()) {
    std::optional<std::string> answer;
    auto text = DecipherProtected(file, [&] { return answer = AskFor(host, path); });
    if (text && answer) Remember(key, {Asked::kKnown, *answer});
    return text;
  }
  bool needs_password = false;
  // The callback only notes that a password is needed and gives no answer, so a script that needs
  // no password still opens on this thread.
  auto text = DecipherProtected(file, [&] {
    needs_password = true;
    return std::optional<std::string>();
  });
  // Returns without prompting when no password was needed, when an entry already exists (waiting
  // or refused), or when another thread claimed the prompt first.
  if (!needs_password || given || !ClaimPrompt(key)) return text;
  host.Show(host.Active(),
            "The protected script \"" + ScriptName(path) +
                "\" waits for its password: lines that would run it skip it until the password is given.",
            Colour::kInfo);
  // File, path and key are copied into the task, since the views passed in need not outlive this
  // call.
  host.RunLater(0, [file = std::string(file), path = std::string(path), key] { AskOnUiThread(file, path, key); });
  return std::nullopt;
}

}  // namespace

void InstallProtectedScripts() {
  SetScriptDecipher(ReadProtected);
  commands::BindCommand("/protect", ProtectCommand);
  commands::BindCommand("/deprotect", DeprotectCommand);
}

}  // namespace vanta::script
