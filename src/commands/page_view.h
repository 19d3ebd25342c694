// Showing a page (core/page.h) from a command: the front end opens it where it has pages; elsewhere
// (headless, stdio) its text lines go to a window, followed by the commands that change what it holds.
// Both may be called from any thread: the front end and the model are only reached on the
// user-interface thread.
#pragma once
#include <memory>
#include <string_view>

#include "core/page.h"

namespace vanta::commands {

// Opens the page in the front end; false when the front end has no pages (headless, stdio).
bool OpenPage(const std::shared_ptr<core::PageModel>& page);

// The page, or where the front end has none, core::PageAsText(page, with_fields) shown as info lines
// in `window` (else `fallback`), then `how` when it is not empty. With neither window valid the text
// comes as one message box.
void ShowPage(const std::shared_ptr<core::PageModel>& page, int window, int fallback, bool with_fields,
              std::string_view how);

}  // namespace vanta::commands
