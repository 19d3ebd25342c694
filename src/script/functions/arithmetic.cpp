// Arithmetic. Filled with the number functions; until then no name is recognised.
#include "script/functions/family.h"

namespace vanta::script {

std::span<const FunctionEntry> ArithmeticFunctions() { return {}; }

}  // namespace vanta::script
