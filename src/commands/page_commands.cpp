/*
 * Implements the preferences, option, colour and prefix commands, and the replies for what a
 * terminal lacks; InstallPageCommands binds them all. Each command looks up an option in the
 * config option table by section and key, shows it through PreferenceField and ValueText, and
 * stores it through StorePreference, with ReloadKeptSettings as the reload callback. Colour
 * arguments pass through ParseColourArgument and then ApplyColour, which redraws the windows on
 * the UI thread unless headless. Without an argument, a command first tries OpenPage and prints
 * text only when no page opens. Every reply goes to the given window, else to the server window.
 */
#include "commands/page_commands.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/outgoing.h"
#include "commands/page_view.h"
#include "commands/run_command.h"
#include "config/format.h"
#include "config/options.h"
#include "config/preferences_page.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/page.h"
#include "dispatch/registration.h"
#include "output/show_text.h"
#include "output/text_codes.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using core::PageField;
using core::PageFieldKind;
using core::PageResult;

// What "/reloadoptions" reads again besides the option table: the settings the line handlers keep.
void ReloadKeptSettings() {
  // This is passed as the callback to StorePreference and to the preferences page, so every stored
  // value also refreshes these handler settings.
  dispatch::ReloadRegistrationSettings();
  output::ReloadTextSettings();
}

// An invalid window sends the reply to the server window; Report falls back again to a message box
// if that is invalid too.
int Where(int server_window, int window) {
  return sessions::WindowTable::Get().Valid(window) ? window : server_window;
}

void Info(int a, int w, std::string_view text) { Report(Where(a, w), a, text, config::Colours().info); }
void Error(int a, int w, std::string_view text) { Report(Where(a, w), a, text, config::Colours().error); }

// ---- "/preferences" ----

// The page of a word: its number, or the section its keys live in ("fserv" for the file server's).
const config::PreferencesPageInfo* FindPage(const std::vector<config::PreferencesPageInfo>& pages,
                                            std::string_view word) {
  // The first match wins. A page number must match its decimal text exactly ("3", not "03"), and
  // "fserv" finds the page kept in "fserv.ini" whatever its section.
  for (const auto& p : pages)
    if (std::to_string(p.page) == word || text::EqualsNoCase(p.section, word) ||
        (p.file == "fserv.ini" && text::EqualsNoCase(word, "fserv")))
      return &p;
  return nullptr;
}

std::string ValueText(const PageField& f) {
  if (f.kind == PageFieldKind::kLongText) {
    std::string joined;
    // Example: a stored "a\r\nb" shows as "a| b", on one line.
    for (char c : f.value) joined += c == '\r' ? '|' : c == '\n' ? ' ' : c;
    return joined;
  }
  if (f.kind == PageFieldKind::kColour) {
    // The stored value is decimal; text that is not a number reads as 0. A value with a palette
    // entry is shown followed by that entry's name in parentheses.
    const auto v = static_cast<uint32_t>(std::strtoul(f.value.c_str(), nullptr, 10));
    const int at = output::PaletteIndexOf(v);
    return at >= 0 ? f.value + " (" + std::string(output::PaletteName(at)) + ")" : f.value;
  }
  return f.value;
}

// An option as "Section/Key = value  (label)".
std::string OptionRow(int index) {
  // The index must lie inside the option table: callers pass an index from a loop over the table
  // or a successful lookup.
  const auto& e = config::OptionTable()[static_cast<std::size_t>(index)];
  const PageField f = config::PreferenceField(index);
  std::string row = std::string(e.section) + "/" + e.key + " = " + ValueText(f);
  // The label is added only when it says more than the key.
  if (f.label != e.key) row += "  (" + f.label + ")";
  return row;
}

// A long text as the commands take it, on one line with "|" between its lines.
std::string LinesFromBars(std::string_view value) {
  std::string lines;
  // Example: "a|b" becomes "a\r\nb". This is not the exact reverse of ValueText: "a\r\nb" shows as
  // "a| b" and reads back as "a\r\n b".
  for (char c : value) lines += c == '|' ? std::string("\r\n") : std::string(1, c);
  return lines;
}

