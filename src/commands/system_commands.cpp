/*
 * Implements the system commands bound in InstallSystemCommands. These start programs, documents
 * and links, edit a text file in the front end's editor, ask the system to power off or restart,
 * beep, show message boxes, and keep the DCC file masks of the "File Masks" section of pref.ini.
 * "/run" and "/shellexecute" split their arguments with ArgumentWords and hand them to
 * PlanProgramStart, which only decides what to run. StartFor then edits the file or starts the
 * process, and reports failures. Front-end dialogs run through UiLoop::CallSync, and each handler
 * reports through Where and returns 1 unless it shows the usage.
 */
#include "commands/system_commands.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "commands/help.h"
#include "commands/outgoing.h"
#include "commands/page_view.h"
#include "commands/run_command.h"
#include "commands/settings.h"
#include "commands/watch_commands.h"
#include "config/file_set.h"
#include "config/options.h"
#include "config/setting.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/page.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::WindowTable;

// Where a command's messages go: its window W when that is valid, else the server window.
struct Where {
  // Window the messages are shown in, passed first to Report.
  int w = -1;
  // Server window, passed second to Report.
  int a = -1;
  void Info(std::string_view text) const { Report(w, a, text, config::Colours().info); }
  void Error(std::string_view text) const { Report(w, a, text, config::Colours().error); }
};

// The text of a line after its command word (the first word), without the line end.
std::string_view AfterWord(std::string_view line) {
  line = text::StripLineEnd(line);
  const std::size_t blank = line.find(' ');
  // A line holding only its command word gives an empty text. Only the first blank is skipped, so
  // any further leading blanks stay in the result.
  return blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
}

bool IsLink(std::string_view file) {
  return file.find("://") != std::string_view::npos || text::StartsWithNoCase(file, "mailto:") ||
         text::StartsWithNoCase(file, "www.");
}

// Callers treat an empty result as "no opener" and report NoOpenerText.
std::string DocumentOpener() { return platform::FindProgram("xdg-open"); }

std::string NoOpenerText(std::string_view file) {
  return "Cannot open \"" + std::string(file) +
         "\": no program opens documents and links here (xdg-open, of the package xdg-utils, is not installed).";
}

std::string StartErrorText(std::string_view program, const platform::StartResult& r) {
  const std::string name(program);
  switch (r.status) {
    // kStarted yields an empty text; kFailed falls through to the generic message with r.error.
    case platform::StartStatus::kStarted: return {};
    case platform::StartStatus::kNotFound: return "Cannot run \"" + name + "\": there is no such program.";
    case platform::StartStatus::kRefused: return "Cannot run \"" + name + "\": it is not a program you may run.";
    case platform::StartStatus::kTooMany:
      return "Cannot run \"" + name + "\": " + std::to_string(platform::kMaxStartedPrograms) +
             " programs started from here still run.";
    case platform::StartStatus::kFailed: break;
  }
  return "Cannot run \"" + name + "\" (error " + std::to_string(r.error) + ").";
}

