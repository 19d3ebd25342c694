// Skins: an INI file whose sections "SkinAppear" (the skin halves of the appearance templates and
// a time-stamp formula), "Skins" (the colours of the lists and nicks) and "Metrics" (the window
// colours and pictures) replace those of the profile's preferences. The preferences are copied to
// "prefbak.ini" first; then the templates are assembled again and the cached options and text
// settings read anew. A skin's other sections are not read: a skin carries looks, no scripts.
#pragma once
#include <string>
#include <string_view>

namespace vanta::output {

enum class SkinError {
  kNone,
  kMissing,      // no regular file of that name (or larger than kMaxSkinFile)
  kNotSkin,      // none of the three sections
  kWriteFailed,  // the preferences (or their copy) could not be written; they are as they were
};

inline constexpr std::size_t kMaxSkinFile = 1024 * 1024;

struct SkinResult {
  SkinError error = SkinError::kNone;
  int keys = 0;       // keys written to the preferences
  int templates = 0;  // templates assembled again
};

// Applies the skin file at `path` (a native path).
SkinResult ApplySkinFile(const std::string& path);

}  // namespace vanta::output
