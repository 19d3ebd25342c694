// The event engine in the program: special events run with their windows and argument strings,
// alarms run once a minute for every server window, and the user timers of "/timer" count their
// repetitions, on the loop's timers driven by a test clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <fstream>
#include <thread>

#include "commands/execute_line.h"
#include "commands/run_command.h"
#include "config/file_set.h"
#include "config/options.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "script/host.h"
#include "script/program_host.h"
#include "script/records.h"
#include "script/special_events.h"
#include "script/state.h"
#include "script/timed_events.h"
#include "script/user_timers.h"
#include "text/escapes.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"

namespace vanta::script {
namespace {

using sessions::WindowTable;

class EventEngine : public test::CoreTest {
 protected:
  void SetUp() override {
    clock = std::make_unique<platform::FakeClock>(100000);
    CoreTest::SetUp();
    SetPref("MoreOptions", "FloodDelay", "0");
    config::ResetOptionsToDefaults();
    InstallProgramHost();
    InstallRecordCommands();
    InstallSpecialEvents();
    commands::BindCommand("/timer", TimerCommand);
  }
  void TearDown() override {
    WaitForThreads();
    clock.reset();
    CoreTest::TearDown();
    for (const char* w : {"/timer", "/_alias ", "/_event ", "/_alarm ", "/_spevent "}) commands::BindCommand(w, nullptr);
    InstallHost(nullptr);
    for (int fd : wires) close(fd);
  }

  // A server window whose connection is one end of a socket pair; the test reads the other end.
  int ConnectedServer(const std::string& host) {
    const int n = MakeServerWindow(host, 6667, "me");
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    WindowTable::Get().Session(n)->ExchangeSocket(platform::net::Socket::Adopt(sv[0]));
    WindowTable::Get().Session(n)->connected.store(1);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    wires.push_back(sv[1]);
    wire_of[n] = sv[1];
    return n;
  }
  // Lines that reached server window n's server since the last call.
  std::vector<std::string> Sent(int n) {
    std::string& got = received[n];
    char buf[65536];
    for (;;) {
      const ssize_t r = read(wire_of[n], buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    std::vector<std::string> lines;
    for (std::size_t pos; (pos = got.find("\r\n")) != std::string::npos; got.erase(0, pos + 2))
      lines.push_back(got.substr(0, pos));
    return lines;
  }
  // Lets the test clock run on by ms, a step at a time, serving the loop after each step.
  void Advance(uint32_t ms, uint32_t step = 1000) {
    while (ms > 0) {
      const uint32_t now = std::min(ms, step);
      clock->Advance(now);
      ms -= now;
      for (int i = 0; i < 3; ++i) platform::UiLoop::Get().RunOnce(0);
    }
  }
  // Serves the loop until the threads the test started have ended (real time: the clock is fake).
  void WaitForThreads() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::RunningThreads() > 0 && std::chrono::steady_clock::now() < until)
      platform::UiLoop::Get().RunOnce(5);
  }
  void WriteScript(const std::string& file, const std::string& text) {
    platform::EnsureDir(platform::ProgramDir() + "/SCRIPTS");
    std::ofstream(platform::ProgramDir() + "/SCRIPTS/" + file + ".txt", std::ios::binary) << text;
  }
  // A special event that keeps what it saw in a macro: the window it ran in, the window $channel
  // names, and its argument string.
  void Capture(const std::string& occasion, const std::string& macro, const std::string& more = "") {
    WriteScript("K" + occasion, "/define " + macro + " $servernumber|$channel|$0*\r\n" + more);
  }
  // A macro's value as a line using it reads it (it is kept with its escapes), "(none)" when not
  // defined. The macros are then cleared: a macro's name in a line is replaced by its value, so a
  // script could not define one of the same name again.
  static std::string Macro(const std::string& name, bool clear = true) {
    std::string value = "(none)";
    for (const auto& m : GlobalMacros())
      if (m.name == name) value = text::DecodeHexEscapes(m.value);
    if (clear) ClearGlobalMacros();
    return value;
  }
  void Type(int window, const std::string& line) { commands::TypeInput(window, line); }
  // Whether a line containing needle was shown (in the window of that name when given). Lines are
  // shown at once on this thread: nothing to wait for (and with the test clock, a wait would not end).
  bool ShownIn(const std::string& needle, const std::string& window = "") const {
    for (const auto& l : Shown(needle))
      if (window.empty() || l.window_name == window) return true;
    return false;
  }
  int ShownCount(const std::string& needle) const { return static_cast<int>(Shown(needle).size()); }

