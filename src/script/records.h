// The records of stored scripts: aliases ("alias.ini"), events ("event.ini") and alarms ("alarm.ini")
// of the logged-in profile, and special events (a special event exists when its script file does).
// Each script's text is a file of its own under "SCRIPTS" (script/files.h).
//
// The alias and event lists are read into memory and kept as immutable snapshots. A reader takes a
// snapshot and may keep it as long as it likes; a change (a record command, an editor, or another
// program writing the file) makes the next reader load a new list and publish it in its place, so a
// reload never frees a list another thread still walks. Only an event's multi-hit progress changes
// inside a snapshot: it is atomic, and a reloaded list starts it at 0.
//
// The record commands "/_alias ", "/_event ", "/_alarm " and "/_spevent " create, replace and delete
// records. They come from typed lines, scripts (definition blocks and command lines) and packages, so
// a record name that could leave "SCRIPTS" as a file name is refused with an error.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::script {

enum class RecordKind : uint8_t { kAlias, kEvent, kAlarm, kSpecialEvent };

// The profile's file of a kind of record ("" for special events, which have none).
std::string RecordFile(RecordKind kind);
// The script kind of FindScript and the script files (kAliasScript ...) that holds a record's script.
int ScriptKindOf(RecordKind kind);

// ---- Aliases.
enum AliasPopup : int { kPopupServer, kPopupChannel, kPopupQuery, kPopupDcc, kPopupNickList };
struct AliasRecord {
  std::string name;          // with its leading "/"
  std::string shortcut;      // at most 19 bytes
  std::string popup_group;   // at most 49 bytes
  std::string description;   // at most 99 bytes, control bytes as "$h" escapes (as stored)
  std::array<bool, 5> popup{};  // in AliasPopup order
};
struct AliasList {
  std::string file;  // the file it was read from
  uint64_t file_version = 0;
  std::vector<AliasRecord> records;
};

// ---- Events.
// Conditions on the client's own state: must hold, must not hold, not tested.
enum Condition : int32_t { kMustNotHold = 0, kMustHold = 1, kNotTested = 2 };
struct EventRecord {
  std::string name;
  std::string event_masks;   // mask lines joined with FF FF, at most 999 bytes
  std::string refuse_masks;  // the same
  bool active = false, locked = false, after = false;
  bool multi_hit = false;    // "MH": the mask lines match successive lines in order
  bool whole_line = false;   // "GB": masks match the whole line, not word by word
  bool match_case = false;   // "Case"
  int32_t is_v = 0, is_o = 0, is_q = 0, is_sysop = 0, is_admin = 0, is_ircx = 0;
};
struct EventList {
  std::string file;
  uint64_t file_version = 0;
  std::vector<EventRecord> records;
  // The multi-hit progress of records[i], in memory only.
  std::unique_ptr<std::atomic<int32_t>[]> progress;
};

// ---- Alarms: read from the file at every use. 9999 in a field means "any".
inline constexpr int32_t kAnyTime = 9999;
struct AlarmRecord {
  std::string name;
  int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0;
};
std::vector<AlarmRecord> Alarms();

// The current lists; loaded again when a change marked them dirty or their file changed.
std::shared_ptr<const AliasList> Aliases();
std::shared_ptr<const EventList> Events();

// Marks a list as changed (the record commands do it themselves; editors call it after a change).
void MarkDirty(RecordKind kind);
// A number that grows with every change of a kind of record made through this program.
uint64_t RecordChanges(RecordKind kind);

