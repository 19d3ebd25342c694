/*
 * Keeps every option of a fixed table in a process-wide cache and records the values that "/_set"
 * puts in memory. Each table entry gives an id, a kind, a size limit, an INI section and key, and
 * a default; its position in kTable is the index used by the cache and the accessors. LoadOptions
 * and LoadOptionsPage read entries from their INI file into the cache, decoding text forms, and
 * drop the matching in-memory values first. Readers look entries up by index, or by section and
 * key through a case-insensitive map. SetInMemory updates the cache and records the normalised
 * value in a separate map guarded by its own leaf lock.
 */
#include "config/options.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "config/file_set.h"
#include "config/ini_store.h"
#include "config/settings.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"

namespace vanta::config {

namespace {

// One-letter aliases that keep the table rows short; rows carry id, kind, size, section, key,
// default and two zero fields.
constexpr OptionKind T = OptionKind::kText;
constexpr OptionKind I = OptionKind::kInt;
constexpr OptionKind M = OptionKind::kMultiLine;

// Default text of General/QuitMsg (id 119).
constexpr const char* kQuitBanner = "VantaIRC 6 for Linux - the chat client that keeps you talking";

// Page 1: "General"; page 2: "Appearance"; page 3: "Metrics"; page 4: "MoreOptions"; page 5: the
// file server ("fserv.ini"); page 6: "Media"; page 7: "Syntax"; page 8: "Proxy".
constexpr std::array<OptionEntry, kOptionCount> kTable = {{
    // General (75, six of them on page 5)
    {100, I, 4, "General", "PirchNotice", "1", 0, 0},
    {101, I, 4, "General", "VircNotice", "1", 0, 0},
    {102, I, 4, "General", "OnKickDestroy", "0", 0, 0},
    {103, I, 4, "General", "OnKickRejoin", "0", 0, 0},
    {104, I, 4, "General", "DisconnectDestroy", "0", 0, 0},
    {105, I, 4, "General", "WarnExtend", "1", 0, 0},
    {106, I, 4, "General", "CloneJoin", "1", 0, 0},
    {107, I, 4, "General", "RecLinks", "1", 0, 0},
    {108, I, 4, "General", "IgnoreF", "0", 0, 0},
    {109, I, 4, "General", "AutoIdent", "1", 0, 0},
    {110, I, 4, "General", "AutoFav", "0", 0, 0},
    {111, I, 4, "General", "PlaySound", "1", 0, 0},
    {112, I, 4, "General", "KeyPressAway", "0", 0, 0},
    {113, I, 4, "General", "ReconnectJoin", "1", 0, 0},
    {114, I, 4, "General", "PasteNow", "1", 0, 0},
    {115, I, 4, "General", "MacroReal", "1", 0, 0},
    {116, I, 4, "General", "PlayAVI", "1", 0, 0},
    {117, I, 4, "General", "IdentFromMail", "0", 0, 0},
    {118, I, 4, "General", "AllowIntelligentNotification", "1", 0, 0},
    {119, T, 1000, "General", "QuitMsg", kQuitBanner, 0, 0},
    {120, T, 1000, "General", "FingerMsg", "Uh , finger ?", 0, 0},
    {121, T, 100, "General", "IdentString", "USERID : UNIX : VantaIRC", 0, 0},
    {122, T, 100, "General", "MailServer", "", 0, 0},
    {123, T, 1000, "General", "FilesDir", "FILES", 0, 0},
    {124, T, 1000, "General", "SoundDir", "SOUND", 0, 0},
    {125, T, 1000, "General", "LogDir", "FILES", 0, 0},
    {126, T, 100, "General", "MyMail", "", 0, 0},
    {500, I, 4, "General", "MaxUsers", "10", 0, 0},
    {501, T, 1000, "General", "WelcomeMessage", "", 0, 0},
    {502, T, 1000, "General", "SignoffMessage", "", 0, 0},
    {503, T, 1000, "General", "IPMaskDeny", "", 0, 0},
    {504, I, 4, "General", "Logging", "0", 0, 0},
    {505, I, 4, "General", "Display", "1", 0, 0},
    {127, I, 4, "General", "TipColor", "16777215", 0, 0},
    {128, I, 4, "General", "ToolbarColor", "12632256", 0, 0},
    {129, I, 4, "General", "AutoFiles", "0", 0, 0},
    {130, I, 4, "General", "AutoChat", "0", 0, 0},
    {131, I, 4, "General", "MaxDCCPacket", "1024", 0, 0},
    {132, I, 4, "General", "AutoResume", "0", 0, 0},
    {133, I, 4, "General", "AutoResumeTime", "5000", 0, 0},
    {134, I, 4, "General", "BeepPrivate", "0", 0, 0},
    {135, I, 4, "General", "BeepNotice", "0", 0, 0},
    {136, I, 4, "General", "BeepConnect", "0", 0, 0},
    {137, I, 4, "General", "BeepDisconnect", "0", 0, 0},
    {138, I, 4, "General", "BeepDCCDone", "0", 0, 0},
    {139, I, 4, "General", "BeepInMsg", "0", 0, 0},
    {140, T, 1000, "General", "BeepPrivateFile", "", 0, 0},
    {141, T, 1000, "General", "BeepNoticeFile", "", 0, 0},
    {142, T, 1000, "General", "BeepConnectFile", "", 0, 0},
    {143, T, 1000, "General", "BeepDisConnectFile", "", 0, 0},
    {144, T, 1000, "General", "BeepDCCDoneFile", "", 0, 0},
    {145, T, 1000, "General", "BeepInMsgFile", "", 0, 0},
    {146, M, 10000, "General", "KickMsg", "", 0, 0},
    {147, M, 10000, "General", "BlackListScript", "", 0, 0},
    {148, T, 100, "General", "QuickCompleteS", "", 0, 0},
    {149, T, 100, "General", "QuickCompleteT", "", 0, 0},
    // Settings the program reads besides those of the dialog, so the preferences and "/_set" reach them.
    {150, T, 100, "General", "AlternateNick", "", 0, 0},
    {151, T, 1000, "General", "TSymbol", "\xb7", 0, 0},
    {152, T, 1000, "General", "StartupChannel", "", 0, 0},
    {153, I, 4, "General", "ShowJoin", "1", 0, 0},
    {154, I, 4, "General", "ShowLast", "1", 0, 0},
    {155, I, 4, "General", "IgnoreISON", "0", 0, 0},
    {156, I, 4, "General", "AbsoluteBG", "-1", 0, 0},
    {157, I, 4, "General", "ResetColor", "0", 0, 0},
    {158, I, 4, "General", "MinutesBeforeClear", "0", 0, 0},
    {159, I, 4, "General", "ScrollbackChars", "600000", 0, 0},
    {160, I, 4, "General", "ShowDebugger", "0", 0, 0},
    {161, I, 4, "General", "ExtNicks", "0", 0, 0},
    {162, I, 4, "General", "BanType", "9", 0, 0},
    {163, T, 1000, "General", "LocalBind", "", 0, 0},
    {164, T, 100, "General", "UPnPIP", "", 0, 0},
    {165, I, 4, "General", "UseSSL3", "1", 0, 0},
    {166, T, 1000, "General", "DefaultNick", "MyNick", 0, 0},
    {167, T, 1000, "General", "DefaultMail", "user@example.invalid", 0, 0},
    {168, T, 1000, "General", "DefaultName", "VantaIRC User", 0, 0},
    // Appearance (24)
    {200, I, 4, "Appearance", "NOTICEALL", "1", 0, 0},
    {201, I, 4, "Appearance", "AUTOSAVEPOS", "1", 0, 0},
    {202, I, 4, "Appearance", "HidePP", "1", 0, 0},
    {203, I, 4, "Appearance", "ShowSmallTips", "1", 0, 0},
    {204, I, 4, "Appearance", "ShowShortcutWindow", "1", 0, 0},
    {205, I, 4, "Appearance", "FormatWhois", "0", 0, 0},
    {206, I, 4, "Appearance", "MixEditors", "1", 0, 0},
    {207, I, 4, "Appearance", "MaxAlign", "0", 0, 0},
    {208, I, 4, "Appearance", "IgB0", "0", 0, 0},
    {209, I, 4, "Appearance", "IgI0", "0", 0, 0},
    {210, I, 4, "Appearance", "IgU0", "0", 0, 0},
    {211, I, 4, "Appearance", "IgS0", "0", 0, 0},
    {212, I, 4, "Appearance", "IgK0", "0", 0, 0},
    {213, I, 4, "Appearance", "IgD0", "0", 0, 0},
    {214, I, 4, "Appearance", "IgG0", "0", 0, 0},
    {215, I, 4, "Appearance", "IgY0", "0", 0, 0},
    {216, I, 4, "Appearance", "IgE0", "0", 0, 0},
    {217, I, 4, "Appearance", "IgT0", "0", 0, 0},
    {218, I, 4, "Appearance", "IgQ0", "0", 0, 0},
    {219, I, 4, "Appearance", "IgO0", "0", 0, 0},
    {220, I, 4, "Appearance", "IgL0", "0", 0, 0},
    {221, I, 4, "Appearance", "IgR0", "0", 0, 0},
    {222, I, 4, "Appearance", "RAWSERVER", "0", 0, 0},
    {223, I, 4, "Appearance", "CommonCodes", "1", 0, 0},
    // Metrics (27)
    {300, I, 4, "Metrics", "ShowPanel", "1", 0, 0},
    {301, I, 4, "Metrics", "IsNickLeft", "0", 0, 0},
    {302, I, 4, "Metrics", "StartToolbar", "1", 0, 0},
    {303, I, 4, "Metrics", "AutoCascade", "0", 0, 0},
    {304, I, 4, "Metrics", "AutoTile", "0", 0, 0},
    {305, I, 4, "Metrics", "AutoArrange", "0", 0, 0},
    {306, I, 4, "Metrics", "EditBG", "16777215", 0, 0},
    {307, I, 4, "Metrics", "InputBG", "16777215", 0, 0},
    {308, I, 4, "Metrics", "ListBG", "16777215", 0, 0},
    {309, I, 4, "Metrics", "InputFG", "0", 0, 0},
    {310, I, 4, "Metrics", "ListFG", "0", 0, 0},
    {311, I, 4, "Metrics", "ServerText", "0", 0, 0},
    {312, I, 4, "Metrics", "OkkColor", "16711680", 0, 0},
    {313, I, 4, "Metrics", "InfColor", "0", 0, 0},
    {314, I, 4, "Metrics", "ErrColor", "255", 0, 0},
    {315, T, 1000, "Metrics", "ImageView", "", 0, 0},
    {316, T, 1000, "Metrics", "ImageScript", "", 0, 0},
    {317, T, 1000, "Metrics", "BGBitmap", "", 0, 0},
    {318, T, 1000, "Metrics", "ImageTbar", "", 0, 0},
    {319, T, 1000, "Metrics", "ImageButt", "", 0, 0},
    {320, T, 1000, "Metrics", "ImageDlg", "", 0, 0},
    {321, I, 4, "Metrics", "InputH", "25", 0, 0},
    {322, I, 4, "Metrics", "ListW", "120", 0, 0},
    {323, I, 4, "Metrics", "TabH", "25", 0, 0},
    {324, I, 4, "Metrics", "STabH", "25", 0, 0},
    {325, I, 4, "Metrics", "VTabW", "100", 0, 0},
    {326, I, 4, "Metrics", "MentionBG", "65535", 0, 0},
    // MoreOptions (46)
    {400, I, 4, "MoreOptions", "ServerOut", "0", 0, 0},
    {401, I, 4, "MoreOptions", "ChannelOut", "0", 0, 0},
    {402, I, 4, "MoreOptions", "QueryOut", "0", 0, 0},
    {403, I, 4, "MoreOptions", "DCCOut", "0", 0, 0},
    {404, I, 4, "MoreOptions", "WarnOff", "0", 0, 0},
    {405, I, 4, "MoreOptions", "AltF4", "1", 0, 0},
    {406, I, 4, "MoreOptions", "ColorServer", "1", 0, 0},
    {407, T, 100, "MoreOptions", "MyIP", "", 0, 0},
    {408, T, 100, "MoreOptions", "Prefix", "", 0, 0},
    {409, T, 1000, "MoreOptions", "Hilite", "", 0, 0},
    {410, T, 1000, "MoreOptions", "HiliteFormula", "$h02$h04$h034,8%s$h02$h031,0", 0, 0},
    {411, T, 100, "MoreOptions", "ICQNumber", "", 0, 0},
    {412, I, 4, "MoreOptions", "MaxReconnect", "5", 0, 0},
    {413, T, 1000, "MoreOptions", "DefaultArgs", "", 0, 0},
    {414, I, 4, "MoreOptions", "TimeStamp", "0", 0, 0},
    {415, T, 1000, "MoreOptions", "TimeStampFormula", "$h031$h02$hour:$minute | $h02$h03$h07$h03$h07", 0, 0},
    {416, I, 4, "MoreOptions", "AutoPing", "1", 0, 0},
    {417, I, 4, "MoreOptions", "AutoTime", "1", 0, 0},
    {418, I, 4, "MoreOptions", "AutoFinger", "1", 0, 0},
    {419, I, 4, "MoreOptions", "AutoFile", "1", 0, 0},
    {420, I, 4, "MoreOptions", "AutoChat", "1", 0, 0},
    {421, I, 4, "MoreOptions", "AutoVoice", "1", 0, 0},
    {422, I, 4, "MoreOptions", "AutoVersion", "1", 0, 0},
    {423, I, 4, "MoreOptions", "AutoClientinfo", "1", 0, 0},
    {424, I, 4, "MoreOptions", "AutoLogServer", "0", 0, 0},
    {425, I, 4, "MoreOptions", "AutoLogChannel", "0", 0, 0},
    {426, I, 4, "MoreOptions", "AutoLogQuery", "0", 0, 0},
    {427, I, 4, "MoreOptions", "AutoLogDCC", "0", 0, 0},
    {428, T, 100, "MoreOptions", "LogServerFile", "*.log", 0, 0},
    {429, T, 100, "MoreOptions", "LogChannelFile", "*.log", 0, 0},
    {430, T, 100, "MoreOptions", "LogQueryFile", "*.log", 0, 0},
    {431, T, 100, "MoreOptions", "LogDCCFile", "dcc_*.log", 0, 0},
    {432, I, 4, "MoreOptions", "FloodDelay", "100", 0, 0},
    {433, I, 4, "MoreOptions", "YieldNum", "1", 0, 0},
    {434, I, 4, "MoreOptions", "MaxUserWatch", "30", 0, 0},
    {435, I, 4, "MoreOptions", "AllowShutdownWindows", "0", 0, 0},
    {436, I, 4, "MoreOptions", "HiliteSpace", "1", 0, 0},
    {437, T, 1000, "MoreOptions", "MyNotifyIP", "", 0, 0},
    {438, T, 1000, "MoreOptions", "MyNotifyIP6", "", 0, 0},
    {439, I, 4, "MoreOptions", "RegisterTimeout", "60", 0, 0},
    {440, I, 4, "MoreOptions", "PingTimeout", "180", 0, 0},
    {441, I, 4, "MoreOptions", "PingIdle", "60", 0, 0},
    {442, I, 4, "MoreOptions", "ReconnectResetAfter", "60", 0, 0},
    {443, I, 4, "MoreOptions", "ReconnectDelayMax", "300", 0, 0},
    {444, I, 4, "MoreOptions", "SendStallTimeout", "120", 0, 0},
    {445, I, 4, "MoreOptions", "LogByteOrderMark", "0", 0, 0},
    // Media (2)
    {600, I, 4, "Media", "TimeOut", "30", 0, 0},
    {601, I, 4, "Media", "KB", "100", 0, 0},
    // Syntax (6)
    {700, I, 4, "Syntax", "SyntaxHilite", "0", 0, 0},
    {701, I, 4, "Syntax", "SH_1", "0", 0, 0},
    {702, I, 4, "Syntax", "SH_2", "0", 0, 0},
    {703, I, 4, "Syntax", "SH_3", "0", 0, 0},
    {704, I, 4, "Syntax", "SH_4", "0", 0, 0},
    {705, I, 4, "Syntax", "SH_5", "0", 0, 0},
    // Proxy (3)
    {800, I, 4, "Proxy", "Enabled", "0", 0, 0},
    {801, I, 4, "Proxy", "Connect", "0", 0, 0},
    {802, I, 4, "Proxy", "IP", "0", 0, 0},
}};

using text::DecodeStoredText;
using text::LowerAscii;

// One slot per kTable position: ints serves int entries and texts serves the other kinds. Reset
// leaves an int entry's text empty and a text entry's int 0.
struct Cache {
  // Atomic with relaxed ordering, so reading or setting an int option never takes text_mutex.
  std::array<std::atomic<int>, kOptionCount> ints{};
  // Guards texts and the directory values; held only around copies (ResolvePath of a default folder
  // included), never across an INI read.
  platform::Mutex text_mutex;
  std::array<std::string, kOptionCount> texts VANTA_GUARDED_BY(text_mutex);
  // The directory values stay empty until ReloadDirectories fills them; FilesDir, SoundDir and
  // LogDir fall back to a resolved default folder while they are empty.
  std::string files_dir VANTA_GUARDED_BY(text_mutex);
  std::string sound_dir VANTA_GUARDED_BY(text_mutex);
  std::string log_dir VANTA_GUARDED_BY(text_mutex);
  std::string nick_prefix VANTA_GUARDED_BY(text_mutex);
  // Written only by the constructor, so OptionIndex reads it without a lock. The key has the same
  // form as MemoryKey produces.
  std::unordered_map<std::string, int> index;  // "section\nkey", lower case; built once

