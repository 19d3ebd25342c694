#include "app/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "config/file_set.h"
#include "config/format.h"
#include "config/ini_store.h"
#include "core/frontend.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

namespace vanta::app {

namespace ini = platform::ini;
using config::DecodeLines;
using config::Msg;
using config::PrefIni;
using config::kLongValueCap;

namespace {

constexpr std::size_t kMaxLine = 1000;
constexpr const char* kProduct = "VantaIRC";

// A socket descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// sun_path holds 107 bytes: a longer path in the current directory is reached by its base name.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::string use = path;
  if (use.size() >= sizeof addr->sun_path) {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd) || std::string(platform::DirName(path)) != cwd) return false;
    use = std::string(platform::BaseName(path));
    if (use.size() >= sizeof addr->sun_path) return false;
  }
  std::memcpy(addr->sun_path, use.data(), use.size());
  return true;
}

bool InProgramDir(const std::string& path) {
  const std::string& dir = platform::ProgramDir();
  return !dir.empty() && std::string(platform::DirName(path)) == dir;
}

// Writes all of text; false on error or time-out.
bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one LF-terminated line within timeout_ms.
bool ReadLine(int fd, std::string* line, int timeout_ms) {
  line->clear();
  const uint32_t start = platform::Ticks();
  while (line->size() <= kMaxLine) {
    int left = timeout_ms - static_cast<int>(platform::Ticks() - start);
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n <= 0) return false;
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
    *line += c;
  }
  return false;
}

int ConnectTo(const std::string& path, int* err) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    *err = ENAMETOOLONG;
    return -1;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    *err = errno;
    return -1;
  }
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *err = errno;
    return -1;
  }
  *err = 0;
  return fd.release();
}

struct Server {
  platform::Mutex mutex;  // path is read from other threads; a leaf
  std::string path VANTA_GUARDED_BY(mutex);
  int listen_fd = -1;
  std::map<int, std::string> clients;  // UI thread only: pending input per connection
};

Server& S() {
  static Server s;
  return s;
}

void DropClient(int fd) {
  platform::UiLoop::Get().Unwatch(fd);
  ::close(fd);
  S().clients.erase(fd);
}

bool KnownRequest(std::string_view r) {
  return r == "VRCFile" || r == "MacroFile" || r == "SKIFile" || r == "ExecuteCommands";
}

std::string PidKey(std::string_view request) { return std::string(request) + "Pid"; }

bool ProcessAlive(std::string_view pid_text) {
  if (pid_text.empty() || pid_text.size() > 9) return false;
  long pid = 0;
  for (char c : pid_text) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A request's argument as the running instance took it out of "Debug".
struct Taken {
  std::string argument;
  bool force = false;  // "VRCFileForce" was 1
};

// Reads and removes the request's keys in one step; nothing when none was stored or the file could
// not be written (the argument then stays where it was, and is not run).
std::optional<Taken> TakeRequest(std::string_view request) {
  std::vector<std::string> keys{std::string(request), PidKey(request)};
  if (request == "VRCFile") keys.push_back("VRCFileForce");
  std::optional<Taken> taken;
  const bool ok = ini::UpdateKeys(PrefIni(), "Debug", keys, [&](const std::vector<std::optional<std::string>>& v) {
    taken.reset();
    std::vector<ini::KeyEdit> edits;
    if (!v[0]) return edits;
    // Read as the fixed buffers of the file's readers would: a command text of 10000 bytes, a name
    // of 1000.
    const std::size_t cap = (request == "ExecuteCommands" ? kLongValueCap : std::size_t{1000}) - 1;
    taken = Taken{v[0]->substr(0, cap), v.size() > 2 && v[2] == "1"};
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (v[i]) edits.push_back({keys[i], std::nullopt});
    return edits;
  });
  if (!ok) return std::nullopt;
  return taken;
}

void CarryOut(std::string_view request, const Taken& taken);

// One complete line from a client; false ends the connection.
bool ServeLine(int fd, const std::string& line) {
  if (line == "QUERY") return SendAll(fd, std::to_string(kInstanceAnswer) + "\n");
  if (line.rfind("REQUEST ", 0) == 0) {
    std::string request = line.substr(8);
    if (!KnownRequest(request)) return false;
    std::optional<Taken> taken = TakeRequest(request);
    if (!taken) return SendAll(fd, "NONE\n");
    // The argument is ours now and runs once, whether or not the answer still reaches its sender.
    // Posted: the client is answered first, and prompts never run inside the socket handler.
    platform::UiLoop::Get().Post([request, t = std::move(*taken)] { CarryOut(request, t); });
    SendAll(fd, "OK\n");
    return true;
  }
  return false;
}

void OnClientReadable(int fd) {
  char buf[512];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    DropClient(fd);
    return;
  }
  auto it = S().clients.find(fd);
  if (it == S().clients.end()) return;
  it->second.append(buf, static_cast<std::size_t>(n));
  std::size_t pos;
  while ((pos = it->second.find('\n')) != std::string::npos) {
    std::string line = it->second.substr(0, pos);
    it->second.erase(0, pos + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!ServeLine(fd, line)) {
      DropClient(fd);
      return;
    }
  }
  if (it->second.size() > kMaxLine) DropClient(fd);
}

