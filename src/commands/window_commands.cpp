#include "commands/window_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/execute_line.h"
#include "commands/help.h"
#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "commands/window_set.h"
#include "config/format.h"
#include "core/frontend.h"
#include "dispatch/dispatcher.h"
#include "dispatch/masks.h"
#include "output/show_text.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/attachments.h"
#include "sessions/window_table.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::WindowTable;
using text::RestFrom;
using text::TokenAt;

// What a window command runs with: the decoded line (ending in CR LF), the server window `a` and the
// context window `W`.
struct Call {
  std::string_view line;
  int a = -1;
  int w = -1;
  std::string_view word;  // as spelled in the order of tests

  WindowTable& table() const { return WindowTable::Get(); }
  // The word's usage, for arguments that do not fit: handled, nothing goes to the server.
  int Usage() const { return ShowUsage(word, a, w); }
  std::string token(int n) const { return TokenAt(line, n); }
  std::string rest(int n) const { return RestFrom(line, n); }
  bool in_dcc() const { return table().Kind(w) == sessions::kDccWindow; }
  // Messages go to W when it belongs to server window a, else to a.
  int echo() const { return table().Valid(w) && table().OwningServer(w) == a ? w : a; }
  bool server_valid() const { return table().Kind(a) == sessions::kServerWindow; }
};

void Tell(const Call& c, std::string_view text, uint32_t colour) { Report(c.echo(), c.a, text, colour); }

// ---- running lines in several windows ---------------------------------------------------------

// How deep lines that run lines in several windows may nest ("/display * /display * ..."): each level
// runs its text in every chosen window, so unbounded nesting would multiply without end.
constexpr int kMaxFanOutNesting = 4;
// Depth alone still lets a few levels over many windows reach millions of lines: the lines nested
// levels run share this budget per outermost command, which is never cut short itself.
constexpr int kMaxNestedLines = 256;
// Choosing the windows costs a test per window, and a nested level that chooses nothing spends no
// lines: the windows nested levels look at share a budget of their own.
constexpr std::size_t kMaxNestedTests = 4096;
thread_local int t_fan_out_nesting = 0;
thread_local int t_nested_lines = 0;
thread_local std::size_t t_nested_tests = 0;

// One level of running lines in several windows, for as long as it lives.
class FanOut {
 public:
  FanOut() {
    if (t_fan_out_nesting >= kMaxFanOutNesting) {
      refused_ = true;
      return;
    }
    if (t_fan_out_nesting == 0) {
      t_nested_lines = 0;
      t_nested_tests = 0;
    }
    ++t_fan_out_nesting;
    entered_ = true;
    if (nested() && t_nested_lines >= kMaxNestedLines) refused_ = true;
  }
  ~FanOut() {
    if (entered_) --t_fan_out_nesting;
  }
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;

  // Nothing may run at this level (too deep, or the nested lines are spent).
  bool refused() const { return refused_; }
  bool nested() const { return t_fan_out_nesting > 1; }
  // The windows a choice may still look at.
  std::size_t tests_left() const { return nested() ? kMaxNestedTests - t_nested_tests : SIZE_MAX; }
  // Pays for a choice; false when it could not be completed within the budget (then nothing runs).
  bool PayTests(const WindowSelection& s) {
    if (!nested()) return true;
    t_nested_tests += s.tested;
    return s.complete;
  }
  // Pays for one more line; false when the budget is spent.
  bool PayLine() { return !nested() || ++t_nested_lines <= kMaxNestedLines; }

 private:
  bool entered_ = false;
  bool refused_ = false;
};

// Runs `line` (ending in CR LF) in window n with server window a: n is the context window of the
// commands the line runs, this thread's active window for it (aliases and scripts see it) and the
// window its text is said in, on this thread only.
void RunIn(int n, int a, std::string_view line) {
  RunAsActiveWindow(n, [&] { ExecuteLine(line, a, n); });
}

// `text` with every "%s" replaced by `name`.
std::string WithName(std::string_view text, std::string_view name) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out += name;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string NameOf(int n) {
  auto slot = WindowTable::Get().Slot(n);
  return slot ? slot->Name() : std::string();
}

// The windows `selector` chooses now, paid for at `level`; nullopt when the budget ran out.
std::optional<WindowSelection> Choose(FanOut& level, std::string_view selector, SelectorUse use, const Call& c) {
  WindowSelection s = SelectWindows(selector, use, SnapshotWindows(), c.a, c.w, level.tests_left());
  if (!level.PayTests(s)) return std::nullopt;
  return s;
}

