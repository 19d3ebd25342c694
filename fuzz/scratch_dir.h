// A private program directory for a fuzz target, removed when the target ends. It lives on the
// memory file system when there is one: the settings code flushes every write to the disk, which
// on a real disk costs more than all the rest of a run.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vanta_fuzz {

// The folder for `name` ("/dev/shm/vanta-fuzz-<name>-XXXXXX", else under $TMPDIR or /tmp); made once,
// "" when none could be made. The string is never freed, so the clean-up at exit can still read it.
inline const std::string& ScratchDir(const char* name) {
  static const std::string* dir = [name] {
    std::string base = "/dev/shm";
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(base.c_str(), W_OK) != 0) {
      const char* t = std::getenv("TMPDIR");
      base = t && *t ? t : "/tmp";
    }
    std::string tmpl = base + "/vanta-fuzz-" + name + "-XXXXXX";
    auto* d = new std::string(::mkdtemp(tmpl.data()) ? tmpl : std::string());
    if (!d->empty()) {
      std::atexit([] {
        nftw(ScratchDir("").c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); },
             16, FTW_DEPTH | FTW_PHYS);
      });
    }
    return d;
  }();
  return *dir;
}

// Dates the file at `path` a year back. The settings cache does not trust a file changed within the last
// moments (another program may still be writing it) and parses it again on every read; a file that
// looks settled is parsed once, as a user's files are.
inline bool SettleFile(const std::string& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 365L * 24 * 3600;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Writes `size` bytes to `path` as a settled file (see SettleFile).
inline bool WriteSettledFile(const std::string& path, const uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  return std::fclose(f) == 0 && ok && SettleFile(path);
}

}  // namespace vanta_fuzz
