// The DCC command words and the plug-in words, until their subsystems exist.
//
// The short DCC words are command lines of "/dcc" and stay so: "/chat nick" runs "/dcc nick chat",
// "/send nick file" runs "/dcc nick send file", and so on. The DCC command proper ("/dcc ", "/icc ",
// "/dcc4 ", "/icc4 ", "/dcc6 ", "/icc6 "), the words that act on DCC chat windows ("/dccmsg ",
// "/dcclink ", "/dccunlink "), "/tchat " with a port and "/xchat "'s controls say in the window that
// DCC is not available yet, and "/loadplugins", "/unloadplugins" say the same of plug-ins: such a line
// never goes to the server as a raw line.
//
// This is the one place these words are bound. The DCC subsystem binds its own handlers for the
// proper words (BindCommand replaces a binding) and drops them from here; the rewrites can stay.
#pragma once
#include <string>
#include <string_view>

namespace vanta::commands {

// The "/dcc" line a short DCC word stands for ("/chat bob\r\n" -> "/dcc bob chat\r\n"); "" when the
// line is no such word or lacks its nick.
std::string DccRewrite(std::string_view line);

void InstallDccWords();

}  // namespace vanta::commands
