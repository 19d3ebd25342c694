/*
 * Keeps the alias, event, alarm and special-event records: each is a named section of an INI list
 * file plus a separate script file. Readers take alias and event lists from immutable snapshots
 * that reload when marked dirty or when the file's version or path changes; alarms are read fresh
 * on each call. Writers ("/_alias"-style command lines, editor edits, adds and removes) run one at
 * a time under g_command_mutex, writing the script file before the list file. After every write
 * MarkDirty invalidates the snapshot and bumps a per-kind change counter that callers can poll
 * through RecordChanges.
 */
#include "script/records.h"

#include <cstdlib>
#include <optional>

#include "commands/run_command.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "script/files.h"
#include "script/host.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::script {

namespace ini = platform::ini;

// Maps a record kind to the script kind its file is stored under. An unlisted enum value falls
// through to kPlainScript.
int ScriptKindOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::kAlias: return kAliasScript;
    case RecordKind::kEvent: return kEventScript;
    case RecordKind::kAlarm: return kAlarmScript;
    case RecordKind::kSpecialEvent: return kSpecialEventScript;
  }
  return kPlainScript;
}

namespace {

// The read sizes of the record fields (the values hold one byte less).
constexpr std::size_t kNameCap = 100, kShortcutCap = 20, kGroupCap = 50, kDescriptionCap = 100, kMaskCap = 1000;
// The largest file a "?" piece or an appended script is read from.
constexpr std::size_t kMaxPieceFile = 16u << 20;

// The position of each key is the bit of a command's flags word that sets it (bit 0 is "SPopup"),
// and the order in which the loaders fill the record's fields.
constexpr const char* kAliasFlagKeys[] = {"SPopup", "CPopup", "QPopup", "DPopup", "WPopup"};
constexpr const char* kEventFlagKeys[] = {"Active", "Locked", "After", "MH", "GB", "Case"};
constexpr const char* kConditionKeys[] = {"IsV", "IsO", "IsQ", "IsSYSOP", "IsADMIN", "IsIRCX"};
// Day, month, year, hour, minute: the same order as RecordCommand::alarm and the AlarmRecord
// fields.
constexpr const char* kAlarmKeys[] = {"AlarmDay", "AlarmMonth", "AlarmYear", "AlarmHour", "AlarmMin"};

// ---- The list snapshots. The lock is a leaf, held only to copy or replace the pointer.
template <class List>
struct Cache {
  // Starts true, so the first Snapshot always loads the file.
  std::atomic<bool> dirty{true};
  platform::Mutex mutex;
  std::shared_ptr<const List> list VANTA_GUARDED_BY(mutex);

