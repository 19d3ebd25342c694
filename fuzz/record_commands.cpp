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
#include "quiet_program.h"
#include "script/files.h"
#include "script/host.h"
#include "script/records.h"

using namespace vanta::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = vanta_fuzz::QuietProgramDir("record_commands");
  static int runs = 0;
  if (dir.empty() || size > 4096) return 0;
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