  std::unique_ptr<platform::FakeClock> clock;
  std::vector<int> wires;
  std::map<int, int> wire_of;
  std::map<int, std::string> received;
};

TEST_F(EventEngine, SpecialEventsSeeTheirWindowsAndArgumentStrings) {
  Capture("BeforeConnect", "bc");
  Capture("OnWindowCreate", "wc");
  Capture("OnWindowDestroy", "wd");
  Capture("OnDisconnect", "dc");
  Capture("Timer30Seconds", "t$servernumber");
  const int server = ConnectedServer("irc.test");
  EXPECT_EQ(GlobalMacros().size(), 2u);
  EXPECT_EQ(Macro("bc", false), "0||irc.test");
  EXPECT_EQ(Macro("wc"), "0||0 1");
  const int channel = MakeWindow("#chan", sessions::kChannelWindow, server);
  EXPECT_EQ(Macro("wc"), "0||1 2") << AllShown();  // in the owning server window: number and kind
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  EXPECT_EQ(Macro("wc"), "0||2 3");
  WindowTable::Get().Close(query, true);
  EXPECT_EQ(Macro("wd"), "0||2 3");

  // Every 30 seconds, in each server window, with an empty argument string.
  const int second = ConnectedServer("irc.other");
  EXPECT_EQ(Macro("t0"), "(none)");
  Advance(30 * 1000 + 1);
  const auto ticks = GlobalMacros();
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].name + "=" + ticks[0].value, "t0=0||");
  EXPECT_EQ(ticks[1].name + "=" + ticks[1].value, "t" + std::to_string(second) + "=" + std::to_string(second) + "||");
  ClearGlobalMacros();

  WindowTable::Get().Close(server, false);
  EXPECT_EQ(Macro("dc"), "0||");
  (void)channel;
}

TEST_F(EventEngine, OnInputSeesTheTypedLineAndALockKeepsItFromTheServer) {
  const int server = ConnectedServer("irc.test");
  const int channel = MakeWindow("#chan", sessions::kChannelWindow, server);
  Sent(server);  // the channel's MODE request
  Capture("OnInput", "in", "IF (\"$0\" == \"secret\")\r\n#lock\r\nENDIF\r\n");
  Type(channel, "hello there");
  EXPECT_EQ(Macro("in"), "0|#chan|hello there");  // the server window's context; $channel the window typed in
  Type(channel, "secret word");
  EXPECT_EQ(Macro("in"), "0|#chan|secret word");
  Advance(1);  // the send queue's turn
  EXPECT_EQ(Sent(server), std::vector<std::string>{"PRIVMSG #chan :hello there"});
}

TEST_F(EventEngine, AServerLineInTheArgumentStringStaysText) {
  const int server = ConnectedServer("irc.test");
  Capture("OnLogin", "lg");
  core::RaiseSpecial("OnLogin", server, ":srv 001 me :Welcome $me %strlen(\"x\")%\r\n");
  EXPECT_EQ(Macro("lg"), "0||:srv 001 me :Welcome $me %strlen(\"x\")%");
}

TEST_F(EventEngine, OnLoadLinesAreTheScriptFileAsItStands) {
  EXPECT_EQ(OnLoadLines(), "");
  WriteScript("KOnLoad", "/define a 1\r\n/define b $me\r\n");
  EXPECT_EQ(OnLoadLines(), "/define a 1\r\n/define b $me\r\n");
}