  // Returns a copy of the pointer, so a list stays alive for its reader even after Publish has
  // replaced it.
  std::shared_ptr<const List> Current() {
    platform::MutexLock lock(mutex);
    return list;
  }
  void Publish(std::shared_ptr<const List> fresh) {
    platform::MutexLock lock(mutex);
    list = std::move(fresh);
  }
};

Cache<AliasList> g_aliases;
Cache<EventList> g_events;
// One counter per RecordKind, indexed by the enum's value; the four kinds fill all four slots.
std::atomic<uint64_t> g_changes[4];

// The files "?" pieces may name on this thread; null: any.
thread_local const std::vector<std::string>* t_piece_files = nullptr;

// Compares the resolved path for exact equality with each allowed entry; with no PieceFileScope
// active on this thread, any file passes.
bool PieceFileAllowed(const std::string& path) {
  if (!t_piece_files) return true;
  for (const std::string& f : *t_piece_files)
    if (f == path) return true;
  return false;
}

// Record commands are carried out one at a time: each is several writes of the list file and of a
// script file. Under it: the INI store and the folder creation lock. Never held across a message box
// or any other call into the host.
platform::Mutex g_command_mutex;

// Only a stored 1 counts as set; 0, 2, a missing key or anything else reads as false.
bool Flag(std::string_view file, std::string_view section, const char* key, int def = 0) {
  return ini::ReadInt(file, section, key, def) == 1;
}

// A name longer than 99 bytes is cut, and its keys are then read from the section under the cut
// name.
std::shared_ptr<const AliasList> LoadAliases(const std::string& file, uint64_t version) {
  auto list = std::make_shared<AliasList>();
  list->file = file;
  list->file_version = version;
  for (std::string& name : config::ListEnumerate(file)) {
    AliasRecord r;
    r.name = name.substr(0, kNameCap - 1);
    for (int i = 0; i < 5; ++i) r.popup[static_cast<std::size_t>(i)] = Flag(file, r.name, kAliasFlagKeys[i]);
    r.shortcut = ini::ReadString(file, r.name, "Shortcut", "", kShortcutCap);
    r.popup_group = ini::ReadString(file, r.name, "PopupGroup", "", kGroupCap);
    r.description = ini::ReadString(file, r.name, "DescriptionTip", "", kDescriptionCap);
    list->records.push_back(std::move(r));
  }
  return list;
}

std::shared_ptr<const EventList> LoadEvents(const std::string& file, uint64_t version) {
  auto list = std::make_shared<EventList>();
  list->file = file;
  list->file_version = version;
  for (std::string& name : config::ListEnumerate(file)) {
    EventRecord r;
    r.name = name.substr(0, kNameCap - 1);
    bool* flags[] = {&r.active, &r.locked, &r.after, &r.multi_hit, &r.whole_line, &r.match_case};
    for (int i = 0; i < 6; ++i) *flags[i] = Flag(file, r.name, kEventFlagKeys[i]);
    r.event_masks = ini::ReadString(file, r.name, "EventMask", "", kMaskCap);
    r.refuse_masks = ini::ReadString(file, r.name, "RefuseMask", "", kMaskCap);
    int32_t* conditions[] = {&r.is_v, &r.is_o, &r.is_q, &r.is_sysop, &r.is_admin, &r.is_ircx};
    for (int i = 0; i < 6; ++i) *conditions[i] = ini::ReadInt(file, r.name, kConditionKeys[i], 0);
    list->records.push_back(std::move(r));
  }
  // One progress counter per event, all starting at 0, sized to the record count so that index i
  // belongs to records[i].
  list->progress = std::make_unique<std::atomic<int32_t>[]>(list->records.size());
  for (std::size_t i = 0; i < list->records.size(); ++i) list->progress[i].store(0);
  return list;
}

// The snapshot of a cache, loaded again when it is marked dirty, its file changed or the profile's
// file is another one. The dirty flag is cleared before the file is read, so a change during the
// read marks the new list dirty again.
template <class List, class Loader>
std::shared_ptr<const List> Snapshot(Cache<List>& cache, RecordKind kind, Loader load) {
  // The file is asked for again on each call, so a profile switch that changes FileSetPath is seen
  // as a different file and forces a reload.
  const std::string file = RecordFile(kind);
  const uint64_t version = ini::Version(file);
  auto current = cache.Current();
  // Returns the cached list only when nothing marks it stale; otherwise falls through to reload.
  // Two threads may both reload, and the later Publish wins.
  if (current && !cache.dirty.load() && current->file_version == version && current->file == file) return current;
  cache.dirty.store(false);
  auto fresh = load(file, version);
  cache.Publish(fresh);
  return fresh;
}

// ---- Parsing.

std::optional<int32_t> NumberWord(std::string_view line, int n) {
  // Only a missing word gives nullopt. A word that is not a number parses as 0, and the 64-bit
  // result is narrowed to 32 bits.
  const std::string word = text::TokenAt(line, n);
  if (word.empty()) return std::nullopt;
  return static_cast<int32_t>(std::strtoll(word.c_str(), nullptr, 10));
}

// The rest of the line from token n on, without its line end ("" when there is none).
std::string ScriptFrom(std::string_view line, int n) {
  // The true argument makes Token return the rest of the line from word n on, not just that one
  // word.
  std::string rest;
  text::Token(line, n, rest, true);
  return rest;
}

// ---- Files.

// Not blocking: a "?" piece may name a pipe, whose open would wait for a writer.
std::optional<std::string> ReadFileBytes(const std::string& path) { return platform::ReadRegularFile(path, kMaxPieceFile); }

// Mask lines: the stored lines, then the piece, joined with FF FF. Empty lines are dropped (an
// empty line would end the list for the matcher).
std::string AddMaskLine(std::string_view stored, std::string_view piece) {
  // Example: stored decodes to "a\r\n\r\nb" and piece is "c"; the empty middle line is skipped,
  // giving "a" FF FF "b" FF FF "c".
  std::string out;
  auto add = [&out](std::string_view line) {
    if (line.empty()) return;
    if (!out.empty()) out += "\xFF\xFF";
    out.append(line);
  };
  const std::string lines = config::DecodeLines(stored);
  std::size_t start = 0;
  // The <= lets a final line with no CR LF be added. A trailing CR LF yields one empty line, which
  // add drops; an empty stored value adds nothing.
  while (start <= lines.size()) {
    std::size_t end = lines.find("\r\n", start);
    if (end == std::string::npos) end = lines.size();
    add(std::string_view(lines).substr(start, end - start));
    start = end + 2;
  }
  add(piece);
  return out;
}

// The outcome of one record command. ok false with failed_write false means error already holds a
// sentence to show.
struct Applied {
  bool ok = true;
  std::string error;
  bool failed_write = false;  // the script file could not be written: message 134 with `error`
};

// The flag and number keys of a record (everything but the script's own keys).
std::vector<ini::KeyEdit> AttributeKeys(const RecordCommand& c) {
  // Builds only the keys a command line can set: alias popup flags and shortcut, event flags and
  // conditions, or the alarm fields. Special events get none.
  std::vector<ini::KeyEdit> keys;
  auto bit = [](int32_t flags, int i) { return std::string((flags >> i) & 1 ? "1" : "0"); };
  switch (c.kind) {
    case RecordKind::kAlias:
      for (int i = 0; i < 5; ++i) keys.push_back({kAliasFlagKeys[i], bit(c.flags, i)});
      // A shortcut word of "0" leaves the stored shortcut as it is.
      if (c.shortcut != "0") keys.push_back({"ShortCut", c.shortcut.substr(0, kShortcutCap - 1)});
      break;
    case RecordKind::kEvent: {
      for (int i = 0; i < 6; ++i) keys.push_back({kEventFlagKeys[i], bit(c.flags, i)});
      // Conditions start at 2 (not tested). The lowest set bit of required becomes 1, then the
      // lowest set bit of forbidden becomes 0, winning if both name the same condition. Example:
      // required 0b110 and forbidden 0b100 give conditions[1] "1" and conditions[2] "0".
      std::string conditions[6] = {"2", "2", "2", "2", "2", "2"};
      for (int i = 0; i < 6; ++i)
        if ((c.required >> i) & 1) {
          conditions[i] = "1";
          break;
        }
      for (int i = 0; i < 6; ++i)
        if ((c.forbidden >> i) & 1) {
          conditions[i] = "0";
          break;
        }
      for (int i = 0; i < 6; ++i) keys.push_back({kConditionKeys[i], conditions[i]});
      break;
    }
    case RecordKind::kAlarm:
      for (int i = 0; i < 5; ++i) keys.push_back({kAlarmKeys[i], std::to_string(c.alarm[static_cast<std::size_t>(i)])});
      break;
    case RecordKind::kSpecialEvent: break;
  }
  return keys;
}

// Runs under g_command_mutex. The script file is written first and the record (its name in the list
// and every key of its section) last, in one rewrite of the list file: a kill at any point leaves the
// old record or the new one, never a listed name without its keys.
Applied Apply(const RecordCommand& c) VANTA_REQUIRES(g_command_mutex) {
  // SCRIPT forms: empty deletes, "*" writes only the attribute keys, a leading "@" appends to the
  // current script file, and anything else replaces it. Pieces are joined by "|||".
  Applied result;
  const int kind = ScriptKindOf(c.kind);
  const std::string file = RecordFile(c.kind);
  const bool listed = c.kind != RecordKind::kSpecialEvent;
  // Special events have no list entry, so they never count as existing; only their script file is
  // touched.
  const bool exists = listed && config::ListFind(file, c.name) > 0;

  // An empty SCRIPT deletes the record and its script file.
  if (c.script.empty()) {
    if (exists) config::ListDelete(file, c.name);
    DeleteScript(c.name, kind);
    return result;
  }
  std::vector<ini::KeyEdit> keys = AttributeKeys(c);
  // Adds the name to "Contents" when it is new, then writes every key edit in one call. A full
  // list (no add edits) fails before anything is written.
  auto write_record = [&]() {
    if (!listed) return true;
    std::vector<ini::SectionEdits> sections;
    if (!exists) {
      std::vector<ini::KeyEdit> add = config::ListAddEdits(file, c.name);
      if (add.empty()) {
        result.ok = false;
        result.error = "cannot add the record to " + file + ": the list holds " + std::to_string(config::kMaxRecords) +
                       " records, the most it can";
        return false;
      }
      sections.push_back({"Contents", std::move(add)});
    }
    if (!keys.empty()) sections.push_back({c.name, std::move(keys)});
    if (!sections.empty() && !ini::WriteKeysInSections(file, sections)) {
      result.ok = false;
      result.error = (exists ? "cannot write the record to " : "cannot add the record to ") + file;
      return false;
    }
    return true;
  };
  if (c.script == "*") {
    // The "*" form ignores a write failure here, but write_record has already put it into result.
    write_record();
    return result;
  }

  std::string_view script = c.script;
  const bool append = script.front() == '@';
  if (append) script.remove_prefix(1);
  std::string body;
  if (append) {
    // An append starts from the current script file's bytes. A missing or unreadable file starts
    // the append empty.
    if (auto old = ReadFileBytes(ScriptPath(c.name, kind))) body = std::move(*old);
  } else if (c.kind == RecordKind::kEvent) {
    // A replace queues both mask keys with no value so the old masks are not kept; any new mask
    // edits pushed later come after these.
    keys.push_back({"EventMask", std::nullopt});
    keys.push_back({"RefuseMask", std::nullopt});
  }
  // The mask lines of an event as they will be stored: the stored ones when appending, then the pieces.
  std::optional<std::string> masks[2];
  // An append over an existing script always rewrites the script file, even if every piece goes
  // into keys.
  bool has_file = append && !body.empty();
  for (ScriptPiece& piece : SplitPieces(script)) {
    if (piece.kind == ScriptPiece::kFile) {
      const std::string path = platform::ResolvePath(piece.text);
      // An unallowed or unreadable file records the error and skips that piece only; the remaining
      // pieces are still applied and written.
      if (!PieceFileAllowed(path)) {
        result.ok = false;
        result.error = "a package may name only its own files: " + piece.text;
        continue;
      }
      auto content = ReadFileBytes(path);
      if (!content) {
        result.ok = false;
        result.error = "cannot read the file " + piece.text;
        continue;
      }
      // A file with the protected magic replaces everything gathered so far, including an appended
      // old script. The break ignores any pieces after it.
      if (content->compare(0, 9, "VRCSCRIPT") == 0) {
        body = std::move(*content);  // a protected script is the whole file, as it stands
        has_file = true;
        break;
      }
      // An ordinary file becomes a line piece holding its content and is added to the body below
      // like any other line.
      piece.kind = ScriptPiece::kLine;
      piece.text = std::move(*content);
    }
    if (piece.kind == ScriptPiece::kPlus || piece.kind == ScriptPiece::kMinus) {
      const bool plus = piece.kind == ScriptPiece::kPlus;
      if (c.kind == RecordKind::kAlias) {
        // Alias "+" and "-" pieces set the description tip and popup group, encoded for storage
        // and cut to 99 and 49 bytes. A later piece of the same sign is pushed after the earlier
        // one.
        const std::string value = text::EncodeStoredText(piece.text).substr(0, (plus ? kDescriptionCap : kGroupCap) - 1);
        keys.push_back({plus ? "DescriptionTip" : "PopupGroup", value});
        continue;
      }
      if (c.kind == RecordKind::kEvent) {
        const char* key = plus ? "EventMask" : "RefuseMask";
        std::optional<std::string>& mask = masks[plus ? 0 : 1];
        if (!mask) mask = append ? ini::ReadString(file, c.name, key, "", config::kLongValueCap) : std::string();
        mask = AddMaskLine(*mask, piece.text);
        continue;
      }
      // Other kinds have no such keys: the piece is a line of the script, sign and all.
      piece.text.insert(0, plus ? "+" : "-");
    }
    // Every line piece ends with CR LF, so consecutive pieces land on separate lines.
    body += piece.text;
    if (!text::EndsWithNoCase(body, "\r\n")) body += "\r\n";
    has_file = true;
  }
  if (masks[0]) keys.push_back({"EventMask", *masks[0]});
  if (masks[1]) keys.push_back({"RefuseMask", *masks[1]});
  // A value the file cannot hold (a line break or NUL from a piece) is left out, not the whole record.
  std::erase_if(keys, [](const ini::KeyEdit& e) {
    // The three-byte view is needed because a plain "\r\n\0" literal would stop at the NUL.
    return e.value && e.value->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
  });
  // Only the script file write sets failed_write, which the caller reports as message 134 with the
  // path.
  if (has_file && !WriteScriptFile(body, c.name, kind)) {
    // The record stays as it was: a new one without its script is not made.
    result.ok = false;
    result.failed_write = true;
    result.error = ScriptPath(c.name, kind);
    return result;
  }
  if (!write_record()) return result;
  // Replaced by nothing: the old script goes once the record no longer needs it.
  if (!append && !has_file) DeleteScript(c.name, kind);
  return result;
}

}  // namespace

