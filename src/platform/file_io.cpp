#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/paths.h"

namespace vanta::platform {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<std::size_t>(n));
    if (target[0] == '/') {
      path = std::move(target);
    } else {
      std::string dir(DirName(path));
      path = (dir.empty() ? std::string() : dir + "/") + target;
    }
  }
  return path;
}

bool ReplaceFile(const std::string& path, std::string_view data, struct ::stat* written) {
  static std::atomic<unsigned> counter{0};
  const std::string target = FollowLinks(path);
  std::string dir(DirName(target));
  if (dir.empty()) dir = ".";
  const std::string base(BaseName(target));
  const std::string tmp = dir + "/." + base.substr(0, 200) + "." + std::to_string(::getpid()) + "." +
                          std::to_string(counter.fetch_add(1)) + ".tmp";

  struct stat old;
  const bool had_old = ::stat(target.c_str(), &old) == 0;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (had_old) (void)::fchmod(fd, old.st_mode & 07777);
  bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  struct stat st;
  if (ok) ok = ::fstat(fd, &st) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The folder is not flushed: after a power cut the rename may be missing, which leaves the old file
  // (the new data was on disk before the rename), and flushing the folder too costs a third of a write.
  if (written) *written = st;
  return true;
}

}  // namespace vanta::platform
