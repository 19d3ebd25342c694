// A D-Bus message bus of the test's own (dbus-daemon from Debian, on a socket in a temporary
// folder), and a stand-in for systemd-logind on it: the test owns "org.freedesktop.login1",
// answers "Inhibit" with a pipe whose other end it keeps (so it sees when the lock is let go) and
// sends "PrepareForSleep" as logind does around a suspend.
//
//   PrivateBus bus;
//   VANTA_REQUIRE_BUS(bus);                  // skips when dbus-daemon is not installed
//   FakeLogind logind(bus.address());
//   logind.Pump([&] { return logind.inhibit_calls() == 1; });
//   logind.EmitPrepareForSleep(true);
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <functional>
#include <string>

#include "support/core_fixture.h"

namespace vanta::test {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  // "unix:path=..."; what DBUS_SYSTEM_BUS_ADDRESS would hold.
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
  std::string error_;
};

#define VANTA_REQUIRE_BUS(bus)                                  \
  do {                                                          \
    if (!(bus).ok()) GTEST_SKIP() << (bus).error();             \
  } while (0)

// The test's logind. Every call runs on the test's thread; the bus is served only inside Pump.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address);
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  bool ok() const { return bus_ != nullptr; }
  // Serves the bus until pred() holds or timeout_ms passed; returns pred().
  bool Pump(const std::function<bool()>& pred, int timeout_ms = 5000);
  bool EmitPrepareForSleep(bool sleeping);
  // Sends a "PrepareForSleep" whose argument is a string, not a boolean.
  bool EmitMalformed();

  int inhibit_calls() const { return inhibit_calls_; }
  // The last lock handed out is held by somebody still (its pipe has a writer).
  bool LockHeld() const;

 private:
  static int OnInhibit(sd_bus_message* m, void* userdata, sd_bus_error* error);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* vtable_ = nullptr;
  int inhibit_calls_ = 0;
  int lock_read_ = -1;  // read end of the last lock's pipe
};

}  // namespace vanta::test
