/*
 * Records the lines the user types into a named macro and plays macros back as typed lines, with
 * the file handling and the "/macro" command around them. RecordTypedLine adds to g_record under
 * g_mutex while recording runs, and EndRecording moves the recording out and writes it with
 * FormatMacro. MacroCommand reads the "/macro" line and then ends a recording, stops playback,
 * lists the macros, starts a recording or hands parsed lines to StartPlaying. StartPlaying
 * installs a Player under a new generation number, and Step then runs one line per turn of the UI
 * loop and schedules the next through Schedule. A Step whose generation is no longer current
 * returns without doing anything, so stale posts and timers are harmless.
 */
#include "commands/macros.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "commands/execute_line.h"
#include "commands/help.h"
#include "commands/outgoing.h"
#include "commands/page_view.h"
#include "commands/run_command.h"
#include "commands/settings.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/options.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/page.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/mutex.h"
#include "platform/new_file.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::WindowTable;

// The main window's timer that waits for the next line of a macro played with its timing.
constexpr int kMacroTimer = 701;
// Caps a window name both when a macro is read (the Unescaped cap) and when a line is recorded
// (the substr in RecordTypedLine).
constexpr std::size_t kMaxWindowName = 1000;
constexpr std::string_view kMacroFolder = "MACROS";
constexpr std::string_view kMacroUsage = "/macro >name (record) | . (end) | +name, -name, *name or name (play) | ?";

// The macro being recorded. last_tick holds the Ticks value of the start or of the last typed
// line, and the next pause is measured from it; full_told keeps the "full" message to one per
// recording.
struct Recording {
  std::string name;
  std::vector<MacroLine> lines;
  uint32_t last_tick = 0;
  bool full_told = false;
};

// One macro being played: its lines and the index of the next one to run. server_id is a
// window-table id, not an index, and is looked up again for each line.
struct Player {
  std::string name;
  std::vector<MacroLine> lines;
  std::size_t next = 0;
  bool real_time = true;
  uint64_t server_id = 0;  // the server window the macro was started in (0: none)
  int report_window = -1;
};

// The recorder and the player. The flags are read without the lock (every typed line looks at the
// recording flag); what they stand for is under the lock, a leaf: no line runs and nothing is shown
// while it is held.
std::atomic<bool> g_recording{false};
std::atomic<bool> g_playing{false};
platform::Mutex g_mutex;
Recording g_record VANTA_GUARDED_BY(g_mutex);
// Held by shared_ptr so that EndPlaying can hand the ended player to its caller, which reads its
// name after the lock is released.
std::shared_ptr<Player> g_player VANTA_GUARDED_BY(g_mutex);
uint64_t g_generation VANTA_GUARDED_BY(g_mutex) = 0;  // a new number for every macro played

// Both pass the window first and the fallback second to Report, with the info or error colour.
void Info(int window, int fallback, std::string_view text) { Report(window, fallback, text, config::Colours().info); }
void Error(int window, int fallback, std::string_view text) { Report(window, fallback, text, config::Colours().error); }

// The inverse of Unescaped, so any text survives a round trip. For example, the two characters
// backslash and "t" are written as "\\t", which Unescaped reads back as a backslash followed by
// "t", not as a TAB.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
}

// Turns the four known escapes back into characters and keeps any other backslash, and a trailing
// one, as it is ("a\x" stays "a\x"). Output stops once cap characters are produced, which bounds
// the result even for a long row.
std::string Unescaped(std::string_view text, std::size_t cap) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < cap; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char n = text[i + 1];
      if (n == '\\' || n == 't' || n == 'r' || n == 'n') {
        c = n == '\\' ? '\\' : n == 't' ? '\t' : n == 'r' ? '\r' : '\n';
        ++i;
      }
    }
    out += c;
  }
  return out;
}

// True for a window of kind kDccWindow that has no transfer. RunLine gives such a window no
// server.
bool IsDccChat(int n) {
  auto slot = WindowTable::Get().Slot(n);
  return slot && slot->kind == sessions::kDccWindow && !slot->transfer;
}

// ---- playing -------------------------------------------------------------------------------------

void Step(uint64_t generation);

