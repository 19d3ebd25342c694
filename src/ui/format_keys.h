// The keys that type formatting codes into the input line: each action of the keymap inserts the
// code of its style, in the table of codes the program sends.
#pragma once
#include <string_view>

namespace vanta::ui {

struct FormatKey {
  std::string_view action;  // the keymap's action ("@insert-bold")
  char own;                 // the byte the program's own templates use for the style
  char common;              // the byte other IRC clients send for it ("Appearance"/"CommonCodes")
};

// With "CommonCodes" on, a typed line carries the codes other clients read (italic 0x1D, reverse
// 0x16), and its echo is shown through the same translation as received text. Without it, the keys
// type the templates' codes; the templates have no reverse, so reverse types 0x16, their italic.
inline constexpr FormatKey kFormatKeys[] = {
    {"@insert-bold", '\x02', '\x02'},      {"@insert-colour", '\x03', '\x03'},  {"@insert-italic", '\x16', '\x1D'},
    {"@insert-underline", '\x1F', '\x1F'}, {"@insert-reverse", '\x16', '\x16'}, {"@insert-plain", '\x0F', '\x0F'},
};

}  // namespace vanta::ui
