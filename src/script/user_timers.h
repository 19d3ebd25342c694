// User timers: "/timer" repeats a command line in a window, every so many seconds, a given number of
// times. The table has 100 entries; entry i runs as main-window timer 400 + i of the loop.
//
//   /timer NAME REPEATS SECONDS COMMAND   start a timer (COMMAND is the fifth word on, not empty)
//   /timer NAME on | off | die            switch it on, off, or remove it
//   /timer NAME                           show it;  /timer  alone shows every timer in use
//
// A timer fires on the user-interface thread: when it is on and its window is still there, COMMAND
// runs through the execute-line operation in that window (no script). Then, whether it ran or not,
// the repetitions left go down by one unless they are -1, and a timer whose count was 1 ends. REPEATS
// 0 thus becomes -1 at the first firing and repeats without end, like -1; a timer switched off still
// uses up its repetitions. A timer is not made, and the window says why (whatever its name), when
// SECONDS is no number or below 1, or REPEATS is no number or below -1.
//
// Names starting with "*" show no messages. The names "!" and "*!" are never found: timers of those
// names can be made any number of times and never addressed afterwards. With all 100 entries in use a
// new timer is not made and nothing is shown; the refusal is counted in "Debug"/"TimerTableFull".
//
// The table belongs to the user-interface thread: the command, from whatever thread runs it, works
// on it in the user-interface thread's turn. A timer keeps its window's stable id and finds the
// window again each time it fires.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::script {

inline constexpr int kUserTimerCount = 100;
inline constexpr int kFirstUserTimer = 400;
// Intervals are SECONDS * 1000 ms, kept between these bounds.
inline constexpr uint32_t kShortestUserTimerMs = 10;
inline constexpr uint32_t kLongestUserTimerMs = 0x7FFFFFFF;

// "/timer": handled (1) always; in a DCC chat window it does nothing.
int TimerCommand(std::string_view line, int server_window, int context_window);

// A timer in use, as "/timer NAME" shows it.
struct UserTimerInfo {
  int index = 0;             // entry in the table; the loop's timer number is kFirstUserTimer + index
  std::string name;
  int32_t repeats = 0;       // left; -1 without end
  int32_t seconds = 0;       // as given
  uint32_t interval_ms = 0;  // as the loop runs it
  bool active = false;
  std::string command;
  uint64_t window_id = 0;
};
// The timers in use, in table order (on the user-interface thread).
std::vector<UserTimerInfo> UserTimers();
// How often a new timer found the table full.
uint64_t UserTimerTableFull();
// Empties the table and stops its timers (tests).
void ResetUserTimersForTests();

}  // namespace vanta::script
