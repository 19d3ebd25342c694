/*
 * Keeps the installed host as a mutex-guarded owning pointer plus an atomic raw copy, so GetHost
 * reads without a lock while InstallHost and SharedHost take the mutex.
 */
#include "script/host.h"

#include <atomic>

#include "platform/mutex.h"

namespace vanta::script {

namespace {

platform::Mutex g_host_mutex;
std::shared_ptr<Host> g_host VANTA_GUARDED_BY(g_host_mutex) = std::make_shared<QuietHost>();
// InstallHost stores it with release, so GetHost's acquire load sees a fully built host.
std::atomic<Host*> g_host_raw{g_host.get()};

}  // namespace

Host& GetHost() { return *g_host_raw.load(std::memory_order_acquire); }

std::shared_ptr<Host> InstallHost(std::shared_ptr<Host> host) {
  if (!host) host = std::make_shared<QuietHost>();
  platform::MutexLock lock(g_host_mutex);
  std::shared_ptr<Host> previous = std::move(g_host);
  g_host = std::move(host);
  g_host_raw.store(g_host.get(), std::memory_order_release);
  return previous;
}

std::shared_ptr<Host> SharedHost() {
  platform::MutexLock lock(g_host_mutex);
  return g_host;
}

}  // namespace vanta::script
