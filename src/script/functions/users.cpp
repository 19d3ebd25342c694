// The user address book of the script's server window (dispatch/address_book.h):
//   GetUserIdent(nick), GetUserDomain(nick)    the recorded user name and host
//   GetUserLevel(nick), GetUserEnemyLevel(nick), GetUserFriendLevel(nick)   the three counters
//   GetUserData(nick, n)                       the n-th stored integer (n 0 to 99, else 0)
//   GetUserString(nick, n)                     the text at byte n of the text area (0 to 4095, else "")
// A nick the book does not record gives 0 or the empty string.
#include <optional>

#include "dispatch/address_book.h"
#include "script/context.h"
#include "script/functions/family.h"
#include "script/host.h"

namespace vanta::script {

namespace {

std::optional<dispatch::UserRecord> Record(FunctionCall& call, bool* ok) {
  std::string nick;
  *ok = call.String(1, &nick);
  if (!*ok) return std::nullopt;
  const int server = call.context().host().AssociatedServer(call.window());
  return dispatch::ReadUser(server, nick);
}

int GetUserIdent(FunctionCall& call, std::string& result) {
  bool ok = false;
  auto r = Record(call, &ok);
  if (!ok) return 0;
  return StringResult(result, r ? r->user : std::string());
}

int GetUserDomain(FunctionCall& call, std::string& result) {
  bool ok = false;
  auto r = Record(call, &ok);
  if (!ok) return 0;
  return StringResult(result, r ? r->host : std::string());
}

template <int kLevel>
int GetLevel(FunctionCall& call, std::string& result) {
  bool ok = false;
  auto r = Record(call, &ok);
  if (!ok) return 0;
  return IntegerResult(result, r ? r->levels[kLevel] : 0);
}

int GetUserData(FunctionCall& call, std::string& result) {
  bool ok = false;
  auto r = Record(call, &ok);
  int32_t n = 0;
  if (!ok || !call.Integer(2, &n)) return 0;
  const bool inside = r && n >= 0 && static_cast<std::size_t>(n) < r->data.size();
  return IntegerResult(result, inside ? r->data[static_cast<std::size_t>(n)] : 0);
}

int GetUserString(FunctionCall& call, std::string& result) {
  bool ok = false;
  auto r = Record(call, &ok);
  int32_t n = 0;
  if (!ok || !call.Integer(2, &n)) return 0;
  return StringResult(result, r && n >= 0 ? r->TextAt(static_cast<std::size_t>(n)) : std::string());
}

constexpr FunctionEntry kFunctions[] = {
    {"GetUserIdent", GetUserIdent},          {"GetUserDomain", GetUserDomain},
    {"GetUserLevel", GetLevel<0>},           {"GetUserEnemyLevel", GetLevel<1>},
    {"GetUserFriendLevel", GetLevel<2>},     {"GetUserData", GetUserData},
    {"GetUserString", GetUserString},
};

}  // namespace

std::span<const FunctionEntry> UserFunctions() { return kFunctions; }

}  // namespace vanta::script
