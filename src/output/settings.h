// The preferences text output, the appearance templates and logging read ("pref.ini").
#pragma once
#include "config/setting.h"

namespace vanta::output::settings {

using config::IntSetting;
using config::TextSetting;

// Text output (show_text).
inline constexpr IntSetting kTimeStamp{"MoreOptions", "TimeStamp", 0, 1};
inline constexpr TextSetting kTimeStampFormula{"MoreOptions", "TimeStampFormula",
                                               "$h031$h02$hour:$minute | $h02$h03$h07$h03$h07"};
inline constexpr IntSetting kEditBackground{"Metrics", "EditBG", 16777215};
inline constexpr IntSetting kAbsoluteBackground{"General", "AbsoluteBG", -1};
inline constexpr IntSetting kColorServer{"MoreOptions", "ColorServer", 1};
inline constexpr IntSetting kResetColour{"General", "ResetColor", 0};
inline constexpr IntSetting kMinutesBeforeClear{"General", "MinutesBeforeClear", 0};
// The scrollback of a window, in characters: a view that reaches it loses its oldest third. The
// default keeps at least 400,000 characters, 4,000 lines of 100 (ScrollbackLimit bounds it).
inline constexpr IntSetting kScrollbackChars{"General", "ScrollbackChars", 600000};
inline constexpr IntSetting kIntelligentNotification{"General", "AllowIntelligentNotification", 1};
inline constexpr TextSetting kImageView{"Metrics", "ImageView", ""};
// The background of a line someone addressed to the user ("nick: ..."), 0x00BBGGRR: yellow.
inline constexpr IntSetting kMentionBackground{"Metrics", "MentionBG", 65535};
// The "ignore this code" boxes, one bit each in the order of output::kIgnoreKeys (text_codes.h).
inline constexpr IntSetting kIgnoreCodes[] = {
    {"Appearance", "IgB0", 0}, {"Appearance", "IgI0", 0}, {"Appearance", "IgU0", 0}, {"Appearance", "IgS0", 0},
    {"Appearance", "IgK0", 0}, {"Appearance", "IgG0", 0}, {"Appearance", "IgD0", 0}, {"Appearance", "IgY0", 0},
    {"Appearance", "IgE0", 0}, {"Appearance", "IgT0", 0}, {"Appearance", "IgQ0", 0}, {"Appearance", "IgO0", 0},
    {"Appearance", "IgL0", 0}, {"Appearance", "IgR0", 0}};

// The appearance templates: read from whole sections (one file read for all of them).
inline constexpr TextSetting kPrefix{"MoreOptions", "Prefix", ""};
inline constexpr TextSetting kHilite{"MoreOptions", "Hilite", ""};
inline constexpr TextSetting kHiliteFormula{"MoreOptions", "HiliteFormula", "$h02$h04$h034,8%s$h02$h031,0"};
inline constexpr IntSetting kHiliteSpace{"MoreOptions", "HiliteSpace", 1};
inline constexpr IntSetting kSkinLv1{"Skins", "LV1", -1, 16777215};
inline constexpr IntSetting kSkinLv2{"Skins", "LV2", -1, 15790320};
inline constexpr IntSetting kSkinLv3{"Skins", "LV3", -1, 0};
inline constexpr IntSetting kSkinLv5{"Skins", "LV5", -1};
inline constexpr IntSetting kSkinLvi{"Skins", "cLVI", -1, 0};
inline constexpr TextSetting kSkinTimeStampFormula{"SkinAppear", "TimeStampFormula", "", 1000};

// Logging: the file name patterns of the automatic logs.
inline constexpr TextSetting kLogServerFile{"MoreOptions", "LogServerFile", "*.log"};
inline constexpr TextSetting kLogChannelFile{"MoreOptions", "LogChannelFile", "*.log"};
inline constexpr TextSetting kLogQueryFile{"MoreOptions", "LogQueryFile", "*.log"};
inline constexpr TextSetting kLogDccFile{"MoreOptions", "LogDCCFile", "dcc_*.log", 1000, "*.log"};
// The boxes of the logging dialog ("MoreLog" "201" to "206"), as the dialog shows them.
inline constexpr IntSetting kLogKeepCodes{"MoreLog", "201", 0};
inline constexpr IntSetting kLogTimePrefix{"MoreLog", "202", 1};
inline constexpr IntSetting kLogDatePrefix{"MoreLog", "203", 0};
inline constexpr IntSetting kLogWriteText{"MoreLog", "204", 1};
inline constexpr IntSetting kLogExpandDates{"MoreLog", "205", 0};
inline constexpr IntSetting kLogProtect{"MoreLog", "206", 0};
// An automatic log starts without the time prefix unless the box was saved checked.
inline constexpr IntSetting kAutoLogTimePrefix{"MoreLog", "202", 0};
// 1: a log file begun by the logging dialog or "/logging" starts with the UTF-8 byte order mark.
inline constexpr IntSetting kLogByteOrderMark{"MoreOptions", "LogByteOrderMark", 0};
// 1: formatting codes in text received from servers and peers are read as other IRC clients send
// them (0x1D italic, 0x1E strikethrough, 0x11 monospace, 0x16 reverse) and turned into this
// program's own codes; 0: received text uses the program's own table, as its templates do.
inline constexpr IntSetting kCommonCodes{"Appearance", "CommonCodes", 1};

// Every declaration above, for the settings test.
inline constexpr const IntSetting* kInts[] = {
    &kTimeStamp,     &kEditBackground, &kAbsoluteBackground, &kColorServer,   &kResetColour,
    &kMinutesBeforeClear, &kScrollbackChars, &kIntelligentNotification, &kIgnoreCodes[0], &kIgnoreCodes[1], &kIgnoreCodes[2],
    &kIgnoreCodes[3], &kIgnoreCodes[4], &kIgnoreCodes[5], &kIgnoreCodes[6], &kIgnoreCodes[7],
    &kIgnoreCodes[8], &kIgnoreCodes[9], &kIgnoreCodes[10], &kIgnoreCodes[11], &kIgnoreCodes[12],
    &kIgnoreCodes[13], &kHiliteSpace,  &kSkinLv1,  &kSkinLv2, &kSkinLv3,
    &kSkinLv5,       &kSkinLvi,        &kLogKeepCodes, &kLogTimePrefix, &kLogDatePrefix,
    &kLogWriteText,  &kLogExpandDates, &kLogProtect, &kAutoLogTimePrefix, &kLogByteOrderMark, &kCommonCodes,
    &kMentionBackground};
inline constexpr const TextSetting* kTexts[] = {
    &kTimeStampFormula, &kImageView,     &kPrefix,         &kHilite,         &kHiliteFormula,
    &kSkinTimeStampFormula, &kLogServerFile, &kLogChannelFile, &kLogQueryFile, &kLogDccFile};
inline constexpr config::SettingList kAll{kInts, kTexts};

}  // namespace vanta::output::settings