struct FileState {
  bool exists = false;
  bool directory = false;
  bool executable = false;  // a regular file with an execute permission for us
};
FileState StateOf(const std::string& path) {
  struct stat st{};
  FileState f;
  // A failing stat leaves every flag false, the same as a missing file.
  if (stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.directory = S_ISDIR(st.st_mode);
  // A regular file counts as executable when FindProgram resolves the path to itself, so the
  // permission check is left to FindProgram.
  f.executable = S_ISREG(st.st_mode) && platform::FindProgram(path) == path;
  return f;
}

// ---- "edit": the file's text in the front end's editor ---------------------------------------------

constexpr std::size_t kMaxEditBytes = 256 * 1024;

void EditFile(const Where& where, const std::string& path) {
  // Content is read with a cap of kMaxEditBytes; a file over the cap, or one that is not a regular
  // file, gives no content.
  auto content = platform::ReadRegularFile(path, kMaxEditBytes);
  if (!content) {
    where.Error("Cannot edit \"" + path + "\": it is no file of at most " + std::to_string(kMaxEditBytes / 1024) +
                " KB.");
    return;
  }
  // A NUL byte anywhere marks the file as not text.
  if (content->find('\0') != std::string::npos) {
    where.Error("Cannot edit \"" + path + "\": it is not a text file.");
    return;
  }
  // The editor works on lines joined by CR LF; a file written with LF alone gets LF back.
  const bool crlf = content->find("\r\n") != std::string::npos;
  std::string joined;
  if (crlf) {
    joined = *content;
  } else {
    for (char ch : *content) {
      if (ch == '\n') joined += '\r';
      joined += ch;
    }
  }
  std::optional<std::string> edited;
  const std::string title = "Edit " + path;
  // The editor is opened through CallSync on the user-interface loop, and edited is read right
  // after it returns.
  platform::UiLoop::Get().CallSync([&] { edited = core::Current().EditText(title, joined); });
  // A cancelled edit and an unchanged text both leave the file as it was.
  if (!edited || *edited == joined) {
    where.Info("\"" + path + "\" was not changed.");
    return;
  }
  std::string out;
  if (crlf) {
    out = *edited;
  } else {
    for (std::size_t i = 0; i < edited->size(); ++i)
      if (!((*edited)[i] == '\r' && i + 1 < edited->size() && (*edited)[i + 1] == '\n')) out += (*edited)[i];
  }
  if (platform::ReplaceFile(path, out)) where.Info("\"" + path + "\" saved.");
  else where.Error("Cannot write \"" + path + "\".");
}

// ---- "/run", "/shellexecute " ------------------------------------------------------------------------

void StartFor(const Where& where, std::string_view file, std::string_view verb,
              const std::vector<std::string>& parameters) {
  // The plan's error text is shown as it is.
  const ProgramStart plan = PlanProgramStart(file, verb, parameters);
  if (!plan.error.empty()) {
    where.Error(plan.error);
    return;
  }
  if (plan.edit) {
    // For the edit verb argv holds only the resolved path.
    EditFile(where, plan.argv.front());
    return;
  }
  const platform::StartResult r = platform::StartProcess(plan.argv);
  if (r.status != platform::StartStatus::kStarted) where.Error(StartErrorText(plan.argv.front(), r));
}

int CmdRun(std::string_view line, int a, int w) {
  const std::vector<std::string> words = ArgumentWords(AfterWord(line));
  const Where where{w, a};
  if (words.empty()) {
    return ShowUsage("/run", a, w);
  }
  // The verb is always "open", and every word after the first is a parameter.
  StartFor(where, words[0], "open", {words.begin() + 1, words.end()});
  return 1;
}

int CmdShellExecute(std::string_view line, int a, int w) {
  const std::vector<std::string> words = ArgumentWords(AfterWord(line));
  const Where where{w, a};
  if (words.empty()) {
    return ShowUsage("/shellexecute", a, w);
  }
  // Word 2 is the verb, "open" when it is absent or an empty quoted word, e.g. /shellexecute x ""
  // y. From word 3 on the words are parameters.
  const std::string verb = words.size() > 1 && !words[1].empty() ? words[1] : "open";
  const std::vector<std::string> parameters =
      words.size() > 2 ? std::vector<std::string>(words.begin() + 2, words.end()) : std::vector<std::string>{};
  StartFor(where, words[0], verb, parameters);
  return 1;
}

// ---- "/fetch " ----------------------------------------------------------------------------------------

// Nothing here reaches out to the web on the program's own: the fetch service is one of the
// services that are not offered, and it says so.
int CmdFetch(std::string_view line, int a, int w) {
  const std::vector<std::string> words = ArgumentWords(AfterWord(line));
  const Where where{w, a};
  // Only the first word is named in the message.
  const std::string address = words.empty() ? std::string() : words[0];
  where.Error("The web fetch service is not available in this version: nothing was fetched" +
              (address.empty() ? std::string(".") : " from \"" + address + "\"."));
  return 1;
}

// ---- shutdown -----------------------------------------------------------------------------------------

int CmdShutdownWindows(std::string_view line, int a, int w) {
  const Where where{w, a};
  // The mode is one number: anything else (a word, nothing) would read as 0, "shut down".
  const std::string mode_text = text::TokenAt(line, 1);
  // Exactly one token of 1 to 9 decimal digits is accepted, so atoi cannot overflow an int; a
  // second token shows the usage too.
  if (mode_text.empty() || mode_text.size() > 9 ||
      mode_text.find_first_not_of("0123456789") != std::string::npos || !text::TokenAt(line, 2).empty())
    return ShowUsage("/shutdownwindows", a, w);
  const int mode = std::atoi(mode_text.c_str());
  // The switch is read before asking, so no question appears while it is off.
  if (config::Read(settings::kAllowShutdownWindows) != 1) {
    where.Error(
        "Shutting the computer down from VantaIRC is switched off. To allow it, set AllowShutdownWindows=1 in the "
        "section [MoreOptions] of the profile's pref.ini; you are still asked every time.");
    return 1;
  }
  // Mode 0 is a shutdown, 1 a forced shutdown, 2 a restart and any other number a forced restart,
  // the same as ShutdownCommand; e.g. 7 is restart and forced.
  const bool restart = mode != 0 && mode != 1;
  const bool forced = mode != 0 && mode != 2;
  const std::string question = std::string(restart ? "Restart" : "Shut down") + " the computer now" +
                               (forced ? ", even where programs or other users hold it back" : "") + "?";
  bool yes = false;
  platform::UiLoop::Get().CallSync([&] { yes = core::Current().AskYesNo("VantaIRC", question, false); });
  if (!yes) {
    where.Info(std::string(restart ? "Restart" : "Shutdown") + " of the computer cancelled.");
    return 1;
  }
  // The report only says that the system was asked.
  const std::vector<std::string> argv = ShutdownCommand(mode);
  const platform::StartResult r = platform::StartProcess(argv);
  if (r.status != platform::StartStatus::kStarted) where.Error(StartErrorText(argv.front(), r));
  else where.Info(std::string("Asked the system to ") + (restart ? "restart." : "shut down."));
  return 1;
}

void WarnOffInMemory() {
  // The option index is looked up once, on the first call, and kept in the static.
  static const int index = config::OptionIndex("MoreOptions", "WarnOff");
  config::SetOptionInt(index, 0);
}

int CmdShutdownAll(std::string_view, int, int) {
  WarnOffInMemory();
  // Ends the user-interface loop with status 0 after WarnOff is cleared.
  platform::UiLoop::Get().Quit(0);
  return 1;
}

int CmdShutdown(std::string_view, int a, int w) {
  auto& table = WindowTable::Get();
  // When w is a DCC window nothing happens. Otherwise a is closed only when it is a server window.
  if (table.Kind(w) == sessions::kDccWindow) return 1;
  WarnOffInMemory();
  if (table.Kind(a) == sessions::kServerWindow) table.Close(a, true);
  return 1;
}

// ---- messages -----------------------------------------------------------------------------------------

// Every system sound is the front end's one beep here.
int CmdMessageBeep(std::string_view, int, int) {
  platform::UiLoop::Get().CallSync([] { core::Current().Beep(); });
  return 1;
}

int CmdMessage(std::string_view line, int, int) {
  // The whole text after the command word is shown, inner blanks included.
  const std::string shown(AfterWord(line));
  platform::UiLoop::Get().CallSync([&] { core::Current().MessageBox("Message", shown); });
  return 1;
}

int CmdHideToIcon(std::string_view, int a, int w) {
  Where{w, a}.Info("A terminal has no tray icon to hide VantaIRC in; /hidetoicon does nothing here.");
  return 1;
}

// ---- "/blockedfiles": the file masks DCC never receives --------------------------------------------

constexpr std::string_view kFileMasks = "File Masks";

}  // namespace

