// A dialog that opens by itself (the nick-in-use prompt of a connection) may open while the user is
// typing a line. The keys they go on typing were meant for that line, not for the dialog: the guard
// leaves them to the input line until the user pauses, and only then does the dialog take keys.
#pragma once
#include <cstdint>
#include <optional>

namespace vanta::ui {

class TypingGuard {
 public:
  // A pause this long in typing ends it: the next key is for the dialog.
  static constexpr uint32_t kPauseMs = 800;

  // The dialog opened at `now` (milliseconds of a clock that may wrap); `last_line_key` is when a
  // key last went to the input line, if ever.
  void Opened(uint32_t now, std::optional<uint32_t> last_line_key) {
    last_ = last_line_key.value_or(0);
    active_ = last_line_key.has_value() && now - last_ < kPauseMs;
  }
  // A key at `now`: true when it belongs to the input line, the typing having gone on since.
  bool ToLine(uint32_t now) {
    if (!active_) return false;
    if (now - last_ < kPauseMs) {
      last_ = now;
      return true;
    }
    active_ = false;
    return false;
  }
  // Keys typed now would still go to the input line.
  bool Holding(uint32_t now) const { return active_ && now - last_ < kPauseMs; }

 private:
  bool active_ = false;
  uint32_t last_ = 0;
};

}  // namespace vanta::ui
