// The preferences the connections, the send queue and the window table read ("pref.ini").
#pragma once
#include "config/setting.h"

namespace vanta::sessions::settings {

using config::IntSetting;
using config::TextSetting;

// Connections.
inline constexpr TextSetting kMaxReconnect{"MoreOptions", "MaxReconnect", "5"};  // read as text, then atoi
// Zero by default, like the other integers of this group. AutoIdent is the only one before the
// quit message that starts at 1.
inline constexpr IntSetting kBeepConnect{"General", "BeepConnect", 0};
inline constexpr TextSetting kBeepConnectFile{"General", "BeepConnectFile", ""};
inline constexpr IntSetting kBeepDisconnect{"General", "BeepDisconnect", 0};
inline constexpr TextSetting kBeepDisconnectFile{"General", "BeepDisConnectFile", ""};
inline constexpr TextSetting kLocalBind{"General", "LocalBind", ""};
inline constexpr IntSetting kProxyEnabled{"Proxy", "Enabled", 0};
inline constexpr IntSetting kProxyConnect{"Proxy", "Connect", 0};
inline constexpr IntSetting kProxyIp{"Proxy", "IP", 0};
inline constexpr IntSetting kDisconnectDestroy{"General", "DisconnectDestroy", 0};
inline constexpr IntSetting kAutoIdent{"General", "AutoIdent", 1};
// The quit message of a disconnect; a fresh profile's seed carries the program's banner.
inline constexpr TextSetting kQuitMessage{"General", "QuitMsg", "[=- VantaIRC -=] Bye", 1000,
                                          "VantaIRC 6 for Linux - the chat client that keeps you talking"};
inline constexpr TextSetting kMyIp{"MoreOptions", "MyIP", ""};
inline constexpr TextSetting kMyNotifyIp{"MoreOptions", "MyNotifyIP", ""};
inline constexpr TextSetting kMyNotifyIp6{"MoreOptions", "MyNotifyIP6", ""};
inline constexpr TextSetting kUpnpIp{"General", "UPnPIP", "", 100};
inline constexpr IntSetting kUseSsl3{"General", "UseSSL3", 1};

// The server list: the profile's defaults for new records, and the record the connect page showed last.
inline constexpr TextSetting kDefaultNick{"General", "DefaultNick", "MyNick"};
// The .invalid top-level domain is reserved and never resolves, so this default cannot reach a
// real mailbox.
inline constexpr TextSetting kDefaultMail{"General", "DefaultMail", "user@example.invalid"};
inline constexpr TextSetting kDefaultName{"General", "DefaultName", "VantaIRC User"};
inline constexpr TextSetting kMyMail{"General", "MyMail", ""};
// Empty by default, while a fresh profile is seeded with "Local test network". The quit message
// above is split the same way.
inline constexpr TextSetting kLastSelectedServer{"General", "LastSelectedServer", "", 100, "Local test network"};
inline constexpr IntSetting kLastSelectedServerNumber{"General", "LastSelectedServerNumber", 0};
inline constexpr TextSetting kLastSelectedServerGroup{"General", "LastSelectedServerGroup", "", 100};

// The connection watch, in seconds.
inline constexpr IntSetting kRegisterTimeout{"MoreOptions", "RegisterTimeout", 60};
// 180 seconds is three times PingIdle's 60.
inline constexpr IntSetting kPingTimeout{"MoreOptions", "PingTimeout", 180};
inline constexpr IntSetting kPingIdle{"MoreOptions", "PingIdle", 60};
inline constexpr IntSetting kReconnectResetAfter{"MoreOptions", "ReconnectResetAfter", 60};
// 300 seconds, i.e. five minutes.
inline constexpr IntSetting kReconnectDelayMax{"MoreOptions", "ReconnectDelayMax", 300};

// The send queue.
inline constexpr IntSetting kSendStallTimeout{"MoreOptions", "SendStallTimeout", 120};
// Stored as text like MaxReconnect: the default "100" becomes 100 through atoi. A fresh profile is
// seeded with "500" instead.
inline constexpr TextSetting kFloodDelay{"MoreOptions", "FloodDelay", "100", 1000, "500"};  // read as text, then atoi

// The window table.
inline constexpr IntSetting kAutoLogServer{"MoreOptions", "AutoLogServer", 0};
inline constexpr IntSetting kAutoLogChannel{"MoreOptions", "AutoLogChannel", 0};
inline constexpr IntSetting kAutoLogQuery{"MoreOptions", "AutoLogQuery", 0};
inline constexpr IntSetting kAutoLogDcc{"MoreOptions", "AutoLogDCC", 0};
inline constexpr IntSetting kAutoSavePosition{"Appearance", "AUTOSAVEPOS", 1};

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {
    &kBeepConnect,       &kBeepDisconnect,    &kProxyEnabled,     &kProxyConnect,       &kProxyIp,
    &kDisconnectDestroy, &kAutoIdent,         &kUseSsl3,          &kRegisterTimeout,    &kPingTimeout,
    &kPingIdle,          &kReconnectResetAfter, &kReconnectDelayMax, &kSendStallTimeout, &kAutoLogServer,
    &kAutoLogChannel,    &kAutoLogQuery,      &kAutoLogDcc,       &kAutoSavePosition,
    &kLastSelectedServerNumber};
// Twenty integer and sixteen text entries, one for each declaration. A setting declared above but
// not listed in kInts or kTexts is not seen by the settings test.
inline constexpr const TextSetting* kTexts[] = {
    &kMaxReconnect, &kBeepConnectFile, &kBeepDisconnectFile, &kLocalBind, &kQuitMessage, &kMyIp,
    &kMyNotifyIp,   &kMyNotifyIp6,     &kUpnpIp,             &kFloodDelay, &kDefaultNick, &kDefaultMail,
    &kDefaultName,  &kMyMail,          &kLastSelectedServer, &kLastSelectedServerGroup};
// Hands both arrays on together as one list.
inline constexpr config::SettingList kAll{kInts, kTexts};

}  // namespace vanta::sessions::settings
