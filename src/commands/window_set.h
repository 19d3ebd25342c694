// Window-set selectors: which windows a command such as "/display *" or "/clear #" acts on.
//
// A selector is one word. The text commands ("/display ", "/say ", "/addtext ", "/addtextw ") and the
// window commands ("/clear", "/close") read some selectors differently:
//
//   selector   text commands                           "/clear", "/close"
//   "*"        every window of the server but itself   every window of every server
//   "#"        the channel windows of the server       the same
//   "&"        the query windows of the server         the same
//   "!"        the context window                      a window mask
//   "$"        a window mask                           every window of the server, itself included
//   "?"        a window mask                           every window (any server) without unseen text
//   other      a wildcard mask (case-insensitive) over the names of the server's windows
//   none       nothing                                 the context window
//
// For the text commands a selector may end in "~" ("*~", "#~", "chan*~"): the "~" is not part of it
// and asks for the text without a time stamp.
//
// The choice is a value function over a copy of the window table, so it can be tested on its own and
// holds no lock while the commands run lines in the chosen windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::commands {

enum class SelectorUse : uint8_t {
  kText,    // "/display ", "/say ", "/addtext ", "/addtextw "
  kWindow,  // "/clear", "/close"
};

// What the selectors look at of one window.
struct WindowEntry {
  int number = -1;
  uint64_t id = 0;
  int kind = 0;            // 1 server, 2 channel, 3 query, 4 DCC
  int owning_server = -1;  // -1 for DCC windows
  std::string name;
  bool new_text = false;   // text arrived the user has not seen
};

struct WindowSelection {
  std::vector<uint64_t> ids;  // the chosen windows by stable id, in table order
  bool no_timestamp = false;  // the selector ended in "~" (text commands only)
  std::size_t tested = 0;     // windows looked at: the work the choice cost
  bool complete = true;       // false when max_tests stopped the choice before the end of the table
};

// Chooses from `windows` (the table in order) with server window `server` and context window
// `context` (window numbers). At most `max_tests` windows are looked at; a choice that would need
// more stops there with what it found so far.
WindowSelection SelectWindows(std::string_view selector, SelectorUse use, const std::vector<WindowEntry>& windows,
                              int server, int context, std::size_t max_tests = SIZE_MAX);

// Whether `selector` is a mask of window names for `use` (not one of the signs above, nor empty):
// a mask that chose nothing most likely names a window that is not there.
bool IsNameMask(std::string_view selector, SelectorUse use);

// The window table as SelectWindows reads it, copied now (any thread).
std::vector<WindowEntry> SnapshotWindows();

}  // namespace vanta::commands
