#include "commands/stdin_input.h"

#include <unistd.h>

#include <cerrno>

#include "commands/execute_line.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "ui/debug_console.h"

namespace vanta::commands {

namespace {
// While the script debugger waits for a command, the lines typed are its commands.
void Type(std::string_view line) {
  if (ui::DebugConsoleSubmit(std::string(line.substr(0, line.find('\r'))))) return;
  TypeInput(sessions::WindowTable::Get().Active(), line);
}
}  // namespace

void TypedInput::Start() {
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
  // Each line leaves the buffer before it is typed: a line may run a script that lets the loop read
  // this input again (and Feed come back) before it returns.
  for (std::size_t pos; (pos = pending_.find('\n')) != std::string::npos;) {
    const std::string line = pending_.substr(0, pos);
    pending_.erase(0, pos + 1);
    Type(line);
  }
  // A line without an end in sight is typed in pieces rather than kept growing.
  while (pending_.size() >= kMaxPending) {
    const std::string piece = pending_.substr(0, kMaxPending);
    pending_.erase(0, kMaxPending);
    Type(piece);
  }
}

void TypedInput::Finish() {
  if (finished_) return;
  finished_ = true;
  const std::string rest = std::move(pending_);
  pending_.clear();
  if (!rest.empty()) Type(rest);
  auto& loop = platform::UiLoop::Get();
  loop.Unwatch(fd_);
  loop.Quit(0);
}

}  // namespace vanta::commands
