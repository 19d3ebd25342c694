// A fault in the terminal front end writes the crash report with the script line being run.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "script/state.h"
#include "support/core_fixture.h"
#include "ui/terminal.h"
#include "ui/terminal_signals.h"

namespace vanta::ui {
namespace {

TEST(TerminalCrashReport, AFaultWritesTheReportIntoTheProgramDirectory) {
  test::TempDir dir;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  // The child draws on a real 24x80 pseudo terminal, and the parent keeps the master end to read
  // what it writes.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::SetProgramDir(dir.path());
    TerminalOptions o;
    o.in_fd = o.out_fd = slave;
    o.term = "xterm-256color";
    Terminal t(o);
    // Exit codes 3 and 4 show up as a normal exit, telling a failed terminal or a survived fault
    // from death by SIGSEGV.
    if (!t.ok()) _exit(3);
    t.Render(true);
    script::SetLastScriptFile(dir.path() + "/SCRIPTS/1boom.txt");
    script::SetCurrentScriptLine("/msg #chan boom\r\n");
    raise(SIGSEGV);
    _exit(4);
  }
  char buf[4096];
  int status = 0;
  // Up to 500 polls of 10 ms read the screen so the child never blocks on a full pty, until the
  // master reads end or waitpid reaps the child.
  for (int i = 0; i < 500; ++i) {  // drain the screen until the child is gone
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0) break;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  close(slave);
  close(master);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // not survived
  std::ifstream in(dir.path() + "/" + terminal_signals::kCrashReportName);
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("signal: 11 (SIGSEGV)\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("(user-interface thread)\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("script file: " + dir.path() + "/SCRIPTS/1boom.txt\n"), std::string::npos) << text.str();
  // The report writes the script line's CR LF ending as two question marks.
  EXPECT_NE(text.str().find("script line: /msg #chan boom??\n"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace vanta::ui
