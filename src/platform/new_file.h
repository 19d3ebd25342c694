// Writing a file that must not exist yet: the text a user saves from a window. It never replaces a
// file, never follows a symbolic link at the file's own name, and can be kept below a folder (for
// names that come from scripts rather than from the user).
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace vanta::platform {

enum class NewFileStatus {
  kWritten,
  kExists,    // something (a file, a folder, a symbolic link) already has the name: nothing written
  kOutside,   // the file's real folder is not `confine_to` or below it: nothing written
  kNoFolder,  // the folder the name points into does not exist or is no folder
  kFailed,    // creating or writing failed (`why` says how); no partial file is left
};

struct NewFileResult {
  NewFileStatus status = NewFileStatus::kFailed;
  std::string why;  // the system's reason for kFailed and kNoFolder
};

// Creates `path` (an absolute native path) exclusively (O_CREAT | O_EXCL | O_NOFOLLOW) with `mode`
// less the umask and writes all of `data` into it. With a non-empty `confine_to`, the folder the file
// goes into, with every symbolic link of its path resolved, must be `confine_to` (links resolved as
// well) or lie below it; the check is made on the opened folder, so a link swapped in meanwhile does
// not lead the file elsewhere.
NewFileResult WriteNewFile(const std::string& path, std::string_view data, std::string_view confine_to = {},
                           mode_t mode = 0644);

// The path with every symbolic link resolved ("" when it does not exist).
std::string RealPath(const std::string& path);

// True when the real path `inner` is `outer` or lies below it (both absolute, without trailing '/').
bool PathWithin(std::string_view inner, std::string_view outer);

}  // namespace vanta::platform
