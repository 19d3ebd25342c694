// The terminal's mouse: the wheel scrolls the active window's text, and a double click in the text
// is the window's double-click occasion. Without mouse reporting the same occasions have keys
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

void Terminal::Impl::Mouse(const MouseEvent& m) {
  if (!overlays.empty()) return;  // a dialog on top takes keys only
  if (m.button == MouseEvent::kWheelUp || m.button == MouseEvent::kWheelDown) {
    if (m.press) {
      Scroll(m.button == MouseEvent::kWheelUp ? 3 : -3);
      Schedule();
    }
    return;
  }
  if (!m.press || (m.button != MouseEvent::kLeft && m.button != MouseEvent::kMiddle)) return;
  const Rect& r = layout.text;
  const bool in_text = m.row >= r.y && m.row < r.y + r.h && m.column >= r.x && m.column < r.x + r.w;
  const uint32_t now = platform::Ticks();
  const bool second = in_text && last_press.button == m.button && last_press.row == m.row &&
                      std::abs(last_press.column - m.column) <= 1 && now - last_press.at <= kDoubleClickMs;
  if (second) {
    last_press = LastPress{};  // a third press starts again
    RaiseDoubleClick(m.button == MouseEvent::kMiddle);
    Schedule();
    return;
  }
  last_press = in_text ? LastPress{m.button, m.column, m.row, now} : LastPress{};
}

}  // namespace vanta::ui
