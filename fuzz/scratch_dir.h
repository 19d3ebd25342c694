// A private program directory for a fuzz target, removed when the target ends. It lives on the
// memory file system when there is one: the settings code flushes every write to the disk, which
// on a real disk costs more than all the rest of a run.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace vanta_fuzz
