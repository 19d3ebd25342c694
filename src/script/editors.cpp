/*
 * Builds the page models that list and edit aliases, events, special events and alarms, and the
 * commands such as "/aliaseditor" that open them. ScriptEditor holds what the four kinds share:
 * Records remembers the names it showed, so that a later Save or Delete by position reaches the
 * record the user saw. Its Stored step turns the edited fields into a RecordEdit and hands it to
 * StoreRecord. Each subclass turns its record type into fields in Fields and reads them back in
 * Save. EditorCommand opens the page when the front end can; otherwise it renders the page, or one
 * record, as text on the user-interface thread and shows it in a window or a message box.
 */
#include "script/editors.h"

#include <charconv>
#include <ctime>
#include <optional>

#include "commands/page_view.h"
#include "commands/run_command.h"
#include "config/ini_store.h"
#include "core/frontend.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/ui_loop.h"
#include "script/files.h"
#include "script/host.h"
#include "script/protect.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::script {

namespace {

using core::PageField;
using core::PageFieldKind;
using core::PageRecord;
using core::PageResult;

// The largest script a page edits; a larger file is shown by its size only.
constexpr std::size_t kMaxEditedScript = 1u << 20;

PageField Field(std::string key, std::string label, PageFieldKind kind, std::string value, std::size_t max = 0) {
  PageField f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.kind = kind;
  f.value = std::move(value);
  f.max_bytes = max;
  return f;
}

PageField FlagField(std::string key, std::string label, bool on) {
  // Flags are stored as the text "1" or "0"; FlagOf counts only an exact "1" as on.
  return Field(std::move(key), std::move(label), PageFieldKind::kFlag, on ? "1" : "0");
}

// The script of a record as a field: its text, or what stands in for it when the page cannot edit it.
PageField ScriptField(std::string_view name, RecordKind kind) {
  // The field starts as empty editable long text and stays so when no script file is found
  // (negative size or empty path), so a record without a script shows an empty field.
  PageField f = Field("script", "Script", PageFieldKind::kLongText, "");
  std::string path;
  const long long size = FindScript(nullptr, name, ScriptKindOf(kind), &path);
  if (size < 0 || path.empty()) return f;
  // A file over 1 MiB is never read; the field becomes read-only and shows only the byte count.
  if (static_cast<unsigned long long>(size) > kMaxEditedScript) {
    f.kind = PageFieldKind::kReadOnly;
    f.value = "(" + std::to_string(size) + " bytes: too large to edit here)";
    return f;
  }
  // The read is capped at the same limit; a failed read also makes the field read-only.
  std::optional<std::string> bytes = platform::ReadRegularFile(path, kMaxEditedScript);
  if (!bytes) {
    f.kind = PageFieldKind::kReadOnly;
    f.value = "(the script file cannot be read)";
  } else if (IsProtected(*bytes)) {
    f.kind = PageFieldKind::kReadOnly;
    f.label = "Script (protected)";
    f.value = ProtectedSummary(*bytes) + "\r\n(\"/deprotect\" with its key turns it back into text to edit)";
  } else {
    f.value = std::move(*bytes);
  }
  return f;
}

// A script text as the file keeps it: lines end in CR LF, the last one too.
std::string ScriptText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  // Each CR, LF, CRLF or LFCR becomes one CRLF. Two different break characters side by side count
  // as one break, while "\r\r" counts as two. Example: "a\nb\r\n\r\nc" becomes
  // "a\r\nb\r\n\r\nc\r\n".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
    } else {
      out += c;
    }
  }
  // Empty input stays empty rather than becoming a lone CRLF, so clearing the field gives an empty
  // script; SpecialEventEditor::Save tests for exactly that.
  if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
  return out;
}

// The script of an edit: nullopt when the field could not be edited.
std::optional<std::string> EditedScript(const std::vector<PageField>& fields) {
  // Only the first field keyed "script" counts; without one the result is nullopt.
  for (const PageField& f : fields)
    if (f.key == "script") return f.kind == PageFieldKind::kLongText ? std::optional(ScriptText(f.value)) : std::nullopt;
  return std::nullopt;
}

