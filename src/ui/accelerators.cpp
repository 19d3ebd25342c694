/*
 * Maps key presses to commands from two sources: accelerator tables parsed from "<key> =
 * <command>" text and keyed by canonical key names, and a fixed list of built-in rows per context.
 * NormaliseKeyName parses key names when Parse stores a binding, while Find looks a pressed key up
 * under the name KeyName gives it, so both must spell names alike. Accelerators holds the tables
 * by name. Resolve tries MENU_MAIN and then the window kind's table in the input line before the
 * built-in rows; in dialogs it uses only the built-in rows.
 */
#include "ui/accelerators.h"

#include <vector>

#include "config/file_set.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace vanta::ui {

namespace {
// Without blanks at the start, nor blanks and CR bytes at the end (the CR of a CR LF line end).
std::string_view Trim(std::string_view s) { return text::TrimRight(text::SkipBlanks(s), " \t\r"); }

// Key names and modifiers are compared without regard to case, so "pageup" and "CTRL" match.
constexpr auto& Equal = text::EqualsNoCase;

// A match copies the spelling from this list, so "pagedown" is stored as "PageDown".
constexpr std::string_view kNamedKeys[] = {"Enter", "Tab",  "Backspace", "Delete", "Insert", "Escape",
                                           "Up",    "Down", "Left",      "Right",  "Home",   "End",
                                           "PageUp", "PageDown", "Space"};

}  // namespace

// Splits at '+'. Every part before the last must be a modifier, and the last part is parsed once
// as the base key. Modifiers come out in the fixed order Ctrl, Alt, Shift, whatever the input
// order or repeats: "shift+ctrl+shift+a" gives "Ctrl+Shift+A".
std::string NormaliseKeyName(std::string_view name) {
  name = Trim(name);
  bool ctrl = false, alt = false, shift = false;
  std::string base;
  while (!name.empty()) {
    // Because the search starts at offset 1, a part may begin with '+'. In "Ctrl++" the first part
    // is "Ctrl", and the rest, "+", has no later '+', so it becomes the base key.
    const std::size_t plus = name.find('+', 1);  // "Ctrl++" binds the plus key
    std::string_view part = name.substr(0, plus);
    if (plus == std::string_view::npos) {
      name = {};
    } else {
      // Modifier parts are compared untrimmed, so "Ctrl + X" is rejected; only the base part is
      // trimmed.
      name.remove_prefix(plus + 1);
      if (Equal(part, "Ctrl")) { ctrl = true; continue; }
      if (Equal(part, "Alt")) { alt = true; continue; }
      if (Equal(part, "Shift")) { shift = true; continue; }
      // A part before a '+' that is not a modifier, as in "X+Ctrl", rejects the whole name.
      return {};
    }
    part = Trim(part);
    for (std::string_view k : kNamedKeys)
      if (Equal(part, k)) base.assign(k);
    // The digits after F are read as a number and only 1..12 are kept, so "f05" gives "F5". "F0",
    // "F13" and "F1x" leave base empty, and the check below rejects them because they are longer
    // than one byte and start with an ASCII byte.
    if (base.empty() && part.size() >= 2 && (part[0] == 'F' || part[0] == 'f')) {
      int n = 0;
      // A non-digit sets n to -1000, and the n >= 0 test keeps it negative for later bytes. The n
      // < 100 test sends a fourth digit to -1000 too, so n cannot overflow.
      for (char c : part.substr(1)) n = (c >= '0' && c <= '9' && n >= 0 && n < 100) ? n * 10 + (c - '0') : -1000;
      if (n >= 1 && n <= 12) base = "F" + std::to_string(n);
    }
    if (base.empty()) {
      // A lone lowercase ASCII letter is upper-cased ("q" -> "Q"). Any other lone printable ASCII
      // byte stands for itself, and a longer part is kept only when its first byte is 0x80 or
      // above.
      if (part.size() == 1 && part[0] >= 'a' && part[0] <= 'z') base.assign(1, static_cast<char>(part[0] - 32));
      else if (part.size() == 1 && part[0] > ' ' && part[0] < 0x7F) base.assign(part);
      else if (part.size() > 1 && static_cast<unsigned char>(part[0]) >= 0x80) base.assign(part);
      else return {};
    }
  }
  // Base is still empty when the name was empty or ended in '+' ("Ctrl+"), because the loop then
  // stops after a modifier.
  if (base.empty()) return {};
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  return out + base;
}

