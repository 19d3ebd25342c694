/*
 * Installs script packages. ParsePackage checks the header and splits the bytes into command text
 * and embedded files. InstallPackageBytes writes all the files to temporary files in DYN first. It
 * then runs the text line by line, replacing "%x" numbers with those paths and applying only
 * record commands. Extracted unlinks the files when installation returns. InstallPackage reads the
 * file from disk and shows any failures in one message box.
 */
#include "script/packages.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "script/host.h"
#include "script/records.h"
#include "text/ascii.h"
#include "text/escapes.h"

namespace vanta::script {

namespace {

// 64 << 20 bytes is 64 MiB, the most InstallPackage reads.
constexpr std::size_t kMaxPackageSize = 64u << 20;

// The bytes are little-endian, and the caller must leave four bytes from `at`. For example, 10 27
// 00 00 (hex) reads as 0x2710, which is 10000.
uint32_t ReadLe32(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The match ignores case, and the trailing space means "/_aliasx" is not accepted.
bool IsRecordCommand(std::string_view line) {
  for (std::string_view word : {"/_alias ", "/_event ", "/_alarm ", "/_spevent "})
    if (text::StartsWithNoCase(line, word)) return true;
  return false;
}

// The extracted files: written once each, removed when the installation ends.
class Extracted {
 public:
  ~Extracted() {
    for (const std::string& p : paths_) ::unlink(p.c_str());
  }
  bool Write(const std::string& dir, std::string_view bytes) {
    std::string path = dir + "/PKGXXXXXX.TMP";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) return false;
    // The path is recorded before writing, so a file whose write fails is still unlinked.
    paths_.push_back(path);
    const bool ok = platform::WriteAll(fd, bytes);
    ::close(fd);
    return ok;
  }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

}  // namespace

PackageError ParsePackage(std::string_view b, Package* out, std::string* detail) {
  auto damaged = [detail](const char* why) {
    if (detail) *detail = why;
    return PackageError::kDamaged;
  };
  *out = Package{};
  // This is checked before the signature and before any length check, so even a two-byte "ZM" file
  // counts as an installer.
  if (b.substr(0, 2) == "ZM") return PackageError::kInstaller;
  // The explicit length keeps the NUL in the compared signature.
  if (b.size() < 4 || b.substr(0, 4) != std::string_view("VRC\0", 4)) return PackageError::kNotPackage;
  // The header is 9 bytes: a 4-byte signature, a version byte and a 4-byte length.
  if (b.size() < 9) return damaged("the header is cut short");
  out->version = static_cast<unsigned char>(b[4]);
  if (out->version >= 3) return PackageError::kVersion;
  const uint32_t n = ReadLe32(b, 5);
  if (n < 1 || n > kMaxPackageCommands) return damaged("the length of the command text is outside 1 to 10000");
  // Subtracting from the size, which is at least 9 here, avoids the overflow that 9 + n could hit.
  if (n > b.size() - 9) return damaged("the command text is longer than the package");
  out->commands.assign(b.substr(9, n));
  std::size_t at = 9 + n;
  while (at < b.size()) {
    if (b.size() - at < 4) return damaged("an embedded file's length is cut short");
    const uint32_t len = ReadLe32(b, at);
    at += 4;
    if (len > b.size() - at) return damaged("an embedded file is longer than the package");
    // The count is checked before appending, so a 100th file makes the package damaged.
    // Zero-length files are accepted.
    if (out->files.size() >= static_cast<std::size_t>(kMaxPackageFiles)) return damaged("more than 99 embedded files");
    out->files.emplace_back(b.substr(at, len));
    at += len;
  }
  return PackageError::kNone;
}

bool ExpandPackageFiles(std::string_view line, const std::vector<std::string>& paths, std::string* out,
                        std::string* error) {
  out->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    // A "%x" with no digit after it, or "%X1", is copied unchanged.
    if (line.compare(i, 2, "%x") == 0 && i + 2 < line.size() && text::IsAsciiDigit(line[i + 2])) {
      std::size_t j = i + 2;
      uint64_t n = 0;
      while (j < line.size() && text::IsAsciiDigit(line[j])) {
        // Digits past a million no longer grow n, so a long run cannot overflow and still fails
        // the range check. With three files, "%x2abc" gives the second path followed by "abc".
        if (n < 1000000) n = n * 10 + static_cast<uint64_t>(line[j] - '0');
        ++j;
      }
      if (n < 1 || n > paths.size()) {
        if (error) *error = "the line names embedded file " + std::string(line.substr(i + 2, j - i - 2)) +
                            ", which the package does not have";
        return false;
      }
      out->append(paths[n - 1]);
      i = j;
      continue;
    }
    *out += line[i++];
  }
  return true;
}

PackageInstall InstallPackageBytes(std::string_view bytes) {
  PackageInstall result;
  Package package;
  std::string detail;
  result.error = ParsePackage(bytes, &package, &detail);
  if (result.error != PackageError::kNone) {
    // Only damaged packages fill `detail`.
    if (!detail.empty()) result.problems.push_back(detail);
    return result;
  }
  Host& host = GetHost();
  const std::string dir = platform::ResolvePath(host.ProgramDir() + "/DYN");
  platform::EnsureDir(dir);
  Extracted extracted;
  for (const std::string& file : package.files) {
    // The first write failure ends the installation before any line runs. The files already
    // written are removed by the destructor.
    if (!extracted.Write(dir, file)) {
      result.problems.push_back("cannot write a temporary file in " + dir);
      return result;
    }
  }
  PieceFileScope only_own_files(extracted.paths());
  std::size_t start = 0;
  const std::string_view text = package.commands;
  while (start < text.size()) {
    // A CR LF pair yields an empty line between CR and LF, which the check below skips.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    line = line.substr(0, line.find('\0'));
    if (line.empty()) continue;
    if (!IsRecordCommand(line)) {
      result.problems.push_back("not a record command, not run: " + std::string(line.substr(0, 60)));
      continue;
    }
    std::string expanded, error;
    if (!ExpandPackageFiles(line, extracted.paths(), &expanded, &error)) {
      result.problems.push_back(error + ": " + std::string(line.substr(0, 60)));
      continue;
    }
    // The line's "\x" escapes stand for their bytes, as in every command line.
    expanded = text::DecodeHexEscapes(expanded) + "\r\n";
    RecordCommand command;
    const RecordParse parsed = ParseRecordCommand(expanded, &command);
    if (parsed != RecordParse::kOk) {
      result.problems.push_back(std::string(parsed == RecordParse::kBadName ? "not a valid script name"
                                                                              : "a word is missing") +
                                ": " + std::string(line.substr(0, 60)));
      continue;
    }
    if (!ApplyRecordCommand(command, &error)) {
      result.problems.push_back(error);
      continue;
    }
    // Only lines that were parsed and applied are counted.
    ++result.lines_run;
  }
  return result;
}

bool InstallPackage(std::string_view path) {
  Host& host = GetHost();
  const std::string file = platform::ResolvePath(path);
  const std::optional<std::string> bytes = platform::ReadRegularFile(file, kMaxPackageSize);
  if (!bytes) {
    host.MessageBox("Cannot read the script package " + file);
    return false;
  }
  const PackageInstall result = InstallPackageBytes(*bytes);
  std::string message;
  switch (result.error) {
    case PackageError::kInstaller:
      message = host.Message(383) + "\r\n" + file + " is an installer program; VantaIRC does not start programs from packages.";
      break;
    case PackageError::kNotPackage: message = host.Message(383); break;
    case PackageError::kVersion: message = host.Message(384); break;
    case PackageError::kDamaged: message = host.Message(385); break;
    case PackageError::kNone: break;
  }
  // Problems follow the catalogue message, one per CR LF-separated line.
  for (const std::string& p : result.problems) message += (message.empty() ? "" : "\r\n") + p;
  if (!message.empty()) host.MessageBox(message);
  // A package that installed some lines but skipped others still returns false.
  return result.error == PackageError::kNone && result.problems.empty();
}

}  // namespace vanta::script
