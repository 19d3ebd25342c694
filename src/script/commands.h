// The script commands of the command interpreter: "/firescript ", "/killscripts", "/define ",
// "/undefine " and "/destroystaticvariable ". Each takes the decoded line (ending in CR LF), the server
// window and the context window, and answers handled (1) or not handled (0).
#pragma once
#include <string_view>

namespace vanta::script {

// "/firescript NAME MODE ARGS": MODE 0 runs the script file NAME (kind 0) at once in the context window
// with ARGS (the fourth word on) as its argument string; another MODE runs it once, MODE milliseconds
// later, if that window is still there (at most 100 such runs wait at a time; more are dropped).
int FireScriptCommand(std::string_view line, int server_window, int context_window);
// "/killscripts": every run in progress stops before its next statement.
int KillScriptsCommand(std::string_view line, int server_window, int context_window);
// "/define NAME VALUE", "/undefine NAME": the global macro table.
int DefineCommand(std::string_view line, int server_window, int context_window);
int UndefineCommand(std::string_view line, int server_window, int context_window);
// "/destroystaticvariable NAME": removes a static variable of the server window's session.
int DestroyStaticCommand(std::string_view line, int server_window, int context_window);

// Delayed "/firescript" runs waiting now.
int PendingDelayedScripts();

}  // namespace vanta::script
