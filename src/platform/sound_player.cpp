#include "platform/sound_player.h"

#include <unistd.h>

#include <cstdlib>
#include <deque>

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
  std::deque<std::string> list VANTA_GUARDED_BY(mu);
  bool playing VANTA_GUARDED_BY(mu) = false;  // a player thread runs and will take the list
  std::vector<std::string> played VANTA_GUARDED_BY(mu);  // tests only
};

Player& P() {
  static Player* p = new Player;  // lives as long as the process: a player thread may outlast main
  return *p;
}

std::string FindInPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string ProgramLocked(Player& p) VANTA_REQUIRES(p.mu) {
  if (!p.looked) {
    p.looked = true;
    p.program = FindInPath("paplay");
    if (p.program.empty()) p.program = FindInPath("aplay");
  }
  return p.program;
}

void PlayList() {
  Player& p = P();
  for (;;) {
    std::string file, program;
    {
      MutexLock lock(p.mu);
      if (p.list.empty()) {
        p.playing = false;
        return;
      }
      file = std::move(p.list.front());
      p.list.pop_front();
      program = p.program;
      if (p.for_tests) p.played.push_back(file);
    }
    // "--" keeps a name that starts with "-" from being read as an option.
    RunAndWait({program, "--", file});
  }
}

}  // namespace

bool SoundPlayerOpen() {
  Player& p = P();
  MutexLock lock(p.mu);
  return !ProgramLocked(p).empty();
}

SoundQueued PlaySoundFile(std::string_view path, bool unless_listed) {
  Player& p = P();
  {
    MutexLock lock(p.mu);
    if (ProgramLocked(p).empty()) return SoundQueued::kNoPlayer;
    if (unless_listed) {
      for (const auto& f : p.list)
        if (f == path) return SoundQueued::kAlreadyListed;
    }
    if (p.list.size() >= kSoundListCap) return SoundQueued::kListFull;
    p.list.emplace_back(path);
    if (p.playing) return SoundQueued::kQueued;
    p.playing = true;
  }
  if (!StartThread("SoundPlayer", kSmallStack, PlayList)) {
    MutexLock lock(p.mu);
    p.playing = false;
    p.list.clear();
    return SoundQueued::kNoPlayer;
  }
  return SoundQueued::kQueued;
}

void SetSoundPlayerProgramForTests(std::string program) {
  Player& p = P();
  MutexLock lock(p.mu);
  p.looked = !program.empty();
  p.program = std::move(program);
  p.for_tests = p.looked;
  p.played.clear();
}

std::vector<std::string> PlayedSoundsForTests() {
  Player& p = P();
  MutexLock lock(p.mu);
  return p.played;
}

}  // namespace vanta::platform
