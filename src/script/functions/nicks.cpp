// Nick, channel and mask queries. The mask functions are here; the nick and channel queries are
// filled by the system families.
//   GetMask(s, n)            the ban mask of form n (0 to 14) of the address s; "" for another n
//   DefaultBanFromMask(s)    the ban mask of the form "General"/"BanType" (as "BlackListScript" uses)
//   NickFromMask(s), IdentFromMask(s), IPFromMask(s)   the nick, user and host of the address s
// An address is "nick!user@host", a leading ":" allowed; only its first word counts.
#include "config/setting.h"
#include "dispatch/ban_mask.h"
#include "script/functions/family.h"
#include "script/settings.h"
#include "text/words.h"

namespace vanta::script {

namespace {

dispatch::UserAddress Address(std::string_view s) { return dispatch::SplitAddress(text::FirstWord(s)); }

int GetMask(FunctionCall& call, std::string& result) {
  std::string s;
  int32_t form = 0;
  if (!call.String(1, &s) || !call.Integer(2, &form)) return 0;
  return StringResult(result, dispatch::BanMask(Address(s), form));
}

int DefaultBanFromMask(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return StringResult(result, dispatch::BanMask(Address(s), config::Read(settings::kBanType)));
}

int NickFromMask(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return StringResult(result, Address(s).nick);
}

int IdentFromMask(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return StringResult(result, Address(s).user);
}

int IPFromMask(FunctionCall& call, std::string& result) {
  std::string s;
  if (!call.String(1, &s)) return 0;
  return StringResult(result, Address(s).host);
}

constexpr FunctionEntry kFunctions[] = {
    {"GetMask", GetMask},           {"DefaultBanFromMask", DefaultBanFromMask},
    {"NickFromMask", NickFromMask}, {"IdentFromMask", IdentFromMask},
    {"IPFromMask", IPFromMask},
};

}  // namespace

std::span<const FunctionEntry> NickFunctions() { return kFunctions; }

}  // namespace vanta::script
