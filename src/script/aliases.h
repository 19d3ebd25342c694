// Typed aliases: a slash line whose first word names an alias becomes what the alias's script
// returns.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "commands/help.h"

namespace vanta::script {

// One round of alias expansion. Only a text starting with "/" is looked at, line by line (a line
// ends after its LF, or at the end of the text); a line whose first word (up to a space, CR, LF or the
// end) names an alias, without regard to case, is replaced by the value its script returns (nothing
// when it returns none), its line break included; the lines before and after it stay. Only the first
// such line is expanded. The script runs in `window` (the server window; -1 for DCC chats) with the
// whole line as its argument string ($0 the alias's name, $1 its first word), the active window as
// the window $channel names and the script file as $file.
// False, and the text unchanged, when no line names an alias or the alias has no script (or an
// empty one).
bool ExpandAlias(std::string& text, int window);

// Whether the first word of `line` (up to a space, CR, LF or the end) names an alias of the list,
// without regard to case.
bool NamesAlias(std::string_view line);

// The aliases of the list with their descriptions, for "/help" (a source of commands::ExtraHelp).
// A description that starts with the alias's own name has it taken off.
void AliasHelp(std::vector<commands::HelpWord>& out);

}  // namespace vanta::script
