// The commands that edit the watch lists of the preferences file: "/ignore ", "/nottalk ",
// "/notify ", "/autoop ", "/autovp " and "/blacklist ".
#pragma once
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
  kFailed,         // the preferences file could not be written
};

// Edits the list section `section` (keys "1", "2", ... up to the first empty one) of the profile's
// preferences: an entry starting with "-" removes the entry named by the rest (the later keys move
// down by one); otherwise (a leading "+" dropped) the entry is appended under the first free key.
// The look and the change are one step of the file, with no other write in between.
ListEdit EditWatchList(std::string_view section, std::string_view entry);

// Binds the six words to the command interpreter. Each change is confirmed in the window, as is an
// entry to remove that is not listed. A command whose entry is empty or already listed is not
// handled (the line goes on to the aliases and the server); the others are. The bare word ("/ignore"
// alone) shows the list.
void InstallWatchListCommands();

}  // namespace vanta::commands
