/*
 * Handles "/writetofile", "/writetortf", "/logging" and "/locking", which InstallFileCommands
 * binds to the interpreter. The two save commands either open a save dialog or take the rest of
 * the line as a file name, and both paths end in SaveWindowText, which writes a new file and
 * reports the outcome. "/logging" opens LoggingPage, a page model that finds its window by stable
 * id, or starts a log from the words of the line. Whether a file name must stay in the program
 * directory follows LineTypedByUser: SaveCommand passes it on as `confine`, and LoggingCommand
 * checks the name with LeadsIntoProgramDir. Replies go to the command's window when it is valid,
 * else to the server window.
 */
#include "commands/file_commands.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands/execute_line.h"
#include "commands/help.h"
#include "commands/outgoing.h"
#include "commands/page_view.h"
#include "commands/run_command.h"
#include "config/format.h"
#include "config/options.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/page.h"
#include "output/logging.h"
#include "output/save_text.h"
#include "platform/new_file.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::WindowTable;

// Shorthand for Report in the configured info colour; Error below does the same in the error
// colour.
void Info(int window, int fallback, std::string_view text) {
  Report(window, fallback, text, config::Colours().info);
}
void Error(int window, int fallback, std::string_view text) {
  Report(window, fallback, text, config::Colours().error);
}

// Whether a file name leads into the program directory: the deepest folder of its path that exists,
// links resolved, lies in the program directory (links resolved), and the name itself is no link.
// The parts that do not exist yet hold no "..": the path is folded before.
bool LeadsIntoProgramDir(const std::string& path) {
  // With no resolvable program directory nothing can be shown to lie in it, so every name is
  // refused.
  const std::string root = platform::RealPath(platform::ProgramDir());
  if (root.empty()) return false;
  struct stat st {};
  // A name that is itself a symbolic link is refused whatever it points to; a name that does not
  // exist yet fails lstat and goes on to the folder walk.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  std::string folder(platform::DirName(path));
  // Walks up from the name's folder to the first one that exists. Example: for
  // /home/u/prog/logs/new/a.log with only /home/u/prog/logs existing, the stat of .../new fails,
  // the walk moves to .../logs, and that folder's real path is compared with the program
  // directory's.
  while (!folder.empty()) {
    if (::stat(folder.c_str(), &st) == 0) {
      // The first existing part must be a folder; a file standing where a folder is expected ends
      // the check with false.
      if (!S_ISDIR(st.st_mode)) return false;
      return platform::PathWithin(platform::RealPath(folder), root);
    }
    // The walk ends once the root has been tried; a path with no existing folder at all is refused
    // by the return below.
    if (folder == "/") break;
    folder = std::string(platform::DirName(folder));
  }
  return false;
}

// ---- "/writetofile", "/writetortf" ---------------------------------------------------------------

// The save dialog: asks for the file name, offering one in the log folder. The name the user gives
// is the user's own choice, wherever the command came from.
void SaveDialog(int window, int fallback, bool rtf) {
  const auto slot = WindowTable::Get().Slot(window);
  if (!slot) return;
  const std::string name = slot->Name();
  // Example: window #chan is offered LogDir(), a slash, WindowFileName("#chan") and ".txt", or
  // ".rtf" for "/writetortf".
  const std::string offered =
      config::LogDir() + "/" + platform::WindowFileName(name) + (rtf ? ".rtf" : ".txt");
  const auto answer = AskTextOnUi(kProductName, config::Msg(rtf ? 1265 : 1264, {name}), offered, false);
  // A cancelled dialog, or an answer of blanks only, writes nothing.
  if (!answer || text::TrimBlanks(*answer).empty()) return;
  // The offered name lies in the log folder, so the folder is made first; without it, keeping the
  // offered name would end in the missing-folder error.
  platform::EnsureDir(config::LogDir());
  SaveWindowText(window, fallback, text::TrimBlanks(*answer), rtf, false);
}

