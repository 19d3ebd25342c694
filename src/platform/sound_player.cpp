#include "platform/sound_player.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/mutex.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace vanta::platform {
namespace {

struct Player {
  Mutex mu;  // a leaf: never held while a sound plays
  bool looked VANTA_GUARDED_BY(mu) = false;
  std::string program VANTA_GUARDED_BY(mu);  // "" when none was found
  bool for_tests VANTA_GUARDED_BY(mu) = false;
  std::vector<std::string> list VANTA_GUARDED_BY(mu);
  std::size_t next VANTA_GUARDED_BY(mu) = 0;  // the entry played next
  bool playing VANTA_GUARDED_BY(mu) = false;  // a player thread runs and will take the list
  bool stop VANTA_GUARDED_BY(mu) = false;     // the player thread ends after the sound it plays
  // The sound playing now: a child not reaped yet, so its id is never another process's.
  pid_t child VANTA_GUARDED_BY(mu) = 0;
  std::vector<std::string> played VANTA_GUARDED_BY(mu);  // tests only
};

Player& P() {
  static Player* p = new Player;  // lives as long as the process: a player thread may outlast main
  return *p;
}

std::string ProgramLocked(Player& p) VANTA_REQUIRES(p.mu) {
  if (!p.looked) {
    p.looked = true;
    p.program = FindProgram("paplay");
    if (p.program.empty()) p.program = FindProgram("aplay");
  }
  return p.program;
}

void PlayList() {
  Player& p = P();
  for (;;) {
    std::string file, program;
    {
      MutexLock lock(p.mu);
      if (p.stop || p.next >= p.list.size()) {
        p.playing = false;
        p.stop = false;
        return;
      }
      file = p.list[p.next++];
      program = p.program;
      if (p.for_tests) p.played.push_back(file);
    }
    // "--" keeps a name that starts with "-" from being read as an option.
    pid_t pid = 0;
    if (SpawnQuiet({program, "--", file}, &pid) != 0) continue;
    {
      MutexLock lock(p.mu);
      p.child = pid;
      if (p.stop) kill(pid, SIGTERM);
    }
    // Wait for the end without reaping, so a stop meanwhile still signals this child and no other.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      MutexLock lock(p.mu);
      p.child = 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// Starts the player thread unless one runs; the lock is released around the start (the thread
// registry is an INI file).
SoundQueued StartPlaying(Player& p) VANTA_REQUIRES(p.mu) {
  p.stop = false;
  if (p.playing) return SoundQueued::kQueued;
  p.playing = true;
  p.mu.unlock();
  const bool started = StartThread("SoundPlayer", kSmallStack, PlayList) != nullptr;
  p.mu.lock();
  if (!started) {
    p.playing = false;
    return SoundQueued::kNoPlayer;
  }
  return SoundQueued::kQueued;
}

}  // namespace

bool SoundPlayerOpen() {
  Player& p = P();
  MutexLock lock(p.mu);
  return !ProgramLocked(p).empty();
}

SoundQueued PlaySoundFile(std::string_view path, bool unless_listed) {
  Player& p = P();
  MutexLock lock(p.mu);
  if (ProgramLocked(p).empty()) return SoundQueued::kNoPlayer;
  if (unless_listed) {
    for (std::size_t i = p.next; i < p.list.size(); ++i)
      if (p.list[i] == path) return SoundQueued::kAlreadyListed;
  }
  if (p.list.size() >= kSoundListCap) {
    if (p.next == 0) return SoundQueued::kListFull;
    p.list.erase(p.list.begin());  // the oldest played entry
    --p.next;
  }
  p.list.emplace_back(path);
  return StartPlaying(p);
}

bool StopSounds() {
  Player& p = P();
  MutexLock lock(p.mu);
  if (!p.playing) return false;
  p.stop = true;
  if (p.child > 0) kill(p.child, SIGTERM);
  return true;
}

bool RestartSoundList() {
  Player& p = P();
  MutexLock lock(p.mu);
  if (ProgramLocked(p).empty() || p.list.empty()) return false;
  p.next = 0;
  if (p.playing && p.child > 0) kill(p.child, SIGTERM);
  return StartPlaying(p) == SoundQueued::kQueued;
}

bool RemoveSound(std::size_t index) {
  Player& p = P();
  MutexLock lock(p.mu);
  if (index >= p.list.size()) return false;
  p.list.erase(p.list.begin() + static_cast<std::ptrdiff_t>(index));
  if (index < p.next) --p.next;
  return true;
}

void ClearSoundList() {
  Player& p = P();
  MutexLock lock(p.mu);
  p.list.clear();
  p.next = 0;
}

SoundListView SoundList() {
  Player& p = P();
  MutexLock lock(p.mu);
  return {p.list, p.next, p.playing};
}

void SetSoundPlayerProgramForTests(std::string program) {
  Player& p = P();
  MutexLock lock(p.mu);
  p.looked = !program.empty();
  p.program = std::move(program);
  p.for_tests = p.looked;
  p.played.clear();
  p.list.clear();
  p.next = 0;
}

void SetSoundPlayerMissingForTests() {
  SetSoundPlayerProgramForTests("");
  Player& p = P();
  MutexLock lock(p.mu);
  p.looked = true;
}

std::vector<std::string> PlayedSoundsForTests() {
  Player& p = P();
  MutexLock lock(p.mu);
  return p.played;
}

}  // namespace vanta::platform
