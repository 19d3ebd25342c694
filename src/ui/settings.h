// The preferences the front ends read (option table entries).
#pragma once
#include "config/setting.h"

namespace vanta::ui::settings {

using config::IntSetting;
using config::TextSetting;

// Nick completion's prefix and suffix.
inline constexpr TextSetting kQuickCompletePrefix{"General", "QuickCompleteS", "", 100};
inline constexpr TextSetting kQuickCompleteSuffix{"General", "QuickCompleteT", "", 100};

// The nick list's and the input line's colours (0x00BBGGRR). Black text on white is the terminal's
// own colours.
inline constexpr IntSetting kListText{"Metrics", "ListFG", 0};
inline constexpr IntSetting kListBackground{"Metrics", "ListBG", 16777215};
inline constexpr IntSetting kInputText{"Metrics", "InputFG", 0};
inline constexpr IntSetting kInputBackground{"Metrics", "InputBG", 16777215};

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {&kListText, &kListBackground, &kInputText, &kInputBackground};
inline constexpr const TextSetting* kTexts[] = {&kQuickCompletePrefix, &kQuickCompleteSuffix};
inline constexpr config::SettingList kAll{kInts, kTexts};

}  // namespace vanta::ui::settings
