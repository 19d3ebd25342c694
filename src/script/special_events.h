// Special events: the scripts named after the occasions the program announces ("OnConnect",
// "OnInput", "Timer30Seconds" ...). A special event exists when its script file does
// ("SCRIPTS/K<occasion>.txt"); an occasion without one runs nothing.
//
// The event engine takes part in the special occasions of core/special_occasions.h as one listener:
// each occasion runs its script on the raising thread, in the occasion's window, with its argument
// string and channel window, and a script that locks (lock result 1) asks the raiser to skip its
// default action.
#pragma once
#include <string>

#include "core/special_occasions.h"

namespace vanta::script {

// Runs the special-event script of an occasion; kLocked when it answered with lock result 1.
// The argument string is someone else's text as far as the script is concerned (a server line, a
// nick): it never becomes script syntax.
core::SpecialLock RunSpecialEvent(const core::SpecialOccasion& occasion);

// Subscribes RunSpecialEvent to the special occasions, and starts the timers of every server window
// made from then on ("Timer30Seconds" every 30 seconds, the alarm check every 60 seconds). One
// subscription however often it is called; it stays for the life of the process.
void InstallSpecialEvents();
// Removes what InstallSpecialEvents added (tests).
void UninstallSpecialEvents();

// The lines of the "OnLoad" special event, which start-up runs as command lines with no target window
// (they are not a script: nothing of the language applies); "" without one.
std::string OnLoadLines();

}  // namespace vanta::script
