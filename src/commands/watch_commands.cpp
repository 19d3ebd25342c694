/*
 * Binds six list commands, each editing one section of the preferences file whose keys "1", "2",
 * ... hold the entries in order. A word with an entry goes through ListCommandRun to
 * EditWatchList, which rewrites the keys in one UpdateKeys call and returns what happened.
 * ListCommandRun then turns that result into a message. The bare word, matched with its CR LF,
 * prints the list through ListEntries.
 */
#include "commands/watch_commands.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include "commands/help.h"
#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "platform/ini.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::WindowTable;

// Each list has two bound forms: `word` ends in a blank and takes an entry, while `bare` is the
// whole line with CR LF.
struct ListCommand {
  const char* word;  // with an entry
  const char* bare;  // alone: the list is shown
  const char* section;
  const char* name;  // as the confirmations call it
};
constexpr ListCommand kListCommands[] = {
    {"/ignore ", "/ignore\r\n", "Ignore", "ignore list"},
    {"/nottalk ", "/nottalk\r\n", "NotTalk", "not-talk list"},
    {"/notify ", "/notify\r\n", "Notify", "notify list"},
    {"/autoop ", "/autoop\r\n", "AutoOp", "auto-op list"},
    {"/autovp ", "/autovp\r\n", "AutoVoice", "auto-voice list"},
    {"/blacklist ", "/blacklist\r\n", "Black", "black list"},
};

// The entries under keys "1" .. up to the first missing or empty one.
std::vector<std::string> ListEntries(std::string_view section) {
  std::unordered_map<std::string, std::string> values;
  for (const auto& [k, v] : platform::ini::SectionEntries(config::PrefIni(), section)) values.emplace(k, v);
  std::vector<std::string> out;
  for (;;) {
    // Stops at the first missing or empty key, so entries after a gap are not listed.
    auto it = values.find(std::to_string(out.size() + 1));
    if (it == values.end() || it->second.empty()) return out;
    out.push_back(it->second);
  }
}

std::size_t ListLength(std::string_view section) { return ListEntries(section).size(); }

void Info(int a, int w, std::string_view text) {
  // Reports go to `w` when it is still valid, otherwise to the server window `a`.
  Report(WindowTable::Get().Valid(w) ? w : a, a, text, config::Colours().info);
}
void Error(int a, int w, std::string_view text) {
  Report(WindowTable::Get().Valid(w) ? w : a, a, text, config::Colours().error);
}

// An entry as typed: "-" in front removes, "+" adds (as nothing does); blanks around are not part of it.
struct TypedEntry {
  bool remove = false;
  std::string_view text;
};
TypedEntry ReadEntry(std::string_view entry) {
  entry = text::TrimBlanks(text::StripLineEnd(entry));
  // "-x" removes x and "+x" adds x. The second trim makes "- x" mean "x".
  const bool remove = !entry.empty() && entry.front() == '-';
  if (!entry.empty() && (entry.front() == '-' || entry.front() == '+')) entry.remove_prefix(1);
  return {remove, text::TrimBlanks(entry)};
}

// Every edit says what it did, or why it changed nothing; nothing goes on to the server.
int ListCommandRun(const ListCommand& c, std::string_view line, int a, int w) {
  const std::size_t word = std::string_view(c.word).size();
  // What follows the command word, still with its CR LF, which ReadEntry strips.
  const std::string_view typed = line.size() > word ? line.substr(word) : std::string_view();
  // The same trimming as EditWatchList, so the messages quote the entry as it was stored or looked
  // up.
  const std::string entry(ReadEntry(typed).text);
  const std::string list = "the " + std::string(c.name);
  switch (EditWatchList(c.section, typed)) {
    case ListEdit::kAdded: Info(a, w, "Added \"" + entry + "\" to " + list + "."); return 1;
    case ListEdit::kRemoved: Info(a, w, "Removed \"" + entry + "\" from " + list + "."); return 1;
    case ListEdit::kNotListed: Error(a, w, "\"" + entry + "\" is not on " + list + "."); return 1;
    case ListEdit::kAlreadyListed: Error(a, w, "\"" + entry + "\" is on " + list + " already."); return 1;
    case ListEdit::kTooLong:
      Error(a, w, "An entry of " + list + " is at most " + std::to_string(kMaxListEntry) + " bytes; this one has " +
                      std::to_string(entry.size()) + ". Nothing was changed.");
      return 1;
    case ListEdit::kFailed: Error(a, w, "The preferences file cannot be written: " + list + " was not changed."); return 1;
    case ListEdit::kEmpty: return ShowUsage(c.word, a, w);
  }
  return 1;
}

