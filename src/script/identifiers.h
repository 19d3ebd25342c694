// Identifiers ($nick, $channel, $mynick, the clock and the others): replaced in every statement line
// just before it is recognised.
#pragma once
#include <string>

namespace vanta::script {

class ScriptContext;

// Replaces the identifiers of a statement line in place. Lines without "$" cost nothing.
void SubstituteIdentifiers(ScriptContext& ctx, std::string& line);

}  // namespace vanta::script
