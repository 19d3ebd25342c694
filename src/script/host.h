// What the script engine needs from the rest of the program, as one small interface owned by the
// engine. The running program installs its implementation at start-up (script/program_host.cpp);
// tests install a fake. Nothing else under script/ reaches outside the folder.
//
// Thread rule: every method may be called from any thread that runs a script, unless it says
// otherwise; the implementation does its own crossing to the user-interface thread. The engine
// never holds a lock of its own across a call into the host.
#pragma once
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::script {

class StaticStore;

// The message colours of the preferences: text, success ("ok"), information and error.
enum class Colour : uint8_t { kText, kOk, kInfo, kError };

// One argument of a catalogue message: a number or a text (a view that lives for the call).
class MsgArg {
 public:
  template <std::integral T>
  MsgArg(T v) : is_text_(false), number_(static_cast<int64_t>(v)) {}  // NOLINT(google-explicit-constructor)
  MsgArg(std::string_view v) : is_text_(true), text_(v) {}              // NOLINT
  MsgArg(const char* v) : is_text_(true), text_(v ? v : "") {}          // NOLINT
  MsgArg(const std::string& v) : is_text_(true), text_(v) {}            // NOLINT
  bool is_text() const { return is_text_; }
  int64_t number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  bool is_text_;
  int64_t number_ = 0;
  std::string_view text_;
};

// The script debugger's console: an output pane and a command input. One debugger session runs at a
// time (the engine serialises them); the calls of a session come from the thread of the stopped
// script.
class DebugConsole {
 public:
  virtual ~DebugConsole() = default;
  // Shows the console (creating it when it is not shown). True when it was created just now, so the
  // banner is due.
  virtual bool Open(std::string_view title) = 0;
  // Appends text (lines end in CR LF) to the output pane.
  virtual void Print(std::string_view text) = 0;
  // Waits for the next command typed into the console (the console's keys arrive as their command
  // words: "HELP", "STEP", "EXIT" ...). nullopt when the console was closed by its user.
  virtual std::optional<std::string> ReadCommand() = 0;
  // Removes the console (after EXIT and DIE); the next Open creates it again.
  virtual void Close() = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // ---- Windows. Numbers are re-checked at every use, as everywhere in the program.
  virtual bool Valid(int window) const = 0;
  // 0 not valid, 1 server, 2 channel, 3 query, 4 DCC chat or transfer.
  virtual int Kind(int window) const = 0;
  virtual std::string Name(int window) const = 0;
  // The server window a server, channel or query window belongs to; -1 otherwise.
  virtual int OwningServer(int window) const = 0;
  // The server window a window is associated with: its owning server, or for a DCC chat the server
  // window it was started from; -1 when none.
  virtual int AssociatedServer(int window) const = 0;
  virtual int Active() const = 0;
  // A window's stable id (it survives renumbering; 0 when not valid), and the window of an id (-1 when
  // gone): for requests that keep a window across time.
  virtual uint64_t WindowId(int window) const = 0;
  virtual int WindowById(uint64_t id) const = 0;
  // The number of windows in the window table; -1 when the host cannot tell.
  virtual int WindowCount() const { return -1; }
  // Whether the program's main window is the desktop's foreground window (the terminal has the
  // focus); nullopt when the host cannot tell.
  virtual std::optional<bool> InForeground() { return std::nullopt; }
  // The first selected nick of channel window n's nick list, without its status prefix, from the
  // front end; with `deselect` it is deselected as well. nullopt when nothing is selected (or the
  // front end keeps no selection).
  virtual std::optional<std::string> SelectedNick(int window, bool deselect) {
    (void)window;
    (void)deselect;
    return std::nullopt;
  }
  // Texts of server window n's session for the identifiers; nullopt when n has no session (or the
  // host does not keep the text).
  enum class SessionText : uint8_t {
    kOwnNick,        // the client's current nick
    kUserModes,      // the user modes the server set for the client
    kSeenAddress,    // the client's own address as the server reported it
    kMail,           // the session's e-mail address
    kConnectedHost,  // the host the session is connected to
    kQueuedBytes,    // bytes waiting in the session's send queue, in decimal
    // The addresses the connection and DCC code use for this server window (IPv4 dotted, IPv6 as
    // text): its own, and the one announced to peers. Answered without a session too.
    kAddress4,
    kNotifyAddress4,
    kAddress6,
    kNotifyAddress6,
    // The user name the session's user address book records for the client's own nick.
    kOwnIdent,
  };
  virtual std::optional<std::string> Session(int server_window, SessionText which) const {
    (void)server_window;
    (void)which;
    return std::nullopt;
  }
  // The static-variable store of server window n's session; nullptr when n has no session.
  virtual std::shared_ptr<StaticStore> Statics(int server_window) = 0;

  // ---- Lines.
  // Runs a line (ending in CR LF) in `window` exactly as if typed there, on the user-interface
  // thread; returns when it has run.
  virtual void ExecuteTyped(int window, std::string_view line) = 0;
  // Runs a line with the execute-line operation on the calling thread, in `target_window` with its
  // server connection.
  virtual void ExecuteLine(std::string_view line, int target_window) = 0;
  // The same with no target window and the connection of `server_window`.
  virtual void ExecuteLineWithServer(std::string_view line, int server_window) = 0;
  // Offers a line to the command interpreter only (no alias layer, nothing sent raw), in the context
  // of `window`. Returns 1 when a command handled it.
  virtual int RunCommand(std::string_view line, int window) = 0;
  // Sends one protocol line (without CR LF) through the flood-controlled send path.
  virtual bool SendToServer(int server_window, std::string_view line) = 0;

  // ---- Output and messages.
  virtual void Show(int window, std::string_view text, Colour colour) = 0;
  // Catalogue message n formatted with args; "" when the catalogue has no such text.
  virtual std::string Message(int n, std::initializer_list<MsgArg> args = {}) const = 0;
  // A message box titled with the product name.
  virtual void MessageBox(std::string_view text) = 0;
  // Replaces the text of window n's input line (lines separated by CR LF) without running it.
  virtual void SetInputText(int window, std::string_view text) {
    (void)window;
    (void)text;
  }
  // Asks the user for a password (a prompt with a title and a text); nullopt when cancelled or when
  // nobody can be asked.
  virtual std::optional<std::string> AskPassword(std::string_view title, std::string_view prompt) {
    (void)title;
    (void)prompt;
    return std::nullopt;
  }
  // A note for the "Debug" section of the preferences file.
  virtual void Diagnostic(std::string_view key, std::string_view text) = 0;

  // ---- Settings.
  virtual int FloodDelaySetting() = 0;     // "MoreOptions"/"FloodDelay"
  virtual bool ShowDebuggerSetting() = 0;  // "General"/"ShowDebugger" is 1
  // "MoreOptions"/"HiliteSpace" is 1 (its default): strrep( then replaces a word only where it ends.
  virtual bool HiliteSpaceSetting() { return true; }
  // The flood delay the send queue uses while scripts run; -1 when none runs.
  virtual void SetScriptFloodDelay(int ms) = 0;

  // ---- Threads and time.
  virtual bool OnUiThread() const = 0;
  // On the user-interface thread: serves its loop (input, timers, other threads' requests) for up to
  // max_ms, so a long script there does not freeze the program. Elsewhere: does nothing.
  virtual void Yield(int max_ms) = 0;
  // Runs fn once on the user-interface thread after delay_ms.
  virtual void RunLater(uint32_t delay_ms, std::function<void()> fn) = 0;

  // ---- The debugger console; nullptr when the front end has none (headless).
  virtual DebugConsole* Console() = 0;

  // ---- Processes and files.
  // Starts a program (argv[0] looked up in PATH) and waits for it; its exit status, -1 when it could
  // not be started.
  virtual int RunProcess(const std::vector<std::string>& argv) = 0;
  virtual std::string ProgramDir() const = 0;
};

// A host where nothing happens: lines, output and programs go nowhere, messages are empty.
// Without window names it has no windows (the host before the program installs its own); with them
// it has server window 0 of that name and its channel window 1, the active one. Fuzz targets and
// benchmarks build on it and override what they watch.
class QuietHost : public Host {
 public:
  explicit QuietHost(std::string program_dir = ".", std::string server = {}, std::string channel = {})
      : dir_(std::move(program_dir)), server_(std::move(server)), channel_(std::move(channel)) {}

  bool Valid(int w) const override { return !server_.empty() && (w == 0 || w == 1); }
  int Kind(int w) const override { return Valid(w) ? (w == 0 ? 1 : 2) : 0; }
  std::string Name(int w) const override { return Valid(w) ? (w == 0 ? server_ : channel_) : std::string(); }
  int OwningServer(int w) const override { return Valid(w) ? 0 : -1; }
  int AssociatedServer(int w) const override { return OwningServer(w); }
  int Active() const override { return server_.empty() ? -1 : 1; }
  uint64_t WindowId(int w) const override { return Valid(w) ? static_cast<uint64_t>(w) + 1 : 0; }
  int WindowById(uint64_t id) const override {
    return (id == 1 || id == 2) && Valid(static_cast<int>(id) - 1) ? static_cast<int>(id) - 1 : -1;
  }
  std::shared_ptr<StaticStore> Statics(int) override { return nullptr; }
  void ExecuteTyped(int, std::string_view) override {}
  void ExecuteLine(std::string_view, int) override {}
  void ExecuteLineWithServer(std::string_view, int) override {}
  int RunCommand(std::string_view, int) override { return 0; }
  bool SendToServer(int, std::string_view) override { return false; }
  void Show(int, std::string_view, Colour) override {}
  std::string Message(int, std::initializer_list<MsgArg>) const override { return {}; }
  void MessageBox(std::string_view) override {}
  void Diagnostic(std::string_view, std::string_view) override {}
  int FloodDelaySetting() override { return 0; }
  bool ShowDebuggerSetting() override { return false; }
  void SetScriptFloodDelay(int) override {}
  bool OnUiThread() const override { return false; }
  void Yield(int) override {}
  void RunLater(uint32_t, std::function<void()>) override {}
  DebugConsole* Console() override { return nullptr; }
  int RunProcess(const std::vector<std::string>&) override { return -1; }
  std::string ProgramDir() const override { return dir_; }

 private:
  std::string dir_, server_, channel_;
};

// The installed host. Before one is installed a host without windows answers: nothing is valid,
// output and lines go nowhere.
Host& GetHost();
// The installed host, shared: a run keeps it for its whole length.
std::shared_ptr<Host> SharedHost();
// Installs a host (start-up, tests); returns the previous one. Runs in progress keep the host they
// started with.
std::shared_ptr<Host> InstallHost(std::shared_ptr<Host> host);

}  // namespace vanta::script
