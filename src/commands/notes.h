// The notes ("notebook.ini" of the profile): a list of named records (section "Contents" with
// "Num" and "Name1".., one section per note) whose text is the key "Note", its lines joined with
// the bytes FF FF.
#pragma once
#include <string>
#include <string_view>

namespace vanta::commands {

enum class NoteEdit {
  kCreated,
  kReplaced,
  kDeleted,
  kNotListed,    // an empty text for a note that does not exist: nothing changed
  kInvalidName,  // not a record name (or the list's own section "Contents")
  kWriteFailed,
};

// Creates or replaces note `name` with `text` (CR LF between lines; cut to what the file gives back
// whole); an empty text deletes the note and the later notes move up.
NoteEdit EditNote(std::string_view name, std::string_view text);

// The text of a note (CR LF between lines), "" when there is none.
std::string ReadNote(std::string_view name);

// "/_note " name text: token 1 the name, the rest from token 2 the text ("|||" is no line break
// here: a script gives its lines joined with CR LF). Without a name: not handled.
int NoteCommand(std::string_view line, int server_window, int context_window);

}  // namespace vanta::commands
