// The preferences the script engine reads ("pref.ini"), re-read when the file changes.
#pragma once
#include "config/setting.h"
#include "dispatch/settings.h"

namespace vanta::script::settings {

using config::IntSetting;

inline constexpr IntSetting kFloodDelay{"MoreOptions", "FloodDelay", 100, 500};
inline constexpr IntSetting kShowDebugger{"General", "ShowDebugger", 0};
inline constexpr IntSetting kHiliteSpace{"MoreOptions", "HiliteSpace", 1};
// 1: a half-operator ("%") counts as an operator where events test the own standing in a channel.
inline constexpr IntSetting kExtNicks{"General", "ExtNicks", 0};
// The ban-mask form DefaultBanFromMask( uses, the one "/ban" uses (declared with the ban masks).
using dispatch::settings::kBanType;

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {&kFloodDelay, &kShowDebugger, &kHiliteSpace, &kExtNicks};
inline constexpr config::SettingList kAll{kInts, {}};

}  // namespace vanta::script::settings
