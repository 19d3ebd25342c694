// The cost of the user's events on every server line: MatchEvents alone and the whole dispatcher
// with the event stage subscribed, side by side in one run, for the event lists bench/flood uses:
// the seeded event only, 50 events that match no flood line, and one event that matches every line
// and runs a three-line script. Ratios are what to compare; absolute numbers depend on the machine.
//
// Usage: bench_events [N [--no-script]]   (default 1000000 lines per figure; without the scripted row)
#include <ftw.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "config/options.h"
#include "core/frontend.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "output/show_text.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "script/events.h"
#include "script/program_host.h"
#include "script/records.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using vanta::sessions::WindowTable;

// Channel messages in #flood from 500 nicks, as bench/flood sends them.
std::vector<std::string> Flood(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  unsigned seed = 12345;
  // Same seed and generator as the dispatch bench, so the flood text repeats from run to run.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < count; ++i) {
    // The nicks come from user0 to user499, the same names main puts in the channel's nick list.
    const std::string nick = "user" + std::to_string(next() % 500u);
    lines.push_back(":" + nick + "!~" + nick + "@host-" + std::to_string(next() % 250) + ".example.net PRIVMSG #flood :message " +
                    std::to_string(i) + " with some ordinary words in it\r\n");
  }
  return lines;
}

// Runs one record command with CRLF appended. Any result other than 1 is reported on stderr, and
// the bench carries on.
void Event(const std::string& line) {
  if (vanta::script::RecordCommandHandler(line + "\r\n", -1, -1) != 1) std::fprintf(stderr, "failed: %s\n", line.c_str());
}

// Removes each recorded event by name with a "0 0 0" record.
void DeleteEvents() {
  for (const auto& r : vanta::script::Events()->records) Event("/_event " + r.name + " 0 0 0");
}

struct Rates {
  double match = 0;     // MatchEvents alone
  double dispatch = 0;  // the whole dispatcher with the event stage
};

