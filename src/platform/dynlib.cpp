/*
 * Finds and loads shared libraries given a bare name. LoadLibraryByName rejects names holding path
 * separators or NUL. It then tries the name as given and as mapped by LibraryFileName, first in
 * the library folder and then in the program folder. The library folder is the one set by
 * SetLibraryDir, or else the executable's folder. Each folder is searched without regard to ASCII
 * case by FindInDir, and the first file that dlopen accepts is wrapped in a Library, which closes
 * the handle when destroyed.
 */
#include "platform/dynlib.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>


#include "platform/mutex.h"
#include "platform/paths.h"
#include "text/ascii.h"


namespace vanta::platform {

namespace {
Mutex g_dir_mutex;  // a leaf
std::string g_library_dir VANTA_GUARDED_BY(g_dir_mutex);

bool IsRegularFile(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Finds `name` in `dir` ignoring ASCII case; returns the full path or "".
std::string FindInDir(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.empty()) return {};
  std::string exact = dir + "/" + name;
  // The exact spelling is tried first, so a folder scan is needed only for a different case.
  if (IsRegularFile(exact)) return exact;
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    // Among several spellings that differ only in case, the first regular file in readdir order
    // wins.
    if (text::EqualsNoCase(e->d_name, name)) {
      std::string p = dir + "/" + e->d_name;
      if (IsRegularFile(p)) { found = p; break; }
    }
  }
  closedir(d);
  return found;
}

std::string LibraryDir() {
  MutexLock lock(g_dir_mutex);
  // A copy is returned under the lock, so a concurrent SetLibraryDir cannot change it mid-read.
  return g_library_dir.empty() ? ExecutableDir() : g_library_dir;
}
}  // namespace

Library::~Library() {
  if (handle_) dlclose(handle_);
}

void* Library::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

std::string LibraryFileName(std::string_view name) {
  std::string s = text::LowerAscii(name);
  // Examples: "Foo.DLL" gives "foo.so", "bar" gives "bar.so", and "baz.so" stays as it is.
  if (s.ends_with(".dll")) s.resize(s.size() - 4);
  if (s.size() < 3 || s.compare(s.size() - 3, 3, ".so") != 0) s += ".so";
  return s;
}

const std::string& ExecutableDir() {
  static const std::string dir = [] {
    char buf[PATH_MAX];
    // readlink adds no terminator; n is used as the length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // Falls back to "." on failure or when the path has no slash.
    if (n <= 0) return std::string(".");
    std::string p(buf, static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
  }();
  return dir;
}

void SetLibraryDir(std::string dir) {
  MutexLock lock(g_dir_mutex);
  g_library_dir = std::move(dir);
}

std::shared_ptr<Library> LoadLibraryByName(std::string_view name) {
  // Refusing separators and NUL keeps the search inside the two folders.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return nullptr;
  const std::string given(name);
  const std::string mapped = LibraryFileName(name);
  for (const std::string& dir : {LibraryDir(), ProgramDir()}) {
    for (const std::string* candidate : {&given, &mapped}) {
      std::string path = FindInDir(dir, *candidate);
      if (path.empty()) continue;
      // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than at
      // its first call; when dlopen fails, the next candidate is tried.
      if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return std::make_shared<Library>(h, path);
    }
  }
  return nullptr;
}

}  // namespace vanta::platform