// Runs `text` in each chosen window that still exists, each line paid for at `level`; with
// `with_name`, "%s" in the text becomes the window's name. The text is the command's argument as
// it was given (RestAsGiven), since running it decodes it: only a "%s" written as such is replaced,
// not one someone else's text brought in escaped. The window's name is whatever the server called
// it: it goes in with its bytes kept.
void RunInEachChosen(FanOut& level, const WindowSelection& chosen, const Call& c, const std::string& text,
                     bool with_name) {
  for (uint64_t id : chosen.ids) {
    const int n = c.table().FindById(id);
    if (n < 0) continue;
    if (!level.PayLine()) break;
    RunIn(n, c.a, (with_name ? WithName(text, text::KeepHexEscapes(NameOf(n))) : text) + "\r\n");
  }
}

// ---- the commands ----------------------------------------------------------------------------------

// "/display SEL TEXT", "/say SEL TEXT".
int CmdDisplay(const Call& c) {
  const std::string selector = c.token(1), text = RestAsGiven(c.line, 2);
  if (selector.empty() || text.empty()) return c.Usage();
  if (!c.table().Valid(c.a)) return 1;
  FanOut level;
  if (level.refused()) return 1;
  const auto chosen = Choose(level, selector, SelectorUse::kText, c);
  if (!chosen) return 1;
  RunInEachChosen(level, *chosen, c, text, true);
  return 1;
}

// "/addtext SEL TEXT", "/addtextw SEL TEXT": the text shown, nothing sent.
int AddText(const Call& c, bool utf8) {
  const std::string selector = c.token(1), text = c.rest(2);
  if (selector.empty()) return c.Usage();
  if (!c.table().Valid(c.a)) return 1;
  const WindowSelection chosen = SelectWindows(selector, SelectorUse::kText, SnapshotWindows(), c.a, c.w);
  for (uint64_t id : chosen.ids) {
    const int n = c.table().FindById(id);
    if (n < 0) continue;
    const std::string shown = WithName(text, NameOf(n));
    output::ShowTextRequest r;
    r.window = n;
    r.text = shown;
    r.fallback_window = c.a;
    r.colour = config::Colours().text;
    r.no_timestamp = chosen.no_timestamp ? 1 : 0;
    r.utf8 = utf8 ? 1 : 0;
    output::ShowText(r);
  }
  return 1;
}

// "/achan LINE", "/awin LINE": the line runs in each channel window of a, or each window of a that is
// not the server window.
int RunInEach(const Call& c, std::string_view selector) {
  const std::string line = RestAsGiven(c.line, 1);
  if (line.empty()) return c.Usage();
  FanOut level;
  if (level.refused() || !c.server_valid()) return 1;
  const auto chosen = Choose(level, selector, SelectorUse::kText, c);
  if (!chosen) return 1;
  RunInEachChosen(level, *chosen, c, line, false);
  return 1;
}

// "/clear" and "/close" with a window mask that chose nothing: the window named is not there (the
// signs choose nothing quietly: "/close &" without queries is no mistake).
int NoWindowMatches(const Call& c, std::string_view command) {
  const std::string selector = c.token(1);
  if (IsNameMask(selector, SelectorUse::kWindow))
    Tell(c, std::string(command) + ": no window of this server matches \"" + selector + "\".", config::Colours().error);
  return 1;
}

// "/clear [SEL]": empties the views of the chosen windows; "/clearall" is "/clear *".
int CmdClear(const Call& c) {
  const WindowSelection chosen = SelectWindows(c.token(1), SelectorUse::kWindow, SnapshotWindows(), c.a, c.w);
  if (chosen.ids.empty()) return NoWindowMatches(c, "/clear");
  auto clear = [&chosen] {
    auto& table = WindowTable::Get();
    auto& fe = core::Current();
    for (uint64_t id : chosen.ids) {
      const int n = table.FindById(id);
      auto slot = table.Slot(n);
      if (!slot) continue;
      output::WindowOutput& out = output::OutputOf(*slot);
      out.view.Clear();
      // An empty view holds nothing unseen.
      out.new_text.store(0);
      out.mention.store(0);
      out.attention.store(0);
      fe.ActivityChanged(slot->Info(n), 0);
    }
    fe.WindowListChanged();
  };
  auto& loop = platform::UiLoop::Get();
  if (loop.OnUiThread()) clear();
  else loop.CallSync(clear);
  return 1;
}

