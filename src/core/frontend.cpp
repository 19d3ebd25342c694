/*
 * Keeps the single running front end in a function-local slot that starts headless, mirrors its
 * headless flag into an atomic for readers off the user-interface thread, and counts live
 * PromptWait objects so PromptWaiting knows when a prompt wants input.
 */
#include "core/frontend.h"

#include <atomic>
#include <memory>

#include "platform/ui_loop.h"

namespace vanta::core {

namespace {
PromptInput* g_prompt_input = nullptr;  // user-interface thread only
std::atomic<int> g_prompts_waiting{0};

class HeadlessFrontEnd final : public FrontEnd {
 public:
  bool headless() const override { return true; }
  bool MainFrameVisible() const override { return false; }
};

std::unique_ptr<FrontEnd>& Slot() {
  // Created on first use, so Current answers with a headless front end even before Install runs.
  static std::unique_ptr<FrontEnd> fe = std::make_unique<HeadlessFrontEnd>();
  return fe;
}
std::atomic<bool> g_headless{true};
}  // namespace

FrontEnd& Current() {
  VANTA_ASSERT_UI_THREAD();  // every front-end call is made there
  return *Slot();
}

std::unique_ptr<FrontEnd> Install(std::unique_ptr<FrontEnd> fe) {
  // Installing nullptr puts a fresh headless front end in place, so the slot never holds null.
  if (!fe) fe = std::make_unique<HeadlessFrontEnd>();
  // Stored before the swap, so Headless never reports the old front end's mode after the new one
  // is in place.
  g_headless.store(fe->headless(), std::memory_order_release);
  std::swap(Slot(), fe);
  return fe;
}

bool Headless() { return g_headless.load(std::memory_order_acquire); }

std::unique_ptr<FrontEnd> MakeHeadless() { return std::make_unique<HeadlessFrontEnd>(); }

void SetPromptInput(PromptInput* input) { g_prompt_input = input; }
PromptInput* CurrentPromptInput() { return g_prompt_input; }
bool PromptWaiting() { return g_prompts_waiting.load() > 0; }

// A counter and not a flag, so nested prompts keep PromptWaiting true until the last one ends.
PromptWait::PromptWait() { ++g_prompts_waiting; }
PromptWait::~PromptWait() { --g_prompts_waiting; }

}  // namespace vanta::core