const PageField* FindField(const std::vector<PageField>& fields, std::string_view key) {
  for (const PageField& f : fields)
    if (f.key == key) return &f;
  return nullptr;
}

std::string ValueOf(const std::vector<PageField>& fields, std::string_view key) {
  const PageField* f = FindField(fields, key);
  return f ? f->value : std::string();
}

bool FlagOf(const std::vector<PageField>& fields, std::string_view key) { return ValueOf(fields, key) == "1"; }

std::optional<int32_t> NumberOf(const std::vector<PageField>& fields, std::string_view key) {
  // Blanks are trimmed, and the whole rest must parse as a decimal int32. "12a", "", "+5" and a
  // value out of range all give nullopt.
  const std::string v(text::TrimBlanks(ValueOf(fields, key)));
  int32_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// Mask lines as the editor shows them (one per line) and as the record keeps them (FF FF between).
std::string MaskLines(std::string_view stored) { return config::DecodeLines(stored); }
// Splits on CR or LF and drops empty pieces, so CRLF breaks and blank lines leave no empty masks;
// the kept lines are joined with two 0xFF bytes. Example: "a\r\n\r\nb\n" becomes "a", 0xFF, 0xFF,
// "b". The loop runs while `at <= size`, so the text after the last break is also taken.
std::string StoredMasks(std::string_view lines) {
  std::string out;
  std::size_t at = 0;
  while (at <= lines.size()) {
    std::size_t end = lines.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = lines.size();
    const std::string_view line = lines.substr(at, end - at);
    if (!line.empty()) {
      if (!out.empty()) out += "\xFF\xFF";
      out.append(line);
    }
    at = end + 1;
  }
  return out;
}

// Builds a failed PageResult carrying the message the page shows.
PageResult Refused(std::string why) { return {false, std::move(why)}; }

// What the editors share: the kind, the records' names in the order shown, and the name a save
// keeps or gives.
class ScriptEditor : public core::PageModel {
 public:
  explicit ScriptEditor(RecordKind kind) : kind_(kind) {}

  // The records as read now; the names are kept, so a save or a removal reaches the record the user
  // saw at that place even when another change moved it meanwhile.
  std::vector<PageRecord> Records() final {
    // Reads the records now and replaces the remembered names with the ones just listed.
    std::vector<PageRecord> records = List();
    shown_.clear();
    for (const PageRecord& r : records) shown_.push_back(r.name);
    return records;
  }

  // Special events are the fixed occasion list, so adding one is refused.
  bool CanAdd() const override { return kind_ != RecordKind::kSpecialEvent; }
  bool CanDelete() const override { return true; }

  PageResult Add(std::string_view typed) override {
    std::string name(text::TrimBlanks(typed));
    // An alias name gets a leading "/" when typed without one ("hi" becomes "/hi"); an empty name
    // is passed to AddRecord as it is.
    if (kind_ == RecordKind::kAlias && !name.empty() && name.front() != '/') name.insert(0, "/");
    std::string error;
    // AddRecord's error text becomes the refusal message.
    if (!AddRecord(kind_, name, NextHour(), &error)) return Refused(error);
    return {true, name + " added."};
  }

  PageResult Delete(std::size_t record) override {
    // The position indexes the names last shown, not the current list, so a record moved meanwhile
    // is still the one removed.
    const std::vector<std::string> names = Shown();
    if (record >= names.size()) return Refused("No such record.");
    std::string error;
    if (!RemoveRecord(kind_, names[record], &error)) return Refused(error);
    return {true, kind_ == RecordKind::kSpecialEvent ? names[record] + ": its script is removed." : names[record] + " removed."};
  }

 protected:
  virtual std::vector<PageRecord> List() = 0;
  virtual std::vector<std::string> Names() = 0;
  // The names of the records last shown (read now when none were).
  std::vector<std::string> Shown() { return shown_.empty() ? Names() : shown_; }

  // The record's name for a save (renaming when the name field changed), or a refusal.
  // An edit of the record shown at `record`, its kind and name filled in; nullopt when there is none.
  std::optional<RecordEdit> EditOf(std::size_t record) {
    // An edit starts with only the kind and the shown name; each Save fills in the rest.
    const std::vector<std::string> names = Shown();
    if (record >= names.size()) return std::nullopt;
    RecordEdit e;
    e.kind = kind_;
    e.name = names[record];
    return e;
  }

  PageResult Stored(RecordEdit& edit, const std::vector<PageField>& fields) {
    // The alias "/" prefix is applied before the checks, so a typed "/" alone is refused as empty.
    std::string typed(text::TrimBlanks(ValueOf(fields, "name")));
    if (kind_ == RecordKind::kAlias && !typed.empty() && typed.front() != '/') typed.insert(0, "/");
    // A rename is recorded only when the page has an editable name field; a read-only or missing
    // name field keeps the record's name.
    if (FindField(fields, "name") && FindField(fields, "name")->kind != PageFieldKind::kReadOnly) {
      if (typed.empty() || typed == "/") return Refused("The name is empty.");
      edit.new_name = typed;
    }
    edit.script = EditedScript(fields);
    std::string error;
    if (!StoreRecord(edit, &error)) return Refused(error);
    // The message uses the new name when there is one.
    return {true, (edit.new_name.empty() ? edit.name : edit.new_name) + " saved."};
  }

  // A new alarm's time: an hour from now, on the minute.
  static AlarmRecord NextHour() {
    // One hour is added to the local time fields and mktime normalises them. For example, 23:40 on
    // the last day of a month becomes hour 24, which mktime rolls into 00:00 of the next day.
    // tm_isdst -1 lets mktime decide daylight saving time, and localtime_r reads the normalised
    // fields back.
    std::tm tm = platform::Local().tm;
    tm.tm_hour += 1;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm next{};
    localtime_r(&t, &next);
    AlarmRecord a;
    a.day = next.tm_mday;
    a.month = next.tm_mon + 1;
    a.year = next.tm_year + 1900;
    a.hour = next.tm_hour;
    a.minute = 0;
    return a;
  }

  RecordKind kind_;
  // Names from the last Records call; an empty list makes Shown read them again.
  std::vector<std::string> shown_;
};

// ---- Aliases.
class AliasEditor : public ScriptEditor {
 public:
  AliasEditor() : ScriptEditor(RecordKind::kAlias) {}
  std::string Title() const override { return "Aliases"; }
  std::string Hint() const override { return "An alias runs its script when its name is typed: \"/hi world\" runs \"/hi\" with $1 = world."; }

  std::vector<PageRecord> List() override {
    std::vector<PageRecord> out;
    // The description as it reads: escapes decoded, formatting codes removed.
    for (const AliasRecord& r : Aliases()->records)
      out.push_back({r.name, output::StripCodesSimple(text::DecodeStoredText(r.description))});
    return out;
  }

  std::vector<PageField> Fields(std::size_t record) override {
    const auto list = Aliases();
    // A position past the current list gives no fields.
    if (record >= list->records.size()) return {};
    const AliasRecord& r = list->records[record];
    std::vector<PageField> f;
    f.push_back(Field("name", "Name", PageFieldKind::kText, r.name, kMaxRecordName));
    static const char* const kPopups[][2] = {{"SPopup", "In the server window's menu (1)"},
                                             {"CPopup", "In channel windows' menus (2)"},
                                             {"QPopup", "In query windows' menus (4)"},
                                             {"DPopup", "In DCC chat windows' menus (8)"},
                                             {"WPopup", "In the nick list's menu (16)"}};
    // The five popup flags are in bit order 1, 2, 4, 8 and 16; Save reads the same keys in the
    // same order.
    for (std::size_t i = 0; i < 5; ++i) f.push_back(FlagField(kPopups[i][0], kPopups[i][1], r.popup[i]));
    f.push_back(Field("Shortcut", "Shortcut", PageFieldKind::kText, r.shortcut, kMaxShortcut));
    f.push_back(Field("PopupGroup", "Popup group", PageFieldKind::kText, r.popup_group, kMaxPopupGroup));
    f.push_back(Field("DescriptionTip", "Description ($hXX for control bytes)", PageFieldKind::kText, r.description,
                      kMaxDescription));
    f.push_back(ScriptField(r.name, kind_));
    return f;
  }

  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    auto edit = EditOf(record);
    if (!edit) return Refused("No such record.");
    RecordEdit& e = *edit;
    const char* keys[] = {"SPopup", "CPopup", "QPopup", "DPopup", "WPopup"};
    // A flag whose field is missing reads as off, and a missing text field reads as empty, so a
    // save then clears those values.
    for (std::size_t i = 0; i < 5; ++i) e.alias.popup[i] = FlagOf(fields, keys[i]);
    e.alias.shortcut = ValueOf(fields, "Shortcut");
    e.alias.popup_group = ValueOf(fields, "PopupGroup");
    e.alias.description = ValueOf(fields, "DescriptionTip");
    return Stored(e, fields);
  }

 protected:
  std::vector<std::string> Names() override {
    std::vector<std::string> out;
    for (const AliasRecord& r : Aliases()->records) out.push_back(r.name);
    return out;
  }
};

