// A setting a subsystem reads from the profile's "pref.ini": its section, key and built-in default,
// declared once in that subsystem's "settings.h" and read only through these declarations, so the
// default is written in one place.
//
// Read() looks at the file now (a change made by a script or another program counts at once);
// Cached() reads the option table's cached copy (config/options.h), which changes only when the
// options are loaded again; for a key outside the table it gives the declared default. Both give a
// value set in memory by "/_set " (config::SetInMemory) instead, until the options are loaded again.
//
// `seeded` is what a freshly seeded profile holds where the seed deliberately differs from the
// built-in default (the built-in default then only applies to a profile that lacks the key). The
// settings test reads every declaration against a seeded profile and checks it yields `seeded`, or
// else `def`, so neither can drift from the seed unnoticed.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vanta::config {

struct IntSetting {
  const char* section;
  const char* key;
  int def;
  std::optional<int> seeded = std::nullopt;
};

struct TextSetting {
  const char* section;
  const char* key;
  const char* def;
  std::size_t cap = 1000;  // read buffer size, terminating NUL included
  const char* seeded = nullptr;
};

int Read(const IntSetting& s);
std::string Read(const TextSetting& s);
int Cached(const IntSetting& s);
std::string Cached(const TextSetting& s);

// What a subsystem's settings header lists, for the settings test.
struct SettingList {
  std::span<const IntSetting* const> ints;
  std::span<const TextSetting* const> texts;
};

}  // namespace vanta::config
