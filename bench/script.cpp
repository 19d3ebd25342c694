// The script interpreter against Tcl, side by side in one run:
//   1. a FOR loop of 1,000,000 passes whose body is "t = i % 7" and "s += t" (integers), against
//      tclsh running the same loop at global scope and inside a proc;
//   2. 200,000 string appends: the language's strcat against Tcl's append (the language's values stop
//      at 5009 bytes and a call's argument at 2000, so both sides also run the loop with the string
//      emptied every 1000 appends);
//   3. the start-up cost of RunScript: a three-line script run 100,000 times;
//   4. 100,000 gettok( calls taking token 25 of a 50-token string, against Tcl's lindex of split;
//   5. 100,000 sprintf( calls of a format with a text, an integer and a fixed-point number, against
//      Tcl's format.
//   6. a typed alias with a three-line script: FindScript and RunScript, and the whole ExpandAlias
//      (the alias list, the file, the run), against RunScript of the same text alone; the file is read
//      from disk once.
// Rows 4 and 5 run each call as one assignment in a FOR loop; Tcl runs the same loop at global scope
// and inside a proc.
// The loop also runs with every statement read from its text (no cached programs), for comparison.
// Build with the release preset; `bench_script [--quick]` prints times and ratios.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "script/aliases.h"
#include "script/files.h"
#include "script/host.h"
#include "script/interpreter.h"
#include "script/records.h"
#include "script/variables.h"

namespace {

using namespace vanta::script;
using Clock = std::chrono::steady_clock;

// One channel window on one server; every line goes nowhere.
class BenchHost final : public QuietHost {
 public:
  BenchHost() : QuietHost("/tmp", "irc.bench", "#bench") {}
  std::shared_ptr<StaticStore> Statics(int) override { return statics_; }
  void ExecuteTyped(int, std::string_view line) override { typed_ += line.size(); }
  bool SendToServer(int, std::string_view) override { return true; }
  void Show(int, std::string_view text, Colour) override { fprintf(stderr, "shown: %.*s\n", int(text.size()), text.data()); }
  std::string Message(int n, std::initializer_list<MsgArg>) const override { return "message " + std::to_string(n); }
  std::string ProgramDir() const override { return dir; }

  std::string dir = "/tmp";

