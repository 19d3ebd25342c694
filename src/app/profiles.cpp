/*
 * Implements the profiles of "accounts.ini": the start-up login, the rights check and the profile
 * editor operations. A typed name is first turned into the record's stored spelling through
 * ListFind and ListedName, and that spelling is the section every later read and write uses. Every
 * operation that changes the list first checks that the current profile (ProfileName) is
 * "Administrator"; ProfileStore instead limits only the password write to that profile or the
 * record itself.
 */
#include "app/profiles.h"

#include "config/file_set.h"
#include "config/format.h"
#include "config/ini_store.h"
#include "core/frontend.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "text/ascii.h"

namespace vanta::app {

namespace ini = platform::ini;
using config::ListAdd;
using config::ListCount;
using config::ListDelete;
using config::ListFind;
using config::ListRename;
using config::Msg;
using config::ProfileName;
using config::ReadSecret;
using config::Unscramble;
using config::WriteSecret;
using config::kRecordNameMax;
using config::kValueCap;

namespace {

constexpr const char* kProduct = "VantaIRC";
// A prompt that keeps answering without ever confirming a valid login must not keep start-up forever.
constexpr int kMaxLoginAttempts = 100;

using text::EqualsNoCase;

bool IsAdministrator(std::string_view name) { return EqualsNoCase(name, kAdministrator); }

// Gives the record's stored spelling, read from "Name<k>" of "Contents" at the index ListFind
// returns, or empty when ListFind gives 0 (not listed).
std::string ListedName(std::string_view typed) {
  const int k = ListFind(kAccountsIni, typed);
  if (k == 0) return "";
  return ini::ReadString(kAccountsIni, "Contents", "Name" + std::to_string(k), "", kRecordNameMax + 1);
}

// A null `error` is allowed; the number is then dropped.
void SetError(int* error, int n) {
  if (error) *error = n;
}

}  // namespace

std::optional<std::string> Login(core::FrontEnd& fe) {
  const std::string admin_stored = ini::ReadString(kAccountsIni, kAdministrator, "Password", "", kValueCap);
  // With no Administrator password stored, nobody is prompted and the login is "Administrator".
  if (admin_stored.empty()) return std::string(kAdministrator);

  // None stops start-up only when "ForcePass" is 1; otherwise a cancel falls back to "Default".
  auto cancelled = [&]() -> std::optional<std::string> {
    if (ini::ReadInt(kAccountsIni, "Contents", "ForcePass", 0) == 1) return std::nullopt;
    return std::string(kDefaultProfile);
  };

  if (ListCount(kAccountsIni) == 0) return cancelled();
  std::string name = ini::ReadString(kAccountsIni, "Contents", "LastLogin", "", kValueCap);
  if (IsAdministrator(name) && admin_stored.empty()) return std::string(kAdministrator);

  for (int attempt = 0; attempt < kMaxLoginAttempts; ++attempt) {
    // The name typed last time is the prompt's initial text, so a retry offers it again.
    auto typed_name = fe.AskText(kProduct, "Profile name", name, false);
    if (!typed_name) return cancelled();
    auto typed_password = fe.AskText(kProduct, "Password for " + *typed_name, "", true);
    if (!typed_password) return cancelled();
    name = *typed_name;
    const std::string listed = ListedName(name);
    // An unlisted or inactive record is retried without saying why.
    if (listed.empty() || ini::ReadInt(kAccountsIni, listed, "Active", 0) != 1) continue;
    std::string stored = ini::ReadString(kAccountsIni, listed, "Password", "", kValueCap);
    std::string clear;
    // A value that is not the scrambler's never matches (it is not an empty password either).
    if (!stored.empty() && !Unscramble(stored, &clear)) continue;
    // An empty stored password leaves `clear` empty, so only an empty typed password matches it.
    if (clear != *typed_password) continue;
    // The stored spelling is recorded, so the next login offers it.
    ini::WriteString(kAccountsIni, "Contents", "LastLogin", listed);
    return listed;
  }
  return cancelled();
}

bool HasRight(int id, bool tell) {
  const std::string profile = ProfileName();
  if (IsAdministrator(profile)) return true;
  // The right's key is "i" and the id, e.g. id 205 reads "i205".
  if (ini::ReadInt(kAccountsIni, profile, "i" + std::to_string(id), 0) == 1) return true;
  if (tell) core::Current().MessageBox(kProduct, Msg(830));
  return false;
}

std::optional<ProfileRecord> ProfileLoad(std::string_view name) {
  const std::string listed = ListedName(name);
  if (listed.empty()) return std::nullopt;
  ProfileRecord r;
  r.name = listed;
  r.password = ReadSecret(kAccountsIni, listed, "Password");
  // rights[i] maps to "i" + (201 + i): rights[0] is "i201", rights[8] is "i209".
  for (int i = 0; i < 9; ++i) r.rights[i] = ini::ReadInt(kAccountsIni, listed, "i" + std::to_string(201 + i), 0) == 1;
  return r;
}

bool ProfileAdd(std::string_view name, int* error) {
  SetError(error, 0);
  if (!IsAdministrator(ProfileName())) return false;
  return ListAdd(kAccountsIni, name, {{"Active", "1"}}).ok();
}

bool ProfileStore(const ProfileRecord& record, int* error) {
  SetError(error, 0);
  const std::string listed = record.name.empty() ? "" : ListedName(record.name);
  if (listed.empty()) {
    SetError(error, 11);
    return false;
  }
  bool ok = true;
  // For any other profile the password is left alone and `ok` stays true.
  if (IsAdministrator(ProfileName()) || EqualsNoCase(ProfileName(), listed))
    ok = WriteSecret(kAccountsIni, listed, "Password", record.password);
  for (int i = 0; i < 9; ++i)
    ok = ini::WriteString(kAccountsIni, listed, "i" + std::to_string(201 + i), record.rights[i] ? "1" : "0") && ok;
  platform::EnsureDir("USERS/" + platform::WindowFileName(listed));
  return ok;
}

bool ProfileRename(std::string_view old_name, std::string_view new_name, int* error) {
  SetError(error, 0);
  if (old_name.empty()) {
    SetError(error, 11);
    return false;
  }
  if (!IsAdministrator(ProfileName()) || IsAdministrator(old_name) || IsAdministrator(new_name)) return false;
  return ListRename(kAccountsIni, old_name, new_name).ok();
}

bool ProfileDelete(core::FrontEnd& fe, std::string_view name, int* error) {
  SetError(error, 0);
  if (name.empty()) {
    SetError(error, 11);
    return false;
  }
  if (!IsAdministrator(ProfileName()) || IsAdministrator(name)) return false;
  // An unlisted name gives false before the user is asked anything.
  if (ListFind(kAccountsIni, name) == 0) return false;
  // The question defaults to "no", so an empty answer keeps the record.
  if (!fe.AskYesNo(kProduct, Msg(14, {name}), false)) return false;
  return ListDelete(kAccountsIni, name).ok();
}

bool ProfileSetForcePass(bool on) {
  if (!IsAdministrator(ProfileName())) return false;
  return ini::WriteString(kAccountsIni, "Contents", "ForcePass", on ? "1" : "0");
}

}  // namespace vanta::app
