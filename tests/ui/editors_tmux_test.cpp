// End to end: the alias editor in the terminal. A new alias gets its script in the user's editor
// ($VISUAL, here a small program that writes the script), is saved, and runs when its name is typed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/tmux_session.h"

namespace vanta::test {
namespace {

TEST(EditorsInTmux, AnAliasMadeInTheAliasEditorRunsWhenTyped) {
  const std::string bin = TmuxTestBin();
  if (bin.empty()) GTEST_SKIP() << "tmux or VANTA_BIN is missing";
  const uint16_t port = FreePort(Family::V4);  // nobody listens there: the server window stays
  ASSERT_NE(port, 0);
  TempDir home;
  // The "editor": writes one script line into the file it is given. The line asks for a server record
  // that does not exist, which the program answers with a message in the window.
  const std::string editor = home.path() + "/editor.sh";
  {
    std::ofstream out(editor);
    out << "#!/bin/sh\nprintf '/connect made-by-hello\\n' > \"$1\"\n";
  }
  ASSERT_EQ(chmod(editor.c_str(), 0755), 0);

  TmuxSession tmux{"vanta-editors"};
  ASSERT_TRUE(tmux.Start("env VANTA_HOME=" + home.path() + " VISUAL=" + editor + " " + bin +
                             "/vanta --ui=tui --nick tester --connect 127.0.0.1:" + std::to_string(port) +
                             "; sleep 30",
                         100, 30));
  ASSERT_TRUE(tmux.WaitFor("1:(127.0.0.1)")) << tmux.Screen();

  tmux.Type("/aliaseditor");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Aliases")) << tmux.Screen();
  tmux.Keys("IC");  // Insert: a new record
  ASSERT_TRUE(tmux.WaitFor("Name of the new record")) << tmux.Screen();
  tmux.Type("/hello");
  tmux.Keys("Enter");
  // The status line, not the name typed into the prompt: the record exists and is selected.
  ASSERT_TRUE(tmux.WaitFor("/hello added.")) << tmux.Screen();
  tmux.Keys("Tab");    // to the fields
  tmux.Keys("End");    // the last one: the script
  tmux.Keys("Enter");  // edit it: the editor runs and gives the terminal back
  ASSERT_TRUE(tmux.WaitFor("Ctrl+S saves")) << tmux.Screen();
  tmux.Keys("C-s");
  ASSERT_TRUE(tmux.WaitFor("/hello saved")) << tmux.Screen();
  tmux.Keys("Escape");  // back to the list
  usleep(300000);       // two ESC bytes at once would read as Alt+Escape
  tmux.Keys("Escape");  // close
  ASSERT_TRUE(tmux.WaitScreen([](const std::vector<std::string>& rows) {
    for (const std::string& r : rows)
      if (Contains(r, "Aliases")) return false;
    return true;
  })) << tmux.Screen();

  tmux.Type("/hello");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("named \"made-by-hello\"")) << tmux.Screen();  // the alias ran its script
  std::ifstream script(home.path() + "/SCRIPTS/Ahello.txt");
  std::string line;
  std::getline(script, line);
  EXPECT_EQ(line, "/connect made-by-hello\r");
}

}  // namespace
}  // namespace vanta::test
