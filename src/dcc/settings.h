// The preferences the DCC subsystem reads ("pref.ini"). Both are entries of the option table, read
// with config::Cached; their defaults are the table's.
#pragma once
#include "config/setting.h"

namespace vanta::dcc::settings {

using config::IntSetting;
using config::TextSetting;

// 0: chat, game and conference offers are dropped without a word.
inline constexpr IntSetting kAutoChat{"MoreOptions", "AutoChat", 1};
// 0: voice call offers are dropped without a word.
inline constexpr IntSetting kAutoVoice{"MoreOptions", "AutoVoice", 1};

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {&kAutoChat, &kAutoVoice};
inline constexpr config::SettingList kAll{kInts, {}};

}  // namespace vanta::dcc::settings