// Reads keys "1", "2", ... in order, matched case-insensitively, and stops at the first key that
// is missing or empty. So masks after a gap are not returned: keys 1, 2 and 4 give two masks.
std::vector<std::string> FileMasks() {
  std::vector<std::string> masks;
  const auto entries = platform::ini::SectionEntries(config::PrefIni(), kFileMasks);
  for (std::size_t k = 1;; ++k) {
    const std::string key = std::to_string(k);
    const std::string* value = nullptr;
    for (const auto& [ek, ev] : entries)
      if (text::EqualsNoCase(ek, key)) {
        value = &ev;
        break;
      }
    if (!value || value->empty()) return masks;
    masks.push_back(*value);
  }
}

namespace {

// A mask must fit one line and be at most kMaxListEntry bytes.
bool MaskUsable(std::string_view mask) {
  return !mask.empty() && mask.find_first_of("\r\n") == std::string_view::npos && mask.size() <= kMaxListEntry;
}

// Page model of the mask list. Records reloads masks_ from pref.ini, and Fields, Save and Delete
// take record numbers as indexes into that copy, so they act on the list as last read.
class BlockedFilesPage : public core::PageModel {
 public:
  std::string Title() const override { return "Blocked files"; }
  std::string Hint() const override {
    return "File names matching a mask are never received over DCC (wildcards * and ?).";
  }
  std::vector<core::PageRecord> Records() override {
    masks_ = FileMasks();
    std::vector<core::PageRecord> records;
    for (const std::string& m : masks_) records.push_back({m, ""});
    return records;
  }
  std::vector<core::PageField> Fields(std::size_t record) override {
    if (record >= masks_.size()) return {};
    core::PageField f;
    // The field key is the record's ini key, record + 1.
    f.key = std::to_string(record + 1);
    f.label = "Mask";
    f.value = masks_[record];
    // 999 limits what the page accepts; Save still checks kMaxListEntry.
    f.max_bytes = 999;
    return {f};
  }
  core::PageResult Save(std::size_t record, const std::vector<core::PageField>& fields) override {
    if (record >= masks_.size() || fields.empty()) return {false, "No such mask."};
    const std::string mask(text::TrimBlanks(fields[0].value));
    if (!MaskUsable(mask))
      return {false, "A mask is one line of text, not empty, of at most " + std::to_string(kMaxListEntry) + " bytes."};
    // An unchanged mask returns the default result without writing.
    if (mask == masks_[record]) return {};
    // Duplicates are compared case-insensitively against every other record.
    for (std::size_t i = 0; i < masks_.size(); ++i)
      if (i != record && text::EqualsNoCase(masks_[i], mask)) return {false, "\"" + mask + "\" is listed already."};
    // Save writes key record + 1 directly, while Add and Delete go through EditWatchList.
    if (!platform::ini::WriteString(config::PrefIni(), kFileMasks, std::to_string(record + 1), mask))
      return {false, "The preferences file could not be written."};
    return {true, "Saved."};
  }
  bool CanAdd() const override { return true; }
  core::PageResult Add(std::string_view name) override {
    const std::string mask(text::TrimBlanks(name));
    if (!MaskUsable(mask))
      return {false, "A mask is one line of text, not empty, of at most " + std::to_string(kMaxListEntry) + " bytes."};
    // EditWatchList takes the mask with a leading "+" to add it or "-" to remove it.
    switch (EditWatchList(kFileMasks, "+" + mask)) {
      case ListEdit::kAdded: return {true, "\"" + mask + "\" added."};
      case ListEdit::kAlreadyListed: return {false, "\"" + mask + "\" is listed already."};
      case ListEdit::kTooLong: return {false, "A mask is at most " + std::to_string(kMaxListEntry) + " bytes."};
      default: return {false, "The preferences file could not be written."};
    }
  }
  bool CanDelete() const override { return true; }
  core::PageResult Delete(std::size_t record) override {
    if (record >= masks_.size()) return {false, "No such mask."};
    switch (EditWatchList(kFileMasks, "-" + masks_[record])) {
      case ListEdit::kRemoved: return {true, "\"" + masks_[record] + "\" removed."};
      case ListEdit::kNotListed: return {false, "\"" + masks_[record] + "\" is not listed any more."};
      default: return {false, "The preferences file could not be written."};
    }
  }

