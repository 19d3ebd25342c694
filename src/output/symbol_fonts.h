// The symbol fonts of "symbol.dat": 60-byte font records one after another, slot 0 first. The
// templates' markers are characters of these fonts (0x12 c 0x12 draws c in slot 0, 0x12 0x12 c 0x12
// in slot 1), so a front end can draw them as the characters they stand for.
#pragma once
#include "output/text_view.h"

namespace vanta::output {

// The font of a slot; its face is empty when the file holds no record there (or no file is there).
// The file is read again only when the profile's path to it changes. Any thread.
FontSpec SymbolFont(int slot);

}  // namespace vanta::output
