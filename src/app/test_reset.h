// One reset of the process state tests share: every layer's hooks, the clocks and switches tests
// set, the loop, the window table and the counters, back to how a fresh process starts. Fixtures
// call it before and after each test instead of resetting the globals one by one; a subsystem that
// adds process state a test can leave behind adds its reset here.
#pragma once

namespace vanta::app {

// Leaves the headless front end installed and no display port. Runs on the thread that is (or is
// about to be) the user-interface thread, with no other thread of the program running. Reads the
// reconnect limit from the settings, so the program folder must be set.
void ResetProcessStateForTests();

// Empties the hooks of every layer and the display port (the first step of the above).
void ClearHooksForTests();

// Part of that on its own: empties the hooks tests fill in the layers above
// `sessions` (output, dispatch, commands, app) and the local time source, so that nothing a finished test installed, capturing
// its locals, runs while its windows and threads wind down. For a fixture whose test leaves no
// thread running that reads them.
void DetachTestHooks();

}  // namespace vanta::app