 private:
  std::vector<std::string> masks_;
};

int CmdBlockedFiles(std::string_view line, int a, int w) {
  const Where where{w, a};
  // "/blockedfiles" alone opens the page; "+mask" and "-mask" change the list without it.
  constexpr std::size_t kWord = std::string_view("/blockedfiles").size();
  const std::string_view typed = text::StripLineEnd(line);
  const std::string_view rest = text::TrimBlanks(typed.size() > kWord ? typed.substr(kWord) : std::string_view());
  if (rest.empty()) {
    ShowPage(std::make_shared<BlockedFilesPage>(), w, a, false,
                   "Change the list with \"/blockedfiles +<mask>\" and \"/blockedfiles -<mask>\".");
    return 1;
  }
  if (rest[0] != '+' && rest[0] != '-') return ShowUsage("/blockedfiles", a, w);
  const std::string mask(text::TrimBlanks(rest.substr(1)));
  // The length is checked before MaskUsable, so an overlong mask gets its own message rather than
  // the usage.
  if (mask.size() > kMaxListEntry) {
    where.Error("Blocked files: a mask is at most " + std::to_string(kMaxListEntry) + " bytes.");
    return 1;
  }
  // An empty mask, e.g. a lone "+", shows the usage.
  if (!MaskUsable(mask)) return ShowUsage("/blockedfiles", a, w);
  switch (EditWatchList(kFileMasks, std::string(1, rest[0]) + mask)) {
    case ListEdit::kAdded: where.Info("Blocked files: \"" + mask + "\" added."); break;
    case ListEdit::kRemoved: where.Info("Blocked files: \"" + mask + "\" removed."); break;
    case ListEdit::kAlreadyListed: where.Error("Blocked files: \"" + mask + "\" is listed already."); break;
    case ListEdit::kNotListed: where.Error("Blocked files: \"" + mask + "\" is not listed."); break;
    case ListEdit::kTooLong:
      where.Error("Blocked files: a mask is at most " + std::to_string(kMaxListEntry) + " bytes.");
      break;
    default: where.Error("Blocked files: the preferences file could not be written."); break;
  }
  return 1;
}

}  // namespace

