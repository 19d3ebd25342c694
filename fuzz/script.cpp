// Script text and an argument string through RunScript in a headless fixture: no crash, no hang past
// /killscripts, no unbounded memory, and the same lines whether statements run from their cached
// programs or from their text. Input layout: the argument string up to the first NUL byte, then the
// script (without a NUL, all of the input is the script).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "script/host.h"
#include "script/interpreter.h"
#include "script/state.h"
#include "script/variables.h"

namespace {

using namespace vanta::script;

// A server window 0 and a channel 1. Lines are recorded, nothing is executed, no program is started.
class FuzzHost final : public QuietHost {
 public:
  explicit FuzzHost(std::string dir) : QuietHost(std::move(dir), "irc.fuzz", "#fuzz") {}
  std::shared_ptr<StaticStore> Statics(int w) override { return w == 0 ? statics_ : nullptr; }
  void ExecuteTyped(int w, std::string_view line) override { Record("T", w, line); }
  void ExecuteLine(std::string_view line, int w) override { Record("E", w, line); }
  void ExecuteLineWithServer(std::string_view line, int w) override { Record("S", w, line); }
  // RunCommand does nothing: the names of temporary files differ from run to run.
  bool SendToServer(int, std::string_view) override { return true; }
  void Show(int w, std::string_view text, Colour) override { Record("W", w, text); }
  std::string Message(int n, std::initializer_list<MsgArg> args) const override {
    std::string out = std::to_string(n);
    for (const MsgArg& a : args) out += "|" + (a.is_text() ? std::string(a.text()) : std::to_string(a.number()));
    return out;
  }

  std::string log;

 private:
  void Record(const char* what, int w, std::string_view text) {
    if (log.size() > (1u << 20)) return;
    log.append(what).append(std::to_string(w)).append(":").append(text).append("\n");
  }
  std::shared_ptr<StaticStore> statics_ = std::make_shared<StaticStore>();
};

// Ends a run that takes too long (an endless loop, a long #sleep) the way a user would: /killscripts.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Loop(); }) { thread_.detach(); }
  void Start() {
    std::lock_guard lock(mutex_);
    ++generation_;
    running_ = true;
    killed_ = false;
    cv_.notify_all();
  }
  // True when the run was killed.
  bool Stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    return killed_;
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return running_; });
      const uint64_t gen = generation_;
      // A kill only reaches runs that started before it: on a busy machine the run may not have
      // started within the first period, so the kill is repeated until the run has ended.
      while (!cv_.wait_for(lock, std::chrono::milliseconds(15), [&] { return !running_ || generation_ != gen; })) {
        killed_ = true;
        KillScripts();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;
  bool running_ = false;
  bool killed_ = false;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& dir = vanta_fuzz::ScratchDir("script");
  static Watchdog* watchdog = new Watchdog();
  if (dir.empty() || size > 20000) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view arguments = nul == std::string_view::npos ? std::string_view() : input.substr(0, nul);
  const std::string_view script = nul == std::string_view::npos ? input : input.substr(nul + 1);

  std::string logs[2];
  bool killed = false;
  for (int pass = 0; pass < 2; ++pass) {
    auto host = std::make_shared<FuzzHost>(dir);
    InstallHost(host);
    UseCompiledStatements(pass == 0);
    RunRequest r;
    r.window = 1;
    r.script = script;
    r.arguments = arguments;
    watchdog->Start();
    RunScript(r);
    killed |= watchdog->Stop();
    logs[pass] = std::move(host->log);
  }
  InstallHost(nullptr);
  UseCompiledStatements(true);
  if (!killed && logs[0] != logs[1]) {
    fprintf(stderr, "cached programs and text disagree:\n--- programs\n%s--- text\n%s", logs[0].c_str(), logs[1].c_str());
    abort();
  }
  return 0;
}
