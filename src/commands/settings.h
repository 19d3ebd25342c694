// The preferences typed lines and commands read ("pref.ini"). The ones read with config::Cached are
// entries of the option table, and their defaults are the table's.
#pragma once
#include "config/setting.h"
#include "sessions/settings.h"

namespace vanta::commands::settings {

using config::IntSetting;
using config::TextSetting;

// Option table.
inline constexpr TextSetting kQuitMessage{"General", "QuitMsg",
                                          "VantaIRC 6 for Linux - the chat client that keeps you talking"};
inline constexpr IntSetting kFormatWhois{"Appearance", "FormatWhois", 0};
inline constexpr TextSetting kPrefix{"MoreOptions", "Prefix", ""};
inline constexpr IntSetting kKeyPressAway{"General", "KeyPressAway", 0};
// "/macro *name": 1 plays the macro with its recorded timing, 0 at once.
inline constexpr IntSetting kMacroReal{"General", "MacroReal", 1};

// Read from the file. "/shutdownwindows" may power the computer off or restart it only when this is 1
// (and the user says yes each time): a script that remote text reached must not be able to.
inline constexpr IntSetting kAllowShutdownWindows{"MoreOptions", "AllowShutdownWindows", 0};

// Read from the file: what "/server" uses without a server window (the server list's defaults).
using sessions::settings::kDefaultMail;
using sessions::settings::kDefaultName;
using sessions::settings::kDefaultNick;

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {&kFormatWhois, &kKeyPressAway, &kMacroReal, &kAllowShutdownWindows};
inline constexpr const TextSetting* kTexts[] = {&kQuitMessage, &kPrefix};
inline constexpr config::SettingList kAll{kInts, kTexts};

}  // namespace vanta::commands::settings