  // If two rows shared a section and key, emplace would keep the first index. Reset then loads
  // every default.
  Cache() {
    for (int i = 0; i < kOptionCount; ++i)
      index.emplace(LowerAscii(kTable[i].section) + "\n" + LowerAscii(kTable[i].key), i);
    // Called here through the function-local static in C(), whose construction the language runs
    // once even with concurrent first calls.
    Reset();
  }
  void Reset() {
    platform::MutexLock lock(text_mutex);
    for (int i = 0; i < kOptionCount; ++i) {
      const OptionEntry& e = kTable[i];
      // Int defaults are parsed with atol: "16777215" gives 16777215 and "-1" gives -1.
      ints[i].store(e.kind == I ? static_cast<int>(atol(e.def)) : 0, std::memory_order_relaxed);
      texts[i] = e.kind == I ? "" : e.def;
    }
    // Clearing these makes the directory getters use their fallbacks and NickPrefix return ""
    // until LoadOptions runs again.
    files_dir = sound_dir = log_dir = nick_prefix = "";
  }
};

Cache& C() {
  static Cache cache;
  return cache;
}

// Every public accessor checks this first; an out-of-range index yields 0, "" or false.
bool InRange(int index) { return index >= 0 && index < kOptionCount; }

// What "/_set " put in memory, by "section\nkey" in lower case. A leaf lock, held only around the
// map; `count` lets the readers of settings skip it while it is empty (nearly always).
struct InMemoryValues {
  platform::Mutex mutex;
  std::unordered_map<std::string, std::string> values VANTA_GUARDED_BY(mutex);
  // Mirrors values.size() after each change under the mutex. InMemory reads it without the lock to
  // skip the map when it is empty.
  std::atomic<std::size_t> count{0};
  // Bumped by each SetInMemory and by each ForgetInMemory that finds the map non-empty.
  // InMemoryChanges hands it out so callers can tell whether anything changed.
  std::atomic<uint64_t> changes{0};
};

InMemoryValues& Memory() {
  static InMemoryValues m;
  return m;
}

// ("General", "QuitMsg") gives "general\nquitmsg", so section and key match regardless of case.
std::string MemoryKey(std::string_view section, std::string_view key) {
  return LowerAscii(section) + "\n" + LowerAscii(key);
}

// Drops the values in memory; with a page (1..20), only those of that page's table entries.
void ForgetInMemory(int page) {
  auto& m = Memory();
  platform::MutexLock lock(m.mutex);
  // An empty map returns before the counter bump, so reloading without overrides leaves
  // InMemoryChanges unchanged.
  if (m.values.empty()) return;
  // Zero or a negative page drops everything. With a page, only keys of table rows on that page
  // are erased; keys "/_set" stored for sections and keys outside the table survive.
  if (page <= 0) {
    m.values.clear();
  } else {
    for (const OptionEntry& e : kTable)
      if (OptionPage(e) == page) m.values.erase(MemoryKey(e.section, e.key));
  }
  m.count.store(m.values.size());
  m.changes.fetch_add(1);
}

// Refreshes one cache slot from the entry's INI file (fserv.ini for page 5). The INI read happens
// before text_mutex is taken, as the Cache lock rule requires.
void LoadEntry(int i) {
  const OptionEntry& e = kTable[i];
  if (e.kind == OptionKind::kControl) return;
  const std::string file = OptionFile(e);
  auto& c = C();
  if (e.kind == I) {
    // Int rows have size 4, so the read uses a 100-byte limit instead. A missing key yields the
    // default string, and text that is not a number parses to 0.
    const std::string raw = platform::ini::ReadString(file, e.section, e.key, e.def, e.size < 100 ? 100 : e.size);
    c.ints[i].store(static_cast<int>(atol(raw.c_str())), std::memory_order_relaxed);
    return;
  }
  std::string value = platform::ini::ReadString(file, e.section, e.key, e.def, e.size);
  // T entries pass through DecodeStoredText and multi-line entries through DecodeLines, so the
  // cache holds decoded text.
  if (e.kind == T) value = DecodeStoredText(value);
  else value = DecodeLines(value);
  platform::MutexLock lock(c.text_mutex);
  c.texts[i] = std::move(value);
}

}  // namespace

std::span<const OptionEntry> OptionTable() { return kTable; }

// Page is id / 100, capped at 20: id 119 gives page 1, id 503 gives page 5, and an id of 2500
// would give page 20.
int OptionPage(const OptionEntry& e) {
  const int page = e.id / 100;
  return page > 20 ? 20 : page;
}

std::string OptionFile(const OptionEntry& e) {
  // Page 5 rows (ids 500 to 505, stored under section "General") are read from fserv.ini; every
  // other row is read from the preferences file.
  return OptionPage(e) == 5 ? BuildPath("fserv.ini", true) : PrefIni();
}

// The lookup is case-insensitive; -1 means the pair is not in the table.
int OptionIndex(std::string_view section, std::string_view key) {
  auto& c = C();
  auto it = c.index.find(LowerAscii(section) + "\n" + LowerAscii(key));
  return it == c.index.end() ? -1 : it->second;
}

// For text entries the cached text is parsed with atol: "12abc" gives 12 and "" gives 0.
int OptionInt(int index) {
  if (!InRange(index)) return 0;
  if (kTable[index].kind == I) return C().ints[index].load(std::memory_order_relaxed);
  return static_cast<int>(atol(OptionText(index).c_str()));
}

// Int entries come back as decimal text, e.g. 12632256 becomes "12632256". Text entries are copied
// out under the lock.
std::string OptionText(int index) {
  if (!InRange(index)) return "";
  auto& c = C();
  if (kTable[index].kind == I) return std::to_string(c.ints[index].load(std::memory_order_relaxed));
  platform::MutexLock lock(c.text_mutex);
  return c.texts[index];
}

// def applies only to a pair outside the table; a known pair returns the cached value, even 0.
int OptionInt(std::string_view section, std::string_view key, int def) {
  const int i = OptionIndex(section, key);
  return i < 0 ? def : OptionInt(i);
}

std::string OptionText(std::string_view section, std::string_view key, std::string_view def) {
  const int i = OptionIndex(section, key);
  return i < 0 ? std::string(def) : OptionText(i);
}

// Rejects non-int entries; the value is stored as given, without range checks.
bool SetOptionInt(int index, int value) {
  if (!InRange(index) || kTable[index].kind != I) return false;
  C().ints[index].store(value, std::memory_order_relaxed);
  return true;
}

// Keeps at most size - 1 bytes: QuitMsg (size 1000) keeps 999 and MyMail (size 100) keeps 99.
bool SetOptionText(int index, std::string_view value) {
  if (!InRange(index) || kTable[index].kind == I || kTable[index].kind == OptionKind::kControl) return false;
  auto& c = C();
  platform::MutexLock lock(c.text_mutex);
  c.texts[index].assign(value.substr(0, kTable[index].size - 1));
  return true;
}

// For int entries, at most 100 characters are parsed, and the stored form is the parsed number: "
// 42x" caches 42 and records "42". For other entries the text is cut to size - 1 bytes, or to 999
// bytes for control entries and for pairs outside the table. Pairs outside the table are only
// recorded in the map.
void SetInMemory(std::string_view section, std::string_view key, std::string_view value) {
  const int i = OptionIndex(section, key);
  std::string stored;
  if (i >= 0 && kTable[i].kind == I) {
    const int number = static_cast<int>(atol(std::string(value.substr(0, 100)).c_str()));
    SetOptionInt(i, number);
    stored = std::to_string(number);
  } else {
    const std::size_t size = i >= 0 && kTable[i].kind != OptionKind::kControl ? kTable[i].size : 1000;
    stored.assign(value.substr(0, size - 1));
    if (i >= 0) SetOptionText(i, stored);
  }
  // The cache update above has already released text_mutex, so the two locks are never held
  // together.
  auto& m = Memory();
  platform::MutexLock lock(m.mutex);
  m.values[MemoryKey(section, key)] = std::move(stored);
  m.count.store(m.values.size());
  m.changes.fetch_add(1);
}

// An unknown pair returns a default-constructed form.
InMemoryForm InMemoryFormOf(std::string_view section, std::string_view key) {
  const int i = OptionIndex(section, key);
  InMemoryForm form;
  if (i < 0) return form;
  form.number = kTable[i].kind == I;
  // Numbers get 11 bytes, the length of "-2147483648". Text entries get size - 1, e.g. 999 for
  // KickMsg's size-1000 limit is not the case: KickMsg has size 10000 and gets 9999. Control
  // entries get 999.
  form.max_bytes = form.number ? 11 : kTable[i].kind != OptionKind::kControl ? kTable[i].size - 1u : 999u;
  return form;
}

bool InMemory(std::string_view section, std::string_view key, std::string* value) {
  auto& m = Memory();
  // The lock-free count check keeps the common no-override case off the mutex. The key is built
  // before the lock, so the lock covers only the find.
  if (m.count.load() == 0) return false;
  const std::string k = MemoryKey(section, key);
  platform::MutexLock lock(m.mutex);
  auto it = m.values.find(k);
  if (it == m.values.end()) return false;
  // value may be null when the caller only needs to know whether the pair is set.
  if (value) *value = it->second;
  return true;
}

uint64_t InMemoryChanges() { return Memory().changes.load(); }

void ResetOptionsToDefaults() {
  // In-memory values are dropped before the cache is reset, so no "/_set" value is left recorded
  // after its cached value returns to the default.
  ForgetInMemory(0);
  C().Reset();
}

// Drops all in-memory values, reloads every entry, then refreshes the directories and the nick
// prefix in that order. The nick prefix is read before text_mutex is taken.
void LoadOptions() {
  ForgetInMemory(0);
  for (int i = 0; i < kOptionCount; ++i) LoadEntry(i);
  ReloadDirectories();
  std::string prefix = Read(settings::kNickPrefix);
  auto& c = C();
  platform::MutexLock lock(c.text_mutex);
  c.nick_prefix = std::move(prefix);
}

// Reloads only one page's rows and its in-memory values. The directories and nick prefix are not
// refreshed here.
void LoadOptionsPage(int page) {
  ForgetInMemory(page);
  for (int i = 0; i < kOptionCount; ++i)
    if (OptionPage(kTable[i]) == page) LoadEntry(i);
}

std::string NormaliseDir(std::string_view value, std::string_view def) {
  std::string v;
  for (char c : value) v += c == '\\' ? '/' : c;
  v = std::string(text::TrimBlanks(v));
  while (v.size() > 1 && v.back() == '/') v.pop_back();
  // Only an empty value takes def; a bare "/" stays "/".
  if (v.empty() || v == "/" ) v = v.empty() ? std::string(def) : v;
  std::string path = platform::ResolvePath(v);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// All three values are read and normalised outside the lock, then stored together under it.
void ReloadDirectories() {
  std::string files = NormaliseDir(Read(settings::kFilesDir), settings::kFilesDir.def);
  std::string sound = NormaliseDir(Read(settings::kSoundDir), settings::kSoundDir.def);
  std::string log = NormaliseDir(Read(settings::kLogDir), settings::kLogDir.def);
  auto& c = C();
  platform::MutexLock lock(c.text_mutex);
  c.files_dir = std::move(files);
  c.sound_dir = std::move(sound);
  c.log_dir = std::move(log);
}

std::string FilesDir() {
  auto& c = C();
  platform::MutexLock lock(c.text_mutex);
  // The fallback is resolved while text_mutex is held, as the Cache lock note allows.
  return c.files_dir.empty() ? platform::ResolvePath("FILES") : c.files_dir;
}
std::string SoundDir() {
  auto& c = C();
  platform::MutexLock lock(c.text_mutex);
  return c.sound_dir.empty() ? platform::ResolvePath("SOUND") : c.sound_dir;
}
std::string LogDir() {
  auto& c = C();
  platform::MutexLock lock(c.text_mutex);
  // Falls back to "FILES", the same folder as FilesDir and the LogDir default in the table.
  return c.log_dir.empty() ? platform::ResolvePath("FILES") : c.log_dir;
}
// Empty until LoadOptions stores the prefix; Reset clears it again.
std::string NickPrefix() {
  auto& c = C();
  platform::MutexLock lock(c.text_mutex);
  return c.nick_prefix;
}

}  // namespace vanta::config
