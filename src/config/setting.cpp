#include "config/setting.h"

#include "config/file_set.h"
#include "config/options.h"

namespace vanta::config {

int Read(const IntSetting& s) { return PrefInt(s.section, s.key, s.def); }

std::string Read(const TextSetting& s) { return PrefString(s.section, s.key, s.def, s.cap); }

int Cached(const IntSetting& s) { return OptionInt(s.section, s.key, s.def); }

std::string Cached(const TextSetting& s) { return OptionText(s.section, s.key, s.def); }

}  // namespace vanta::config