 private:
  std::shared_ptr<StaticStore> statics_ = std::make_shared<StaticStore>();
  std::size_t typed_ = 0;
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs a script in the channel; returns its seconds and its RETURN value.
double RunTimed(const std::string& script, std::string* result) {
  RunRequest r;
  r.window = 1;
  r.script = script;
  r.result = result;
  const auto t0 = Clock::now();
  RunScript(r);
  return Seconds(t0, Clock::now());
}

// Runs Tcl code that prints its own time in microseconds; -1 when tclsh is missing.
double TclSeconds(const std::string& body) {
  char path[] = "/tmp/vanta-bench-XXXXXX.tcl";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return -1;
  const std::string code = "set t0 [clock microseconds]\n" + body + "\nputs [expr {[clock microseconds] - $t0}]\n";
  if (write(fd, code.data(), code.size()) != static_cast<ssize_t>(code.size())) {
    close(fd);
    unlink(path);
    return -1;
  }
  close(fd);
  const std::string command = "tclsh " + std::string(path) + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  double us = -1;
  if (p) {
    char line[64] = {0};
    if (fgets(line, sizeof line, p)) us = atof(line);
    if (pclose(p) != 0) us = -1;
  }
  unlink(path);
  return us < 0 ? -1 : us / 1e6;
}

void Row(const char* what, double ours, double tcl) {
  if (tcl > 0) printf("%-44s %9.3f s   tclsh %9.3f s   ratio %6.2f\n", what, ours, tcl, ours / tcl);
  else printf("%-44s %9.3f s   tclsh        n/a\n", what, ours);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
  const int passes = quick ? 100000 : 1000000;
  const int appends = quick ? 20000 : 200000;
  auto host = std::make_shared<BenchHost>();
  InstallHost(host);

  // 1. The FOR loop.
  const std::string n = std::to_string(passes);
  std::string result;
  const double ours = RunTimed(
      "int i = 0\nint s = 0\nint t = 0\nFOR (i = 0; i < " + n + "; i++)\nt = i % 7\ns += t\nENDFOR\nRETURN s", &result);
  const std::string loop = "for {set i 0} {$i < " + n + "} {incr i} { set t [expr {$i % 7}]; incr s $t }";
  const double tcl_global = TclSeconds("set s 0; " + loop);
  const double tcl_proc = TclSeconds("proc p {} { set s 0; " + loop + "; return $s }; p");
  UseCompiledStatements(false);
  std::string text_result;
  const double text_only = RunTimed(
      "int i = 0\nint s = 0\nint t = 0\nFOR (i = 0; i < " + n + "; i++)\nt = i % 7\ns += t\nENDFOR\nRETURN s",
      &text_result);
  UseCompiledStatements(true);
  printf("FOR loop of %d passes (sum %s, read from the text every time: %s)\n", passes, result.c_str(),
         text_result.c_str());
  Row("  against Tcl at global scope", ours, tcl_global);
  Row("  against Tcl inside a proc", ours, tcl_proc);
  Row("  every statement read from its text, global Tcl", text_only, tcl_global);

  // 2. String appends.
  const std::string a = std::to_string(appends);
  const double ours_reset = RunTimed("string s = \"\"\nint i = 0\nFOR (i = 0; i < " + a +
                                         "; i++)\ns = strcat(s, \"x\")\nIF (i % 1000 == 999)\ns = \"\"\nENDIF\nENDFOR",
                                     nullptr);
  const double tcl_append = TclSeconds("set s {}; for {set i 0} {$i < " + a + "} {incr i} { append s x }");
  const double tcl_reset = TclSeconds("set s {}; for {set i 0} {$i < " + a +
                                      "} {incr i} { append s x; if {$i % 1000 == 999} { set s {} } }");
  printf("%d string appends\n", appends);
  Row("  emptied every 1000, against the same in Tcl", ours_reset, tcl_reset);
  Row("  against Tcl's append of one long string", ours_reset, tcl_append);

  // 3. Start-up cost of a short run.
  const int runs = quick ? 10000 : 100000;
  const std::string three = "int x = 1\nx += 2\n/say %x%";
  const auto t0 = Clock::now();
  for (int k = 0; k < runs; ++k) {
    RunRequest r;
    r.window = 1;
    r.script = three;
    r.arguments = ":nick!user@host PRIVMSG #bench :hello there";
    RunScript(r);
  }
  const double per_run = Seconds(t0, Clock::now()) / runs;
  printf("RunScript of a three-line script: %.2f us per run\n", per_run * 1e6);

  // 4. gettok( against lindex/split.
  const int calls = quick ? 10000 : 100000;
  const std::string c = std::to_string(calls);
  std::string tokens;
  for (int k = 1; k <= 50; ++k) tokens += (k > 1 ? " tok" : "tok") + std::to_string(k);
  std::string token;
  const double ours_gettok = RunTimed("string s = \"" + tokens + "\"\nstring t = \"\"\nint i = 0\nFOR (i = 0; i < " + c +
                                          "; i++)\nt = gettok(s, 25, 32)\nENDFOR\nRETURN t",
                                      &token);
  const std::string tcl_tokens = "set s {" + tokens + "}; for {set i 0} {$i < " + c +
                                 "} {incr i} { set t [lindex [split $s { }] 24] }";
  const double tcl_gettok = TclSeconds(tcl_tokens);
  const double tcl_gettok_proc = TclSeconds("proc p {} { " + tcl_tokens + "; return $t }; p");
  printf("%d gettok( calls on a 50-token string (token 25 is %s)\n", calls, token.c_str());
  Row("  against lindex [split] at global scope", ours_gettok, tcl_gettok);
  Row("  against lindex [split] inside a proc", ours_gettok, tcl_gettok_proc);

  // 5. sprintf( against format.
  std::string formatted;
  const double ours_sprintf =
      RunTimed("string t = \"\"\nint i = 0\nFOR (i = 0; i < " + c +
                   "; i++)\nt = sprintf(\"%s has %d items (%5.2f%%)\", \"bob\", i, 3)\nENDFOR\nRETURN t",
               &formatted);
  const std::string tcl_format =
      "for {set i 0} {$i < " + c + "} {incr i} { set t [format {%s has %d items (%5.2f%%)} bob $i 3] }";
  const double tcl_sprintf = TclSeconds(tcl_format);
  const double tcl_sprintf_proc = TclSeconds("proc p {} { " + tcl_format + "; return $t }; p");
  printf("%d sprintf( calls (the last gave \"%s\")\n", calls, formatted.c_str());
  Row("  against Tcl's format at global scope", ours_sprintf, tcl_sprintf);
  Row("  against Tcl's format inside a proc", ours_sprintf, tcl_sprintf_proc);

  // 6. A typed alias: its file found, its script run.
  char home[] = "/tmp/vanta-bench-alias-XXXXXX";
  if (mkdtemp(home)) {
    host->dir = home;
    vanta::platform::SetProgramDir(home);
    RecordCommandHandler("/_alias /three 0 0 int x = 1|||x += $1|||/say %x% $channel\r\n", -1, 1);
    // The file's time must be old enough to be trusted.
    const std::string file = ScriptPath("/three", kAliasScript);
    const std::string touch = "touch -d '1 hour ago' '" + file + "'";
    if (system(touch.c_str()) != 0) fprintf(stderr, "touch failed\n");
    // The alias's script run in the channel, as the alias step runs it.
    auto run_three = [](const std::string& text) {
      RunRequest r;
      r.window = 0;
      r.script = text;
      r.arguments = "/three 2";
      r.channel_window = 1;
      RunScript(r);
    };
    const uint64_t reads = ScriptFileReads();
    const auto f0 = Clock::now();
    for (int k = 0; k < runs; ++k) {
      std::string text;
      FindScript(&text, "/three", kAliasScript);
      run_three(text);
    }
    const double per_find_run = Seconds(f0, Clock::now()) / runs;
    const auto e0 = Clock::now();
    for (int k = 0; k < runs; ++k) {
      std::string line = "/three 2\r\n";
      ExpandAlias(line, 0);
    }
    const double per_expand = Seconds(e0, Clock::now()) / runs;
    std::string text;
    FindScript(&text, "/three", kAliasScript);
    const auto r0 = Clock::now();
    for (int k = 0; k < runs; ++k) run_three(text);
    const double per_run_only = Seconds(r0, Clock::now()) / runs;
    printf("A three-line alias, %d runs (script file read from disk %llu times)\n", runs,
           static_cast<unsigned long long>(ScriptFileReads() - reads));
    printf("  FindScript + RunScript  %8.2f us per run   RunScript alone %8.2f us   ratio %5.2f\n", per_find_run * 1e6,
           per_run_only * 1e6, per_find_run / per_run_only);
    printf("  ExpandAlias             %8.2f us per run   RunScript alone %8.2f us   ratio %5.2f\n", per_expand * 1e6,
           per_run_only * 1e6, per_expand / per_run_only);
    const std::string clean = "rm -rf '" + std::string(home) + "'";
    if (system(clean.c_str()) != 0) fprintf(stderr, "clean-up failed\n");
  }
  InstallHost(nullptr);
  return 0;
}