// Installs the allowed list for this thread and remembers the outer one, so scopes nest. The
// object must be destroyed on the thread that made it, in reverse order.
PieceFileScope::PieceFileScope(std::vector<std::string> allowed) : allowed_(std::move(allowed)), previous_(t_piece_files) {
  t_piece_files = &allowed_;
}
PieceFileScope::~PieceFileScope() { t_piece_files = previous_; }

// The list file of each kind within the current file set. Special events have none, so they get
// "".
std::string RecordFile(RecordKind kind) {
  switch (kind) {
    case RecordKind::kAlias: return config::FileSetPath("alias.ini");
    case RecordKind::kEvent: return config::FileSetPath("event.ini");
    case RecordKind::kAlarm: return config::FileSetPath("alarm.ini");
    case RecordKind::kSpecialEvent: break;
  }
  return {};
}

std::shared_ptr<const AliasList> Aliases() { return Snapshot(g_aliases, RecordKind::kAlias, LoadAliases); }
std::shared_ptr<const EventList> Events() { return Snapshot(g_events, RecordKind::kEvent, LoadEvents); }

// Reads the list file on every call; alarms have no snapshot cache.
std::vector<AlarmRecord> Alarms() {
  const std::string file = RecordFile(RecordKind::kAlarm);
  std::vector<AlarmRecord> out;
  for (std::string& name : config::ListEnumerate(file)) {
    AlarmRecord a;
    a.name = name.substr(0, kNameCap - 1);
    int32_t* fields[] = {&a.day, &a.month, &a.year, &a.hour, &a.minute};
    for (int i = 0; i < 5; ++i) *fields[i] = ini::ReadInt(file, a.name, kAlarmKeys[i], 0);
    out.push_back(std::move(a));
  }
  return out;
}

