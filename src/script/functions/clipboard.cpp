// The clipboard. Filled by the system families; until then no name is recognised.
#include "script/functions/family.h"

namespace vanta::script {

std::span<const FunctionEntry> ClipboardFunctions() { return {}; }

}  // namespace vanta::script
