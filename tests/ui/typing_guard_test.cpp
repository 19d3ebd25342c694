#include "ui/typing_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vanta::ui {
namespace {

// Keys typed at the given times after a dialog that opened by itself at `opened`: which go to the
// input line (true) and which to the dialog.
TEST(TypingGuard, KeysOfTheTypingGoingOnStayWithTheInputLine) {
  constexpr uint32_t P = TypingGuard::kPauseMs;
  struct Case {
    const char* name;
    std::optional<uint32_t> last_line_key;
    uint32_t opened;
    std::vector<uint32_t> keys;
    std::vector<bool> to_line;
  } cases[] = {
      {"never typed: the dialog has every key", std::nullopt, 1000, {1001, 1002}, {false, false}},
      {"idle before it opened", 1000, 1000 + P, {1000 + P + 1}, {false}},
      {"typing on: the line, until a pause", 1000, 1100, {1150, 1200, 1200 + P}, {true, true, false}},
      {"after the pause the dialog keeps the keys", 1000, 1100, {1100 + P + 5, 1100 + P + 6}, {false, false}},
      {"each key extends the typing", 1000, 1010, {1000 + P - 1, 1000 + 2 * P - 2}, {true, true}},
      {"the clock wraps", 0xFFFFFF00u, 0xFFFFFF10u, {0x10u, 0x10u + P}, {true, false}},
  };
  for (const auto& c : cases) {
    TypingGuard g;
    g.Opened(c.opened, c.last_line_key);
    for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(g.ToLine(c.keys[i]), c.to_line[i]) << c.name << " key " << i;
  }
}

}  // namespace
}  // namespace vanta::ui