void ShowPreferencesHelp(int a, int w) {
  Info(a, w, "/preferences <section or page>  shows its settings;  /preferences <section> <key> <value>  stores "
             "one (\"\" for an empty text), e.g. /preferences General QuitMsg See you later");
}

int PreferencesCommand(std::string_view line, int a, int w) {
  const std::string first = text::TokenAt(line, 1);
  if (first.empty()) {
    // OpenPage giving false is what leads to the text listing below.
    if (OpenPage(config::MakePreferencesPage(ReloadKeptSettings))) return 1;
    const auto pages = config::PreferencesPages();
    Info(a, w, "Preferences (pages of settings):");
    for (const auto& p : pages)
      Info(a, w, "  " + std::to_string(p.page) + ". " + p.name + "  [" + p.section + "] in " + p.file);
    ShowPreferencesHelp(a, w);
    return 1;
  }
  const std::string key = text::TokenAt(line, 2);
  const auto pages = config::PreferencesPages();
  if (key.empty()) {
    // With a first word but no key, the word names a whole page: its number or its section.
    const auto* page = FindPage(pages, first);
    if (!page) {
      Error(a, w, config::Msg(109) + ": \"" + first + "\" is no page of the preferences.");
      ShowPreferencesHelp(a, w);
      return 1;
    }
    Info(a, w, page->name + " [" + page->section + "] in " + page->file + ":");
    const auto table = config::OptionTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
      // Options are listed in table order, keeping only those that OptionPage assigns to this
      // page.
      if (config::OptionPage(table[i]) != page->page) continue;
      Info(a, w, "  " + OptionRow(static_cast<int>(i)));
    }
    return 1;
  }
  // A negative index means no option has this section and key.
  const int index = config::OptionIndex(first, key);
  if (index < 0) {
    Error(a, w, config::Msg(109) + ": " + first + "/" + key);
    return 1;
  }
  // The value is everything from token 3 to the end, so it may contain blanks, as in "See you
  // later".
  std::string value = text::RestFrom(line, 3);
  const auto table = config::OptionTable();
  const auto& e = table[static_cast<std::size_t>(index)];
  if (value.empty()) {
    const PageField f = config::PreferenceField(index);
    Info(a, w, std::string(e.section) + "/" + e.key + " = " + ValueText(f) + "  (" + f.label + ")");
    return 1;
  }
  // Only the exact two quote characters stand for the empty text; quotes around other text are
  // stored as they are.
  if (value == "\"\"") value.clear();
  // A multi-line option takes its lines from "|", as ValueText shows them.
  if (e.kind == config::OptionKind::kMultiLine) value = LinesFromBars(value);
  const PageResult r = config::StorePreference(index, value, ReloadKeptSettings);
  if (r.ok) Info(a, w, r.message);
  else Error(a, w, r.message);
  return 1;
}

// ---- "/set" ----

// The entries "/set" takes a word for: "Section/Key", or a key alone when no other section has it.
std::vector<int> OptionsNamed(std::string_view word) {
  std::vector<int> out;
  const auto table = config::OptionTable();
  const std::size_t slash = word.find('/');
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Without a slash, the key is matched in every section and can give several hits. With one,
    // the text is split at the first slash into section and key, both compared without case.
    const bool match = slash == std::string_view::npos
                           ? text::EqualsNoCase(table[i].key, word)
                           : text::EqualsNoCase(table[i].section, word.substr(0, slash)) &&
                                 text::EqualsNoCase(table[i].key, word.substr(slash + 1));
    if (match) out.push_back(static_cast<int>(i));
  }
  return out;
}

