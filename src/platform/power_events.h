// Suspend and resume, as the system reports them: systemd-logind's "PrepareForSleep" signal on the
// system bus (true just before the machine sleeps, false once it has woken up). A watcher thread
// ("PowerWatch") owns the bus connection and calls the program back for each signal.
//
// The program asks logind for a "delay" inhibitor lock while it watches, so the machine waits (up to
// logind's InhibitDelayMaxSec) until the callback for the suspend has returned; the lock is taken
// again after the resume. Without logind the signal still arrives when someone sends it, and nothing
// waits.
//
// Where there is no system bus (a container, a minimal system, a session started without one) no
// watch starts and suspend and resume are never reported.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vanta::platform {

enum class PowerChange : uint8_t { kSuspending, kResumed };

// What a "PrepareForSleep" signal's argument means.
constexpr PowerChange PowerChangeOf(bool preparing_for_sleep) {
  return preparing_for_sleep ? PowerChange::kSuspending : PowerChange::kResumed;
}

// The power message as scripts receive it, three numbers "message first second": the power
// broadcast message (536), its event (4 suspending, 7 resumed from a suspend) and 0. These are the
// numbers scripts test, whatever system reports the change.
inline constexpr unsigned kPowerBroadcastMessage = 536;
inline constexpr unsigned kPowerSuspending = 4;
inline constexpr unsigned kPowerResumed = 7;
std::string PowerMessageArguments(PowerChange change);

enum class PowerWatchStart : uint8_t {
  kWatching,       // the watcher thread runs
  kAlreadyRunning, // a watch runs already; the new callback is not used
  kNoBus,          // no system bus to connect to (or the signal could not be subscribed)
  kNoThread,       // the thread could not be started
};

// Connects to the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set, else the system's socket), or to
// `bus_address` when one is given, and calls on_change on the watcher thread for every
// "PrepareForSleep" signal logind sends. The callback may block (a synchronous request to the
// user-interface thread): a suspend waits for it as far as the inhibitor lock allows.
PowerWatchStart StartPowerWatch(std::function<void(PowerChange)> on_change, const std::string& bus_address = {});

// Ends the watch and waits (at most two seconds) for its thread; nothing when none runs. Any thread
// but the watcher's own.
void StopPowerWatch();

// True while a watcher thread runs.
bool PowerWatchRunning();

}  // namespace vanta::platform
