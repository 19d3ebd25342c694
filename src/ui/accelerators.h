// The keymap: every key binding of the terminal front end, each a key and a command. A command is
// a line for the input handler ("/motd") or, written "@name", one of the front end's named actions.
//
// Two kinds of tables make it up:
// - The accelerator tables: per window kind, keys the user (or the resource library) binds in the
//   input line. Table text, one binding a line ("#" or ";" starts a comment line, blank lines are
//   skipped):
//       <key> = <command>
//   <key> is a key name as KeyName writes it ("Ctrl+L", "Alt+Shift+F3", "PageUp"; case does not
//   matter). The tables are "MENU_MAIN" (tried first, in every window), "MENU_SERVER",
//   "MENU_CHANNEL", "MENU_QUERY" and "MENU_DCC" (all other kinds). Each is read from the resource
//   library (type "ACCELERATOR"); without one a window kind has no keys of its own.
// - The built-in keys (BuiltInKeys): the input line's editing, history, completion and window
//   keys, which come after the accelerator tables, and the keys of the dialogs (questions, text
//   prompts, messages and result views, the script debugger's console). A built-in binding names a
//   key code (and character) with the modifiers it needs and those it does not care about.
//
// The actions ("@name") an accelerator table may bind in the input line:
//   @redraw  @nick-list  @next-window  @previous-window  @window-1 .. @window-10  @scroll-top  @scroll-bottom
//   @scroll-page-up  @scroll-page-down  @submit  @submit-literally  @complete  @history-older
//   @history-newer  @left  @right  @word-left  @word-right  @home  @end  @backspace  @delete
//   @delete-word-back  @delete-word-forward  @kill-to-end  @kill-to-start  @yank  @delete-or-quit
//   @quit (asks first while a server is connected)  @insert-bold  @insert-colour  @insert-italic
//   @insert-underline  @insert-reverse  @insert-plain (the formatting codes, ui/format_keys.h)
//   @insert (the key's character)  @double-click  @middle-double-click (the active window's
//   "WindowDoubleClick" and "WindowMiddleDoubleClick" occasions, for terminals without a mouse)
//   @window-11 .. @window-20  @jump-window (asks for a number)  @next-activity  @status-menu
//   @status-1 .. @status-5 (apply the status at that place)  @server-list
// The keys of a page (the preferences, the editors, the lists) name its commands, "@page-next" and
// the others of ui/page_state.h, which mean what suits the place in focus.
// A command "@name" that names none of them is a line for the input handler like any other.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "ui/key_decoder.h"

namespace vanta::ui {

// A key name in canonical form ("ctrl+ALT+x" -> "Ctrl+Alt+X"); empty when it names no key.
std::string NormaliseKeyName(std::string_view name);

class AcceleratorTable {
 public:
  // Adds the bindings of a table text (a later binding of a key replaces an earlier one); returns
  // the number of lines that were not understood (they are ignored).
  int Parse(std::string_view text);
  // The command bound to a key, or nullptr.
  const std::string* Find(const Key& key) const;
  std::size_t size() const { return bindings_.size(); }
  // Every binding: canonical key name -> command.
  const std::map<std::string, std::string>& bindings() const { return bindings_; }

 private:
  std::map<std::string, std::string> bindings_;  // canonical key name -> command
};

// The table name of a window kind (1 server, 2 channel, 3 query, other DCC).
const char* AcceleratorTableName(int kind);

// Where a key is pressed: the active window's input line, or the dialog on top of it.
enum class KeyContext : uint8_t {
  kInputLine,
  kYesNo,         // a yes/no question
  kTextPrompt,    // a text or password prompt
  kListing,       // a message or a result view
  kDebugConsole,  // the script debugger's console; keys it does not bind edit as in a text prompt
  kMenu,          // a menu (the user statuses)
  kPage,          // a page the user edits (ui/page_state.h): the list, the fields and the buttons
};

// A built-in binding: the key code (and for KeyCode::Char the character, 0 for any character), the
// modifiers (KeyMod bits) the key has, the modifiers that may be there besides without changing
// the binding, and the command.
struct KeyBinding {
  KeyContext context;
  KeyCode code;
  char32_t ch;
  uint8_t mods;
  uint8_t ignored;
  std::string_view command;
  bool Matches(const Key& key) const {
    return key.code == code && (code != KeyCode::Char || ch == 0 || key.ch == ch) && (key.mods & ~ignored) == mods;
  }
};

// Every built-in binding, grouped by context. Within a context the first binding that matches a
// key is the key's.
std::span<const KeyBinding> BuiltInKeys();
// The built-in command of a key in a context ("" when none).
std::string_view BuiltInCommand(KeyContext context, const Key& key);

class Accelerators {
 public:
  // Loads the five tables from the resource library (a table it lacks is empty).
  void Load();
  // Loads one table from text (tests, or a table from elsewhere).
  void SetTable(std::string_view table, std::string_view text);
  // The command for a key in a window of `kind`: the main table first, then the kind's table.
  const std::string* Lookup(int kind, const Key& key) const;
  // The command of a key anywhere: in the input line the accelerator tables (Lookup), then the
  // built-in keys; in a dialog its built-in keys. "" when the key is not bound.
  std::string_view Resolve(KeyContext context, int kind, const Key& key) const;
  // A table by name ("MENU_MAIN"), nullptr when it was never loaded.
  const AcceleratorTable* Table(std::string_view name) const;

 private:
  std::map<std::string, AcceleratorTable, std::less<>> tables_;
};

}  // namespace vanta::ui
