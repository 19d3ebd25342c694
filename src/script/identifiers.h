// Identifiers ($nick, $channel, $server, the clock and the others): replaced in every statement line
// just before it is recognised. At each "$" the identifiers are tried in a fixed order, each as a
// prefix without regard to case ("$nickname" is the nick followed by "name"). Text values are quoted
// on statement lines and bare on command lines (lines starting with "/" or "\"), and escaped, so a
// window name or an argument can never become a call, a reference or another identifier. A run
// without a window leaves the identifiers that need one as written, and so is every identifier whose
// source the program does not have yet ($snick, $ssnick, $apparative, $crashnum, $mcrashnum).
#pragma once
#include <string>

namespace vanta::script {

class ScriptContext;

// Replaces the identifiers of a statement line in place. Lines without "$" cost nothing. The clock
// is read once per line.
void SubstituteIdentifiers(ScriptContext& ctx, std::string& line);

}  // namespace vanta::script
