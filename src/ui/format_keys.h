// The keys that type formatting codes into the input line: each action of the keymap inserts the
// code the program's own templates use for that style, so a line typed with them looks the same in
// the window as the program's own lines do.
#pragma once
#include <string_view>

namespace vanta::ui {

struct FormatKey {
  std::string_view action;  // the keymap's action ("@insert-bold")
  char code;                // the byte it inserts
};

// Reverse has no code of its own in the templates: it inserts 0x16, the byte other clients send
// for reverse (shown here as italic, as the templates use it).
inline constexpr FormatKey kFormatKeys[] = {
    {"@insert-bold", '\x02'},      {"@insert-colour", '\x03'},  {"@insert-italic", '\x16'},
    {"@insert-underline", '\x1F'}, {"@insert-reverse", '\x16'}, {"@insert-plain", '\x0F'},
};

}  // namespace vanta::ui
