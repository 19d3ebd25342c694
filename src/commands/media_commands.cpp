/*
 * Binds the sound commands and the sound manager page to the platform sound player. Each command
 * reports through a Where built from its window arguments. /playsound finds a file with FindSound
 * and queues it, while the stop, flush and clear commands act on the player's list. SoundFiles
 * collects the sound files of the sound and download folders for the page, which can play and stop
 * them. /playtrack only reports that it is not available.
 */
#include "commands/media_commands.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "commands/help.h"
#include "commands/outgoing.h"
#include "commands/page_view.h"
#include "commands/run_command.h"
#include "commands/system_commands.h"
#include "config/format.h"
#include "config/options.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/page.h"
#include "platform/paths.h"
#include "platform/sound_player.h"
#include "platform/ui_loop.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

// Carries the two window numbers a command was given and passes w, then a, to Report in the info
// or error colour.
struct Where {
  int w = -1;
  int a = -1;
  void Info(std::string_view text) const { Report(w, a, text, config::Colours().info); }
  void Error(std::string_view text) const { Report(w, a, text, config::Colours().error); }
};

constexpr std::string_view kNoPlayer =
    "No sound player here: sounds play with paplay (package pulseaudio-utils) or aplay (package alsa-utils), "
    "and neither is installed.";

// The text after the command word, without the line end and blanks.
std::string_view Argument(std::string_view line, std::string_view word) {
  // The line end is cut first, then the word, then the blanks: "/playsound  ding.wav\r\n" with the
  // word "/playsound " gives "ding.wav". A line no longer than the word gives an empty argument.
  line = text::StripLineEnd(line);
  return text::TrimBlanks(line.size() > word.size() ? line.substr(word.size()) : std::string_view());
}

// stat follows links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file the user names: the path as written (relative to the program directory), else the plain
// name in the sound folder, the download folder and "MEDIA".
std::string FindSound(std::string_view typed) {
  // The first regular file found wins, and the order is the path as written, then the sound
  // folder, the download folder and "MEDIA". An empty result means nothing was found.
  const std::string as_written = platform::ResolvePath(typed);
  if (IsRegularFile(as_written)) return as_written;
  const std::string name = platform::SanitizeName(typed);
  if (name.empty()) return {};
  for (const std::string& root : {config::SoundDir(), config::FilesDir(), platform::ResolvePath("MEDIA")}) {
    const std::string path = platform::ResolvePath(platform::SafeJoin(root, name));
    if (IsRegularFile(path)) return path;
  }
  return {};
}

// Queues a file and tells what came of it where the user should hear of it.
void Queue(const Where& where, const std::string& path, std::string_view shown) {
  // A sound that is already listed counts as a success and gives no message. A full list and a
  // missing player are reported, naming the text the user typed.
  switch (platform::PlaySoundFile(path, false)) {
    case platform::SoundQueued::kQueued:
    case platform::SoundQueued::kAlreadyListed: break;
    case platform::SoundQueued::kListFull:
      where.Error("The play list is full (" + std::to_string(platform::kSoundListCap) + " sounds wait): \"" +
                  std::string(shown) + "\" was not added.");
      break;
    case platform::SoundQueued::kNoPlayer: where.Error(kNoPlayer); break;
  }
}

// The player is checked before the search, so the user hears of a missing player before a missing
// file.
int CmdPlaySound(std::string_view line, int a, int w) {
  const Where where{w, a};
  const std::string_view typed = Argument(line, "/playsound ");
  if (typed.empty()) {
    return ShowUsage("/playsound", a, w);
  }
  if (!platform::SoundPlayerOpen()) {
    where.Error(kNoPlayer);
    return 1;
  }
  const std::string path = FindSound(typed);
  if (path.empty()) {
    where.Error(config::Msg(253, {typed}));
    return 1;
  }
  Queue(where, path, typed);
  return 1;
}

int CmdPlayTrack(std::string_view, int a, int w) {
  Where{w, a}.Error("No CD player here: /playtrack is not available.");
  return 1;
}

// When the player is open, a false from StopSounds is taken to mean that nothing was playing.
int CmdPlayStop(std::string_view, int a, int w) {
  const Where where{w, a};
  if (!platform::SoundPlayerOpen()) where.Error(kNoPlayer);
  else if (!platform::StopSounds()) where.Info("Nothing is playing.");
  return 1;
}

int CmdPlayFlush(std::string_view, int a, int w) {
  const Where where{w, a};
  if (!platform::SoundPlayerOpen()) where.Error(kNoPlayer);
  else if (!platform::RestartSoundList()) where.Info("The play list is empty.");
  return 1;
}

// With no argument the whole list is cleared silently. Otherwise the argument must be a plain
// decimal index, and "2x" or "-1" gives the usage text.
int CmdPlayClear(std::string_view line, int a, int w) {
  const Where where{w, a};
  if (!platform::SoundPlayerOpen()) {
    where.Error(kNoPlayer);
    return 1;
  }
  const std::string_view arg = Argument(line, "/playclear");
  if (arg.empty()) {
    platform::ClearSoundList();
    return 1;
  }
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), index);
  if (ec != std::errc() || end != arg.data() + arg.size()) {
    where.Error("Usage: /playclear [index]  (0 is the first entry of the play list)");
    return 1;
  }
  if (!platform::RemoveSound(index)) {
    // The message gives the valid range: with 3 entries it names entries 0 to 2.
    const std::size_t n = platform::SoundList().entries.size();
    where.Error(n == 0 ? std::string("The play list is empty.")
                       : "The play list has no entry " + std::to_string(index) + " (entries 0 to " +
                             std::to_string(n - 1) + ").");
  }
  return 1;
}

