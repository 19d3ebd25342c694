// Reading and writing files safely: a read that never waits on a pipe, every byte written despite
// interrupted calls, and whole-file replacement that a crash or a kill never leaves torn.
//
// Needs nothing but the C library, so the separately built libraries compile this file in too.
// Callable from any thread; two threads replacing one file at once each leave a whole file (the
// later rename wins), and callers that read, change and write a file serialise that themselves.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vanta::platform {

// The whole content of a regular file of at most max_bytes; nullopt when the path names no regular
// file (a folder, a pipe, a device: opened without blocking, so a pipe never waits for a writer), the
// file is larger, or it cannot be opened. A read error ends the content where it happened.
// `read_state`, when given, receives the state of the file as it was opened.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes,
                                           struct ::stat* read_state = nullptr);

// Writes all of data to fd, retrying after EINTR and short writes. False after an error, and when a
// write makes no progress (returns 0), so a broken descriptor never spins.
bool WriteAll(int fd, std::string_view data);

// The path of a hidden file beside the file at `path`: its folder ("." for a bare name), "/.", the
// first 200 bytes of its name, then `suffix`. Folders are split at '/' only.
std::string HiddenBeside(std::string_view path, std::string_view suffix);

// A fresh name for a temporary file beside `path`: ".<name>.<pid>.<n>.tmp", the form the INI store's
// start-up clean-up (ini::RemoveStaleTemporaryFiles) removes when its process is gone.
std::string TemporaryBeside(std::string_view path);

// Replaces the file at path with data so that every observer, a killed process and a power cut see
// either the old or the new file: the data goes to a temporary file (TemporaryBeside) beside it, is
// flushed to disk and renamed over it. A symbolic link at `path` is replaced by the new plain file;
// nothing is ever written where the link points. The new file gets `mode` when one is given (the
// temporary file is made with it, so the data is never readable more widely); otherwise the mode of
// an existing file (a link's target) is kept and a new file gets 0666 less the umask. `written`, when
// given, receives the state of the new file. False (old file untouched, no temporary file left) on
// failure.
bool ReplaceFile(const std::string& path, std::string_view data, struct ::stat* written = nullptr,
                 std::optional<mode_t> mode = std::nullopt);

}  // namespace vanta::platform
