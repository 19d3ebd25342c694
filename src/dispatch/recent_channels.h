// The recent-channels page of a server window: the channels opened last ("LastChannels" of the
// preferences, "Ch0" the newest), joined on that server with the page's "Join" action and removed
// from the list with Delete.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/page.h"

namespace vanta::dispatch {

// The channel names of the list, newest first, without the empty keys.
std::vector<std::string> RecentChannels();

// The page for server window `server_window` (the window is found again by its stable id at every
// action; one that is gone joins nothing).
std::shared_ptr<core::PageModel> MakeRecentChannelsPage(int server_window);

// Offers the page after a server's welcome (posted to the user-interface thread, so the connection
// thread never waits for the user); not when the list is empty. A front end without pages shows
// nothing.
void PostRecentChannelsPage(int server_window);

}  // namespace vanta::dispatch
