/*
 * Turns an IRC line into display text by expanding a per-kind template, and writes skin templates
 * back into the preferences file. FormatAppearance maps a line kind to a template key, takes the
 * ANSI or Unicode template from the cached settings, or a catalogue message when the key is
 * missing, and hands it to ExpandTemplate. ExpandTemplate replaces each "$variable" through a
 * byte-limited Output that never leaves half a UTF-8 sequence. The settings are shared read-only
 * snapshots, re-read only when config::PrefStamp and the file's INI version both show a change.
 * Channel-view hooks installed with SetChannelViewAccess supply nick-list lookups for coloured
 * nicks and for alignment.
 */
#include "output/appearance.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/ini_store.h"
#include "output/settings.h"
#include "output/show_text.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/hex.h"
#include "text/trim.h"

namespace vanta::output {

namespace {

// Templates are indexed by key - kFirstTemplateKey, so key 100 is index 0 of each table below.
constexpr int kTemplateCount = kLastTemplateKey - kFirstTemplateKey + 1;
// Each cap counts one byte more than is kept: texts are cut to cap - 1 bytes.
constexpr std::size_t kTemplateCap = 1000;   // a stored template, as read
constexpr std::size_t kSettingCap = 1000;    // "Prefix", "Hilite", "HiliteFormula"
constexpr std::size_t kMessageCap = 10000;   // the message text after highlighting

// Built-in skin halves by key. Values read back from an INI file lose surrounding blanks, so these
// are written the way a skin file's halves read back (no trailing blank); the assembly adds the one
// space between the halves.
constexpr std::array<std::string_view, kTemplateCount> kSkinDefaults = {
    "$h031$h02<$nick>$h02 $prefix$message",                                 // 100 own message
    "$h031$h02<$nick>$h02 $message",                                        // 101 incoming message
    "$h02$h0312$h12$hAE$h12",                                               // 102 JOIN
    "$h02$h0312$h12$h12@$h12",                                              // 103 MODE
    "$h02$h0700408000$h12$hAC$h12",                                         // 104 PART
    "$h02$h0312$h12$h12*$h12",                                              // 105 TOPIC
    "$h02$h034$h12$h12~$h12",                                               // 106 KICK
    "$h02$h0700808040$h12$hAC$h12",                                         // 107 QUIT
    "$h02$h034=|= $nick =|=$h02 $message",                                  // 108 NOTICE
    "$h02$h0312$h12$h12$$$h12",                                             // 109 NICK
    "$h02$h0312$h12$h12$h12J$h12",                                          // 110 INVITE
    "$h02$h0312$h12$h12@$h12",                                              // 111 PROP
    "$h02$h0312$h12$h12@$h12",                                              // 112 SILENCE
    "$h02$h0312$h12$h12_$h12 WALLOPS $h12$h12_$h12 $nick : $h02$message",  // 113 WALLOPS
    "$h02$h034$h12$h12$h12N$h12",                                           // 114 KILL
    "$h02$h0312$h12$h12)$h12",                                              // 115 WHISPER
    "$h02$h0315$h12$h12x$h12",                                              // 116 KNOCK
    "$h0312$h02*$nick$h02 $actionmessage",                                  // 117 ACTION
    // The outgoing-message prefix belongs in front of the user's own secured messages (119), not
    // in front of the decrypted messages of the other side (118).
    "$h031$h02<$nick>$h02 $message",                                        // 118 secured, incoming
    "$h031$h02<$nick>$h02 $prefix$message",                                 // 119 secured, own
    "$h02$h0312***data*** $nick$h02 $message",                              // 120 DATA
    "$h02$h0312***request*** $nick$h02 $message",                           // 121 REQUEST
    "$h02$h0312***reply*** $nick$h02 $message",                             // 122 REPLY
    "$h02$h0312<$nick>$h02($noticeid)$h031 $message",                       // 123 group notice
    "$h02$h0312<$nick>$h02($noticeid)$h031 $message",                       // 124 own wall notice
};

using text::AsciiUpper;
using text::DecodeStoredText;
using text::EqualsNoCase;
using text::FindEndedNoCase;
using text::FindNoCase;
using text::StartsWithNoCase;
using text::StripLineEnd;
using text::UpToNul;

// ---------------------------------------------------------------------------------------------
// Settings, cached per profile file and re-read when the file changes.

struct Settings {
  // Decoded templates by index (key - 100); nullopt when the key is missing.
  std::array<std::optional<std::string>, kTemplateCount> ansi, unicode;
  // The "$prefix" text, kept as read (not decoded) and cut to kSettingCap - 1 bytes.
  std::string prefix;
  std::vector<std::string> hilite_words;  // up to the first empty word
  std::string hilite_formula;              // decoded
  // When true, a highlight word counts only where it ends at a boundary (see AppendHighlighted);
  // stays true in DefaultSettings.
  bool hilite_space = true;
  // Nick colours: lvi for a plain nick-list entry, and lv1, lv2, lv5, lv3 for entries prefixed
  // '.', '@', '%', '+'; a -1 left here is written as "FFFFFFFF".
  int lv1 = -1, lv2 = -1, lv3 = -1, lv5 = -1, lvi = -1;
};

// Linear, case-insensitive search; with duplicate keys the first wins. The pointer refers into
// `entries` and is valid only while it lives.
const std::string* FindEntry(const std::vector<std::pair<std::string, std::string>>& entries, std::string_view key) {
  for (const auto& e : entries)
    if (EqualsNoCase(e.first, key)) return &e.second;
  return nullptr;
}

// A missing key gives setting.def, and an unreadable value falls back to the same default.
int EntryInt(const std::vector<std::pair<std::string, std::string>>& entries, const config::IntSetting& setting) {
  const std::string* v = FindEntry(entries, setting.key);
  if (v == nullptr) return setting.def;
  return text::ReadInteger(*v, setting.def);  // as the INI store reads its integers
}

// Builds one snapshot from three sections. Keys are a mode letter plus the key number, so index 0
// yields "a100" and "u100".
std::shared_ptr<const Settings> LoadSettings(const std::string& path) {
  auto s = std::make_shared<Settings>();
  const auto appearance = platform::ini::SectionEntries(path, "Appearance");
  // Room for the longest key, such as "u124", plus its terminating NUL.
  char key[8];
  for (int i = 0; i < kTemplateCount; ++i) {
    for (char mode : {'a', 'u'}) {
      std::snprintf(key, sizeof key, "%c%d", mode, kFirstTemplateKey + i);
      if (const std::string* v = FindEntry(appearance, key)) {
        // Cut before decoding, so the cap applies to the stored form, not the decoded one.
        std::string_view text = std::string_view(*v).substr(0, kTemplateCap - 1);
        (mode == 'a' ? s->ansi : s->unicode)[i] = DecodeStoredText(text);
      }
    }
  }
  // Prefix, Hilite, HiliteFormula and HiliteSpace are all looked up in the section that holds
  // kHilite.
  const auto more = platform::ini::SectionEntries(path, settings::kHilite.section);
  if (const std::string* v = FindEntry(more, settings::kPrefix.key)) s->prefix = v->substr(0, kSettingCap - 1);
  if (const std::string* v = FindEntry(more, settings::kHilite.key)) {
    // Words are split on single blanks, and the first empty word ends the list: "a  b" yields only
    // "a", and a leading blank yields none.
    std::string_view words = std::string_view(*v).substr(0, kSettingCap - 1);
    while (!words.empty()) {
      const std::size_t sp = words.find(' ');
      std::string_view w = words.substr(0, sp);
      if (w.empty()) break;
      s->hilite_words.emplace_back(w);
      if (sp == std::string_view::npos) break;
      words.remove_prefix(sp + 1);
    }
  }
  // A missing formula uses the setting's default, decoded the same way as a stored one.
  const std::string* formula = FindEntry(more, settings::kHiliteFormula.key);
  s->hilite_formula = DecodeStoredText(
      formula ? std::string_view(*formula).substr(0, kSettingCap - 1) : std::string_view(settings::kHiliteFormula.def));
  s->hilite_space = EntryInt(more, settings::kHiliteSpace) != 0;
  const auto skins = platform::ini::SectionEntries(path, settings::kSkinLv1.section);
  s->lv1 = EntryInt(skins, settings::kSkinLv1);
  s->lv2 = EntryInt(skins, settings::kSkinLv2);
  s->lv3 = EntryInt(skins, settings::kSkinLv3);
  s->lv5 = EntryInt(skins, settings::kSkinLv5);
  s->lvi = EntryInt(skins, settings::kSkinLvi);
  return s;
}

// Its lock is held across a re-read of the settings (INI reads).
struct SettingsCache {
  // Held across the INI reads of a re-load, so concurrent callers wait for one load instead of
  // each reading the file.
  platform::Mutex mutex;
  std::string path VANTA_GUARDED_BY(mutex);      // the preferences file `settings` were read from
  uint64_t version VANTA_GUARDED_BY(mutex) = 0;  // its platform::ini::Version() then
  uint64_t stamp VANTA_GUARDED_BY(mutex) = 0;    // config::PrefStamp() when `settings` were checked last
  std::shared_ptr<const Settings> settings VANTA_GUARDED_BY(mutex);
};

// A function-local static, so the cache is built on first use.
SettingsCache& Cache() {
  static SettingsCache cache;
  return cache;
}

// Used when the preferences file has version 0. Every template is nullopt, so FormatAppearance
// falls back to catalogue messages.
const std::shared_ptr<const Settings>& DefaultSettings() {
  static const std::shared_ptr<const Settings> defaults = [] {
    auto s = std::make_shared<Settings>();
    s->hilite_formula = DecodeStoredText(settings::kHiliteFormula.def);
    return s;
  }();
  return defaults;
}

// Two-step check. While PrefStamp is unchanged the snapshot is returned without touching the file;
// otherwise the file's version and path decide whether LoadSettings runs again.
std::shared_ptr<const Settings> CurrentSettings() {
  SettingsCache& c = Cache();
  // Read before taking the lock, so the stamp stored below is never newer than the check it
  // records.
  const uint64_t stamp = config::PrefStamp();
  platform::MutexLock lock(c.mutex);
  if (c.settings && stamp == c.stamp) return c.settings;
  c.stamp = stamp;
  std::string path = config::PrefIni();
  const uint64_t version = platform::ini::Version(path);
  // The stamp moved but neither the file nor its version did, so the snapshot is kept and only the
  // new stamp is remembered.
  if (c.settings && version == c.version && path == c.path) return c.settings;
  c.settings = version == 0 ? DefaultSettings() : LoadSettings(path);
  c.version = version;
  c.path = std::move(path);
  return c.settings;
}

// ---------------------------------------------------------------------------------------------
// Channel views and time.

platform::Mutex g_access_mutex;  // a leaf: the access functions are called after it is released
// Replaced whole by SetChannelViewAccess and never changed in place.
std::shared_ptr<const ChannelViewAccess> g_access VANTA_GUARDED_BY(g_access_mutex);

// Returns a copy of the pointer, so callers run the hooks after the lock is released and a
// replacement cannot destroy hooks still in use.
std::shared_ptr<const ChannelViewAccess> Access() {
  platform::MutexLock lock(g_access_mutex);
  return g_access;
}

platform::Mutex g_time_mutex;  // a leaf
bool g_fixed_time_set VANTA_GUARDED_BY(g_time_mutex) = false;
std::tm g_fixed_time VANTA_GUARDED_BY(g_time_mutex) = {};

// The fixed test time wins over the clock; otherwise the current local time.
std::tm LocalNow() {
  {
    platform::MutexLock lock(g_time_mutex);
    if (g_fixed_time_set) return g_fixed_time;
  }
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Output with a byte limit that never ends inside a UTF-8 sequence.

class Output {
 public:
  // The limit counts only the bytes appended from now on; whatever `out` already held is neither
  // counted nor touched.
  Output(std::string& out, std::size_t limit) : out_(out), start_(out.size()), limit_(limit) {}

  // Once full, every later append is dropped. Example: with room 3 and s = "ab\xC3\xA9", "ab\xC3"
  // is appended, then s[3] is a continuation byte, so the dangling "\xC3" is removed.
  void Append(std::string_view s) {
    if (full_) return;
    const std::size_t room = limit_ - (out_.size() - start_);
    if (s.size() <= room) {
      out_.append(s);
      return;
    }
    out_.append(s.substr(0, room));
    full_ = true;
    if ((static_cast<unsigned char>(s[room]) & 0xC0) == 0x80) DropPartialSequence();
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // n of zero or less appends nothing.
  void AppendSpaces(int n) {
    for (; n > 0 && !full_; --n) Append(' ');
  }
  // Pads with at most one '0' and only non-negative values: with min_digits 2, 7 becomes "07";
  // min_digits 0 never pads.
  void AppendNumber(int v, int min_digits) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    if (v >= 0 && len < static_cast<std::size_t>(min_digits)) Append('0');
    Append(std::string_view(buf, len));
  }
  bool full() const { return full_; }

 private:
  // Removes trailing continuation bytes and then their lead byte (0xC0 and above), never reaching
  // into the text before start_.
  void DropPartialSequence() {
    while (out_.size() > start_ && (static_cast<unsigned char>(out_.back()) & 0xC0) == 0x80) out_.pop_back();
    if (out_.size() > start_ && static_cast<unsigned char>(out_.back()) >= 0xC0) out_.pop_back();
  }

  std::string& out_;
  const std::size_t start_;
  const std::size_t limit_;
  bool full_ = false;
};

// ---------------------------------------------------------------------------------------------
// Variables.

enum class Var {
  // One entry per template variable; the spelling of each lives in kVariables.
  kPrefix, kNick, kColorNick, kIdent, kIP, kChannel, kActionMessage, kAction, kMessage, kYear, kMonth,
  kDay, kHour, kMinute, kSecond, kVictim, kKickMsg, kKnockMsg, kNoticeId, kAlign
};

struct VarName {
  std::string_view name;
  Var var;
};

// Tried in this order at every "$"; the first whose full name matches wins.
constexpr VarName kVariables[] = {
    {"$prefix", Var::kPrefix},       {"$nick", Var::kNick},       {"$colornick", Var::kColorNick},
    {"$ident", Var::kIdent},         {"$IP", Var::kIP},           {"$channel", Var::kChannel},
    {"$actionmessage", Var::kActionMessage}, {"$action", Var::kAction}, {"$message", Var::kMessage},
    {"$year", Var::kYear},           {"$month", Var::kMonth},     {"$day", Var::kDay},
    {"$_hour", Var::kHour},          {"$minute", Var::kMinute},   {"$second", Var::kSecond},
    {"$victim", Var::kVictim},       {"$kickmsg", Var::kKickMsg}, {"$knockmsg", Var::kKnockMsg},
    {"$noticeid", Var::kNoticeId},   {"$align", Var::kAlign},
};

// `rest` starts at a '$'. The second byte is compared first as a cheap filter. Matching is a
// case-insensitive prefix test, so "$ACTIONMESSAGE" becomes kActionMessage (listed before
// "$action") and "$nickname" becomes "$nick" followed by literal "name".
const VarName* MatchVariable(std::string_view rest) {
  if (rest.size() < 2) return nullptr;
  const char c = AsciiUpper(rest[1]);
  for (const VarName& v : kVariables)
    if (AsciiUpper(v.name[1]) == c && StartsWithNoCase(rest, v.name)) return &v;
  return nullptr;
}

// "nick!user@host" gives "user"; the text is empty when either mark is missing or '@' comes before
// '!'.
std::string_view IdentOf(std::string_view prefix) {
  const std::size_t bang = prefix.find('!');
  const std::size_t at = prefix.find('@');
  if (bang == std::string_view::npos || at == std::string_view::npos || at < bang) return {};
  return prefix.substr(bang + 1, at - bang - 1);
}

// Everything after the first '@', or empty without one.
std::string_view HostOf(std::string_view prefix) {
  const std::size_t at = prefix.find('@');
  return at == std::string_view::npos ? std::string_view() : prefix.substr(at + 1);
}

// Drops the line end and a trailing \x01, then skips the 8-byte CTCP "\x01ACTION " head:
// "\x01ACTION waves\x01" gives "waves". A text of 8 bytes or fewer gives nothing.
std::string_view ActionTextOf(std::string_view text) {
  text = StripLineEnd(text);
  if (!text.empty() && text.back() == '\x01') text.remove_suffix(1);
  return text.size() > 8 ? text.substr(8) : std::string_view();
}

// The nick of the session that "$me" stands for: the window's own server, else window 0's.
std::string OwnNick(int window) {
  auto& table = sessions::WindowTable::Get();
  int server = table.OwningServer(window);
  std::shared_ptr<sessions::ServerSession> session = server >= 0 ? table.Session(server) : nullptr;
  // With no owning server, or no session for it, window 0's session supplies the nick.
  if (!session) session = table.Session(0);
  return session ? session->Get(&sessions::ServerSession::nick) : std::string();
}

// Appends the message text with the highlight words marked. The text is copied only when a word
// is found, so the usual line without a highlight costs no allocation.
void AppendHighlighted(Output& o, std::string_view text, const Settings& s, int window) {
  // Copied only on the first hit. Later words are searched in the already changed text, so a word
  // can also match inside an earlier mark.
  std::string changed;
  bool copied = false;
  std::optional<std::string> me;
  for (const std::string& configured : s.hilite_words) {
    const std::string_view current = copied ? std::string_view(changed) : text;
    std::string_view word = configured;
    if (EqualsNoCase(word, "$me")) {
      // The own nick is looked up at most once per call, however many "$me" entries the list
      // holds.
      if (!me) me = OwnNick(window);
      word = *me;
    }
    if (word.empty()) continue;
    // With "HiliteSpace" the word must end at a blank, CR, LF, the digit 0 or the end of the text.
    const std::size_t pos =
        s.hilite_space ? FindEndedNoCase(current, word, " \r\n0") : FindNoCase(current, word);
    if (pos == std::string_view::npos) continue;
    // A hit must start the text or follow a blank; otherwise this word is skipped.
    if (pos != 0 && current[pos - 1] != ' ') continue;
    if (!copied) {
      changed.assign(text);
      copied = true;
    }
    // The formula is the user's own setting and the word comes from the user's list, so the safe
    // formatter only ever sees that pair.
    const std::string mark = config::FormatText(s.hilite_formula, {word});
    changed.replace(pos, word.size(), mark);
    // Keeps the working copy within the message cap after each replacement.
    if (changed.size() > kMessageCap - 1) changed.resize(kMessageCap - 1);
  }
  o.Append(copied ? std::string_view(changed) : text);
}

// Without a channel window or a has_entry hook, the nick is written plain. Otherwise it is wrapped
// as \x07, eight hex digits, the nick, \x07, "00000000": colour 255 gives
// "\x07000000FFnick\x0700000000".
void AppendColourNick(Output& o, int window, std::string_view nick, const Settings& s) {
  std::shared_ptr<const ChannelViewAccess> access;
  if (sessions::WindowTable::Get().Kind(window) == sessions::kChannelWindow) access = Access();
  if (!access || !access->has_entry) {
    o.Append(nick);
    return;
  }
  int colour = s.lvi;
  // A bare entry keeps lvi. Otherwise the prefixes are tried in the order '.', '@', '%', '+', and
  // the first entry found picks the colour; none found still leaves lvi.
  if (!access->has_entry(window, nick)) {
    static constexpr struct {
      char prefix;
      int Settings::*colour;
    } kPrefixes[] = {{'.', &Settings::lv1}, {'@', &Settings::lv2}, {'%', &Settings::lv5}, {'+', &Settings::lv3}};
    std::string entry;
    entry.reserve(nick.size() + 1);
    for (const auto& p : kPrefixes) {
      entry.assign(1, p.prefix);
      entry.append(nick);
      if (access->has_entry(window, entry)) {
        colour = s.*(p.colour);
        break;
      }
    }
  }
  char hex[9];
  // Cast to unsigned, so -1 prints as "FFFFFFFF"; the buffer holds the eight digits plus NUL.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(colour));
  o.Append('\x07');
  o.Append(std::string_view(hex, 8));
  o.Append(nick);
  o.Append('\x07');
  o.Append("00000000");
}

// Declared here because the public functions below call it before its definition.
void ExpandTemplate(const Settings& s, std::string_view tpl, int window, int kind, std::string& out,
                    const core::ParsedLine& line, std::string_view victim, std::string_view kick_message,
                    std::string_view knock_message, std::string_view notice_tag, int alignment);

}  // namespace

// ---------------------------------------------------------------------------------------------

int TemplateKey(int kind) {
  // Kinds 0 to 15 map to keys 101 to 116, kind 16 to 100 (own message), 17 to 24 to 117 to 124;
  // e.g. kind 7 is 108 (NOTICE). Any other kind gives 0, meaning no template.
  if (kind >= 0 && kind <= 15) return 101 + kind;
  if (kind == 16) return 100;
  if (kind >= 17 && kind <= 24) return 100 + kind;
  return 0;
}

// Templates that carry message text get 10000 bytes, the rest 1000; an unknown kind falls to the
// default.
std::size_t AppearanceCapacity(int kind) {
  switch (TemplateKey(kind)) {
    case 100: case 101: case 108: case 117: case 118: case 119: case 123: case 124:
      return 10000;
    default:
      return 1000;
  }
}

// Empty for keys outside the template range.
std::string_view DefaultSkinHalf(int key) {
  if (key < kFirstTemplateKey || key > kLastTemplateKey) return {};
  return kSkinDefaults[static_cast<std::size_t>(key - kFirstTemplateKey)];
}

// Appends to `out` rather than replacing it. Returns 0 with `out` untouched for an unknown kind,
// and 1 otherwise, even when the template is empty.
int FormatAppearance(int window, int kind, std::string& out, const core::ParsedLine& line,
                     std::string_view victim, std::string_view kick_message, std::string_view knock_message,
                     std::string_view notice_tag, int alignment) {
  const int key = TemplateKey(kind);
  if (key == 0) return 0;
  const std::size_t index = static_cast<std::size_t>(key - kFirstTemplateKey);
  const std::shared_ptr<const Settings> settings = CurrentSettings();
  // The display mode picks the table on each call, so switching modes needs no re-read.
  const auto& stored = (UnicodeDisplay() ? settings->unicode : settings->ansi)[index];
  if (stored) {
    ExpandTemplate(*settings, *stored, window, kind, out, line, victim, kick_message, knock_message, notice_tag,
                   alignment);
  } else {
    // Catalogue message key - 65 (key 100 gives message 35), decoded like a stored template; when
    // absent, the empty template appends nothing.
    const std::string fallback = DecodeStoredText(config::Message(key - 65).value_or(std::string()));
    ExpandTemplate(*settings, fallback, window, kind, out, line, victim, kick_message, knock_message, notice_tag,
                   alignment);
  }
  return 1;
}

// Expands a caller-supplied template with the current settings; an unknown kind returns 0 without
// output.
int ExpandAppearance(std::string_view tpl, int window, int kind, std::string& out, const core::ParsedLine& line,
                     std::string_view victim, std::string_view kick_message, std::string_view knock_message,
                     std::string_view notice_tag, int alignment) {
  if (TemplateKey(kind) == 0) return 0;
  ExpandTemplate(*CurrentSettings(), tpl, window, kind, out, line, victim, kick_message, knock_message, notice_tag,
                 alignment);
  return 1;
}

namespace {

// Scans the template once: literal runs are copied, each recognised "$variable" is replaced, and
// the scan stops as soon as Output is full.
void ExpandTemplate(const Settings& s, std::string_view tpl, int window, int kind, std::string& out,
                    const core::ParsedLine& line, std::string_view victim, std::string_view kick_message,
                    std::string_view knock_message, std::string_view notice_tag, int alignment) {
  // The record's fields are NUL-terminated texts: nothing after a NUL counts.
  const std::string_view prefix = UpToNul(line.prefix), nick = UpToNul(line.nick);
  const std::string_view text = UpToNul(line.parameters);
  victim = UpToNul(victim);
  kick_message = UpToNul(kick_message);
  knock_message = UpToNul(knock_message);
  notice_tag = UpToNul(notice_tag);

  // One byte below the capacity, matching the cap convention used for stored texts.
  Output o(out, AppearanceCapacity(kind) - 1);
  // A size hint only; the true bound is the Output limit.
  out.reserve(out.size() + tpl.size() + text.size() + 64);
  // The time is taken at most once per expansion, so all date fields of one line agree, and a
  // template without time variables never reads the clock.
  std::optional<std::tm> now;
  auto time = [&]() -> const std::tm& {
    if (!now) now = LocalNow();
    return *now;
  };

  std::size_t i = 0;
  while (i < tpl.size() && !o.full()) {
    const std::size_t dollar = tpl.find('$', i);
    if (dollar == std::string_view::npos) {
      o.Append(tpl.substr(i));
      break;
    }
    o.Append(tpl.substr(i, dollar - i));
    const VarName* v = MatchVariable(tpl.substr(dollar));
    // An unrecognised '$' is copied literally and scanning resumes right after it, so "$$" stays
    // "$$".
    if (v == nullptr) {
      o.Append('$');
      i = dollar + 1;
      continue;
    }
    i = dollar + v->name.size();
    switch (v->var) {
      case Var::kPrefix: o.Append(s.prefix); break;
      case Var::kNick: o.Append(nick); break;
      case Var::kColorNick: AppendColourNick(o, window, nick, s); break;
      case Var::kIdent: o.Append(IdentOf(prefix)); break;
      case Var::kIP: o.Append(HostOf(prefix)); break;
      case Var::kChannel: o.Append(UpToNul(line.target)); break;
      case Var::kActionMessage: o.Append(ActionTextOf(text)); break;
      case Var::kAction: o.Append(UpToNul(line.command)); break;
      // Highlighting applies only here; "$actionmessage" and the other texts are copied as they
      // are.
      case Var::kMessage: AppendHighlighted(o, text, s, window); break;
      // Year in full; month and day unpadded; hour, minute and second padded to two digits.
      case Var::kYear: o.AppendNumber(time().tm_year + 1900, 0); break;
      case Var::kMonth: o.AppendNumber(time().tm_mon + 1, 0); break;
      case Var::kDay: o.AppendNumber(time().tm_mday, 0); break;
      case Var::kHour: o.AppendNumber(time().tm_hour, 2); break;
      case Var::kMinute: o.AppendNumber(time().tm_min, 2); break;
      case Var::kSecond: o.AppendNumber(time().tm_sec, 2); break;
      case Var::kVictim: o.Append(victim); break;
      case Var::kKickMsg: o.Append(kick_message); break;
      case Var::kKnockMsg: o.Append(knock_message); break;
      case Var::kNoticeId: o.Append(notice_tag); break;
      // Adds `alignment` spaces; zero or less adds none.
      case Var::kAlign: o.AppendSpaces(alignment); break;
    }
  }
}

}  // namespace

// Counts bytes that are not UTF-8 continuation bytes, i.e. code points: "é" (two bytes) counts 1.
int ColumnWidth(std::string_view text) {
  int n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The number of spaces that pad `nick` to the widest nick-list entry, rounded to the nearest whole
// space. Example: widest 30, nick 0, space 8 gives 3 remainder 6, and 12 > 8 rounds up to 4.
// Without a channel window or the hooks, it returns 0.
int AlignmentCount(std::string_view nick, int window) {
  if (sessions::WindowTable::Get().Kind(window) != sessions::kChannelWindow) return 0;
  const std::shared_ptr<const ChannelViewAccess> access = Access();
  if (!access || !access->for_each_entry) return 0;
  auto width = [&](std::string_view t) { return access->text_width ? access->text_width(window, t) : ColumnWidth(t); };
  const int nick_width = width(UpToNul(nick));
  const int space_width = width(" ");
  // A non-positive space width would make the division below meaningless, so it returns 0.
  if (nick_width < 0 || space_width <= 0) return 0;
  int widest = 0;
  bool unmeasured = false;
  // The widest_entry shortcut is used only without a text_width hook, since it cannot measure with
  // that hook's widths.
  if (!access->text_width && access->widest_entry) {
    widest = std::max(0, access->widest_entry(window));
  } else {
    access->for_each_entry(window, [&](std::string_view entry) {
      const int w = width(entry);
      if (w < 0) unmeasured = true;
      if (w > widest) widest = w;
    });
  }
  // One unmeasurable entry, or a nick already at least as wide as the widest, means no padding.
  if (unmeasured || nick_width >= widest) return 0;
  const int diff = widest - nick_width;
  int count = diff / space_width;
  if ((diff % space_width) * 2 > space_width) ++count;
  return count;
}

// Assembles "a<n>" and "u<n>" for each template key as skin half + " " + language half and writes
// them into "Appearance". Returns how many values were assembled, whether or not they were
// written.
int ApplySkinAppearance() {
  const std::string path = config::PrefIni();
  struct Assembled {
    std::string key, value;
  };
  std::vector<Assembled> values;
  values.reserve(2 * kTemplateCount);
  char key[8], number[4];
  // A value holding CR, LF or NUL could not survive as one INI line, so it is left out.
  auto fits = [](std::string_view v) { return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; };
  for (int n = kFirstTemplateKey; n <= kLastTemplateKey; ++n) {
    // Language keys count from 1: key 100 reads "1" in AppearA and AppearU.
    std::snprintf(number, sizeof number, "%d", n - 99);
    const std::string skin_default(DefaultSkinHalf(n));

    // System code page (UTF-8 here, so the skin half needs no conversion for the Unicode key).
    std::snprintf(key, sizeof key, "a%d", n);
    const std::string ansi_skin = config::PrefString("SkinAppear", key, skin_default, kTemplateCap);
    const std::string lang_a =
        config::PrefString("AppearA", number, config::Message(n + 960).value_or(std::string()), kTemplateCap);
    // An empty skin half writes nothing for that key, leaving any existing value in place.
    if (!ansi_skin.empty()) {
      std::string v = ansi_skin + " " + lang_a;
      if (fits(v)) values.push_back({key, std::move(v)});
    }

    std::snprintf(key, sizeof key, "u%d", n);
    std::string uni_skin = config::PrefString("SkinAppear", key, "", kTemplateCap);
    // A missing Unicode skin half reuses the ANSI one.
    if (uni_skin.empty()) uni_skin = ansi_skin;
    const std::string lang_u =
        config::PrefString("AppearU", number, config::Message(n + 960).value_or(std::string()), kTemplateCap);
    if (!uni_skin.empty()) {
      std::string v = uni_skin + " " + lang_u;
      if (fits(v)) values.push_back({key, std::move(v)});
    }
  }
  // Values lose surrounding blanks when read back; store them that way.
  for (auto& a : values) a.value.resize(text::TrimRight(a.value, text::kBlanks).size());

  // One write for the whole section keeps the file's other "Appearance" keys and saves fifty
  // separate file replacements.
  constexpr std::size_t kSectionCap = 1 << 20;
  // Lines of the read section text are split on CRLF below.
  const std::string old = platform::ini::ReadSectionText(path, "Appearance", kSectionCap);
  bool written = false;
  // A section at or beyond half the cap is not rewritten as a whole; the per-key writes below are
  // used instead.
  if (old.size() < kSectionCap / 2) {
    std::vector<bool> emitted(values.size(), false);
    std::string text;
    std::string_view rest = old;
    // Keeps unrelated lines verbatim and in order; the first line of each assembled key is
    // replaced in place, and its later duplicates are dropped.
    while (!rest.empty()) {
      const std::size_t eol = rest.find("\r\n");
      std::string_view ln = rest.substr(0, eol);
      rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
      const std::string_view k = ln.substr(0, ln.find('='));
      std::size_t match = values.size();
      for (std::size_t j = 0; j < values.size(); ++j)
        if (EqualsNoCase(k, values[j].key)) match = j;
      if (match == values.size()) {
        text.append(ln).append("\r\n");
      } else if (!emitted[match]) {
        emitted[match] = true;
        text.append(values[match].key).append("=").append(values[match].value).append("\r\n");
      }
    }
    // Assembled keys that were not yet in the section are appended at its end.
    for (std::size_t j = 0; j < values.size(); ++j)
      if (!emitted[j]) text.append(values[j].key).append("=").append(values[j].value).append("\r\n");
    written = platform::ini::WriteSectionText(path, "Appearance", text);
  }
  // Per-key writes when the section write failed or was skipped.
  if (!written)
    for (const auto& a : values) platform::ini::WriteString(path, "Appearance", a.key, a.value);

  // A non-empty skin timestamp formula is copied to MoreOptions as well.
  const std::string stamp = config::Read(settings::kSkinTimeStampFormula);
  if (!stamp.empty()) platform::ini::WriteString(path, "MoreOptions", "TimeStampFormula", stamp);
  return static_cast<int>(values.size());
}

// Passing null removes the hooks; nick colours and alignment then fall back to plain output and 0.
void SetChannelViewAccess(std::shared_ptr<const ChannelViewAccess> access) {
  platform::MutexLock lock(g_access_mutex);
  g_access = std::move(access);
}

std::shared_ptr<const ChannelViewAccess> GetChannelViewAccess() { return Access(); }

// A non-null `t` freezes LocalNow at a copy of it; null returns it to the clock.
void SetAppearanceTimeForTests(const std::tm* t) {
  platform::MutexLock lock(g_time_mutex);
  g_fixed_time_set = t != nullptr;
  if (t) g_fixed_time = *t;
}

}  // namespace vanta::output