int SaveCommand(std::string_view line, int server_window, int window, bool rtf) {
  auto& table = WindowTable::Get();
  // DCC chat windows return 0 without saving anything.
  if (table.Kind(window) == sessions::kDccWindow) return 0;
  // With no word after the command, the dialog opens, but only for a valid context window; the
  // command counts as handled either way.
  if (text::TokenAt(line, 1).empty()) {
    if (table.Valid(window)) SaveDialog(window, server_window, rtf);
    return 1;
  }
  // The first word is only a place holder: the name is the rest of the line.
  const std::string file = text::RestFrom(line, 2);
  // A line of only the command and the place holder, such as "/writetofile x", leaves no name and
  // shows the usage.
  if (file.empty()) return ShowUsage(rtf ? "/writetortf" : "/writetofile", server_window, window);
  // A name that did not come from a typed line is confined to the program directory.
  SaveWindowText(window, server_window, file, rtf, !LineTypedByUser());
  return 1;
}

// ---- "/logging" ----------------------------------------------------------------------------------

std::string DescribeLog(int window) {
  const auto slot = WindowTable::Get().Slot(window);
  if (!slot) return {};
  output::WindowLog& lg = output::LogOf(*slot);
  // The atomic open flag is read without the lock; only the file name is read under name_mutex,
  // and it is copied out so the lock is held just for the copy.
  if (!lg.open.load()) return "Logging of " + slot->Name() + ": off";
  std::string file;
  {
    platform::MutexLock lock(lg.name_mutex);
    file = lg.file;
  }
  std::string flags;
  // Joins the set flags into one list in parentheses. Example: keep_codes and protect on give "
  // (codes kept, protected)", so the line reads "Logging of #chan: on, to FILE (codes kept,
  // protected)"; with no flag set there are no parentheses.
  auto add = [&flags](bool on, const char* what) {
    if (!on) return;
    flags += flags.empty() ? " (" : ", ";
    flags += what;
  };
  add(lg.keep_codes.load(), "codes kept");
  add(lg.time_prefix.load(), "time prefix");
  add(lg.date_prefix.load(), "date prefix");
  add(lg.protect.load(), "protected");
  if (!flags.empty()) flags += ")";
  return "Logging of " + slot->Name() + ": on, to " + file + flags;
}

// LoggingDialog, and "/logging" with a window but no file, show this wrapped in catalogue message
// 1153, as UsageText wraps usage lines. The flags add up: 3 keeps the codes and adds a time
// prefix.
constexpr std::string_view kLoggingUsage =
    "/logging <window> <file | *> [flags: 1 keep codes, 2 time prefix, 4 date prefix, 8 write the window's "
    "text, 16 protected]";

// The logging dialog of a window as a page: the file and the six boxes of the dialog, the state,
// and the start and stop actions. The window is kept by its stable id.
class LoggingPage final : public core::PageModel {
 public:
  // The file and the boxes start from what the output layer keeps for this window's dialog. The
  // name is taken once for the title and the record, so a later rename does not show on the page.
  explicit LoggingPage(uint64_t window_id) : id_(window_id) {
    const int n = Window();
    file_ = output::DialogLogFile(n);
    boxes_ = output::DialogBoxes();
    if (auto slot = WindowTable::Get().Slot(n)) name_ = slot->Name();
  }