void OnListenReadable() {
  for (;;) {
    int fd = ::accept4(S().listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (S().clients.size() >= 16) {  // nobody needs more at once
      ::close(fd);
      continue;
    }
    S().clients[fd];
    platform::UiLoop::Get().Watch(fd, [fd] { OnClientReadable(fd); });
  }
}

void DefaultExecute(std::string_view line) {
  auto& table = sessions::WindowTable::Get();
  if (table.Count() > 0) {
    output::ShowText(0, line, -1, config::Colours().info);
    return;
  }
  // No window to show it in: the diagnostics file keeps it.
  const std::string path = platform::ResolvePath("debug.txt");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = "ExecuteCommands: ";
  text.append(line);
  text += "\n";
  (void)platform::WriteAll(fd, text);
  ::close(fd);
}

void NotAvailable(std::string_view what, std::string_view file) {
  core::Current().MessageBox(kProduct, std::string(what) + " " + std::string(file) + ": not available");
}

// Asks with catalogue message n and the file name; the safe answer is no.
bool Confirm(int n, const std::string& file) { return core::Current().AskYesNo(kProduct, Msg(n, {file}), false); }

}  // namespace

InstanceHooks& GetInstanceHooks() {
  static InstanceHooks hooks;
  return hooks;
}

void RunCommandLines(std::string_view text) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty()) {
      if (auto& hook = GetInstanceHooks().execute_command_line) hook(line);
      else DefaultExecute(line);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
}

namespace {

void CarryOut(std::string_view request, const Taken& taken) {
  const std::string& file = taken.argument;
  if (request == "ExecuteCommands") {
    RunCommandLines(DecodeLines(taken.argument));
  } else if (request == "VRCFile") {
    if (!taken.force && !Confirm(389, file)) return;
    if (auto& hook = GetInstanceHooks().install_package) hook(file);
    else NotAvailable("Script package", file);
  } else if (request == "MacroFile") {
    if (!Confirm(389, file)) return;
    RunCommandLines("/macro " + file);
  } else if (request == "SKIFile") {
    if (!Confirm(931, file)) return;
    NotAvailable("Skin", file);
  }
}

}  // namespace

bool HandleInstanceRequest(std::string_view request) {
  if (!KnownRequest(request)) return false;
  std::optional<Taken> taken = TakeRequest(request);
  if (!taken) return false;
  CarryOut(request, *taken);
  return true;
}

bool StartControlServer() {
  auto& s = S();
  if (s.listen_fd >= 0) return true;
  const std::string path = platform::ProgramDir() + "/vanta-" + std::to_string(::getpid()) + ".sock";
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  ::unlink(addr.sun_path);  // a leftover of an earlier process with our pid
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), 8) != 0) {
    ::unlink(path.c_str());
    return false;
  }
  s.listen_fd = fd.release();
  {
    platform::MutexLock lock(s.mutex);
    s.path = path;
  }
  platform::UiLoop::Get().Watch(s.listen_fd, [] { OnListenReadable(); });
  ini::WriteString(PrefIni(), "Debug", "Window", path);
  return true;
}

