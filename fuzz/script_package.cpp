// Script packages from any bytes, installed in a private program directory: no crash, no hang, every
// length checked, and the extracted temporary files gone afterwards.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "scratch_dir.h"
#include "script/host.h"
#include "script/packages.h"

namespace {

using namespace vanta::script;

// No windows; output goes nowhere; the program directory is the scratch folder.
class FuzzHost final : public Host {
 public:
  explicit FuzzHost(std::string dir) : dir_(std::move(dir)) {}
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
  bool SendToServer(int, std::string_view) override { return true; }
  void Show(int, std::string_view, Colour) override {}
  std::string Message(int n, std::initializer_list<MsgArg>) const override { return std::to_string(n); }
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
  std::string dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& dir = vanta_fuzz::ScratchDir("script_package");
  static bool ready = [] {
    if (dir.empty()) return false;
    vanta::platform::SetProgramDir(dir);
    InstallHost(std::make_shared<FuzzHost>(dir));
    return true;
  }();
  static int runs = 0;
  if (!ready || size > 65536) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Package package;
  const PackageError parsed = ParsePackage(bytes, &package);
  const PackageInstall result = InstallPackageBytes(bytes);
  if (result.error != parsed) std::abort();
  if (package.files.size() > static_cast<std::size_t>(kMaxPackageFiles)) std::abort();
  // No extracted file is left behind.
  if (DIR* d = opendir((dir + "/DYN").c_str())) {
    while (auto* e = readdir(d))
      if (std::string_view(e->d_name).substr(0, 3) == "PKG") std::abort();
    closedir(d);
  }
  if (++runs % 200 == 0) {
    for (const char* sub : {"/SCRIPTS", "/USERS"})
      nftw((dir + sub).c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }
  return 0;
}
