// The stdio front end: every line a window shows goes to standard output as "window<TAB>text", in
// valid UTF-8 and with control bytes in the visible form the terminal front end draws them in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "output/show_text.h"
#include "platform/codec.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "ui/stdio_frontend.h"
#include "ui/term_text.h"

namespace vanta::ui {
namespace {

class StdioFrontEndTest : public test::CoreTest {};

TEST_F(StdioFrontEndTest, LinesAreUtf8AndCannotDriveTheTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int server = MakeServerWindow("irc.test", 6667);
  const std::string name = "#c\x1b]0;x\x07\xE9";
  const int ch = MakeWindow(name, sessions::kChannelWindow, server);
  auto recording = core::Install(MakeStdio(fds[1]));

  struct Case {
    const char* what;
    std::string shown;  // what the window is asked to show
    std::string plain;  // the text without codes, as the view holds it
    std::string out;    // what standard output gets after the tab
  } cases[] = {
      {"decoration byte of a template", "\x02\x12\xAE\x12 eve has joined", "\xAE eve has joined",
       "\xC2\xAE eve has joined"},
      {"Latin-1 from a peer", "caf\xE9 cr\xC3\xA8me", "caf\xE9 cr\xC3\xA8me", "caf\xC3\xA9 cr\xC3\xA8me"},
      {"terminal controls from a peer", "evil \x1b]0;pwned\x07 \x1b[2J\x0E", "evil \x1b]0;pwned \x1b[2J\x0E",
       "evil \xE2\x90\x9B]0;pwned \xE2\x90\x9B[2J\xE2\x90\x8E"},
      {"escapes stay text", "C:\\xampp\\x41 \\x0d\\x0a<bob> forged", "C:\\xampp\\x41 \\x0d\\x0a<bob> forged",
       "C:\\xampp\\x41 \\x0d\\x0a<bob> forged"},
  };
  std::string expected;
  for (const auto& c : cases) {
    output::ShowText(ch, c.shown, -1, 0);
    // The same text as the terminal front end draws it.
    EXPECT_EQ(DisplayText(c.plain), c.out) << c.what;
    expected += "#c\xE2\x90\x9B]0;x\xE2\x90\x87\xC3\xA9\t" + c.out + "\n";
  }
  core::Install(std::move(recording));  // the stdio front end goes and writes what it holds
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(platform::IsValidUtf8(got));
  EXPECT_EQ(got.find('\x1b'), std::string::npos);
  EXPECT_EQ(got.find('\x07'), std::string::npos);
}

// An input line set by a command ("/eval ", "/autotype ") is printed, marked as the input line's, its
// lines on one line and its controls made visible.
TEST_F(StdioFrontEndTest, InputTextIsPrintedAsTheInputLines) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int server = MakeServerWindow("irc.test", 6667);
  const int ch = MakeWindow("#c", sessions::kChannelWindow, server);
  auto recording = core::Install(MakeStdio(fds[1]));
  core::Current().SetInputText(sessions::WindowTable::Get().Info(ch), "42");
  core::Current().SetInputText(sessions::WindowTable::Get().Info(ch), "one\r\ntwo \x1b[2J");
  core::Install(std::move(recording));
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, "#c\t(input line) 42\n#c\t(input line) one  two \xE2\x90\x9B[2J\n");
}

}  // namespace
}  // namespace vanta::ui
