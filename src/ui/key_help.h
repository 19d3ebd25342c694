// The keys of the terminal front end as the local help ("/help") lists them: every entry of the
// keymap (ui/accelerators.h), the accelerator tables first, then the built-in keys of the input line
// and of each kind of dialog, keys doing the same thing on one line.
#pragma once
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "ui/accelerators.h"

namespace vanta::ui {

// What an action of the keymap ("@redraw") does, in a few words; "" for a name that is no action.
std::string_view ActionHelp(std::string_view action);

// The name of a built-in binding's key as the help shows it ("Ctrl+A", "Shift+Y", "any character").
std::string BindingKeyName(const KeyBinding& binding);

// The help's lines for the keys of `accelerators` and the built-in keys.
std::vector<core::FrontEnd::KeyHelpLine> DescribeKeys(const Accelerators& accelerators);

}  // namespace vanta::ui
