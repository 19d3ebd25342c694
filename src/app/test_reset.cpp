#include "app/test_reset.h"

#include "app/instance.h"
#include "app/startup.h"
#include "commands/ban_lookup.h"
#include "commands/execute_line.h"
#include "commands/macros.h"
#include "config/options.h"
#include "config/user_status.h"
#include "core/display_port.h"
#include "core/frontend.h"
#include "dcc/offer_handler.h"
#include "dispatch/ctcp.h"
#include "dispatch/address_book.h"
#include "dispatch/dispatcher.h"
#include "dispatch/numerics.h"
#include "dispatch/registration.h"
#include "dispatch/watch_lists.h"
#include "output/appearance.h"
#include "output/logging.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/ui_loop.h"
#include "script/special_events.h"
#include "script/state.h"
#include "script/user_timers.h"
#include "sessions/connection.h"
#include "sessions/hooks.h"
#include "sessions/server_list.h"
#include "sessions/window_table.h"

namespace vanta::app {

void DetachTestHooks() {
  output::GetOutputHooks() = output::OutputHooks{};
  output::SetChannelViewAccess(nullptr);
  dispatch::GetDispatcherHooks() = dispatch::DispatcherHooks{};
  dispatch::RemoveCtcpStage();
  dcc::RemoveOfferHandler();
  commands::RemoveBanLookups();
  dispatch::GetWatchListHooks() = dispatch::WatchListHooks{};
  commands::GetCommandHooks() = commands::CommandHooks{};
  GetInstanceHooks() = InstanceHooks{};
  GetStartupHooks() = StartupHooks{};
  platform::SetLocalTimeSource(nullptr);
  platform::SetProcessStarterForTests(nullptr);
}

void ClearHooksForTests() {
  DetachTestHooks();
  core::SetDisplayPort(nullptr);
  sessions::GetHooks() = sessions::Hooks{};
}

void ResetProcessStateForTests() {
  // The hooks of every layer, empty: a test installs what it needs.
  ClearHooksForTests();
  // The watch lists and the address book listen to the dispatcher only where a test installs them.
  dispatch::RemoveWatchLists();
  dispatch::RemoveAddressBook();

  // Switches and counters.
  config::ResetOptionsToDefaults();
  config::ResetUserStatus();
  output::SetOutputSuppressed(false);
  output::ResetClearClock();
  output::ReloadTextSettings();
  output::ResetLoggingForTests();
  dispatch::ResetAlternateNickToggle();
  commands::SetInputLock(false);
  commands::ResetMacrosForTests();
  script::ClearGlobalMacros();
  script::UninstallSpecialEvents();
  script::ResetUserTimersForTests();

  // The loop, the windows (and with them every window's and session's attachments) and the
  // connection counter.
  platform::UiLoop::Get().Reset();
  sessions::WindowTable::Get().ResetForTests();
  sessions::ResetRetryCounter();
  sessions::ResetAutoConnectForTests();
  core::Install(nullptr);
}

}  // namespace vanta::app
