/*
 * Presents the cached preference options as an editable list of pages and stores the edits back
 * into their ini files. PreferencesPages finds the pages of the option table that hold entries.
 * PreferencesPage lists them as records and turns each entry into a field through PreferenceField,
 * which reads the value through platform::ini rather than from the cached copy. Save checks every
 * field with StoredForm, skips values equal to the stored ones, and writes the rest in one
 * WriteKeys call. Reload then refreshes the cached options of that page. StorePreference is the
 * single-option path: it writes one key the same way.
 */
#include "config/preferences_page.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <span>

#include "config/ini_store.h"
#include "config/options.h"
#include "platform/ini.h"
#include "text/ascii.h"

namespace vanta::config {

using core::PageField;
using core::PageFieldKind;
using core::PageResult;

namespace {

// A title for a page number; a page not listed here is called "Other settings" by PageNameOf.
struct PageName {
  int page;
  const char* name;
};
constexpr PageName kPageNames[] = {
    {1, "Messages, folders, sounds, DCC"},
    {2, "Notices and text codes"},
    {3, "Colours and layout"},
    {4, "Replies, logs, flood"},
    {5, "File server"},
    {6, "Media"},
    {7, "Syntax colouring"},
    {8, "Proxy"},
};

// What the user reads beside a key; a key without one is shown as it is.
struct Label {
  const char* key;
  const char* label;
};
// Matched to entry keys without regard to ASCII case, so a key in the table with other capitals
// still finds its label.
constexpr Label kLabels[] = {
    {"QuitMsg", "Quit message"},
    {"FingerMsg", "Finger reply"},
    {"IdentString", "Ident reply"},
    {"MailServer", "Mail server"},
    {"FilesDir", "Folder for files"},
    {"SoundDir", "Folder for sounds"},
    {"LogDir", "Folder for logs"},
    {"MyMail", "Own e-mail"},
    {"KickMsg", "Kick messages"},
    {"BlackListScript", "Black list script"},
    {"QuickCompleteS", "Nick completion prefix"},
    {"QuickCompleteT", "Nick completion suffix"},
    {"OnKickDestroy", "Close a channel on kick"},
    {"OnKickRejoin", "Rejoin on kick"},
    {"DisconnectDestroy", "Close windows on disconnect"},
    {"ReconnectJoin", "Rejoin channels on reconnect"},
    {"KeyPressAway", "Back from away on a key"},
    {"AutoIdent", "Ident responder"},
    {"PlaySound", "Play sounds"},
    {"TipColor", "Tip colour"},
    {"ToolbarColor", "Toolbar colour"},
    {"AutoFiles", "Accept DCC files"},
    {"AutoChat", "Accept DCC chats"},
    {"MaxDCCPacket", "DCC packet size"},
    {"AutoResume", "Resume DCC files"},
    {"AutoResumeTime", "Resume wait (ms)"},
    {"MaxUsers", "Most users at once"},
    {"WelcomeMessage", "Welcome message"},
    {"SignoffMessage", "Sign-off message"},
    {"IPMaskDeny", "Addresses refused"},
    {"NOTICEALL", "Notices in every window"},
    {"AUTOSAVEPOS", "Remember window places"},
    {"ShowSmallTips", "Small tips"},
    {"MaxAlign", "Align nicks to"},
    {"EditBG", "Text background"},
    {"InputBG", "Input line background"},
    {"InputFG", "Input line text"},
    {"ListBG", "Nick list background"},
    {"ListFG", "Nick list text"},
    {"ServerText", "Server text colour"},
    {"OkkColor", "Own text colour"},
    {"InfColor", "Information colour"},
    {"ErrColor", "Error colour"},
    {"IsNickLeft", "Nick list on the left"},
    {"Prefix", "Message prefix"},
    {"Hilite", "Highlight words"},
    {"HiliteFormula", "Highlight format"},
    {"MaxReconnect", "Reconnect attempts"},
    {"TimeStamp", "Time stamps"},
    {"TimeStampFormula", "Time stamp format"},
    {"FloodDelay", "Flood delay (ms)"},
    {"YieldNum", "Lines before a pause"},
    {"MaxUserWatch", "Notify list size"},
    {"WarnOff", "Quit without asking"},
    {"AutoLogServer", "Log server windows"},
    {"AutoLogChannel", "Log channels"},
    {"AutoLogQuery", "Log queries"},
    {"AutoLogDCC", "Log DCC chats"},
    {"LogServerFile", "Server log file"},
    {"LogChannelFile", "Channel log file"},
    {"LogQueryFile", "Query log file"},
    {"LogDCCFile", "DCC log file"},
    {"LogByteOrderMark", "Byte order mark in new logs"},
    {"CommonCodes", "Received codes as other clients send them"},
    {"AutoPing", "Answer CTCP PING"},
    {"AutoTime", "Answer CTCP TIME"},
    {"AutoFinger", "Answer CTCP FINGER"},
    {"AutoVersion", "Answer CTCP VERSION"},
    {"AutoClientinfo", "Answer CTCP CLIENTINFO"},
    {"TimeOut", "Time-out (s)"},
    {"KB", "Buffer (KB)"},
    {"AlternateNick", "Alternate nick"},
    {"StartupChannel", "Channel to join after login"},
    {"ScrollbackChars", "Scrollback (characters)"},
    {"ShowDebugger", "Show the script debugger"},
    {"DefaultNick", "Default nick"},
    {"DefaultMail", "Default e-mail"},
    {"DefaultName", "Default full name"},
    {"AllowShutdownWindows", "Allow /shutdownwindows"},
    {"RegisterTimeout", "Registration time-out (s)"},
    {"PingTimeout", "Ping time-out (s)"},
    {"PingIdle", "Ping after silence of (s)"},
    {"ReconnectDelayMax", "Longest pause between reconnects (s)"},
    {"SendStallTimeout", "Give up a stalled send after (s)"},
};

// Integer entries with these keys become colour fields, and StoredForm then bounds them to
// 0..0xFFFFFF.
constexpr const char* kColourKeys[] = {"TipColor", "ToolbarColor", "EditBG",     "InputBG",  "ListBG",  "InputFG",
                                       "ListFG",   "ServerText",   "OkkColor",   "InfColor", "ErrColor",
                                       "ResetColor"};
// Integer entries with these keys are always number fields, even while they hold 0 or 1. Without
// this, such a value would be shown as a check box and saving could only store 0 or 1.
constexpr const char* kNumberKeys[] = {"MaxUsers", "MaxDCCPacket", "AutoResumeTime", "MaxAlign", "InputH",
                                       "ListW",    "TabH",         "STabH",          "VTabW",    "MaxReconnect",
                                       "FloodDelay", "YieldNum",   "MaxUserWatch",   "TimeOut",  "KB",
                                       "SH_1",     "SH_2",         "SH_3",           "SH_4",     "SH_5",
                                       "AbsoluteBG", "MinutesBeforeClear", "ScrollbackChars", "BanType",
                                       "RegisterTimeout", "PingTimeout", "PingIdle", "ReconnectResetAfter",
                                       "ReconnectDelayMax", "SendStallTimeout", "Connect"};

// A linear, ASCII case-insensitive search of one of the key lists above.
template <std::size_t N>
bool Listed(const char* const (&list)[N], std::string_view key) {
  for (const char* k : list)
    if (text::EqualsNoCase(k, key)) return true;
  return false;
}

std::string LabelOf(const OptionEntry& e) {
  for (const Label& l : kLabels)
    if (text::EqualsNoCase(l.key, e.key)) return l.label;
  return e.key;
}

const char* PageNameOf(int page) {
  for (const PageName& p : kPageNames)
    if (p.page == page) return p.name;
  return "Other settings";
}

// The entries of one page, in table order.
std::vector<int> EntriesOf(int page) {
  std::vector<int> out;
  const auto table = OptionTable();
  // kControl entries are left out because they have no cached copy. The indices stay in table
  // order, and Save depends on that order matching its fields.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (OptionPage(table[i]) == page && table[i].kind != OptionKind::kControl) out.push_back(static_cast<int>(i));
  return out;
}

// A whole decimal number that fits an int.
bool ParseInt(std::string_view s, long* out) {
  // Longer text is refused before conversion; the decimal form of any int, sign included, fits in
  // 11 characters.
  if (s.empty() || s.size() > 12) return false;
  const std::string text(s);
  // Cleared first so that an ERANGE seen afterwards comes from this strtol call alone.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The end check refuses trailing text: for "12a", strtol stops at 'a'. strtol skips leading
  // blanks, so " 12" is taken. Where long is 64 bits, "3000000000" converts but fails the INT_MAX
  // bound.
  if (errno != 0 || end != text.c_str() + text.size() || v < INT_MIN || v > INT_MAX) return false;
  *out = v;
  return true;
}

// The value as the file takes it; an error message instead when the option cannot take it.
bool StoredForm(const OptionEntry& e, PageFieldKind kind, std::string_view value, std::string* stored,
                std::string* error) {
  const std::string label = LabelOf(e);
  // Integers are stored in canonical decimal, so "007" becomes "7". The field kind decides which
  // extra range check applies.
  if (e.kind == OptionKind::kInt) {
    long v = 0;
    if (!ParseInt(value, &v)) {
      *error = label + ": \"" + std::string(value) + "\" is not a whole number.";
      return false;
    }
    if (kind == PageFieldKind::kFlag && v != 0 && v != 1) {
      *error = label + " is 0 or 1.";
      return false;
    }
    if (kind == PageFieldKind::kColour && (v < 0 || v > 0xFFFFFF)) {
      *error = label + ": a colour is 0 to 16777215 (0x00BBGGRR).";
      return false;
    }
    *stored = std::to_string(v);
    return true;
  }
  // e.size counts the NUL, so an entry of size 100 holds at most 99 bytes.
  if (value.size() >= e.size) {
    *error = label + " holds at most " + std::to_string(e.size - 1) + " bytes.";
    return false;
  }
  // The length is checked again after EncodeLines because it is the file form that must fit the
  // entry.
  if (e.kind == OptionKind::kMultiLine) {
    *stored = EncodeLines(value);
    if (stored->size() >= e.size) {
      *error = label + " holds at most " + std::to_string(e.size - 1) + " bytes.";
      return false;
    }
    return true;
  }
  // The explicit length of 3 makes the NUL part of the set; a string_view built from the bare
  // literal would stop before it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    *error = label + " is one line.";
    return false;
  }
  *stored = std::string(value);
  return true;
}

std::string ReadStored(const OptionEntry& e) {
  // Integer entries have size 4, so they are read with at least a 100-byte limit.
  const std::size_t cap = e.size < 100 ? 100 : e.size;
  return platform::ini::ReadString(OptionFile(e), e.section, e.key, e.def, cap);
}

// Page 1 also holds the directory settings, so their normalised forms are refreshed as well. The
// callback runs after the cache is current.
void Reload(int page, const AfterPreferencesSaved& after_save) {
  LoadOptionsPage(page);
  if (page == 1) ReloadDirectories();
  if (after_save) after_save();
}

class PreferencesPage final : public core::PageModel {
 public:
  // The page list is taken once; record numbers index this copy.
  explicit PreferencesPage(AfterPreferencesSaved after_save) : after_save_(std::move(after_save)) {
    for (const auto& p : PreferencesPages()) pages_.push_back(p);
  }