// ---- Events.
const std::vector<std::string> kConditionChoices = {"must not hold", "must hold", "not tested"};

// The flags and conditions by name, with the number "/_event" takes for each, in bit order.
struct NamedBit {
  const char* key;    // the record's key
  const char* name;   // short name, for the list
  const char* label;  // the field's label
};
constexpr NamedBit kEventFlags[] = {
    {"Active", "active", "Active (1)"},
    {"Locked", "locked", "Locked (2): hides the line from the built-in handling"},
    {"After", "after", "After (4)"},
    {"MH", "multi-hit", "Multi-hit (8): mask lines match successive lines"},
    {"GB", "whole line", "Whole line (16): masks match the whole line, not word by word"},
    {"Case", "case", "Case (32): masks match case-sensitively"},
};
constexpr NamedBit kEventConditions[] = {
    {"IsV", "voiced", "Own voice in the channel (condition 1)"},
    {"IsO", "operator", "Own operator status in the channel (condition 2)"},
    {"IsQ", "owner", "Own owner status in the channel (condition 4)"},
    {"IsSYSOP", "IRC operator", "IRC operator (condition 8)"},
    {"IsADMIN", "administrator", "Administrator operator (condition 16)"},
    {"IsIRCX", "IRCX mode", "IRCX mode (condition 32)"},
};

