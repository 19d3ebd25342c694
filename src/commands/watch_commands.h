// The commands that edit the watch lists of the preferences file: "/ignore ", "/nottalk ",
// "/notify ", "/autoop ", "/autovp " and "/blacklist ".
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vanta::commands {

// What an edit of a list came to.
enum class ListEdit {
  kAdded,
  kRemoved,
  kAlreadyListed,  // an entry to add is listed (case-insensitively): nothing changed
  kNotListed,      // an entry to remove is not listed: nothing changed
  kEmpty,          // no entry given
  kTooLong,        // the entry is longer than a list holds (kMaxListEntry): nothing changed
  kFailed,         // the preferences file could not be written
};

// The longest entry a list holds: the readers of the lists take values of up to 1000 bytes.
inline constexpr std::size_t kMaxListEntry = 999;

// Edits the list section `section` (keys "1", "2", ... up to the first empty one) of the profile's
// preferences: an entry starting with "-" removes the entry named by the rest (the later keys move
// down by one); otherwise (a leading "+" dropped) the entry is appended under the first free key.
// The look and the change are one step of the file, with no other write in between.
ListEdit EditWatchList(std::string_view section, std::string_view entry);

// Binds the six words to the command interpreter. Each change is confirmed in the window; an entry
// that is empty, too long, already listed (or, to remove, not listed) is refused with the reason in
// the window, and nothing goes to the server. The bare word ("/ignore" alone) shows the list.
void InstallWatchListCommands();

}  // namespace vanta::commands