// A zero pause posts the step to the next turn of the loop rather than calling it directly, so
// other events run between lines. Otherwise one timer with the fixed id kMacroTimer is set, and it
// kills itself before stepping so it fires only once.
void Schedule(uint64_t generation, uint32_t pause_ms) {
  auto& loop = platform::UiLoop::Get();
  if (pause_ms == 0) {
    loop.Post([generation] { Step(generation); });
    return;
  }
  loop.SetTimer(platform::kMainWindowTarget, kMacroTimer, pause_ms, [generation] {
    platform::UiLoop::Get().KillTimer(platform::kMainWindowTarget, kMacroTimer);
    Step(generation);
  });
}

// Ends the macro of `generation` (not a later one); returns it when it was still playing.
std::shared_ptr<Player> EndPlaying(uint64_t generation) {
  platform::MutexLock lock(g_mutex);
  // The generation check keeps a late Step, or a stop aimed at an older macro, from ending a macro
  // started after it.
  if (!g_player || g_generation != generation) return nullptr;
  std::shared_ptr<Player> ended = std::move(g_player);
  g_player.reset();
  g_playing.store(false);
  return ended;
}

// Runs one line as if typed in its window: the window of its name on the macro's server, else the
// active one.
void RunLine(const MacroLine& line, uint64_t server_id) {
  auto& table = WindowTable::Get();
  // The id is turned back into an index here; a server window that has closed gives -1, and the
  // line then runs in the active window.
  const int server = server_id != 0 ? table.FindById(server_id) : -1;
  int n = server >= 0 && !line.window.empty() ? table.FindByName(line.window, server) : -1;
  // Window names can repeat across servers, so a found window counts only if it is the server
  // itself or one of its windows.
  if (n >= 0 && n != server && table.OwningServer(n) != server) n = -1;
  if (n < 0) n = table.Active();
  int server_of_line = server;
  if (table.Valid(n)) {
    table.Activate(n);
    server_of_line = IsDccChat(n) ? -1 : table.OwningServer(n);
  }
  // The line goes in with a CR LF end, as typed input would, with run_on_input set.
  ExecuteLine(line.text + "\r\n", server_of_line, -1, {.run_on_input = true});
}

// Everything needed is copied out under the lock and the line runs after it is released, because
// the lock is a leaf and a played line may itself be "/macro .", which takes it again.
void Step(uint64_t generation) {
  MacroLine line;
  uint64_t server_id = 0;
  bool more = false, real_time = false;
  uint32_t pause = 0;
  int report = -1;
  std::string name;
  {
    platform::MutexLock lock(g_mutex);
    if (!g_player || g_generation != generation) return;
    Player& p = *g_player;
    // Reached only by a macro that had no lines at all, since the last line ends playback below.
    // Such a macro ends here without a message.
    if (p.next >= p.lines.size()) {
      g_player.reset();
      g_playing.store(false);
      return;
    }
    line = p.lines[p.next++];
    more = p.next < p.lines.size();
    // The wait before a line is that line's own pause. With pauses 0, 500 and 2000, playback waits
    // 500 ms after the first line and 2000 ms after the second.
    pause = more ? p.lines[p.next].pause_ms : 0;
    real_time = p.real_time;
    server_id = p.server_id;
    report = p.report_window;
    name = p.name;
  }
  // Nobody may type while the input is locked, a macro neither.
  if (InputLocked()) {
    // The stop is reported only if this call ended the macro, not if a "/macro ." or a newer start
    // got there first.
    if (EndPlaying(generation)) Error(WindowTable::Get().Active(), report, config::Msg(1277, {name}));
    return;
  }
  RunLine(line, server_id);
  if (more) Schedule(generation, real_time ? pause : 0);
  else EndPlaying(generation);
}

