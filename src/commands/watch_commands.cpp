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

struct ListCommand {
  const char* word;
  const char* section;
  const char* name;  // in messages
};
constexpr ListCommand kListCommands[] = {
    {"/ignore ", "Ignore", "ignore list"},     {"/nottalk ", "NotTalk", "not-talk list"},
    {"/notify ", "Notify", "notify list"},     {"/autoop ", "AutoOp", "auto-op list"},
    {"/autovp ", "AutoVoice", "auto-voice list"}, {"/blacklist ", "Black", "black list"},
};

// Keys "1" .. up to the first missing or empty one: how many there are now.
std::size_t ListLength(std::string_view section) {
  std::unordered_map<std::string, bool> filled;
  for (const auto& [k, v] : platform::ini::SectionEntries(config::PrefIni(), section)) filled.emplace(k, !v.empty());
  std::size_t n = 0;
  for (;;) {
    auto it = filled.find(std::to_string(n + 1));
    if (it == filled.end() || !it->second) return n;
    ++n;
  }
}

// An entry as typed: "-" in front removes, "+" adds (as nothing does); blanks around are not part of it.
struct TypedEntry {
  bool remove = false;
  std::string_view text;
};
TypedEntry ReadEntry(std::string_view entry) {
  entry = text::TrimBlanks(text::StripLineEnd(entry));
  const bool remove = !entry.empty() && entry.front() == '-';
  if (!entry.empty() && (entry.front() == '-' || entry.front() == '+')) entry.remove_prefix(1);
  return {remove, text::TrimBlanks(entry)};
}

// Why an edit changed nothing, "" when it did (or no more is to be said).
std::string RefusalText(ListEdit e, std::string_view list_name, std::string_view typed) {
  const std::string_view entry = ReadEntry(typed).text;
  const std::string list = "the " + std::string(list_name);
  switch (e) {
    case ListEdit::kTooLong:
      return "An entry of " + list + " is at most " + std::to_string(kMaxListEntry) + " bytes; this one has " +
             std::to_string(entry.size()) + ". Nothing was changed.";
    case ListEdit::kAlreadyListed: return "\"" + std::string(entry) + "\" is on " + list + " already.";
    case ListEdit::kNotListed: return "\"" + std::string(entry) + "\" is not on " + list + ".";
    case ListEdit::kFailed: return "The preferences file cannot be written: " + list + " was not changed.";
    default: return {};
  }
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
          for (std::size_t i = at; i + 1 < count; ++i) edits.push_back({std::to_string(i + 1), *values[i + 1]});
          edits.push_back({std::to_string(count), std::nullopt});
          result = ListEdit::kRemoved;
          return edits;
        }
        if (at != count) {
          result = ListEdit::kAlreadyListed;
          return edits;
        }
        edits.push_back({std::to_string(count + 1), wanted});
        result = ListEdit::kAdded;
        return edits;
      });
  return ok ? result : ListEdit::kFailed;
}

void InstallWatchListCommands() {
  for (const ListCommand& c : kListCommands) {
    const std::string section = c.section;
    const std::size_t word = std::string_view(c.word).size();
    BindCommand(c.word, [section, word, name = c.word, list = c.name](std::string_view line, int a, int w) {
      const std::string_view entry = line.size() > word ? line.substr(word) : std::string_view();
      const ListEdit e = EditWatchList(section, entry);
      if (e == ListEdit::kEmpty) return ShowUsage(name, a, w);
      if (const std::string why = RefusalText(e, list, entry); !why.empty())
        Report(WindowTable::Get().Valid(w) ? w : a, a, why, config::Colours().error);
      return 1;
    });
  }
}

}  // namespace vanta::commands
