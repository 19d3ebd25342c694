#include "app/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <sys/signalfd.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VANTA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTA_LEAK_CHECK 1
#endif
#endif
#ifdef VANTA_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "app/instance.h"
#include "app/profiles.h"
#include "app/settings.h"
#include "app/wiring.h"
#include "commands/execute_line.h"
#include "commands/run_command.h"
#include "commands/stdin_input.h"
#include "config/catalogue.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/ini_store.h"
#include "config/options.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/special_occasions.h"
#include "output/show_text.h"
#include "platform/dynlib.h"
#include "platform/ini.h"
#include "script/records.h"
#include "script/special_events.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/power_events.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/send_queue.h"
#include "sessions/server_address.h"
#include "sessions/server_list.h"
#include "sessions/server_session.h"
#include "sessions/settings.h"
#include "sessions/window_table.h"
#include "ui/stdio_frontend.h"
#include "text/ascii.h"
#include "ui/terminal.h"

namespace vanta::app {

using config::CallResourceClose;
using config::CallResourceInit;
using config::EncodeLines;
using config::FilesDir;
using config::LoadCatalogue;
using config::LoadLanguageLibrary;
using config::LoadOptions;
using config::LoadResourceLibrary;
using config::Msg;
using config::PrefIni;
using config::PrefString;
using config::PrepareFileSet;
using config::ReloadDirectories;
using config::SeedFixedFont;
using config::SetProfileName;
using config::SetUnicodeMode;
using config::UnloadCatalogue;
using config::UnloadLanguageLibrary;
using config::kDefaultLanguageLibrary;
using config::kResourceLibrary;
namespace {
constexpr const char* kVersion = "VantaIRC 6 (Linux) " "0.1";

void Print(FILE* f, const std::string& s) {
  fwrite(s.data(), 1, s.size(), f);
  fflush(f);
}

const char* kUsage =
    "usage: vanta [options]\n"
    "  --ui=auto|stdio|tui|headless  front end (auto: terminal when on one, else stdio)\n"
    "  -b                            headless: no windows, output is not shown\n"
    "  --connect host[:port]         connect to a server at start (repeatable); host:+port or\n"
    "                                ircs://host[:port] for a secure connection\n"
    "  --nick NICK                   nick for --connect\n"
    "  -v                            version\n"
    "  -e COMMANDS                   run commands (\"||\" separates lines); handed to a running instance\n"
    "  -s FILE, -m FILE, -k FILE     install a script package, run a macro file, apply a skin\n"
    "  -p, -u, -l, -r, -dd           no plug-ins, no update check, no placements, no registration, system error dialogs\n"
    "  -fa, -fu, -fuu                force the text mode (ANSI, Unicode, second Unicode mode)\n"
    "  -rreg                         register the file associations again\n"
    "  -?, --help                    this text\n";

int SignalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// The login name as a nick a server takes: letters, digits and -_[]\`^{}| only, not starting
// with a digit or "-".
std::string LoginNameAsNick() {
  const char* user = getenv("USER");
  std::string nick;
  for (const char* c = user ? user : ""; *c && nick.size() < 30; ++c)
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || text::IsAsciiDigit(*c) || strchr("-_[]\\`^{}|", *c))
      nick += *c;
  if (nick.empty() || text::IsAsciiDigit(nick[0]) || nick[0] == '-') nick.insert(0, "vanta");
  return nick.substr(0, 30);
}

// The nick of "--connect": the one given, else the profile's default once somebody chose one, else
// the login name.
std::string DefaultNick(const StartOptions& o) {
  if (!o.nick.empty()) return o.nick;
  if (!sessions::DefaultNickIsPlaceholder()) return config::Read(sessions::settings::kDefaultNick);
  return LoginNameAsNick();
}

// A nick as typed at the first start: one word that does not start with a digit, "-", "#" or ":".
bool UsableNick(std::string_view nick) {
  if (nick.empty() || nick.size() > 30) return false;
  if (text::IsAsciiDigit(nick[0]) || nick[0] == '-' || nick[0] == '#' || nick[0] == ':') return false;
  for (char c : nick)
    if (c == ' ' || c == ',' || c == '!' || c == '@' || c == '*' || c == '?' || static_cast<unsigned char>(c) < 0x21)
      return false;
  return true;
}
}  // namespace

