/*
 * Creates a file that must not exist yet inside a folder opened once by descriptor, optionally
 * checks that this folder's real path lies under a given root, and removes the file again when
 * writing or closing fails. WriteNewFile opens the folder with O_PATH and checks confinement on
 * that descriptor's real path, read back through /proc/self/fd, falling back to realpath of the
 * folder text. It then creates the name with openat relative to the same descriptor, so the
 * checked folder is the one written into.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace vanta::platform {

namespace {

// The real path of an open folder: what the kernel knows it by, links resolved.
std::string RealPathOf(int dir_fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(dir_fd);
  // readlink adds no terminating NUL and returns the byte count, which builds the string; a result
  // of 0 or -1 gives "", which the caller treats as unknown.
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

bool PathWithin(std::string_view inner, std::string_view outer) {
  if (outer.empty() || inner.empty()) return false;
  // With "/" as the root, every absolute path lies within it.
  if (outer == "/") return inner.front() == '/';
  if (inner.substr(0, outer.size()) != outer) return false;
  // The byte after the prefix must be '/', so "/home/ab" is not within "/home/a".
  return inner.size() == outer.size() || inner[outer.size()] == '/';
}

NewFileResult WriteNewFile(const std::string& path, std::string_view data, std::string_view confine_to, mode_t mode) {
  NewFileResult result;
  const std::string name(BaseName(path));
  std::string folder(DirName(path));
  if (folder.empty()) folder = ".";
  // An embedded NUL would cut the name at c_str(), so such a path is refused like a missing name.
  if (name.empty() || name == "." || name == ".." || path.find('\0') != std::string::npos) {
    result.status = NewFileStatus::kNoFolder;
    result.why = "no file name";
    return result;
  }
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    result.status = NewFileStatus::kNoFolder;
    result.why = std::strerror(errno);
    return result;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } dir_closer{dir};

  if (!confine_to.empty()) {
    std::string real = RealPathOf(dir);
    if (real.empty()) real = RealPath(folder);
    const std::string root = RealPath(std::string(confine_to));
    if (real.empty() || root.empty() || !PathWithin(real, root)) {
      result.status = NewFileStatus::kOutside;
      return result;
    }
  }

  // With O_EXCL and O_NOFOLLOW, a symbolic link at the name gives EEXIST or ELOOP, and both count
  // as kExists.
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST || err == ELOOP) {
      result.status = NewFileStatus::kExists;
    } else {
      result.status = NewFileStatus::kFailed;
      result.why = std::strerror(err);
    }
    return result;
  }
  const bool ok = WriteAll(fd, data);
  // Saved before close(), which may overwrite errno.
  const int err = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    // A half-written file is worth less than none: the user tries again somewhere else.
    ::unlinkat(dir, name.c_str(), 0);
    result.status = NewFileStatus::kFailed;
    result.why = std::strerror(ok ? errno : err);
    return result;
  }
  result.status = NewFileStatus::kWritten;
  return result;
}

}  // namespace vanta::platform