// "/set" lists the options; "/set word" those whose "Section/Key" holds the word; "/set name value"
// stores a value as the preferences do ("/set -clear name" an empty one, "/set -default name" the
// built-in default). A name is "Section/Key", or the key alone where it is unique.
int SetCommand(std::string_view line, int a, int w) {
  std::string first = text::TokenAt(line, 1);
  std::string flag;
  int name_token = 1;
  // A flag shifts the name to token 2; the flag is kept in lower case for the comparisons and the
  // usage text below.
  if (text::EqualsNoCase(first, "-clear") || text::EqualsNoCase(first, "-default")) {
    flag = text::LowerAscii(first);
    name_token = 2;
    first = text::TokenAt(line, 2);
  }
  const auto table = config::OptionTable();
  if (first.empty()) {
    if (!flag.empty()) {
      Error(a, w, "Usage: /set " + flag + " <name>");
      return 1;
    }
    for (std::size_t i = 0; i < table.size(); ++i) Info(a, w, "  " + OptionRow(static_cast<int>(i)));
    return 1;
  }
  // The value begins after the name token, which depends on whether a flag came first.
  std::string value = text::RestFrom(line, name_token + 1);
  const std::vector<int> named = OptionsNamed(first);
  // Example: "/set quit" names no option by itself but lists "General/QuitMsg", because the search
  // compares the lower-cased word with lower-cased "Section/Key".
  if (named.size() != 1) {
    // No option of that name (or a key of several sections): the options whose name holds the word.
    const std::string wanted = text::LowerAscii(first);
    std::vector<int> found;
    for (std::size_t i = 0; i < table.size(); ++i)
      if (text::LowerAscii(std::string(table[i].section) + "/" + table[i].key).find(wanted) != std::string::npos)
        found.push_back(static_cast<int>(i));
    if (found.empty()) {
      Error(a, w, config::Msg(109) + ": no option's name holds \"" + first + "\" (\"/set\" lists them).");
      return 1;
    }
    // An error is shown only when something was to be stored; a bare word just lists the matches.
    if (!value.empty() || !flag.empty())
      Error(a, w, "\"" + first + "\" names " + (named.empty() ? "no option" : "options of several sections") +
                      "; give it as Section/Key. Options whose name holds it:");
    for (int i : found) Info(a, w, "  " + OptionRow(i));
    return 1;
  }
  const int index = named.front();
  const auto& e = table[static_cast<std::size_t>(index)];
  // Both flags ignore any value written after the name: -clear stores the empty text, and -default
  // stores the table's built-in default.
  if (flag == "-clear") value.clear();
  else if (flag == "-default") value = e.def;
  else if (value.empty()) {
    Info(a, w, OptionRow(index));
    return 1;
  }
  if (e.kind == config::OptionKind::kMultiLine) value = LinesFromBars(value);
  const PageResult r = config::StorePreference(index, value, ReloadKeptSettings);
  if (r.ok) Info(a, w, r.message);
  else Error(a, w, r.message);
  return 1;
}

// ---- the colour choosers ----

struct ColourTarget {
  // The command word that selects this entry, as shown in its usage line.
  const char* word;
  const char* section;
  const char* key;
  // The words put into the colour messages, such as "the toolbar".
  const char* what;
  bool asks;  // the text background asks whether to apply it to all windows and whether to store it
};
// InstallPageCommands binds each entry; the bindings and the pages keep references to these
// elements, which have static storage.
constexpr ColourTarget kColourTargets[] = {
    {"/tcolor", "General", "ToolbarColor", "the toolbar", false},
    {"/color", "Metrics", "EditBG", "the text background", true},
    {"/lbfgcolor", "Metrics", "ListFG", "the nick list's text", false},
    {"/lbbgcolor", "Metrics", "ListBG", "the nick list's background", false},
    {"/infgcolor", "Metrics", "InputFG", "the input line's text", false},
    {"/inbgcolor", "Metrics", "InputBG", "the input line's background", false},
};

std::string ColourName(uint32_t v) {
  const int at = output::PaletteIndexOf(v);
  return at >= 0 ? std::string(output::PaletteName(at)) : std::to_string(v);
}