// ---- alarms

class Alarms : public EventEngine {
 protected:
  void SetUp() override {
    EventEngine::SetUp();
    SetTime(14, 12, 2026, 10, 30);
  }
  void SetTime(int day, int month, int year, int hour, int minute) {
    platform::LocalTime t;
    t.tm.tm_mday = day;
    t.tm.tm_mon = month - 1;
    t.tm.tm_year = year - 1900;
    t.tm.tm_hour = hour;
    t.tm.tm_min = minute;
    platform::SetLocalTimeSource([t] { return t; });
  }
  void Alarm(const std::string& name, const std::string& when, const std::string& line) {
    ASSERT_EQ(commands::RunCommand("/_alarm " + name + " " + when + " " + line + "\r\n", -1), 1);
  }
  // The lines each server window's server got within the next minute.
  std::map<int, std::vector<std::string>> NextMinute(const std::vector<int>& servers) {
    Advance(60 * 1000 + 1, 5000);
    WaitForThreads();
    std::map<int, std::vector<std::string>> out;
    for (int n : servers) out[n] = Sent(n);
    return out;
  }
};

TEST_F(Alarms, AnAlarmForAnyTimeRunsEveryMinuteOncePerServerWindow) {
  const int a = ConnectedServer("irc.a");
  const int b = ConnectedServer("irc.b");
  Alarm("every", "9999 9999 9999 9999 9999", "/raw EVERY $servernumber");
  using Lines = std::vector<std::string>;
  for (int minute = 30; minute < 33; ++minute) {
    SetTime(14, 12, 2026, 10, minute);
    auto got = NextMinute({a, b});
    EXPECT_EQ(got[a], Lines{"EVERY " + std::to_string(a)}) << minute;
    EXPECT_EQ(got[b], Lines{"EVERY " + std::to_string(b)}) << minute;
  }
  // "alarm.ini" is read at every check: a deleted alarm runs no more.
  Alarm("every", "9999 9999 9999 9999 9999", "");
  auto got = NextMinute({a, b});
  EXPECT_TRUE(got[a].empty());
  EXPECT_TRUE(got[b].empty());
}

TEST_F(Alarms, EachFieldIsTheLocalTimeOr9999) {
  const int a = ConnectedServer("irc.a");
  struct Case {
    const char* fields;  // day month year hour minute, at 14.12.2026 10:30
    bool runs;
  };
  const Case cases[] = {
      {"14 12 2026 10 30", true},          {"9999 9999 9999 9999 30", true},
      {"9999 12 9999 9999 9999", true},    {"14 12 2026 10 31", false},
      {"9999 9999 2025 9999 9999", false}, {"15 9999 9999 9999 9999", false},
      {"9999 1 9999 9999 9999", false},    {"9999 9999 9999 0 30", false},
      {"0 0 0 0 0", false},
  };
  for (const Case& c : cases) {
    Alarm("at", c.fields, "/raw AT $servernumber");
    auto got = NextMinute({a});
    EXPECT_EQ(got[a], c.runs ? std::vector<std::string>{"AT " + std::to_string(a)} : std::vector<std::string>{})
        << c.fields;
    Alarm("at", c.fields, "");
  }
}

TEST_F(Alarms, AWindowMadeLaterChecksFromItsOwnCreation) {
  const int a = ConnectedServer("irc.a");
  Alarm("every", "9999 9999 9999 9999 9999", "/raw EVERY $servernumber");
  Advance(30 * 1000);
  const int b = ConnectedServer("irc.b");
  Advance(30 * 1000 + 1);
  WaitForThreads();
  EXPECT_EQ(Sent(a), std::vector<std::string>{"EVERY " + std::to_string(a)});
  EXPECT_TRUE(Sent(b).empty());
  Advance(30 * 1000);
  WaitForThreads();
  EXPECT_TRUE(Sent(a).empty());
  EXPECT_EQ(Sent(b), std::vector<std::string>{"EVERY " + std::to_string(b)});
  // Each check started one thread per due alarm; all of them have ended.
  EXPECT_EQ(platform::RunningThreads(), 0);
  EXPECT_EQ(CheckAlarms(-1), 0);
}

