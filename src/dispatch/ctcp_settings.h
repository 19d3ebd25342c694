// The preferences the CTCP stage reads ("pref.ini"). All are entries of the option table, read with
// config::Cached; their defaults are the table's.
#pragma once
#include "config/setting.h"

namespace vanta::dispatch::ctcp_settings {

using config::IntSetting;
using config::TextSetting;

inline constexpr IntSetting kAutoVersion{"MoreOptions", "AutoVersion", 1};
inline constexpr IntSetting kAutoClientinfo{"MoreOptions", "AutoClientinfo", 1};
inline constexpr IntSetting kAutoFinger{"MoreOptions", "AutoFinger", 1};
inline constexpr IntSetting kAutoPing{"MoreOptions", "AutoPing", 1};
inline constexpr IntSetting kAutoTime{"MoreOptions", "AutoTime", 1};
inline constexpr IntSetting kAutoFile{"MoreOptions", "AutoFile", 1};
inline constexpr TextSetting kIcqNumber{"MoreOptions", "ICQNumber", "", 100};
inline constexpr TextSetting kFingerMessage{"General", "FingerMsg", "Uh , finger ?"};
inline constexpr IntSetting kPlaySound{"General", "PlaySound", 1};

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {&kAutoVersion, &kAutoClientinfo, &kAutoFinger, &kAutoPing,
                                              &kAutoTime,    &kAutoFile,       &kPlaySound};
inline constexpr const TextSetting* kTexts[] = {&kIcqNumber, &kFingerMessage};
inline constexpr config::SettingList kAll{kInts, kTexts};

}  // namespace vanta::dispatch::ctcp_settings
