// A host for script tests: a few windows, and a record of every line the engine shows, types, executes
// or sends. Catalogue messages are formatted by the program's own formatter from the built language
// library's texts when the test loads them, else as "msg<N>" with the arguments.
#pragma once
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "script/host.h"
#include "script/variables.h"

namespace vanta::script::test {

struct Shown {
  int window;
  std::string text;
  Colour colour;
};

class FakeConsole final : public DebugConsole {
 public:
  bool Open(std::string_view title) override;
  void Print(std::string_view text) override;
  std::optional<std::string> ReadCommand() override;
  void Close() override;

  std::mutex mutex;
  std::deque<std::optional<std::string>> commands;  // answers of ReadCommand in order; empty: closed
  std::string output;                              // everything printed
  int opened = 0, created = 0, closed = 0;
  bool shown = false;
};

class FakeHost final : public Host {
 public:
  FakeHost();

  // ---- Windows: number -> (kind, name, owning server); server windows get a session.
  struct Window {
    int kind;
    std::string name;
    int owner;
  };
  int AddWindow(int kind, const std::string& name, int owner = -1);
  void RemoveWindow(int n);

  bool Valid(int window) const override;
  int Kind(int window) const override;
  std::string Name(int window) const override;
  int OwningServer(int window) const override;
  int AssociatedServer(int window) const override;
  int Active() const override;
  uint64_t WindowId(int window) const override { return Valid(window) ? static_cast<uint64_t>(window) + 1000 : 0; }
  int WindowById(uint64_t id) const override {
    return id >= 1000 && Valid(static_cast<int>(id - 1000)) ? static_cast<int>(id - 1000) : -1;
  }
  std::shared_ptr<StaticStore> Statics(int server_window) override;
  int WindowCount() const override;
  std::optional<bool> InForeground() override { return foreground; }
  std::optional<std::string> SelectedNick(int window, bool deselect) override {
    auto it = selection.find(window);
    if (it == selection.end() || it->second.empty()) return std::nullopt;
    std::string first = it->second.front();
    if (deselect) it->second.erase(it->second.begin());
    return first;
  }
  std::optional<std::string> Session(int server_window, SessionText which) const override;
  void ExecuteTyped(int window, std::string_view line) override;
  void ExecuteLine(std::string_view line, int target_window) override;
  void ExecuteLineWithServer(std::string_view line, int server_window) override;
  int RunCommand(std::string_view line, int window) override;
  bool SendToServer(int server_window, std::string_view line) override;
  void Show(int window, std::string_view text, Colour colour) override;
  std::string Message(int n, std::initializer_list<MsgArg> args) const override;
  void MessageBox(std::string_view text) override;
  void SetInputText(int window, std::string_view text) override;
  std::optional<std::string> AskPassword(std::string_view title, std::string_view prompt) override;
  void Diagnostic(std::string_view key, std::string_view text) override;
  int FloodDelaySetting() override { return flood_delay; }
  bool ShowDebuggerSetting() override { return show_debugger; }
  bool HiliteSpaceSetting() override { return hilite_space; }
  void SetScriptFloodDelay(int ms) override;
  bool OnUiThread() const override { return on_ui_thread; }
  void Yield(int) override {}
  void RunLater(uint32_t delay_ms, std::function<void()> fn) override;
  DebugConsole* Console() override { return has_console ? &console : nullptr; }
  int RunProcess(const std::vector<std::string>& argv) override;
  std::string ProgramDir() const override { return program_dir; }

  // Recorded traffic; lines are kept as given (CR LF included).
  std::vector<Shown> shown() const;
  std::vector<std::string> typed() const;     // "<window>:<line>" without CR LF
  std::vector<std::string> executed() const;  // "<target>:<line>" or "s<server>:<line>"
  std::vector<std::string> commands() const;
  std::vector<std::string> processes() const;
  std::vector<std::string> boxes() const;
  std::vector<std::string> input_texts() const;  // "<window>:<text>" of each input line set
  std::string AllShown() const;
  void Clear();

  // Settings for a test.
  int active = -1;
  int flood_delay = 100;
  bool show_debugger = false;
  bool hilite_space = true;
  bool foreground = true;  // what InForeground answers
  bool on_ui_thread = false;  // what OnUiThread answers
  std::map<int, std::vector<std::string>> selection;  // SelectedNick: each window's selection in list order
  bool has_console = false;
  int process_status = 0;
  std::string program_dir = ".";
  // What "/..." lines typed by a script do: by default they are recorded only.
  std::function<void(int window, std::string_view line)> on_typed;
  // What lines offered to the command interpreter do: by default they are recorded only (not handled).
  std::function<int(int window, std::string_view line)> on_command;
  FakeConsole console;
  // Answers of AskPassword in order (none left: cancelled), and the prompts asked ("title|prompt").
  std::deque<std::optional<std::string>> password_answers;
  std::vector<std::string> password_prompts;
  // The texts of the server windows' sessions, by window.
  std::map<int, std::map<SessionText, std::string>> session_texts;
  std::vector<int> flood_delays;  // every SetScriptFloodDelay
  std::vector<std::pair<uint32_t, std::function<void()>>> later;
  std::map<std::string, std::string> diagnostics;

 private:
  mutable std::mutex mutex_;
  std::map<int, Window> windows_;
  std::map<int, std::shared_ptr<StaticStore>> statics_;
  std::vector<Shown> shown_;
  std::vector<std::string> typed_, executed_, commands_, processes_, boxes_, input_texts_;
};

}  // namespace vanta::script::test
