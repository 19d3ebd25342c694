// Lines per second through the whole dispatcher for a realistic channel flood (mostly channel
// messages, with joins, parts, mode changes, nick changes, quits and notices mixed in), without a
// socket and with a headless front end. Printed side by side with the parser alone and with a
// large channel, so the ratios are what to compare; absolute numbers depend on the machine.
#include <ftw.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "config/options.h"
#include "core/frontend.h"
#include "core/parsed_line.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "output/show_text.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using vanta::sessions::WindowTable;

// Holds the temporary directory made in main. It serves both as the program directory and as the
// tree that nftw removes at the end.
std::string g_home;

// A flood of `count` lines in channel #flood from `users` different nicks.
std::vector<std::string> Flood(int count, int users) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  // A fixed seed and a linear congruential step (dropping the low 8 bits) make every run build the
  // same flood.
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < count; ++i) {
    // The nick comes from a pool of `users` names, e.g. users = 50 gives user0 to user49. The host
    // number is drawn separately from 250 values.
    const std::string nick = "user" + std::to_string(next() % static_cast<unsigned>(users));
    const std::string prefix = ":" + nick + "!~" + nick + "@host-" + std::to_string(next() % 250) + ".example.net ";
    // kind sets the line mix in percent: 0–69 PRIVMSG, 70–75 JOIN, 76–81 PART, 82–86 MODE +v from
    // op, 87–90 NICK, 91–94 QUIT, 95–99 NOTICE.
    const unsigned kind = next() % 100;
    if (kind < 70)
      lines.push_back(prefix + "PRIVMSG #flood :message number " + std::to_string(i) + " with some ordinary words in it\r\n");
    else if (kind < 76)
      lines.push_back(prefix + "JOIN :#flood\r\n");
    else if (kind < 82)
      lines.push_back(prefix + "PART #flood :see you\r\n");
    else if (kind < 87)
      lines.push_back(":op!o@h MODE #flood +v " + nick + "\r\n");
    else if (kind < 91)
      lines.push_back(prefix + "NICK :" + nick + "_\r\n");
    else if (kind < 95)
      lines.push_back(prefix + "QUIT :Quit: leaving\r\n");
    else
      lines.push_back(prefix + "NOTICE #flood :a notice to the channel\r\n");
  }
  return lines;
}

// Window indices returned by WindowTable::Create, left at -1 until MakeWindows fills them.
struct Setup {
  int server = -1;
  int channel = -1;
};

Setup MakeWindows(int users) {
  // Clearing the table first lets DispatchRate run twice, with different channel sizes, from the
  // same empty state.
  WindowTable::Get().ResetForTests();
  vanta::sessions::CreateRequest r;
  r.name = "irc.bench";
  r.kind = vanta::sessions::kServerWindow;
  r.session = vanta::sessions::MakeSession("irc.bench", 6667, "me", "me@example.invalid", "Bench");
  Setup s;
  s.server = WindowTable::Get().Create(r);
  vanta::sessions::CreateRequest c;
  c.name = "#flood";
  c.kind = vanta::sessions::kChannelWindow;
  // The channel window is tied to the server window just created, so the server must be created
  // first.
  c.owning_server = s.server;
  c.joined = true;
  s.channel = WindowTable::Get().Create(c);
  std::vector<std::string> nicks;
  // Every tenth nick is listed with "@" (user0, user10, …), so a channel of 50 has 5 operators.
  for (int i = 0; i < users; ++i) nicks.push_back((i % 10 == 0 ? "@user" : "user") + std::to_string(i));
  vanta::dispatch::NickListReplace(s.channel, nicks);
  return s;
}

double DispatchRate(const std::vector<std::string>& lines, int users) {
  const Setup s = MakeWindows(users);
  const auto start = Clock::now();
  // Only the Dispatch loop is timed; window setup happens before the clock starts.
  for (const auto& l : lines) vanta::dispatch::Dispatch(s.server, l);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Queued UI work is drained after the timer stops, so it does not count toward the rate.
  vanta::platform::UiLoop::Get().RunOnce(0);
  return seconds > 0 ? static_cast<double>(lines.size()) / seconds : 0;
}

double ParseRate(const std::vector<std::string>& lines) {
  vanta::core::ParsedLine p;
  long sum = 0;
  const auto start = Clock::now();
  for (int round = 0; round < 10; ++round)
    for (const auto& l : lines) sum += vanta::core::ParseLine(l, &p);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("(parsed %ld)\n", sum);
  // Ten rounds over the lines, so 50000 lines give 500000 parses in the rate.
  return seconds > 0 ? 10.0 * static_cast<double>(lines.size()) / seconds : 0;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/vanta-bench-dispatch-XXXXXX";
  if (const char* d = mkdtemp(tmpl)) g_home = d;
  vanta::platform::SetProgramDir(g_home);
  // Profile, options, front end, display port, UI loop binding and dispatcher are all set up
  // before any line is parsed or dispatched.
  vanta::config::SetProfileName("Administrator");
  vanta::config::ResetOptionsToDefaults();
  vanta::core::Install(vanta::core::MakeHeadless());
  vanta::output::InstallDisplayPort();
  vanta::platform::UiLoop::Get().BindToCurrentThread();
  vanta::dispatch::InstallDispatcher();

  // Both floods have 50000 lines and differ only in nick count, so the large/small ratio reflects
  // channel size.
  const std::vector<std::string> small_flood = Flood(50000, 50);
  const std::vector<std::string> large_flood = Flood(50000, 2000);
  const double parse = ParseRate(small_flood);
  const double small = DispatchRate(small_flood, 50);
  const double large = DispatchRate(large_flood, 2000);
  std::printf("parser alone:                    %12.0f lines/s\n", parse);
  std::printf("dispatcher, channel of 50:       %12.0f lines/s  (%.1f%% of the parser)\n", small, 100.0 * small / parse);
  std::printf("dispatcher, channel of 2000:     %12.0f lines/s  (%.2f x the small channel)\n", large, large / small);

  // Windows are released before their directory tree is deleted.
  WindowTable::Get().ResetForTests();
  // FTW_DEPTH visits a directory's contents before the directory itself, so remove empties each
  // folder before deleting it. FTW_PHYS does not follow symlinks, and 16 caps the open
  // descriptors.
  nftw(g_home.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return ::remove(f); }, 16,
       FTW_DEPTH | FTW_PHYS);
  return 0;
}