// An event's flags and conditions as the list shows them: "active, whole line; needs operator,
// not voiced", or "off".
std::string EventSummary(const EventRecord& r) {
  // The flag and condition arrays are in the same order as kEventFlags and kEventConditions, whose
  // names they borrow.
  const bool flags[] = {r.active, r.locked, r.after, r.multi_hit, r.whole_line, r.match_case};
  const int32_t conditions[] = {r.is_v, r.is_o, r.is_q, r.is_sysop, r.is_admin, r.is_ircx};
  // An inactive event starts with "off". An active one starts empty and then gets "active" from
  // the first flag, so the two never both appear.
  std::string out = r.active ? "" : "off";
  for (std::size_t i = 0; i < 6; ++i)
    if (flags[i]) out += (out.empty() ? "" : ", ") + std::string(kEventFlags[i].name);
  std::string needs;
  // Conditions are listed in table order. For example, voice must not hold and operator must hold
  // gives "not voiced, needs operator"; with the active and whole-line flags the result is
  // "active, whole line; not voiced, needs operator".
  for (std::size_t i = 0; i < 6; ++i) {
    if (conditions[i] == kMustHold) needs += (needs.empty() ? "needs " : ", needs ") + std::string(kEventConditions[i].name);
    if (conditions[i] == kMustNotHold) needs += (needs.empty() ? "not " : ", not ") + std::string(kEventConditions[i].name);
  }
  return needs.empty() ? out : out + "; " + needs;
}

class EventEditor : public ScriptEditor {
 public:
  EventEditor() : ScriptEditor(RecordKind::kEvent) {}
  std::string Title() const override { return "Events"; }
  std::string Hint() const override { return "An active event runs its script for each server line one of its masks matches."; }

