// The script commands of the command interpreter: "/firescript ", "/killscripts", "/define ",
// "/undefine ", "/destroystaticvariable ", "// " and "/eval ". Each takes the decoded line (ending in CR LF), the server
// window and the context window, and answers handled (1) or not handled (0).
#pragma once
#include <string_view>

namespace vanta::script {

// "/firescript NAME MODE ARGS": MODE 0 runs the script file NAME (kind 0) at once in the context window
// with ARGS (the fourth word on) as its argument string; another MODE runs it once, MODE milliseconds
// later, if that window is still there (at most 100 such runs wait at a time; more are dropped).
int FireScriptCommand(std::string_view line, int server_window, int context_window);
// "/killscripts": every run in progress stops before its next statement, and so does every alias a
// run in progress has started (the chain of runs the alias belongs to).
int KillScriptsCommand(std::string_view line, int server_window, int context_window);
// "/define NAME VALUE", "/undefine NAME": the global macro table. A "/define" of a new name while the
// table is full is refused with a message.
int DefineCommand(std::string_view line, int server_window, int context_window);
int UndefineCommand(std::string_view line, int server_window, int context_window);
// "/destroystaticvariable NAME": removes a static variable of the server window's session.
int DestroyStaticCommand(std::string_view line, int server_window, int context_window);

// "// TEXT", "/eval TEXT": TEXT ("|||" standing for a line break) runs as a script in the context of
// the server window, with the context window as its channel window; what the script returns replaces
// the context window's input line. A script that returns nothing leaves the input line as it is (a
// timer's "/eval" must not wipe what the user is typing). Not handled in a DCC chat.
int EvalCommand(std::string_view line, int server_window, int context_window);

// Delayed "/firescript" runs waiting now.
int PendingDelayedScripts();

}  // namespace vanta::script
