#include "fake_host.h"

#include "config/catalogue.h"
#include "config/format.h"

namespace vanta::script::test {

namespace {
// Only trailing CR and LF bytes are stripped, and any number of them, so "a\r\n" becomes "a" while
// a CR inside the line stays.
std::string Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return std::string(line);
}
}  // namespace

// Every call counts in opened, but only a call made while the console is not shown counts in
// created; a second Open before Close answers false.
bool FakeConsole::Open(std::string_view) {
  std::lock_guard lock(mutex);
  ++opened;
  if (shown) return false;
  shown = true;
  ++created;
  return true;
}

void FakeConsole::Print(std::string_view text) {
  std::lock_guard lock(mutex);
  output.append(text);
}

// An empty queue and a queued nullopt both answer nullopt, which a reader takes as the console
// being closed.
std::optional<std::string> FakeConsole::ReadCommand() {
  std::lock_guard lock(mutex);
  if (commands.empty()) return std::nullopt;
  auto c = commands.front();
  commands.pop_front();
  return c;
}

void FakeConsole::Close() {
  std::lock_guard lock(mutex);
  shown = false;
  ++closed;
}

FakeHost::FakeHost() = default;

int FakeHost::AddWindow(int kind, const std::string& name, int owner) {
  std::lock_guard lock(mutex_);
  // The new number is one past the highest in use, so gaps are not reused: with windows 0, 1 and
  // 2, removing 1 still gives 3, but removing 2 gives 2 again.
  const int n = windows_.empty() ? 0 : windows_.rbegin()->first + 1;
  // A kind 1 window is its own owner, which makes it a server window; any other kind takes the
  // given owner.
  windows_[n] = Window{kind, name, kind == 1 ? n : owner};
  // Only server windows get a static store, and RemoveWindow drops it together with the window.
  if (kind == 1) statics_[n] = std::make_shared<StaticStore>();
  return n;
}

void FakeHost::RemoveWindow(int n) {
  std::lock_guard lock(mutex_);
  windows_.erase(n);
  statics_.erase(n);
}

bool FakeHost::Valid(int window) const {
  std::lock_guard lock(mutex_);
  return windows_.count(window) != 0;
}

std::optional<std::string> FakeHost::AskPassword(std::string_view title, std::string_view prompt) {
  std::lock_guard lock(mutex_);
  password_prompts.push_back(std::string(title) + "|" + std::string(prompt));
  if (password_answers.empty()) return std::nullopt;
  auto answer = password_answers.front();
  password_answers.pop_front();
  return answer;
}

int FakeHost::WindowCount() const {
  std::lock_guard lock(mutex_);
  // This is one past the highest number, not the count of entries: with windows 0 and 3 left, it
  // answers 4.
  return windows_.empty() ? 0 : windows_.rbegin()->first + 1;
}

std::optional<std::string> FakeHost::Session(int server_window, SessionText which) const {
  // Kind takes mutex_ itself, so it must run before the lock below; std::mutex is not recursive,
  // and locking first would deadlock.
  if (Kind(server_window) != 1) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The own user name is known only once the address book records the own nick.
  const std::optional<std::string> unset =
      which == SessionText::kOwnIdent ? std::nullopt : std::optional<std::string>(std::string());
  // A server window with no texts, or without this text, falls back to unset: nullopt for
  // kOwnIdent and an empty string for every other text.
  auto w = session_texts.find(server_window);
  if (w == session_texts.end()) return unset;
  auto t = w->second.find(which);
  return t == w->second.end() ? unset : t->second;
}

int FakeHost::Kind(int window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.kind;
}

std::string FakeHost::Name(int window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? std::string() : it->second.name;
}

int FakeHost::OwningServer(int window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  // Kind 4 windows report no owning server, while AssociatedServer still returns the owner they
  // were added with.
  if (it == windows_.end() || it->second.kind == 4) return -1;
  return it->second.owner;
}

int FakeHost::AssociatedServer(int window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? -1 : it->second.owner;
}

// This reads the public field without the lock, so tests set it before the engine runs.
int FakeHost::Active() const { return active; }

std::shared_ptr<StaticStore> FakeHost::Statics(int server_window) {
  std::lock_guard lock(mutex_);
  auto it = statics_.find(server_window);
  return it == statics_.end() ? nullptr : it->second;
}

