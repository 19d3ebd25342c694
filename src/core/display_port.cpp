/*
 * Keeps the installed function in one atomic pointer: a release store on install, acquire loads on
 * use, so ShowLine may run on any thread.
 */
#include "core/display_port.h"

#include <atomic>

namespace vanta::core {

namespace {
std::atomic<ShowLineFn> g_show{nullptr};
}  // namespace

void SetDisplayPort(ShowLineFn show) { g_show.store(show, std::memory_order_release); }

bool HasDisplayPort() { return g_show.load(std::memory_order_acquire) != nullptr; }

void ShowLine(int window, std::string_view text, uint32_t colour) {
  // Loading once into a local means a concurrent uninstall cannot null the pointer between the
  // check and the call.
  if (const ShowLineFn show = g_show.load(std::memory_order_acquire)) show(window, text, colour);
}

}  // namespace vanta::core
