#include "output/skin.h"

#include <set>
#include <vector>

#include "config/file_set.h"
#include "config/options.h"
#include "output/appearance.h"
#include "output/show_text.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "text/ascii.h"

namespace vanta::output {

namespace {

constexpr const char* kSkinSections[] = {"SkinAppear", "Skins", "Metrics"};
// Values are read into buffers of this size elsewhere; a longer one is cut to fit.
constexpr std::size_t kValueMax = 999;

}  // namespace

SkinResult ApplySkinFile(const std::string& path) {
  SkinResult result;
  if (!platform::ReadRegularFile(path, kMaxSkinFile)) {
    result.error = SkinError::kMissing;
    return result;
  }
  const std::string pref = config::PrefIni();
  std::vector<platform::ini::SectionEdits> edits;
  for (const std::string& name : platform::ini::SectionNames(path)) {
    const char* section = nullptr;
    for (const char* s : kSkinSections)
      if (text::EqualsNoCase(name, s)) section = s;
    if (!section) continue;
    platform::ini::SectionEdits e{section, {}};
    std::set<std::string> given;
    for (const auto& [key, value] : platform::ini::SectionEntries(path, name)) {
      given.insert(text::LowerAscii(key));
      e.edits.push_back({key, value.substr(0, kValueMax)});
      ++result.keys;
    }
    // The templates' skin halves are the skin's alone: halves of an earlier skin go.
    if (text::EqualsNoCase(section, "SkinAppear"))
      for (const auto& [key, value] : platform::ini::SectionEntries(pref, section))
        if (!given.count(text::LowerAscii(key))) e.edits.push_back({key, std::nullopt});
    edits.push_back(std::move(e));
  }
  if (edits.empty()) {
    result.error = SkinError::kNotSkin;
    return result;
  }
  // The preferences as they were, kept before the skin changes them.
  if (auto before = platform::ReadRegularFile(platform::ResolvePath(pref), 64 * 1024 * 1024)) {
    const std::string backup = platform::ResolvePath(config::FileSetPath("prefbak.ini"));
    if (!platform::EnsureParentDir(backup) || !platform::ReplaceFile(backup, *before)) {
      result.error = SkinError::kWriteFailed;
      return result;
    }
  }
  if (!platform::ini::WriteKeysInSections(pref, edits)) {
    result.error = SkinError::kWriteFailed;
    result.keys = 0;
    return result;
  }
  result.templates = ApplySkinAppearance();
  config::LoadOptionsPage(3);  // "Metrics"
  ReloadTextSettings();
  return result;
}

}  // namespace vanta::output
