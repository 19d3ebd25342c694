/*
 * Shows a page model either by opening it in the front end or, where that fails, as text lines in
 * a window or a single message box. Front-end and model calls are wrapped in the UI loop's
 * CallSync.
 */
#include "commands/page_view.h"

#include <string>
#include <vector>

#include "commands/outgoing.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

namespace vanta::commands {

bool OpenPage(const std::shared_ptr<core::PageModel>& page) {
  // Headless runs never reach the front end, so callers fall back to text.
  if (core::Headless()) return false;
  bool opened = false;
  platform::UiLoop::Get().CallSync([&] { opened = core::Current().OpenPage(page); });
  return opened;
}

namespace {

// Info lines in `window` (else `fallback`); with neither window valid, one message box holding them.
void ShowText(const std::vector<std::string>& lines, int window, int fallback) {
  auto& table = sessions::WindowTable::Get();
  if (table.Valid(window) || table.Valid(fallback)) {
    const uint32_t colour = config::Colours().info;
    for (const std::string& l : lines) Report(window, fallback, l, colour);
    return;
  }
  std::string text;
  // Joins the lines with newlines and puts none before the first, so {"a", "b"} gives "a\nb".
  for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
  platform::UiLoop::Get().CallSync([&] { core::Current().MessageBox("VantaIRC", text); });
}

}  // namespace

void ShowPage(const std::shared_ptr<core::PageModel>& page, int window, int fallback, bool with_fields,
              std::string_view how) {
  if (OpenPage(page)) return;
  std::vector<std::string> lines;
  // The text is built inside CallSync because the model is only read there. `how` is appended
  // after the page's own lines.
  platform::UiLoop::Get().CallSync([&] { lines = core::PageAsText(*page, with_fields); });
  if (!how.empty()) lines.emplace_back(how);
  ShowText(lines, window, fallback);
}

}  // namespace vanta::commands
