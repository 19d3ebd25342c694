// The result views of a server window: dialogs the user opens with a command (whois, channel
// list, who, links, access, properties, ban and exception lists, silence list). While one is open
// the replies that feed it are consumed by it; otherwise they are shown as text. Opening asks the
// front end; a front end without views (stdio, headless) refuses, and no view is ever open there.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"

namespace vanta::dispatch {

using ResultView = core::FrontEnd::ResultView;

// Opens a view of the server window (any thread). `for_deny`: the whois view was opened to deny a
// user, so the end of the whois fills its ban-mask lists. False when the window is not a server
// window or the front end has no such view.
bool OpenView(int server_window, ResultView view, bool for_deny = false);
// Closes the view's feed: its replies are shown as text again.
void CloseView(int server_window, ResultView view);
bool ViewOpen(int server_window, ResultView view);
// Rows added since the channel-list or who view was last emptied.
int ViewRows(int server_window, ResultView view);

// A page that lists a view's replies itself (the ban list and properties pages) takes the view's
// feed instead of the front end: while it holds it, the rows and the end go to the sink. The calls
// come on the server's connection thread; a sink guards what it keeps and never blocks.
class ViewSink {
 public:
  virtual ~ViewSink() = default;
  virtual void Row(const std::vector<std::string>& columns) = 0;
  // The feed ended (the list is complete, or the server refused it): `title` says which.
  virtual void Ended(std::string_view title) = 0;
};
// Opens the feed of a view of the server window into `sink` (any thread), replacing any sink or
// front-end view that had it. False when the window is not a server window.
bool OpenViewFeed(int server_window, ResultView view, std::shared_ptr<ViewSink> sink);

}  // namespace vanta::dispatch
