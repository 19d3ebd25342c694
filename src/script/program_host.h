// The script engine's host in the running program: the one place where the engine meets the window
// table, the command interpreter, text output, the settings and the user-interface loop. Start-up
// installs it once, before worker threads run.
#pragma once

namespace vanta::script {

// Installs the program's host and binds the script commands ("/firescript ", "/killscripts ",
// "/define ", "/undefine ", "/destroystaticvariable ") to the command interpreter.
void InstallProgramHost();

}  // namespace vanta::script
