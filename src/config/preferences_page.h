// The preferences as a page the user edits (core/page.h): one record per page of the option table
// (config/options.h), named after what it holds, and every cached setting of that page a field of
// its kind (a box for a switch, a number, a colour of the palette, a line of text, a text of many
// lines). The fields show what the file holds now. Save writes the page's changed keys in one
// rewrite of its file and loads the page's cached copies again, as "/reloadoptions" does for the
// whole table, so a value "/_set" changed in memory gives way to the stored one.
//
// StorePreference is the same step for one key, for the command form "/preferences <section> <key>
// <value>" of the front ends without pages.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/page.h"

namespace vanta::config {

// Runs after the cached copies were loaded again (the settings the line handlers keep, which live
// above this layer, are read again there).
using AfterPreferencesSaved = std::function<void()>;

std::shared_ptr<core::PageModel> MakePreferencesPage(AfterPreferencesSaved after_save = {});

// The pages of the option table in the order shown: page number and name.
struct PreferencesPageInfo {
  int page;
  std::string name;
  std::string section;  // the INI section all its keys live in
  std::string file;     // "pref.ini" or "fserv.ini"
};
std::vector<PreferencesPageInfo> PreferencesPages();

// A field of the option table entry `index` as the page shows it (the value as stored now).
core::PageField PreferenceField(int index);

// Writes one option's value (as a field of its kind takes it: a switch "0"/"1", a number, a colour
// as decimal 0x00BBGGRR, a text in its stored form with "$h" escapes, a long text with CR LF between
// lines) and loads its page's cached copies again. A value the option cannot take is refused with
// the reason, and nothing is written.
core::PageResult StorePreference(int index, std::string_view value, const AfterPreferencesSaved& after_save = {});

}  // namespace vanta::config
