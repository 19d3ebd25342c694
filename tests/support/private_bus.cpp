/*
 * Starts a dbus-daemon of the test's own on a Unix socket in a temporary folder, and runs a fake
 * login manager on that bus. PrivateBus writes a permissive bus configuration, forks the daemon
 * and waits for its socket before publishing the address. FakeLogind connects to that address,
 * takes the login service name and exports an Inhibit method and a PrepareForSleep signal.
 * Requests are served only while Pump runs, and each Inhibit reply hands out the write end of a
 * fresh pipe whose read end the fake keeps, so LockHeld can tell whether the caller still holds
 * it.
 */
#include "support/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace vanta::test {

namespace {
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
}  // namespace

PrivateBus::PrivateBus() {
  // Without the daemon, pid_ stays -1, so ok() is false and VANTA_REQUIRE_BUS turns error_ into a
  // skip.
  if (::access(kDaemon, X_OK) != 0) {
    error_ = "dbus-daemon is not installed (scripts/deps installs it)";
    return;
  }
  const std::string socket = dir_.path() + "/bus";
  const std::string config = dir_.path() + "/bus.conf";
  // A custom bus with EXTERNAL authentication and a policy letting any client send anywhere,
  // eavesdrop and own any name, so the fake can take the login service name.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>custom</type>\n"
                           "  <listen>unix:path="
                        << socket
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  const std::string config_arg = "--config-file=" + config;
  pid_t pid = ::fork();
  // The child points its standard streams at /dev/null and runs the daemon in the foreground; exit
  // status 127 means exec itself failed.
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execl(kDaemon, kDaemon, config_arg.c_str(), "--nofork", "--nopidfile", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) {
    error_ = "fork failed";
    return;
  }
  // pid_ is set before the socket wait, so the destructor stops the daemon on every later path.
  pid_ = pid;
  struct stat st{};
  // Up to 200 checks 25 ms apart, about five seconds, for the daemon to create its socket.
  for (int i = 0; i < 200 && ::stat(socket.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (::stat(socket.c_str(), &st) != 0) {
    error_ = "dbus-daemon made no socket";
    return;
  }
  address_ = "unix:path=" + socket;
}

PrivateBus::~PrivateBus() {
  // SIGTERM first, then up to 100 non-blocking checks 20 ms apart (about two seconds) before
  // SIGKILL and a blocking reap.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

FakeLogind::FakeLogind(const std::string& address) {
  // Inhibit takes four strings and returns a file descriptor ("h"); this is passed as userdata so
  // the static handler finds its instance.
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
      SD_BUS_VTABLE_END,
  };
  sd_bus* bus = nullptr;
  // Every step must succeed; on any failure the connection is closed and bus_ stays null, so ok()
  // is false and Pump returns pred() at once.
  if (address.empty() || sd_bus_new(&bus) < 0) return;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0 ||
      sd_bus_request_name(bus, kLogin, 0) < 0 ||
      sd_bus_add_object_vtable(bus, &vtable_, kLoginPath, kManager, kVtable, this) < 0) {
    sd_bus_flush_close_unref(bus);
    return;
  }
  bus_ = bus;
}

FakeLogind::~FakeLogind() {
  if (lock_read_ >= 0) ::close(lock_read_);
  if (vtable_) sd_bus_slot_unref(vtable_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

int FakeLogind::OnInhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<FakeLogind*>(userdata);
  // The call is counted even when the pipe cannot be made.
  ++self.inhibit_calls_;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
  // A new lock replaces the old one: closing the previous read end means LockHeld only ever
  // reports the latest lock.
  if (self.lock_read_ >= 0) ::close(self.lock_read_);
  self.lock_read_ = fds[0];
  // The reply carries a copy of the write end; ours goes, so the caller's is the last one.
  const int r = sd_bus_reply_method_return(m, "h", fds[1]);
  ::close(fds[1]);
  return r;
}

bool FakeLogind::Pump(const std::function<bool()>& pred, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until || !bus_) return pred();
    const int r = sd_bus_process(bus_, nullptr);
    // A processing error ends pumping with the predicate's current value.
    if (r < 0) return pred();
    // Zero means nothing was pending; waits up to 20 ms (the argument is in microseconds) for
    // traffic before checking pred and the deadline again.
    if (r == 0) sd_bus_wait(bus_, 20'000);
  }
  return true;
}

bool FakeLogind::EmitPrepareForSleep(bool sleeping) {
  // The flush sends the signal now instead of leaving it queued until the bus is next processed.
  return bus_ && sd_bus_emit_signal(bus_, kLoginPath, kManager, "PrepareForSleep", "b", sleeping ? 1 : 0) >= 0 &&
         sd_bus_flush(bus_) >= 0;
}

bool FakeLogind::EmitMalformed() {
  // Same path, interface and member as the real signal but with signature "s", so the receiver
  // gets a message it must reject.
  return bus_ && sd_bus_emit_signal(bus_, kLoginPath, kManager, "PrepareForSleep", "s", "yes") >= 0 &&
         sd_bus_flush(bus_) >= 0;
}

bool FakeLogind::LockHeld() const {
  if (lock_read_ < 0) return false;
  // A zero timeout makes this a check only: no event means the read end still has a writer, and
  // POLLHUP appears once every write end is closed.
  pollfd p{lock_read_, POLLIN, 0};
  // A pipe with no writer left reads as hung up.
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace vanta::test
