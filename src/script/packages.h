// Script packages (".vrc"): record commands bundled with the files they name, installed with the
// command-line switch "-s" or handed to a running instance.
//
//   "VRC" NUL, a version byte (below 3), a 32-bit little-endian length N (1 to 10000), N bytes of
//   command text, then embedded files: each a 32-bit little-endian length L and L bytes (at most 99).
//
// Each line of the command text is a record command ("/_alias ", "/_event ", "/_alarm ",
// "/_spevent "); "%x" and a number in it stand for the path of that embedded file, extracted to a
// temporary file in "DYN" (each file once; all are removed at the end). A "?" piece may name only
// those files. Lines that are no record command are not run (a package carries scripts, it does not
// run commands), nor are lines naming a file the package does not have. A file that starts with "ZM"
// is an installer program: it is refused, never started.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::script {

inline constexpr int kMaxPackageFiles = 99;
inline constexpr uint32_t kMaxPackageCommands = 10000;

enum class PackageError : uint8_t {
  kNone,
  kInstaller,   // starts with "ZM"
  kNotPackage,  // no "VRC" NUL (catalogue message 383)
  kVersion,     // version 3 or more (384)
  kDamaged,     // a length outside 1..10000, a lying length, a truncated header or file, too many files (385)
};

struct Package {
  int version = 0;
  std::string commands;
  std::vector<std::string> files;  // embedded file 1 is files[0]
};

// Reads a package's bytes. `detail`, when given, says what is wrong in words.
PackageError ParsePackage(std::string_view bytes, Package* out, std::string* detail = nullptr);

// Replaces every "%x" and number in a line by the path of that embedded file (1-based). False, with
// the reason, when a number names no file ("%x0", "%x100", one past the last file).
bool ExpandPackageFiles(std::string_view line, const std::vector<std::string>& paths, std::string* out,
                        std::string* error);

// The result of an installation: the command lines run, and what went wrong (shown by InstallPackage).
struct PackageInstall {
  PackageError error = PackageError::kNone;
  int lines_run = 0;
  std::vector<std::string> problems;
};
PackageInstall InstallPackageBytes(std::string_view bytes);

// Installs a package file: reads it, installs it and reports failures in message boxes titled with
// the product name. True when the package was read and no line failed.
bool InstallPackage(std::string_view path);

}  // namespace vanta::script
