// The program's own wiring, as start-up runs it (not a fixture's): every hook that a built part of
// the program relies on is filled. A hook the shipped program must fill goes into the table below.
#include <gtest/gtest.h>

#include "commands/ban_lookup.h"
#include "app/test_reset.h"
#include "app/instance.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "commands/execute_line.h"
#include "commands/run_command.h"
#include "core/display_port.h"
#include "dispatch/ctcp.h"
#include "dispatch/dispatcher.h"
#include "dispatch/watch_lists.h"
#include "output/appearance.h"
#include "output/show_text.h"
#include "sessions/hooks.h"

namespace vanta {
namespace {

struct NeededHook {
  const char* hook;
  const char* needed_for;  // what stops working while it is empty
  bool (*set)();
};

const NeededHook kNeeded[] = {
    {"core display port", "what connections, the send queue and the window table show",
     [] { return core::HasDisplayPort(); }},
    {"sessions dispatch_line", "server lines reach the line dispatcher",
     [] { return bool(sessions::GetHooks().dispatch_line); }},
    {"sessions execute_line", "lines run by a window (reconnects, the end of the welcome)",
     [] { return bool(sessions::GetHooks().execute_line); }},
    {"sessions start_auto_logging", "automatic logs of new windows",
     [] { return bool(sessions::GetHooks().start_auto_logging); }},
    {"sessions log_closed", "the closing note of window logs", [] { return bool(sessions::GetHooks().log_closed); }},
    {"output log_line", "window logs", [] { return bool(output::GetOutputHooks().log_line); }},
    {"output channel view access", "nick colours and alignment in the templates",
     [] { return output::GetChannelViewAccess() != nullptr; }},
    {"config execute_command_line", "\"-e\" lines and hand-overs run as commands",
     [] { return bool(app::GetInstanceHooks().execute_command_line); }},
    {"config reset_appearance", "the templates on the first start and after \"LangInstall\"",
     [] { return bool(app::GetStartupHooks().reset_appearance); }},
    {"commands channel_members", "wall notices, /reset and /target *",
     [] { return bool(commands::GetCommandHooks().channel_members); }},
    {"commands reload_aliases", "/reloadoptions loads the alias list again",
     [] { return bool(commands::GetCommandHooks().reload_aliases); }},
    {"commands names_alias", "a slash line that names no alias goes to the server in order",
     [] { return bool(commands::GetCommandHooks().names_alias); }},
    {"dispatch cipher", "secure queries", [] { return bool(dispatch::GetDispatcherHooks().cipher); }},
    {"dispatch ctcp", "CTCP replies and the lag of own PINGs",
     [] { return !dispatch::Listeners().ctcp.empty() && !dispatch::Listeners().ping_reply.empty(); }},
    {"dcc offers", "DCC offers peers send", [] { return !dispatch::DccLines().empty(); }},
    {"commands ban lookups", "/ban of a nick whose address is unknown", [] { return commands::BanLookupsInstalled(); }},
    {"dispatch run_script", "the black list's script",
     [] { return bool(dispatch::GetWatchListHooks().run_script); }},
    {"commands expand_alias", "typed aliases", [] { return !commands::Aliases().empty(); }},
    {"dispatch events", "event scripts on server lines", [] { return !dispatch::Listeners().events.empty(); }},
    {"app install_package", "script packages from \"-s\" and hand-overs",
     [] { return bool(app::GetInstanceHooks().install_package); }},
};

TEST(ProgramWiring, EveryHookTheProgramNeedsIsSet) {
  // From nothing: what a fixture or an earlier test filled must not count.
  app::ClearHooksForTests();

  app::InstallProgramWiring();
  for (const auto& h : kNeeded) EXPECT_TRUE(h.set()) << h.hook << " is empty; it is needed for " << h.needed_for;
}

// The check start-up runs after the wiring: every command word of the interpreter's order has its
// handler, or is listed as going to the server or as not built yet.
TEST(ProgramWiring, EveryCommandWordIsAccountedFor) {
  app::InstallProgramWiring();
  const commands::CommandCoverage coverage = commands::CheckCommandCoverage();
  EXPECT_TRUE(coverage.ok()) << coverage.Describe();
}

}  // namespace
}  // namespace vanta