// ---- user timers

class UserTimerTest : public EventEngine {
 protected:
  void SetUp() override {
    EventEngine::SetUp();
    server = ConnectedServer("irc.test");
    channel = MakeWindow("#chan", sessions::kChannelWindow, server);
    Sent(server);
  }
  void Timer(const std::string& rest) { Type(channel, "/timer" + rest); }
  const UserTimerInfo* Find(const std::string& name) {
    timers = UserTimers();
    for (const auto& t : timers)
      if (t.name == name) return &t;
    return nullptr;
  }
  int32_t Left(const std::string& name) {
    const UserTimerInfo* t = Find(name);
    return t ? t->repeats : INT32_MIN;  // INT32_MIN: the timer is gone
  }
  int server = -1, channel = -1;
  std::vector<UserTimerInfo> timers;
};

constexpr int32_t kGone = INT32_MIN;

TEST_F(UserTimerTest, ThreeRepetitionsTenSecondsApartAndOffStillCounts) {
  Timer(" t1 3 10 /say ! hi");
  EXPECT_TRUE(ShownIn("Timer started", "#chan"));
  Advance(10 * 1000);
  EXPECT_TRUE(Sent(server).empty());  // it fires once more than ten seconds have passed
  Advance(1);
  EXPECT_EQ(Sent(server), std::vector<std::string>{"PRIVMSG #chan :hi"});
  EXPECT_EQ(Left("t1"), 2);
  Timer(" t1");
  EXPECT_TRUE(ShownIn("Timer t1 ON : 2 repetitions left, every 10 seconds: /say ! hi", "#chan")) << AllShown();
  Timer(" t1 off");
  EXPECT_TRUE(ShownIn("Timer switched off", "#chan"));
  Advance(10 * 1000 + 1);
  EXPECT_TRUE(Sent(server).empty());
  EXPECT_EQ(Left("t1"), 1);
  Advance(10 * 1000 + 1);
  EXPECT_TRUE(Sent(server).empty());
  EXPECT_EQ(Left("t1"), kGone);  // ended at the same time as it would have switched on
  Timer(" t1 on");
  EXPECT_TRUE(ShownIn("No such timer", "#chan"));
  Advance(30 * 1000);
  EXPECT_TRUE(Sent(server).empty());
}

TEST_F(UserTimerTest, RepetitionsCountAsTheyWereGiven) {
  struct Case {
    const char* repeats;
    std::vector<int32_t> left;  // after each firing
    int said;
  };
  const Case cases[] = {
      {"1", {kGone}, 1},
      {"2", {1, kGone}, 2},
      {"0", {-1, -1, -1}, 3},  // 0 becomes -1 at the first firing: without end
      {"-1", {-1, -1, -1}, 3},
  };
  for (const Case& c : cases) {
    Timer(std::string(" *r ") + c.repeats + " 5 /say ! tick");
    ASSERT_NE(Find("*r"), nullptr) << c.repeats;
    int said = 0;
    for (int32_t left : c.left) {
      Advance(5 * 1000 + 1);
      said += static_cast<int>(Sent(server).size());
      EXPECT_EQ(Left("*r"), left) << c.repeats;
    }
    EXPECT_EQ(said, c.said) << c.repeats;
    Timer(" *r die");
    Advance(20 * 1000);
    EXPECT_TRUE(Sent(server).empty()) << c.repeats;
  }
  // Names starting with "*" say nothing.
  EXPECT_EQ(ShownCount("Timer"), 0) << AllShown();
}

