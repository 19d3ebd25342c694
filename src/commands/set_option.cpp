/*
 * Implements "/_set ". SetOption sends the four address names to overrides stored on the
 * ServerSession of the given window. Any other name goes through FindOption to a section and key
 * of the configuration. The value is then checked against the setting's in-memory form and stored
 * with config::SetInMemory. SetOptionCommand splits the typed line, calls SetOption and turns each
 * result into the usage text or an error report.
 */
#include "commands/set_option.h"

#include <arpa/inet.h>

#include <optional>
#include <string>

#include "commands/help.h"
#include "commands/outgoing.h"
#include "config/format.h"
#include "config/options.h"
#include "config/status_colours.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::ServerSession;
using sessions::WindowTable;

// Maps a typed option name to the section and key it changes.
struct Option {
  const char* name;     // as typed after "/_set "
  // Section of the configuration that holds the setting.
  const char* section;
  // Key within that section; it can differ from the typed name, e.g. "KickDestroy" sets
  // "OnKickDestroy".
  const char* key;
};

// The settings "/_set " may change. Whether a value is taken as a number or a text is the setting's
// own: the option table knows (config::SetInMemory), and outside it the value is kept as typed.
constexpr Option kOptions[] = {
    {"BanType", "General", "BanType"},
    {"PirchNotice", "General", "PirchNotice"},
    {"VircNotice", "General", "VircNotice"},
    {"DisconnectDestroy", "General", "DisconnectDestroy"},
    {"KickDestroy", "General", "OnKickDestroy"},
    {"KickRejoin", "General", "OnKickRejoin"},
    {"WarnExtend", "General", "WarnExtend"},
    {"CloneJoin", "General", "CloneJoin"},
    {"AutoFiles", "General", "AutoFiles"},
    {"AutoChat", "General", "AutoChat"},
    {"IgnoreF", "General", "IgnoreF"},
    {"AutoFav", "General", "AutoFav"},
    {"ShowLast", "General", "ShowLast"},
    {"ShowJoin", "General", "ShowJoin"},
    {"PlaySound", "General", "PlaySound"},
    {"RecLinks", "General", "RecLinks"},
    {"KeypressAway", "General", "KeyPressAway"},
    {"RawServer", "Appearance", "RAWSERVER"},
    {"NoticeAll", "Appearance", "NOTICEALL"},
    {"AutoSavePos", "Appearance", "AUTOSAVEPOS"},
    {"HidePP", "Appearance", "HidePP"},
    {"ShowSmallTips", "Appearance", "ShowSmallTips"},
    {"IsNickLeft", "Metrics", "IsNickLeft"},
    {"AutoVersion", "MoreOptions", "AutoVersion"},
    {"AutoClientInfo", "MoreOptions", "AutoClientinfo"},
    {"AutoPing", "MoreOptions", "AutoPing"},
    {"AutoTime", "MoreOptions", "AutoTime"},
    {"AutoFinger", "MoreOptions", "AutoFinger"},
    {"AutoFile", "MoreOptions", "AutoFile"},
    {"AutoVoice", "MoreOptions", "AutoVoice"},
    {"ServerOut", "MoreOptions", "ServerOut"},
    {"ChannelOut", "MoreOptions", "ChannelOut"},
    {"QueryOut", "MoreOptions", "QueryOut"},
    {"DCCOut", "MoreOptions", "DCCOut"},
    {"EscAction", "MoreOptions", "EscAction"},
    {"WarnOff", "MoreOptions", "WarnOff"},
    {"AltF4Close", "MoreOptions", "AltF4"},
    {"ColorServer", "MoreOptions", "ColorServer"},
    {"VoiceFrequency", "General", "VoiceFrequency"},
    {"MailServer", "General", "MailServer"},
    {"FilesDir", "General", "FilesDir"},
    {"SoundDir", "General", "SoundDir"},
    {"LogDir", "General", "LogDir"},
    {"IdentString", "General", "IdentString"},
    {"EditBG", "Metrics", "EditBG"},
    {"BGBitmap", "Metrics", "BGBitmap"},
    {"FloodDelay", "MoreOptions", "FloodDelay"},
    {"YieldNum", "MoreOptions", "YieldNum"},
};

// An option of the list above, else a setting of the option table named by its key alone (when
// only one section has that key), so every setting the preferences offer can be changed too.
std::optional<Option> FindOption(std::string_view name) {
  // The fixed list is searched first, case-insensitively, so its names win over table keys.
  for (const Option& o : kOptions)
    if (text::EqualsNoCase(o.name, name)) return o;
  std::optional<Option> found;
  for (const config::OptionEntry& e : config::OptionTable()) {
    // Entries of kind kControl are never matched.
    if (e.kind == config::OptionKind::kControl || !text::EqualsNoCase(e.key, name)) continue;
    if (found) return std::nullopt;  // two sections have it: the name alone does not say which
    // Both the name and the key of the result are the table's key.
    found = Option{e.key, e.section, e.key};
  }
  return found;
}

}  // namespace