// Sets the colour: stored (file and cached copy), or with `store` false for this run only. The
// windows are drawn again with it.
PageResult ApplyColour(const ColourTarget& t, uint32_t colour, bool store) {
  // A stored colour goes in as decimal text through the same path the preferences use. Otherwise
  // only the in-memory value changes, and it lasts until the options are loaded again.
  const int index = config::OptionIndex(t.section, t.key);
  PageResult r;
  if (store) {
    r = config::StorePreference(index, std::to_string(colour), ReloadKeptSettings);
    // On success, StorePreference's own message is replaced with one that names the colour.
    if (r.ok) r.message = "The colour of " + std::string(t.what) + " is now " + ColourName(colour) + ".";
  } else {
    config::SetOptionInt(index, static_cast<int>(colour));
    r = {true, "The colour of " + std::string(t.what) + " is " + ColourName(colour) + " until the options are loaded again."};
  }
  // The redraw runs only after a successful change and only when there is a user interface.
  if (r.ok && !core::Headless()) platform::UiLoop::Get().CallSync([] { core::Current().WindowListChanged(); });
  return r;
}

// A page of one colour; Save applies it (the text background asks first, messages 100 and 97).
class ColourPage final : public core::PageModel {
 public:
  // Only a reference is held, so the target must outlive the page; the static kColourTargets
  // entries do.
  explicit ColourPage(const ColourTarget& t) : t_(t) {}
  std::string Title() const override { return "Colour of " + std::string(t_.what); }
  std::string Hint() const override { return "Tab to the colour, Left and Right change it, Enter stores it."; }
  std::vector<core::PageRecord> Records() override {
    return {{std::string(t_.section) + "/" + t_.key, ColourName(Current())}};
  }
  std::vector<PageField> Fields(std::size_t) override {
    // The single field holds the current colour as decimal text, the form Save reads back.
    return {{t_.key, "Colour", PageFieldKind::kColour, std::to_string(Current()), {}, 0}};
  }
  PageResult Save(std::size_t, const std::vector<PageField>& fields) override {
    if (fields.empty()) return {false, "No colour."};
    // Text that is not a number reads as 0, which is a valid colour; only values above 24 bits are
    // refused.
    const auto v = static_cast<uint32_t>(std::strtoul(fields[0].value.c_str(), nullptr, 10));
    if (v > 0xFFFFFF) return {false, "No such colour."};
    bool store = true;
    // For the text background, both questions are asked. Answering no to both leaves everything
    // unchanged; otherwise the store answer alone decides whether the colour is saved or kept for
    // this run only.
    if (t_.asks) {
      const bool all = core::Current().AskYesNo("Colour", config::Msg(100), true);
      store = core::Current().AskYesNo("Colour", config::Msg(97), true);
      if (!all && !store) return {true, "Not applied."};
    }
    return ApplyColour(t_, v, store);
  }

 private:
  uint32_t Current() const {
    const std::string v = config::PreferenceField(config::OptionIndex(t_.section, t_.key)).value;
    // The mask keeps a stored value within the 24-bit colour range that the field and ColourName
    // expect.
    return static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10)) & 0xFFFFFF;
  }
  const ColourTarget& t_;
};

int ColourCommand(const ColourTarget& t, std::string_view line, int a, int w) {
  const std::string arg = text::RestFrom(line, 1);
  if (arg.empty()) {
    if (OpenPage(std::make_shared<ColourPage>(t))) return 1;
    const int index = config::OptionIndex(t.section, t.key);
    Info(a, w, "The colour of " + std::string(t.what) + " is " +
                   ColourName(static_cast<uint32_t>(config::OptionInt(index))) + ".");
    std::string names;
    // These are the first 16 palette entries, the same ones ParseColourArgument accepts by name.
    for (int i = 0; i < 16; ++i) names += (i ? ", " : "") + std::string(output::PaletteName(i));
    Info(a, w, std::string(t.word) + " <colour> changes it: " + names + ", #RRGGBB or a decimal 0x00BBGGRR.");
    return 1;
  }
  const auto colour = ParseColourArgument(arg);
  if (!colour) {
    Error(a, w, "\"" + arg + "\" is no colour: a palette name, #RRGGBB or a decimal 0x00BBGGRR.");
    return 1;
  }
  // A colour given as an argument is always stored, without the questions the page asks for the
  // text background.
  const PageResult r = ApplyColour(t, *colour, true);
  if (r.ok) Info(a, w, r.message);
  else Error(a, w, r.message);
  return 1;
}

