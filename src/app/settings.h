// The preferences start-up reads ("pref.ini").
#pragma once
#include "config/setting.h"

namespace vanta::app::settings {

using config::IntSetting;
using config::TextSetting;

inline constexpr IntSetting kFirstTime{"General", "FirstTime", 1};
inline constexpr IntSetting kUnicodeApproach{"General", "UnicodeApproach", 0};
inline constexpr IntSetting kLangInstall{"General", "LangInstall", 0};
inline constexpr TextSetting kDefaultArguments{"MoreOptions", "DefaultArgs", ""};  // option table

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {&kFirstTime, &kUnicodeApproach, &kLangInstall};
inline constexpr const TextSetting* kTexts[] = {&kDefaultArguments};
inline constexpr config::SettingList kAll{kInts, kTexts};

}  // namespace vanta::app::settings