// Alarms and special events have no cache to invalidate; for them only the change counter moves.
void MarkDirty(RecordKind kind) {
  if (kind == RecordKind::kAlias) g_aliases.dirty.store(true);
  if (kind == RecordKind::kEvent) g_events.dirty.store(true);
  g_changes[static_cast<int>(kind)].fetch_add(1);
}

uint64_t RecordChanges(RecordKind kind) { return g_changes[static_cast<int>(kind)].load(); }

// Returns kMissingWord when the name or a number before the script is absent. An absent script is
// not an error: it parses as an empty SCRIPT, which Apply takes as a delete.
RecordParse ParseRecordCommand(std::string_view line, RecordCommand* out) {
  line = text::UpToNul(line);
  struct Word {
    std::string_view word;
    RecordKind kind;
    int script_word;
  };
  // script_word is the word index where SCRIPT starts. Alias: name, flags, shortcut, so 4. Event:
  // name plus three numbers, so 5. Alarm: name plus five numbers, so 7. Special event: name only,
  // so 2. Each prefix ends in a space, so "/_aliases" does not match.
  static constexpr Word kWords[] = {{"/_alias ", RecordKind::kAlias, 4},
                                    {"/_event ", RecordKind::kEvent, 5},
                                    {"/_alarm ", RecordKind::kAlarm, 7},
                                    {"/_spevent ", RecordKind::kSpecialEvent, 2}};
  const Word* match = nullptr;
  for (const Word& w : kWords)
    if (text::StartsWithNoCase(line, w.word)) match = &w;
  if (!match) return RecordParse::kNotRecordCommand;
  RecordCommand& c = *out;
  c = RecordCommand{};
  c.kind = match->kind;
  c.name = text::TokenAt(line, 1);
  if (c.name.empty()) return RecordParse::kMissingWord;
  // Alias names are stored with their leading "/", and one is added when the line omits it.
  if (c.kind == RecordKind::kAlias && c.name.front() != '/') c.name.insert(0, "/");
  // Numbers between the name and the script.
  switch (c.kind) {
    case RecordKind::kAlias: {
      auto flags = NumberWord(line, 2);
      c.shortcut = text::TokenAt(line, 3);
      if (!flags || c.shortcut.empty()) return RecordParse::kMissingWord;
      c.flags = *flags;
      break;
    }
    case RecordKind::kEvent: {
      auto flags = NumberWord(line, 2), required = NumberWord(line, 3), forbidden = NumberWord(line, 4);
      if (!flags || !required || !forbidden) return RecordParse::kMissingWord;
      c.flags = *flags;
      c.required = *required;
      c.forbidden = *forbidden;
      break;
    }
    case RecordKind::kAlarm:
      for (int i = 0; i < 5; ++i) {
        auto n = NumberWord(line, 2 + i);
        if (!n) return RecordParse::kMissingWord;
        c.alarm[static_cast<std::size_t>(i)] = *n;
      }
      break;
    case RecordKind::kSpecialEvent: break;
  }
  c.script = ScriptFrom(line, match->script_word);
  // The name is checked last, so on kBadName c.name is already set for the caller's message.
  if (!ValidScriptName(c.name, ScriptKindOf(c.kind)) || !config::ValidRecordName(c.name)) return RecordParse::kBadName;
  return RecordParse::kOk;
}

