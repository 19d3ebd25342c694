#include "output/show_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "config/file_set.h"
#include "config/ini_store.h"
#include "core/display_port.h"
#include "core/frontend.h"
#include "output/settings.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/attachments.h"
#include "sessions/dcc_window.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"

namespace vanta::output {

namespace {

std::atomic<bool> g_unicode{false};
std::atomic<bool> g_suppressed{false};
std::atomic<bool> g_reload{true};
std::atomic<int64_t> g_clear_clock{0};
std::atomic<uint64_t> g_last_notified{0};

// The prefix of a line when time stamps are off: a space, reset, restore the line colour.
constexpr std::string_view kNoStampPrefix = " \x0F\x03\x07\x03\x07";
constexpr std::size_t kNotifyCap = 256, kNotifyCut = 250;

// ---------------------------------------------------------------------------------------------
// Settings, re-read when the preferences file changed (looked at when config::PrefStamp() moves).

struct StampToken {
  enum Kind : uint8_t { Literal, Year, Month, Day, Hour, Minute, Second } kind;
  std::string text;
};

struct Settings {
  bool time_stamp = false;
  std::vector<StampToken> formula;
  uint32_t edit_bg = 16777215;
  int absolute_bg = -1;
  bool color_server = true;
  uint32_t reset_colour = 0;
  int minutes_before_clear = 0;
  std::size_t scrollback_chars = 0;
  bool intelligent_notification = true;
  bool image_view = false;
  uint32_t ignore = 0;
  uint32_t mention_bg = 0x00FFFF;
};

std::vector<StampToken> ParseFormula(std::string_view f) {
  static const struct {
    std::string_view name;
    StampToken::Kind kind;
  } vars[] = {{"$year", StampToken::Year},     {"$month", StampToken::Month},   {"$day", StampToken::Day},
              {"$_hour", StampToken::Hour},    {"$hour", StampToken::Hour},     {"$minute", StampToken::Minute},
              {"$second", StampToken::Second}};
  std::vector<StampToken> out;
  std::string lit;
  for (std::size_t i = 0; i < f.size();) {
    bool matched = false;
    if (f[i] == '$') {
      for (const auto& v : vars) {
        if (f.substr(i, v.name.size()) == v.name) {
          if (!lit.empty()) out.push_back({StampToken::Literal, std::move(lit)}), lit.clear();
          out.push_back({v.kind, {}});
          i += v.name.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) lit.push_back(f[i++]);
  }
  if (!lit.empty()) out.push_back({StampToken::Literal, std::move(lit)});
  return out;
}

}  // namespace

std::size_t ScrollbackLimit(int setting) {
  if (setting < static_cast<int>(kMinScrollback)) return kMinScrollback;
  return std::min(static_cast<std::size_t>(setting), kMaxScrollback);
}

namespace {

void LoadSettings(Settings& s) {
  s.time_stamp = config::Read(settings::kTimeStamp) != 0;
  // A stored text: its "$h" escapes are decoded by the rule every stored text follows.
  s.formula =
      ParseFormula(text::DecodeStoredText(config::Read(settings::kTimeStampFormula)));
  s.edit_bg = static_cast<uint32_t>(config::Read(settings::kEditBackground));
  s.absolute_bg = config::Read(settings::kAbsoluteBackground);
  s.color_server = config::Read(settings::kColorServer) != 0;
  s.reset_colour = static_cast<uint32_t>(config::Read(settings::kResetColour));
  s.minutes_before_clear = config::Read(settings::kMinutesBeforeClear);
  s.scrollback_chars = ScrollbackLimit(config::Read(settings::kScrollbackChars));
  s.intelligent_notification = config::Read(settings::kIntelligentNotification) != 0;
  s.image_view = !config::Read(settings::kImageView).empty();
  s.mention_bg = static_cast<uint32_t>(config::Read(settings::kMentionBackground)) & 0xFFFFFF;
  s.ignore = 0;
  for (int i = 0; i < kIgnoreKeyCount; ++i)
    if (config::Read(settings::kIgnoreCodes[i]) != 0) s.ignore |= 1u << i;
}

// Used by AppendLine, on the user-interface thread only: the settings it returns are read after the
// lock is given back, which is sound because no other thread ever reloads them.
struct SettingsCache {
  platform::Mutex mutex;
  bool valid VANTA_GUARDED_BY(mutex) = false;
  std::string path VANTA_GUARDED_BY(mutex);      // the preferences file the settings were read from
  uint64_t version VANTA_GUARDED_BY(mutex) = 0;  // its platform::ini::Version() then
  uint64_t stamp VANTA_GUARDED_BY(mutex) = 0;    // config::PrefStamp() when the settings were checked last
  Settings settings VANTA_GUARDED_BY(mutex);
};

SettingsCache& Cache() {
  static SettingsCache c;
  return c;
}

// The settings in force for the line being shown.
const Settings& CurrentSettings() {
  SettingsCache& c = Cache();
  const uint64_t stamp = config::PrefStamp();
  platform::MutexLock lock(c.mutex);
  const bool force = g_reload.exchange(false, std::memory_order_acq_rel);
  if (!force && c.valid && stamp == c.stamp) return c.settings;
  c.stamp = stamp;
  std::string path = config::PrefIni();
  const uint64_t version = platform::ini::Version(path);
  if (force || !c.valid || version != c.version || path != c.path) {
    LoadSettings(c.settings);
    c.version = version;
    c.path = std::move(path);
    c.valid = true;
  }
  return c.settings;
}

void AppendStamp(std::string& out, const std::vector<StampToken>& formula) {
  const platform::LocalTime now = platform::Local();
  for (const auto& t : formula) {
    unsigned v = 0;
    switch (t.kind) {
      case StampToken::Literal: out += t.text; continue;
      case StampToken::Year: out += std::to_string(static_cast<unsigned>(now.tm.tm_year + 1900)); continue;
      case StampToken::Month: v = static_cast<unsigned>(now.tm.tm_mon + 1); break;
      case StampToken::Day: v = static_cast<unsigned>(now.tm.tm_mday); break;
      case StampToken::Hour: v = static_cast<unsigned>(now.tm.tm_hour); break;
      case StampToken::Minute: v = static_cast<unsigned>(now.tm.tm_min); break;
      case StampToken::Second: v = static_cast<unsigned>(now.tm.tm_sec); break;
    }
    v %= 100;
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  }
}

// Seconds of the local wall-clock time (for the clear clock's differences).
int64_t LocalSeconds() {
  platform::LocalTime now = platform::Local();
  std::tm tm = now.tm;
  return static_cast<int64_t>(timegm(&tm));
}

// ---------------------------------------------------------------------------------------------
// Per-line scratch buffers, reused so that a line costs no allocation once they have grown. A hook
// may show another line while one is being shown; each nesting level has its own set.

struct Scratch {
  std::string unicode_text;
  std::string line;
  std::string plain;
  std::string strip;
  std::string nick;
  core::WindowInfo info;
};

class ScratchLease {
 public:
  ScratchLease() {
    if (depth_ >= pool_.size()) pool_.push_back(std::make_unique<Scratch>());
    s_ = pool_[depth_++].get();
  }
  ~ScratchLease() { --depth_; }
  Scratch& operator*() { return *s_; }
  Scratch* operator->() { return s_; }

 private:
  static thread_local std::vector<std::unique_ptr<Scratch>> pool_;
  static thread_local std::size_t depth_;
  Scratch* s_;
};
thread_local std::vector<std::unique_ptr<Scratch>> ScratchLease::pool_;
thread_local std::size_t ScratchLease::depth_ = 0;

// Step 1: "FFFEEE" ... space becomes the Unicode-run markup 0x12 0x1F 0xFE 0xFF 0xFE 0xFF ... 0x12.
void ConvertUnicodeMarkers(std::string& s) {
  std::size_t from = 0;
  while (true) {
    const std::size_t p = s.find("FFFEEE", from);
    if (p == std::string::npos) return;
    const std::size_t sp = s.find(' ', p + 6);
    if (sp == std::string::npos) return;
    static constexpr char kMarker[6] = {'\x12', '\x1F', '\xFE', '\xFF', '\xFE', '\xFF'};
    s.replace(p, 6, kMarker, 6);
    s[sp] = '\x12';
    from = sp + 1;
  }
}

using text::FindEndedNoCase;
using text::StripLineEnd;

// A byte that may stand inside a nick: a letter, a digit or one of "[]\\`_^{|}-".
bool NickByte(char c) {
  const char l = text::AsciiLower(c);
  return (l >= 'a' && l <= 'z') || text::IsAsciiDigit(c) ||
         std::string_view("[]\\`_^{|}-").find(c) != std::string_view::npos;
}

// The nick occurs in text (ASCII case-insensitive) as a word of its own: not inside a longer nick
// ("meme" does not name "me"), followed by the end, a space, CR, LF, a comma, the digit 0 or a
// colon ("nick: hello", the usual way to address someone).
bool ContainsNick(std::string_view text, std::string_view nick) {
  if (nick.empty()) return false;
  for (std::size_t pos = FindEndedNoCase(text, nick, " \r\n,0:"); pos != std::string_view::npos;
       pos = FindEndedNoCase(text, nick, " \r\n,0:", pos + 1))
    if (pos == 0 || !NickByte(text[pos - 1])) return true;
  return false;
}

void CompleteLineEnd(std::string& line) {
  const std::size_t n = line.size();
  const char last = n ? line[n - 1] : '\0';
  const char prev = n >= 2 ? line[n - 2] : '\0';
  if (prev == '\r') {
    if (last != '\n') line += '\n';
  } else if (prev == '\n') {
    if (last != '\r') line += '\r';
  } else if (last == '\n') {
    line += '\r';
  } else if (last == '\r') {
    line += '\n';
  } else {
    line += "\r\n";
  }
}

bool ActiveInForeground(int n, core::FrontEnd& fe) {
  return sessions::WindowTable::Get().Active() == n && fe.InForeground();
}

int IndicatorOf(const sessions::WindowSlot& slot, const WindowOutput& out) {
  const int mode = out.notification_mode.load();
  if (mode == 3) return 3;
  if (out.mention.load() && (slot.kind != sessions::kServerWindow || out.attention.load())) return 2;
  if (out.new_text.load()) return 1;
  return 0;
}

// The at-bottom query: true when the view follows the new text (and it was scrolled to the caret).
bool QueryAtBottom(TextView& view, core::FrontEnd& fe, const core::WindowInfo& info) {
  if (!fe.SmartScroll()) {
    view.ScrollToCaret();
    return true;
  }
  if (view.ScrolledAway() || fe.TextViewHasFocus(info)) return false;
  view.ScrollToCaret();
  return true;
}

// A view that reached `limit` characters loses its first third, up to the start of a line (unless
// that line is very long). A view the user scrolled up in stays where it is: the rows it shows are
// counted from the end, which a trim at the front does not move.
void Trim(TextView& view, int minutes, std::size_t limit) {
  const std::size_t length = view.Length();
  bool deleted = false;
  if (minutes <= 0) {
    if (length >= limit) {
      const std::size_t block = limit / 3;
      view.DeleteRange(0, view.NextLineStart(block, block / 2));
      deleted = true;
    }
  } else {
    const int64_t now = LocalSeconds();
    const int64_t armed = g_clear_clock.load();
    if (armed == 0) {
      g_clear_clock.store(now == 0 ? 1 : now);
    } else if (now - armed > static_cast<int64_t>(minutes) * 60) {
      view.DeleteRange(0, length / 2);
      g_clear_clock.store(0);
      deleted = true;
    }
  }
  if (deleted) {
    view.CaretToEnd();
    if (!view.ScrolledAway()) view.ScrollToCaret();
  }
}

void UpdateNotification(WindowOutput& out, std::string_view line, Scratch& sc, int n, core::FrontEnd& fe,
                        const sessions::WindowSlot& slot) {
  StripCodes(sc.strip, line, kStripAll);
  std::string& buf = out.notification_text;
  buf += sc.strip;
  while (buf.size() >= kNotifyCap) {
    const std::size_t lf = buf.find('\n');
    if (lf != std::string::npos && lf + 1 < buf.size()) {
      buf.erase(0, lf + 1);
    } else {
      // A single line too long for the buffer: keep its start rather than dropping all of it.
      std::size_t cut = kNotifyCut;
      while (cut > 0 && (static_cast<unsigned char>(buf[cut]) & 0xC0) == 0x80) --cut;
      buf.resize(cut);
    }
  }
  if (ActiveInForeground(n, fe)) return;
  std::string title = sc.info.name;
  title += " (Ctrl+" + std::to_string(n + 1) + ")";
  fe.TrayNotify(title, buf, 5);
  g_last_notified.store(slot.id);
}

void Beep() { core::Current().Beep(); }

// The hold-while-selecting rule, then AppendLine. User-interface thread.
void Deliver(const ShowTextRequest& rq) {
  VANTA_ASSERT_UI_THREAD();
  auto& table = sessions::WindowTable::Get();
  if (!rq.no_hold && rq.mode == 0) {
    if (auto slot = table.Slot(rq.window)) {
      WindowOutput& out = OutputOf(*slot);
      const auto [a, b] = out.view.Selection();
      const bool selecting = b > a && !(a == 0 && b == 1);
      if (selecting) {
        core::FrontEnd& fe = core::Current();
        const core::WindowInfo info = slot->Info(rq.window);
        if (fe.FocusInWindow(info)) {
          if (b - a == 1 && out.view.IsObjectAt(a)) {
            fe.DeactivateObject(info);
            out.view.SetCaret(b);
          } else {
            HeldOutput held{rq, std::string(rq.text.substr(0, rq.text.find('\0')))};
            held.request.text = {};
            out.pending.push_back(std::move(held));
            return;
          }
        }
      }
      if (!out.pending.empty()) FlushPending(rq.window);
    }
  }
  AppendLine(rq);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void SetUnicodeDisplay(bool on) { g_unicode.store(on); }
bool UnicodeDisplay() { return g_unicode.load(); }
void SetOutputSuppressed(bool on) { g_suppressed.store(on); }
bool OutputSuppressed() { return g_suppressed.load(); }
void ReloadTextSettings() { g_reload.store(true); }
int64_t ClearClock() { return g_clear_clock.load(); }
void ResetClearClock() { g_clear_clock.store(0); }
uint64_t LastNotifiedWindow() { return g_last_notified.load(); }

TextShownListeners& TextShown() {
  static TextShownListeners listeners;
  return listeners;
}

OutputHooks& GetOutputHooks() {
  static OutputHooks hooks;
  return hooks;
}

void InstallDisplayPort() {
  core::SetDisplayPort([](int window, std::string_view text, uint32_t colour) { ShowText(window, text, -1, colour); });
}

std::string StripCodesSimple(std::string_view t) { return StripCodes(t, kStripAll); }

WindowOutput& OutputOf(sessions::WindowSlot& slot) {
  // The slot keeps its attachment until it goes, so the reference lives as long as the slot.
  return *sessions::Attachment<WindowOutput>(slot);
}

std::shared_ptr<WindowOutput> OutputOf(int window) {
  auto slot = sessions::WindowTable::Get().Slot(window);
  if (!slot) return nullptr;
  return std::shared_ptr<WindowOutput>(slot, &OutputOf(*slot));
}

int ActivityIndicator(int window) {
  auto slot = sessions::WindowTable::Get().Slot(window);
  if (!slot) return 0;
  return IndicatorOf(*slot, OutputOf(*slot));
}

void FlushPending(int window) {
  VANTA_ASSERT_UI_THREAD();
  auto slot = sessions::WindowTable::Get().Slot(window);
  if (!slot) return;
  WindowOutput& out = OutputOf(*slot);
  if (out.pending.empty()) return;
  std::vector<HeldOutput> held;
  held.swap(out.pending);
  for (auto& h : held) {
    ShowTextRequest r = h.request;
    // The list goes with the window: show the entries where the window is now.
    const int n = sessions::WindowTable::Get().FindById(slot->id);
    if (n >= 0) r.window = n;
    r.text = h.text;
    r.no_hold = 1;
    r.no_timestamp = 0;
    r.utf8 = 0;
    r.target_view = nullptr;
    ShowText(r);
  }
}

void ShowText(const ShowTextRequest& request) {
  platform::UiLoop::Get().CallSync([&request] { Deliver(request); });
}

void ShowText(int32_t window, std::string_view text, int32_t fallback_window, uint32_t colour,
              const ShowOptions& options) {
  ShowTextRequest r;
  r.window = window;
  r.text = text;
  r.fallback_window = fallback_window;
  r.colour = colour;
  r.mode = options.mode;
  r.no_hold = options.no_hold;
  r.no_timestamp = options.no_timestamp;
  r.utf8 = UnicodeDisplay();
  r.target_view = options.target_view;
  r.mention = options.mention;
  ShowText(r);
}

void AppendLine(const ShowTextRequest& rq) {
  VANTA_ASSERT_UI_THREAD();
  std::string_view text = rq.text.substr(0, rq.text.find('\0'));
  ScratchLease sc;

  // Embedded Unicode runs.
  if (text.find("FFFEEE") != std::string_view::npos) {
    sc->unicode_text.assign(text);
    ConvertUnicodeMarkers(sc->unicode_text);
    text = sc->unicode_text;
  }

  // The window: the given one, else the fallback.
  auto& table = sessions::WindowTable::Get();
  int n = rq.window;
  auto slot = table.Slot(n);
  if (!slot) {
    n = rq.fallback_window;
    slot = table.Slot(n);
  }
  if (!slot) return;
  if (core::Headless() || OutputSuppressed()) return;

  const Settings& st = CurrentSettings();
  core::FrontEnd& fe = core::Current();
  WindowOutput& out = OutputOf(*slot);
  TextView& view = rq.target_view ? *rq.target_view : out.view;
  core::WindowInfo& info = sc->info;
  info.number = n;
  info.id = slot->id;
  info.kind = slot->kind;
  {
    platform::MutexLock lock(slot->mutex);
    info.name.assign(slot->name);
  }

  uint32_t background = st.absolute_bg != -1 ? static_cast<uint32_t>(st.absolute_bg) : st.edit_bg;

  // Attention markers: 2 attention, 1 quiet, 0 none.
  int marker = 0;
  if (st.intelligent_notification) {
    if (text.find("\x12\x04\x04") != std::string_view::npos) marker = 2;
    else if (text.find("\x12\x04") != std::string_view::npos) marker = 1;
  }

  // Activity and mention state. Only lines written by others count as mentions, and the window
  // the user is looking at is not marked at all.
  if (!rq.target_view && marker != 1) {
    const bool looking = ActiveInForeground(n, fe);
    if (looking) {
      out.new_text.store(0);
      out.mention.store(0);
      out.attention.store(0);
    } else if (marker == 2) {
      out.new_text.store(1);
      out.mention.store(1);
      out.attention.store(1);
    } else {
      out.new_text.store(1);
    }
    if (!looking && rq.mention == Mention::kAddressed) {
      out.mention.store(1);
    } else if (!looking && rq.mention == Mention::kByNick) {
      std::string& nick = sc->nick;
      nick.clear();
      if (slot->kind == sessions::kDccWindow && !slot->transfer) {
        nick.assign(sessions::DccOf(*slot)->OwnNick());
      } else if (table.Valid(rq.fallback_window)) {
        auto session = table.Session(rq.fallback_window);
        if (!session) session = table.Session(table.OwningServer(rq.fallback_window));
        if (session) {
          platform::MutexLock lock(session->mutex);
          nick.assign(session->nick);
        }
      }
      if (ContainsNick(text, nick)) out.mention.store(1);
    }
  }

  // Trailing line ends go; an empty line shows nothing.
  text = StripLineEnd(text);
  if (text.empty()) return;

  // Assemble: time stamp, text, line end. The text is shown as it came: backslash escapes are
  // decoded where local text enters the program (command lines, the echo of typed text), never
  // here, where lines from servers and peers would be decoded too and could forge line breaks.
  std::string& line = sc->line;
  line.clear();
  if (rq.mode == 0 && !rq.no_timestamp) {
    if (st.time_stamp) AppendStamp(line, st.formula);
    else line += kNoStampPrefix;
  }
  const std::size_t prefix = line.size();
  line += text;
  if (rq.mode != 1) CompleteLineEnd(line);

  // The log is told how long the time stamp is (none when the prefix is the stamp-less one).
  if (auto& log = GetOutputHooks().log_line) log(n, line, st.time_stamp ? prefix : 0);
  if (!TextShown().empty() && TextShown().CallUntilTrue(n, slot->id, rq.text.substr(0, rq.text.find('\0')))) return;

  if (slot->kind == sessions::kServerWindow && !st.color_server) background = 0xFFFFFF;
  // A line addressed to the user stands out in the text, not only in the window list.
  if (rq.mention == Mention::kAddressed) background = st.mention_bg;

  fe.ActivityChanged(info, IndicatorOf(*slot, out));

  const int notification = out.notification_mode.load();
  if (notification == 1 || notification == 2) UpdateNotification(out, line, *sc, n, fe, *slot);

  const bool at_bottom = rq.mode == 0 && QueryAtBottom(view, fe, info);

  Trim(view, st.minutes_before_clear, st.scrollback_chars);

  if (rq.mode == 0) view.CaretToEnd();

  LineFormat format;
  format.colour = rq.colour;
  format.background = background;
  format.no_background = st.image_view;
  view.SetAutoUrlDetect(true);

  WalkOptions options;
  options.ignore = st.ignore;
  options.request_colour = rq.colour;
  options.reset_colour = st.reset_colour;
  options.reset_background = background;
  options.mode = rq.mode;
  options.at_bottom = at_bottom;
  options.window = n;
  options.plain_from = prefix;
  options.plain = &sc->plain;
  options.beep = &Beep;
  sc->plain.clear();
  WalkLine(view, line, format, options);

  const int now_n = table.FindById(slot->id);
  if (now_n >= 0 && out.new_text.load() == 0 && at_bottom && ActiveInForeground(now_n, fe)) view.ScrollToCaret();

  std::string& plain = sc->plain;
  plain.resize(StripLineEnd(plain).size());
  if (now_n >= 0) {
    info.number = now_n;
    fe.LineAppended(info, plain, rq.colour);
  }
}

}  // namespace vanta::output
