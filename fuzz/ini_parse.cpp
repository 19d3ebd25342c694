// Arbitrary bytes as an INI file: parse, read, edit and re-read. Besides not crashing, an edit of one
// section must leave every other section reading exactly as before, and damage passed over is described.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini.h"
#include "platform/ini_damage.h"
#include "platform/paths.h"
#include "scratch_dir.h"

namespace vp = vanta::platform;
namespace ini = vanta::platform::ini;

namespace {

// Never freed, so the clean-up at exit can still read it after static objects are gone.
const std::string& Dir() {
  static const std::string* dir = [] {
    const std::string* d = &vanta_fuzz::ScratchDir("ini");
    if (d->empty()) std::abort();
    vp::SetProgramDir(*d);
    // What the reader passes over is described in a short phrase, never an empty one.
    ini::SetDamageReport([](std::string_view, std::string_view what) {
      if (what.empty() || what.size() > 300) std::abort();
    });
    return d;
  }();
  return *dir;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

using Entries = std::vector<std::pair<std::string, std::string>>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Dir() + "/f.ini";
  if (!vanta_fuzz::WriteSettledFile(path, data, size)) return 0;
  ini::FlushCache();

  std::vector<std::string> names = ini::SectionNames("f.ini");
  std::vector<Entries> before;
  for (const auto& n : names) {
    Entries e = ini::SectionEntries("f.ini", n);
    for (const auto& [k, v] : e) {
      Check(ini::ReadString("f.ini", n, k, "", 100000) == v);
      (void)ini::ReadInt("f.ini", n, k, 7);
    }
    (void)ini::ReadSectionText("f.ini", n, 64);
    before.push_back(std::move(e));
  }

  // Edit a section of our own; every other section must read as before.
  Check(ini::WriteString("f.ini", "Fz", "k", "v"));
  Check(ini::ReadString("f.ini", "fz", "K") == "v");
  // Read back from the file itself.
  Check(vanta_fuzz::SettleFile(path));
  ini::FlushCache();
  Check(ini::ReadString("f.ini", "FZ", "k") == "v");
  std::vector<std::string> after = ini::SectionNames("f.ini");
  std::size_t j = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameNoCase(names[i], "Fz")) continue;
    while (j < after.size() && after[j] != names[i]) ++j;
    Check(j < after.size());
    Check(ini::SectionEntries("f.ini", names[i]) == before[i]);
  }

  // Edit the file's first section in place, then take the key out again.
  if (!names.empty() && ini::WriteString("f.ini", names[0], "FuzzKey", "x y")) {
    Check(ini::ReadString("f.ini", names[0], "fuzzkey") == "x y");
    Check(ini::DeleteKey("f.ini", names[0], "FuzzKey"));
    Check(ini::ReadString("f.ini", names[0], "FuzzKey", "gone") == "gone");
  }
  Check(ini::DeleteSection("f.ini", "fz"));
  Check(ini::ReadString("f.ini", "Fz", "k", "gone") == "gone");

  // One rewrite with keys removed, changed and added in several sections: what the store keeps after
  // its own write must read exactly as the written file parsed afresh.
  std::vector<ini::SectionEdits> batch;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    std::vector<ini::KeyEdit> edits;
    if (!before[i].empty()) edits.push_back({before[i].front().first, std::nullopt});
    edits.push_back({"FzA", "a"});
    if (before[i].size() > 1) edits.push_back({before[i][1].first, "b"});
    edits.push_back({"FzA", std::nullopt});
    edits.push_back({"FzB", "c"});
    batch.push_back({names[i], std::move(edits)});
  }
  batch.push_back({"FzNew", {{"k", "v"}}});
  auto everything = [] {
    std::vector<std::string> out;
    for (const auto& n : ini::SectionNames("f.ini")) {
      out.push_back(n);
      for (const auto& [k, v] : ini::SectionEntries("f.ini", n)) out.push_back(k + "=" + v);
      out.push_back(ini::ReadSectionText("f.ini", n, 1 << 20));
    }
    return out;
  };
  if (ini::WriteKeysInSections("f.ini", batch)) {
    const std::vector<std::string> kept = everything();
    Check(vanta_fuzz::SettleFile(path));
    ini::FlushCache();
    Check(kept == everything());
  }
  ini::FlushCache();  // nothing kept between inputs: spares libFuzzer its leak scan
  return 0;
}
