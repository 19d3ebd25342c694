// The INI store: private-profile style reading and writing of "key=value" lines in "[section]"s.
//
// Every `path` goes through ResolvePath(). A missing file reads as empty. Section and key names are
// ASCII case-insensitive and the first occurrence wins. Values are trimmed of surrounding blanks and
// of one pair of surrounding double quotes; their bytes pass through untouched (FF FF, "$h" escapes,
// UTF-8). A value ends at a NUL byte.
//
// Writes keep the rest of the file byte for byte, write CR LF line ends, create the file, its folders,
// the section and the key on demand, and replace the file atomically (temporary file
// ".<name>.<pid>.<n>.tmp" in the same folder, fsync, rename). A symbolic link at the file's name is
// read through but replaced by the written file: no write lands where it points.
// Parsed files are cached and re-validated by one stat per read.
//
// All functions may be called from any thread. Each write is one read-modify-write of the whole
// file, serialised with every other write of that file: between threads by a lock per file, between
// processes by an advisory lock (flock) on ".<name>.lock" beside the file, held from reading the
// file to replacing it. Under that lock the file is read again unless the cached text is known to be
// current, so no write, of this process or another one, loses a key another write set. The lock file
// stays in the folder; a write fails when it cannot be made. Reads take no lock: they see the file
// as it was before or after any write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vanta::platform::ini {

// `cap` is the caller's buffer size: the result holds at most cap-1 bytes (cap 0 gives "").
std::string ReadString(std::string_view path, std::string_view section, std::string_view key,
                       std::string_view def = "", std::size_t cap = 1000);
// Optional sign, then decimal digits or "0x" and hexadecimal digits (wrapping at 32 bits, so
// "4294967295" reads as -1); anything else, an empty value or a missing key gives def.
int ReadInt(std::string_view path, std::string_view section, std::string_view key, int def);

// False (and the file untouched) when the value holds CR, LF or NUL, when the key is empty, holds "=",
// CR, LF or NUL or starts with ";" or "[", when the section name holds "]", CR, LF or NUL, or when the
// file cannot be written.
bool WriteString(std::string_view path, std::string_view section, std::string_view key, std::string_view value);
bool WriteInt(std::string_view path, std::string_view section, std::string_view key, long long value);
// Removes every line of the key in the section. True when the key is gone afterwards.
bool DeleteKey(std::string_view path, std::string_view section, std::string_view key);
// Several keys of one section set (a value) or removed (no value) in one rewrite of the file, in the
// order given. False (and the file untouched) when any edit would be refused by WriteString or
// DeleteKey, or when the file cannot be written.
struct KeyEdit {
  std::string key;
  std::optional<std::string> value;
};
bool WriteKeys(std::string_view path, std::string_view section, const std::vector<KeyEdit>& edits);
// The edits of several sections in one rewrite of the file (one replacement and one sync however
// many sections), section after section in the order given; the same refusals as WriteKeys, and a
// refused edit anywhere leaves the file untouched.
struct SectionEdits {
  std::string section;
  std::vector<KeyEdit> edits;
};
bool WriteKeysInSections(std::string_view path, const std::vector<SectionEdits>& sections);
// Looks at keys of a section and changes them in one step, with no other write of the file (of any
// thread or process) in between: `decide` gets the current values of `keys` in order (as ReadString
// returns them; nullopt for a missing key) and returns the edits to make, as for WriteKeys (none: the
// file stays as it is). `decide` runs at most once, with the file locked: it must be quick and must
// not touch INI files. True when the edits were made (or there were none); false when an edit would
// be refused or the file cannot be written, and then nothing was changed.
bool UpdateKeys(std::string_view path, std::string_view section, const std::vector<std::string>& keys,
                const std::function<std::vector<KeyEdit>(const std::vector<std::optional<std::string>>&)>& decide);
// Removes the section (every occurrence of it) with all its lines. True when it is gone afterwards.
bool DeleteSection(std::string_view path, std::string_view section);

// True when the path names a file that can be opened for reading (not a directory).
bool FileExists(std::string_view path);

// Section names in file order, each once (first spelling).
std::vector<std::string> SectionNames(std::string_view path);
// The keys of a section in file order, each once with its first value (as ReadString returns it).
std::vector<std::pair<std::string, std::string>> SectionEntries(std::string_view path, std::string_view section);
// The key=value lines of a section joined with "\r\n" (values as stored, quotes kept, so the text can
// be written back unchanged); at most cap-1 bytes, cut before a line that would not fit whole.
// "" when absent.
std::string ReadSectionText(std::string_view path, std::string_view section, std::size_t cap = 10000);
// Replaces a whole section (in place when it exists, else appended) with the given key=value lines,
// separated by CR LF or LF; blank lines are skipped. False and nothing written when a line is not a
// valid key=value line.
bool WriteSectionText(std::string_view path, std::string_view section, std::string_view lines);

// A number that changes whenever reads of the file may answer differently, 0 while it is missing. Costs
// what a read costs (one stat): a change made through this store is known at once, one made by
// another program when the file is looked at. Lets a caller keep values derived from a file.
std::uint64_t Version(std::string_view path);

// Removes the temporary files that interrupted writes left in `root` and the folders below it
// (symbolic links are not followed): only files named as this store names them, only ones at least
// two seconds old whose process is gone (or, with this process's id, older than this process).
// Returns the number removed.
int RemoveStaleTemporaryFiles(std::string_view root);

// Drops the parsed-file cache (tests; and after an external tool rewrote files).
void FlushCache();

// Counts every file change made through this store (and every cache flush), so a caller that keeps
// a value it read can tell cheaply whether this program changed any file since.
std::uint64_t ChangeCount();

}  // namespace vanta::platform::ini