std::vector<ScriptPiece> SplitPieces(std::string_view script) {
  std::vector<ScriptPiece> pieces;
  std::size_t start = 0;
  for (;;) {
    // Example: "a|||+tip|||?f.txt" gives a line "a", a plus piece "tip" and a file piece "f.txt".
    // An empty script gives one empty line piece.
    const std::size_t end = script.find("|||", start);
    std::string_view text = script.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ScriptPiece piece;
    if (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == '?')) {
      piece.kind = text[0] == '+' ? ScriptPiece::kPlus : text[0] == '-' ? ScriptPiece::kMinus : ScriptPiece::kFile;
      text.remove_prefix(1);
    }
    piece.text = std::string(text);
    pieces.push_back(std::move(piece));
    if (end == std::string_view::npos) break;
    start = end + 3;
  }
  return pieces;
}

namespace {

// MarkDirty runs after the lock is released and whether or not the command succeeded, since a
// partial write may have happened.
Applied Run(const RecordCommand& command) {
  Applied result;
  {
    platform::MutexLock lock(g_command_mutex);
    result = Apply(command);
  }
  MarkDirty(command.kind);
  return result;
}

}  // namespace

// Prefixes a script file failure with the sentence RecordCommandHandler shows through message 134
// instead.
bool ApplyRecordCommand(const RecordCommand& command, std::string* error) {
  const Applied result = Run(command);
  if (!result.ok && error) *error = result.failed_write ? "cannot write the script file " + result.error : result.error;
  return result.ok;
}

