// Editing a text of many lines: the built-in editor's buffer, the editor command's words, the user's
// editor run on a private file, and the terminal handing its screen over and taking it back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/pty.h"
#include "ui/external_editor.h"
#include "ui/stdio_frontend.h"
#include "ui/terminal.h"
#include "ui/text_area.h"

namespace vanta::ui {
namespace {

// Sets an environment variable for the life of the object ("" unsets it).
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (auto* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TextAreaTest, KeysEditLinesAndTheTextComesBackWithCrLf) {
  struct Step {
    const char* keys;  // i<text> insert, e Enter, b Backspace, d Delete, < > ^ v arrows, h Home, $ End
    const char* text;  // the text afterwards
    std::size_t row, col;
  };
  struct Case {
    const char* name;
    const char* initial;
    std::vector<Step> steps;
  } cases[] = {
      {"typing and Enter", "", {{"iab", "ab", 0, 2}, {"e", "ab\r\n", 1, 0}, {"icd", "ab\r\ncd", 1, 2}}},
      {"Enter splits a line, Backspace at a line start joins it again",
       "hello",
       {{">>e", "he\r\nllo", 1, 0}, {"b", "hello", 0, 2}}},
      {"Delete at a line end joins the next line", "a\nb\r\nc", {{"$d", "ab\r\nc", 0, 1}, {"vhd", "ab\r\n", 1, 0}}},
      {"arrows cross lines and keep the column", "long line\r\nab\r\nanother",
       {{"$", "long line\r\nab\r\nanother", 0, 9}, {"v", "long line\r\nab\r\nanother", 1, 2},
        {"v", "long line\r\nab\r\nanother", 2, 7}, {">", "long line\r\nab\r\nanother", 2, 7},
        {"h<", "long line\r\nab\r\nanother", 1, 2}, {"^^^", "long line\r\nab\r\nanother", 0, 2}}},
      {"a character of several bytes is one step", "\xC3\xA9t\xC3\xA9",
       {{"$b", "\xC3\xA9t", 0, 3}, {"<", "\xC3\xA9t", 0, 2}, {"<b", "\xC3\xA9t", 0, 0}, {">b", "t", 0, 0}}},
      {"a paste with line ends makes lines; control bytes are dropped", "",
       {{"ione\r\ntwo\x01\nthree", "one\r\ntwo\r\nthree", 2, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextArea area(c.initial);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.keys);
      std::string_view keys = s.keys;
      if (!keys.empty() && keys[0] == 'i') {
        EXPECT_TRUE(area.Insert(keys.substr(1)));
      } else {
        for (char k : keys) switch (k) {
            case 'e': area.Enter(); break;
            case 'b': area.Backspace(); break;
            case 'd': area.Delete(); break;
            case '<': area.Left(); break;
            case '>': area.Right(); break;
            case '^': area.Up(); break;
            case 'v': area.Down(); break;
            case 'h': area.Home(); break;
            case '$': area.End(); break;
          }
      }
      EXPECT_EQ(area.Text(), s.text);
      EXPECT_EQ(area.row(), s.row);
      EXPECT_EQ(area.col(), s.col);
    }
  }
  TextArea full(std::string(TextArea::kMaxBytes - 1, 'x'));
  EXPECT_FALSE(full.Insert("yy"));
  EXPECT_TRUE(full.Insert("y"));
}

TEST(ExternalEditorTest, CommandWordsAreSplitWithoutAShell) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"vim", {"vim"}},
      {"  emacs   -nw ", {"emacs", "-nw"}},
      {"code --wait", {"code", "--wait"}},
      {"'/opt/my editor/bin/ed' -x", {"/opt/my editor/bin/ed", "-x"}},
      {"sh -c \"printf \\\"a\\\" > $1\" sh", {"sh", "-c", "printf \"a\" > $1", "sh"}},
      {"a\\ b $HOME `x` ;|", {"a b", "$HOME", "`x`", ";|"}},
      {"", {}},
      {"'unclosed", {"unclosed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.line), c.words) << c.line;

  EnvVar visual("VISUAL", "");
  EnvVar editor("EDITOR", "nano -w");
  std::string used;
  EXPECT_EQ(UserEditorCommand(&used), (std::vector<std::string>{"nano", "-w"}));
  EXPECT_EQ(used, "EDITOR");
  EnvVar visual2("VISUAL", "vi");
  EXPECT_EQ(UserEditorCommand(&used), std::vector<std::string>{"vi"});
  EXPECT_EQ(used, "VISUAL");
}

class ExternalEditorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp = std::make_unique<test::TempDir>();
    work = std::make_unique<test::TempDir>();
  }
  // The editor: sh running `script` with the file as $1, in the work folder.
  std::vector<std::string> Editor(const std::string& script) {
    return {"sh", "-c", "cd '" + work->path() + "' && " + script, "sh"};
  }
  std::unique_ptr<test::TempDir> tmp, work;
};

TEST_F(ExternalEditorRun, TheEditorGetsAPrivateFileAndItsTextComesBack) {
  EnvVar tmpdir("TMPDIR", tmp->path());
  int served = 0;
  const ExternalEdit edit = RunExternalEditor(
      Editor("cp \"$1\" seen; stat -c %a \"$1\" > mode; sleep 0.2; printf '/echo hi\\nsecond' > \"$1\""),
      "old one\r\nold two\r\n", -1, -1, [&served] { ++served; });
  ASSERT_TRUE(edit.ok) << edit.message;
  EXPECT_EQ(edit.text, "/echo hi\r\nsecond");
  EXPECT_EQ(ReadFile(work->path() + "/seen"), "old one\nold two\n");  // the editor sees LF line ends
  EXPECT_EQ(ReadFile(work->path() + "/mode"), "600\n");
  EXPECT_GT(served, 0);                          // the caller's loop ran while the editor did
  EXPECT_TRUE(FilesIn(tmp->path()).empty());     // the temporary file is gone
}

TEST_F(ExternalEditorRun, FailuresSayWhyAndLeaveNoFile) {
  EnvVar tmpdir("TMPDIR", tmp->path());
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* message;
  } cases[] = {
      {"a missing program", {"/nonexistent/vanta-editor"}, "was not found"},
      {"an editor that fails", Editor("exit 3"), "status 3"},
      {"an editor that removes the file", Editor("rm \"$1\""), "cannot be read back"},
      {"no editor", {}, "No editor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExternalEdit edit = RunExternalEditor(c.argv, "text", -1, -1, nullptr);
    EXPECT_FALSE(edit.ok);
    EXPECT_NE(edit.message.find(c.message), std::string::npos) << edit.message;
    EXPECT_TRUE(FilesIn(tmp->path()).empty());
  }
}

class TerminalEditTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    const int server = MakeServerWindow("127.0.0.1", 1, "me");
    sessions::WindowTable::Get().Activate(server);
    TerminalOptions o;
    o.in_fd = o.out_fd = pty.slave();
    o.term = "xterm-256color";
    o.signals = false;
    auto t = std::make_unique<Terminal>(o);
    ASSERT_TRUE(t->ok());
    term = t.get();
    core::Install(std::move(t));
    work = std::make_unique<test::TempDir>();
  }
  void TearDown() override {
    core::Install(nullptr);
    CoreTest::TearDown();
  }
  // Waits (at most 5 seconds) until the terminal's output from `from` on holds `needle`.
  bool OutputHas(const std::string& needle, std::size_t from = 0) {
    for (int i = 0; i < 500; ++i) {
      const std::string out = pty.output();
      if (out.size() > from && out.find(needle, from) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }
  test::Pty pty;
  Terminal* term = nullptr;
  std::unique_ptr<test::TempDir> work;
};

TEST_F(TerminalEditTest, TheUsersEditorGetsTheScreenWhileOtherThreadsAreServed) {
  // The editor waits until a worker's synchronous request has run, so the edit only ends when the
  // loop served it meanwhile (or gives up after 5 seconds and fails).
  const std::string go = work->path() + "/go";
  EnvVar visual("VISUAL", "sh -c 'n=0; while [ ! -e \"" + go +
                              "\" ]; do n=$((n+1)); [ $n -gt 100 ] && exit 1; sleep 0.05; done; "
                              "printf \"/echo hi\\n\" > \"$1\"' sh");
  std::atomic<bool> served{false};
  std::thread worker([&] {
    platform::UiLoop::Get().CallSync([&] { served = true; });
    std::ofstream(go) << "x";
  });
  const std::size_t before = pty.output().size();
  const auto text = term->EditText("Script of /hello", "");
  worker.join();
  EXPECT_TRUE(served);
  EXPECT_EQ(text, std::optional<std::string>("/echo hi\r\n"));
  EXPECT_TRUE(OutputHas("\x1b[?1000l", before));  // mouse reports off for the editor
  const std::size_t off = pty.output().find("\x1b[?1000l", before);
  EXPECT_TRUE(OutputHas("\x1b[?1000h", off));     // and on again afterwards

  // A program that is not there: a message says so, and the text is not changed.
  EnvVar missing("VISUAL", "/nonexistent/vanta-editor --wait");
  platform::UiLoop::Get().Post([this] { term->Feed("\r"); });
  EXPECT_EQ(term->EditText("Script", "x"), std::nullopt);
  EXPECT_TRUE(OutputHas("was not found"));
}

TEST_F(TerminalEditTest, WithoutAnEditorTheBuiltInOneEditsLines) {
  EnvVar visual("VISUAL", "");
  EnvVar editor("EDITOR", "");
  auto& loop = platform::UiLoop::Get();
  // Down to the second line, its end, a new line, typed text; Ctrl+S saves.
  loop.Post([this] { term->Feed("\x1b[B\x1b[F\r/echo three\x13"); });
  EXPECT_EQ(term->EditText("Script", "one\r\ntwo\r\n"), std::optional<std::string>("one\r\ntwo\r\n/echo three\r\n"));
  // Esc cancels.
  loop.Post([this] { term->Feed("changed"); });
  loop.Post([this] { term->Feed("\x1b"); });
  EXPECT_EQ(term->EditText("Script", "one"), std::nullopt);
}

TEST(StdioEditTest, TheEditorRunsOnlyWithATerminalOnStandardInput) {
  test::TempDir work;
  EnvVar visual("VISUAL", "sh -c 'printf \"/echo hi\\n\" > \"$1\"' sh");
  test::Pty pty;
  {
    // Standard input is not a terminal (a pipe): nothing runs.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    auto fe = MakeStdio(pty.slave());
    EXPECT_EQ(fe->EditText("Script", "old"), std::nullopt);
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
  }
  {
    // On a terminal the editor runs.
    const int saved = dup(STDIN_FILENO);
    dup2(pty.slave(), STDIN_FILENO);
    auto fe = MakeStdio(pty.slave());
    EXPECT_EQ(fe->EditText("Script", "old"), std::optional<std::string>("/echo hi\r\n"));
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
}

}  // namespace
}  // namespace vanta::ui