// With real_time set, the first line also waits its pause, the time from "/macro >name" to the
// first typed line.
void StartPlaying(std::string_view name, std::vector<MacroLine> lines, bool real_time, int server, int report) {
  auto& table = WindowTable::Get();
  auto player = std::make_shared<Player>();
  player->name = std::string(name);
  player->real_time = real_time;
  // Only a window of server kind gives an id; otherwise server_id stays 0 and every line runs in
  // the active window.
  if (auto slot = table.Kind(server) == sessions::kServerWindow ? table.Slot(server) : nullptr) player->server_id = slot->id;
  player->report_window = report;
  const uint32_t first_pause = real_time && !lines.empty() ? lines.front().pause_ms : 0;
  const std::size_t count = lines.size();
  player->lines = std::move(lines);
  uint64_t generation = 0;
  {
    platform::MutexLock lock(g_mutex);
    // A new generation makes every step still queued for an earlier player do nothing.
    generation = ++g_generation;
    g_player = std::move(player);
    g_playing.store(true);
  }
  Info(report, server, config::Msg(1276, {name, static_cast<unsigned>(count)}));
  // The lines run on the user-interface thread, whichever thread started the macro.
  platform::UiLoop::Get().Post([generation, first_pause] { Schedule(generation, first_pause); });
}

// ---- recording -----------------------------------------------------------------------------------

void StartRecording(std::string_view name, int report, int fallback) {
  {
    // Any earlier recording in progress is discarded. last_tick starts now, so the first kept
    // line's pause counts from the start of recording.
    platform::MutexLock lock(g_mutex);
    g_record = Recording{};
    g_record.name = std::string(name);
    g_record.last_tick = platform::Ticks();
    g_recording.store(true);
  }
  Info(report, fallback, config::Msg(1270, {name}));
}

void EndRecording(int report, int fallback) {
  Recording done;
  {
    platform::MutexLock lock(g_mutex);
    // Checking the flag under the lock means two ends that race store the recording only once.
    if (!g_recording.load()) return;
    done = std::move(g_record);
    g_record = Recording{};
    g_recording.store(false);
  }
  const std::string file = MacroFile(done.name);
  platform::EnsureParentDir(file);
  // A recording with no lines still writes an empty file, which replaces an existing macro of that
  // name.
  if (!platform::ReplaceFile(file, FormatMacro(done.lines))) {
    Error(report, fallback, config::Msg(1275, {done.name, file}));
    return;
  }
  Info(report, fallback, config::Msg(1271, {done.name, static_cast<unsigned>(done.lines.size()), file}));
}

// Lists the ".mac" files whose stem is a valid macro name. An error opening or reading the folder
// ends the scan with what was found so far. The scan stops at 1000 names before sorting, so which
// ones are kept then depends on the order the directory returns them in.
std::vector<std::string> StoredMacros() {
  const std::string folder = platform::ResolvePath(config::BuildPath(kMacroFolder, true));
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() > 4 && file.ends_with(".mac") && ValidMacroName(file.substr(0, file.size() - 4)))
      names.push_back(file.substr(0, file.size() - 4));
    if (names.size() >= 1000) break;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A missing or unreadable file gives no lines, which shows as "0 lines".
std::vector<MacroLine> ReadMacro(std::string_view name) {
  const auto text = platform::ReadRegularFile(MacroFile(name), kMaxMacroFileBytes);
  return text ? ParseMacro(*text) : std::vector<MacroLine>{};
}

// Gives "1 line" for one, otherwise "N lines", including "0 lines".
std::string LineCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

// The stored macros as a page: each with its lines (editable, in the file's form), to play at once
// or with its timing, or to remove.
class MacroPage final : public core::PageModel {
 public:
  MacroPage(int server, int report) : server_(server), report_(report) {}

