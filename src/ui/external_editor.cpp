/*
 * Lets the user edit text in their own editor, taken from $VISUAL or $EDITOR and split into words
 * by SplitCommandWords. RunExternalEditor writes the text with LF line ends to a new temporary
 * file and starts the editor with the file's path as its last argument. It waits for the editor,
 * calling serve meanwhile, and reads the file back with CR LF line ends. TempFile removes the file
 * on every return, and SIGINT and SIGQUIT are ignored in this process only while the editor runs.
 */
#include "ui/external_editor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/file_io.h"

// Passed to posix_spawnp so the editor inherits this process's environment.
extern char** environ;

namespace vanta::ui {

// Splits like a shell but without expansion. Blanks separate words, single quotes take everything
// literally up to the next one, and double quotes honour only \" and \\. Outside quotes, a
// backslash takes the next byte literally. Quoted pieces join their neighbours, so a'b c'"d" is
// the single word "ab cd", and '' alone gives an empty word. An unclosed quote runs to the end of
// the line, and a trailing lone backslash is kept.
std::vector<std::string> SplitCommandWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      const std::size_t stop = end == std::string_view::npos ? line.size() : end;
      word.append(line.substr(i + 1, stop - i - 1));
      // The outer ++i then steps past the closing quote.
      i = stop;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// VISUAL is tried first, and a variable that is unset or holds only blanks is skipped. The result
// is empty when neither gives a word, which RunExternalEditor reports as no editor set.
std::vector<std::string> UserEditorCommand(std::string* variable) {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    std::vector<std::string> words = SplitCommandWords(value);
    if (words.empty()) continue;
    if (variable) *variable = name;
    return words;
  }
  return {};
}

namespace {

// The text with every line end as CR LF.
std::string CrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  // Each LF, lone CR and CR LF becomes one CR LF: "a\rb\n" gives "a\r\nb\r\n".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// The text as an editor expects a file: LF line ends.
std::string Lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// SIGINT and SIGQUIT ignored for the life of the object, as a shell's system() does while its child
// has the terminal.
class IgnoreTerminalSignals {
 public:
  // The editor stays in this process's process group, because no new group is set. Ctrl+C typed
  // into the editor therefore also reaches this process, and would end it without this. The
  // destructor restores the previous dispositions.
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction old_int_ {}, old_quit_ {};
};

struct TempFile {
  std::string path;
  ~TempFile() {
    // The path is cleared when mkstemps fails, so the template name is never unlinked.
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

ExternalEdit RunExternalEditor(const std::vector<std::string>& argv, std::string_view text, int in_fd, int out_fd,
                               const std::function<void()>& serve) {
  ExternalEdit result;
  if (argv.empty()) {
    result.message = "No editor is set ($VISUAL or $EDITOR).";
    return result;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path.
  std::string dir = tmpdir && *tmpdir == '/' ? tmpdir : "/tmp";
  TempFile file;
  file.path = dir + "/vanta-edit-XXXXXX.txt";
  // The 4 keeps the ".txt" suffix while the XXXXXX is replaced.
  const int fd = ::mkstemps(file.path.data(), 4);  // a new file of mode 0600
  if (fd < 0) {
    file.path.clear();
    result.message = "Cannot make a temporary file in " + dir + ": " + std::strerror(errno);
    return result;
  }
  const bool written = platform::WriteAll(fd, Lf(text));
  ::close(fd);
  if (!written) {
    result.message = "Cannot write the temporary file " + file.path + ".";
    return result;
  }

  std::vector<std::string> words = argv;
  words.push_back(file.path);
  std::vector<char*> args;
  // args points into words, which must not change until posix_spawnp returns.
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A negative descriptor leaves the child with this process's own. Standard error follows out_fd.
  if (in_fd >= 0 && in_fd != STDIN_FILENO) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  if (out_fd >= 0 && out_fd != STDOUT_FILENO) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (out_fd >= 0 && out_fd != STDERR_FILENO) posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // These signals start at default handling with nothing blocked in the child, so the SIG_IGN set
  // below for SIGINT and SIGQUIT does not carry into the editor.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGCHLD, SIGWINCH}) sigaddset(&defaults, sig);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  IgnoreTerminalSignals ignore;
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    result.message = err == ENOENT ? "The editor \"" + argv[0] + "\" was not found."
                                   : "The editor \"" + argv[0] + "\" could not be started: " + std::strerror(err);
    return result;
  }
  int status = 0;
  for (;;) {
    // With serve, waitpid polls and serve runs between polls; without it, waitpid blocks.
    // WUNTRACED reports a stop, and EINTR is retried.
    const pid_t got = ::waitpid(pid, &status, serve ? WNOHANG | WUNTRACED : WUNTRACED);
    if (got < 0 && errno != EINTR) {
      result.message = std::string("Lost the editor: ") + std::strerror(errno);
      return result;
    }
    if (got == pid && WIFSTOPPED(status)) {
      ::kill(pid, SIGCONT);  // Ctrl+Z: this program keeps the terminal's job, so the editor goes on
      continue;
    }
    if (got == pid) break;
    if (serve) serve();
  }
  // A nonzero exit or a signal leaves ok false, so the caller keeps its own text.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.message = WIFEXITED(status) ? "The editor ended with status " + std::to_string(WEXITSTATUS(status)) +
                                             "; the text is not changed."
                                       : "The editor was ended by a signal; the text is not changed.";
    return result;
  }
  // The file is read back by path, so a file the editor replaced rather than rewrote is still
  // found. kMaxEditedText >> 20 states the limit in whole MiB.
  std::optional<std::string> bytes = platform::ReadRegularFile(file.path, kMaxEditedText);
  if (!bytes) {
    result.message = "The edited text cannot be read back (more than " + std::to_string(kMaxEditedText >> 20) +
                     " MiB, or the file is gone); the text is not changed.";
    return result;
  }
  result.ok = true;
  result.text = CrLf(*bytes);
  return result;
}

}  // namespace vanta::ui
