#include "app/wiring.h"

#include <string_view>

#include "app/instance.h"
#include "app/profile_switch.h"
#include "app/startup.h"
#include "commands/channel_pages.h"
#include "commands/dcc_words.h"
#include "commands/execute_line.h"
#include "commands/file_commands.h"
#include "commands/macros.h"
#include "commands/media_commands.h"
#include "commands/page_commands.h"
#include "commands/run_command.h"
#include "commands/ban_lookup.h"
#include "commands/system_commands.h"
#include "commands/user_data.h"
#include "commands/watch_commands.h"
#include "config/file_problems.h"
#include "dcc/offer_handler.h"
#include "dispatch/address_book.h"
#include "dispatch/dispatcher.h"
#include "dispatch/watch_lists.h"
#include "output/appearance.h"
#include "output/logging.h"
#include "output/show_text.h"
#include "script/aliases.h"
#include "script/editors.h"
#include "script/events.h"
#include "script/interpreter.h"
#include "script/load_command.h"
#include "script/packages.h"
#include "script/program_host.h"
#include "script/protect.h"
#include "script/records.h"
#include "script/special_events.h"
#include "script/user_timers.h"

namespace vanta::app {

void WireCommandLines() {
  GetInstanceHooks().execute_command_line = [](std::string_view line) { commands::ExecuteCommandLine(line); };
}

void InstallProgramWiring() {
  output::InstallDisplayPort();     // what sessions show goes through ShowText
  config::InstallFileProblemReports();  // damage the INI reader passed over is said in the server window
  dispatch::InstallDispatcher();    // server lines go through the line dispatcher
  commands::InstallCommandHooks();  // reconnects run as typed lines; nick lists and the cipher for commands
  dispatch::InstallAddressBook();   // every user line feeds the session's address book
  commands::InstallBanLookups();    // "/ban nick" of an unknown address bans when USERHOST tells it
  dispatch::InstallWatchLists();    // ignore, black list, auto-op/voice, talk alerts, notify
  // The black list's script runs through the interpreter, in the channel window.
  dispatch::GetWatchListHooks().run_script = [](int window, std::string_view script, std::string_view arguments,
                                                int channel_window) {
    script::RunRequest r;
    r.window = window;
    r.script = script;
    r.arguments = arguments;
    r.channel_window = channel_window;
    return script::RunScript(r);
  };
  commands::InstallWatchListCommands();  // "/ignore ", "/notify " and the other list commands
  commands::InstallUserDataCommands();   // "/setuser...", "/addressbook", "/dns", "/_note ", "/_set ", "/debug "
  script::InstallLoadCommand();          // "/load ": skins and script packages
  // "/reloadoptions" loads the alias list again.
  commands::GetCommandHooks().names_alias = [](std::string_view line) { return script::NamesAlias(line); };
  commands::GetCommandHooks().reload_aliases = [] {
    script::MarkDirty(script::RecordKind::kAlias);
    (void)script::Aliases();
  };
  commands::InstallFileCommands();  // "/writetofile", "/writetortf", "/logging", "/locking"
  commands::InstallMacroCommand();  // "/macro ": the macro recorder and player
  commands::InstallSystemCommands();  // programs and documents, shutdown, message boxes, blocked files
  commands::InstallMediaCommands();   // the sound player's list and the sound manager
  commands::InstallDccWords();        // the DCC and plug-in words, until those subsystems bind their own
  dcc::InstallOfferHandler();         // DCC offers peers send: checked and shown, no longer raw
  InstallProfileSwitcher();           // "/switch"
  commands::InstallPageCommands();  // "/preferences", the colour choosers, the font words a terminal lacks
  commands::InstallChannelPageCommands();  // "/control", "/banlist", "/nickmode" and the other pages
  WireCommandLines();               // "-e" lines and the hand-over run as command lines
  script::InstallProgramHost();     // scripts run in the program's windows; the script commands
  script::InstallRecordCommands();  // "/_alias ", "/_event ", "/_alarm ", "/_spevent "
  script::InstallProtectedScripts();  // protected script files read with their password; "/protect", "/deprotect"
  script::InstallEditorCommands();    // "/aliaseditor", "/eventeditor", "/speventeditor", "/alarmeditor"
  // Script packages from "-s" and from other instances.
  GetInstanceHooks().install_package = [](std::string_view file) { script::InstallPackage(file); };
  // Slash lines no command takes: typed aliases. One listener however often the wiring runs; it stays
  // for the life of the process (no subscription object whose exit-time destructor could outlive
  // the list).
  static commands::AliasExpanders::Id typed_aliases = 0;
  commands::AliasExpanders& aliases = commands::Aliases();
  if (typed_aliases != 0) aliases.Remove(typed_aliases);
  typed_aliases =
      aliases.Add([](std::string& line, int server_window) { return script::ExpandAlias(line, server_window); });
  // "/help" lists the aliases with their descriptions (one listener, as above).
  static commands::HelpSources::Id alias_help = 0;
  if (alias_help != 0) commands::ExtraHelp().Remove(alias_help);
  alias_help = commands::ExtraHelp().Add([](std::vector<commands::HelpWord>& out) { script::AliasHelp(out); });
  // Server lines: the user's events, at their place in the dispatcher's pipeline (one listener, as
  // for the aliases).
  static uint64_t events = 0;
  auto& event_stage = dispatch::Listeners().events;
  if (events != 0) event_stage.Remove(events);
  events = event_stage.Add(
      [](int server_window, std::string_view line) { return script::MatchEvents(line, server_window) == 1; });
  // Special events run their scripts at every occasion; server windows get their 30-second and
  // alarm timers; "/timer" keeps the user timers.
  script::InstallSpecialEvents();
  commands::BindCommand("/timer", script::TimerCommand);
  output::InstallLogging();         // window logs: lines shown, automatic starts, the close note
  // First run and "LangInstall": the templates are assembled again from the language's halves.
  GetStartupHooks().reset_appearance = [] { output::ApplySkinAppearance(); };
}

}  // namespace vanta::app