// ---- Record commands.
struct RecordCommand {
  RecordKind kind = RecordKind::kAlias;
  std::string name;      // for aliases with its leading "/"
  int32_t flags = 0;     // aliases: 1 S 2 C 4 Q 8 D 16 W popups; events: 1 Active 2 Locked 4 After 8 MH 16 GB 32 Case
  std::string shortcut;  // aliases; "0" for none
  int32_t required = 0, forbidden = 0;  // events: 1 IsV 2 IsO 4 IsQ 8 IsSYSOP 16 IsADMIN 32 IsIRCX
  std::array<int32_t, 5> alarm{};       // alarms: day, month, year, hour, minute
  std::string script;    // the rest of the line, without its line end
};
enum class RecordParse : uint8_t {
  kOk,
  kNotRecordCommand,  // the line is none of the four commands
  kMissingWord,       // NAME or a number is missing
  kBadName,           // the name could leave "SCRIPTS", or is not a valid record name
};
// Reads a record command line (the command word, then words separated by spaces; a trailing CR LF is
// ignored). `out` is filled as far as the line goes.
RecordParse ParseRecordCommand(std::string_view line, RecordCommand* out);

// One piece of a SCRIPT, split at "|||".
struct ScriptPiece {
  enum Kind : uint8_t { kLine, kPlus, kMinus, kFile } kind = kLine;
  std::string text;  // without its leading "+", "-" or "?"
};
// The pieces of a SCRIPT that is neither empty nor "*" (a leading "@" is for the caller to drop).
std::vector<ScriptPiece> SplitPieces(std::string_view script);

// While one lives on a thread, "?" pieces of the record commands that thread carries out may name only
// the given files (a script package's own extracted files): a package cannot copy other files of the
// machine into scripts.
class PieceFileScope {
 public:
  explicit PieceFileScope(std::vector<std::string> allowed);
  ~PieceFileScope();
  PieceFileScope(const PieceFileScope&) = delete;
  PieceFileScope& operator=(const PieceFileScope&) = delete;

 private:
  std::vector<std::string> allowed_;
  const std::vector<std::string>* previous_;
};

// Carries out a parsed command. `error` receives the reason of a failure (shown to the user).
bool ApplyRecordCommand(const RecordCommand& command, std::string* error);

// ---- The editors' way in: whole records, stored under the same lock as the record commands and
// marking the list changed, so an alias saved in its editor works at the next line typed.

// The longest values a record holds (its read buffers hold one byte more).
inline constexpr std::size_t kMaxRecordName = 99, kMaxShortcut = 19, kMaxPopupGroup = 49, kMaxDescription = 99,
                             kMaxMasks = 999;

struct RecordEdit {
  RecordKind kind = RecordKind::kAlias;
  std::string name;      // the stored record (aliases with their "/")
  std::string new_name;  // "" or `name`: kept; another: the record and its script file are renamed
  AliasRecord alias;     // the attributes of the kind (their name fields are not used); the
  EventRecord event;     // description as stored ("$h" escapes), masks joined with FF FF
  AlarmRecord alarm;
  std::optional<std::string> script;  // nullopt: the file stays; special events: "" deletes it
};
// Checks the limits and stores. False with the reason in *error (storage unchanged, or as far as a
// failed write got).
bool StoreRecord(const RecordEdit& edit, std::string* error);
// A new record of default attributes (aliases in no popup; events active, conditions not tested;
// alarms at `alarm`'s fields) and an empty script file. False when the name is taken or not valid.
bool AddRecord(RecordKind kind, std::string_view name, const AlarmRecord& alarm, std::string* error);
// Removes a record and its script file (special events: the file).
bool RemoveRecord(RecordKind kind, std::string_view name, std::string* error);
// Why a record name cannot be stored ("" when it can).
std::string RecordNameProblem(RecordKind kind, std::string_view name);

// The command interpreter's handler of the four words: handled (1) when the command ran or its error
// was shown, not handled (0) when NAME or a number is missing.
int RecordCommandHandler(std::string_view line, int server_window, int context_window);

// Binds "/_alias ", "/_event ", "/_alarm " and "/_spevent " to the command interpreter (start-up).
void InstallRecordCommands();

// Writes the scripts of the seeded aliases (the resource "ALIASSCRIPTSINI": "name=line" under
// "[Scripts]") for each alias of the profile's list that has no script file. Start-up calls it after the
// file set is ready; an alias the user deleted has no record and gets no script back. Returns the
// number of scripts written.
int SeedAliasScripts();

}  // namespace vanta::script
