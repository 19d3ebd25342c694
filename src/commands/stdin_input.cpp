#include "commands/stdin_input.h"

#include <unistd.h>

#include <cerrno>

#include "commands/execute_line.h"
#include "core/debug_console.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

namespace vanta::commands {

namespace {
// While the script debugger waits for a command, the lines typed are its commands.
void Type(std::string_view line) {
  if (core::DebugConsoleSubmit(std::string(line.substr(0, line.find('\r'))))) return;
  TypeInput(sessions::WindowTable::Get().Active(), line);
}
}  // namespace

TypedInput::~TypedInput() {
  *alive_ = false;
  if (core::CurrentPromptInput() == this) core::SetPromptInput(nullptr);
  if (started_ && !finished_) platform::UiLoop::Get().Unwatch(fd_);
}

void TypedInput::Start() {
  started_ = true;
  core::SetPromptInput(this);
  platform::UiLoop::Get().Watch(fd_, [this] { OnReadable(); });
}

void TypedInput::OnReadable() {
  char buf[4096];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    Finish();
    return;
  }
  Feed(std::string_view(buf, static_cast<std::size_t>(n)));
}

void TypedInput::Feed(std::string_view bytes) {
  pending_.append(bytes);
  TypeKept();
}

std::optional<std::string> TypedInput::NextKept(bool all) {
  const std::size_t eol = pending_.find('\n');
  std::string line;
  if (eol != std::string::npos) {
    line = pending_.substr(0, eol);
    pending_.erase(0, eol + 1);
  } else if (pending_.size() >= kMaxPending) {
    // A line without an end in sight is taken in pieces rather than kept growing.
    line = pending_.substr(0, kMaxPending);
    pending_.erase(0, kMaxPending);
  } else if (all && !pending_.empty()) {
    line.swap(pending_);
  } else {
    return std::nullopt;
  }
  return line;
}

void TypedInput::TypeKept() {
  // Each line leaves the buffer before it is typed: typing may run a nested loop (a prompt) that
  // reads and takes further lines meanwhile.
  while (!core::PromptWaiting()) {
    auto line = NextKept(finished_);
    if (!line) break;
    Type(*line);
  }
}

std::optional<std::string> TypedInput::TakeLine() {
  auto line = NextKept(finished_);
  if (!line) return line;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // Lines read after the answer are typed once the prompt is over.
  if (!pending_.empty())
    platform::UiLoop::Get().Post([this, alive = alive_] {
      if (*alive) TypeKept();
    });
  return line;
}

void TypedInput::Finish() {
  if (finished_) return;
  finished_ = true;
  auto& loop = platform::UiLoop::Get();
  loop.Unwatch(fd_);
  TypeKept();
  loop.Quit(0);
}

}  // namespace vanta::commands
