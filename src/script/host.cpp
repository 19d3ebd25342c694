#include "script/host.h"

#include <atomic>

#include "platform/mutex.h"

namespace vanta::script {

namespace {

// The host before the program installs its own: no windows, nothing shown, nothing run.
class NullHost final : public Host {
 public:
  bool Valid(int) const override { return false; }
  int Kind(int) const override { return 0; }
  std::string Name(int) const override { return {}; }
  int OwningServer(int) const override { return -1; }
  int AssociatedServer(int) const override { return -1; }
  int Active() const override { return -1; }
  uint64_t WindowId(int) const override { return 0; }
  int WindowById(uint64_t) const override { return -1; }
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
  std::string ProgramDir() const override { return "."; }
};

platform::Mutex g_host_mutex;
std::shared_ptr<Host> g_host VANTA_GUARDED_BY(g_host_mutex) = std::make_shared<NullHost>();
std::atomic<Host*> g_host_raw{g_host.get()};

}  // namespace

Host& GetHost() { return *g_host_raw.load(std::memory_order_acquire); }

std::shared_ptr<Host> InstallHost(std::shared_ptr<Host> host) {
  if (!host) host = std::make_shared<NullHost>();
  platform::MutexLock lock(g_host_mutex);
  std::shared_ptr<Host> previous = std::move(g_host);
  g_host = std::move(host);
  g_host_raw.store(g_host.get(), std::memory_order_release);
  return previous;
}

std::shared_ptr<Host> SharedHost() {
  platform::MutexLock lock(g_host_mutex);
  return g_host;
}

}  // namespace vanta::script
