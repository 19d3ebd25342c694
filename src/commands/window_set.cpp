/*
 * Sorts a selector word into a rule, then scans a copy of the window table once, keeping the
 * stable ids of the windows the rule takes in table order. SnapshotWindows builds that copy from
 * the live table, so a caller snapshots first and then selects. Each window looked at is counted
 * in `tested`, and the scan stops at `max_tests`. IsNameMask uses the same sorting to tell a name
 * mask from the signs.
 */
#include "commands/window_set.h"

#include "dispatch/masks.h"
#include "output/show_text.h"
#include "sessions/attachments.h"
#include "sessions/window_table.h"

namespace vanta::commands {

namespace {

enum class Rule : uint8_t {
  kNothing,
  kContext,         // the context window only
  kServerChildren,  // every window of the server but the server window
  kServerAll,       // every window of the server, the server window too
  kEverything,      // every window of every server
  kChannels,
  kQueries,
  kSeen,            // every window without unseen text
  kMask,
};

// The order of the tests decides the meaning per use: "!" for "/clear" and "$" or "?" for
// "/display" fall through to kMask. So "?" empties nothing for "/display" but chooses the seen
// windows for "/clear".
Rule RuleOf(std::string_view selector, SelectorUse use) {
  const bool text = use == SelectorUse::kText;
  if (selector.empty()) return text ? Rule::kNothing : Rule::kContext;
  if (selector == "*") return text ? Rule::kServerChildren : Rule::kEverything;
  if (selector == "#") return Rule::kChannels;
  if (selector == "&") return Rule::kQueries;
  if (selector == "!" && text) return Rule::kContext;
  if (selector == "$" && !text) return Rule::kServerAll;
  if (selector == "?" && !text) return Rule::kSeen;
  return Rule::kMask;
}

// The server window itself counts, through its number. A negative server matches nothing, and a
// DCC window's -1 owner never equals a valid server.
bool OfServer(const WindowEntry& w, int server) {
  return server >= 0 && (w.owning_server == server || w.number == server);
}

}  // namespace

WindowSelection SelectWindows(std::string_view selector, SelectorUse use, const std::vector<WindowEntry>& windows,
                              int server, int context, std::size_t max_tests) {
  WindowSelection out;
  // The "~" is dropped only when something stands before it: "#~" selects as "#" with no_timestamp
  // set.
  if (use == SelectorUse::kText && selector.size() > 1 && selector.back() == '~') {
    selector.remove_suffix(1);
    out.no_timestamp = true;
  } else if (use == SelectorUse::kText && selector == "~") {
    // "~" alone selects nothing: there is no selector left in front of it.
    out.no_timestamp = true;
    return out;
  }
  const Rule rule = RuleOf(selector, use);
  if (rule == Rule::kNothing) return out;
  if (rule == Rule::kContext) {
    // The context window is found by its number directly: no scan.
    for (const WindowEntry& w : windows) {
      if (w.number != context) continue;
      out.ids.push_back(w.id);
      break;
    }
    // This counts as one test even when no window has the context number; `complete` stays true.
    out.tested = 1;
    return out;
  }
  for (const WindowEntry& w : windows) {
    // The check comes before the count, so no more than max_tests windows are looked at. With
    // max_tests 2 over 5 windows, tested is 2, complete is false and only the first two can be
    // chosen.
    if (out.tested >= max_tests) {
      out.complete = false;
      break;
    }
    ++out.tested;
    bool take = false;
    switch (rule) {
      case Rule::kServerChildren: take = OfServer(w, server) && w.kind != sessions::kServerWindow; break;
      case Rule::kServerAll: take = OfServer(w, server); break;
      case Rule::kEverything: take = w.kind != sessions::kDccWindow; break;
      case Rule::kChannels: take = OfServer(w, server) && w.kind == sessions::kChannelWindow; break;
      case Rule::kQueries: take = OfServer(w, server) && w.kind == sessions::kQueryWindow; break;
      // kSeen ignores the server and the kind, so DCC windows are taken too.
      case Rule::kSeen: take = !w.new_text; break;
      case Rule::kMask: take = OfServer(w, server) && dispatch::MaskTest(w.name, selector, false); break;
      case Rule::kNothing:
      case Rule::kContext: break;
    }
    if (take) out.ids.push_back(w.id);
  }
  return out;
}

bool IsNameMask(std::string_view selector, SelectorUse use) {
  if (use == SelectorUse::kText && selector.size() > 1 && selector.back() == '~') selector.remove_suffix(1);
  return RuleOf(selector, use) == Rule::kMask;
}

std::vector<WindowEntry> SnapshotWindows() {
  auto& table = sessions::WindowTable::Get();
  std::vector<WindowEntry> out;
  const int count = table.Count();
  out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int n = 0; n < count; ++n) {
    auto slot = table.Slot(n);
    // An empty slot is skipped, so entry numbers stay table indexes and may have gaps.
    if (!slot) continue;
    WindowEntry e;
    e.number = n;
    e.id = slot->id;
    e.kind = slot->kind;
    e.owning_server = slot->kind == sessions::kDccWindow ? -1 : slot->owning_server.load();
    e.name = slot->Name();
    // A window without an output attachment counts as having no unseen text.
    if (auto output = sessions::FindAttachment<output::WindowOutput>(*slot)) e.new_text = output->new_text.load() != 0;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vanta::commands
