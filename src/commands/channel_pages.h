// The pages of a channel and of the own nick, and the commands that open them: "/control" (topic,
// modes, key and limit of a channel), "/banlist" (the channel's bans), "/prop" (the channel's IRCX
// properties), "/nickmode" (the own user modes), "/lastchannels" (the recent channels) and
// "/sendkey" (a secure query's key, asked for and then offered as "/secure" does).
//
// Each page reads what the client knows when it is shown and sends what the user changed through the
// send queue when it is saved; a page fed by replies (bans, properties) takes the result view's feed
// and asks the front end to read it again as the replies come. Where the front end has no pages the
// commands show the page as text lines and name the commands that change it.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "core/page.h"

namespace vanta::commands {

// What a channel's mode text (as the channel window keeps it: "ntkl secret 10", a leading "+"
// allowed) says: the letters without parameters, and the key and the limit ("" when not set).
struct ChannelModes {
  std::string letters;
  std::string key;
  std::string limit;
};
ChannelModes ParseChannelModes(std::string_view mode_text);

// The pages, for a channel window, or for a server window (nick modes). nullptr when the window is
// not of that kind.
std::shared_ptr<core::PageModel> MakeChannelControlPage(int channel_window);
std::shared_ptr<core::PageModel> MakeBanListPage(int channel_window);
std::shared_ptr<core::PageModel> MakePropertiesPage(int channel_window);
std::shared_ptr<core::PageModel> MakeNickModePage(int server_window);

// A page fed by replies asks its server for them again (the ban list, the properties); the page's
// records are emptied until they come. Nothing for other pages.
void RequestPageData(core::PageModel& page);

// Binds "/sendkey", "/nickmode", "/lastchannels", "/control", "/banlist" and "/prop".
void InstallChannelPageCommands();

}  // namespace vanta::commands