  std::string Title() const override { return "Macros"; }
  std::string Hint() const override {
    return "Lines: pause in ms, TAB, window, TAB, line. \"/macro >name\" records a new one.";
  }
  // names_ is read again on every listing, and the record indexes passed to Fields, Save, Delete
  // and Act refer to this latest list.
  std::vector<core::PageRecord> Records() override {
    names_ = StoredMacros();
    std::vector<core::PageRecord> out;
    for (const std::string& n : names_) out.push_back({n, LineCount(ReadMacro(n).size())});
    return out;
  }
  std::vector<core::PageField> Fields(std::size_t record) override {
    if (record >= names_.size()) return {};
    std::string text = FormatMacro(ReadMacro(names_[record]));
    // One line of the page's text per macro line, CR LF between them.
    std::string lines;
    // The file's LF line ends become CR LF for the long text field. ParseMacro removes the CR
    // again when the page is saved.
    for (char c : text) {
      if (c == '\n') lines += "\r\n";
      else lines += c;
    }
    return {{"file", "File", core::PageFieldKind::kReadOnly, MacroFile(names_[record]), {}, 0},
            {"lines", "Lines", core::PageFieldKind::kLongText, lines, {}, kMaxMacroFileBytes}};
  }
  // Only the "lines" field is stored. Rows that do not fit the form are dropped by ParseMacro, so
  // the stored count can be smaller than the number of rows typed. Without a "lines" field, Save
  // reports success with no message.
  core::PageResult Save(std::size_t record, const std::vector<core::PageField>& fields) override {
    if (record >= names_.size()) return {false, "No such macro."};
    for (const core::PageField& f : fields) {
      if (f.key != "lines") continue;
      const std::vector<MacroLine> lines = ParseMacro(f.value);
      if (!platform::ReplaceFile(MacroFile(names_[record]), FormatMacro(lines)))
        return {false, config::Msg(1275, {names_[record], MacroFile(names_[record])})};
      return {true, "Stored: " + LineCount(lines.size()) + "."};
    }
    return {true, ""};
  }
  bool CanDelete() const override { return true; }
  core::PageResult Delete(std::size_t record) override {
    if (record >= names_.size()) return {false, "No such macro."};
    if (std::remove(MacroFile(names_[record]).c_str()) != 0) return {false, "The file could not be removed."};
    return {true, "Removed."};
  }
  std::vector<std::string> Actions() const override { return {"Play at once", "Play with its timing"}; }
  core::PageResult Act(std::size_t action, std::size_t record) override {
    // Action 0 plays the macro at once and action 1 plays it with its timing, which becomes
    // StartPlaying's real_time.
    if (record >= names_.size() || action > 1) return {false, "No such macro."};
    // The same refusals the command gives when a recording runs or a macro plays.
    if (g_recording.load()) return {false, config::Msg(1272)};
    if (g_playing.load()) return {false, config::Msg(1273)};
    std::vector<MacroLine> lines = ReadMacro(names_[record]);
    if (lines.empty()) return {false, "The macro has no lines."};
    StartPlaying(names_[record], std::move(lines), action == 1, server_, report_);
    return {true, "Playing."};
  }

 private:
  int server_, report_;
  std::vector<std::string> names_;
};

// The page is shown where the front end opens one; otherwise each macro is listed as text with its
// line count, followed by the usage line.
void ListMacros(int server, int report, int fallback) {
  auto page = std::make_shared<MacroPage>(server, report);
  if (OpenPage(page)) return;
  const std::vector<std::string> names = StoredMacros();
  if (names.empty()) Info(report, fallback, "No macros are stored");
  for (const std::string& n : names) Info(report, fallback, n + " (" + LineCount(ReadMacro(n).size()) + ")");
  Info(report, fallback, config::Msg(1153, {kMacroUsage}));
}

// The question is asked on the UI thread. CallSync waits for it there, which keeps the
// by-reference captures valid. Refusing or closing the question counts as no, the default passed
// in.
bool AskOnUi(std::string_view text) {
  bool yes = false;
  const std::string copy(text);
  auto ask = [&] { yes = core::Current().AskYesNo(kProductName, copy, false); };
  auto& loop = platform::UiLoop::Get();
  if (loop.OnUiThread()) ask();
  else loop.CallSync(ask);
  return yes;
}