Rates Measure(const std::vector<std::string>& lines, int server) {
  Rates r;
  // Sums MatchEvents' return values over the first loop; it is printed only when nonzero.
  int locked = 0;
  auto start = Clock::now();
  for (const auto& l : lines) locked += vanta::script::MatchEvents(l, server);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.match = seconds > 0 ? static_cast<double>(lines.size()) / seconds : 0;
  start = Clock::now();
  // The same lines go through the whole dispatcher, where the events listener installed in main
  // calls MatchEvents again for each line.
  for (const auto& l : lines) vanta::dispatch::Dispatch(server, l);
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.dispatch = seconds > 0 ? static_cast<double>(lines.size()) / seconds : 0;
  // Pending UI work is drained after both timed loops.
  vanta::platform::UiLoop::Get().RunOnce(0);
  if (locked != 0) std::printf("(%d lines locked)\n", locked);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument sets the line count for each figure; the default is 1000000.
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  char tmpl[] = "/tmp/vanta-bench-events-XXXXXX";
  const char* home = mkdtemp(tmpl);
  if (!home) return 1;
  vanta::platform::SetProgramDir(home);
  vanta::config::SetProfileName("Administrator");
  vanta::config::ResetOptionsToDefaults();
  vanta::config::LoadResourceLibrary();
  vanta::config::PrepareFileSet();
  vanta::core::Install(vanta::core::MakeHeadless());
  vanta::output::InstallDisplayPort();
  vanta::platform::UiLoop::Get().BindToCurrentThread();
  vanta::dispatch::InstallDispatcher();
  vanta::script::InstallProgramHost();
  vanta::script::InstallRecordCommands();
  // Subscribes the event stage: the listener reports a line as taken when MatchEvents returns 1.
  // This is what the dispatcher figure includes beyond plain dispatch.
  vanta::dispatch::Listeners().events.Add(
      [](int server, std::string_view line) { return vanta::script::MatchEvents(line, server) == 1; });

  vanta::sessions::CreateRequest r;
  r.name = "irc.bench";
  r.kind = vanta::sessions::kServerWindow;
  // The own nick is benchvs, which is also first in the channel's nick list below.
  r.session = vanta::sessions::MakeSession("irc.bench", 6667, "benchvs", "me@example.invalid", "Bench");
  const int server = WindowTable::Get().Create(r);
  vanta::sessions::CreateRequest c;
  c.name = "#flood";
  c.kind = vanta::sessions::kChannelWindow;
  c.owning_server = server;
  c.joined = true;
  const int channel = WindowTable::Get().Create(c);
  std::vector<std::string> nicks{"benchvs"};
  for (int i = 0; i < 500; ++i) nicks.push_back("user" + std::to_string(i));
  vanta::dispatch::NickListReplace(channel, nicks);

  const std::vector<std::string> lines = Flood(n);
  // The baseline row is measured before any events are added.
  const Rates seeded = Measure(lines, server);
  // Adds 50 events whose patterns name JOINs, other channels, the own nick or unseen text, so none
  // matches a flood line. Fields are separated by "|||".
  for (int i = 1; i <= 20; ++i) Event("/_event J" + std::to_string(i) + " 1 0 0 +* JOIN #chan" + std::to_string(i) + " *|||/raw NOTICE nobody :j");
  for (int i = 21; i <= 30; ++i) Event("/_event O" + std::to_string(i) + " 1 0 0 +* PRIVMSG #other" + std::to_string(i) + " *|||/raw NOTICE nobody :o");
  for (int i = 31; i <= 40; ++i) Event("/_event N" + std::to_string(i) + " 1 0 0 +* PRIVMSG $MyNick :*help" + std::to_string(i) + "*|||/raw NOTICE nobody :n");
  for (int i = 41; i <= 50; ++i) Event("/_event G" + std::to_string(i) + " 17 0 0 +*zzqx" + std::to_string(i) + "*|||-*refused*|||/raw NOTICE nobody :g");
  const Rates fifty = Measure(lines, server);
  // With --no-script as the second argument, only the first two figures are printed, on one line.
  if (argc > 2 && std::string(argv[2]) == "--no-script") {
    std::printf("seeded %.0f %.0f; 50 events %.0f %.0f\n", seeded.match, seeded.dispatch, fifty.match, fifty.dispatch);
    return 0;
  }
  DeleteEvents();
  // After every earlier event is removed, one event matches every PRIVMSG #flood line and runs a
  // three-statement script.
  Event("/_event ALL 1 0 0 +* PRIVMSG #flood *|||int n = 1|||n += 2|||n = n * 3");
  // The difference in EventScriptsStarted spans both timed loops of the Measure call.
  const uint64_t started = vanta::script::EventScriptsStarted();
  const Rates one = Measure(lines, server);
  const uint64_t runs = vanta::script::EventScriptsStarted() - started;

  std::printf("%d lines of channel messages; lines/s, and the ratio to the seeded event only\n", n);
  std::printf("%-44s %14s %8s %14s %8s\n", "events", "MatchEvents", "ratio", "dispatcher", "ratio");
  // Each ratio divides by the seeded row, e.g. 0.5 means half the seeded rate.
  auto row = [&](const char* what, const Rates& x) {
    std::printf("%-44s %14.0f %8.3f %14.0f %8.3f\n", what, x.match, x.match / seeded.match, x.dispatch,
                x.dispatch / seeded.dispatch);
  };
  row("the seeded event only", seeded);
  row("+ 50 events matching no line", fifty);
  row("one event matching every line, 3-line script", one);
  std::printf("(event scripts run: %llu)\n", static_cast<unsigned long long>(runs));

  // Windows are reset before the temporary home is removed depth-first.
  WindowTable::Get().ResetForTests();
  nftw(home, [](const char* f, const struct stat*, int, struct FTW*) { return ::remove(f); }, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