// Lines end at LF, and Trim drops the CR of a CR LF end. Bindings add to those of earlier calls.
// For example, "  ctrl+l = /clear\r" stores "Ctrl+L" -> "/clear".
int AcceleratorTable::Parse(std::string_view text) {
  int bad = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // The key ends at the first " = " or "=" after its first character ("==" binds the = key).
    const std::size_t eq = line.find('=', 1);
    if (eq == std::string_view::npos) {
      ++bad;
      continue;
    }
    // The key is everything before the first '=', so a command may itself contain '=': "F2 = /set
    // a=b" binds "/set a=b".
    const std::string key = NormaliseKeyName(line.substr(0, eq));
    const std::string_view command = Trim(line.substr(eq + 1));
    // An unknown key name or an empty command ("F2 =") counts as bad and stores nothing.
    if (key.empty() || command.empty()) {
      ++bad;
      continue;
    }
    // A key bound twice keeps its last command.
    bindings_[key] = std::string(command);
  }
  return bad;
}

// A key that KeyName cannot name is never found. The pointer points into bindings_ and is valid
// until this table is replaced or destroyed.
const std::string* AcceleratorTable::Find(const Key& key) const {
  const std::string name = KeyName(key);
  if (name.empty()) return nullptr;
  auto it = bindings_.find(name);
  return it == bindings_.end() ? nullptr : &it->second;
}

