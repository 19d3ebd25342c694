#include "commands/watch_commands.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include "commands/run_command.h"
#include "config/file_set.h"
#include "platform/ini.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

struct ListCommand {
  const char* word;
  const char* section;
};
constexpr ListCommand kListCommands[] = {
    {"/ignore ", "Ignore"},   {"/nottalk ", "NotTalk"}, {"/notify ", "Notify"},
    {"/autoop ", "AutoOp"},   {"/autovp ", "AutoVoice"}, {"/blacklist ", "Black"},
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

}  // namespace

ListEdit EditWatchList(std::string_view section, std::string_view entry) {
  entry = text::TrimBlanks(text::StripLineEnd(entry));
  const bool remove = !entry.empty() && entry.front() == '-';
  if (!entry.empty() && (entry.front() == '-' || entry.front() == '+')) entry.remove_prefix(1);
  entry = text::TrimBlanks(entry);
  if (entry.empty()) return ListEdit::kEmpty;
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
    BindCommand(c.word, [section, word](std::string_view line, int, int) {
      const ListEdit e = EditWatchList(section, line.size() > word ? line.substr(word) : std::string_view());
      return e == ListEdit::kEmpty || e == ListEdit::kAlreadyListed ? 0 : 1;
    });
  }
}

}  // namespace vanta::commands
