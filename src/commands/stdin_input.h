// Typed input of the line-oriented front end: each line read from a descriptor (standard input)
// is typed into the active window. The end of the input ends the program. While a prompt of the
// front end waits (core::PromptWaiting), lines are kept for it instead: the reader is the front end's
// PromptInput from Start on.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/frontend.h"

namespace vanta::commands {

class TypedInput final : public core::PromptInput {
 public:
  // A line longer than this without a line end is typed in pieces of this size.
  static constexpr std::size_t kMaxPending = 65536;

  explicit TypedInput(int fd = 0) : fd_(fd) {}
  ~TypedInput() override;
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;
  // Watches the descriptor on the user-interface loop and answers the front end's prompts.
  void Start();
  // The descriptor is readable (user-interface thread).
  void OnReadable();
  // Bytes read: complete lines are typed into the active window (unless a prompt waits), the rest
  // is kept. A line typed may open a prompt that takes the lines after it.
  void Feed(std::string_view bytes);
  // End of input: what is left is typed, the watch ends and the loop is asked to quit.
  void Finish();

  // core::PromptInput
  std::optional<std::string> TakeLine() override;
  bool Ended() const override { return finished_; }

 private:
  // Types the lines kept, one at a time, until a prompt waits (after the end of the input, an
  // unfinished last line too).
  void TypeKept();
  // The next complete line, removed from what is kept (line end dropped); a piece of kMaxPending
  // bytes of a longer one; with `all`, an unfinished last line too.
  std::optional<std::string> NextKept(bool all);

  int fd_;
  std::string pending_;
  bool finished_ = false;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted to the loop
};

}  // namespace vanta::commands
