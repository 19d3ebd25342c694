// "/eval " and "// ": script text typed as a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/commands.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

class EvalTest : public ScriptTest {};

TEST_F(EvalTest, TheTextRunsAndItsResultFillsTheInputLine) {
  const int dcc = host->AddWindow(4, "peer");
  struct Case {
    const char* line;
    int server_window;
    int context;  // -1: the channel
    int handled;
    std::vector<std::string> typed;  // "<window>:<line>" run by the script
    std::vector<std::string> input;  // "<window>:<text>" set as the input line
  };
  const std::string c = std::to_string(channel), s = std::to_string(server);
  const Case cases[] = {
      // "|||" separates the lines; they run in the server window.
      {"/eval /say a|||/say b\r\n", server, -1, 1, {s + ":/say a", s + ":/say b"}, {}},
      // The context window is the script's channel window; what it returns is the input line.
      {"// RETURN $channel\r\n", server, -1, 1, {}, {c + ":#chan"}},
      {"/eval int n = 6 * 7|||RETURN %n%\r\n", server, -1, 1, {}, {c + ":42"}},
      // A script that returns nothing leaves the input line alone.
      {"/eval RETURN\r\n", server, -1, 1, {}, {}},
      {"/eval \r\n", server, -1, 1, {}, {}},
      // Without a server window the script runs in the context window.
      {"/eval /say x\r\n", -1, -1, 1, {c + ":/say x"}, {}},
      // Not in a DCC chat: the line goes on (aliases, then the server).
      {"/eval /say no\r\n", server, dcc, 0, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    host->Clear();
    EXPECT_EQ(EvalCommand(k.line, k.server_window, k.context < 0 ? channel : k.context), k.handled);
    EXPECT_EQ(host->typed(), k.typed);
    EXPECT_EQ(host->input_texts(), k.input);
  }
}

}  // namespace
}  // namespace vanta::script::test