// Returns 1 on every path except the bare "/macro", which returns ShowUsage's result. Messages go
// to `window` when it is valid, else to the server window.
int MacroCommand(std::string_view line, int server_window, int window) {
  auto& table = WindowTable::Get();
  const int report = table.Valid(window) ? window : server_window;
  const std::string arg = text::TokenAt(line, 1);
  // "." is handled before the refusals below, so it works while recording or playing: it ends a
  // recording if one runs, else it stops whatever generation is current.
  if (arg == ".") {
    if (g_recording.load()) {
      EndRecording(report, server_window);
    } else {
      uint64_t generation = 0;
      {
        platform::MutexLock lock(g_mutex);
        generation = g_generation;
      }
      if (auto stopped = EndPlaying(generation)) Info(report, server_window, config::Msg(1277, {stopped->name}));
      else Info(report, server_window, config::Msg(1279));
    }
    return 1;
  }
  if (g_recording.load()) {
    Error(report, server_window, config::Msg(1272));
    return 1;
  }
  if (g_playing.load()) {
    Error(report, server_window, config::Msg(1273));
    return 1;
  }
  if (arg.empty()) return ShowUsage("/macro", server_window, window);
  if (arg == "?") {
    const int server = table.Kind(server_window) == sessions::kServerWindow ? server_window : table.OwningServer(window);
    ListMacros(server, report, server_window);
    return 1;
  }
  // arg is not empty here, because the empty case returned above.
  const char prefix = arg[0];
  const bool prefixed = prefix == '>' || prefix == '*' || prefix == '+' || prefix == '-';
  // The name is the whole rest of the line minus the prefix. A name with blanks therefore fails
  // ValidMacroName unless it is a path.
  const std::string name = text::RestFrom(line, 1).substr(prefixed ? 1 : 0);
  // A macro file named by its path (another instance hands "-m FILE" over so): the user's own choice
  // when typed or confirmed below, else it must lie in the program directory.
  const bool is_path = prefix != '>' && name.find('/') != std::string::npos;
  if (!is_path && !ValidMacroName(name)) {
    Error(report, server_window, config::Msg(1280, {name}));
    return 1;
  }
  if (prefix == '>') {
    StartRecording(name, report, server_window);
    return 1;
  }
  // A path is resolved as written; a name maps to its file in the macro folder.
  const std::string file = is_path ? platform::ResolvePath(name) : MacroFile(name);
  // A bare path skips this check, because the question below names it.
  if (is_path && prefixed && !LineTypedByUser()) {
    if (!platform::PathWithin(platform::RealPath(file), platform::RealPath(platform::ProgramDir()))) {
      Error(report, server_window, config::Msg(1262, {file, platform::ProgramDir()}));
      return 1;
    }
  }
  const auto file_text = platform::ReadRegularFile(file, kMaxMacroFileBytes);
  if (!file_text) {
    Error(report, server_window, config::Msg(1274, {name}));
    return 1;
  }
  // "*" and a bare name use the setting, "+" plays at once and "-" plays with the recorded timing.
  // A bare name is asked about first, and a no ends the command quietly.
  bool real_time = config::Cached(settings::kMacroReal) != 0;
  if (prefix == '+') real_time = false;
  else if (prefix == '-') real_time = true;
  else if (!prefixed && !AskOnUi(config::Msg(361) + " (" + name + ")")) return 1;
  // The question gave other lines time to start something.
  if (g_recording.load() || g_playing.load()) {
    Error(report, server_window, config::Msg(g_recording.load() ? 1272 : 1273));
    return 1;
  }
  // The server is the server window itself, else the server that owns the window the line came
  // from.
  const int server = table.Kind(server_window) == sessions::kServerWindow ? server_window : table.OwningServer(window);
  StartPlaying(name, ParseMacro(*file_text), real_time, server, report);
  return 1;
}

}  // namespace

