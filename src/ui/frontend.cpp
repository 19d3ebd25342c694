#include "ui/frontend.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/ui_loop.h"

namespace vanta::ui {

namespace {
class HeadlessFrontEnd final : public FrontEnd {
 public:
  bool headless() const override { return true; }
  bool MainFrameVisible() const override { return false; }
};

// Lines go to the output in batches: a flood of lines costs one write per loop round instead of
// one per line. The batch is written when it grows large, at the end of the loop round (a posted
// flush), when the loop has stopped, and when the front end goes.
class StdioFrontEnd final : public FrontEnd {
 public:
  explicit StdioFrontEnd(int fd) : out_(std::make_shared<Output>(fd)) {}
  ~StdioFrontEnd() override { out_->Flush(); }

  void LineAppended(const WindowInfo& w, std::string_view plain, uint32_t) override {
    std::string& b = out_->pending;
    b += w.name;
    b += '\t';
    std::size_t from = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
      if (plain[i] == '\r' || plain[i] == '\n') {
        b.append(plain.substr(from, i - from));
        from = i + 1;
      }
    b.append(plain.substr(from));
    b += '\n';
    Queued();
  }
  void MessageBox(std::string_view title, std::string_view text) override {
    out_->pending.append(title).append(": ").append(text).append("\n");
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
  struct Output {
    explicit Output(int f) : fd(f) {}
    int fd;
    std::string pending;
    bool flush_posted = false;
    uint32_t armed_at = 0;
    void Flush() {
      std::string_view s = pending;
      while (!s.empty()) {
        const ssize_t n = write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.remove_prefix(static_cast<std::size_t>(n));
      }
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

std::unique_ptr<FrontEnd>& Slot() {
  static std::unique_ptr<FrontEnd> fe = std::make_unique<HeadlessFrontEnd>();
  return fe;
}
std::atomic<bool> g_headless{true};
}  // namespace

FrontEnd& Current() { return *Slot(); }

std::unique_ptr<FrontEnd> Install(std::unique_ptr<FrontEnd> fe) {
  if (!fe) fe = std::make_unique<HeadlessFrontEnd>();
  g_headless.store(fe->headless(), std::memory_order_release);
  std::swap(Slot(), fe);
  return fe;
}

bool Headless() { return g_headless.load(std::memory_order_acquire); }

std::unique_ptr<FrontEnd> MakeHeadless() { return std::make_unique<HeadlessFrontEnd>(); }
std::unique_ptr<FrontEnd> MakeStdio(int out_fd) { return std::make_unique<StdioFrontEnd>(out_fd); }

}  // namespace vanta::ui
