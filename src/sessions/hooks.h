// Points where the window table and the connection code hand work to subsystems that are built on
// top of them (logging, command lines, line dispatch). Special occasions go to the listeners of
// core/special_occasions.h instead.
// Each hook has a harmless default; the owning subsystem installs its implementation at start-up,
// before any worker thread exists, and never changes it afterwards.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/listener_list.h"

namespace vanta::sessions {

struct WindowSlot;
struct ServerSession;

struct Hooks {
  // Automatic logging at window creation for the window's kind.
  std::function<void(int window)> start_auto_logging;
  // Writes "[Log file closed]\r\n" to the window's log when its log is open.
  std::function<void(int window)> log_closed;
  // Executes a line in a window as typed input ("/reconnect host").
  std::function<void(int window, std::string_view line)> execute_line;
  // Dispatches one complete server line (with its line end) received by a server window.
  std::function<void(int server_window, std::string_view line)> dispatch_line;
};

// The installed hooks (defaults until a subsystem replaces them).
Hooks& GetHooks();

// Listeners asked to start the ident responder for a connection just made (IPv6 flag, e-mail
// address), while "General"/"AutoIdent" is on. Called on the connection thread before registration.
using IdentListeners = core::ListenerList<void(bool ipv6, std::string_view email)>;
IdentListeners& StartIdent();

}  // namespace vanta::sessions
