// Conventions every INI file of the program shares, on top of the platform INI reader and writer:
// multi-line values (line breaks stored as the bytes FF FF), the password scrambler, and lists of
// named records ("Contents"/"Num"/"Name1".. plus one section per record). Stored texts with "$h"
// escapes are in text/escapes.h. All functions may be called from any thread; list edits belong to
// the user-interface thread (other threads only read lists).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini.h"

namespace vanta::config {

// Read buffer sizes: ordinary values, and script text or multi-line values.
inline constexpr std::size_t kValueCap = 1000;
inline constexpr std::size_t kLongValueCap = 10000;
// Record names are read into 100-byte buffers.
inline constexpr std::size_t kRecordNameMax = 99;
// The most records a list holds. A "Num" outside 0..kMaxRecords, or below a name key that is there,
// is damaged: the list is read by its name keys, the count is written back and the user told once.
inline constexpr int kMaxRecords = 100000;

// Line breaks to FF FF. CR LF and LF CR are one break each; a lone CR or LF is a break too (a raw
// line end inside a value would split the INI line and damage the file).
std::string EncodeLines(std::string_view text);
// Every byte FF and the byte after it become CR LF (a trailing lone FF as well).
std::string DecodeLines(std::string_view text);

// Multi-line values: encoded on write, decoded on read (cap applies to the stored bytes).
bool WriteMultiLine(std::string_view path, std::string_view section, std::string_view key, std::string_view text);
std::string ReadMultiLine(std::string_view path, std::string_view section, std::string_view key,
                          std::string_view def = "", std::size_t cap = kLongValueCap);

// The password scrambler: a reversible byte transform under standard Base64. "" stays "".
std::string Scramble(std::string_view secret);
// False (out cleared) when the text is not the scrambler's Base64.
bool Unscramble(std::string_view stored, std::string* out);
// "" for anything that does not decode.
std::string Unscramble(std::string_view stored);

// Secret values of an INI file.
bool WriteSecret(std::string_view path, std::string_view section, std::string_view key, std::string_view secret);
std::string ReadSecret(std::string_view path, std::string_view section, std::string_view key);

// Named-record lists. A valid record name is 1..99 bytes without "]", CR, LF or NUL.
bool ValidRecordName(std::string_view name);

// What a list edit came to.
enum class ListStatus {
  kDone,
  kInvalidName,  // the (new) name is not a valid record name
  kNotListed,    // no name key holds the name (nothing changed)
  kNameTaken,    // another record already has the new name (nothing changed)
  kWriteFailed,  // the file could not be written, a key was refused, or the list is full (nothing changed)
};
struct ListResult {
  ListStatus status = ListStatus::kDone;
  bool ok() const { return status == ListStatus::kDone; }
  explicit operator bool() const { return ok(); }
};

// Appends a record and writes its first keys into its section, all in one rewrite of the file. Does
// not look for a record of the same name.
ListResult ListAdd(std::string_view path, std::string_view name,
                   const std::vector<std::pair<std::string, std::string>>& first_keys = {});
// The edits of "Contents" that ListAdd makes, for a caller that writes them in one rewrite together
// with the record's own section (platform::ini::WriteKeysInSections); none when the list is full.
std::vector<platform::ini::KeyEdit> ListAddEdits(std::string_view path, std::string_view name);
// Removes the record: its section, its name key, "Num" lowered, then one compaction pass closing the
// gap.
ListResult ListDelete(std::string_view path, std::string_view name);
// Renames a record, moving its keys (at most 10000 bytes of key=value lines) to the new section.
ListResult ListRename(std::string_view path, std::string_view old_name, std::string_view new_name);
// The names in display order, empty name keys skipped.
std::vector<std::string> ListEnumerate(std::string_view path);
// The 1-based position of the first name key equal (ASCII case-insensitively) to name, 0 when none.
int ListFind(std::string_view path, std::string_view name);
int ListCount(std::string_view path);

}  // namespace vanta::config
