// The commands that keep the user's own data about people and things: the user address book of a
// server window ("/setuserlevel ", "/setuserident ", "/setuserdomain ", "/setuserdata ",
// "/setuserstring " and its page, "/addressbook"), "/dns", the notes ("/_note "), the settings in
// memory ("/_set ") and the diagnostic dumps ("/debug ").
#pragma once
#include <memory>
#include <string_view>

#include "core/page.h"

namespace vanta::commands {

// "/setuser..." lines: token 1 the nick, then the command's own arguments. The nick's record in
// the address book of `server_window` is made when the nick is unknown, and written back at once.
// Returns handled; in a DCC chat window nothing happens.
int SetUserCommand(std::string_view line, int server_window, int context_window);

// The address book of a server window as a page: one record per user, with the user name, the
// host, the three level counters, the stored numbers and the text at the start of the text area
// editable. Works on the window's book by its stable id, so a renumbered window keeps its page.
std::shared_ptr<core::PageModel> MakeAddressBookPage(int server_window);

// Binds "/setuser...", "/addressbook", "/dns", "/_note ", "/_set " and "/debug " to the interpreter.
void InstallUserDataCommands();

}  // namespace vanta::commands
