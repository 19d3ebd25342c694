#include "ui/stdio_frontend.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/codec.h"
#include "platform/file_io.h"
#include "platform/ui_loop.h"
#include "sessions/server_list.h"
#include "text/ascii.h"
#include "ui/external_editor.h"

namespace vanta::ui {

namespace {

// Lines go to the output in batches: a flood of lines costs one write per loop round instead of
// one per line. The batch is written when it grows large, at the end of the loop round (a posted
// flush), when the loop has stopped, and when the front end goes.
class StdioFrontEnd final : public core::FrontEnd {
 public:
  explicit StdioFrontEnd(int fd) : out_(std::make_shared<Output>(fd)) {}
  ~StdioFrontEnd() override { out_->Flush(); }

  // Names and texts come from servers and peers: they are written the way the terminal front end
  // shows them, as valid UTF-8 with control bytes made visible (platform::AppendDisplayUtf8), so no
  // line can drive the terminal or break a reader that expects UTF-8.
  void LineAppended(const core::WindowInfo& w, std::string_view plain, uint32_t) override {
    std::string& b = out_->pending;
    platform::AppendDisplayUtf8(b, w.name);
    b += '\t';
    std::size_t from = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
      if (plain[i] == '\r' || plain[i] == '\n') {
        platform::AppendDisplayUtf8(b, plain.substr(from, i - from));
        from = i + 1;
      }
    platform::AppendDisplayUtf8(b, plain.substr(from));
    b += '\n';
    Queued();
  }
  void MessageBox(std::string_view title, std::string_view text) override {
    Say(std::string(title) + ": " + std::string(text));
  }
  // Only with a terminal to hand over and an editor set; the loop is not served meanwhile (its
  // reader of standard input would take the editor's keys): other threads' requests wait.
  std::optional<std::string> EditText(std::string_view title, std::string_view text) override {
    std::string variable;
    const std::vector<std::string> argv = UserEditorCommand(&variable);
    if (argv.empty() || !isatty(STDIN_FILENO)) return std::nullopt;
    int out = -1;
    for (int fd : {out_->fd, static_cast<int>(STDOUT_FILENO), static_cast<int>(STDERR_FILENO)})
      if (out < 0 && isatty(fd)) out = fd;
    if (out < 0) return std::nullopt;
    out_->Flush();
    ExternalEdit edit = RunExternalEditor(argv, text, STDIN_FILENO, out, nullptr);
    if (edit.ok) return edit.text;
    Say(std::string(title) + ": " + edit.message + " ($" + variable + " is \"" + argv.front() + "\")");
    return std::nullopt;
  }
  bool AskYesNo(std::string_view title, std::string_view text, bool default_answer) override {
    Say(std::string(title) + ": " + std::string(text) + " (y/n)");
    const Answer a = NextAnswer(-1);
    if (a.cancelled) return false;
    if (!a.line || a.line->empty()) return default_answer;
    return (*a.line)[0] == 'y' || (*a.line)[0] == 'Y';
  }
  std::optional<std::string> AskText(std::string_view title, std::string_view prompt, std::string_view initial,
                                     bool password) override {
    return Ask(title, prompt, password ? std::string_view() : initial, -1);
  }
  std::optional<std::string> AskTextTimed(std::string_view title, std::string_view prompt, std::string_view initial,
                                          int timeout_ms) override {
    return Ask(title, prompt, initial, std::max(0, timeout_ms));
  }
  // The server list as text: each record with its number, grouped, and how to connect.
  void OpenServerList() override {
    const std::vector<std::string> names = sessions::ServerNames();
    std::string text =
        "Server list (" + std::to_string(names.size()) + (names.size() == 1 ? " server):" : " servers):");
    std::vector<std::string> groups;
    std::vector<std::pair<std::string, std::string>> rows;  // group, line
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto r = sessions::LoadServerRecord(names[i]);
      if (!r) continue;
      std::string line = "  " + std::to_string(i + 1) + ". " + r->name + "  " + r->address.substr(0, r->address.find(' ')) +
                         ":" + (r->port.empty() ? std::string("6667") : r->port);
      if (r->secure) line += " (TLS)";
      if (r->auto_connect) line += " (auto-connect)";
      rows.emplace_back(r->group, line);
      if (std::find(groups.begin(), groups.end(), r->group) == groups.end()) groups.push_back(r->group);
    }
    for (const std::string& g : groups) {
      text += "\n" + (g.empty() ? std::string("(no group)") : g);
      for (const auto& [group, line] : rows)
        if (group == g) text += "\n" + line;
    }
    text += "\nType \"/connect <number or name>\" to connect to a server of the list, or \"/server <host> [port]\" "
            "(\"/server <host> +6697\" for TLS) for any other.";
    Say(text);
  }
  // There is no input line to fill: the text is printed, marked as the input line's, so the result
  // of "/eval " and what "/autotype " typed can be read.
  void SetInputText(const core::WindowInfo& w, std::string_view text) override {
    std::string joined;
    for (char c : text) joined += (c == '\r' || c == '\n') ? ' ' : c;
    std::string& b = out_->pending;
    platform::AppendDisplayUtf8(b, w.name);
    b += "\t(input line) ";
    platform::AppendDisplayUtf8(b, joined);
    b += '\n';
    out_->Flush();
  }
  void Beep() override {
    out_->pending += '\a';
    out_->Flush();
  }

