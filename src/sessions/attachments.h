// Typed attachments: the state a subsystem keeps for one window slot or one server session, held by
// the slot or session itself instead of a member there or a side table keyed by id or address.
//
//   struct MyWindowState { ... };                        // the subsystem's own record
//   auto st = sessions::Attachment<MyWindowState>(slot);  // made on first use, then the same object
//   auto st = sessions::FindAttachment<MyWindowState>(slot);  // nullptr until someone made it
//
// Every thread gets the one record of a type; it goes when the slot or session goes (or later, while
// a caller still holds the shared_ptr), so a record never outlives its owner's reuse of an id or an
// address. The store's lock is a leaf, held only around the look-up and the record's default
// construction: a record's constructor must take no lock and call nothing out. The record guards
// its own fields (atomics, or a lock of its own).
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace vanta::sessions {

class AttachmentStore {
 public:
  AttachmentStore() = default;
  AttachmentStore(const AttachmentStore&) = delete;
  AttachmentStore& operator=(const AttachmentStore&) = delete;

  // The record of type T, made (default-constructed) on first use.
  template <class T>
  std::shared_ptr<T> Get() VANTA_EXCLUDES(mu_) {
    platform::MutexLock lock(mu_);
    for (const auto& [key, record] : records_)
      if (key == Key<T>()) return std::static_pointer_cast<T>(record);
    auto made = std::make_shared<T>();
    records_.emplace_back(Key<T>(), made);
    return made;
  }

  // The record of type T if one was made, else nullptr.
  template <class T>
  std::shared_ptr<T> Find() const VANTA_EXCLUDES(mu_) {
    platform::MutexLock lock(mu_);
    for (const auto& [key, record] : records_)
      if (key == Key<T>()) return std::static_pointer_cast<T>(record);
    return nullptr;
  }

  // Drops the record of type T (the next Get makes a fresh one). Its destructor runs outside the lock.
  template <class T>
  void Drop() VANTA_EXCLUDES(mu_) {
    std::shared_ptr<void> gone;
    platform::MutexLock lock(mu_);
    for (auto it = records_.begin(); it != records_.end(); ++it) {
      if (it->first != Key<T>()) continue;
      gone = std::move(it->second);
      records_.erase(it);
      break;
    }
  }  // the lock goes first, then the record

 private:
  // One address per type, the same in every translation unit.
  template <class T>
  static const void* Key() {
    static const char key = 0;
    return &key;
  }

  mutable platform::Mutex mu_;  // a leaf
  // A handful of records per owner: a vector scans faster than a map.
  std::vector<std::pair<const void*, std::shared_ptr<void>>> records_ VANTA_GUARDED_BY(mu_);
};

// For any owner with an `attachments` store: sessions::WindowSlot and sessions::ServerSession.
template <class T, class Owner>
std::shared_ptr<T> Attachment(Owner& owner) {
  return owner.attachments.template Get<T>();
}
template <class T, class Owner>
std::shared_ptr<T> FindAttachment(const Owner& owner) {
  return owner.attachments.template Find<T>();
}
template <class T, class Owner>
void DropAttachment(Owner& owner) {
  owner.attachments.template Drop<T>();
}

}  // namespace vanta::sessions