namespace {

// The SCRIPT of a record command whose line the interpreter decoded: its script lines as the line
// gave them, escapes and all, since a script decodes its values as it runs (as "/define" keeps its
// value), so someone else's text written into a record stays text; masks, descriptions and file
// names are the decoded words. Where the two split into different pieces (an escaped "|"), the
// decoded SCRIPT as it is.
std::string ScriptAsGiven(std::string_view decoded_line, const std::string& script) {
  // The word the SCRIPT starts at: the one whose rest of the line it is.
  int word = 1;
  while (word < 10 && text::TokenAt(decoded_line, word, true) != script) ++word;
  if (word == 10) return script;
  const std::vector<ScriptPiece> decoded = SplitPieces(script);
  const std::vector<ScriptPiece> given = SplitPieces(commands::RestAsGiven(decoded_line, word));
  // Differing piece counts mean an escaped "|||" split differently, so the decoded SCRIPT is used
  // as it is.
  if (given.size() != decoded.size()) return script;
  std::string out;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (i > 0) out += "|||";
    const ScriptPiece& p = decoded[i];
    if (p.kind == ScriptPiece::kLine && given[i].kind == ScriptPiece::kLine) {
      out += given[i].text;
      continue;
    }
    // Non-line pieces take the decoded text, with their sign put back so that Apply's SplitPieces
    // sees the same kinds.
    if (p.kind != ScriptPiece::kLine) out += p.kind == ScriptPiece::kPlus ? '+' : p.kind == ScriptPiece::kMinus ? '-' : '?';
    out += p.text;
  }
  return out;
}

}  // namespace

// Returns 0 to leave a line it does not own, or one missing words, unhandled; every other case
// returns 1, having shown any error itself.
int RecordCommandHandler(std::string_view line, int, int context_window) {
  RecordCommand c;
  Host& host = GetHost();
  switch (ParseRecordCommand(line, &c)) {
    case RecordParse::kNotRecordCommand:
    case RecordParse::kMissingWord: return 0;
    case RecordParse::kBadName:
      host.Show(context_window, "Not a valid script name: \"" + c.name.substr(0, kNameCap) +
                                    "\" (it must not hold \"/\", \"\\\", \":\", \"..\", \"]\" or control characters)",
                Colour::kError);
      return 1;
    case RecordParse::kOk: break;
  }
  // The script lines go into the record undecoded, so their escapes are decoded when the script
  // runs.
  c.script = ScriptAsGiven(line, c.script);
  const Applied result = Run(c);
  if (result.failed_write) host.MessageBox(host.Message(134, {result.error}));
  else if (!result.ok) host.Show(context_window, "Script record " + c.name + ": " + result.error, Colour::kError);
  return 1;
}

std::string RecordNameProblem(RecordKind kind, std::string_view name) {
  // An alias name of just "/" counts as empty, since the "/" is only its prefix.
  if (name.empty() || (kind == RecordKind::kAlias && name == "/")) return "The name is empty.";
  if (kind == RecordKind::kAlias && name.front() != '/') return "An alias name starts with \"/\".";
  if (name.size() > kMaxRecordName)
    return "The name is " + std::to_string(name.size()) + " bytes long; at most " + std::to_string(kMaxRecordName) +
           " are kept.";
  // Spaces are refused only for aliases here; the command path cannot yield one, because TokenAt
  // gives a single word.
  if (!ValidScriptName(name, ScriptKindOf(kind)) || !config::ValidRecordName(name) ||
      (kind == RecordKind::kAlias && name.find(' ') != std::string_view::npos))
    return "Not a valid script name: it must not hold spaces, \"/\", \"\\\", \":\", \"..\", \"]\" or control characters.";
  return {};
}

