// The sound player: plays the files of its play list one after the other with the system's player
// program ("paplay", else "aplay", looked up in PATH). Without either program the player is not open
// and nothing is played.
//
// The list keeps the files it has played (up to kSoundListCap entries; the oldest played ones make
// room for new files), so it can be played again from its start, and entries can be removed.
//
// Any thread may call these. Playing happens on a thread of its own ("SoundPlayer"), started when
// the list has a file to play and ending when it reaches the list's end or is stopped, so a caller
// never waits for a sound.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::platform {

// Entries of the play list at most; when every entry still waits to be played, more are refused, so
// a flood of requests cannot grow the list.
inline constexpr std::size_t kSoundListCap = 16;

// True when a player program was found (looked for once, at the first call).
bool SoundPlayerOpen();

enum class SoundQueued { kQueued, kAlreadyListed, kListFull, kNoPlayer };

// Adds a file (an absolute path the caller has checked) to the play list and starts playing.
// With `unless_listed`, a file already waiting is not added a second time.
SoundQueued PlaySoundFile(std::string_view path, bool unless_listed);

// Stops the sound playing now and the list's playing; the entries stay. False when nothing played.
bool StopSounds();
// Plays the list again from its first entry (the sound playing now is cut off). False when the
// list is empty or there is no player.
bool RestartSoundList();
// Removes entry `index` (0 is the first); false when there is none. The sound playing now plays on.
bool RemoveSound(std::size_t index);
// Empties the list; the sound playing now plays on.
void ClearSoundList();

struct SoundListView {
  std::vector<std::string> entries;
  std::size_t next = 0;  // the entry played next (entries.size(): none)
  bool playing = false;
};
SoundListView SoundList();

// Tests: the program to play with (argv[0]; "" looks for paplay and aplay again), and the files
// handed to it so far, in order. Setting it empties the list.
void SetSoundPlayerProgramForTests(std::string program);
// Tests: as on a system without a player program.
void SetSoundPlayerMissingForTests();
std::vector<std::string> PlayedSoundsForTests();

}  // namespace vanta::platform
