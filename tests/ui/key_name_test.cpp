// Function-key names as accelerator tables spell them, including the malformed ones the tui_input
// fuzz target turned up.
#include <gtest/gtest.h>

#include <string>

#include "ui/accelerators.h"

namespace vanta::ui {
namespace {

TEST(KeyName, FunctionKeysAndMalformedOnes) {
  struct Case {
    const char* name;
    const char* normalised;
  } cases[] = {
      {"f1", "F1"},
      {"Ctrl+F12", "Ctrl+F12"},
      {"F13", ""},
      {"F0", ""},
      {"F1x", ""},
      // A digit run after a non-digit once kept multiplying the marker value until it overflowed.
      {"F1x99999999999999999999", ""},
      {"Alt+Fx0000000000000000000000000001", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseKeyName(c.name), c.normalised) << c.name;
}

}  // namespace
}  // namespace vanta::ui
