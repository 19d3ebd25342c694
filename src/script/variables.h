// Script variables: the locals of a run and the static variables a server session keeps for all the
// scripts of its connection.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"

namespace vanta::script {

// A string value longer than this is cut (the value buffers of the language hold 5010 bytes).
inline constexpr std::size_t kMaxStringValue = 5009;
// At most this many locals per run and statics per session.
inline constexpr int kMaxVariables = 50;
// Names: letters, digits, "_" and "$", fewer than 16 characters.
inline constexpr std::size_t kMaxNameLength = 15;

struct Variable {
  std::string name;
  bool is_string = false;
  int32_t number = 0;
  std::string text;  // raw bytes of a string value
};

// Name checks in the order the language reports them: 0 when fine, 1 a character other than a letter,
// digit, "_" or "$" (an empty name counts as such), 2 too long.
int CheckVariableName(std::string_view name);
inline bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// A byte that may not stand right before or after a name for the name to be replaced by its value.
inline bool GluedToName(unsigned char c) {
  return c == '"' || c == '%' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Sets a string value, cut at kMaxStringValue.
void SetText(Variable& v, std::string_view text);

// The static variables of one server session. Scripts of that connection run on several threads; each
// call takes the store's lock for one variable's lookup, declaration, read or write, and never calls
// out while holding it.
class StaticStore {
 public:
  // A copy of the variable; false when there is none of that name.
  bool Find(std::string_view name, Variable* copy) const VANTA_EXCLUDES(mutex_);
  bool Contains(std::string_view name) const;
  enum class Declared { kNew, kExisting, kFull };
  // Declares v unless its name exists (then the old variable and value stay) or the store is full.
  Declared Declare(const Variable& v) VANTA_EXCLUDES(mutex_);
  // Runs change on the variable under the lock (a read-modify-write such as "+="); false when there is
  // no variable of that name. `change` only edits the value: it calls nothing that could take a lock.
  bool Update(std::string_view name, const std::function<void(Variable&)>& change) VANTA_EXCLUDES(mutex_);
  // Removes the variable; later ones move down by one. False when there was none.
  bool Destroy(std::string_view name) VANTA_EXCLUDES(mutex_);
  std::vector<Variable> Snapshot() const VANTA_EXCLUDES(mutex_);
  int Count() const { return count_.load(std::memory_order_acquire); }
  // Changes whenever a name is added or removed or a variable changes kind: caches of what names a
  // line mentions compare it.
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }

 private:
  mutable platform::Mutex mutex_;
  std::vector<Variable> vars_ VANTA_GUARDED_BY(mutex_);
  std::atomic<int> count_{0};
  std::atomic<uint64_t> version_{1};
};

}  // namespace vanta::script
