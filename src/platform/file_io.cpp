#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vanta::platform {

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes, struct ::stat* read_state) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct ::stat own;
  struct ::stat& st = read_state ? *read_state : own;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string HiddenBeside(std::string_view path, std::string_view suffix) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string_view::npos ? std::string(".")
                             : slash == 0                    ? std::string("/")
                                                             : std::string(path.substr(0, slash));
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return folder + "/." + std::string(name.substr(0, 200)) + std::string(suffix);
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
      const std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  return path;
}

bool ReplaceFile(const std::string& path, std::string_view data, struct ::stat* written, std::optional<mode_t> mode) {
  static std::atomic<unsigned> counter{0};
  const std::string target = FollowLinks(path);
  const std::string tmp =
      HiddenBeside(target, "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp");

  struct stat old;
  const bool had_old = !mode && ::stat(target.c_str(), &old) == 0;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666);
  if (fd < 0) return false;
  bool ok = true;
  if (mode) ok = ::fchmod(fd, *mode) == 0;  // exactly this mode, whatever the umask
  else if (had_old) (void)::fchmod(fd, old.st_mode & 07777);
  ok = ok && WriteAll(fd, data) && ::fsync(fd) == 0;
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
