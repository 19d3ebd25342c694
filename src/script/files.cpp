#include "script/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/file_io.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "script/host.h"
#include "script/state.h"

namespace vanta::script {

namespace {

constexpr std::size_t kInitialBuffer = 10000;
constexpr std::size_t kLargestBuffer = 64u << 20;
std::atomic<std::size_t> g_buffer_size{kInitialBuffer};

platform::Mutex g_decipher_mutex;
ScriptDecipher g_decipher VANTA_GUARDED_BY(g_decipher_mutex);

constexpr char kLetters[] = {'\0', 'A', 'E', 'K', 'T'};

bool SafeName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':';
  });
}

void Grow(std::size_t size) {
  const std::size_t want = std::min(size + 1000, kLargestBuffer);
  std::size_t now = g_buffer_size.load();
  while (want > now && !g_buffer_size.compare_exchange_weak(now, want)) {
  }
}

}  // namespace

std::string ScriptPath(std::string_view name, int kind) {
  if (kind < 0 || kind > 4) return {};
  if (kind == kAliasScript && !name.empty()) name.remove_prefix(1);
  if (!SafeName(name)) return {};
  std::string file = "SCRIPTS/";
  if (kLetters[kind]) file += kLetters[kind];
  file.append(name);
  file += ".txt";
  return platform::ResolvePath(GetHost().ProgramDir() + "/" + file);
}

std::size_t ScriptBufferSize() { return g_buffer_size.load(); }

void SetScriptDecipher(ScriptDecipher decipher) {
  platform::MutexLock lock(g_decipher_mutex);
  g_decipher = std::move(decipher);
}

long long FindScript(std::string* text, std::string_view name, int kind, std::string* path) {
  if (text) text->clear();
  const std::string file = ScriptPath(name, kind);
  struct stat st;
  const bool exists = !file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (path) {
    *path = file;
    if (!exists) return -1;
    Grow(static_cast<std::size_t>(st.st_size));
    return static_cast<long long>(st.st_size);
  }
  if (!exists || static_cast<std::size_t>(st.st_size) >= ScriptBufferSize()) return 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  SetLastScriptFile(file);
  if (bytes.compare(0, 9, "VRCSCRIPT") == 0) {
    ScriptDecipher decipher;
    {
      platform::MutexLock lock(g_decipher_mutex);
      decipher = g_decipher;
    }
    std::optional<std::string> plain = decipher ? decipher(bytes) : std::nullopt;
    if (text && plain) *text = std::move(*plain);
    return static_cast<long long>(got);
  }
  if (text) *text = std::move(bytes);
  return static_cast<long long>(got);
}

bool WriteScript(std::string_view text, std::string_view name, int kind) {
  const std::string file = ScriptPath(name, kind);
  if (!file.empty() && platform::EnsureParentDir(file) && platform::ReplaceFile(file, text)) return true;
  Host& host = GetHost();
  const std::string shown = file.empty() ? std::string(name) : file;
  host.MessageBox(host.Message(134, {shown}));
  return false;
}

bool DeleteScript(std::string_view name, int kind) {
  const std::string file = ScriptPath(name, kind);
  return !file.empty() && ::unlink(file.c_str()) == 0;
}

bool RenameScript(std::string_view old_name, std::string_view new_name, int kind) {
  const std::string from = ScriptPath(old_name, kind), to = ScriptPath(new_name, kind);
  return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace vanta::script