  // The debugger's console: its lines are printed with the console's title in place of a window name;
  // the lines typed while it is shown are its commands.
  bool HasDebugConsole() const override { return true; }
  bool DebugConsoleOpen(std::string_view title) override {
    console_title_ = std::string(title);
    const bool created = !console_open_;
    console_open_ = true;
    return created;
  }
  void DebugConsolePrint(std::string_view text) override {
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t end = text.find_first_of("\r\n", from);
      if (end == std::string_view::npos) end = text.size();
      if (end > from) out_->pending.append(console_title_).append("\t").append(text.substr(from, end - from)).append("\n");
      from = end + 1;
    }
    out_->Flush();
  }
  void DebugConsoleClose() override { console_open_ = false; }

 private:
  // Writes a line at once, after every line still batched.
  // The text is shown as valid UTF-8 without terminal controls; its lines stay lines (a CR of a
  // CR LF pair goes, a lone CR is drawn).
  void Say(std::string_view text) {
    std::string lines(text);
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at)) lines.erase(at, 1);
    platform::AppendDisplayUtf8(out_->pending, lines, platform::KeepControl('\n'));
    out_->pending += '\n';
    out_->Flush();
  }

  std::optional<std::string> Ask(std::string_view title, std::string_view prompt, std::string_view initial,
                                 int timeout_ms) {
    std::string q = std::string(title) + ": " + std::string(prompt);
    if (!initial.empty()) q += " [" + std::string(initial) + "]";
    Say(q);
    const Answer a = NextAnswer(timeout_ms);
    if (a.cancelled) return std::nullopt;
    if (a.line && a.line->empty() && !initial.empty()) return std::string(initial);
    return a.line;
  }

  // The answer to a question: the next line that is one. A line starting with "/" is a command typed
  // out of habit, not an answer (taken as one it would name a file after a command, for instance):
  // the question stays open and says how to answer. "/cancel" cancels it; "//" starts an answer
  // that itself begins with "/".
  struct Answer {
    std::optional<std::string> line;  // nothing: the input ended, the time ran out or the loop quit
    bool cancelled = false;
  };
  Answer NextAnswer(int timeout_ms) {
    const uint32_t start = platform::Ticks();
    for (;;) {
      int left = -1;
      if (timeout_ms >= 0) left = std::max(0, timeout_ms - static_cast<int>(platform::Ticks() - start));
      Answer a;
      a.line = NextLine(left);
      if (!a.line || a.line->empty() || (*a.line)[0] != '/') return a;
      if (a.line->size() > 1 && (*a.line)[1] == '/') {
        a.line->erase(0, 1);
        return a;
      }
      std::string_view word = *a.line;
      while (!word.empty() && (word.back() == ' ' || word.back() == '\r')) word.remove_suffix(1);
      if (text::EqualsNoCase(word, "/cancel")) {
        a.line.reset();
        a.cancelled = true;
        return a;
      }
      // (The line is not repeated: it may have been meant as a password.)
      Say("A question is open: type the answer and Enter (\"//\" for an answer starting with \"/\"), or "
          "\"/cancel\" to cancel it. That line was not run; type it again afterwards.");
    }
  }

  // The answer: the next input line, waited for while the loop runs (a nested loop, as a modal
  // dialog has). Nothing at the end of the input, after timeout_ms (when not negative), or when the
  // loop quits.
  static std::optional<std::string> NextLine(int timeout_ms) {
    core::PromptInput* in = core::CurrentPromptInput();
    auto& loop = platform::UiLoop::Get();
    if (!in || !loop.OnUiThread()) return std::nullopt;
    const uint32_t start = platform::Ticks();
    const core::PromptWait waiting;
    std::optional<std::string> line;
    for (;;) {
      line = in->TakeLine();
      if (line || in->Ended() || loop.stopped() || loop.QuitRequested()) break;
      const int waited = static_cast<int>(platform::Ticks() - start);
      if (timeout_ms >= 0 && waited >= timeout_ms) break;
      loop.RunOnce(timeout_ms >= 0 ? std::min(50, timeout_ms - waited) : 50);
      in = core::CurrentPromptInput();  // the reader may have gone meanwhile
      if (!in) break;
    }
    return line;
  }

  struct Output {
    explicit Output(int f) : fd(f) {}
    int fd;
    std::string pending;
    bool flush_posted = false;
    uint32_t armed_at = 0;
    void Flush() {
      (void)platform::WriteAll(fd, pending);
      pending.clear();
    }
  };

  // The rest of a batch is written at the latest kFlushMs after its first line: a flood wakes the
  // loop for output about a hundred times a second, not once per line.
  void Queued() {
    constexpr std::size_t kFlushAt = 64 * 1024;
    constexpr uint32_t kFlushMs = 10;
    constexpr uint64_t kTimerTarget = UINT64_MAX;  // no window has this id
    auto& loop = platform::UiLoop::Get();
    if (out_->pending.size() >= kFlushAt || loop.stopped()) {
      out_->Flush();
      return;
    }
    // (A timer dropped by a loop reset is armed again.)
    const uint32_t now = platform::Ticks();
    if (out_->flush_posted && now - out_->armed_at < 20 * kFlushMs) return;
    out_->flush_posted = true;
    out_->armed_at = now;
    loop.SetTimer(kTimerTarget, 1, kFlushMs, [weak = std::weak_ptr<Output>(out_)] {
      platform::UiLoop::Get().KillTimer(kTimerTarget, 1);
      if (auto o = weak.lock()) {
        o->flush_posted = false;
        o->Flush();
      }
    });
  }

  std::shared_ptr<Output> out_;
  std::string console_title_;
  bool console_open_ = false;
};

}  // namespace

std::unique_ptr<core::FrontEnd> MakeStdio(int out_fd) { return std::make_unique<StdioFrontEnd>(out_fd); }

}  // namespace vanta::ui
