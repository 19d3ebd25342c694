/*
 * Checks variable names and keeps the static variable store, a list of Variable records under one
 * mutex that every member locks and scans by exact name. count_ mirrors the list size for reads
 * without the lock. version_ rises whenever a variable is added, removed, or switches between
 * string and number. String values are cut to kMaxStringValue bytes by SetText and after every
 * Update.
 */
#include "script/variables.h"

#include <algorithm>

namespace vanta::script {

// A bad character is reported (1) before a name that is too long (2).
int CheckVariableName(std::string_view name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameChar)) return 1;
  if (name.size() > kMaxNameLength) return 2;
  return 0;
}

void SetText(Variable& v, std::string_view text) {
  v.is_string = true;
  v.number = 0;
  v.text.assign(text.substr(0, kMaxStringValue));
}

bool StaticStore::Find(std::string_view name, Variable* copy) const {
  platform::MutexLock lock(mutex_);
  for (const auto& v : vars_)
    if (v.name == name) {
      if (copy) *copy = v;
      return true;
    }
  return false;
}

bool StaticStore::Contains(std::string_view name) const {
  // count_ is read without the lock, so an empty store answers at once.
  if (Count() == 0) return false;
  return Find(name, nullptr);
}

StaticStore::Declared StaticStore::Declare(const Variable& v) {
  platform::MutexLock lock(mutex_);
  for (const auto& e : vars_)
    if (e.name == v.name) return Declared::kExisting;
  // A duplicate name is reported before fullness, so redeclaring in a full store gives kExisting.
  if (vars_.size() >= static_cast<std::size_t>(kMaxVariables)) return Declared::kFull;
  vars_.push_back(v);
  count_.store(static_cast<int>(vars_.size()), std::memory_order_release);
  version_.fetch_add(1, std::memory_order_acq_rel);
  return Declared::kNew;
}

bool StaticStore::Update(std::string_view name, const std::function<void(Variable&)>& change) {
  platform::MutexLock lock(mutex_);
  for (auto& v : vars_)
    if (v.name == name) {
      const bool was_string = v.is_string;
      change(v);
      if (v.is_string) v.text.resize(std::min(v.text.size(), kMaxStringValue));
      // A change of value alone leaves version_ as it was; only a change of kind bumps it.
      if (v.is_string != was_string) version_.fetch_add(1, std::memory_order_acq_rel);
      return true;
    }
  return false;
}

bool StaticStore::Destroy(std::string_view name) {
  platform::MutexLock lock(mutex_);
  auto it = std::find_if(vars_.begin(), vars_.end(), [&](const Variable& v) { return v.name == name; });
  if (it == vars_.end()) return false;
  vars_.erase(it);
  count_.store(static_cast<int>(vars_.size()), std::memory_order_release);
  version_.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

std::vector<Variable> StaticStore::Snapshot() const {
  platform::MutexLock lock(mutex_);
  return vars_;
}

}  // namespace vanta::script