  std::string Title() const override { return "Logging of " + name_; }
  std::string Hint() const override { return "Save the file and the boxes first; Start logging uses what is saved."; }
  // One record, whose state is read again on each call, so it follows a log started or stopped
  // elsewhere.
  std::vector<core::PageRecord> Records() override {
    const int n = Window();
    const auto slot = WindowTable::Get().Slot(n);
    const bool on = slot && output::LogOf(*slot).open.load();
    return {{name_, on ? "logging" : "not logging"}};
  }
  std::vector<core::PageField> Fields(std::size_t) override {
    using K = core::PageFieldKind;
    auto flag = [](const char* key, const char* label, bool on) {
      return core::PageField{key, label, K::kFlag, on ? "1" : "0", {}, 0};
    };
    // The keys "201" to "206" are what Save matches on; a key changed here must be changed there
    // too, or the edits of that box are dropped.
    return {
        {"state", "State", K::kReadOnly, DescribeLog(Window()), {}, 0},
        {"file", "Log file", K::kText, file_, {}, 999},
        flag("201", "Keep the formatting codes", boxes_.keep_codes),
        flag("202", "Time in front of each line", boxes_.time_prefix),
        flag("203", "Date in front of each line", boxes_.date_prefix),
        flag("204", "Write the text shown so far", boxes_.write_text),
        flag("205", "$year, $month, $day ... in name", boxes_.expand_dates),
        flag("206", "Protected log", boxes_.protect),
    };
  }
  // Only updates the page's own copies; nothing reaches the log until Start logging. Fields with
  // other keys, such as the read-only "state", are ignored.
  core::PageResult Save(std::size_t, const std::vector<core::PageField>& fields) override {
    for (const core::PageField& f : fields) {
      const bool on = f.value == "1";
      if (f.key == "file") file_ = f.value;
      else if (f.key == "201") boxes_.keep_codes = on;
      else if (f.key == "202") boxes_.time_prefix = on;
      else if (f.key == "203") boxes_.date_prefix = on;
      else if (f.key == "204") boxes_.write_text = on;
      else if (f.key == "205") boxes_.expand_dates = on;
      else if (f.key == "206") boxes_.protect = on;
    }
    return {true, "Kept for this log; Start begins it."};
  }
  std::vector<std::string> Actions() const override { return {"Start logging", "Stop logging"}; }
  core::PageResult Act(std::size_t action, std::size_t) override {
    // The window is looked up again by its id, so an action after the window has closed gets -1
    // and is refused.
    const int n = Window();
    if (n < 0) return {false, "The window is gone."};
    // Action 0 starts a log with the kept file and boxes, and action 1 stops it; the numbers
    // follow the order that Actions returns.
    if (action == 0) {
      if (file_.empty()) return {false, "No log file given."};
      const output::LogOutcome r = output::StartLogFromDialog(n, boxes_, file_);
      return r == output::kLogDone ? core::PageResult{true, "Logging to " + file_}
                                   : core::PageResult{false, "Logging did not start (the window says why)."};
    }
    if (action == 1) {
      const output::LogOutcome r = output::StopLogFromDialog(n);
      return r == output::kLogDone ? core::PageResult{true, "Logging stopped."}
                                   : core::PageResult{false, "The window was not logging."};
    }
    return {false, "No such action."};
  }

 private:
  // FindById gives a negative index when no window has the id, which Act checks for.
  int Window() const { return WindowTable::Get().FindById(id_); }

  uint64_t id_;
  std::string name_, file_;
  output::LogDialogBoxes boxes_;
};

void LoggingDialog(int window, int fallback) {
  const auto slot = WindowTable::Get().Slot(window);
  if (!slot) return;
  // When OpenPage gives false, the state and the usage go into the window as text instead.
  auto page = std::make_shared<LoggingPage>(slot->id);
  if (OpenPage(page)) return;
  Info(window, fallback, DescribeLog(window));
  Info(window, fallback, config::Msg(1153, {kLoggingUsage}));
}

int LoggingCommand(std::string_view line, int server_window, int window) {
  auto& table = WindowTable::Get();
  if (table.Kind(window) == sessions::kDccWindow) return 1;
  const std::string name = text::TokenAt(line, 1), file = text::TokenAt(line, 2), flags_text = text::TokenAt(line, 3);
  if (name.empty()) {
    if (table.Valid(window)) LoggingDialog(window, server_window);
    return 1;
  }
  const int report = table.Valid(window) ? window : server_window;
  // The named window must belong to this server, being either the server window itself or a window
  // owned by it; names on other servers are refused.
  int target = table.FindByName(name, server_window);
  if (target < 0 || (target != server_window && table.OwningServer(target) != server_window)) {
    Error(report, server_window, "No window named " + name + " on this server");
    return 1;
  }
  // A window but no file describes its log and shows the usage, changing nothing.
  if (file.empty()) {
    Info(report, server_window, DescribeLog(target));
    Info(report, server_window, config::Msg(1153, {kLoggingUsage}));
    return 1;
  }
  // "*" names no file (the help says it stops the log), so only other names are checked. A name
  // from a script, an alias or any other untyped line must resolve into the program directory, and
  // a refused name gets the same message SaveWindowText gives for such a name.
  if (file != "*" && !LineTypedByUser() && !LeadsIntoProgramDir(platform::ResolvePath(file))) {
    Error(report, server_window, config::Msg(1262, {file, platform::ProgramDir()}));
    return 1;
  }
  int flags = 0;
  // A missing or non-numeric flags word leaves flags at 0; digits followed by other text parse up
  // to the first non-digit, so "6x" gives 6.
  std::from_chars(flags_text.data(), flags_text.data() + flags_text.size(), flags);
  const output::LogOutcome r = output::StartLogCommand(target, file, flags);
  // Only kLogDone is followed by the description; other outcomes add nothing here.
  if (r == output::kLogDone) Info(report, server_window, DescribeLog(target));
  return 1;
}