  std::vector<PageRecord> List() override {
    std::vector<PageRecord> out;
    for (const EventRecord& r : Events()->records) {
      std::string first = MaskLines(r.event_masks);
      // The list shows only the first event mask line.
      first = first.substr(0, first.find("\r\n"));
      out.push_back({r.name, EventSummary(r) + (first.empty() ? "" : "  " + first)});
    }
    return out;
  }

  std::vector<PageField> Fields(std::size_t record) override {
    const auto list = Events();
    if (record >= list->records.size()) return {};
    const EventRecord& r = list->records[record];
    std::vector<PageField> f;
    f.push_back(Field("name", "Name", PageFieldKind::kText, r.name, kMaxRecordName));
    const bool flags[] = {r.active, r.locked, r.after, r.multi_hit, r.whole_line, r.match_case};
    for (std::size_t i = 0; i < 6; ++i) f.push_back(FlagField(kEventFlags[i].key, kEventFlags[i].label, flags[i]));
    f.push_back(Field("EventMask", "Event masks (one per line)", PageFieldKind::kLongText, MaskLines(r.event_masks)));
    f.push_back(Field("RefuseMask", "Refuse masks (one per line)", PageFieldKind::kLongText, MaskLines(r.refuse_masks)));
    const int32_t conditions[] = {r.is_v, r.is_o, r.is_q, r.is_sysop, r.is_admin, r.is_ircx};
    for (std::size_t i = 0; i < 6; ++i) {
      const int32_t v = conditions[i];
      PageField c = Field(kEventConditions[i].key, kEventConditions[i].label, PageFieldKind::kChoice,
                          std::to_string(v >= kMustNotHold && v <= kNotTested ? v : kNotTested));
      c.choices = kConditionChoices;
      f.push_back(std::move(c));
    }
    f.push_back(ScriptField(r.name, kind_));
    return f;
  }

  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    auto edit = EditOf(record);
    if (!edit) return Refused("No such record.");
    RecordEdit& e = *edit;
    e.event.active = FlagOf(fields, "Active");
    e.event.locked = FlagOf(fields, "Locked");
    e.event.after = FlagOf(fields, "After");
    e.event.multi_hit = FlagOf(fields, "MH");
    e.event.whole_line = FlagOf(fields, "GB");
    e.event.match_case = FlagOf(fields, "Case");
    // The mask fields are turned back into the stored form, dropping empty lines.
    e.event.event_masks = StoredMasks(ValueOf(fields, "EventMask"));
    e.event.refuse_masks = StoredMasks(ValueOf(fields, "RefuseMask"));
    int32_t* conditions[] = {&e.event.is_v, &e.event.is_o, &e.event.is_q, &e.event.is_sysop, &e.event.is_admin, &e.event.is_ircx};
    const char* keys[] = {"IsV", "IsO", "IsQ", "IsSYSOP", "IsADMIN", "IsIRCX"};
    for (std::size_t i = 0; i < 6; ++i) {
      // Any integer is accepted here. A field that is not a number refuses the whole save before
      // Stored runs, so nothing from this edit is stored.
      const auto n = NumberOf(fields, keys[i]);
      if (!n) return Refused("A condition is must not hold (0), must hold (1) or not tested (2).");
      *conditions[i] = *n;
    }
    return Stored(e, fields);
  }

 protected:
  std::vector<std::string> Names() override {
    std::vector<std::string> out;
    for (const EventRecord& r : Events()->records) out.push_back(r.name);
    return out;
  }
};

// ---- Special events: every occasion is a record, with a script or without.
class SpecialEventEditor : public ScriptEditor {
 public:
  SpecialEventEditor() : ScriptEditor(RecordKind::kSpecialEvent) {}
  std::string Title() const override { return "Special events"; }
  std::string Hint() const override { return "Each occasion runs its script when it happens; an empty script removes it."; }

  std::vector<PageRecord> List() override {
    std::vector<PageRecord> out;
    // One record per occasion name; the detail reads "script" only when FindScript finds a file
    // for it.
    for (std::string_view name : SpecialOccasionNames()) {
      std::string path;
      const bool has = FindScript(nullptr, name, kSpecialEventScript, &path) >= 0;
      out.push_back({std::string(name), has ? "script" : ""});
    }
    return out;
  }

