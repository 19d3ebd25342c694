// Files. Filled by the system families; until then no name is recognised and no stream is open.
#include "script/functions/family.h"

namespace vanta::script {

std::span<const FunctionEntry> FileFunctions() { return {}; }

bool WriteScriptStream(uint32_t, std::string_view) { return false; }

}  // namespace vanta::script
