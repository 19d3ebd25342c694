// Record command lines ("/_alias ", "/_event ", "/_alarm ", "/_spevent ") read and carried out in a
// private program directory: no crash, a name that is accepted always names a file inside "SCRIPTS",
// and the pieces of a SCRIPT put back together give the SCRIPT. Input: one line (a NUL ends it, as it ends every line handed around).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ftw.h>
#include <string>
#include <string_view>

#include "config/ini_store.h"
#include "platform/paths.h"
#include "scratch_dir.h"
#include "script/files.h"
#include "script/host.h"
#include "script/records.h"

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
  static const std::string& dir = vanta_fuzz::ScratchDir("record_commands");
  static bool ready = [] {
    if (dir.empty()) return false;
    vanta::platform::SetProgramDir(dir);
    InstallHost(std::make_shared<FuzzHost>(dir));
    return true;
  }();
  static int runs = 0;
  if (!ready || size > 4096) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);

  RecordCommand c;
  const RecordParse parsed = ParseRecordCommand(line, &c);
  if (parsed != RecordParse::kOk) return 0;
  const int kind = c.kind == RecordKind::kAlias   ? kAliasScript
                   : c.kind == RecordKind::kEvent ? kEventScript
                   : c.kind == RecordKind::kAlarm ? kAlarmScript
                                                  : kSpecialEventScript;
  // An accepted name names a file directly inside "SCRIPTS" of the program directory.
  if (!ValidScriptName(c.name, kind) || !vanta::config::ValidRecordName(c.name)) std::abort();
  const std::string path = ScriptPath(c.name, kind);
  const std::string folder = dir + "/SCRIPTS/";
  if (path.compare(0, folder.size(), folder) != 0 || path.find('/', folder.size()) != std::string::npos) std::abort();
  // The pieces give the script back.
  if (!c.script.empty() && c.script != "*") {
    std::string_view script = c.script;
    if (script.front() == '@') script.remove_prefix(1);
    std::string joined;
    bool first = true;
    for (const ScriptPiece& p : SplitPieces(script)) {
      if (!first) joined += "|||";
      first = false;
      if (p.kind == ScriptPiece::kPlus) joined += '+';
      if (p.kind == ScriptPiece::kMinus) joined += '-';
      if (p.kind == ScriptPiece::kFile) joined += '?';
      joined += p.text;
    }
    if (joined != script) std::abort();
  }
  ApplyRecordCommand(c, nullptr);
  // Now and then the folder starts over, so the lists stay small.
  if (++runs % 200 == 0) {
    nftw((dir + "/SCRIPTS").c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); },
         16, FTW_DEPTH | FTW_PHYS);
    nftw((dir + "/USERS").c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); },
         16, FTW_DEPTH | FTW_PHYS);
  }
  return 0;
}