StartOptions ParseCommandLine(const std::vector<std::string>& args) {
  StartOptions o;
  auto is = [](const std::string& a, const char* sw) { return text::EqualsNoCase(a, sw); };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty()) break;  // processing stops at the first empty word
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        o.error = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    if (a.rfind("--ui=", 0) == 0) {
      o.ui = a.substr(5);
      if (o.ui != "auto" && o.ui != "stdio" && o.ui != "tui" && o.ui != "headless")
        o.error = "unknown front end \"" + o.ui + "\" (auto, stdio, tui or headless)";
    } else if (is(a, "-b")) {
      o.headless = true;
    } else if (a == "--connect" || a == "--nick") {
      std::string v;
      if (!value(&v)) break;
      if (a == "--connect") o.connect.push_back(v);
      else o.nick = v;
    } else if (is(a, "-v")) {
      o.show_version = true;
    } else if (a == "-?" || a == "/?" || a == "--help") {
      o.show_help = true;
    } else if (is(a, "-s")) {
      if (!value(&o.script_package)) break;
    } else if (is(a, "-m")) {
      if (!value(&o.macro_file)) break;
    } else if (is(a, "-k")) {
      if (!value(&o.skin_file)) break;
    } else if (is(a, "-e")) {
      // Everything after "-e" is the command text; "||" separates its lines.
      std::string text;
      for (std::size_t j = i + 1; j < args.size() && !args[j].empty(); ++j) {
        if (j > i + 1) text += ' ';
        text += args[j];
      }
      std::string lines;
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '|' && k + 1 < text.size() && text[k + 1] == '|') {
          lines += "\r\n";
          ++k;
        } else {
          lines += text[k];
        }
      }
      o.has_commands = true;
      o.commands = lines;
      break;
    } else if (is(a, "-symbol")) {
      o.edit_symbols = true;
    } else if (is(a, "-rr")) {
      o.repair_associations = true;
    } else if (is(a, "-rreg")) {
      o.reregister = true;
    } else if (is(a, "-fa")) {
      o.text_mode = 0;
    } else if (is(a, "-fu")) {
      o.text_mode = 1;
    } else if (is(a, "-fuu")) {
      o.text_mode = 2;
    } else if (is(a, "-p")) {
      o.no_plugins = true;
    } else if (is(a, "-u")) {
      o.no_update = true;
    } else if (is(a, "-l")) {
      o.no_placements = o.no_update = true;
    } else if (is(a, "-r")) {
      o.no_register = true;
    } else if (is(a, "-dd")) {
      o.system_error_dialogs = true;
    } else if (is(a, "-a") || is(a, "-o") || is(a, "-d") || is(a, "-ds") || is(a, "-ddd") || is(a, "-c") ||
               is(a, "-w") || is(a, "-x")) {
      o.other_flags.push_back(a);
    } else {
      o.unknown.push_back(a);
    }
  }
  if (o.headless) o.ui = "headless";
  return o;
}

std::vector<std::string> SplitCommandWords(std::string_view text) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  std::size_t pos = 0;
  for (;;) {
    std::size_t sp = text.find(' ', pos);
    words.emplace_back(text.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos));
    if (sp == std::string_view::npos) break;
    pos = sp + 1;
  }
  return words;
}

bool UsesDefaultArguments(const std::vector<std::string>& args) {
  return args.empty() || (args.size() == 1 && text::EqualsNoCase(args[0], "-Embedding"));
}

std::string MissingLibraryMessage(const std::vector<std::string>& names) {
  std::string text = "A VantaIRC DLL is missing !\r\nPlease Run U.EXE to get it from Web or reinstall VantaIRC !\r\n";
  for (const auto& n : names) text += n + "\r\n";
  return text;
}