int ListCommandShow(const ListCommand& c, int a, int w) {
  const std::vector<std::string> entries = ListEntries(c.section);
  if (entries.empty()) {
    Info(a, w, "The " + std::string(c.name) + " is empty.");
    return 1;
  }
  Info(a, w, "The " + std::string(c.name) + " (" + std::to_string(entries.size()) + "):");
  for (std::size_t i = 0; i < entries.size(); ++i) Info(a, w, "  " + std::to_string(i + 1) + ". " + entries[i]);
  return 1;
}

}  // namespace

ListEdit EditWatchList(std::string_view section, std::string_view entry) {
  const TypedEntry typed = ReadEntry(entry);
  const bool remove = typed.remove;
  entry = typed.text;
  if (entry.empty()) return ListEdit::kEmpty;
  if (entry.size() > kMaxListEntry) return ListEdit::kTooLong;
  // A few keys more than were there a moment ago, in case another program added some meanwhile.
  const std::size_t known = ListLength(section) + 8;
  std::vector<std::string> keys;
  for (std::size_t i = 1; i <= known + 1; ++i) keys.push_back(std::to_string(i));
  ListEdit result = ListEdit::kFailed;
  const std::string wanted(entry);
  const bool ok = platform::ini::UpdateKeys(
      config::PrefIni(), section, keys,
      [&](const std::vector<std::optional<std::string>>& values) -> std::vector<platform::ini::KeyEdit> {
        std::size_t count = 0;
        while (count < values.size() && values[count] && !values[count]->empty()) ++count;
        std::size_t at = count;
        for (std::size_t i = 0; i < count; ++i)
          if (text::EqualsNoCase(*values[i], wanted)) {
            at = i;
            break;
          }
        std::vector<platform::ini::KeyEdit> edits;
        if (remove) {
          if (at == count) {
            result = ListEdit::kNotListed;
            return edits;
          }
          // Shifts each later entry down one key and deletes the last. For a, b, c, removing b
          // writes "2" = c and deletes "3".
          for (std::size_t i = at; i + 1 < count; ++i) edits.push_back({std::to_string(i + 1), *values[i + 1]});
          edits.push_back({std::to_string(count), std::nullopt});
          result = ListEdit::kRemoved;
          return edits;
        }
        if (at != count) {
          result = ListEdit::kAlreadyListed;
          return edits;
        }
        // Adds the entry right after the last one found, at key count + 1.
        edits.push_back({std::to_string(count + 1), wanted});
        result = ListEdit::kAdded;
        return edits;
      });
  // The closure's result counts only when the write succeeded; any failure of UpdateKeys gives
  // kFailed.
  return ok ? result : ListEdit::kFailed;
}

void InstallWatchListCommands() {
  for (const ListCommand& c : kListCommands) {
    // Captures a reference to an element of the namespace-scope array, which lives as long as the
    // program.
    BindCommand(c.word, [&c](std::string_view line, int a, int w) { return ListCommandRun(c, line, a, w); });
    BindCommand(c.bare, [&c](std::string_view, int a, int w) { return ListCommandShow(c, a, w); });
  }
}

}  // namespace vanta::commands
