// How the layers below the output subsystem show a line of text in a window: a connection's
// progress and failures, the send queue's warnings, a window that could not be made. The output
// subsystem installs its ShowText here at start-up (output::InstallDisplayPort), before any other
// thread runs; until then such lines go nowhere. Any thread may show a line.
#pragma once
#include <cstdint>
#include <string_view>

namespace vanta::core {

// Shows `text` in `window` in `colour` (0x00BBGGRR), as output::ShowText(window, text, -1, colour)
// does: on the user-interface thread, returning once the line is appended.
using ShowLineFn = void (*)(int window, std::string_view text, uint32_t colour);

// Installs the way lines are shown; nullptr: they go nowhere.
void SetDisplayPort(ShowLineFn show);
bool HasDisplayPort();
void ShowLine(int window, std::string_view text, uint32_t colour);

}  // namespace vanta::core