TEST_F(UserTimerTest, EveryFormAnswersWithItsMessage) {
  struct Case {
    const char* line;
    const char* shown;  // "" when nothing is shown
  };
  const Case cases[] = {
      {" a 2 60 /say ! a", "Timer started"},
      {" a 2 60 /say ! again", "A timer with this name already exists"},
      {" A 1 1 /say ! case", "A timer with this name already exists"},
      {" b 1 60 /say ! b", "Timer started"},
      {" a off", "Timer switched off"},
      {" a on", "Timer switched on"},
      {" nope on", "No such timer"},
      {" nope", "No such timer"},
      {" a", "Timer a ON : 2 repetitions left, every 60 seconds: /say ! a"},
      {" b die", "Timer removed"},
      {" b die", "No such timer"},
      {" a sideways", ""},
      {" a 2 60", ""},
      {" *q 1 60 /say ! quiet", ""},
      {" *q off", ""},
      {" *q die", ""},
  };
  for (const Case& c : cases) {
    const std::size_t before = fe->lines().size();
    Timer(c.line);
    const auto shown = fe->lines();
    if (*c.shown == '\0') {
      EXPECT_EQ(shown.size(), before) << c.line << ": " << shown.back().text;
    } else {
      ASSERT_EQ(shown.size(), before + 1) << c.line;
      EXPECT_EQ(shown.back().text, c.shown) << c.line;
      EXPECT_EQ(shown.back().window, channel) << c.line;
    }
  }
  // "/timer" alone: every timer in use, in table order.
  Timer(" c 5 60 /say ! c");
  Timer(" a off");
  const std::size_t before = fe->lines().size();
  Timer("");
  ASSERT_EQ(fe->lines().size(), before + 2);
  EXPECT_EQ(fe->lines()[before].text, "Timer a OFF: 2 repetitions left, every 60 seconds: /say ! a");
  EXPECT_EQ(fe->lines()[before + 1].text, "Timer c ON : 5 repetitions left, every 60 seconds: /say ! c");
}

TEST_F(UserTimerTest, TheUnfindableNamesAndAFullTable) {
  // "!" is never found: each one is a new timer, and none can be addressed.
  Timer(" ! 1 60 /say ! x");
  Timer(" ! 1 60 /say ! x");
  EXPECT_EQ(UserTimers().size(), 2u);
  Timer(" ! die");
  EXPECT_TRUE(ShownIn("No such timer"));
  EXPECT_EQ(UserTimers().size(), 2u);
  for (int i = 2; i < kUserTimerCount; ++i) Timer(" *n" + std::to_string(i) + " 1 60 /say ! x");
  EXPECT_EQ(UserTimers().size(), static_cast<std::size_t>(kUserTimerCount));
  EXPECT_EQ(UserTimerTableFull(), 0u);
  const std::size_t before = fe->lines().size();
  Timer(" extra 1 60 /say ! x");  // the 101st: not made, nothing said, counted
  EXPECT_EQ(fe->lines().size(), before);
  EXPECT_EQ(Find("extra"), nullptr);
  EXPECT_EQ(UserTimerTableFull(), 1u);
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "Debug", "TimerTableFull", ""), "1");
  // Each runs on its own loop timer, 400 + its entry.
  for (const auto& t : UserTimers())
    EXPECT_TRUE(platform::UiLoop::Get().TimerActive(platform::kMainWindowTarget, kFirstUserTimer + t.index));
}