namespace {

std::string TooLong(const char* what, std::size_t size, std::size_t max) {
  return std::string(what) + " is " + std::to_string(size) + " bytes long; at most " + std::to_string(max) +
         " are kept.";
}

// The limits of an edit's values: "" when every value fits.
std::string EditProblem(const RecordEdit& e) {
  // A rename is checked against the name it will get, not the current one.
  const std::string& name = e.new_name.empty() ? e.name : e.new_name;
  if (std::string problem = RecordNameProblem(e.kind, name); !problem.empty()) return problem;
  switch (e.kind) {
    case RecordKind::kAlias:
      if (e.alias.shortcut.size() > kMaxShortcut) return TooLong("The shortcut", e.alias.shortcut.size(), kMaxShortcut);
      if (e.alias.popup_group.size() > kMaxPopupGroup)
        return TooLong("The popup group", e.alias.popup_group.size(), kMaxPopupGroup);
      if (e.alias.description.size() > kMaxDescription)
        return TooLong("The description (as stored)", e.alias.description.size(), kMaxDescription);
      // Only alias fields are checked for line breaks; these values are written to the INI file as
      // they are.
      for (const std::string* v : {&e.alias.shortcut, &e.alias.popup_group, &e.alias.description})
        for (char ch : *v)
          if (ch == '\r' || ch == '\n' || ch == '\0') return "A field holds a line break.";
      break;
    case RecordKind::kEvent: {
      if (e.event.event_masks.size() > kMaxMasks) return TooLong("The event masks", e.event.event_masks.size(), kMaxMasks);
      if (e.event.refuse_masks.size() > kMaxMasks)
        return TooLong("The refuse masks", e.event.refuse_masks.size(), kMaxMasks);
      const int32_t conditions[] = {e.event.is_v, e.event.is_o, e.event.is_q, e.event.is_sysop, e.event.is_admin, e.event.is_ircx};
      for (int32_t c : conditions)
        if (c < kMustNotHold || c > kNotTested) return "A condition is 0 (must not hold), 1 (must hold) or 2 (not tested).";
      break;
    }
    case RecordKind::kAlarm: {
      struct Range {
        const char* what;
        int32_t value, low, high;
      } ranges[] = {{"The day", e.alarm.day, 1, 31},   {"The month", e.alarm.month, 1, 12},
                    {"The year", e.alarm.year, 1970, 9998}, {"The hour", e.alarm.hour, 0, 23},
                    {"The minute", e.alarm.minute, 0, 59}};
      // kAnyTime passes any field's range check. Example: an hour of 24 fails with "The hour is 0
      // to 23, or …".
      for (const Range& r : ranges)
        if (r.value != kAnyTime && (r.value < r.low || r.value > r.high))
          return std::string(r.what) + " is " + std::to_string(r.low) + " to " + std::to_string(r.high) + ", or " +
                 std::to_string(kAnyTime) + " for any.";
      break;
    }
    case RecordKind::kSpecialEvent: break;
  }
  // The same 16 MiB limit (16 << 20 bytes) as a "?" piece file.
  if (e.script && e.script->size() > kMaxPieceFile) return TooLong("The script", e.script->size(), kMaxPieceFile);
  return {};
}

// Unlike AttributeKeys, writes every key of the kind, so an edit replaces the whole section's
// values.
std::vector<ini::KeyEdit> EditKeys(const RecordEdit& e) {
  std::vector<ini::KeyEdit> keys;
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  switch (e.kind) {
    case RecordKind::kAlias:
      for (int i = 0; i < 5; ++i) keys.push_back({kAliasFlagKeys[i], flag(e.alias.popup[static_cast<std::size_t>(i)])});
      keys.push_back({"Shortcut", e.alias.shortcut});
      keys.push_back({"PopupGroup", e.alias.popup_group});
      keys.push_back({"DescriptionTip", e.alias.description});
      break;
    case RecordKind::kEvent: {
      const bool flags[] = {e.event.active, e.event.locked, e.event.after, e.event.multi_hit, e.event.whole_line, e.event.match_case};
      for (int i = 0; i < 6; ++i) keys.push_back({kEventFlagKeys[i], flag(flags[i])});
      keys.push_back({"EventMask", e.event.event_masks});
      keys.push_back({"RefuseMask", e.event.refuse_masks});
      const int32_t conditions[] = {e.event.is_v, e.event.is_o, e.event.is_q, e.event.is_sysop, e.event.is_admin, e.event.is_ircx};
      for (int i = 0; i < 6; ++i) keys.push_back({kConditionKeys[i], std::to_string(conditions[i])});
      break;
    }
    case RecordKind::kAlarm: {
      const int32_t fields[] = {e.alarm.day, e.alarm.month, e.alarm.year, e.alarm.hour, e.alarm.minute};
      for (int i = 0; i < 5; ++i) keys.push_back({kAlarmKeys[i], std::to_string(fields[i])});
      break;
    }
    case RecordKind::kSpecialEvent: break;
  }
  return keys;
}

bool StoreLocked(const RecordEdit& e, std::string* error) VANTA_REQUIRES(g_command_mutex) {
  const int kind = ScriptKindOf(e.kind);
  const std::string file = RecordFile(e.kind);
  const bool listed = e.kind != RecordKind::kSpecialEvent;
  std::string name = e.name;
  if (listed) {
    // The record may have been removed since the editor loaded it; that is reported, not
    // recreated.
    if (config::ListFind(file, name) == 0) {
      *error = "There is no record " + name + " any more.";
      return false;
    }
    if (!e.new_name.empty() && e.new_name != name) {
      // A rename that only changes letter case may reach the same list entry, so it is not refused
      // as a clash.
      if (!text::EqualsNoCase(e.new_name, name) && config::ListFind(file, e.new_name) > 0) {
        *error = "A record named " + e.new_name + " exists already.";
        return false;
      }
      if (!config::ListRename(file, name, e.new_name)) {
        *error = "Cannot rename the record in " + file + ".";
        return false;
      }
      std::string path;
      // The script file follows the record to its new name only when one exists.
      if (FindScript(nullptr, name, kind, &path) >= 0) RenameScript(name, e.new_name, kind);
      name = e.new_name;
    }
    if (!ini::WriteKeys(file, name, EditKeys(e))) {
      *error = "Cannot write the record to " + file + ".";
      return false;
    }
  }
  // A null script leaves the script file untouched. For listed kinds an empty string writes an
  // empty script file; special events delete theirs instead.
  if (!e.script) return true;
  if (e.kind == RecordKind::kSpecialEvent && e.script->empty()) {
    DeleteScript(name, kind);
    return true;
  }
  if (!WriteScriptFile(*e.script, name, kind)) {
    *error = "Cannot write the script file " + ScriptPath(name, kind) + ".";
    return false;
  }
  return true;
}

}  // namespace

