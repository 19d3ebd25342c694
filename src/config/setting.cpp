#include "config/setting.h"

#include <cstdlib>

#include "config/file_set.h"
#include "config/options.h"

namespace vanta::config {

int Read(const IntSetting& s) {
  std::string v;
  if (InMemory(s.section, s.key, &v)) return static_cast<int>(atol(v.c_str()));
  return PrefInt(s.section, s.key, s.def);
}

std::string Read(const TextSetting& s) {
  std::string v;
  if (InMemory(s.section, s.key, &v)) return v.substr(0, s.cap > 0 ? s.cap - 1 : 0);
  return PrefString(s.section, s.key, s.def, s.cap);
}

int Cached(const IntSetting& s) {
  // A value "/_set" put in memory for a setting outside the option table. The check costs one atomic
  // load while nothing was set that way, so the cached path stays cheap.
  std::string v;
  if (InMemory(s.section, s.key, &v) && OptionIndex(s.section, s.key) < 0) return static_cast<int>(atol(v.c_str()));
  return OptionInt(s.section, s.key, s.def);
}

std::string Cached(const TextSetting& s) {
  std::string v;
  if (InMemory(s.section, s.key, &v) && OptionIndex(s.section, s.key) < 0) return v.substr(0, s.cap > 0 ? s.cap - 1 : 0);
  return OptionText(s.section, s.key, s.def);
}

}  // namespace vanta::config