void StopControlServer() {
  auto& s = S();
  if (s.listen_fd < 0) return;
  while (!s.clients.empty()) DropClient(s.clients.begin()->first);
  platform::UiLoop::Get().Unwatch(s.listen_fd);
  ::close(s.listen_fd);
  s.listen_fd = -1;
  std::string path;
  {
    platform::MutexLock lock(s.mutex);
    path.swap(s.path);
  }
  ::unlink(path.c_str());
  if (ini::ReadString(PrefIni(), "Debug", "Window") == path) ini::DeleteKey(PrefIni(), "Debug", "Window");
}

std::string ControlSocketPath() {
  auto& s = S();
  platform::MutexLock lock(s.mutex);
  return s.path;
}

InstanceState ProbeInstance(std::string_view socket_path, int timeout_ms) {
  if (socket_path.empty()) return InstanceState::kNone;
  const std::string path = platform::LexicalPath(socket_path);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return InstanceState::kNone;
  if (!S_ISSOCK(st.st_mode)) return InstanceState::kNone;
  if (path == ControlSocketPath()) return InstanceState::kNone;  // ourselves
  int err = 0;
  Fd fd(ConnectTo(path, &err));
  if (fd.get() < 0) {
    // Nobody listens: the instance that made it has died. Remove it when it is one of ours.
    if (err == ECONNREFUSED && InProgramDir(path)) ::unlink(path.c_str());
    return InstanceState::kStale;
  }
  std::string answer;
  if (!SendAll(fd.get(), "QUERY\n") || !ReadLine(fd.get(), &answer, timeout_ms)) return InstanceState::kStale;
  return answer == std::to_string(kInstanceAnswer) ? InstanceState::kRunning : InstanceState::kStale;
}

bool SendInstanceRequest(std::string_view socket_path, std::string_view request, int timeout_ms) {
  int err = 0;
  Fd fd(ConnectTo(platform::LexicalPath(socket_path), &err));
  if (fd.get() < 0) return false;
  std::string answer;
  if (!SendAll(fd.get(), "REQUEST " + std::string(request) + "\n")) return false;
  return ReadLine(fd.get(), &answer, timeout_ms) && answer == "OK";
}

HandOverResult HandRequestOver(std::string_view socket_path, std::string_view request, std::string_view argument,
                               std::string* error, int timeout_ms) {
  std::string ignored;
  if (!error) error = &ignored;
  const std::string pref = PrefIni();
  const std::string key(request), pid_key = PidKey(request);
  const std::string me = std::to_string(::getpid());

  // The key is ours once no other live process holds it: a hand-over of the same kind that is still
  // on its way is waited for, one whose process died is overwritten.
  const uint32_t start = platform::Ticks();
  for (;;) {
    bool busy = false;
    const bool stored = ini::UpdateKeys(pref, "Debug", {key, pid_key}, [&](const std::vector<std::optional<std::string>>& v) {
      busy = v[1] && *v[1] != me && ProcessAlive(*v[1]);
      if (busy) return std::vector<ini::KeyEdit>{};
      return std::vector<ini::KeyEdit>{{key, std::string(argument)}, {pid_key, me}};
    });
    if (!stored) {
      *error = "the command line could not be stored in " + platform::ResolvePath(pref);
      return HandOverResult::kFailed;
    }
    if (!busy) break;
    if (static_cast<int>(platform::Ticks() - start) >= timeout_ms) {
      *error = "the running instance is still busy with an earlier " + key + " hand-over";
      return HandOverResult::kFailed;
    }
    ::usleep(20000);
  }

  if (SendInstanceRequest(socket_path, request, timeout_ms)) return HandOverResult::kHandedOver;

  // No answer: the argument comes back unless the instance took it already.
  bool ours = false;
  const bool settled = ini::UpdateKeys(pref, "Debug", {key, pid_key}, [&](const std::vector<std::optional<std::string>>& v) {
    ours = v[1] && *v[1] == me;
    if (!ours) return std::vector<ini::KeyEdit>{};
    return std::vector<ini::KeyEdit>{{key, std::nullopt}, {pid_key, std::nullopt}};
  });
  if (settled && !ours) return HandOverResult::kHandedOver;
  *error = settled ? "the running instance did not take the command line"
                   : "the running instance did not answer, and the command line could not be taken back";
  return HandOverResult::kFailed;
}

}  // namespace vanta::app
