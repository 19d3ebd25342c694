// Writing files safely: every byte written despite interrupted calls, and whole-file replacement that
// a crash or a kill never leaves torn.
#pragma once
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace vanta::platform {

// Writes all of data to fd, retrying after EINTR and short writes. False after an error.
bool WriteAll(int fd, std::string_view data);

// The final target of a chain of symbolic links (the path itself when it is not a link).
std::string FollowLinks(std::string path);

// Replaces the file at path (through its symbolic links) with data so that every observer, a killed
// process and a power cut see either the old or the new file: the data goes to a temporary file
// beside the target, is flushed to disk and renamed over it. The mode of an existing file is kept.
// `written`, when given, receives the state of the new file. False (old file untouched) on failure.
bool ReplaceFile(const std::string& path, std::string_view data, struct ::stat* written = nullptr);

}  // namespace vanta::platform
