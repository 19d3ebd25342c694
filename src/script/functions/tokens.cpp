// Tokens. Filled with the token functions; until then no name is recognised.
#include "script/functions/family.h"

namespace vanta::script {

std::span<const FunctionEntry> TokenFunctions() { return {}; }

}  // namespace vanta::script