namespace {
// In the ignored column, kAny lets a row match whatever modifiers the key has.
constexpr uint8_t kS = kModShift, kA = kModAlt, kC = kModCtrl, kAny = kModShift | kModAlt | kModCtrl;
constexpr KeyContext kLine = KeyContext::kInputLine, kYesNo = KeyContext::kYesNo, kText = KeyContext::kTextPrompt,
                     kList = KeyContext::kListing, kConsole = KeyContext::kDebugConsole, kMenu = KeyContext::kMenu,
                     kPage = KeyContext::kPage;
using K = KeyCode;

// clang-format off
constexpr KeyBinding kBuiltInKeys[] = {
    // context  key            char  has      ignores    command
    // The input line.
    {kLine,     K::Enter,      0,    0,       kC | kS,   "@submit"},
    {kLine,     K::Enter,      0,    kA,      kC | kS,   "@submit-literally"},
    {kLine,     K::Tab,        0,    0,       0,         "@complete"},
    {kLine,     K::Backspace,  0,    0,       kS,        "@backspace"},
    {kLine,     K::Backspace,  0,    kA,      kC | kS,   "@delete-word-back"},
    {kLine,     K::Backspace,  0,    kC,      kS,        "@delete-word-back"},
    {kLine,     K::Delete,     0,    0,       kAny,      "@delete"},
    {kLine,     K::Home,       0,    0,       kC | kS,   "@home"},
    {kLine,     K::End,        0,    0,       kC | kS,   "@end"},
    {kLine,     K::Left,       0,    kA,      kC | kS,   "@previous-window"},
    {kLine,     K::Left,       0,    kC,      kS,        "@word-left"},
    {kLine,     K::Left,       0,    0,       kS,        "@left"},
    {kLine,     K::Right,      0,    kA,      kC | kS,   "@next-window"},
    {kLine,     K::Right,      0,    kC,      kS,        "@word-right"},
    {kLine,     K::Right,      0,    0,       kS,        "@right"},
    {kLine,     K::Up,         0,    kA,      kC | kS,   "@previous-window"},
    {kLine,     K::Up,         0,    0,       kC | kS,   "@history-older"},
    {kLine,     K::Down,       0,    kA,      kC | kS,   "@next-window"},
    {kLine,     K::Down,       0,    0,       kC | kS,   "@history-newer"},
    {kLine,     K::PageUp,     0,    0,       kAny,      "@scroll-page-up"},
    {kLine,     K::PageDown,   0,    0,       kAny,      "@scroll-page-down"},
    {kLine,     K::Char,       'a',  kC,      kA | kS,   "@home"},
    {kLine,     K::Char,       'e',  kC,      kA | kS,   "@end"},
    {kLine,     K::Char,       'k',  kC,      kA | kS,   "@kill-to-end"},
    {kLine,     K::Char,       'u',  kC,      kA | kS,   "@kill-to-start"},
    {kLine,     K::Char,       'w',  kC,      kA | kS,   "@delete-word-back"},
    {kLine,     K::Char,       'y',  kC,      kA | kS,   "@yank"},
    {kLine,     K::Char,       'n',  kC,      kA | kS,   "@next-window"},
    {kLine,     K::Char,       'p',  kC,      kA | kS,   "@previous-window"},
    {kLine,     K::Char,       'd',  kC,      kA | kS,   "@delete"},
    {kLine,     K::Char,       'q',  kC,      kA | kS,   "@quit"},
    {kLine,     K::Char,       'b',  kC,      kA | kS,   "@insert-bold"},
    {kLine,     K::Char,       'c',  kC,      kA | kS,   "@insert-colour"},
    {kLine,     K::Char,       ']',  kC,      kA | kS,   "@insert-italic"},
    {kLine,     K::Char,       '_',  kC,      kA | kS,   "@insert-underline"},
    {kLine,     K::Char,       'v',  kC,      kA | kS,   "@insert-reverse"},
    {kLine,     K::Char,       'o',  kC,      kA | kS,   "@insert-plain"},
    {kLine,     K::Char,       '1',  kA,      kS,        "@window-1"},
    {kLine,     K::Char,       '2',  kA,      kS,        "@window-2"},
    {kLine,     K::Char,       '3',  kA,      kS,        "@window-3"},
    {kLine,     K::Char,       '4',  kA,      kS,        "@window-4"},
    {kLine,     K::Char,       '5',  kA,      kS,        "@window-5"},
    {kLine,     K::Char,       '6',  kA,      kS,        "@window-6"},
    {kLine,     K::Char,       '7',  kA,      kS,        "@window-7"},
    {kLine,     K::Char,       '8',  kA,      kS,        "@window-8"},
    {kLine,     K::Char,       '9',  kA,      kS,        "@window-9"},
    {kLine,     K::Char,       '0',  kA,      kS,        "@window-10"},
    {kLine,     K::Char,       'q',  kA,      0,         "@window-11"},
    {kLine,     K::Char,       'w',  kA,      0,         "@window-12"},
    {kLine,     K::Char,       'e',  kA,      0,         "@window-13"},
    {kLine,     K::Char,       'r',  kA,      0,         "@window-14"},
    {kLine,     K::Char,       't',  kA,      0,         "@window-15"},
    {kLine,     K::Char,       'y',  kA,      0,         "@window-16"},
    {kLine,     K::Char,       'u',  kA,      0,         "@window-17"},
    {kLine,     K::Char,       'i',  kA,      0,         "@window-18"},
    {kLine,     K::Char,       'o',  kA,      0,         "@window-19"},
    {kLine,     K::Char,       'p',  kA,      0,         "@window-20"},
    {kLine,     K::Char,       'j',  kA,      0,         "@jump-window"},
    {kLine,     K::Char,       'a',  kA,      0,         "@next-activity"},
    {kLine,     K::Char,       's',  kA,      0,         "@status-menu"},
    {kLine,     K::Char,       'n',  kA,      kS,        "@nick-list"},
    {kLine,     K::Char,       'b',  kA,      kS,        "@word-left"},
    {kLine,     K::Char,       'f',  kA,      kS,        "@word-right"},
    {kLine,     K::Char,       'd',  kA,      kS,        "@delete-word-forward"},
    {kLine,     K::F6,         0,    kS,      kC | kA,   "@middle-double-click"},
    {kLine,     K::F6,         0,    0,       kC | kA,   "@double-click"},
    {kLine,     K::Char,       0,    0,       kS,        "@insert"},
    // A yes/no question.
    {kYesNo,    K::Char,       'y',  0,       kA | kS,   "@answer-yes"},
    {kYesNo,    K::Char,       'Y',  0,       kA | kS,   "@answer-yes"},
    {kYesNo,    K::Char,       'n',  0,       kA | kS,   "@answer-no"},
    {kYesNo,    K::Char,       'N',  0,       kA | kS,   "@answer-no"},
    {kYesNo,    K::Enter,      0,    0,       kAny,      "@accept"},
    {kYesNo,    K::Escape,     0,    0,       kAny,      "@cancel"},
    {kYesNo,    K::Tab,        0,    0,       kAny,      "@toggle-answer"},
    {kYesNo,    K::Left,       0,    0,       kAny,      "@toggle-answer"},
    {kYesNo,    K::Right,      0,    0,       kAny,      "@toggle-answer"},
    // A text or password prompt.
    {kText,     K::Enter,      0,    0,       kAny,      "@accept"},
    {kText,     K::Escape,     0,    0,       kAny,      "@cancel"},
    {kText,     K::Backspace,  0,    0,       kAny,      "@backspace"},
    {kText,     K::Delete,     0,    0,       kAny,      "@delete"},
    {kText,     K::Left,       0,    0,       kAny,      "@left"},
    {kText,     K::Right,      0,    0,       kAny,      "@right"},
    {kText,     K::Home,       0,    0,       kAny,      "@home"},
    {kText,     K::End,        0,    0,       kAny,      "@end"},
    {kText,     K::Char,       'u',  kC,      kA | kS,   "@kill-to-start"},
    {kText,     K::Char,       'k',  kC,      kA | kS,   "@kill-to-end"},
    {kText,     K::Char,       'w',  kC,      kA | kS,   "@delete-word-back"},
    {kText,     K::Char,       'a',  kC,      kA | kS,   "@home"},
    {kText,     K::Char,       'e',  kC,      kA | kS,   "@end"},
    {kText,     K::Char,       0,    0,       kS,        "@insert"},
    // A message or a result view.
    {kList,     K::Enter,      0,    0,       kAny,      "@close"},
    {kList,     K::Escape,     0,    0,       kAny,      "@close"},
    {kList,     K::Char,       'q',  0,       0,         "@close"},
    {kList,     K::Up,         0,    0,       kAny,      "@line-up"},
    {kList,     K::Down,       0,    0,       kAny,      "@line-down"},
    {kList,     K::PageUp,     0,    0,       kAny,      "@page-up"},
    {kList,     K::PageDown,   0,    0,       kAny,      "@page-down"},
    {kList,     K::Char,       ' ',  0,       0,         "@page-down"},
    {kList,     K::Home,       0,    0,       kAny,      "@top"},
    {kList,     K::End,        0,    0,       kAny,      "@bottom"},
    // A menu.
    {kMenu,     K::Up,         0,    0,       kAny,      "@menu-up"},
    {kMenu,     K::Down,       0,    0,       kAny,      "@menu-down"},
    {kMenu,     K::Tab,        0,    0,       0,         "@menu-down"},
    {kMenu,     K::Enter,      0,    0,       kAny,      "@accept"},
    {kMenu,     K::Escape,     0,    0,       kAny,      "@cancel"},
    {kMenu,     K::Char,       'q',  0,       0,         "@cancel"},
    {kMenu,     K::Char,       0,    0,       kS,        "@menu-pick"},
    // A page: the list of records, the fields of the selected one, the buttons (ui/page_state.h).
    {kPage,     K::Up,         0,    0,       kAny,      "@page-previous"},
    {kPage,     K::Down,       0,    0,       kAny,      "@page-next"},
    {kPage,     K::PageUp,     0,    0,       kAny,      "@page-screen-up"},
    {kPage,     K::PageDown,   0,    0,       kAny,      "@page-screen-down"},
    {kPage,     K::Home,       0,    0,       kAny,      "@page-first"},
    {kPage,     K::End,        0,    0,       kAny,      "@page-last"},
    {kPage,     K::Char,       'a',  kC,      kA | kS,   "@page-first"},
    {kPage,     K::Char,       'e',  kC,      kA | kS,   "@page-last"},
    {kPage,     K::Enter,      0,    0,       kAny,      "@page-enter"},
    {kPage,     K::Escape,     0,    0,       kAny,      "@page-escape"},
    {kPage,     K::Tab,        0,    kS,      kC | kA,   "@page-back-tab"},
    {kPage,     K::Tab,        0,    0,       kC | kA,   "@page-tab"},
    {kPage,     K::Left,       0,    kC,      kS | kA,   "@page-word-left"},
    {kPage,     K::Left,       0,    0,       kS,        "@page-left"},
    {kPage,     K::Right,      0,    kC,      kS | kA,   "@page-word-right"},
    {kPage,     K::Right,      0,    0,       kS,        "@page-right"},
    {kPage,     K::Char,       ' ',  0,       kS,        "@page-toggle"},
    {kPage,     K::Char,       's',  kC,      kA | kS,   "@page-save"},
    {kPage,     K::Insert,     0,    0,       kAny,      "@page-new"},
    {kPage,     K::Delete,     0,    0,       kAny,      "@page-delete"},
    {kPage,     K::F1,         0,    0,       kAny,      "@page-help"},
    {kPage,     K::Backspace,  0,    0,       kAny,      "@page-backspace"},
    {kPage,     K::Char,       'k',  kC,      kA | kS,   "@page-kill-to-end"},
    {kPage,     K::Char,       'u',  kC,      kA | kS,   "@page-kill-to-start"},
    {kPage,     K::Char,       'w',  kC,      kA | kS,   "@page-delete-word-back"},
    {kPage,     K::Char,       'y',  kC,      kA | kS,   "@page-yank"},
    {kPage,     K::Char,       0,    0,       kS,        "@page-type"},
    // The script debugger's console (then the text prompt's keys).
    {kConsole,  K::F1,         0,    0,       kAny,      "@debug-help"},
    {kConsole,  K::F2,         0,    0,       kAny,      "@debug-list"},
    {kConsole,  K::F3,         0,    0,       kAny,      "@debug-glist"},
    {kConsole,  K::F8,         0,    0,       kAny,      "@debug-step"},
    {kConsole,  K::F9,         0,    0,       kAny,      "@debug-exit"},
    {kConsole,  K::F11,        0,    0,       kAny,      "@debug-die"},
    {kConsole,  K::Enter,      0,    0,       kAny,      "@debug-submit"},
    {kConsole,  K::Escape,     0,    0,       kAny,      "@debug-close"},
    {kConsole,  K::Up,         0,    0,       kAny,      "@line-up"},
    {kConsole,  K::PageUp,     0,    0,       kAny,      "@page-up"},
    {kConsole,  K::Down,       0,    0,       kAny,      "@line-down"},
    {kConsole,  K::PageDown,   0,    0,       kAny,      "@page-down"},
};
// clang-format on

std::string_view FindIn(KeyContext context, const Key& key) {
  // The first matching row wins, which is why the catch-all Char row with character 0 comes last
  // in each context. Alt+Enter fails the first Enter row (mods & ~(Ctrl|Shift) is Alt, not 0) and
  // matches the second, "@submit-literally". Shift+x passes over every Char row but the last,
  // which ignores Shift, and gives "@insert".
  for (const KeyBinding& b : kBuiltInKeys)
    if (b.context == context && b.Matches(key)) return b.command;
  return {};
}
}  // namespace