  std::string Title() const override { return "Preferences"; }
  std::string Hint() const override {
    return "Pick a page, Tab to its settings, change one and press Enter (or Ctrl+S) to store it.";
  }
  std::vector<core::PageRecord> Records() override {
    std::vector<core::PageRecord> out;
    for (const auto& p : pages_) out.push_back({p.name, p.section});
    return out;
  }
  std::vector<PageField> Fields(std::size_t record) override {
    std::vector<PageField> out;
    if (record >= pages_.size()) return out;
    for (int i : EntriesOf(pages_[record].page)) out.push_back(PreferenceField(i));
    return out;
  }
  // Either every field passes StoredForm or nothing is written; the first error is returned as it
  // stands.
  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    if (record >= pages_.size()) return {false, "No such page."};
    const int page = pages_[record].page;
    const std::vector<int> entries = EntriesOf(page);
    // Fields are matched to entries by position, so a page whose entries changed since Fields was
    // called is refused rather than written to the wrong keys.
    if (fields.size() != entries.size()) return {false, "The page changed meanwhile: open it again."};
    const auto table = OptionTable();
    std::vector<platform::ini::KeyEdit> edits;
    std::string changed;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const OptionEntry& e = table[static_cast<std::size_t>(entries[f])];
      std::string stored, error;
      if (!StoredForm(e, fields[f].kind, fields[f].value, &stored, &error)) return {false, error};
      // Compared with the value read from the file, not with the cache. For example, "007" typed
      // into an integer field that the file holds as "7" is skipped.
      if (stored == ReadStored(e)) continue;
      edits.push_back({e.key, stored});
      changed += (changed.empty() ? "" : ", ") + LabelOf(e);
    }
    if (edits.empty()) {
      Reload(page, after_save_);  // a "/_set" change gives way to the stored value all the same
      return {true, "Nothing changed."};
    }
    // Every edit goes to the file and section of the page's first entry.
    const OptionEntry& first = table[static_cast<std::size_t>(entries.front())];
    // When the write fails, no reload happens and the cache keeps its old values.
    if (!platform::ini::WriteKeys(OptionFile(first), first.section, edits))
      return {false, "The preferences could not be written."};
    Reload(page, after_save_);
    return {true, "Saved: " + changed + "."};
  }

 private:
  AfterPreferencesSaved after_save_;
  std::vector<PreferencesPageInfo> pages_;
};

}  // namespace