// ---- "/locking" ----------------------------------------------------------------------------------

int LockingCommand(std::string_view line, int server_window, int window) {
  const int report = WindowTable::Get().Valid(window) ? window : server_window;
  const std::string password = text::TokenAt(line, 1);
  if (InputLocked()) {
    // Only the password unlocks: a new one cannot replace it meanwhile.
    if (password.empty()) AskToUnlock(report);
    else Error(report, server_window, config::Msg(1269));
    return 1;
  }
  // Unlocked, with a password word: the lock goes on at once, without a confirmation. A password
  // over kMaxLockPassword bytes is refused and leaves the input unlocked.
  if (!password.empty()) {
    if (!SetInputLock(true, password)) Error(report, server_window, config::Msg(1268, {static_cast<unsigned>(kMaxLockPassword)}));
    else Info(report, server_window, config::Msg(332));
    return 1;
  }
  // The lock dialog: the new password, once more to be sure of it, then the lock.
  const auto first = AskTextOnUi(kProductName, config::Msg(331), "", true);
  // A cancelled or empty first answer ends the command without locking.
  if (!first || first->empty()) return 1;
  // The length is checked before the second question, so the user is not asked twice for a
  // password that is too long.
  if (first->size() > kMaxLockPassword) {
    Error(report, server_window, config::Msg(1268, {static_cast<unsigned>(kMaxLockPassword)}));
    return 1;
  }
  const auto again = AskTextOnUi(kProductName, config::Msg(1266), "", true);
  // Cancelling the repeat locks nothing.
  if (!again) return 1;
  // A repeat that differs locks nothing, and the user has to run the command again.
  if (*again != *first) {
    Error(report, server_window, config::Msg(1267));
    return 1;
  }
  // The length is already within kMaxLockPassword, so SetInputLock cannot refuse it here and its
  // result goes unchecked.
  SetInputLock(true, *first);
  Info(report, server_window, config::Msg(332));
  return 1;
}

}  // namespace

// Returns kNoWindow before any file is touched when the window is not in the table.
SaveOutcome SaveWindowText(int window, int fallback, std::string_view file, bool rtf, bool confine) {
  if (!WindowTable::Get().Valid(window)) return SaveOutcome::kNoWindow;
  const std::string path = platform::ResolvePath(file);
  const std::string data = rtf ? output::WindowRtf(window) : output::WindowTextForFile(window);
  // An empty limit lets WriteNewFile write anywhere; with `confine`, the program directory is
  // passed as the limit. The cases below report an existing name as kExists and a name outside the
  // limit as kOutside.
  const platform::NewFileResult r =
      platform::WriteNewFile(path, data, confine ? std::string_view(platform::ProgramDir()) : std::string_view());
  switch (r.status) {
    case platform::NewFileStatus::kWritten:
      // Example: a 2048-byte text saved to /home/u/prog/chan.txt reports that path and 2048.
      Info(window, fallback, config::Msg(1260, {path, static_cast<unsigned>(data.size())}));
      return SaveOutcome::kSaved;
    case platform::NewFileStatus::kExists:
      Error(window, fallback, config::Msg(1261, {path}));
      return SaveOutcome::kExists;
    case platform::NewFileStatus::kOutside:
      Error(window, fallback, config::Msg(1262, {path, platform::ProgramDir()}));
      return SaveOutcome::kOutside;
    // A missing folder and a failed write share one message that carries WriteNewFile's reason.
    case platform::NewFileStatus::kNoFolder:
    case platform::NewFileStatus::kFailed:
      break;
  }
  Error(window, fallback, config::Msg(1263, {path, r.why}));
  return SaveOutcome::kFailed;
}

void InstallFileCommands() {
  // The lambdas adapt to the bound three-argument form and fix `rtf`: false for plain text, true
  // for RTF.
  BindCommand("/writetofile", [](std::string_view line, int a, int w) { return SaveCommand(line, a, w, false); });
  BindCommand("/writetortf", [](std::string_view line, int a, int w) { return SaveCommand(line, a, w, true); });
  BindCommand("/logging", LoggingCommand);
  BindCommand("/locking", LockingCommand);
}

}  // namespace vanta::commands
