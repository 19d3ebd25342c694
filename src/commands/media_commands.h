// The media commands over the sound player's play list (platform/sound_player.h):
//   /playsound <file>     adds a sound file to the list and plays it (a path as written, else the
//                         name in the sound folder, the download folder or "MEDIA")
//   /playtrack <n>        a CD track: a terminal has no CD player
//   /playstop             stops the player
//   /playflush            plays the list again from its start
//   /playclear [index]    removes entry index (0 is the first) or empties the list
//   /soundmanager         the sounds of the sound and download folders, with "Play" and "Stop"
// Where no player program exists, each says so instead of doing nothing.
#pragma once
#include <string>
#include <vector>

namespace vanta::commands {

// The sound files of the sound folder ("SoundDir") and the download folder ("FilesDir"), by name,
// as absolute paths; at most kMaxListedSounds.
inline constexpr std::size_t kMaxListedSounds = 1000;
std::vector<std::string> SoundFiles();

void InstallMediaCommands();

}  // namespace vanta::commands
