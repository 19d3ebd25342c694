// The fixture of the engine's own tests: the English catalogue loaded from the built language library,
// a fake host with a server window, a channel and a query, and an empty macro table.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"
#include "script/context.h"
#include "support/core_fixture.h"

namespace vanta::script::test {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A context as a run in `window` has it (the channel by default), with the host's statics.
  std::unique_ptr<ScriptContext> MakeContext(int window = -2);
  // Texts shown in the error colour, in order.
  std::vector<std::string> Errors() const;
  // The script error codes reported, in order (parsed from the shown messages).
  std::vector<int> ErrorCodes() const;

  std::shared_ptr<FakeHost> host;
  std::unique_ptr<vanta::test::TempDir> home;  // the program directory
  int server = -1, channel = -1, query = -1;
};

}  // namespace vanta::script::test
