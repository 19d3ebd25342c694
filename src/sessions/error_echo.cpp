#include "sessions/error_echo.h"

#include <string>

#include "core/display_port.h"
#include "core/frontend.h"
#include "sessions/window_table.h"

namespace vanta::sessions {

void ShowConnectionError(int n, std::string_view text, uint32_t colour) {
  core::ShowLine(n, text, colour);
  if (core::Headless()) return;
  auto& table = WindowTable::Get();
  const int active = table.Active();
  if (active == n || !table.Valid(active) || !table.Valid(n)) return;
  if (table.OwningServer(active) == n) {
    core::ShowLine(active, text, colour);
    return;
  }
  auto slot = table.Slot(n);
  if (!slot) return;
  core::ShowLine(active, "[" + slot->Name() + "] " + std::string(text), colour);
}

}  // namespace vanta::sessions