  std::vector<PageField> Fields(std::size_t record) override {
    const auto& names = SpecialOccasionNames();
    if (record >= names.size()) return {};
    // The occasion name is a read-only field and the script is the only editable one.
    return {Field("name", "Occasion", PageFieldKind::kReadOnly, std::string(names[record])),
            ScriptField(names[record], kind_)};
  }

  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    auto edit = EditOf(record);
    if (!edit) return Refused("No such record.");
    RecordEdit& e = *edit;
    // Stored is not used here, so the name field never leads to a rename.
    e.script = EditedScript(fields);
    std::string error;
    if (!StoreRecord(e, &error)) return Refused(error);
    // A cleared script field gives an empty script text, and the message reports that the occasion
    // now has none.
    if (e.script && e.script->empty()) return {true, e.name + ": no script."};
    return {true, e.name + " saved."};
  }

 protected:
  std::vector<std::string> Names() override {
    std::vector<std::string> out;
    for (std::string_view name : SpecialOccasionNames()) out.emplace_back(name);
    return out;
  }
};

// ---- Alarms.
std::string TimePart(int32_t v, int width) {
  // kAnyTime is shown as `width` stars; any other value is zero-padded on the left to `width`
  // digits, so (7, 2) gives "07" and (5, 4) gives "0005".
  if (v == kAnyTime) return std::string(static_cast<std::size_t>(width), '*');
  std::string s = std::to_string(v);
  return std::string(s.size() < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - s.size() : 0, '0') + s;
}

class AlarmEditor : public ScriptEditor {
 public:
  AlarmEditor() : ScriptEditor(RecordKind::kAlarm) {}
  std::string Title() const override { return "Alarms"; }
  std::string Hint() const override { return "An alarm runs its script in every server window at its time; 9999 in a field means any."; }

  std::vector<PageRecord> List() override {
    std::vector<PageRecord> out;
    for (const AlarmRecord& a : Alarms())
      out.push_back({a.name, TimePart(a.year, 4) + "-" + TimePart(a.month, 2) + "-" + TimePart(a.day, 2) + " " +
                                 TimePart(a.hour, 2) + ":" + TimePart(a.minute, 2)});
    return out;
  }

  std::vector<PageField> Fields(std::size_t record) override {
    // Alarms() is taken by value here, and the returned copy is indexed by position.
    const std::vector<AlarmRecord> alarms = Alarms();
    if (record >= alarms.size()) return {};
    const AlarmRecord& a = alarms[record];
    return {Field("name", "Name", PageFieldKind::kText, a.name, kMaxRecordName),
            Field("AlarmDay", "Day (1-31, 9999 any)", PageFieldKind::kNumber, std::to_string(a.day)),
            Field("AlarmMonth", "Month (1-12, 9999 any)", PageFieldKind::kNumber, std::to_string(a.month)),
            Field("AlarmYear", "Year (9999 any)", PageFieldKind::kNumber, std::to_string(a.year)),
            Field("AlarmHour", "Hour (0-23, 9999 any)", PageFieldKind::kNumber, std::to_string(a.hour)),
            Field("AlarmMin", "Minute (0-59, 9999 any)", PageFieldKind::kNumber, std::to_string(a.minute)),
            ScriptField(a.name, kind_)};
  }

  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    auto edit = EditOf(record);
    if (!edit) return Refused("No such record.");
    RecordEdit& e = *edit;
    const std::pair<const char*, int32_t*> numbers[] = {{"AlarmDay", &e.alarm.day},
                                                         {"AlarmMonth", &e.alarm.month},
                                                         {"AlarmYear", &e.alarm.year},
                                                         {"AlarmHour", &e.alarm.hour},
                                                         {"AlarmMin", &e.alarm.minute}};
    // The five fields are parsed in order; the first bad one refuses the save with its label, or
    // with a general message when the field is absent.
    for (const auto& [key, out] : numbers) {
      const auto n = NumberOf(fields, key);
      if (!n) return Refused(FindField(fields, key) ? FindField(fields, key)->label + ": not a number." : "A time field is missing.");
      *out = *n;
    }
    return Stored(e, fields);
  }

 protected:
  std::vector<std::string> Names() override {
    std::vector<std::string> out;
    // The names are moved out of the temporary list Alarms() returned.
    for (AlarmRecord& a : Alarms()) out.push_back(std::move(a.name));
    return out;
  }
};

