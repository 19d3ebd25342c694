/*
 * Turns the keymap into the lines of the key help. kActionHelp gives each keymap action its text;
 * DescribeKeys walks the accelerator tables in kTables order and then the built-in keys, one group
 * per table and one per run of built-in keys sharing a KeyContext. Within a group Add merges keys
 * whose texts are equal into one Building line, so a key bound twice, or several keys with one
 * text, share a line; lines of different groups never merge. At the end each line's keys are
 * joined with ", " into a KeyHelpLine with its place and text.
 */
#include "ui/key_help.h"

#include <algorithm>
#include <string>

#include "commands/help.h"
#include "text/words.h"

namespace vanta::ui {

namespace {

// Pairs a keymap action with the sentence the help shows for it; ActionHelp finds it by exact
// name.
struct ActionText {
  std::string_view action;
  std::string_view help;
};

// What each action of the keymap does. Actions sharing a text share a line of the help, so the
// numbered ones say what their keys do together.
constexpr ActionText kActionHelp[] = {
    {"@submit", "run the line (a command, or text to say)"},
    {"@submit-literally", "say the line as text, even one starting with /"},
    {"@complete", "complete a nick (again: the next match)"},
    {"@redraw", "draw the screen again"},
    {"@nick-list",
     "give the keys to the nick list: Up, Down, PageUp, PageDown, Home, End move, Space selects, Enter "
     "double-clicks a nick, Esc or Tab come back"},
    {"@server-list", "the server list (F1 there lists its keys)"},
    {"@next-window", "the next window"},
    {"@previous-window", "the previous window"},
    {"@window-1", "windows 1 to 10, in this order"},
    {"@window-2", "windows 1 to 10, in this order"},
    {"@window-3", "windows 1 to 10, in this order"},
    {"@window-4", "windows 1 to 10, in this order"},
    {"@window-5", "windows 1 to 10, in this order"},
    {"@window-6", "windows 1 to 10, in this order"},
    {"@window-7", "windows 1 to 10, in this order"},
    {"@window-8", "windows 1 to 10, in this order"},
    {"@window-9", "windows 1 to 10, in this order"},
    {"@window-10", "windows 1 to 10, in this order"},
    {"@window-11", "windows 11 to 20, in this order"},
    {"@window-12", "windows 11 to 20, in this order"},
    {"@window-13", "windows 11 to 20, in this order"},
    {"@window-14", "windows 11 to 20, in this order"},
    {"@window-15", "windows 11 to 20, in this order"},
    {"@window-16", "windows 11 to 20, in this order"},
    {"@window-17", "windows 11 to 20, in this order"},
    {"@window-18", "windows 11 to 20, in this order"},
    {"@window-19", "windows 11 to 20, in this order"},
    {"@window-20", "windows 11 to 20, in this order"},
    {"@jump-window", "go to a window by its number (asks for it)"},
    {"@next-activity", "the window with the most urgent unseen text"},
    {"@status-menu", "the menu of the five user statuses"},
    {"@status-1", "apply the user status at that place (1 to 5)"},
    {"@status-2", "apply the user status at that place (1 to 5)"},
    {"@status-3", "apply the user status at that place (1 to 5)"},
    {"@status-4", "apply the user status at that place (1 to 5)"},
    {"@status-5", "apply the user status at that place (1 to 5)"},
    {"@scroll-top", "scroll the text to its top"},
    {"@scroll-bottom", "scroll the text to its end"},
    {"@scroll-page-up", "scroll the text up a page"},
    {"@scroll-page-down", "scroll the text down a page"},
    {"@history-older", "the line typed before (the window's input history)"},
    {"@history-newer", "the line typed after"},
    {"@delete-or-quit", "delete the character under the cursor; on an empty line: quit (asks first while connected)"},
    {"@quit", "quit VantaIRC (asks first while a server is connected)"},
    {"@insert-bold", "type the bold code"},
    {"@insert-colour", "type the colour code (then the colour's number: 4 red, 4,1 red on black)"},
    {"@insert-italic", "type the italic code"},
    {"@insert-underline", "type the underline code"},
    {"@insert-reverse", "type the reverse code (0x16, the byte other clients show reversed; italic here)"},
    {"@insert-plain", "type the code that ends every format"},
    {"@double-click", "the window's double-click occasion (WindowDoubleClick)"},
    {"@middle-double-click", "the window's middle double-click occasion (WindowMiddleDoubleClick)"},
    {"@left", "cursor left"},
    {"@right", "cursor right"},
    {"@word-left", "a word left"},
    {"@word-right", "a word right"},
    {"@home", "to the start of the line"},
    {"@end", "to the end of the line"},
    {"@backspace", "delete the character before the cursor"},
    {"@delete", "delete the character under the cursor"},
    {"@delete-word-back", "delete the word before the cursor"},
    {"@delete-word-forward", "delete the word after the cursor"},
    {"@kill-to-end", "delete to the end of the line"},
    {"@kill-to-start", "delete to the start of the line"},
    {"@yank", "insert what was deleted last"},
    {"@insert", "insert the character"},
    {"@answer-yes", "answer yes"},
    {"@answer-no", "answer no"},
    {"@toggle-answer", "switch the highlighted answer"},
    {"@accept", "accept"},
    {"@cancel", "cancel"},
    {"@close", "close it"},
    {"@line-up", "scroll up a line"},
    {"@line-down", "scroll down a line"},
    {"@page-up", "scroll up a page"},
    {"@page-down", "scroll down a page"},
    {"@top", "to the top"},
    {"@bottom", "to the end"},
    {"@menu-up", "the entry above"},
    {"@menu-down", "the entry below"},
    {"@menu-pick", "pick the entry of that number"},
    {"@page-previous", "the record or field above"},
    {"@page-next", "the record or field below"},
    {"@page-screen-up", "a screen of records up"},
    {"@page-screen-down", "a screen of records down"},
    {"@page-first", "the first record or field; in a text field its start"},
    {"@page-last", "the last record or field; in a text field its end"},
    {"@page-enter", "the list: to the fields; a field: save it (a long text: edit it); a button: press it"},
    {"@page-escape", "undo the edits and back to the list; in the list: close the page"},
    {"@page-tab", "the list, the fields, the buttons, in turn"},
    {"@page-back-tab", "the same the other way round"},
    {"@page-left", "a text field: cursor left; a choice or colour: the one before; buttons: move"},
    {"@page-right", "a text field: cursor right; a choice or colour: the one after; buttons: move"},
    {"@page-word-left", "a text field: a word left"},
    {"@page-word-right", "a text field: a word right"},
    {"@page-toggle", "switch a box, a choice or a colour; press a button"},
    {"@page-save", "save the record"},
    {"@page-new", "add a record"},
    {"@page-delete", "the list: remove the record; a text field: delete the character"},
    {"@page-help", "the page's keys"},
    {"@page-backspace", "a text field: delete the character before the cursor"},
    {"@page-kill-to-end", "a text field: delete to its end"},
    {"@page-kill-to-start", "a text field: delete to its start"},
    {"@page-delete-word-back", "a text field: delete the word before the cursor"},
    {"@page-yank", "a text field: insert what was deleted last"},
    {"@page-type", "a text field: insert the character"},
    {"@debug-submit", "run the debugger command typed"},
    {"@debug-close", "close the debugger (the script goes on)"},
    {"@debug-help", "the debugger's commands (HELP)"},
    {"@debug-list", "the local variables (LIST)"},
    {"@debug-glist", "the static variables (GLIST)"},
    {"@debug-step", "run to the next line and stop again (STEP)"},
    {"@debug-exit", "let the script run on (EXIT)"},
    {"@debug-die", "end the script (DIE)"},
};

// The accelerator tables, in the order the help shows them, and where their keys work.
struct TableText {
  // The name passed to Accelerators::Table; a table it does not return is left out of the help.
  std::string_view table;
  // Ends the phrase "the input line of ..." that DecodeKeys' caller sees as the place of the
  // table's lines.
  std::string_view where;
};
// The order of these entries is the order of the help's groups for the tables, all placed before
// the built-in keys.
constexpr TableText kTables[] = {
    {"MENU_MAIN", "every window"},       {"MENU_SERVER", "server windows"}, {"MENU_CHANNEL", "channel windows"},
    {"MENU_QUERY", "query windows"},     {"MENU_DCC", "DCC windows"},
};

// The place a group of built-in keys works, shown as each of its lines' where.
std::string_view Where(KeyContext context) {
  switch (context) {
    case KeyContext::kInputLine: return "the input line";
    case KeyContext::kYesNo: return "a question";
    case KeyContext::kTextPrompt: return "a text prompt";
    case KeyContext::kListing: return "a message or a result view";
    case KeyContext::kDebugConsole: return "the script debugger (other keys edit as in a text prompt)";
    case KeyContext::kMenu: return "a menu";
    case KeyContext::kPage: return "a page (the preferences, the editors, the lists)";
  }
  // Reached only for a KeyContext value that no case names.
  return "a dialog";
}

// What a command of an accelerator table does: an action's text, or the line it runs with the
// command's own help line.
std::string CommandText(std::string_view command) {
  // A table command that is itself a keymap action shows that action's text, as a built-in key
  // would.
  if (std::string_view help = ActionHelp(command); !help.empty()) return std::string(help);
  // Any other command is shown as the line it runs, followed by ": " and the help line of its
  // first token when commands::FindCommandHelp knows that token; without a help entry it stays
  // "runs " and the command.
  std::string out = "runs " + std::string(command);
  if (const commands::CommandHelp* h = commands::FindCommandHelp(text::TokenAt(command, 0)))
    out += ": " + std::string(h->line);
  return out;
}

// A line of the help while it is built: its keys apart, so a key bound twice is named once.
struct Building {
  std::string where;
  std::vector<std::string> keys;
  std::string what;
};

// Adds a key to the line of the group (from `group_start` on) that says `what`, or a new line.
void Add(std::vector<Building>& out, std::size_t group_start, std::string_view where, const std::string& key,
         const std::string& what) {
  // Searches only from group_start, so the same text under another table or context stays a
  // separate line; the key joins the first line with an equal text unless it is already there.
  for (std::size_t i = group_start; i < out.size(); ++i) {
    if (out[i].what != what) continue;
    if (std::find(out[i].keys.begin(), out[i].keys.end(), key) == out[i].keys.end()) out[i].keys.push_back(key);
    return;
  }
  // No line of the group says this yet: a new line with this key alone, after the group's others.
  out.push_back({std::string(where), {key}, what});
}

}  // namespace

// Linear scan of kActionHelp; an unknown action gives an empty view, which callers test with
// empty().
std::string_view ActionHelp(std::string_view action) {
  for (const ActionText& a : kActionHelp)
    if (a.action == action) return a.help;
  return {};
}

std::string BindingKeyName(const KeyBinding& binding) {
  // A Char binding with ch 0 names no single character, so it is shown as "any character" instead
  // of going through KeyName.
  if (binding.code == KeyCode::Char && binding.ch == 0) return "any character";
  // Builds a Key from the binding so its name takes the same canonical form KeyName gives every
  // key.
  Key key;
  key.code = binding.code;
  key.mods = binding.mods;
  key.ch = binding.ch;
  return KeyName(key);
}

std::vector<core::FrontEnd::KeyHelpLine> DescribeKeys(const Accelerators& accelerators) {
  std::vector<Building> out;
  for (const TableText& t : kTables) {
    const AcceleratorTable* table = accelerators.Table(t.table);
    if (!table) continue;
    // Every line of a table's group shares this place, e.g. "the input line of channel windows"
    // for MENU_CHANNEL.
    const std::string where = "the input line of " + std::string(t.where);
    // This table's group starts after every line built so far.
    const std::size_t start = out.size();
    // The binding's key is used as stored, while its command goes through CommandText.
    for (const auto& [key, command] : table->bindings()) Add(out, start, where, key, CommandText(command));
  }
  // Built-in keys are grouped by runs of equal context, so a context whose keys are not adjacent
  // in BuiltInKeys() gives two groups and may repeat a text.
  const std::span<const KeyBinding> keys = BuiltInKeys();
  for (std::size_t i = 0; i < keys.size();) {
    const KeyContext context = keys[i].context;
    const std::size_t start = out.size();
    // The inner loop advances i, which is why the outer loop has no increment step.
    for (; i < keys.size() && keys[i].context == context; ++i) {
      const std::string_view help = ActionHelp(keys[i].command);
      // A built-in command without action text falls back to "runs " and the command, without the
      // command help lookup CommandText does.
      Add(out, start, Where(context), BindingKeyName(keys[i]),
          help.empty() ? "runs " + std::string(keys[i].command) : std::string(help));
    }
  }
  std::vector<core::FrontEnd::KeyHelpLine> lines;
  for (Building& b : out) {
    std::string joined;
    // Keys are joined in the order they were first added, e.g. {"Ctrl+N", "F2"} gives "Ctrl+N,
    // F2".
    for (const std::string& k : b.keys) joined += (joined.empty() ? "" : ", ") + k;
    // Moves the fields out, since out is not read again.
    lines.push_back({std::move(b.where), std::move(joined), std::move(b.what)});
  }
  // Lines keep the order in which their groups and texts were first met.
  return lines;
}

}  // namespace vanta::ui
