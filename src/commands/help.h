// The local help ("/help"): one line for every command of the interpreter, grouped, the front end's
// keys, and the user's aliases; "/help WORD" for one command. The table here is the one description
// of the commands; the keys are the front end's (core::FrontEnd::KeysForHelp), and the aliases come
// from the alias layer through HelpSources. The server's own help stays reachable as "/quote HELP".
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/listener_list.h"

namespace vanta::commands {

enum class HelpGroup : int { kIrc, kWindows, kLists, kScripts, kPrograms, kPages, kDcc };
std::string_view HelpGroupName(HelpGroup group);

struct CommandHelp {
  HelpGroup group;
  std::string_view words;    // the command as typed and the others that do the same: "/part /leave"
  std::string_view form;     // its arguments ("[selector] text"), "" for none
  std::string_view line;     // what it does, in one line
  std::string_view details;  // more for "/help WORD": lines separated by '\n', may be empty
};

// Every command, in the order "/help" shows them (by group).
std::span<const CommandHelp> CommandHelpTable();

// The entry naming `word`: "/msg", "msg" and "MSG" all find "/msg". nullptr when none does.
const CommandHelp* FindCommandHelp(std::string_view word);

// How a command is typed, from its entry: "Usage: /say selector line" (message 1153), naming the word
// as given ("/say", "/say ", "say") and the arguments of its entry. A word without an entry gives
// the word alone.
std::string UsageText(std::string_view word);

// Shows UsageText(word) in the error colour in the context window (else the server window), for a
// command whose arguments do not fit: the line is handled, so nothing of it goes to the server.
// Returns handled (1).
int ShowUsage(std::string_view word, int server_window, int context_window);

// The name "/help" lists a word of the order of tests by: its line end and trailing blank removed
// ("/part\r\n" -> "/part", "/msg " -> "/msg", "// " -> "//").
std::string HelpName(std::string_view order_word);

// Words typed lines know besides the commands (the user's aliases), for the help: each source adds
// its words with their descriptions. Empty until the alias layer subscribes.
struct HelpWord {
  std::string word;         // "/J"
  std::string description;  // one line, formatting codes allowed
};
using HelpSources = core::ListenerList<void(std::vector<HelpWord>& out)>;
HelpSources& ExtraHelp();

// The lines "/help" shows for `topic` (empty: everything), given the front end's keys and the extra
// words. Formatting codes mark the headings.
struct HelpText {
  std::vector<std::string> lines;
  bool found = true;  // false: the topic names no command or extra word (the lines say so)
};
HelpText BuildHelp(std::string_view topic, const std::vector<core::FrontEnd::KeyHelpLine>& keys,
                   const std::vector<HelpWord>& extras);

// "/help script", "/help events", "/help flags": the scripting guide (docs/scripting.md, shipped in
// the resource library). "/help script" lists its headings, "/help script NAME" shows the part whose
// heading contains NAME, "/help events" and "/help flags" those parts (tables as lines). `topic` as
// typed after "/help" ("script recipes"); nullopt when its first word names no part of the guide.
// `guide` is the guide's text; empty when it is not available.
std::optional<std::vector<std::string>> GuideHelp(std::string_view topic, std::string_view guide);

// Every word of the order of tests has an entry, and every name of an entry is a command word.
struct HelpCoverage {
  std::vector<std::string> without_help;  // order words, as HelpName spells them
  std::vector<std::string> unknown;       // names of entries no order word has
  bool ok() const { return without_help.empty() && unknown.empty(); }
  std::string Describe() const;
};
HelpCoverage CheckHelpCoverage();

// "/help [word]": shows the help in the context window (else the server window).
int HelpCommand(std::string_view line, int server_window, int context_window);

}  // namespace vanta::commands