std::shared_ptr<core::PageModel> MakePreferencesPage(AfterPreferencesSaved after_save) {
  return std::make_shared<PreferencesPage>(std::move(after_save));
}

std::vector<PreferencesPageInfo> PreferencesPages() {
  std::vector<PreferencesPageInfo> out;
  const auto table = OptionTable();
  // Pages run from 1 to 20 because an entry's page is its id / 100, which is at most 20.
  for (int page = 1; page <= 20; ++page) {
    const std::vector<int> entries = EntriesOf(page);
    if (entries.empty()) continue;
    const OptionEntry& e = table[static_cast<std::size_t>(entries.front())];
    // Page 5 is stored in "fserv.ini"; every other page is stored in "pref.ini".
    out.push_back({page, PageNameOf(page), e.section, page == 5 ? "fserv.ini" : "pref.ini"});
  }
  return out;
}

PageField PreferenceField(int index) {
  const auto table = OptionTable();
  PageField f;
  // An index outside the table gives a default-constructed field.
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return f;
  const OptionEntry& e = table[static_cast<std::size_t>(index)];
  f.key = e.key;
  f.label = LabelOf(e);
  const std::string raw = ReadStored(e);
  switch (e.kind) {
    case OptionKind::kInt: {
      // The value goes through atol, so unreadable text such as "abc" is shown as "0".
      f.value = std::to_string(static_cast<int>(std::atol(raw.c_str())));
      // A listed colour key becomes a colour field. Otherwise a listed number key, or any value
      // other than 0 or 1, gives a number field. So an unlisted key holding "5" is a number, while
      // one holding "1" is a check box.
      if (Listed(kColourKeys, e.key)) f.kind = PageFieldKind::kColour;
      else if (Listed(kNumberKeys, e.key) || (f.value != "0" && f.value != "1")) f.kind = PageFieldKind::kNumber;
      else f.kind = PageFieldKind::kFlag;
      break;
    }
    case OptionKind::kMultiLine:
      f.kind = PageFieldKind::kLongText;
      // Shown with its lines decoded; max_bytes leaves room for the NUL, as StoredForm requires.
      f.value = DecodeLines(raw);
      f.max_bytes = e.size - 1u;
      break;
    case OptionKind::kText:
    // EntriesOf never yields kControl entries, but a direct call with any index can, and such an
    // entry is shown as plain text.
    case OptionKind::kControl:
      f.kind = PageFieldKind::kText;
      f.value = raw;  // the stored form: control characters as "$h" escapes
      f.max_bytes = e.size - 1u;
      break;
  }
  return f;
}

PageResult StorePreference(int index, std::string_view value, const AfterPreferencesSaved& after_save) {
  const auto table = OptionTable();
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return {false, "No such option."};
  const OptionEntry& e = table[static_cast<std::size_t>(index)];
  const PageField field = PreferenceField(index);
  std::string stored, error;
  // The command form takes any number for a switch: only the page shows it as a box.
  if (!StoredForm(e, field.kind == PageFieldKind::kFlag ? PageFieldKind::kNumber : field.kind, value, &stored,
                  &error))
    return {false, error};
  // Unlike Save, this writes even when the value equals the stored one.
  if (!platform::ini::WriteKeys(OptionFile(e), e.section, {{e.key, stored}}))
    return {false, "The preferences could not be written."};
  Reload(OptionPage(e), after_save);
  // A multi-line value is reported only up to its first CR, followed by "...". A value without a
  // CR is reported whole, with "..." still appended.
  return {true, LabelOf(e) + " (" + std::string(e.section) + "/" + e.key + ") is now \"" +
                    (e.kind == OptionKind::kMultiLine ? std::string(value.substr(0, value.find('\r'))) + "..."
                                                      : std::string(value)) +
                    "\"."};
}

}  // namespace vanta::config