// The span views the static array, so it is valid for the whole run.
std::span<const KeyBinding> BuiltInKeys() { return kBuiltInKeys; }

std::string_view BuiltInCommand(KeyContext context, const Key& key) {
  std::string_view command = FindIn(context, key);
  // The console's own rows win, so Enter gives "@debug-submit" rather than "@accept". A key they
  // lack, such as Backspace, falls back to the text prompt rows and gives "@backspace".
  if (command.empty() && context == KeyContext::kDebugConsole) command = FindIn(KeyContext::kTextPrompt, key);
  return command;
}

// MENU_MAIN has no kind number; Lookup reads it by name. Any kind besides 1, 2 and 3, including
// zero and negatives, gives MENU_DCC.
const char* AcceleratorTableName(int kind) {
  switch (kind) {
    case 1: return "MENU_SERVER";
    case 2: return "MENU_CHANNEL";
    case 3: return "MENU_QUERY";
    default: return "MENU_DCC";
  }
}

// An empty text parses to an empty table, so after Load, Table returns non-null for all five
// names. Lines the parser rejects are dropped silently.
void Accelerators::Load() {
  for (const char* name : {"MENU_MAIN", "MENU_SERVER", "MENU_CHANNEL", "MENU_QUERY", "MENU_DCC"}) {
    // The tables ship in the resource library; without one a window kind simply has no keys of its own.
    auto data = config::FindResource("ACCELERATOR", name);
    // The view is used only during Parse, which copies keys and commands into strings, so the
    // table does not depend on the resource bytes afterwards.
    SetTable(name, data ? std::string_view(reinterpret_cast<const char*>(data->data()), data->size())
                        : std::string_view());
  }
}

