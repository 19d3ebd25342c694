// The settings every subsystem declares in its "settings.h": a fresh profile yields what each
// declaration says, declarations of the option table agree with the table, and two subsystems that
// read the same key agree on its default.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/settings.h"
#include "commands/settings.h"
#include "config/config_fixture.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "config/options.h"
#include "config/settings.h"
#include "dcc/settings.h"
#include "dispatch/ctcp_settings.h"
#include "dispatch/settings.h"
#include "output/settings.h"
#include "script/settings.h"
#include "sessions/settings.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "ui/settings.h"

namespace vanta::config {
namespace {

struct Declared {
  const char* where;
  SettingList list;
};

const Declared kDeclared[] = {
    {"config", settings::kAll},           {"sessions", sessions::settings::kAll},
    {"output", output::settings::kAll},   {"dispatch", dispatch::settings::kAll},
    {"commands", commands::settings::kAll}, {"script", script::settings::kAll},
    {"ui", ui::settings::kAll},           {"app", app::settings::kAll},
    {"dispatch ctcp", dispatch::ctcp_settings::kAll}, {"dcc", dcc::settings::kAll},
};

// Declarations that read a key of another declaration with a default of their own, on purpose.
bool OwnDefaultOnPurpose(const void* s) {
  // A disconnect without a quit message in the file says the short farewell, not the banner.
  if (s == &sessions::settings::kQuitMessage) return true;
  // An automatic log starts without a time prefix unless the dialog's box was saved checked.
  if (s == &output::settings::kAutoLogTimePrefix) return true;
  return false;
}

std::string Name(const char* where, const char* section, const char* key) {
  return std::string(where) + ": " + section + "/" + key;
}

const OptionEntry* TableEntry(const char* section, const char* key) {
  const int i = OptionIndex(section, key);
  return i < 0 ? nullptr : &OptionTable()[static_cast<std::size_t>(i)];
}

class SettingsTest : public test::ConfigTest {};

TEST_F(SettingsTest, FreshProfileYieldsWhatEveryDeclarationSays) {
  PrepareFileSet();
  LoadOptions();
  for (const auto& d : kDeclared) {
    for (const IntSetting* s : d.list.ints) {
      const int fresh = s->seeded.value_or(s->def);
      EXPECT_EQ(Read(*s), fresh) << Name(d.where, s->section, s->key);
      if (TableEntry(s->section, s->key)) {
        EXPECT_EQ(Cached(*s), fresh) << Name(d.where, s->section, s->key);
      }
    }
    for (const TextSetting* s : d.list.texts) {
      const std::string fresh = s->seeded ? s->seeded : s->def;
      EXPECT_EQ(Read(*s), fresh) << Name(d.where, s->section, s->key);
    }
  }
}

TEST_F(SettingsTest, WithoutTheKeyEveryDeclarationGivesItsDefault) {
  // No preferences file: nothing but the built-in defaults, in the file reads and in the cache.
  LoadOptions();
  for (const auto& d : kDeclared) {
    for (const IntSetting* s : d.list.ints) {
      EXPECT_EQ(Read(*s), s->def) << Name(d.where, s->section, s->key);
      if (TableEntry(s->section, s->key)) {
        EXPECT_EQ(Cached(*s), s->def) << Name(d.where, s->section, s->key);
      }
    }
    for (const TextSetting* s : d.list.texts) {
      EXPECT_EQ(Read(*s), s->def) << Name(d.where, s->section, s->key);
      const OptionEntry* e = TableEntry(s->section, s->key);
      if (!e || OwnDefaultOnPurpose(s)) continue;
      const std::string cached_default =
          e->kind == OptionKind::kMultiLine ? DecodeLines(s->def) : text::DecodeStoredText(s->def);
      EXPECT_EQ(Cached(*s), cached_default) << Name(d.where, s->section, s->key);
    }
  }
}

// Every key a subsystem reads that the user may change is in the option table, so the preferences
// and "/_set" reach it. The others are the program's own notes in the file, or belong to a page or a
// command of their own (the skin, the log flags of "/logging").
TEST_F(SettingsTest, EveryKeyAUserMayChangeIsInTheOptionTable) {
  const std::pair<const char*, const char*> kProgramsOwn[] = {
      {"General", "FirstTime"},          {"General", "UnicodeApproach"},  {"General", "LangInstall"},
      {"General", "NickPrefix"},         {"General", "CheckBLMsg"},       {"General", "TempStartupChannel"},
      {"General", "LastSelectedServer"}, {"General", "LastSelectedServerNumber"},
      {"General", "LastSelectedServerGroup"}, {"DefaultEvents", "IsUnlocking"},
  };
  const char* const kSectionsOfTheirOwn[] = {"Skins", "SkinAppear", "MoreLog"};
  auto exempt = [&](const char* section, const char* key) {
    for (const auto& [s, k] : kProgramsOwn)
      if (text::EqualsNoCase(s, section) && text::EqualsNoCase(k, key)) return true;
    for (const char* s : kSectionsOfTheirOwn)
      if (text::EqualsNoCase(s, section)) return true;
    return false;
  };
  for (const auto& d : kDeclared) {
    for (const IntSetting* s : d.list.ints)
      if (!exempt(s->section, s->key)) EXPECT_NE(TableEntry(s->section, s->key), nullptr) << Name(d.where, s->section, s->key);
    for (const TextSetting* s : d.list.texts)
      if (!exempt(s->section, s->key)) EXPECT_NE(TableEntry(s->section, s->key), nullptr) << Name(d.where, s->section, s->key);
  }
}

TEST_F(SettingsTest, SubsystemsReadingOneKeyAgreeOnItsDefault) {
  struct Seen {
    std::string where, def;
  };
  std::map<std::string, Seen> first;  // "section\nkey" in lower case
  auto check = [&](const char* where, const void* s, const char* section, const char* key, const std::string& def) {
    if (OwnDefaultOnPurpose(s)) return;
    const std::string id = text::LowerAscii(section) + "\n" + text::LowerAscii(key);
    auto [it, added] = first.emplace(id, Seen{where, def});
    if (!added) {
      EXPECT_EQ(def, it->second.def) << Name(where, section, key) << " and " << it->second.where;
    }
  };
  for (const auto& d : kDeclared) {
    for (const IntSetting* s : d.list.ints) check(d.where, s, s->section, s->key, std::to_string(s->def));
    for (const TextSetting* s : d.list.texts) check(d.where, s, s->section, s->key, s->def);
  }
}

}  // namespace
}  // namespace vanta::config