// Splits on blanks and tabs. A double quote starts a run that ends at the next quote; the quotes
// are dropped, blanks inside are kept, and the run joins the unquoted parts beside it, so a"b c"d
// is the one word ab cd. A quote without its closing one takes the rest of the text, and "" alone
// yields an empty word.
std::vector<std::string> ArgumentWords(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string word;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
      if (s[i] == '"') {
        const std::size_t close = s.find('"', i + 1);
        const std::size_t end = close == std::string_view::npos ? s.size() : close;
        word.append(s.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? s.size() : close + 1;
      } else {
        word += s[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Builds an argv or an error text and starts nothing. "open", "explore" and "edit" are matched
// case-insensitively, and any other verb is an error.
ProgramStart PlanProgramStart(std::string_view file_in, std::string_view verb, const std::vector<std::string>& parameters) {
  ProgramStart plan;
  const std::string file(file_in);
  if (file.empty()) {
    plan.error = "No program, document or link was named.";
    return plan;
  }
  if (text::EqualsNoCase(verb, "open")) {
    if (IsLink(file)) {
      // Links go to the opener as they are, without the parameters.
      const std::string opener = DocumentOpener();
      if (opener.empty()) plan.error = NoOpenerText(file);
      else plan.argv = {opener, file};
      return plan;
    }
    // A bare name is a program of PATH first, then a file of the program directory.
    if (file.find('/') == std::string::npos) {
      const std::string program = platform::FindProgram(file);
      if (!program.empty()) {
        plan.argv = {program};
        plan.argv.insert(plan.argv.end(), parameters.begin(), parameters.end());
        return plan;
      }
    }
    // Names with a slash, and bare names not found on PATH, are resolved as paths here.
    const std::string path = platform::ResolvePath(file);
    const FileState state = StateOf(path);
    if (!state.exists) {
      plan.error = "Cannot run \"" + file + "\": there is no such program or file.";
      return plan;
    }
    // Only executables get the parameters; a document handed to the opener gets none.
    if (state.executable) {
      plan.argv = {path};
      plan.argv.insert(plan.argv.end(), parameters.begin(), parameters.end());
      return plan;
    }
    const std::string opener = DocumentOpener();
    if (opener.empty()) plan.error = NoOpenerText(file);
    else plan.argv = {opener, path};
    return plan;
  }
  if (text::EqualsNoCase(verb, "explore")) {
    const std::string path = platform::ResolvePath(file);
    const FileState state = StateOf(path);
    if (!state.exists) {
      plan.error = "Cannot show \"" + file + "\": there is no such file or folder.";
      return plan;
    }
    const std::string opener = DocumentOpener();
    if (opener.empty()) plan.error = NoOpenerText(file);
    else plan.argv = {opener, state.directory ? path : std::string(platform::DirName(path))};
    return plan;
  }
  if (text::EqualsNoCase(verb, "edit")) {
    const std::string path = platform::ResolvePath(file);
    if (!StateOf(path).exists) {
      plan.error = "Cannot edit \"" + file + "\": there is no such file.";
      return plan;
    }
    // Whether the path is a regular text file is left to EditFile, which checks that when it
    // reads.
    plan.argv = {path};
    plan.edit = true;
    return plan;
  }
  plan.error = "The verb \"" + std::string(verb) + "\" is not available here; use open, edit or explore.";
  return plan;
}

std::vector<std::string> ShutdownCommand(int mode) {
  // "-i" goes ahead although other sessions or inhibitor locks hold the computer back: the forced
  // variants. Services still stop in order.
  switch (mode) {
    case 0: return {"systemctl", "poweroff"};
    case 1: return {"systemctl", "poweroff", "-i"};
    case 2: return {"systemctl", "reboot"};
    // Every mode other than 0, 1 and 2 is a forced reboot, e.g. 3 or 9.
    default: return {"systemctl", "reboot", "-i"};
  }
}

void InstallSystemCommands() {
  BindCommand("/run", CmdRun);
  // A trailing blank in a command word is part of the text passed to BindCommand.
  BindCommand("/shellexecute ", CmdShellExecute);
  BindCommand("/fetch ", CmdFetch);
  BindCommand("/shutdownwindows ", CmdShutdownWindows);
  BindCommand("/shutdownall", CmdShutdownAll);
  BindCommand("/shutdown", CmdShutdown);
  BindCommand("/messagebeep ", CmdMessageBeep);
  BindCommand("/message ", CmdMessage);
  BindCommand("/hidetoicon", CmdHideToIcon);
  BindCommand("/blockedfiles", CmdBlockedFiles);
}

}  // namespace vanta::commands
