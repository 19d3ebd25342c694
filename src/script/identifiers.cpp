#include "script/identifiers.h"

#include "script/context.h"

namespace vanta::script {

// The vocabulary of identifiers lives with the script storage; until it is filled in, every "$" form
// that reaches a statement line stays as written.
void SubstituteIdentifiers(ScriptContext&, std::string&) {}

}  // namespace vanta::script