int CmdClearAll(const Call& c) {
  RunCommand("/clear *\r\n", c.a);
  return 1;
}

// "/close [SEL]": each chosen window gets a close request (found again by its id, since closing
// renumbers the windows after it).
int CmdClose(const Call& c) {
  const WindowSelection chosen = SelectWindows(c.token(1), SelectorUse::kWindow, SnapshotWindows(), c.a, c.w);
  if (chosen.ids.empty()) return NoWindowMatches(c, "/close");
  for (uint64_t id : chosen.ids) {
    const int n = c.table().FindById(id);
    if (n >= 0) c.table().Close(n, true);
  }
  return 1;
}

// The content of a file for "/play", bounded: the file must be a regular file (a pipe or a device is
// never waited on) and at most kMaxPlayBytes are read.
struct PlayFile {
  bool found = false;
  bool more = false;  // the file holds more than was read
  std::string data;
};

PlayFile ReadPlayFile(const std::string& path) {
  PlayFile f;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return f;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return f;
  }
  f.found = true;
  f.data.resize(kMaxPlayBytes);
  std::size_t got = 0;
  while (got < f.data.size()) {
    const ssize_t r = read(fd, f.data.data() + got, f.data.size() - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got == kMaxPlayBytes) {
    char probe;
    if (read(fd, &probe, 1) == 1) f.more = true;
  }
  close(fd);
  f.data.resize(got);
  return f;
}

// Whether "/play" may read `resolved`. A path the user typed may name any file the user can read; a
// path from anything else (a script, an alias, an event, a timer, the command line) must stay inside
// the program directory, links followed.
bool PlayPathAllowed(const std::string& resolved) {
  if (LineTypedByUser()) return true;
  char real[PATH_MAX], root[PATH_MAX];
  if (!realpath(resolved.c_str(), real) || !realpath(platform::ProgramDir().c_str(), root)) return false;
  const std::string file(real), dir(root);
  return file.size() > dir.size() && file.compare(0, dir.size(), dir) == 0 && file[dir.size()] == '/';
}

// "/play MASK FILE".
int CmdPlay(const Call& c) {
  if (c.in_dcc()) return 0;
  const std::string mask = c.token(1), file = c.token(2);
  if (mask.empty() || file.empty()) return c.Usage();
  FanOut level;
  if (level.refused() || !c.server_valid()) return 1;
  const std::string path = platform::ResolvePath(file);
  if (!PlayPathAllowed(path)) {
    Tell(c, "/play: \"" + file + "\" is outside the program folder; only a line typed by the user may play it.",
         config::Colours().error);
    return 1;
  }
  const PlayFile file_read = ReadPlayFile(path);
  if (!file_read.found) {
    Tell(c, "/play: there is no file \"" + file + "\" (" + path + "); nothing was played.", config::Colours().error);
    return 1;
  }
  PlayLines f = SplitPlayText(file_read.data);
  f.cut = f.cut || file_read.more;
  if (f.binary) {
    Tell(c, "/play: \"" + file + "\" is not a text file; nothing was played.", config::Colours().error);
    return 1;
  }
  const auto chosen = Choose(level, mask, SelectorUse::kText, c);
  if (!chosen) return 1;
  if (chosen->ids.empty()) {
    Tell(c, "/play: no window of this server matches \"" + mask + "\"; nothing was played.", config::Colours().error);
    return 1;
  }
  std::size_t runs = 0;
  bool stopped = f.cut;
  for (const std::string& line : f.lines) {
    if (line.empty()) continue;
    for (uint64_t id : chosen->ids) {
      if (runs >= kMaxPlayRuns || !level.PayLine()) {
        stopped = true;
        break;
      }
      const int n = c.table().FindById(id);
      if (n < 0) continue;
      ++runs;
      RunIn(n, c.a, line + "\r\n");
    }
    if (runs >= kMaxPlayRuns) break;
  }
  if (stopped)
    Tell(c,
         "/play: \"" + file + "\" was played only in part: at most " + std::to_string(kMaxPlayLines) + " lines of " +
             std::to_string(kMaxPlayBytes / 1024) + " KB, and " + std::to_string(kMaxPlayRuns) +
             " lines in all windows together.",
         config::Colours().info);
  return 1;
}

