// Clicks in the terminal's text: a double click in the text is the active window's double-click
// occasion. Without mouse reporting the same occasions have keys
// (@double-click, @middle-double-click; F6 and Shift+F6 by default).
#include <cstdlib>

#include "core/special_occasions.h"
#include "platform/clock.h"
#include "sessions/window_table.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

void RaiseDoubleClick(bool middle) {
  auto& table = sessions::WindowTable::Get();
  const int a = table.Active();
  auto slot = table.Slot(a);
  if (!slot) return;
  core::RaiseSpecial(middle ? "WindowMiddleDoubleClick" : "WindowDoubleClick", a, slot->Name());
}

void Terminal::Impl::TextClick(const MouseEvent& m) {
  if (!m.press || (m.button != MouseEvent::kLeft && m.button != MouseEvent::kMiddle)) return;
  const uint32_t now = platform::Ticks();
  const int button = static_cast<int>(m.button);
  const bool second = last_press.button == button && last_press.y == m.y && std::abs(last_press.x - m.x) <= 1 &&
                      now - last_press.at <= kDoubleClickMs;
  if (second) {
    last_press = LastPress{};  // a third press starts again
    RaiseDoubleClick(m.button == MouseEvent::kMiddle);
    Schedule();
    return;
  }
  last_press = LastPress{button, m.x, m.y, now};
}

}  // namespace vanta::ui
