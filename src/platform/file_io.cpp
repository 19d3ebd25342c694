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

std::string TemporaryBeside(std::string_view path) {
  static std::atomic<unsigned> counter{0};
  return HiddenBeside(path, "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp");
}

bool ReplaceFile(const std::string& path, std::string_view data, struct ::stat* written, std::optional<mode_t> mode) {
  // The name itself is replaced, never what a symbolic link there points to: a link in the program's
  // folders must not lead a write (or its temporary file) anywhere else. The link's target only
  // lends its mode.
  const std::string& target = path;
  const std::string tmp = TemporaryBeside(target);

  struct stat old;
  const bool had_old = !mode && ::stat(target.c_str(), &old) == 0;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? *mode : 0666);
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
