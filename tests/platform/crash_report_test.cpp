// The crash report: its text, cut to a buffer, and the file written for the calling thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/crash_report.h"
#include "support/core_fixture.h"

namespace vanta::platform {
namespace {

std::string Format(const CrashFacts& f, std::size_t cap = 4096) {
  // The buffer is sized to cap. FormatCrashReport returns how many bytes it wrote, and resize
  // keeps only those.
  std::string out(cap, '\0');
  out.resize(FormatCrashReport(f, out.data(), cap));
  return out;
}

TEST(CrashReport, TextNamesTheSignalTheThreadAndTheScript) {
  struct Case {
    const char* what;
    CrashFacts facts;
    std::size_t cap;
    const char* text;
  } cases[] = {
      {"a script ran", {SIGSEGV, 1700000000, 4242, true, "/v/SCRIPTS/1greet.txt", "/msg $channel hi"}, 4096,
       "VantaIRC crash report\nsignal: 11 (SIGSEGV)\ntime: 1700000000\nthread: 4242 (user-interface thread)\n"
       "script file: /v/SCRIPTS/1greet.txt\nscript line: /msg $channel hi\n"},
      {"no script", {SIGBUS, 5, 7, false, "", ""}, 4096,
       "VantaIRC crash report\nsignal: 7 (SIGBUS)\ntime: 5\nthread: 7 (worker thread)\nscript file: -\nscript line: -\n"},
      {"control bytes", {SIGABRT, 0, 1, false, "a\nb", "x\r\ny\x1b[2J\x7f"}, 4096,
       "VantaIRC crash report\nsignal: 6 (SIGABRT)\ntime: 0\nthread: 1 (worker thread)\nscript file: a?b\n"
       "script line: x??y?[2J?\n"},
      {"unknown signal", {99, -3, 1, false, "", ""}, 4096,
       "VantaIRC crash report\nsignal: 99 (signal)\ntime: -3\nthread: 1 (worker thread)\nscript file: -\nscript line: -\n"},
      {"exactly full", {SIGFPE, 1, 2, false, "f", "l"}, 41, "VantaIRC crash report\nsignal: 8 (SIGFPE)\n"},
      {"cut at a line end", {SIGFPE, 1, 2, false, "f", "l"}, 40, "VantaIRC crash report\n"},
      {"no room", {SIGILL, 1, 2, false, "f", "l"}, 0, ""},
  };
  // An empty script file or line prints "-", and each control byte becomes "?". With cap 41 both
  // full lines fit (22 + 19 bytes), but with 40 the report stops after the last whole line,
  // leaving only the first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Format(c.facts, c.cap), c.text);
  }
}

TEST(CrashReport, WritesTheNotesOfTheCallingThreadToThePreparedPath) {
  test::TempDir dir;
  const std::string path = dir.path() + "/crash.txt";
  SetCrashReportPath("");
  // With an empty path the report is not written and the call returns false.
  EXPECT_FALSE(WriteCrashReport(SIGSEGV));  // no path: nothing written
  SetCrashReportPath(path);
  NoteScriptFile("/v/SCRIPTS/1a.txt");
  // A line longer than kCrashTextMax is stored cut to kCrashTextMax bytes, as the search below
  // checks.
  NoteScriptLine(std::string(kCrashTextMax + 100, 'z'));  // kept up to the limit
  // Notes are kept per thread, so what this thread notes must not appear in the report written
  // from the test's thread.
  std::thread other([] {  // another thread's notes are its own
    NoteScriptFile("/other");
    NoteScriptLine("other line");
  });
  other.join();
  ASSERT_TRUE(WriteCrashReport(SIGSEGV));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_NE(s.find("signal: 11 (SIGSEGV)\n"), std::string::npos) << s;
  EXPECT_NE(s.find("script file: /v/SCRIPTS/1a.txt\n"), std::string::npos) << s;
  EXPECT_NE(s.find("script line: " + std::string(kCrashTextMax, 'z') + "\n"), std::string::npos);
  EXPECT_EQ(s.find("other"), std::string::npos);
  // A later report replaces the earlier one.
  NoteScriptLine("");
  ASSERT_TRUE(WriteCrashReport(SIGABRT));
  std::ifstream again(path);
  std::stringstream text2;
  text2 << again.rdbuf();
  EXPECT_EQ(text2.str().find("zzz"), std::string::npos);
  EXPECT_NE(text2.str().find("script line: -\n"), std::string::npos);
  // Path and notes are cleared so that later tests in the same process start with no crash report
  // path and no script file noted.
  SetCrashReportPath("");
  NoteScriptFile("");
}

}  // namespace
}  // namespace vanta::platform