std::string StartOptions::FileFromStartFolder(const std::string& file) const {
  if (file.empty() || file[0] == '/' || start_folder.empty()) return file;
  return start_folder + "/" + file;
}

HandOverResult HandOver(const StartOptions& o, const std::string& socket_path, std::string* error) {
  if (!o.script_package.empty())
    return HandRequestOver(socket_path, "VRCFile", o.FileFromStartFolder(o.script_package), error);
  if (!o.macro_file.empty()) return HandRequestOver(socket_path, "MacroFile", o.FileFromStartFolder(o.macro_file), error);
  if (!o.skin_file.empty()) return HandRequestOver(socket_path, "SKIFile", o.FileFromStartFolder(o.skin_file), error);
  if (o.has_commands) return HandRequestOver(socket_path, "ExecuteCommands", EncodeLines(o.commands), error);
  return HandOverResult::kNothing;
}

StartupHooks& GetStartupHooks() {
  static StartupHooks hooks;
  return hooks;
}

std::string DefaultProgramDir() {
  if (const char* h = getenv("VANTA_HOME"); h && *h) return h;
  if (const char* x = getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/vanta";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/vanta";
}

namespace {

// Prompts on standard input for the time before the loop runs (login, confirmations): reads byte by
// byte so nothing typed after the answer is swallowed; the password is not echoed on a terminal.
class StdioPrompts final : public core::FrontEnd {
 public:
  std::optional<std::string> AskText(std::string_view title, std::string_view prompt, std::string_view initial,
                                     bool password) override {
    std::string q = std::string(title) + ": " + std::string(prompt);
    if (!initial.empty()) q += " [" + std::string(initial) + "]";
    Print(stdout, q + ": ");
    termios saved{};
    const bool hide = password && isatty(0) && tcgetattr(0, &saved) == 0;
    if (hide) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(0, TCSAFLUSH, &quiet);
    }
    auto line = ReadLine();
    if (hide) {
      tcsetattr(0, TCSAFLUSH, &saved);
      Print(stdout, "\n");
    }
    if (line && line->empty() && !initial.empty() && !password) return std::string(initial);
    return line;
  }
  bool AskYesNo(std::string_view title, std::string_view text, bool default_answer) override {
    Print(stdout, std::string(title) + ": " + std::string(text) + " (y/n): ");
    auto line = ReadLine();
    if (!line || line->empty()) return default_answer;
    return (*line)[0] == 'y' || (*line)[0] == 'Y';
  }
  void MessageBox(std::string_view title, std::string_view text) override {
    Print(stdout, std::string(title) + ": " + std::string(text) + "\n");
  }

 private:
  static std::optional<std::string> ReadLine() {
    std::string line;
    char c;
    for (;;) {
      ssize_t n = read(0, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
      if (c == '\n') break;
      if (line.size() < 1000) line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
};

void Fatal(const std::string& text) {
  Print(stderr, text);
  core::Current().MessageBox("VantaIRC", text);
}

void Call(const std::function<void()>& fn) {
  if (fn) fn();
}

// Download folder check: "X.TMP" must be creatable there, else downloads go to the program folder.
void CheckFilesDir() {
  const std::string probe = FilesDir() + "/X.TMP";
  platform::EnsureDir(FilesDir());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return;
  }
  if (errno == EEXIST && ::unlink(probe.c_str()) == 0) return;
  platform::ini::WriteString(PrefIni(), "General", "FilesDir", ".\\");
  ReloadDirectories();
}

}  // namespace

// ---- Start-up and shutdown as named steps ---------------------------------------------------------
// Start-up runs the steps of kStartUp in order; a step that ends start-up gives the process's exit
// code. Then the loop runs, and after it the steps of kShutdown, in order.

namespace {

// What the steps hand on to each other. Main keeps it until the process ends (with _exit, so the
// reader of standard input is never destroyed under the loop's feet).
struct Program {
  std::vector<std::string> args;  // the command line's words
  StartOptions opts;
  std::string ui;                 // the front end: "tui", "stdio" or "headless" once chosen
  int first_time = 0;             // "FirstTime" as it was at start
  std::optional<commands::TypedInput> stdin_input;
  int code = 0;                   // the loop's exit code
};

using StartStep = std::optional<int> (*)(Program&);
using ShutdownStep = void (*)(Program&);
constexpr std::optional<int> kGoOn = std::nullopt;

// The switches; a bad switch, help and the version end start-up here.
std::string CurrentFolder() {
  char here[4096];
  return ::getcwd(here, sizeof here) ? std::string(here) : std::string();
}

std::optional<int> ReadCommandLine(Program& p) {
  platform::net::InitProcess();
  setlocale(LC_CTYPE, "");
  StartOptions& opts = p.opts;
  opts = ParseCommandLine(p.args);
  opts.start_folder = CurrentFolder();
  if (!opts.error.empty()) {
    Print(stderr, "vanta: " + opts.error + "\n" + kUsage);
    return 2;
  }
  if (opts.show_help) {
    Print(stdout, kUsage);
    return 0;
  }
  if (opts.show_version) {
    Print(stdout, std::string(kVersion) + "\n");
    return 0;
  }
  return kGoOn;
}

std::optional<int> EnterProgramDir(Program&) {
  const std::string dir = DefaultProgramDir();
  if (!platform::EnsureDir(dir) || chdir(dir.c_str()) != 0) {
    Print(stderr, "vanta: cannot use the program directory " + dir + ": " + strerror(errno) + "\n");
    return 1;
  }
  platform::SetProgramDir(dir);
  return kGoOn;
}

std::optional<int> ChooseFrontEnd(Program& p) {
  std::string& ui = p.ui;
  ui = p.opts.ui;
  if (ui == "auto") ui = ui::TerminalAvailable(0, 1) ? "tui" : "stdio";
  return kGoOn;
}

// The libraries the program cannot run without, and the message catalogue.
std::optional<int> LoadLibraries(Program&) {
  std::vector<std::string> missing;
  if (!LoadResourceLibrary()) missing.push_back(kResourceLibrary);
  if (!LoadLanguageLibrary()) missing.push_back(platform::LibraryFileName(kDefaultLanguageLibrary));
  if (!missing.empty()) {
    Fatal(MissingLibraryMessage(missing));
    return 0;
  }
  LoadCatalogue();
  return kGoOn;
}

// Login and the profile's files. Prompts before the loop runs are read from standard input.
std::optional<int> LogIn(Program& p) {
  const std::string& ui = p.ui;
  if (ui == "stdio" || ui == "tui") core::Install(std::make_unique<StdioPrompts>());
  else core::Install(core::MakeHeadless());
  auto profile = Login(core::Current());
  if (!profile) return 0;
  SetProfileName(*profile);
  PrepareFileSet();
  return kGoOn;
}

// The options, the text mode and the status colours.
std::optional<int> LoadSettings(Program& p) {
  p.first_time = config::Read(settings::kFirstTime);
  LoadOptions();
  const int text_mode = p.opts.text_mode >= 0 ? p.opts.text_mode : config::Read(settings::kUnicodeApproach);
  SetUnicodeMode(text_mode != 0);
  output::SetUnicodeDisplay(text_mode != 0);
  config::LoadStatusColours();
  return kGoOn;
}

// The subsystems are connected before anything can run through them. Then every command word must
// have found its handler: a debug build stops on one that did not, a release build says so.
std::optional<int> Wire(Program&) {
  InstallProgramWiring();
  if (const commands::CommandCoverage coverage = commands::CheckCommandCoverage(); !coverage.ok()) {
    Print(stderr, "vanta: " + coverage.Describe() + "\n");
#ifndef NDEBUG
    return 70;
#endif
  }
  return kGoOn;
}

// The fixed font, the templates on a first run or after "LangInstall", the seeded aliases' scripts,
// the download folder.
std::optional<int> PrepareFirstRun(Program& p) {
  const int first_time = p.first_time;
  SeedFixedFont();
  if (config::Read(settings::kLangInstall) == 1 || first_time == 1) {
    Call(GetStartupHooks().reset_appearance);
    platform::ini::WriteString(PrefIni(), "General", "LangInstall", "0");
  }
  if (first_time == 1) platform::ini::WriteString(PrefIni(), "General", "FirstTime", "0");
  script::SeedAliasScripts();  // the seeded aliases' scripts, where their files are missing
  CheckFilesDir();
  return kGoOn;
}

// The command line: the stored default arguments stand in for an empty one.
std::optional<int> ApplyDefaultArguments(Program& p) {
  StartOptions& opts = p.opts;
  if (UsesDefaultArguments(p.args)) {
    StartOptions stored = ParseCommandLine(SplitCommandWords(config::Cached(settings::kDefaultArguments)));
    stored.ui = opts.ui;  // the front end is chosen already
    stored.headless = opts.headless;
    stored.connect = opts.connect;
    stored.nick = opts.nick;
    opts = stored;
  }
  return kGoOn;
}

// A running instance takes the command line's work; start-up then ends.
std::optional<int> HandOverToRunningInstance(Program& p) {
  const std::string previous = PrefString("Debug", "Window");
  if (ProbeInstance(previous) == InstanceState::kRunning) {
    std::string error;
    const HandOverResult handed = HandOver(p.opts, previous, &error);
    if (handed == HandOverResult::kHandedOver) return 0;
    if (handed == HandOverResult::kFailed) {
      Print(stderr, "vanta: " + error + "\n");
      return 1;
    }
  }
  return kGoOn;
}

// The switches that do their work instead of starting the program, and the confirmation of a
// script package.
std::optional<int> RunOneOffSwitches(Program& p) {
  const StartOptions& opts = p.opts;
  if (opts.edit_symbols) {
    core::Current().MessageBox("VantaIRC", "Editing the symbol fonts is not available on this system.");
    return 0;
  }
  if (opts.repair_associations) {
    core::Current().MessageBox("VantaIRC", "Repairing the file associations is not available on this system.");
    return 0;
  }
  if (opts.reregister) platform::ini::DeleteKey(PrefIni(), "General", "ExtRegged");
  if (!opts.script_package.empty() && !core::Current().AskYesNo("VantaIRC", Msg(389, {opts.script_package}), false))
    return 0;
  if (!opts.macro_file.empty()) {
    core::Current().MessageBox("VantaIRC", Msg(930, {opts.macro_file}));
    return 0;
  }
  return kGoOn;
}

std::optional<int> RecordThisProcess(Program&) {
  platform::ini::WriteInt(PrefIni(), "Debug", "Thread", static_cast<long long>(platform::CurrentThreadId()));
  platform::ini::WriteInt(PrefIni(), "Debug", "Process", static_cast<long long>(getpid()));
  return kGoOn;
}

// The front end of the running program replaces the start-up prompts.
std::optional<int> InstallFrontEnd(Program& p) {
  std::string& ui = p.ui;
  sessions::ResetRetryCounter();
  if (ui == "headless") {
    core::Install(core::MakeHeadless());
  } else if (auto terminal = ui == "tui" ? ui::MakeTerminal() : nullptr) {
    core::Install(std::move(terminal));  // it reads standard input itself
  } else {
    if (ui == "tui") Print(stderr, "vanta: the terminal cannot be used; using the line front end\n");
    ui = ui == "tui" ? "stdio" : ui;
    core::Install(ui::MakeStdio(1));
  }
  return kGoOn;
}

// The loop on this thread, typed lines and the signals that end the program.
std::optional<int> PrepareLoop(Program& p) {
  auto& loop = platform::UiLoop::Get();
  loop.BindToCurrentThread();
  // Typed lines go through the input line processing in the active window.
  commands::TypedInput& stdin_input = p.stdin_input.emplace(0);
  if (p.ui == "stdio") stdin_input.Start();
  ui::SetInputHandler([](int window, std::string_view line, bool literally) {
    commands::TypeInput(window, line, literally);
  });
  const int sfd = SignalFd();
  if (sfd >= 0) {
    loop.Watch(sfd, [sfd] {
      signalfd_siginfo si;
      while (read(sfd, &si, sizeof si) > 0) {
      }
      platform::UiLoop::Get().Quit(0);
    });
  }
  return kGoOn;
}

// The first start in the terminal: while the profile's default nick is still the placeholder a
// fresh profile has, the user is asked for a nick and a full name, which become the defaults of
// the profile and of every server of the list. Cancelled, nothing changes (and the next start asks
// again).
std::optional<int> AskFirstNick(Program& p) {
  if (p.ui != "tui" || !p.opts.nick.empty() || !sessions::DefaultNickIsPlaceholder()) return kGoOn;
  core::FrontEnd& fe = core::Current();
  std::string prompt = "Welcome to VantaIRC! Which nick do you want to use on IRC?";
  std::string nick;
  for (int tries = 0; tries < 5; ++tries) {
    const std::optional<std::string> answer = fe.AskText("VantaIRC - your nick", prompt, LoginNameAsNick(), false);
    if (!answer) return kGoOn;
    if (UsableNick(*answer)) {
      nick = *answer;
      break;
    }
    prompt = "\"" + *answer + "\" cannot be a nick (one word, not starting with a digit). Which nick do you want?";
  }
  if (nick.empty()) return kGoOn;
  const std::string current_name = config::Read(sessions::settings::kDefaultName);
  std::string name = fe.AskText("VantaIRC - your name", "Your full name (optional, others see it in /whois)",
                                current_name, false)
                         .value_or(current_name);
  if (name.empty()) name = current_name;
  sessions::SetServerDefaults(nick, config::Read(sessions::settings::kDefaultMail), name);
  return kGoOn;
}

// The main window: the control socket is how other programs and later instances reach us. Suspend
// and resume raise "OnPower" in window 0 on the user-interface thread, where the system's power
// messages arrive; a suspend waits until its script has run. Without a system bus there is no watch,
// which "Debug"/"PowerWatch" of the preferences says.
std::optional<int> OpenMainWindow(Program&) {
  StartControlServer();
  CallResourceInit(ControlSocketPath());
  const platform::PowerWatchStart power = platform::StartPowerWatch([](platform::PowerChange change) {
    platform::UiLoop::Get().CallSync(
        [change] { core::RaiseSpecial("OnPower", 0, platform::PowerMessageArguments(change)); });
  });
  // Where a user looks when "OnPower" never runs.
  const char* watch = power == platform::PowerWatchStart::kNoBus      ? "no system bus: OnPower is not raised"
                      : power == platform::PowerWatchStart::kNoThread ? "no thread: OnPower is not raised"
                                                                      : "watching suspend and resume";
  platform::ini::WriteString(PrefIni(), "Debug", "PowerWatch", watch);
  return kGoOn;
}

// The servers of "--connect".
std::optional<int> ConnectServers(Program& p) {
  const StartOptions& opts = p.opts;
  for (const std::string& target : opts.connect) {
    const sessions::ServerAddress address = sessions::ParseServerAddress(target);
    if (!address.ok()) {
      Print(stderr, "vanta: bad server \"" + target +
                        "\" (host[:port], host:+port or ircs://host[:port] for a secure connection; port 1-65535)\n");
      continue;
    }
    const std::string nick = DefaultNick(opts);
    auto session = sessions::MakeSession(address.host, address.PortOrDefault(), nick, nick + "@localhost",
                                         config::Read(sessions::settings::kDefaultName));
    session->secure_requested.store(address.secure ? 1 : 0);
    if (!address.channel.empty()) {
      std::string channel = address.channel;
      if (channel[0] != '#' && channel[0] != '&') channel.insert(0, "#");
      platform::ini::WriteString(PrefIni(), "General", "TempStartupChannel", channel);
    }
    sessions::CreateRequest req;
    req.name = address.host;
    req.kind = sessions::kServerWindow;
    req.session = session;
    int n = sessions::WindowTable::Get().Create(req);
    if (n >= 0) sessions::StartConnection(n, "", 0);
  }
  return kGoOn;
}

// The servers of the list marked for it, one every five seconds. Started without a server to go to,
// the program shows the server list instead of an empty screen.
std::optional<int> AutoConnectServers(Program& p) {
  const StartOptions& opts = p.opts;
  sessions::StartAutoConnect();
  if (opts.connect.empty() && !opts.has_commands && opts.script_package.empty() && !sessions::AnyAutoConnect())
    core::Current().OpenServerList();
  return kGoOn;
}

// Work the command line asked for, once the program is up.
std::optional<int> QueueCommandLineWork(Program& p) {
  const StartOptions& opts = p.opts;
  auto& loop = platform::UiLoop::Get();
  if (!opts.script_package.empty()) {
    loop.Post([file = opts.FileFromStartFolder(opts.script_package)] {
      if (auto& hook = GetInstanceHooks().install_package) hook(file);
    });
  }
  // The "-e" lines, or else the lines of the "OnLoad" special event: command lines with no target
  // window, once the program is up.
  if (opts.has_commands) loop.Post([text = opts.commands] { RunCommandLines(text); });
  else loop.Post([] { RunCommandLines(script::OnLoadLines()); });
  return kGoOn;
}

constexpr StartStep kStartUp[] = {
    ReadCommandLine,
    EnterProgramDir,
    ChooseFrontEnd,
    LoadLibraries,
    LogIn,
    LoadSettings,
    Wire,
    PrepareFirstRun,
    ApplyDefaultArguments,
    HandOverToRunningInstance,
    RunOneOffSwitches,
    RecordThisProcess,
    InstallFrontEnd,
    PrepareLoop,
    AskFirstNick,
    OpenMainWindow,
    ConnectServers,
    AutoConnectServers,
    QueueCommandLineWork,
};

// ---- Shutdown, in reverse ----

void RestoreTerminal(Program& p) {
  if (p.ui == "tui") core::Install(core::MakeHeadless());  // restores the terminal
}

void CloseMainWindow(Program&) {
  platform::StopPowerWatch();
  StopControlServer();
}

// Servers go first, so each says QUIT to its channels instead of leaving them one by one; the
// windows left over then close without a server to talk to.
void CloseWindows(Program&) {
  auto& table = sessions::WindowTable::Get();
  for (int n = table.Count() - 1; n >= 0; --n) {
    if (table.Kind(n) == sessions::kServerWindow)
      if (auto slot = table.Slot(n)) slot->closing.store(1);
  }
  for (int n = table.Count() - 1; n >= 0; --n)
    if (table.Kind(n) == sessions::kServerWindow) table.Close(n, true);
  while (table.Count() > 0) {
    int before = table.Count();
    table.Close(table.Count() - 1, true);
    if (table.Count() == before) break;
  }
  table.ResetForTests();
  platform::WaitForThreads(2000);
}

void UnloadLibraries(Program&) {
  UnloadCatalogue();
  CallResourceClose();
  UnloadLanguageLibrary();
  fflush(stdout);
}

#ifdef VANTA_LEAK_CHECK
// _exit skips the end-of-process leak check of the address-sanitizer build: run it here, where
// every window, session and thread is gone. With leaks found it reports them and ends the
// process with the sanitizer's exit code (detect_leaks=0 turns it off).
void CheckLeaks(Program&) { __lsan_do_leak_check(); }
#endif

constexpr ShutdownStep kShutdown[] = {
    RestoreTerminal,
    CloseMainWindow,
    CloseWindows,
    UnloadLibraries,
#ifdef VANTA_LEAK_CHECK
    CheckLeaks,
#endif
};

}  // namespace

int Main(int argc, char** argv) {
  Program program;
  program.args.assign(argv + 1, argv + argc);
  for (const StartStep step : kStartUp)
    if (const std::optional<int> code = step(program)) return *code;
  program.code = platform::UiLoop::Get().Run();
  for (const ShutdownStep step : kShutdown) step(program);
  // The resource library stays mapped: _exit ends the process without running its destructors.
  _exit(program.code);
}

}  // namespace vanta::app