// One record of a page, for showing it as text.
class OneRecord : public core::PageModel {
 public:
  // Holds a reference to the page, so it must not outlive it; EditorCommand uses it only inside
  // the synchronous call.
  OneRecord(core::PageModel& page, std::size_t record) : page_(page), record_(record) {}
  std::string Title() const override { return page_.Title(); }
  std::vector<PageRecord> Records() override {
    std::vector<PageRecord> all = page_.Records();
    if (record_ >= all.size()) return {};
    // Shows only the chosen record, or nothing when its position is gone.
    return {all[record_]};
  }
  // The index is ignored; the fields are always those of the chosen record.
  std::vector<PageField> Fields(std::size_t) override { return page_.Fields(record_); }
  PageResult Save(std::size_t, const std::vector<PageField>&) override { return Refused("Shown as text only."); }

 private:
  core::PageModel& page_;
  std::size_t record_;
};

// The record commands that change what a page holds, for front ends without pages.
std::vector<std::string> CommandsOf(RecordKind kind) {
  // These lines are appended after the page text, for front ends that show pages as text.
  switch (kind) {
    case RecordKind::kAlias:
      return {"Change aliases with /_alias NAME FLAGS SHORTCUT SCRIPT: FLAGS adds 1 server, 2 channel, 4 query, 8 DCC "
              "chat, 16 nick list menu; SHORTCUT 0 for none; SCRIPT lines split by |||, +description, -popup group, "
              "@ first to append, * to keep the script; nothing after SHORTCUT deletes the alias.",
              "\"/aliaseditor NAME\" shows one alias with its script."};
    case RecordKind::kEvent:
      return {"Change events with /_event NAME FLAGS REQUIRED FORBIDDEN SCRIPT: FLAGS adds 1 active, 2 locked, 4 after, "
              "8 multi-hit, 16 whole line, 32 case; REQUIRED and FORBIDDEN 1 voice, 2 operator, 4 owner, 8 IRC operator, "
              "16 administrator, 32 IRCX; SCRIPT pieces split by |||, +event mask, -refuse mask; nothing after "
              "FORBIDDEN deletes the event.",
              "\"/eventeditor NAME\" shows one event with its script."};
    case RecordKind::kAlarm:
      return {"Change alarms with /_alarm NAME DAY MONTH YEAR HOUR MINUTE SCRIPT (9999 for any; SCRIPT lines split by "
              "|||; nothing after MINUTE deletes the alarm).",
              "\"/alarmeditor NAME\" shows one alarm with its script."};
    case RecordKind::kSpecialEvent:
      return {"Change special events with /_spevent OCCASION SCRIPT (lines split by |||; nothing after OCCASION "
              "removes the script).",
              "\"/speventeditor OCCASION\" shows one occasion with its script."};
  }
  return {};
}

std::string_view CommandWord(RecordKind kind) {
  switch (kind) {
    case RecordKind::kAlias: return "/aliaseditor";
    case RecordKind::kEvent: return "/eventeditor";
    case RecordKind::kAlarm: return "/alarmeditor";
    case RecordKind::kSpecialEvent: return "/speventeditor";
  }
  return {};
}

}  // namespace

// The order is fixed. SpecialEventEditor uses a position in this list as the record index, so
// reordering it changes which occasion a shown position names.
const std::vector<std::string_view>& SpecialOccasionNames() {
  static const std::vector<std::string_view> names = {
      "IncomingPrivates", "OnStartup",     "NickLeftDoubleClick", "WindowDoubleClick", "WindowMiddleDoubleClick",
      "SoundError",       "OnNotify",      "OnUnNotify",          "OnFileTransfer",    "OnFileGetOk",
      "OnFileGetError",   "OnFileSendOk",  "OnFileSendError",     "OnLoad",            "BeforeConnect",
      "OnConnect",        "OnLogin",       "OnDisconnect",        "OnWindowCreate",    "OnWindowDestroy",
      "Timer30Seconds",   "OnDNS",         "OnInput",             "OnDCCConnect",      "OnDCCClose",
      "OnDCCIncoming",    "OnDCCMessage",  "OnCTCPIncoming",      "OnPINGReply",       "OnSecureKey",
      "OnPower"};
  return names;
}

