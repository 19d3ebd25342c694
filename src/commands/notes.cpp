#include "commands/notes.h"

#include "commands/help.h"
#include "commands/outgoing.h"
#include "config/file_set.h"
#include "config/ini_store.h"
#include "config/status_colours.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

constexpr std::string_view kNotesFile = "notebook.ini";

// One note edit at a time: the look at the list and the change that follows are one step. Held
// across the INI writes (the store's own locks are taken under it), never across a call out.
platform::Mutex g_notes_mutex;

std::string NotesPath() { return config::FileSetPath(kNotesFile); }

}  // namespace

NoteEdit EditNote(std::string_view name, std::string_view text) {
  if (!config::ValidRecordName(name) || text::EqualsNoCase(name, "Contents")) return NoteEdit::kInvalidName;
  const std::string path = NotesPath();
  // The stored value must read back whole: the long-value buffer, less its NUL.
  std::string stored = config::EncodeLines(text);
  if (stored.size() > config::kLongValueCap - 1) stored.resize(config::kLongValueCap - 1);
  platform::MutexLock lock(g_notes_mutex);
  const bool listed = config::ListFind(path, name) != 0;
  if (stored.empty()) {
    if (!listed) return NoteEdit::kNotListed;
    return config::ListDelete(path, name) ? NoteEdit::kDeleted : NoteEdit::kWriteFailed;
  }
  if (!listed) {
    return config::ListAdd(path, name, {{"Note", stored}}) ? NoteEdit::kCreated : NoteEdit::kWriteFailed;
  }
  return platform::ini::WriteString(path, name, "Note", stored) ? NoteEdit::kReplaced : NoteEdit::kWriteFailed;
}

std::string ReadNote(std::string_view name) {
  return config::ReadMultiLine(NotesPath(), name, "Note");
}

int NoteCommand(std::string_view line, int server_window, int context_window) {
  const std::string name = text::TokenAt(line, 1);
  if (name.empty()) return ShowUsage("/_note", server_window, context_window);
  // The text runs to the end of the line, line breaks included.
  std::string rest;
  text::Token(line, 2, rest, true, true);
  const std::string_view note = text::StripLineEnd(rest);
  switch (EditNote(name, note)) {
    case NoteEdit::kInvalidName:
      Report(context_window, server_window, "/_note: not a note name: " + name, config::Colours().error);
      break;
    case NoteEdit::kWriteFailed:
      Report(context_window, server_window, "/_note: the notes file cannot be written", config::Colours().error);
      break;
    default: break;
  }
  return 1;
}

}  // namespace vanta::commands