// Limits are checked before taking the lock, so a refused edit writes nothing and marks nothing
// dirty.
bool StoreRecord(const RecordEdit& edit, std::string* error) {
  std::string problem = EditProblem(edit);
  if (!problem.empty()) {
    if (error) *error = std::move(problem);
    return false;
  }
  std::string why;
  bool ok;
  {
    platform::MutexLock lock(g_command_mutex);
    ok = StoreLocked(edit, &why);
  }
  MarkDirty(edit.kind);
  if (!ok && error) *error = std::move(why);
  return ok;
}

// A new record is active, tests no conditions and has an empty script file. For alarm kinds the
// given fields are used.
bool AddRecord(RecordKind kind, std::string_view name, const AlarmRecord& alarm, std::string* error) {
  std::string problem = RecordNameProblem(kind, name);
  if (problem.empty() && kind == RecordKind::kSpecialEvent) problem = "Special events are not added: their occasions are fixed.";
  if (!problem.empty()) {
    if (error) *error = std::move(problem);
    return false;
  }
  const std::string file = RecordFile(kind);
  RecordEdit e;
  e.kind = kind;
  e.name = std::string(name);
  e.event.active = true;
  e.event.is_v = e.event.is_o = e.event.is_q = e.event.is_sysop = e.event.is_admin = e.event.is_ircx = kNotTested;
  e.alarm = alarm;
  e.script = std::string();
  if (std::string limits = EditProblem(e); !limits.empty()) {
    if (error) *error = std::move(limits);
    return false;
  }
  std::string why;
  bool ok = false;
  {
    platform::MutexLock lock(g_command_mutex);
    // The (empty) script file first, then the name, the count and the keys in one rewrite: a kill
    // leaves no listed record without its keys or its script file.
    std::vector<ini::KeyEdit> add = config::ListAddEdits(file, name);
    // The checks run in order: a duplicate name, then a full list, then the script file write, and
    // only then the list write.
    if (config::ListFind(file, name) > 0) why = "A record named " + std::string(name) + " exists already.";
    else if (add.empty()) why = "The list in " + file + " is full.";
    else if (!WriteScriptFile(*e.script, name, ScriptKindOf(kind)))
      why = "Cannot write the script file " + ScriptPath(name, ScriptKindOf(kind)) + ".";
    else if (!ini::WriteKeysInSections(file, {{"Contents", std::move(add)}, {std::string(name), EditKeys(e)}}))
      why = "Cannot add the record to " + file + ".";
    else ok = true;
  }
  MarkDirty(kind);
  if (!ok && error) *error = std::move(why);
  return ok;
}

// The script file is deleted whether or not the name was listed. The error covers only a failed
// list delete.
bool RemoveRecord(RecordKind kind, std::string_view name, std::string* error) {
  const std::string file = RecordFile(kind);
  bool ok = true;
  {
    platform::MutexLock lock(g_command_mutex);
    if (kind != RecordKind::kSpecialEvent && config::ListFind(file, name) > 0 && !config::ListDelete(file, name)) ok = false;
    DeleteScript(name, ScriptKindOf(kind));
  }
  MarkDirty(kind);
  if (!ok && error) *error = "Cannot remove the record from " + file + ".";
  return ok;
}

void InstallRecordCommands() {
  // Each word keeps its trailing space, matching the prefixes ParseRecordCommand tests.
  for (const char* word : {"/_alias ", "/_event ", "/_alarm ", "/_spevent "}) commands::BindCommand(word, RecordCommandHandler);
}

// Gives listed aliases that lack a script file the default script from the built-in "/name=script"
// resource lines; returns how many files were written.
int SeedAliasScripts() {
  const auto resource = config::FindResource("DATA", "ALIASSCRIPTSINI");
  if (!resource) return 0;
  const std::string_view text(reinterpret_cast<const char*>(resource->data()), resource->size());
  const auto aliases = Aliases();
  int written = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text::StripLineEnd(text.substr(at, end - at));
    at = end + 1;
    const std::size_t eq = line.find('=');
    // Only lines that start with "/" and hold "=" are taken; the name is everything before the
    // first "=".
    if (line.empty() || line[0] != '/' || eq == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, eq), script = line.substr(eq + 1);
    bool listed = false;
    for (const AliasRecord& r : aliases->records) listed = listed || text::EqualsNoCase(r.name, name);
    std::string path;
    // Skips names not in the current alias list and aliases that already have a script file, so
    // existing scripts are never overwritten.
    if (!listed || FindScript(nullptr, name, kAliasScript, &path) >= 0) continue;
    if (WriteScriptFile(std::string(script) + "\r\n", name, kAliasScript)) ++written;
  }
  return written;
}

}  // namespace vanta::script
