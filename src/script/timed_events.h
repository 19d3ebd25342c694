// The timed occasions of the event engine: every server window runs "Timer30Seconds" every 30 seconds
// and checks the alarms of "alarm.ini" every 60 seconds, from its creation until it closes.
//
// The timers are window timers of the user-interface loop, keyed by the server window's stable id, so
// they go with the window. Both run on the user-interface thread; a due alarm runs on a thread of its
// own ("AlarmThread"), one per alarm and server window.
#pragma once
#include <cstdint>

namespace vanta::script {

inline constexpr int kThirtySecondTimer = 130;  // "Timer30Seconds"
inline constexpr int kAlarmTimer = 160;         // the alarm check
inline constexpr uint32_t kThirtySecondsMs = 30 * 1000;
inline constexpr uint32_t kAlarmCheckMs = 60 * 1000;

// Starts both timers of a server window (on the user-interface thread, when the window is made).
void StartServerWindowTimers(int server_window);

// The alarm check of one server window: the local time is read once, and every alarm of "alarm.ini"
// whose day, month, year, hour and minute each equal the current ones or are 9999 starts a thread that
// runs the alarm's script in that server window with an empty argument string. The same alarm thus
// runs once for every server window during its minute. Returns the number of threads started.
int CheckAlarms(int server_window);

}  // namespace vanta::script