void FakeHost::ExecuteTyped(int window, std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    typed_.push_back(std::to_string(window) + ":" + Trimmed(line));
  }
  // The callback runs after the lock is released, so it can call back into the host; it gets the
  // raw line, while the log holds the trimmed one.
  if (on_typed) on_typed(window, line);
}

void FakeHost::ExecuteLine(std::string_view line, int target_window) {
  std::lock_guard lock(mutex_);
  executed_.push_back(std::to_string(target_window) + ":" + Trimmed(line));
}

void FakeHost::ExecuteLineWithServer(std::string_view line, int server_window) {
  std::lock_guard lock(mutex_);
  executed_.push_back("s" + std::to_string(server_window) + ":" + Trimmed(line));
}

int FakeHost::RunCommand(std::string_view line, int window) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(Trimmed(line));
  }
  // With no on_command the line is only recorded, and 0 is returned.
  return on_command ? on_command(window, line) : 0;
}

// Nothing is recorded here, and every send succeeds.
bool FakeHost::SendToServer(int, std::string_view) { return true; }

void FakeHost::Show(int window, std::string_view text, Colour colour) {
  std::lock_guard lock(mutex_);
  shown_.push_back(Shown{window, Trimmed(text), colour});
}

std::string FakeHost::Message(int n, std::initializer_list<MsgArg> args) const {
  std::vector<config::FmtArg> fmt;
  for (const MsgArg& a : args) {
    if (a.is_text()) fmt.emplace_back(a.text());
    else fmt.emplace_back(a.number());
  }
  // With no catalogue text loaded, the fallback lists the arguments: Message(12, {"bob", 3}) gives
  // "msg12|bob|3".
  if (auto text = config::Message(n)) return config::FormatText(*text, fmt);
  std::string out = "msg" + std::to_string(n);
  for (const MsgArg& a : args) out += "|" + (a.is_text() ? std::string(a.text()) : std::to_string(a.number()));
  return out;
}

void FakeHost::MessageBox(std::string_view text) {
  std::lock_guard lock(mutex_);
  boxes_.emplace_back(text);
}

void FakeHost::SetInputText(int window, std::string_view text) {
  std::lock_guard lock(mutex_);
  input_texts_.push_back(std::to_string(window) + ":" + std::string(text));
}

std::vector<std::string> FakeHost::input_texts() const {
  std::lock_guard lock(mutex_);
  return input_texts_;
}

void FakeHost::Diagnostic(std::string_view key, std::string_view text) {
  std::lock_guard lock(mutex_);
  diagnostics[std::string(key)] = std::string(text);
}

void FakeHost::SetScriptFloodDelay(int ms) {
  std::lock_guard lock(mutex_);
  flood_delays.push_back(ms);
}

void FakeHost::RunLater(uint32_t delay_ms, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  later.emplace_back(delay_ms, std::move(fn));
}

int FakeHost::RunProcess(const std::vector<std::string>& argv) {
  std::string line;
  // Arguments are joined with single spaces, so {"a", "b c"} and {"a b", "c"} both log "a b c".
  for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
  std::lock_guard lock(mutex_);
  processes_.push_back(line);
  return process_status;
}

std::vector<Shown> FakeHost::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}
std::vector<std::string> FakeHost::typed() const {
  std::lock_guard lock(mutex_);
  return typed_;
}
std::vector<std::string> FakeHost::executed() const {
  std::lock_guard lock(mutex_);
  return executed_;
}
std::vector<std::string> FakeHost::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}
std::vector<std::string> FakeHost::processes() const {
  std::lock_guard lock(mutex_);
  return processes_;
}

std::vector<std::string> FakeHost::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::string FakeHost::AllShown() const {
  std::lock_guard lock(mutex_);
  std::string out;
  // Each line is written as "[window] text" followed by a newline; the colour is left out.
  for (const auto& s : shown_) out += "[" + std::to_string(s.window) + "] " + s.text + "\n";
  return out;
}

// boxes_ and the public fields (password prompts, diagnostics, flood delays, later) are kept.
void FakeHost::Clear() {
  std::lock_guard lock(mutex_);
  shown_.clear();
  typed_.clear();
  executed_.clear();
  commands_.clear();
  processes_.clear();
  input_texts_.clear();
}

}  // namespace vanta::script::test
