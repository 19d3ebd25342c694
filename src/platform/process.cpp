/*
 * Starts other programs with posix_spawnp in three ways. RunAndWait blocks until the child ends.
 * SpawnQuiet detaches the child's standard descriptors, signal state and session, and leaves
 * reaping to the caller. StartProcess builds on SpawnQuiet: it limits how many children it has
 * running with an atomic counter, and hands each child to a detached waiter thread that reaps it
 * and lowers the count. A test hook, set under a mutex, can take StartProcess's place.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/mutex.h"
#include "platform/threads.h"

extern char** environ;

namespace vanta::platform {

namespace {

// The pointers point into argv's strings, so they are valid only while argv lives unchanged; the
// trailing nullptr ends the list as exec requires.
std::vector<char*> ArgPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Raised before a spawn, and lowered when the spawn fails or when the waiter thread has reaped the
// child.
std::atomic<int> g_started{0};  // StartProcess children not reaped yet

Mutex g_starter_mutex;  // a leaf
// A function-local static, built on first use; callers copy it out while holding the lock.
ProcessStarter& Starter() VANTA_REQUIRES(g_starter_mutex) {
  static ProcessStarter starter;
  return starter;
}

}  // namespace

int RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args = ArgPointers(argv);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // An interrupted wait is retried; any other waitpid error returns -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string FindProgram(std::string_view name) {
  auto runnable = [](const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return runnable(path) ? path : std::string();
  }
  const char* env = std::getenv("PATH");
  // An unset or empty PATH searches these three directories instead.
  std::string_view dirs = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty segment, as in a leading ':' or '::', is skipped rather than read as the current
    // directory.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + std::string(name);
    if (runnable(candidate)) return candidate;
  }
  return {};
}

int SpawnQuiet(const std::vector<std::string>& argv, pid_t* pid) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> args = ArgPointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Every descriptor from 3 up is closed in the child, so it inherits none of the program's files
  // or sockets.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The program ignores SIGPIPE and blocks the signals its signal descriptor reads; a child starts
  // with neither.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  const int rc = posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

StartResult StartProcess(const std::vector<std::string>& argv) {
  {
    // The hook is copied out so it runs without g_starter_mutex held.
    ProcessStarter starter;
    {
      MutexLock lock(g_starter_mutex);
      starter = Starter();
    }
    if (starter) return starter(argv);
  }
  if (argv.empty() || argv[0].empty()) return {StartStatus::kNotFound, ENOENT};
  // fetch_add returns the count before the increment: with 32 running, the next call sees 32,
  // takes its increment back and is refused.
  if (g_started.fetch_add(1) >= kMaxStartedPrograms) {
    g_started.fetch_sub(1);
    return {StartStatus::kTooMany, 0};
  }
  pid_t pid = 0;
  const int rc = SpawnQuiet(argv, &pid);
  if (rc != 0) {
    g_started.fetch_sub(1);
    if (rc == ENOENT || rc == ENOTDIR) return {StartStatus::kNotFound, rc};
    if (rc == EACCES || rc == EPERM || rc == ENOEXEC) return {StartStatus::kRefused, rc};
    return {StartStatus::kFailed, rc};
  }
  // Only the waiter's reap lowers the count, so a child that never ends keeps its slot.
  auto waiter = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_started.fetch_sub(1);
  };
  // Without a thread to wait the child still runs; it stays unreaped (and counted) rather than make
  // the caller wait for it.
  StartThread("ProgramWait", kSmallStack, waiter);
  return {StartStatus::kStarted, 0};
}

void SetProcessStarterForTests(ProcessStarter starter) {
  MutexLock lock(g_starter_mutex);
  Starter() = std::move(starter);
}

}  // namespace vanta::platform
