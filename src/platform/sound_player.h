// The sound player: plays sound files one after the other from a short play list, with the system's
// player program ("paplay", else "aplay", looked up in PATH). Without either program the player is
// not open and nothing is played.
//
// Any thread may call these. Playing happens on a thread of its own ("SoundPlayer"), started when
// the list gets its first file and ending when the list is empty, so a caller never waits for a
// sound.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::platform {

// Files waiting to be played at most; more are refused, so a flood of requests cannot grow the list.
inline constexpr std::size_t kSoundListCap = 16;

// True when a player program was found (looked for once, at the first call).
bool SoundPlayerOpen();

enum class SoundQueued { kQueued, kAlreadyListed, kListFull, kNoPlayer };

// Adds a file (an absolute path the caller has checked) to the play list and starts playing.
// With `unless_listed`, a file already waiting is not added a second time.
SoundQueued PlaySoundFile(std::string_view path, bool unless_listed);

// Tests: the program to play with (argv[0]; "" looks for paplay and aplay again), and the files
// handed to it so far, in order.
void SetSoundPlayerProgramForTests(std::string program);
std::vector<std::string> PlayedSoundsForTests();

}  // namespace vanta::platform