// ---- "/fgcolor": the message prefix ----

int PrefixCommand(std::string_view line, int a, int w) {
  const int index = config::OptionIndex("MoreOptions", "Prefix");
  std::string value = text::RestFrom(line, 1);
  if (value.empty()) {
    std::optional<std::string> answer;
    // With no value, the user is asked on the UI thread, starting from the current prefix.
    // Headless there is no answer, so only the usage line is shown; a cancelled question changes
    // nothing.
    if (!core::Headless()) {
      const std::string initial = config::PreferenceField(index).value;
      platform::UiLoop::Get().CallSync([&] { answer = core::Current().AskText(config::Msg(101), config::Msg(102), initial, false); });
    }
    if (!answer) {
      if (core::Headless()) Info(a, w, "/fgcolor <text> sets the message prefix.");
      return 1;
    }
    value = *answer;
  }
  // As in /preferences, the two quote characters store an empty prefix.
  if (value == "\"\"") value.clear();
  const PageResult r = config::StorePreference(index, value, ReloadKeptSettings);
  if (r.ok) Info(a, w, r.message);
  else Error(a, w, r.message);
  return 1;
}

// ---- what a terminal has not got ----

int NoFonts(std::string_view, int a, int w) {
  // The same reply is bound to all six font words; nothing is read or stored.
  Info(a, w, "A terminal has no fonts to choose: it draws all text in its own font (change it in the "
             "terminal's settings). Nothing was changed.");
  return 1;
}

int NoRouterPage(std::string_view, int a, int w) {
  Info(a, w, "A terminal has no router configuration page: set up port forwarding in the router itself.");
  return 1;
}

}  // namespace

std::optional<uint32_t> ParseColourArgument(std::string_view text) {
  const std::string_view s = text::TrimBlanks(text);
  if (s.empty()) return std::nullopt;
  for (int i = 0; i < 16; ++i)
    if (text::EqualsNoCase(s, output::PaletteName(i))) return output::PaletteColour(i);
  if (s[0] == '#') {
    // Exactly six hex digits after "#" are needed; shorter, longer or non-hex forms give nullopt.
    if (s.size() != 7) return std::nullopt;
    uint32_t rgb = 0;
    for (char c : s.substr(1)) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      rgb = rgb * 16 + static_cast<uint32_t>(d);
    }
    // The red and blue bytes swap places to give 0x00BBGGRR. Example: "#FF8000" gives rgb
    // 0xFF8000, which becomes 0x0080FF (33023).
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  }
  // At most eight digits keep the uint32_t sum from overflowing, since 99999999 fits; values above
  // 16777215 are refused below. A "0x" prefix fails because 'x' is no digit.
  if (s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 0xFFFFFF) return std::nullopt;
  return v;
}

void InstallPageCommands() {
  BindCommand("/preferences", PreferencesCommand);
  BindCommand("/set", SetCommand);
  for (const ColourTarget& t : kColourTargets)
    BindCommand(t.word, [&t](std::string_view line, int a, int w) { return ColourCommand(t, line, a, w); });
  BindCommand("/fgcolor", PrefixCommand);
  for (const char* word : {"/font", "/ffont", "/lbfont", "/tabfont", "/bfont", "/ifont"}) BindCommand(word, NoFonts);
  BindCommand("/ipconfig", NoRouterPage);
}

}  // namespace vanta::commands
