#include "script/user_timers.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>

#include "platform/ui_loop.h"
#include "script/host.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::script {

namespace {

struct Entry {
  bool in_use = false;
  uint64_t serial = 0;     // which timer the entry holds: firings of an earlier one are stale
  uint64_t window_id = 0;  // the window's stable id
  int32_t repeats = 0;
  int32_t seconds = 0;
  uint32_t interval_ms = 0;
  bool active = false;
  std::string name;
  std::string command;
};

// Touched only on the user-interface thread (or in its turn): no lock.
struct Table {
  std::array<Entry, kUserTimerCount> entries;
  uint64_t next_serial = 1;
};
Table& T() {
  static Table* table = new Table();  // never destroyed: a timer may fire while the process ends
  return *table;
}
std::atomic<uint64_t> g_table_full{0};

int TimerNumber(int index) { return kFirstUserTimer + index; }

// A number word as a 32-bit count: what strtol reads, kept within int32.
int32_t Number(const std::string& word) {
  const long long v = std::strtoll(word.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Whether a word starts with a number, as Number reads it: an optional sign and a digit.
bool IsNumber(std::string_view word) {
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) word.remove_prefix(1);
  return !word.empty() && text::IsAsciiDigit(word[0]);
}

uint32_t IntervalMs(int32_t seconds) {
  const long long ms = static_cast<long long>(seconds) * 1000;
  if (ms < kShortestUserTimerMs) return kShortestUserTimerMs;
  if (ms > kLongestUserTimerMs) return kLongestUserTimerMs;
  return static_cast<uint32_t>(ms);
}

// "!" and "*!" name no timer that can be found.
bool Findable(std::string_view name) { return name != "!" && name != "*!"; }

int Find(std::string_view name) {
  if (!Findable(name)) return -1;
  for (int i = 0; i < kUserTimerCount; ++i) {
    const Entry& e = T().entries[static_cast<std::size_t>(i)];
    if (e.in_use && text::EqualsNoCase(e.name, name)) return i;
  }
  return -1;
}

void Free(int index) {
  platform::UiLoop::Get().KillTimer(platform::kMainWindowTarget, TimerNumber(index));
  Entry& e = T().entries[static_cast<std::size_t>(index)];
  e = Entry{};
}

void Fire(int index, uint64_t serial);

void Say(int window, std::string_view name, int message, Colour colour) {
  if (!name.empty() && name[0] == '*') return;
  Host& host = GetHost();
  host.Show(window, host.Message(message), colour);
}

void ShowTimer(int window, const Entry& e) {
  Host& host = GetHost();
  host.Show(window,
            host.Message(92, {e.name, e.active ? "ON " : "OFF", e.repeats, e.seconds, text::StripLineEnd(e.command)}),
            Colour::kInfo);
}

void Start(int window, const std::string& name, int32_t repeats, int32_t seconds, const std::string& command) {
  if (Find(name) >= 0) {
    Say(window, name, 86, Colour::kError);
    return;
  }
  Table& t = T();
  int index = -1;
  for (int i = 0; i < kUserTimerCount && index < 0; ++i)
    if (!t.entries[static_cast<std::size_t>(i)].in_use) index = i;
  if (index < 0) {
    // Nothing is made and nothing is said; the refusal is noted for whoever looks at "Debug".
    const uint64_t count = g_table_full.fetch_add(1) + 1;
    GetHost().Diagnostic("TimerTableFull", std::to_string(count));
    return;
  }
  Entry& e = t.entries[static_cast<std::size_t>(index)];
  e.in_use = true;
  e.serial = t.next_serial++;
  e.window_id = GetHost().WindowId(window);
  e.repeats = repeats < -1 ? -1 : repeats;  // every negative count repeats without end
  e.seconds = seconds;
  e.interval_ms = IntervalMs(seconds);
  e.active = true;
  e.name = name;
  e.command = command;
  platform::UiLoop::Get().SetTimer(platform::kMainWindowTarget, TimerNumber(index), e.interval_ms,
                                   [index, serial = e.serial] { Fire(index, serial); });
  Say(window, name, 87, Colour::kInfo);
}

void Fire(int index, uint64_t serial) {
  VANTA_ASSERT_UI_THREAD();
  const auto at = static_cast<std::size_t>(index);
  {
    const Entry& e = T().entries[at];
    if (!e.in_use || e.serial != serial) return;
    if (e.active) {
      Host& host = GetHost();
      const int window = host.WindowById(e.window_id);
      // The command is the timer's, and the timer may end or change while it runs: a copy runs. It
      // was decoded when "/timer" ran, and running it decodes it again: its bytes go on kept.
      if (window >= 0) host.ExecuteLine(text::WithLineEnd(text::KeepHexEscapes(e.command)), window);
    }
  }
  // The command may have removed the timer, or put another one in its entry.
  Entry& e = T().entries[at];
  if (!e.in_use || e.serial != serial || e.repeats == -1) return;
  const int32_t was = e.repeats;
  e.repeats = was == 0 ? -1 : was - 1;
  if (was == 1) Free(index);
}

void RunOnUiThread(std::string_view line, int window) {
  const std::string name = text::TokenAt(line, 1);
  if (name.empty()) {
    for (const Entry& e : T().entries)
      if (e.in_use) ShowTimer(window, e);
    return;
  }
  const std::string command = text::RestFrom(line, 4);
  if (!command.empty()) {
    const std::string repeats = text::TokenAt(line, 2), seconds = text::TokenAt(line, 3);
    // A timer that would fire as fast as the loop allows, or count down without end from a count
    // nobody meant, is not made. The error shows even for a quiet name: nothing is made.
    if (!IsNumber(seconds) || Number(seconds) < 1) {
      GetHost().Show(window,
                     "Timer " + name + " not started: SECONDS must be a number of seconds, 1 or more (\"" +
                         seconds + "\" given). Usage: /timer NAME REPEATS SECONDS COMMAND",
                     Colour::kError);
      return;
    }
    if (!IsNumber(repeats) || Number(repeats) < -1) {
      GetHost().Show(window,
                     "Timer " + name + " not started: REPEATS must be a number of repetitions, or 0 or -1 for "
                     "without end (\"" + repeats + "\" given). Usage: /timer NAME REPEATS SECONDS COMMAND",
                     Colour::kError);
      return;
    }
    Start(window, name, Number(repeats), Number(seconds), command);
    return;
  }
  const std::string what = text::TokenAt(line, 2);
  const int index = Find(name);
  if (what.empty()) {
    if (index < 0) Say(window, name, 88, Colour::kError);
    else ShowTimer(window, T().entries[static_cast<std::size_t>(index)]);
    return;
  }
  const bool on = text::EqualsNoCase(what, "on"), off = text::EqualsNoCase(what, "off"),
             die = text::EqualsNoCase(what, "die");
  if (!on && !off && !die) return;  // other forms do nothing
  if (index < 0) {
    Say(window, name, 88, Colour::kError);
    return;
  }
  if (die) {
    Free(index);
    Say(window, name, 91, Colour::kInfo);
    return;
  }
  T().entries[static_cast<std::size_t>(index)].active = on;
  Say(window, name, on ? 89 : 90, Colour::kInfo);
}

}  // namespace

int TimerCommand(std::string_view line, int, int context_window) {
  if (GetHost().Kind(context_window) == 4) return 1;  // DCC windows have no user timers
  // The table is the user-interface thread's: the work is done in its turn.
  const std::string copy(line);
  platform::UiLoop::Get().CallSync([&] { RunOnUiThread(copy, context_window); });
  return 1;
}

std::vector<UserTimerInfo> UserTimers() {
  std::vector<UserTimerInfo> out;
  for (int i = 0; i < kUserTimerCount; ++i) {
    const Entry& e = T().entries[static_cast<std::size_t>(i)];
    if (!e.in_use) continue;
    out.push_back({i, e.name, e.repeats, e.seconds, e.interval_ms, e.active, e.command, e.window_id});
  }
  return out;
}

uint64_t UserTimerTableFull() { return g_table_full.load(); }

void ResetUserTimersForTests() {
  for (int i = 0; i < kUserTimerCount; ++i)
    if (T().entries[static_cast<std::size_t>(i)].in_use) Free(i);
  g_table_full.store(0);
}

}  // namespace vanta::script
