/*
 * Keeps the one process-wide list of special-occasion listeners and offers each raised occasion to
 * all of them, folding their answers into one lock decision.
 */
#include "core/special_occasions.h"

#include "core/listener_list.h"

namespace vanta::core {
namespace {

ListenerList<SpecialLock(const SpecialOccasion&)>& Listeners() {
  static ListenerList<SpecialLock(const SpecialOccasion&)> listeners;
  return listeners;
}

}  // namespace

SpecialListenerId AddSpecialListener(SpecialListener listener) { return Listeners().Add(std::move(listener)); }

void RemoveSpecialListener(SpecialListenerId id) { Listeners().Remove(id); }

SpecialLock RaiseSpecial(std::string_view name, int window, std::string_view arguments, int channel_window) {
  const SpecialOccasion occasion{name, window, arguments, channel_window};
  SpecialLock result = SpecialLock::kNotLocked;
  // There is no early exit: every listener sees the occasion, and one kLocked among them makes the
  // result kLocked.
  for (const auto& listener : Listeners().Take())
    if (*listener && (*listener)(occasion) == SpecialLock::kLocked) result = SpecialLock::kLocked;
  return result;
}

}  // namespace vanta::core
