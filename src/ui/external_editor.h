// The user's own editor for a text of many lines: "$VISUAL", else "$EDITOR", run on a private
// temporary file with the terminal handed to it. Both terminal front ends use it; the terminal
// front end ends its screen first and serves the user-interface loop while the editor runs.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::ui {

// The longest text read back from the editor's file.
inline constexpr std::size_t kMaxEditedText = 4u << 20;

// A command line split into words the way a shell splits a simple one, without running a shell:
// blanks separate words, '...' keeps everything, "..." keeps everything but \" and \\, and a
// backslash outside quotes takes the next character as it is. No expansion of any kind.
std::vector<std::string> SplitCommandWords(std::string_view line);

// The editor command: "$VISUAL" when it holds a word, else "$EDITOR"; empty when neither does.
// `variable` receives the name of the variable used.
std::vector<std::string> UserEditorCommand(std::string* variable = nullptr);

struct ExternalEdit {
  bool ok = false;
  std::string text;     // ok: the text as the editor left it, lines joined with CR LF
  std::string message;  // !ok: why, for the user
};

// Writes `text` to a new temporary file (mode 0600, in $TMPDIR or /tmp), runs `argv` with the file's
// path added on the terminal `in_fd`/`out_fd`, and reads the file back (at most kMaxEditedText).
// While the editor runs this process ignores SIGINT and SIGQUIT (the terminal sends them to the
// editor, which gets them with their default handling), an editor stopped by Ctrl+Z is continued,
// and `serve` is called about every 50 ms (null: the call just waits). The file is removed in all
// cases. A missing program, a failed start, an exit status other than 0 or a file grown too large
// give !ok with the reason.
ExternalEdit RunExternalEditor(const std::vector<std::string>& argv, std::string_view text, int in_fd, int out_fd,
                               const std::function<void()>& serve);

}  // namespace vanta::ui
