#include "platform/power_events.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/mutex.h"
#include "platform/threads.h"

namespace vanta::platform {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// How long the watcher waits for logind to hand out the inhibitor lock.
constexpr uint64_t kInhibitTimeoutUsec = 2'000'000;
// The longest the watcher sleeps before it looks at the stop flag and the bus's own time-outs again.
constexpr int kMaxPollMs = 1000;

// One watch: the bus connection, the thread's stop signal and the inhibitor lock. The watcher thread
// alone touches the bus once it has started.
struct Watch {
  sd_bus* bus = nullptr;
  sd_bus_slot* match = nullptr;
  int stop_fd = -1;
  int inhibit_fd = -1;  // the delay lock logind handed out, -1 while none is held
  std::atomic<bool> stop{false};
  std::function<void(PowerChange)> on_change;

  ~Watch() {
    if (inhibit_fd >= 0) ::close(inhibit_fd);
    if (match) sd_bus_slot_unref(match);
    if (bus) sd_bus_flush_close_unref(bus);
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

// Guards the running watch; a leaf, held only to look at or swap these two.
Mutex g_mutex;
std::shared_ptr<Watch> g_watch VANTA_GUARDED_BY(g_mutex);
std::shared_ptr<ThreadHandle> g_thread VANTA_GUARDED_BY(g_mutex);

// Asks logind for a "delay" sleep lock: the machine then waits for us before it sleeps. Quietly
// nothing when logind does not answer (no logind on this bus, the call refused).
void TakeInhibitor(Watch& w) {
  if (w.inhibit_fd >= 0) return;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (sd_bus_message_new_method_call(w.bus, &call, kLogin, kLoginPath, kManager, "Inhibit") >= 0 &&
      sd_bus_message_append(call, "ssss", "sleep", "VantaIRC", "Runs the OnPower script before the system sleeps",
                            "delay") >= 0 &&
      sd_bus_call(w.bus, call, kInhibitTimeoutUsec, &error, &reply) >= 0) {
    int fd = -1;
    // The descriptor belongs to the message: keep a copy of our own.
    if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) w.inhibit_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
}

void ReleaseInhibitor(Watch& w) {
  if (w.inhibit_fd < 0) return;
  ::close(w.inhibit_fd);
  w.inhibit_fd = -1;
}

int OnPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Watch& w = *static_cast<Watch*>(userdata);
  int sleeping = 0;
  if (sd_bus_message_read(m, "b", &sleeping) < 0) return 0;  // a malformed signal is ignored
  const PowerChange change = PowerChangeOf(sleeping != 0);
  if (w.on_change && !w.stop.load()) w.on_change(change);
  // The machine may sleep once the script has run; after the resume the next suspend waits again.
  if (change == PowerChange::kSuspending) ReleaseInhibitor(w);
  else TakeInhibitor(w);
  return 0;
}

int PollTimeoutMs(sd_bus* bus) {
  uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return kMaxPollMs;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t now_usec = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
  if (until <= now_usec) return 0;
  const uint64_t ms = (until - now_usec + 999) / 1000;
  return ms > static_cast<uint64_t>(kMaxPollMs) ? kMaxPollMs : static_cast<int>(ms);
}

void RunWatch(const std::shared_ptr<Watch>& w) {
  if (sd_bus_match_signal(w->bus, &w->match, kLogin, kLoginPath, kManager, "PrepareForSleep", OnPrepareForSleep,
                          w.get()) < 0)
    return;
  TakeInhibitor(*w);
  while (!w->stop.load()) {
    const int r = sd_bus_process(w->bus, nullptr);
    if (r < 0) return;  // the bus went away
    if (r > 0) continue;
    const int events = sd_bus_get_events(w->bus);
    if (events < 0) return;
    pollfd fds[2] = {{sd_bus_get_fd(w->bus), static_cast<short>(events), 0}, {w->stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, PollTimeoutMs(w->bus)) < 0 && errno != EINTR) return;
  }
}

}  // namespace

std::string PowerMessageArguments(PowerChange change) {
  const unsigned event = change == PowerChange::kSuspending ? kPowerSuspending : kPowerResumed;
  return std::to_string(kPowerBroadcastMessage) + " " + std::to_string(event) + " 0";
}

PowerWatchStart StartPowerWatch(std::function<void(PowerChange)> on_change, const std::string& bus_address) {
  if (PowerWatchRunning()) return PowerWatchStart::kAlreadyRunning;
  auto w = std::make_shared<Watch>();
  w->on_change = std::move(on_change);
  // Connecting to a Unix socket is quick: no socket, no bus. (No lock is held across it.)
  int r = 0;
  if (bus_address.empty()) {
    r = sd_bus_open_system(&w->bus);
  } else {
    r = sd_bus_new(&w->bus);
    if (r >= 0) r = sd_bus_set_address(w->bus, bus_address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(w->bus, 1);
    if (r >= 0) r = sd_bus_start(w->bus);
  }
  if (r < 0) return PowerWatchStart::kNoBus;
  w->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w->stop_fd < 0) return PowerWatchStart::kNoThread;
  MutexLock lock(g_mutex);
  // Another start may have won meanwhile; this connection then closes unused.
  if (g_thread && !g_thread->finished()) return PowerWatchStart::kAlreadyRunning;
  auto thread = StartThread("PowerWatch", kSmallStack, [w] { RunWatch(w); });
  if (!thread) return PowerWatchStart::kNoThread;
  g_watch = std::move(w);
  g_thread = std::move(thread);
  return PowerWatchStart::kWatching;
}

void StopPowerWatch() {
  std::shared_ptr<Watch> w;
  std::shared_ptr<ThreadHandle> thread;
  {
    MutexLock lock(g_mutex);
    w = std::move(g_watch);
    thread = std::move(g_thread);
  }
  if (!w) return;
  w->stop.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(w->stop_fd, &one, sizeof one);
  if (thread) thread->JoinFor(2000);
}

bool PowerWatchRunning() {
  MutexLock lock(g_mutex);
  return g_thread && !g_thread->finished();
}

}  // namespace vanta::platform
