// Identifiers ($nick, $channel, $server, the clock and the others): replaced in every statement line
// just before it is recognised. At each "$" the identifiers are tried in a fixed order, each as a
// prefix without regard to case ("$nickname" is the nick followed by "name"). Text values are quoted
// on statement lines and bare on command lines (lines starting with "/" or "\"), and escaped, so a
// window name or an argument can never become a call, a reference or another identifier. A run
// without a window leaves the identifiers that need one as written. "$snick" and "$ssnick" read the
// nick list selection the front end keeps (core::FrontEnd::SelectedNick; none in the headless and stdio front ends);
// "$crashnum" and "$mcrashnum" are 0, since a fault is not survived (platform/crash_report.h).
#pragma once
#include <string>

namespace vanta::script {

class ScriptContext;

// Replaces the identifiers of a statement line in place. Lines without "$" cost nothing. The clock
// is read once per line.
void SubstituteIdentifiers(ScriptContext& ctx, std::string& line);

}  // namespace vanta::script