TEST_F(UserTimerTest, BadIntervalsAndATimerThatMakesTimers) {
  // An interval or a count that is no number, an interval below a second and a count below -1 make no
  // timer; the window says why, even for a quiet name.
  const struct {
    const char* line;
    const char* shown;
  } refused[] = {
      {" *zero 2 0 /say ! zero", "SECONDS must be a number of seconds, 1 or more (\"0\" given)"},
      {" *neg -5 -1 /say ! neg", "SECONDS must be a number of seconds, 1 or more (\"-1\" given)"},
      {" neg 1 -5 /say ! neg", "SECONDS must be a number of seconds, 1 or more (\"-5\" given)"},
      {" word 1 soon /say ! word", "SECONDS must be a number of seconds, 1 or more (\"soon\" given)"},
      {" *count -7 5 /say ! count", "REPEATS must be a number of repetitions, or 0 or -1 for without end (\"-7\" given)"},
      {" count x 5 /say ! count", "REPEATS must be a number of repetitions, or 0 or -1 for without end (\"x\" given)"},
  };
  for (const auto& c : refused) {
    const std::size_t before = fe->lines().size();
    Timer(c.line);
    EXPECT_TRUE(UserTimers().empty()) << c.line;
    ASSERT_EQ(fe->lines().size(), before + 1) << c.line;
    EXPECT_NE(fe->lines().back().text.find(c.shown), std::string::npos) << fe->lines().back().text;
    EXPECT_EQ(fe->lines().back().window, channel) << c.line;
  }
  Advance(10 * 1000);
  EXPECT_TRUE(Sent(server).empty());

  Timer(" *huge 1 99999999 /say ! huge");
  EXPECT_EQ(Find("*huge")->interval_ms, kLongestUserTimerMs);
  EXPECT_EQ(Find("*huge")->seconds, 99999999);
  Timer(" *huge die");

  // A timer whose command makes another timer each time it fires: the table fills up, and the
  // timer goes on finding it full.
  Timer(" *maker 0 1 /timer ! 1 1000 /say ! made");
  for (int i = 0; i < kUserTimerCount + 20; ++i) Advance(1001);
  EXPECT_EQ(UserTimers().size(), static_cast<std::size_t>(kUserTimerCount));
  EXPECT_GE(UserTimerTableFull(), 10u);
  // A timer that removes itself while it runs.
  Timer(" *maker die");
  Timer(" ! die");
  ResetUserTimersForTests();
  Timer(" *self 5 1 /timer *self die");
  Advance(1001);
  EXPECT_EQ(Find("*self"), nullptr);
}

TEST_F(UserTimerTest, ATimerRunsInItsOwnWindowWhereverTheNumbersGo) {
  const int query = MakeWindow("bob", sessions::kQueryWindow, server);
  Type(query, "/timer *q 3 1 /say ! to bob");
  Advance(1001);
  EXPECT_EQ(Sent(server), std::vector<std::string>{"PRIVMSG bob :to bob"});
  // The channel before it closes: the query is renumbered, and the timer still finds it.
  WindowTable::Get().Close(channel, true);
  Advance(1001);
  EXPECT_EQ(Sent(server), (std::vector<std::string>{"PART #chan", "PRIVMSG bob :to bob"}));
  // Its window gone, the timer says nothing but still counts down to its end.
  WindowTable::Get().Close(WindowTable::Get().FindByName("bob", server), true);
  EXPECT_EQ(Left("*q"), 1);
  Advance(1001);
  EXPECT_TRUE(Sent(server).empty());
  EXPECT_EQ(Left("*q"), kGone);
}

TEST_F(UserTimerTest, ScriptThreadsChangeTheTableInTheLoopsTurn) {
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([this, w, &done] {
      for (int i = 0; i < 10; ++i) {
        const std::string name = "*w" + std::to_string(w) + "_" + std::to_string(i);
        TimerCommand("/timer " + name + " 1 5 /say ! x\r\n", server, channel);
        TimerCommand("/timer " + name + (i % 2 ? " off" : " die") + "\r\n", server, channel);
      }
      done.fetch_add(1);
    });
  }
  PumpUntil([&] { return done.load() == 4; }, 10000);
  for (auto& t : workers) t.join();
  EXPECT_EQ(UserTimers().size(), 20u);
  for (const auto& t : UserTimers()) EXPECT_FALSE(t.active) << t.name;
}

}  // namespace
}  // namespace vanta::script
