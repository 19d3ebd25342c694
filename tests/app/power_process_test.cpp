// "OnPower" in the shipped program: with the system bus at a dbus-daemon of the test's own and a
// stand-in logind on it, a suspend and a resume run the special event's script in the server window
// with the power message's numbers; the suspend waits until the script has run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/ini.h"
#include "platform/paths.h"
#include "support/core_fixture.h"
#include "support/private_bus.h"
#include "support/scripted_server.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

// The child takes the bus address from its environment; the test's own stays as it was.
class SystemBusEnv {
 public:
  explicit SystemBusEnv(const std::string& address) {
    if (const char* old = ::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old, had_ = true;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SystemBusEnv() {
    if (had_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_.c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(PowerProcess, SuspendAndResumeRunOnPower) {
  PrivateBus bus;
  VANTA_REQUIRE_BUS(bus);
  FakeLogind logind(bus.address());
  ASSERT_TRUE(logind.ok());
  TempDir home;
  platform::EnsureDir(home.path() + "/SCRIPTS");
  std::ofstream(home.path() + "/SCRIPTS/KOnPower.txt", std::ios::binary) << "/addtext ! power $0 $1 $2\r\n";

  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  SystemBusEnv env(bus.address());
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "sleeper"},
                     home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(vanta.WaitOutput("Welcome to the ScriptedNet")) << vanta.output();
  ASSERT_TRUE(logind.Pump([&] { return logind.LockHeld(); })) << vanta.output();

  ASSERT_TRUE(logind.EmitPrepareForSleep(true));
  // The lock goes only after the script has shown its line.
  ASSERT_TRUE(logind.Pump([&] { return !logind.LockHeld(); })) << vanta.output();
  // (The server window is named after the server by now.)
  EXPECT_TRUE(vanta.WaitOutput("irc.scripted.test\tpower 536 4 0", 2s)) << vanta.output();
  ASSERT_TRUE(logind.EmitPrepareForSleep(false));
  EXPECT_TRUE(vanta.WaitOutput("irc.scripted.test\tpower 536 7 0")) << vanta.output();

  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  EXPECT_EQ(platform::ini::ReadString(home.path() + "/USERS/Administrator/pref.ini", "Debug", "PowerWatch"),
            "watching suspend and resume");
}

// Without a system bus the program runs as before and says in its preferences why "OnPower" will
// not come.
TEST(PowerProcess, WithoutABusTheProgramSaysSo) {
  TempDir home;
  SystemBusEnv env("unix:path=" + home.path() + "/no-bus-here");
  VantaProcess vanta({"--ui=stdio"}, home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(vanta.WaitOutput("/connect")) << vanta.output();
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  EXPECT_EQ(platform::ini::ReadString(home.path() + "/USERS/Administrator/pref.ini", "Debug", "PowerWatch"),
            "no system bus: OnPower is not raised");
}

}  // namespace
}  // namespace vanta::test
