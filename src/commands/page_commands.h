// The commands that open the preferences and the colour choosers, and those that a terminal has no
// use for (the font choosers, the router page):
//   "/preferences"                        the preferences page (config/preferences_page.h); without
//                                         pages: its pages as text and how to change a value
//   "/preferences <section or page>"      the settings of one page as "Section/Key = value" lines
//   "/preferences <section> <key>"        one setting
//   "/preferences <section> <key> <value>"  stores the value ("" for an empty text) and loads the
//                                         cached copy again, as the page's Save does
//   "/set [name [value]]", "/set -clear|-default name"
//                                         the same for one option named "Section/Key" (or by its key
//                                         alone where that is unique): alone every option, a word
//                                         the options whose name holds it
//   "/tcolor", "/color", "/lbfgcolor", "/lbbgcolor", "/infgcolor", "/inbgcolor"
//                                         a colour chooser over the palette for the toolbar, the text
//                                         background, the nick list's text and background, the input
//                                         line's text and background; with an argument (a palette
//                                         name, "#RRGGBB" or a decimal 0x00BBGGRR) the colour is set
//                                         at once
//   "/fgcolor"                            asks for the message prefix ("MoreOptions"/"Prefix"); with
//                                         an argument it is set at once
//   "/font", "/ffont", "/lbfont", "/tabfont", "/bfont", "/ifont", "/ipconfig"
//                                         say that a terminal has no fonts and no router page
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vanta::commands {

// A colour as the colour commands take it: a palette name ("red"), "#RRGGBB", or a decimal
// 0x00BBGGRR value up to 16777215. nullopt for anything else.
std::optional<uint32_t> ParseColourArgument(std::string_view text);

// Binds the words above to the command interpreter.
void InstallPageCommands();

}  // namespace vanta::commands