std::shared_ptr<core::PageModel> MakeEditor(RecordKind kind) {
  switch (kind) {
    case RecordKind::kAlias: return std::make_shared<AliasEditor>();
    case RecordKind::kEvent: return std::make_shared<EventEditor>();
    case RecordKind::kAlarm: return std::make_shared<AlarmEditor>();
    case RecordKind::kSpecialEvent: return std::make_shared<SpecialEventEditor>();
  }
  return nullptr;
}

int EditorCommand(RecordKind kind, std::string_view line, int context_window) {
  // The word matches as a prefix: "/aliaseditor" followed by anything. A name after a space picks a record.
  std::string_view rest = text::StripLineEnd(line);
  // The command word is cut off by length alone. For example, "/aliaseditorfoo" leaves "foo",
  // which does not start with a space, so the whole page is shown.
  rest.remove_prefix(std::min(rest.size(), CommandWord(kind).size()));
  const bool spaced = !rest.empty() && rest.front() == ' ';
  std::string name(spaced ? text::TrimBlanks(rest) : std::string_view());
  if (kind == RecordKind::kAlias && !name.empty() && name.front() != '/') name.insert(0, "/");

  std::shared_ptr<core::PageModel> page = MakeEditor(kind);
  // When no name is given, a page the front end can open ends the command; a named record is
  // always shown as text.
  if (name.empty() && commands::OpenPage(page)) return 1;
  std::vector<std::string> lines;
  // The page models are read on the user-interface thread, and CallSync waits for them, so `lines`
  // is complete afterwards.
  platform::UiLoop::Get().CallSync([&] {
    if (name.empty()) {
      lines = core::PageAsText(*page, false);
      return;
    }
    const std::vector<PageRecord> records = page->Records();
    std::size_t found = records.size();
    // Takes the first record whose name matches without case; alias names already got their "/",
    // so "hi" finds "/hi".
    for (std::size_t i = 0; i < records.size() && found == records.size(); ++i)
      if (text::EqualsNoCase(records[i].name, name)) found = i;
    if (found == records.size()) {
      lines.push_back(page->Title() + ": no record " + name);
      return;
    }
    OneRecord one(*page, found);
    lines = core::PageAsText(one, true);
    for (const PageField& f : page->Fields(found)) {
      if (f.key != "script" || f.value.empty()) continue;
      std::size_t at = 0;
      // Each CRLF-separated script line is printed with a "      | " prefix; `at` skips the two
      // break characters.
      while (at < f.value.size()) {
        std::size_t end = f.value.find("\r\n", at);
        if (end == std::string::npos) end = f.value.size();
        lines.push_back("      | " + f.value.substr(at, end - at));
        at = end + 2;
      }
    }
  });
  for (std::string& l : CommandsOf(kind)) lines.push_back(std::move(l));
  Host& host = GetHost();
  // With a valid window, every line is shown there in the information colour.
  if (host.Valid(context_window)) {
    for (const std::string& l : lines) host.Show(context_window, l, Colour::kInfo);
    return 1;
  }
  // No window to show it in (no server yet): one message box.
  std::string text;
  // The lines are joined with LF into a single message box.
  for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
  host.MessageBox(text);
  return 1;
}

void InstallEditorCommands() {
  // Registers one command per record kind; the handler ignores its middle integer argument.
  for (RecordKind kind : {RecordKind::kAlias, RecordKind::kEvent, RecordKind::kSpecialEvent, RecordKind::kAlarm})
    commands::BindCommand(CommandWord(kind), [kind](std::string_view line, int, int context_window) {
      return EditorCommand(kind, line, context_window);
    });
}

}  // namespace vanta::script