// Replaces any earlier table of that name instead of merging with it, and discards Parse's count
// of bad lines. Any name is stored, but Lookup reads only MENU_MAIN and the four kind names.
void Accelerators::SetTable(std::string_view table, std::string_view text) {
  AcceleratorTable t;
  t.Parse(text);
  tables_[std::string(table)] = std::move(t);
}

// A MENU_MAIN binding hides the same key in the kind's table. When MENU_MAIN is absent or lacks
// the key, the kind's table answers, or the result is nullptr if that table was never loaded.
const std::string* Accelerators::Lookup(int kind, const Key& key) const {
  if (auto it = tables_.find("MENU_MAIN"); it != tables_.end())
    if (const std::string* c = it->second.Find(key)) return c;
  if (auto it = tables_.find(AcceleratorTableName(kind)); it != tables_.end()) return it->second.Find(key);
  return nullptr;
}

// Because tables_ uses std::less<>, a string_view finds an entry without building a std::string.
const AcceleratorTable* Accelerators::Table(std::string_view name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

// A table binding overrides a built-in one: Ctrl+A bound to "/away" in MENU_MAIN replaces "@home".
// A view into a table's string is valid only until SetTable or Load replaces that table.
std::string_view Accelerators::Resolve(KeyContext context, int kind, const Key& key) const {
  if (context == KeyContext::kInputLine)
    if (const std::string* command = Lookup(kind, key)) return *command;
  return BuiltInCommand(context, key);
}

}  // namespace vanta::ui
