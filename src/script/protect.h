// Protected script files: a 262-byte header, then the script text under an authenticated cipher.
//
//   offset  size  field
//        0    10  "VRCSCRIPT" and a NUL
//       10     1  method, 2 or 3
//       11   100  key field       (NUL-padded)
//      111   100  password field  (NUL-padded, empty when there is none)
//      211    50  author, plain text (NUL-padded)
//      261     1  1 = a password is asked before the script is used
//
// The body is AES-256-GCM: a 16-byte salt, a 12-byte nonce, the cipher text and the 16-byte tag; the
// header is authenticated with it, so neither part can be altered unnoticed. The body key comes from
// PBKDF2-HMAC-SHA256 over a secret and the salt.
//
// Method 2 keeps the key in the header (scrambled, as the program scrambles its stored passwords) and
// so does the password: the program can always run such a script, and anyone who reads the header can
// recover both. It hides the text from a casual look, nothing more. The secret is the key.
// Method 3 keeps only digests (PBKDF2 of the key, and of the password) in the header. The secret is the
// password, which is therefore required: the script cannot be read or run without it. The key proves
// the right to turn the file back into plain text.
//
// A wrong key or password, a damaged header or body: no text at all, never a partial or garbled one.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vanta::script {

inline constexpr std::size_t kProtectedHeaderSize = 262;
inline constexpr std::size_t kMaxPasswordLength = 10;  // the answer the password prompt takes
inline constexpr std::size_t kMaxKeyLength = 64;

// True when the file's bytes start with the protected form's magic.
bool IsProtected(std::string_view file);

// The text of a protected file. `ask_password` is called (once) when the header requires a password;
// nullopt from it, or a wrong answer, gives nullopt.
std::optional<std::string> DecipherProtected(std::string_view file,
                                             const std::function<std::optional<std::string>()>& ask_password);

// What the editors show instead of a protected script's text: "<view/exec encrypted script>" (or
// "<view encrypted script>" when no password is asked), CR LF, "Author : " and the author. "" for a
// file that is not in the protected form.
std::string ProtectedSummary(std::string_view file);

// Turns the plain script text into the protected form. `password` empty: none (not allowed with
// method 3). False with the reason in *error.
bool ProtectText(std::string_view text, std::string_view author, std::string_view key, std::string_view password,
                 int method, std::string* out, std::string* error);
// The plain text of a protected file when the key (and the password, when the header requires one)
// matches the header.
bool UnprotectText(std::string_view file, std::string_view key, std::string_view password, std::string* out,
                   std::string* error);

// Why a protected file can never be read, as far as that shows without its password: "" when it is
// not in the protected form or looks whole; otherwise what is wrong ("is cut short", "has the method
// byte 7", "has a damaged key field", "is damaged: ..."). A method 2 file is checked whole (its key is in
// the header); of a method 3 file only the header, as its text opens with the password alone.
std::string ProtectedDamage(std::string_view file);

// The same on a file, replaced atomically.
bool ProtectScript(const std::string& path, std::string_view author, std::string_view key, std::string_view password,
                   int method, std::string* error);
bool UnprotectScript(const std::string& path, std::string_view key, std::string_view password, std::string* error);

// "/protect NAME KEY PASSWORD METHOD AUTHOR" and "/deprotect NAME KEY PASSWORD": NAME is a script file
// of "SCRIPTS" ("Ahi.txt"), PASSWORD "*" for none, AUTHOR the rest of the line. Missing words: not
// handled (0).
int ProtectCommand(std::string_view line, int server_window, int context_window);
int DeprotectCommand(std::string_view line, int server_window, int context_window);

// Lets FindScript read protected scripts (asking for the password through the host, with the title
// "Deprotect" and catalogue message 395) and binds "/protect" and "/deprotect" (start-up).
void InstallProtectedScripts();

}  // namespace vanta::script