// Each row reads "pause TAB window TAB text". For example, "250\t#chan\t/me waves" becomes a 250
// ms pause, the window "#chan" and the text "/me waves". Empty rows, rows that start with "#",
// rows with an empty or non-digit pause, and rows with an empty text are skipped; the window may
// be empty.
std::vector<MacroLine> ParseMacro(std::string_view file_text) {
  std::vector<MacroLine> lines;
  std::size_t start = 0;
  while (start < file_text.size() && lines.size() < kMaxMacroLines) {
    std::size_t end = file_text.find('\n', start);
    if (end == std::string_view::npos) end = file_text.size();
    std::string_view row = file_text.substr(start, end - start);
    // When the last row has no LF, start becomes size + 1, which ends the loop.
    start = end + 1;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty() || row.front() == '#') continue;
    const std::size_t tab1 = row.find('\t');
    // The pause field must hold 1 to 10 characters. A longer number is skipped rather than read.
    if (tab1 == std::string_view::npos || tab1 == 0 || tab1 > 10) continue;
    const std::size_t tab2 = row.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    uint64_t pause = 0;
    const auto [ptr, ec] = std::from_chars(row.data(), row.data() + tab1, pause);
    // The whole field must be digits, so "12a" and "-5" are rejected.
    if (ec != std::errc() || ptr != row.data() + tab1) continue;
    MacroLine line;
    // The pause is clamped rather than rejected: 900000 becomes kMaxMacroPauseMs (600000).
    line.pause_ms = static_cast<uint32_t>(std::min<uint64_t>(pause, kMaxMacroPauseMs));
    line.window = Unescaped(row.substr(tab1 + 1, tab2 - tab1 - 1), kMaxWindowName);
    line.text = Unescaped(row.substr(tab2 + 1), kMaxMacroLineBytes);
    if (line.text.empty()) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Writes one LF-ended row per line and nothing else. ParseMacro reads the result back unchanged,
// as long as each text is not empty and the limits are kept.
std::string FormatMacro(const std::vector<MacroLine>& lines) {
  std::string out;
  for (const MacroLine& line : lines) {
    out += std::to_string(line.pause_ms);
    out += '\t';
    AppendEscaped(out, line.window);
    out += '\t';
    AppendEscaped(out, line.text);
    out += '\n';
  }
  return out;
}

// Only these characters are allowed, so no "/" or "\" can appear, and a name cannot start with a
// dot. A valid name therefore stays a single, non-hidden file in the macro folder.
bool ValidMacroName(std::string_view name) {
  if (name.empty() || name.size() > kMaxMacroName || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

std::string MacroFile(std::string_view name) {
  return platform::ResolvePath(config::BuildPath(std::string(kMacroFolder) + "/" + std::string(name) + ".mac", true));
}

// The flag is read without the lock for each typed line, and read again under the lock below
// because the recording may have ended in between.
void RecordTypedLine(int window, std::string_view line) {
  if (!g_recording.load() || InputLocked()) return;
  // The recorder's own lines, and lines that carry the lock password, are not kept.
  const std::string_view word = MatchCommand(line);
  if (word == "/macro " || word == "/locking") return;
  const auto slot = WindowTable::Get().Slot(window);
  // The window name is fetched before locking, since nothing else is called while the leaf lock is
  // held.
  const std::string name = slot ? slot->Name() : std::string();
  bool tell_full = false;
  {
    platform::MutexLock lock(g_mutex);
    if (!g_recording.load()) return;
    if (g_record.lines.size() >= kMaxMacroLines) {
      tell_full = !g_record.full_told;
      g_record.full_told = true;
    } else {
      const uint32_t now = platform::Ticks();
      MacroLine kept;
      // Unsigned subtraction stays right when the tick count wraps: with a last tick of 0xFFFFFF00
      // and now 0x100, the pause is 0x200, or 512 ms.
      kept.pause_ms = std::min(now - g_record.last_tick, kMaxMacroPauseMs);
      kept.window = name.substr(0, kMaxWindowName);
      kept.text = std::string(line.substr(0, kMaxMacroLineBytes));
      g_record.last_tick = now;
      // An empty line is not kept, but it still moves last_tick, so the next kept pause counts
      // from it.
      if (!kept.text.empty()) g_record.lines.push_back(std::move(kept));
    }
  }
  // Reported after the lock is released, once per recording.
  if (tell_full) Error(window, -1, config::Msg(1278, {static_cast<unsigned>(kMaxMacroLines)}));
}

bool MacroRecording() { return g_recording.load(); }
bool MacroPlaying() { return g_playing.load(); }

void InstallMacroCommand() { BindCommand("/macro ", MacroCommand); }

// Raising the generation makes any step still queued do nothing.
void ResetMacrosForTests() {
  platform::MutexLock lock(g_mutex);
  g_record = Recording{};
  g_recording.store(false);
  g_player.reset();
  g_playing.store(false);
  ++g_generation;
}

}  // namespace vanta::commands
