// The script editors: the aliases, the events, the special events and the alarms as pages the user
// edits (core/page.h). Each page lists its records with their flags, masks or times and the script
// text of the selected one; storing goes through the same code and lock as the record commands
// (script/records.h), so the list is marked changed and an alias saved in its editor works at the
// next line typed.
//
// A protected script (script/protect.h) is shown by its summary (author, whether a password is
// asked) and cannot be edited in a page: "/deprotect" with its key (and password) turns it back into
// plain text first. The page never asks for the password itself, so opening an editor never stops at
// a prompt.
//
// "/aliaseditor", "/eventeditor", "/speventeditor" and "/alarmeditor" open the pages. A front end
// without pages gets the list as text lines and the record commands that change it; a name after the
// word ("/aliaseditor /hi") shows that record's fields and script lines.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/page.h"
#include "script/records.h"

namespace vanta::script {

// The occasions of the special-event editor, in the order it lists them.
const std::vector<std::string_view>& SpecialOccasionNames();

// The editor of a kind of record.
std::shared_ptr<core::PageModel> MakeEditor(RecordKind kind);

// The four commands: open the editor (or show it as text) and return handled.
int EditorCommand(RecordKind kind, std::string_view line, int context_window);

// Binds "/aliaseditor", "/eventeditor", "/speventeditor" and "/alarmeditor" (start-up).
void InstallEditorCommands();

}  // namespace vanta::script
