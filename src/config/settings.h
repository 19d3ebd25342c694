// The preferences the settings layer reads itself ("pref.ini"): the status colours, the folders and
// the nick prefix.
#pragma once
#include "config/setting.h"

namespace vanta::config::settings {

inline constexpr IntSetting kInfoColour{"Metrics", "InfColor", 0};
inline constexpr IntSetting kOkColour{"Metrics", "OkkColor", 16711680};
inline constexpr IntSetting kErrorColour{"Metrics", "ErrColor", 255};
inline constexpr IntSetting kServerTextColour{"Metrics", "ServerText", 0};

inline constexpr TextSetting kFilesDir{"General", "FilesDir", "FILES"};
inline constexpr TextSetting kSoundDir{"General", "SoundDir", "SOUND"};
inline constexpr TextSetting kLogDir{"General", "LogDir", "FILES", 1000, "LOG"};
inline constexpr TextSetting kNickPrefix{"General", "NickPrefix", "", 100};

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {&kInfoColour, &kOkColour, &kErrorColour, &kServerTextColour};
inline constexpr const TextSetting* kTexts[] = {&kFilesDir, &kSoundDir, &kLogDir, &kNickPrefix};
inline constexpr SettingList kAll{kInts, kTexts};

}  // namespace vanta::config::settings
