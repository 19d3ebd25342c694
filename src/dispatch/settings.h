// The preferences the dispatcher, registration and the numerics read ("pref.ini"). The ones read
// with config::Cached are entries of the option table, and their defaults are the table's.
#pragma once
#include "config/setting.h"

namespace vanta::dispatch::settings {

using config::IntSetting;
using config::TextSetting;

// The dispatcher (option table).
inline constexpr IntSetting kOnKickDestroy{"General", "OnKickDestroy", 0};
inline constexpr IntSetting kOnKickRejoin{"General", "OnKickRejoin", 0};
inline constexpr IntSetting kPirchNotice{"General", "PirchNotice", 1};
inline constexpr IntSetting kVircNotice{"General", "VircNotice", 1};
inline constexpr IntSetting kBeepNotice{"General", "BeepNotice", 0};
inline constexpr TextSetting kBeepNoticeFile{"General", "BeepNoticeFile", ""};
inline constexpr IntSetting kBeepPrivate{"General", "BeepPrivate", 0};
inline constexpr TextSetting kBeepPrivateFile{"General", "BeepPrivateFile", ""};
inline constexpr IntSetting kBeepInMessage{"General", "BeepInMsg", 0};
inline constexpr TextSetting kBeepInMessageFile{"General", "BeepInMsgFile", ""};
inline constexpr IntSetting kNoticeAll{"Appearance", "NOTICEALL", 1, 0};
inline constexpr IntSetting kHidePp{"Appearance", "HidePP", 1};
inline constexpr IntSetting kDisconnectDestroy{"General", "DisconnectDestroy", 0};
inline constexpr IntSetting kCloneJoin{"General", "CloneJoin", 1};
inline constexpr IntSetting kIgnoreF{"General", "IgnoreF", 0, 1};
inline constexpr IntSetting kWarnExtend{"General", "WarnExtend", 1};
inline constexpr IntSetting kAutoFavourites{"General", "AutoFav", 0};
inline constexpr IntSetting kReconnectJoin{"General", "ReconnectJoin", 1};
inline constexpr IntSetting kMaxUserWatch{"MoreOptions", "MaxUserWatch", 30};

// Read from the file.
inline constexpr IntSetting kCheckBlackListMessage{"General", "CheckBLMsg", 0};  // once per run
inline constexpr IntSetting kRawServer{"Appearance", "RAWSERVER", 0};
inline constexpr TextSetting kAlternateNick{"General", "AlternateNick", "", 100};
inline constexpr IntSetting kIsUnlocking{"DefaultEvents", "IsUnlocking", 0};
inline constexpr TextSetting kTopicSymbol{"General", "TSymbol", "\xb7"};
inline constexpr TextSetting kTempStartupChannel{"General", "TempStartupChannel", ""};
inline constexpr TextSetting kStartupChannel{"General", "StartupChannel", ""};
inline constexpr IntSetting kShowJoin{"General", "ShowJoin", 1};
inline constexpr IntSetting kShowLast{"General", "ShowLast", 1};
// The ban-mask form (dispatch/ban_mask.h) of "/ban", "/kb" and the scripts' DefaultBanFromMask(.
inline constexpr IntSetting kBanType{"General", "BanType", 9};
// The watch lists.
inline constexpr IntSetting kIgnoreIson{"General", "IgnoreISON", 0};
// The script run against a blacklisted user (lines joined by FF FF).
inline constexpr TextSetting kBlackListScript{
    "General", "BlackListScript", "", 10000,
    "/MODE $channel -o $nick\xff\xff/MODE $channel +b %DefaultBanFromMask(\"$0\")%\xff\xff/KICK $channel $nick :Black Listed"};

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {
    &kOnKickDestroy, &kOnKickRejoin,     &kPirchNotice, &kVircNotice,  &kBeepNotice,     &kBeepPrivate,
    &kBeepInMessage, &kNoticeAll,        &kHidePp,      &kDisconnectDestroy, &kCloneJoin, &kIgnoreF,
    &kWarnExtend,    &kAutoFavourites,   &kReconnectJoin, &kCheckBlackListMessage, &kRawServer,
    &kIsUnlocking,   &kShowJoin,         &kShowLast,    &kMaxUserWatch, &kIgnoreIson, &kBanType};
inline constexpr const TextSetting* kTexts[] = {&kBeepNoticeFile,     &kBeepPrivateFile, &kBeepInMessageFile,
                                                &kAlternateNick,      &kTopicSymbol,     &kTempStartupChannel,
                                                &kStartupChannel,     &kBlackListScript};
inline constexpr config::SettingList kAll{kInts, kTexts};

}  // namespace vanta::dispatch::settings