// The window of `name` on server window a (any kind but another server's), else -1.
int WindowOf(const Call& c, std::string_view name) {
  if (name.empty()) return -1;
  const int n = c.table().FindByName(name, c.a);
  if (n < 0) return -1;
  return n == c.a || c.table().OwningServer(n) == c.a ? n : -1;
}

// "/autotype WINDOW TEXT": the text goes into the window's input line as if typed; nothing runs.
int CmdAutotype(const Call& c) {
  const std::string name = c.token(1);
  if (name.empty()) return c.Usage();
  const int n = WindowOf(c, name);
  if (n < 0) {
    Tell(c, "/autotype: no window \"" + name + "\" on this server.", config::Colours().error);
    return 1;
  }
  auto slot = c.table().Slot(n);
  if (!slot) return 0;
  const core::WindowInfo info = slot->Info(n);
  // The input line's text is decoded when the user sends it: the argument goes in as given.
  const std::string text = RestAsGiven(c.line, 2);
  auto type = [&] { core::Current().SetInputText(info, text); };
  auto& loop = platform::UiLoop::Get();
  if (loop.OnUiThread()) type();
  else loop.CallSync(type);
  return 1;
}

// How deep "/emulateserver" may nest on one thread: an event script that answers an emulated line by
// emulating one its event matches again would otherwise recurse until the stack runs out.
constexpr int kMaxEmulateNesting = 8;
thread_local int t_emulate_nesting = 0;

// "/emulateserver LINE": the line goes through server window a's line dispatcher as if received.
int CmdEmulateServer(const Call& c) {
  const std::string line = c.rest(1);
  if (line.empty()) return c.Usage();
  if (!c.server_valid()) return 1;
  if (t_emulate_nesting >= kMaxEmulateNesting) {
    Tell(c, "/emulateserver: lines emulated by the lines they caused stop after " +
                std::to_string(kMaxEmulateNesting) + " levels.",
         config::Colours().error);
    return 1;
  }
  struct Level {
    Level() { ++t_emulate_nesting; }
    ~Level() { --t_emulate_nesting; }
  } level;
  dispatch::Dispatch(c.a, line + "\r\n");
  return 1;
}

// "/fixwindow [WINDOW] [*]".
int CmdFixWindow(const Call& c) {
  const std::string name = c.token(1);
  const int n = name.empty() ? c.w : WindowOf(c, name);
  auto slot = c.table().Slot(n);
  if (!slot) {
    if (!name.empty()) Tell(c, "/fixwindow: no window \"" + name + "\" on this server.", config::Colours().error);
    return 1;
  }
  slot->alternate_font.store(c.token(2) != "*");
  // The terminal draws every window in its one font: the flag changes nothing it shows.
  return 1;
}

using Handler = int (*)(const Call&);

struct Word {
  const char* word;
  Handler run;
};

const Word kWords[] = {
    {"/clearall", CmdClearAll},
    {"/clear", CmdClear},
    {"/close", CmdClose},
    {"/play ", CmdPlay},
    {"/display ", CmdDisplay},
    {"/say ", CmdDisplay},
    {"/addtext ", [](const Call& c) { return AddText(c, false); }},
    {"/addtextw ", [](const Call& c) { return AddText(c, true); }},
    {"/achan ", [](const Call& c) { return RunInEach(c, "#"); }},
    {"/awin ", [](const Call& c) { return RunInEach(c, "*"); }},
    {"/emulateserver ", CmdEmulateServer},
    {"/fixwindow", CmdFixWindow},
    {"/autotype ", CmdAutotype},
};

}  // namespace

PlayLines SplitPlayText(std::string_view data) {
  PlayLines f;
  if (data.find('\0') != std::string_view::npos) {
    f.binary = true;
    return f;
  }
  std::size_t from = 0;
  while (from < data.size()) {
    if (f.lines.size() >= kMaxPlayLines) {
      f.cut = true;
      break;
    }
    std::size_t end = data.find('\n', from);
    if (end == std::string_view::npos) end = data.size();
    if (end - from > kMaxPlayLineBytes) end = from + kMaxPlayLineBytes;
    std::string line(data.substr(from, end - from));
    from = end < data.size() && data[end] == '\n' ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    f.lines.push_back(std::move(line));
  }
  return f;
}

int RunWindowCommand(std::string_view word, std::string_view line, int server_window, int context_window) {
  for (const Word& w : kWords)
    if (word == w.word) return w.run(Call{line, server_window, context_window, w.word});
  return 0;
}

}  // namespace vanta::commands