SetOptionResult SetOption(std::string_view name, std::string_view value, int server_window) {
  // kNoOption makes SetOptionCommand show the usage text instead of an error.
  if (name.empty()) return SetOptionResult::kNoOption;
  const bool ip4 = text::EqualsNoCase(name, "ip"), notify4 = text::EqualsNoCase(name, "notifyip");
  const bool ip6 = text::EqualsNoCase(name, "ip6"), notify6 = text::EqualsNoCase(name, "notifyip6");
  if (ip4 || notify4 || ip6 || notify6) {
    // A window of another kind, or one without a session, gives kNoServer.
    auto session = WindowTable::Get().Kind(server_window) == sessions::kServerWindow
                       ? WindowTable::Get().Session(server_window)
                       : nullptr;
    if (!session) return SetOptionResult::kNoServer;
    // Blanks are trimmed here for the address names only; other options reach SetInMemory as
    // typed.
    value = text::TrimBlanks(value);
    if (ip6 || notify6) {
      session->Set(ip6 ? &ServerSession::bind6_override : &ServerSession::notify6_override,
                   std::string(value.substr(0, ServerSession::kName - 1)));
      return SetOptionResult::kSet;
    }
    in_addr a{};
    // At most 64 bytes go to inet_pton. An empty value skips parsing and stores 0 below, which
    // removes the override.
    if (!value.empty() && inet_pton(AF_INET, std::string(value.substr(0, 64)).c_str(), &a) != 1)
      return SetOptionResult::kBadAddress;
    (ip4 ? session->bind4_override : session->notify4_override).store(value.empty() ? 0 : a.s_addr);
    return SetOptionResult::kSet;
  }
  const std::optional<Option> o = FindOption(name);
  if (!o) return SetOptionResult::kUnknown;
  // The setting's form decides the check: numbers are validated here, texts only for their length.
  const config::InMemoryForm form = config::InMemoryFormOf(o->section, o->key);
  if (form.number) {
    std::string_view digits = text::TrimBlanks(value);
    // One sign is allowed and at most 10 digits may follow. So "-2147483648" passes, while
    // "12345678901" (11 digits) gives kNotANumber.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return SetOptionResult::kNotANumber;
  } else if (value.size() > form.max_bytes) {
    return SetOptionResult::kTooLong;
  }
  // Numbers are passed untrimmed too; their blanks were skipped only for the check.
  config::SetInMemory(o->section, o->key, value);
  // The folders are kept normalised beside the option table.
  if (text::EqualsNoCase(o->key, "FilesDir") || text::EqualsNoCase(o->key, "SoundDir") ||
      text::EqualsNoCase(o->key, "LogDir"))
    config::ReloadDirectories();
  return SetOptionResult::kSet;
}

int SetOptionCommand(std::string_view line, int server_window, int context_window) {
  const std::string name = text::TokenAt(line, 1);
  const std::string value = text::TokenAt(line, 2, true);
  const auto& colours = config::Colours();
  const int active = WindowTable::Get().Active();
  // Reports go to the active window when it is valid, else to the context window.
  const int where = WindowTable::Get().Valid(active) ? active : context_window;
  switch (SetOption(name, value, server_window)) {
    // Only the usage case returns ShowUsage's result; every other outcome returns 1.
    case SetOptionResult::kNoOption: return ShowUsage("/_set", server_window, context_window);
    case SetOptionResult::kSet: return 1;
    case SetOptionResult::kUnknown: Report(where, server_window, config::Msg(109), colours.error); return 1;
    case SetOptionResult::kNoServer:
      Report(where, server_window, "/_set " + name + ": there is no server window here", colours.error);
      return 1;
    case SetOptionResult::kNotANumber:
      // The echoed value is cut to 100 bytes.
      Report(where, server_window, "/_set " + name + ": the value is a whole number, not \"" + value.substr(0, 100) + "\"",
             colours.error);
      return 1;
    case SetOptionResult::kTooLong: {
      // The setting is looked up again because SetOption returns only the outcome, not the limit
      // it used; 0 is shown if the lookup fails.
      const std::optional<Option> o = FindOption(name);
      const std::size_t most = o ? config::InMemoryFormOf(o->section, o->key).max_bytes : 0;
      Report(where, server_window,
             "/_set " + name + ": the value is at most " + std::to_string(most) + " bytes; nothing was changed",
             colours.error);
      return 1;
    }
    case SetOptionResult::kBadAddress:
      Report(where, server_window, "/_set " + name + ": not an IPv4 address: " + value, colours.error);
      return 1;
  }
  // Reached only for a value outside the enumeration.
  return 1;
}

}  // namespace vanta::commands