constexpr std::string_view kSoundExtensions[] = {".wav", ".au", ".snd", ".aif", ".aiff", ".flac", ".ogg",
                                                 ".oga", ".opus", ".voc", ".mp3"};

// The suffix is compared without case, so "Bell.WAV" counts.
bool IsSoundName(std::string_view name) {
  for (std::string_view ext : kSoundExtensions)
    if (text::EndsWithNoCase(name, ext)) return true;
  return false;
}

class SoundManagerPage : public core::PageModel {
 public:
  std::string Title() const override { return "Sound manager"; }
  std::string Hint() const override {
    return platform::SoundPlayerOpen() ? "The sounds of the sound and download folders."
                                       : std::string(kNoPlayer);
  }
  // files_ is rebuilt on each listing, and the record indexes of Fields and Act refer to this
  // latest list.
  std::vector<core::PageRecord> Records() override {
    files_ = SoundFiles();
    std::vector<core::PageRecord> records;
    for (const std::string& f : files_) records.push_back({std::string(platform::BaseName(f)), Size(f)});
    return records;
  }
  std::vector<core::PageField> Fields(std::size_t record) override {
    if (record >= files_.size()) return {};
    return {{"name", "Name", core::PageFieldKind::kReadOnly, std::string(platform::BaseName(files_[record])), {}, 0},
            {"path", "Path", core::PageFieldKind::kReadOnly, files_[record], {}, 0},
            {"size", "Size", core::PageFieldKind::kReadOnly, Size(files_[record]), {}, 0}};
  }
  // Every field is read-only, so saving has nothing to store.
  core::PageResult Save(std::size_t, const std::vector<core::PageField>&) override { return {}; }
  std::vector<std::string> Actions() const override { return {"Play", "Stop"}; }
  // Action 1 stops playback whatever the record, and action 0 queues the chosen file.
  core::PageResult Act(std::size_t action, std::size_t record) override {
    if (!platform::SoundPlayerOpen()) return {false, std::string(kNoPlayer)};
    if (action == 1) return {true, platform::StopSounds() ? "Stopped." : "Nothing is playing."};
    if (action != 0 || record >= files_.size()) return {false, "No such sound."};
    switch (platform::PlaySoundFile(files_[record], false)) {
      case platform::SoundQueued::kQueued:
      case platform::SoundQueued::kAlreadyListed:
        return {true, "Playing " + std::string(platform::BaseName(files_[record])) + "."};
      case platform::SoundQueued::kListFull: return {false, "The play list is full."};
      case platform::SoundQueued::kNoPlayer: break;
    }
    return {false, std::string(kNoPlayer)};
  }

 private:
  // Rounds up to whole kilobytes: 1 byte and 1024 bytes both give "1 KB", 1025 gives "2 KB" and 0
  // gives "0 KB". A file that cannot be read gives an empty size.
  static std::string Size(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return {};
    return std::to_string((st.st_size + 1023) / 1024) + " KB";
  }
  std::vector<std::string> files_;
};

int CmdSoundManager(std::string_view, int a, int w) {
  ShowPage(std::make_shared<SoundManagerPage>(), w, a, false,
                 platform::SoundPlayerOpen() ? "Play one with \"/playsound <name>\", stop with \"/playstop\"." : "");
  return 1;
}

}  // namespace

// When both folders are the same path it is scanned once. Names starting with a dot and names
// without a sound suffix are skipped.
std::vector<std::string> SoundFiles() {
  std::vector<std::string> files;
  std::vector<std::string> roots = {config::SoundDir(), config::FilesDir()};
  if (roots[0] == roots[1]) roots.pop_back();
  for (const std::string& root : roots) {
    DIR* dir = opendir(root.c_str());
    if (!dir) continue;
    std::vector<std::string> here;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.empty() || name[0] == '.' || !IsSoundName(name)) continue;
      const std::string path = root + "/" + name;
      if (IsRegularFile(path)) here.push_back(path);
      // Each folder's scan stops at the cap in the order the directory returns entries, before
      // sorting.
      if (here.size() >= kMaxListedSounds) break;
    }
    closedir(dir);
    // Sorted by base name without case within each folder; the sound folder's files come before
    // the download folder's.
    std::sort(here.begin(), here.end(), [](const std::string& x, const std::string& y) {
      return text::LowerAscii(platform::BaseName(x)) < text::LowerAscii(platform::BaseName(y));
    });
    for (std::string& p : here) {
      // The total across both folders is also held to kMaxListedSounds.
      if (files.size() >= kMaxListedSounds) return files;
      files.push_back(std::move(p));
    }
  }
  return files;
}

void InstallMediaCommands() {
  // "/playsound " and "/playtrack " are bound with a trailing blank, the others without one.
  BindCommand("/playsound ", CmdPlaySound);
  BindCommand("/playtrack ", CmdPlayTrack);
  BindCommand("/playstop", CmdPlayStop);
  BindCommand("/playflush", CmdPlayFlush);
  BindCommand("/playclear", CmdPlayClear);
  BindCommand("/soundmanager", CmdSoundManager);
}

}  // namespace vanta::commands
