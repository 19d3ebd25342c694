// Feeds arbitrary bytes to what the window commands take from files and scripts: the text of a file
// "/play" runs (split into its lines) and a selector choosing from a table of windows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/window_commands.h"
#include "commands/window_set.h"

namespace {

const std::vector<vanta::commands::WindowEntry>& Table() {
  static const std::vector<vanta::commands::WindowEntry> table = {
      {0, 10, 1, 0, "irc.a", false}, {1, 11, 2, 0, "#a", true},   {2, 12, 3, 0, "bob", false},
      {3, 13, 2, 0, "#b*?", false},  {4, 14, 1, 4, "irc.b", true}, {5, 15, 2, 4, "#far", false},
      {6, 16, 4, -1, "peer", false},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vanta::commands;
  const std::string_view all(reinterpret_cast<const char*>(data), size);

  const PlayLines play = SplitPlayText(all);
  if (play.binary != (all.find('\0') != std::string_view::npos)) __builtin_trap();
  if (play.lines.size() > kMaxPlayLines) __builtin_trap();
  for (const auto& line : play.lines)
    if (line.size() > kMaxPlayLineBytes || line.find('\n') != std::string::npos) __builtin_trap();

  // The first line is a selector; the first byte picks the use, the context and the budget.
  const std::string_view selector = all.substr(0, std::min(all.find('\n'), std::size_t{300}));
  const uint8_t pick = size ? data[0] : 0;
  const SelectorUse use = (pick & 1) ? SelectorUse::kWindow : SelectorUse::kText;
  const int context = (pick >> 1) % 8;
  const std::size_t budget = (pick >> 4) == 0 ? SIZE_MAX : (pick >> 4);
  const WindowSelection s = SelectWindows(selector, use, Table(), 0, context, budget);
  if (s.tested > Table().size() || s.tested > budget) __builtin_trap();
  if (s.ids.size() > s.tested && s.tested != 1) __builtin_trap();
  for (uint64_t id : s.ids)
    if (id < 10 || id > 16) __builtin_trap();
  return 0;
}
