#include "ui/completion.h"

#include "config/options.h"
#include "text/ascii.h"

namespace vanta::ui {

namespace {
constexpr std::string_view kPrefixes = ".@%+~&!";

std::string_view Bare(std::string_view entry) {
  while (!entry.empty() && kPrefixes.find(entry.front()) != std::string_view::npos) entry.remove_prefix(1);
  return entry;
}

using text::StartsWithNoCase;
}  // namespace

std::vector<std::string> CompletionCandidates(const std::vector<std::string>& nick_list) {
  std::vector<std::string> out;
  out.reserve(nick_list.size());
  for (const auto& e : nick_list) {
    std::string_view bare = Bare(e);
    if (!bare.empty()) out.emplace_back(bare);
  }
  return out;
}

bool NickCompleter::Complete(LineEditor& ed, const std::vector<std::string>& candidates,
                             std::string_view start_suffix, std::string_view text_suffix) {
  const bool cycling = active_ && ed.text() == line_after_ && !matches_.empty();
  if (!cycling) {
    active_ = false;
    word_start_ = ed.WordStart();
    word_ = ed.text().substr(word_start_, ed.cursor() - word_start_);
    if (word_.empty()) return false;
    matches_.clear();
    for (const auto& c : candidates) {
      std::string_view bare = Bare(c);
      if (!bare.empty() && StartsWithNoCase(bare, word_)) matches_.emplace_back(bare);
    }
    if (matches_.empty()) return false;
    index_ = 0;
  } else {
    index_ = (index_ + 1) % matches_.size();
  }
  // Without a suffix of the user's: ": " after a nick that starts the line (addressing someone),
  // else a blank.
  std::string suffix(word_start_ == 0 ? start_suffix : text_suffix);
  if (suffix.empty()) suffix = word_start_ == 0 ? ": " : " ";
  // Rebuild the line: before the word, the match and its suffix, then what followed the cursor.
  const std::string& text = ed.text();
  std::string after = text.substr(ed.cursor());
  std::string line = text.substr(0, word_start_) + matches_[index_] + suffix;
  const std::size_t cursor = line.size();
  line += after;
  ed.Set(line);
  // Put the cursor after the suffix.
  ed.SetCursor(cursor);
  line_after_ = ed.text();
  active_ = true;
  return true;
}

std::vector<std::string> SettingNameCandidates(std::string_view line, std::size_t cursor) {
  if (cursor > line.size()) return {};
  const std::string_view before = line.substr(0, cursor);
  if (!StartsWithNoCase(before, "/set ")) return {};
  // The word the cursor is in must be the name: the first after "/set", or the one after a flag.
  std::size_t words = 0;
  std::string first;
  for (std::string_view rest = before.substr(4);;) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    if (words == 0) first = std::string(rest.substr(0, end));
    ++words;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  const bool ends_in_word = before.back() != ' ';
  const bool flag = text::EqualsNoCase(first, "-clear") || text::EqualsNoCase(first, "-default");
  const std::size_t name_word = flag ? 2 : 1;
  if (!ends_in_word || words != name_word) return {};
  std::vector<std::string> out;
  const auto table = config::OptionTable();
  for (const auto& e : table) {
    std::size_t sections = 0;
    for (const auto& other : table) sections += text::EqualsNoCase(other.key, e.key) ? 1 : 0;
    out.push_back(sections == 1 ? std::string(e.key) : std::string(e.section) + "/" + e.key);
  }
  return out;
}

}  // namespace vanta::ui
