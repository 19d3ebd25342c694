/*
 * Lets the user pick which profile the next login offers, either with "/switch <name>" or through
 * a page listing the profiles of the accounts file. Both paths end in SwitchProfile. It resolves
 * the name through the list, refuses profiles that may not log in, and writes
 * "Contents"/"LastLogin", leaving the running session as it is. The page rereads the profiles on
 * each Records call, and Fields and Act index into that snapshot.
 */
#include "app/profile_switch.h"

#include <memory>
#include <vector>

#include "app/profiles.h"
#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "commands/page_view.h"
#include "commands/system_commands.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "core/page.h"
#include "platform/ini.h"
#include "platform/ui_loop.h"
#include "text/ascii.h"

namespace vanta::app {

namespace {

namespace ini = platform::ini;

// A listed profile: active when it is the Administrator profile (in any case) or its "Active" is
// 1; password when a non-empty "Password" is stored.
struct Profile {
  std::string name;
  bool active = false;
  bool password = false;
};

std::vector<Profile> Profiles() {
  std::vector<Profile> out;
  for (const std::string& name : config::ListEnumerate(kAccountsIni)) {
    Profile p;
    p.name = name;
    p.active = text::EqualsNoCase(name, kAdministrator) || ini::ReadInt(kAccountsIni, name, "Active", 0) == 1;
    p.password = !ini::ReadString(kAccountsIni, name, "Password", "", 1000).empty();
    out.push_back(std::move(p));
  }
  return out;
}

// Joins the states that apply with ", ". For example, the running profile with a password but no
// "Active" gives "running now, may not log in, password".
std::string Detail(const Profile& p) {
  std::string d;
  auto add = [&d](std::string_view what) {
    if (!d.empty()) d += ", ";
    d += what;
  };
  if (text::EqualsNoCase(p.name, config::ProfileName())) add("running now");
  if (!p.active) add("may not log in");
  if (p.password) add("password");
  return d;
}

class ProfileSwitchPage : public core::PageModel {
 public:
  std::string Title() const override { return "Profiles"; }
  std::string Hint() const override {
    return "The profile is chosen when VantaIRC starts: Switch makes it the one the next login offers.";
  }
  // Keeps the fresh list in profiles_. Later record indices from Fields and Act refer to this
  // list, so an index taken before a reread may name another profile.
  std::vector<core::PageRecord> Records() override {
    profiles_ = Profiles();
    std::vector<core::PageRecord> records;
    for (const Profile& p : profiles_) records.push_back({p.name, Detail(p)});
    return records;
  }
  std::vector<core::PageField> Fields(std::size_t record) override {
    if (record >= profiles_.size()) return {};
    const Profile& p = profiles_[record];
    return {{"name", "Profile", core::PageFieldKind::kReadOnly, p.name, {}, 0},
            {"state", "State", core::PageFieldKind::kReadOnly, Detail(p), {}, 0}};
  }
  // The page is read-only: saving changes nothing.
  core::PageResult Save(std::size_t, const std::vector<core::PageField>&) override { return {}; }
  std::vector<std::string> Actions() const override { return {"Switch"}; }
  // Only action 0, "Switch", exists; any other action or record index is refused.
  core::PageResult Act(std::size_t action, std::size_t record) override {
    if (action != 0 || record >= profiles_.size()) return {false, "No such profile."};
    const SwitchResult r = SwitchProfile(profiles_[record].name);
    return {r.ok, r.message};
  }

 private:
  std::vector<Profile> profiles_;
};

// "/switch" is seven bytes, so an argument needs a space at index 7. "/switch  bob\r\n" trims to
// "bob", while bare "/switch" or "/switchx" opens the page. It returns 1 in every case.
int CmdSwitch(std::string_view line, int a, int w) {
  const uint32_t info = config::Colours().info, error = config::Colours().error;
  using commands::ShowPage;
  // "/switch <name>" switches at once; "/switch" alone opens the page.
  std::string_view rest = line.size() > 7 && line[7] == ' ' ? line.substr(7) : std::string_view();
  while (!rest.empty() && (rest.front() == ' ')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
  if (!rest.empty()) {
    const SwitchResult r = SwitchProfile(rest);
    commands::Report(w, a, r.message, r.ok ? info : error);
    return 1;
  }
  ShowPage(std::make_shared<ProfileSwitchPage>(), w, a, false,
                 "Type \"/switch <profile>\" to make a profile the one the next login offers.");
  return 1;
}

}  // namespace

// ListFind gives 0 for an unlisted name; otherwise k numbers the "Name<k>" entry of "Contents".
// That listed spelling is used from here on, so "/switch BOB" stores and reports "Bob".
SwitchResult SwitchProfile(std::string_view name) {
  const int k = config::ListFind(kAccountsIni, name);
  if (k == 0) return {false, "There is no profile named \"" + std::string(name) + "\"."};
  const std::string listed = ini::ReadString(kAccountsIni, "Contents", "Name" + std::to_string(k), "", 1000);
  // The running profile counts as success with nothing written.
  if (text::EqualsNoCase(listed, config::ProfileName()))
    return {true, "The profile \"" + listed + "\" is the one running now."};
  if (!text::EqualsNoCase(listed, kAdministrator) && ini::ReadInt(kAccountsIni, listed, "Active", 0) != 1)
    return {false, "The profile \"" + listed + "\" may not log in."};
  // This write is the only change made, and it takes effect at the next start.
  if (!ini::WriteString(kAccountsIni, "Contents", "LastLogin", listed))
    return {false, "The profile list could not be written."};
  std::string message = "The next login offers the profile \"" + listed + "\": quit VantaIRC and start it again to switch.";
  // Administrator without a password means no login prompt at start, so the chosen profile would
  // not be offered.
  if (ini::ReadString(kAccountsIni, kAdministrator, "Password", "", 1000).empty())
    message += " (While the profile Administrator has no password, VantaIRC starts without a login, as Administrator.)";
  return {true, message};
}

void InstallProfileSwitcher() { commands::BindCommand("/switch", CmdSwitch); }

}  // namespace vanta::app
