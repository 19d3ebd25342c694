// The preferences the front ends read (option table entries).
#pragma once
#include "config/setting.h"

namespace vanta::ui::settings {

using config::TextSetting;

// Nick completion's prefix and suffix.
inline constexpr TextSetting kQuickCompletePrefix{"General", "QuickCompleteS", "", 100};
inline constexpr TextSetting kQuickCompleteSuffix{"General", "QuickCompleteT", "", 100};

// Every declaration above, for the settings test.
inline constexpr const TextSetting* kTexts[] = {&kQuickCompletePrefix, &kQuickCompleteSuffix};
inline constexpr config::SettingList kAll{{}, kTexts};

}  // namespace vanta::ui::settings
