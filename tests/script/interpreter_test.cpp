// The statement interpreter: scripts and the lines they type, say or send; the error of every code;
// limits; the process-wide state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "script/functions/family.h"
#include "script/interpreter.h"
#include "platform/threads.h"
#include "script/state.h"
#include "script_fixture.h"
#include "support/core_fixture.h"

namespace vanta::script::test {
namespace {

using Lines = std::vector<std::string>;

// Adds two shortcuts on top of ScriptTest, whose host and window numbers (channel, query, server)
// the tests use throughout: Run, which builds and runs a request, and Typed, which lists the typed
// lines without their window prefix.
class InterpreterTest : public ScriptTest {
 protected:
  // Returns what RunScript returns, which the tests compare with kLockDefault, kLockLocked and
  // kLockUnlocked. result, when given, receives what the script's RETURN produced. source decides
  // whether the argument text counts as someone else's (kForeign, the default) or the program's
  // own.
  int Run(const std::string& script, const std::string& args = "", int window = -2, std::string* result = nullptr,
          ArgumentSource source = ArgumentSource::kForeign) {
    RunRequest r;
    // -2 is the default sentinel for the fixture's channel because -1 already means something to
    // RunScript: run with no window. Any other number, valid or not, is passed on unchanged.
    r.window = window == -2 ? channel : window;
    r.script = script;
    r.arguments = args;
    r.source = source;
    r.result = result;
    return RunScript(r);
  }
  // The "/" lines typed in the channel, without the window number.
  Lines Typed() const {
    Lines out;
    // Entries are kept as "<window>:<line>" and only the text after the first colon is kept, so a
    // line that itself holds colons stays whole. An entry without a colon is kept entire: find
    // gives npos, and npos + 1 wraps to 0.
    for (const auto& t : host->typed()) out.push_back(t.substr(t.find(':') + 1));
    return out;
  }
};

// One table row. what names the case in failure messages; typed lists the "/" lines typed;
// executed lists lines handed on as "<window>:<text>"; errors lists the reported codes in order.
// The defaulted members let most rows give only the first three.
struct ScriptCase {
  const char* what;
  std::string script;
  Lines typed;
  Lines executed = {};
  std::vector<int> errors = {};
};

TEST_F(InterpreterTest, ScriptsTypeAndSayTheirLines) {
  // A worked row: "every operator" takes 6 through +4=10, -1=9, *2=18, /3=6, &7=6, |8=14, ^1=15,
  // <<2=60, >>1=30, ++ to 31, then -- twice to 29. In the "~=" row the 7 is dropped and the
  // complement of 0 is printed unsigned, 4294967295.
  const ScriptCase cases[] = {
      {"an IF runs its THEN part", "int x = 5\nIF (x == 5)\n/say yes\nELSE\n/say no\nENDIF", {"/say yes"}},
      {"and its ELSE part", "int x = 4\nIF (x == 5)\n/say yes\nELSE\n/say no\nENDIF\n/say end", {"/say no", "/say end"}},
      {"an undeclared name is no assignment: the line is said", "x = 5", {}, {"1:x = 5"}},
      {"%x = 5 declares x", "%x = 5\n/say %x%", {"/say 5"}},
      {"%x%=5 assigns", "int x = 1\n%x%=5\n/say %x%", {"/say 5"}},
      {"x %= 3 is a plain assignment", "int x = 9\nx %= 3\n/say %x%", {"/say 3"}},
      {"every operator", "int x = 6\nx += 4\nx -= 1\nx *= 2\nx /= 3\nx &= 7\nx |= 8\nx ^= 1\nx <<= 2\nx >>= 1\nx++\nx--\nx--\n/say %x%",
       {"/say 29"}},
      {"division by 0 leaves the variable", "int x = 7\nx /= 0\n/say %x%", {"/say 7"}},
      {"~= is the complement of the number", "int x = 7\nx ~= 0\n/say %x%", {"/say 4294967295"}},
      {"-1 is written unsigned and still equals -1", "int x = -1\nIF (x == -1)\n/say %x%\nENDIF", {"/say 4294967295"}},
      {"a string value replaces an integer", "int x = 1\nx = \"text\"\n/say %x%", {"/say text"}},
      {"a FOR body runs once even when the condition is false", "int i = 0\nFOR (i = 0; i < 0; i++)\n/say body %i%\nENDFOR",
       {"/say body 0"}},
      {"a FOR loop", "int i = 0\nint s = 0\nFOR (i = 0; i < 5; i++)\ns += i\nENDFOR\n/say %s%", {"/say 10"}},
      {"BREAK", "int i = 0\nFOR (i = 0; i < 10; i++)\nIF (i == 3)\nBREAK\nENDIF\nENDFOR\n/say %i%", {"/say 3"}},
      {"CONTINUE", "int n = 0\nint i = 0\nFOR (i = 0; i < 4; i++)\nIF (i == 1)\nCONTINUE\nENDIF\nn += 10\nENDFOR\n/say %n%",
       {"/say 30"}},
      {"a BREAK in the first pass of a second loop leaves that loop",
       "int i = 0\nint j = 0\nFOR (i = 0; i < 2; i++)\nENDFOR\nFOR (j = 0; j < 5; j++)\nBREAK\nENDFOR\n/say done", {"/say done"}},
      {"brace blocks", "int i = 0\nFOR (i = 0; i < 2; i++) {\nIF (i == 0) {\n/say zero\n}\n/say %i%\n}\n/say end",
       {"/say zero", "/say 0", "/say 1", "/say end"}},
      {"the first true clause before || decides", "IF (1 == 1 || 1 == 2 && 1 == 3)\n/say t\nENDIF", {"/say t"}},
      {"the first false clause before && decides", "IF (1 == 2 && 1 == 1 || 1 == 1)\n/say t\nENDIF\n/say e", {"/say e"}},
      {"strings compare with their quotes", "IF (\"ab\" < \"abc\")\n/say lt\nENDIF", {"/say lt"}},
      {"shifts stay in an operand", "IF (1 << 3 == 8)\n/say eight\nENDIF", {"/say eight"}},
      {"nested IFs", "IF (1 == 2)\nIF (1 == 1)\n/say a\nELSE\n/say b\nENDIF\nELSE\nIF (2 == 2)\n/say c\nENDIF\nENDIF",
       {"/say c"}},
      {"a } outside any block ends the run", "/say a\n}\n/say b", {"/say a"}},
      {"GOTO", "%n = 0\n:top\n%n++\nIF (n < 3)\nGOTO top\nENDIF\n/say %n%", {"/say 3"}},
      {"GOTO to a missing label ends the run", "/say a\nGOTO nowhere\n/say b", {"/say a"}},
      {"comments", "/*\n/say no\n*/\n// /say no\n/say yes", {"/say yes"}},
      {"calls in command lines", "/say %strlen(\"four\")% and 50% off", {"/say 4 and 50% off"}},
      {"a string call loses its quotes", "/say %strcat(\"a\", \"b\")%!", {"/say ab!"}},
      {"%# and %& are left alone", "/say %#x% %&y", {"/say %#x% %&y"}},
      {"a function", "int add(int a, int b)\n{\nRETURN a + b\n}\n/say %add(2, 3)%", {"/say 5"}},
      {"a string function with a default",
       "string greet(string who = \"world\")\n{\nRETURN strcat(\"hello \", who)\n}\n/say %greet()% %greet(\"you\")%",
       {"/say hello world hello you"}},
      {"an integer function answers a number", "int f()\n{\nRETURN \"12\"\n}\n/say %f()%", {"/say 12"}},
      {"a function is known only after its definition ran", "/say %later()%\nint later()\n{\nRETURN 1\n}", {},
       {}, {8}},
      {"an error inside a function only skips the line",
       "int f()\n{\nnothing(1)\nRETURN 7\n}\n/say %f()%", {"/say 7"}, {}, {8}},
      {"a backslash line runs here", "\\say here\n/say there", {"/say there"}, {"1:say here"}},
      {"plain text is said", "hello world", {}, {"1:hello world"}},
      {"an expression line is discarded", "strlen(\"abc\")", {}, {}},
      {"positional parameters", "/say $1 $2* $? $0", {"/say one two three 3 cmd"}},
      {"$hXX", "/say $h41$h62", {"/say Ab"}},
      {"local macros", "#define greet \"/say yo\"\ngreet", {"/say yo"}},
  };
  for (const auto& c : cases) {
    // Clearing the host before each row keeps each row's typed, executed and error lists separate,
    // so one row's output cannot satisfy the next.
    host->Clear();
    // Only the positional-parameters row gets an argument string. ":cmd one two three" gives $0 =
    // cmd, $1 = one, $2* = "two three" and $? = 3, as that row's expected line shows.
    Run(c.script, c.what == std::string("positional parameters") ? ":cmd one two three" : "");
    EXPECT_EQ(Typed(), c.typed) << c.what << "\n" << host->AllShown();
    EXPECT_EQ(host->executed(), c.executed) << c.what;
    EXPECT_EQ(ErrorCodes(), c.errors) << c.what << "\n" << host->AllShown();
  }
}

// code is the error expected as the last one reported for script.
struct ErrorCase {
  int code;
  std::string script;
};

TEST_F(InterpreterTest, EveryErrorCode) {
  std::string fifty;
  // Fifty declarations fill the table of locals. After them a further declaration reports 5, and a
  // #define reports 18.
  for (int i = 0; i < 50; ++i) fifty += "int v" + std::to_string(i) + " = 0\n";
  const ErrorCase cases[] = {
      {1, "int a-b = 1"},
      {2, "int abcdefghijklmnop = 1"},
      {3, "$x"},
      {4, "int x = 1\nint x = 2"},
      {5, fifty + "int one_more = 0"},
      {7, "%x = strlen(5)"},
      {8, "nothing(1)"},
      {9, "IF x == 1"},
      {9, "IF (x)"},
      {9, "IF ( == 1)"},
      {9, "FOR (i = 0)"},
      {10, "%x = \"abc"},
      {10, "IF (1 == \"abc)"},
      {11, "int x = 5\nIF (x == \"5\")\n/say no\nENDIF"},
      {12, "ELSE"},
      {12, "IF (1 == 1)\nELSE\nELSE"},
      {13, "ENDIF"},
      {15, "/say %nope%"},
      {15, "IF (%nope% == 1)"},
      {17, "#bogus"},
      {18, fifty + "#define m \"x\""},
      {19, "ENDFOR"},
      {19, "BREAK"},
      {19, "CONTINUE"},
  };
  for (const auto& c : cases) {
    host->Clear();
    // Every script is followed by "/say after". An empty typed list then shows that the error
    // ended the run before that line.
    Run(c.script + "\n/say after");
    const auto codes = ErrorCodes();
    ASSERT_FALSE(codes.empty()) << c.script;
    // Only the last code is compared, so any codes reported before it do not matter.
    EXPECT_EQ(codes.back(), c.code) << c.script << "\n" << host->AllShown();
    EXPECT_TRUE(Typed().empty()) << "an error ends the run: " << c.script;
  }
  // The message names the code, the line as the script has it, and the reason.
  host->Clear();
  // The leading blanks and the trailing ";;" are not part of the quoted line in the message, as
  // the expected text shows.
  Run("  #bogus;;");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Script error 17 in \"#bogus\": unknown # directive");
}

// Calls FunctionCall directly on the text f("text"). Reading argument 1, its only one, as an
// integer fails because it is a quoted string, and the failure reports code 6, which the
// EveryErrorCode table does not reach.
TEST_F(InterpreterTest, AFunctionRejectingAnIntegerArgumentReportsSix) {
  auto ctx = MakeContext();
  FunctionCall call(*ctx, "f(\"text\")", "line");
  int32_t n = 0;
  EXPECT_FALSE(call.Integer(1, &n));
  EXPECT_EQ(ErrorCodes(), std::vector<int>{6});
}

// Unlike the coded errors, no message is shown here, yet the run still stops before "/say after".
TEST_F(InterpreterTest, DeclarationOfTheWrongKindEndsTheRunSilently) {
  Run("int x = \"text\"\n/say after");
  EXPECT_TRUE(Typed().empty());
  EXPECT_TRUE(Errors().empty());
}

// With no lock directive the run returns kLockDefault. Otherwise the last of #lock, #unlock and
// #defaultlock wins. Adding a number to a string drops that many leading characters: "abc" +1
// gives "bc".
TEST_F(InterpreterTest, ResultsAndLockDirectives) {
  std::string result;
  EXPECT_EQ(Run("RETURN 2+3", "", -2, &result), kLockDefault);
  EXPECT_EQ(result, "5");
  Run("RETURN \"abc\" +1", "", -2, &result);
  EXPECT_EQ(result, "bc");
  Run("RETURN strcat(\"x\", \"y\")", "", -2, &result);
  EXPECT_EQ(result, "xy");
  EXPECT_EQ(Run("#lock"), kLockLocked);
  EXPECT_EQ(Run("#lock\n#unlock"), kLockUnlocked);
  EXPECT_EQ(Run("#lock\n#defaultlock"), kLockDefault);
  EXPECT_EQ(Run(""), kLockDefault);
}

// #debug echoes each following line as "Debug: ..." until #nodebug. #watch shows "name = value",
// with "?" for an unknown name. A #require for version 7 build 0 is refused with one error and
// nothing after it runs, while 6 11 is met.
TEST_F(InterpreterTest, DirectivesShowWhatTheyAreAskedTo) {
  Run("#debug\n/say x\n#nodebug\n/say y");
  EXPECT_NE(host->AllShown().find("Debug: /say x"), std::string::npos) << host->AllShown();
  EXPECT_EQ(host->AllShown().find("Debug: /say y"), std::string::npos);
  host->Clear();
  Run("string s = \"v\"\n#watch s\n#watch nothing");
  EXPECT_NE(host->AllShown().find("Watch: s = v"), std::string::npos) << host->AllShown();
  EXPECT_NE(host->AllShown().find("Watch: nothing = ?"), std::string::npos);
  host->Clear();
  Run("#require 7 0 win\n/say no");
  EXPECT_TRUE(Typed().empty());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("version 7 built [0]"), std::string::npos);
  host->Clear();
  Run("#require 6 11 any\n/say yes");
  EXPECT_EQ(Typed(), Lines{"/say yes"});
}

TEST_F(InterpreterTest, ForeignArgumentsCannotInjectCalls) {
  // Someone else's text reaches the script escaped: no call, reference or identifier in it runs, and it
  // reads back unchanged where the script uses it as a value.
  const std::string line = ":evil!u@h PRIVMSG #c :%nothing(1)% $mynick \"q\" (x) it's";
  // $3* starts at the message text, its leading colon included. It is used three ways: typed
  // directly, stored through a string declaration and compared inside a condition. All three must
  // agree, or the escaped form is not stable.
  Run("/say $3*\nstring s = \"$3*\"\n/say %s%\nIF (\"$3*\" == s)\n/say same\nENDIF", line);
  EXPECT_TRUE(Errors().empty()) << host->AllShown();
  const Lines typed = Typed();
  ASSERT_EQ(typed.size(), 3u) << host->AllShown();
  // Every special character of the foreign text stays in escaped form. Nothing in it was
  // evaluated, which is also why no error was reported.
  EXPECT_EQ(typed[0], "/say :\\x25nothing\\x281\\x29\\x25 \\x24mynick \\x22q\\x22 \\x28x\\x29 it\\x27s");
  EXPECT_EQ(typed[1], typed[0]);
  EXPECT_EQ(typed[2], "/say same");
}

TEST_F(InterpreterTest, OwnArgumentsKeepTheirEscapes) {
  // With ArgumentSource::kOwn the argument text is taken as given, so its escape sequence and its
  // percent sign reach the typed line unchanged, unlike the foreign text above.
  Run("/say $1*", "/cmd \\x02bold 50%", -2, nullptr, ArgumentSource::kOwn);
  EXPECT_EQ(Typed(), Lines{"/say \\x02bold 50%"});
}

TEST_F(InterpreterTest, StaticVariablesOutliveTheRun) {
  // A staticint declaration sets its value only when the static does not exist yet. The second
  // run's "= 100" is ignored, so counter goes 0, 1, 2 across the two runs.
  Run("staticint counter = 0\n%counter++");
  Run("staticint counter = 100\n%counter++\n/say %counter%");
  EXPECT_EQ(Typed(), Lines{"/say 2"});
  Variable v;
  // The static lives in the server window's table, read here through host->Statics(server).
  ASSERT_TRUE(host->Statics(server)->Find("counter", &v));
  EXPECT_EQ(v.number, 2);
  // The query belongs to the same server window: same statics.
  host->Clear();
  Run("/say %counter%", "", query);
  EXPECT_EQ(Typed(), Lines{"/say 2"});
  // A local may not take a static's name.
  host->Clear();
  Run("int counter = 1");
  EXPECT_EQ(ErrorCodes(), std::vector<int>{4});
}

// With window -1, "/" lines are dropped, while backslash and plain lines are executed through the
// active window's server, logged with the "s0:" prefix. An active window number that the host does
// not know, 77 here, lets nothing run.
TEST_F(InterpreterTest, WithoutAWindowLinesLeaveThroughTheServer) {
  host->active = query;
  Run("/say ignored\n\\say hi\nhello", "", -1);
  EXPECT_TRUE(Typed().empty());
  EXPECT_EQ(host->executed(), (Lines{"s0:say hi", "s0:hello"}));
  // Without a valid active window nothing runs.
  host->Clear();
  host->active = 77;
  Run("\\say hi\nhello", "", -1);
  EXPECT_TRUE(host->executed().empty());
}

TEST_F(InterpreterTest, PlainCommandModeHandsEveryLineOn) {
  // A backslash followed by "/" hands the whole line on, "/" included. The leading blanks and the
  // trailing carriage return are dropped.
  Run("\\/join #a\n  \\/part #a\r\n");
  EXPECT_EQ(host->executed(), (Lines{"1:/join #a", "1:/part #a"}));
}

TEST_F(InterpreterTest, AnInvalidWindowRunsNothing) {
  // Window 55 is no window of the host: nothing is typed, and even the #lock leaves the returned
  // state at kLockDefault.
  EXPECT_EQ(Run("#lock\n/say x", "", 55), kLockDefault);
  EXPECT_TRUE(Typed().empty());
}

TEST_F(InterpreterTest, AFourthNestedRunIsRefused) {
  int runs = 0;
  // Each typed "/nest" starts another Run from inside the current one, so the runs nest one level
  // deeper each time.
  host->on_typed = [&](int, std::string_view line) {
    if (line.substr(0, 5) == "/nest") {
      ++runs;
      Run("/nest");
    }
  };
  Run("/nest");
  // The fourth run is refused with error 0 before it types anything. Afterwards no run is left
  // counted as in progress.
  EXPECT_EQ(runs, 3);  // runs 1 to 3 typed "/nest"; the fourth never started
  EXPECT_EQ(RunsInProgress(), 0);
  // As in the flood-delay test, the recorded delays end with -1 once the runs are over.
  EXPECT_EQ(host->flood_delays.back(), -1);
  // and said why, in the window it was to run in
  EXPECT_EQ(Errors(), Lines{"Script error 0 in \"/nest\": scripts nested more than 3 deep: this one does not run"});
}

TEST_F(InterpreterTest, FloodDelayFollowsTheSettingAndFast) {
  host->flood_delay = 250;
  // The host's 250 is in effect from the first line, #fast 5 replaces it for the remaining lines,
  // and the record ends with -1 after the run.
  Run("/say a\n#fast 5\n/say b");
  EXPECT_EQ(host->flood_delays, (std::vector<int>{250, 5, -1}));
}

TEST_F(InterpreterTest, DefinitionBlocksBecomeRecordCommands) {
  vanta::test::TempDir dir;
  host->program_dir = dir.path();
  // alias and spevent blocks do not run here. Each becomes one /_alias or /_spevent record command
  // whose part after "?" names the temporary file that held the block's body. The dialog block
  // produces no command; its body is written under DYN.
  Run("alias hi {\n/say hi\n}\n  spevent OnConnect {\n/join #x\n}\ndialog DLG/../evil {\nbody\n}\n/say after");
  EXPECT_EQ(Typed(), Lines{"/say after"});
  const Lines commands = host->commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].substr(0, 15), "/_alias hi 0 0 ");
  EXPECT_EQ(commands[1].substr(0, 21), "/_spevent OnConnect ?");
  // The block's text was in a temporary file, gone again.
  const std::string file = commands[0].substr(commands[0].find('?') + 1);
  EXPECT_EQ(file.find(dir.path()), 0u);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  // A dialog's name cannot leave DYN.
  struct stat st;
  // The dialog's name is reduced so that "DLG/../evil" is written as DYN/evil.DLG inside
  // program_dir.
  EXPECT_EQ(stat((dir.path() + "/DYN/evil.DLG").c_str(), &st), 0);
}

TEST_F(InterpreterTest, ExternRunsProgramsOrRefusesLanguages) {
  vanta::test::TempDir dir;
  host->program_dir = dir.path();
  // A language name such as vbscript is refused with one error, and no process is started.
  Run("#extern \"\" vbscript\nMsgBox 1");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(host->processes().empty());
  host->Clear();
  std::string result;
  // With file arguments, the script's text after the #extern line is written to the source file.
  // The build and run command lines start in that order, and the two arguments after them start
  // nothing here. The lines after #extern are not interpreted, and the result begins with
  // "#extern".
  Run("/say a\n#extern \"../src.c\" \"built\" \"cc -o built src.c\" \"./built x\" \"\" \"never\"\nint main() {}\n/say b",
      "", -2, &result);
  EXPECT_EQ(Typed(), Lines{"/say a"});
  EXPECT_EQ(host->processes(), (Lines{"cc -o built src.c", "./built x"}));
  EXPECT_EQ(result.substr(0, 7), "#extern");
  std::ifstream in(dir.path() + "/src.c");  // inside the program directory, whatever the name says
  std::stringstream body;
  body << in.rdbuf();
  EXPECT_EQ(body.str(), "int main() {}\n/say b");
}

TEST_F(InterpreterTest, LimitsEndTheRunWithANote) {
  std::string ifs;
  for (int i = 0; i < 10000; ++i) ifs += "IF (1 == 1)\n";
  // 10000 nested IFs pass the 100-level limit. The run types nothing, reports error 0 naming the
  // line, and records a ScriptLimit diagnostic.
  Run(ifs + "/say deep");
  EXPECT_TRUE(Typed().empty());
  EXPECT_NE(host->diagnostics["ScriptLimit"].find("IF"), std::string::npos);
  EXPECT_EQ(Errors(), Lines{"Script error 0 in \"IF (1 == 1)\": IF nested deeper than 100 levels"});

  // Calls nest up to the limit on a thread with the stack the program gives script threads.
  host->Clear();
  std::atomic<bool> done{false};
  // The recursive function never returns on its own; it is stopped at 100 nested user-function
  // calls. JoinFor waits up to 30000 ms. The quoted line shows the argument already substituted,
  // "f(100 + 1)".
  auto thread = platform::StartThread("ScriptTest", platform::kScriptStack, [&] {
    Run("int f(int n)\n{\nRETURN f(n + 1)\n}\n/say %f(1)%");
    done = true;
  });
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->JoinFor(30000));
  EXPECT_TRUE(done);
  EXPECT_TRUE(Typed().empty());
  EXPECT_NE(host->diagnostics["ScriptLimit"].find("user-function"), std::string::npos);
  EXPECT_EQ(Errors(), Lines{"Script error 0 in \"f(100 + 1)\": user-function calls nested deeper than 100"});

  // A declaration cut at the length of a statement line loses its value's end: the run ends and
  // says why, where a declaration of the wrong kind ends it without a word.
  host->Clear();
  // The line is far longer than 999 characters. The message quotes its first 200 characters
  // ("string s = \"" is 12, plus 188 x) followed by "...".
  Run("string s = \"" + std::string(1200, 'x') + "\"\n/say after");
  EXPECT_TRUE(Typed().empty());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Script error 0 in \"string s = \"" + std::string(188, 'x') +
                             "...\": the line is longer than 999 characters");
}

TEST_F(InterpreterTest, LongLinesAndValuesAreCut) {
  const std::string big(1 << 20, 'x');
  // A 1 MiB line is cut to 999 characters, counting "/say " and not the window prefix.
  Run("/say " + big);
  ASSERT_EQ(Typed().size(), 1u);
  EXPECT_EQ(Typed()[0].size(), 999u);
  host->Clear();
  // A string that keeps growing meets the limit of a call's argument text (2000 bytes): its closing
  // quote is cut, the argument is no string any more, and the run ends with error 7.
  Run("string s = \"\"\nint i = 0\nFOR (i = 0; i < 600; i++)\ns = strcat(s, \"0123456789\")\nENDFOR\n/say done");
  EXPECT_TRUE(Typed().empty());
  EXPECT_EQ(ErrorCodes(), std::vector<int>{7}) << host->AllShown();
  // The report says the argument was too long, not merely that it is no string.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find(": argument 1 is longer than 1999 characters"), std::string::npos) << Errors()[0];
}

// A user function has no argument string and no channel window: the identifiers drawn from them are
// empty in its body, whatever the caller's are.
TEST_F(InterpreterTest, AUserFunctionSeesNoArgumentsAndNoChannel) {
  const std::string args = ":joe!jd@h1 PRIVMSG #chan :hi";
  const struct {
    const char* identifier;
    const char* outside;
  } cases[] = {{"$nick", "joe"}, {"$ident", "jd"}, {"$IP", "h1"}, {"$channel", "#chan"}};
  for (const auto& c : cases) {
    host->Clear();
    const std::string id = c.identifier;
    Run("string f()\n{\nRETURN " + id + "\n}\n/say [" + id + "] [%f()%]", args);
    EXPECT_EQ(Typed(), Lines{"/say [" + std::string(c.outside) + "] []"}) << id << host->AllShown();
  }
}

TEST_F(InterpreterTest, AHundredThousandLinesRun) {
  std::string script;
  // No declaration comes first: the first %n++ brings n into being, and after 100000 increments it
  // reads 100000.
  for (int i = 0; i < 100000; ++i) script += "%n++\n";
  script += "/say %n%";
  Run(script);
  EXPECT_EQ(Typed(), Lines{"/say 100000"});
}

TEST_F(InterpreterTest, KillScriptsStopsEndlessRunsOnOtherThreads) {
  // None of these runs ends on its own: a GOTO loop, a FOR whose condition is always true, and a
  // sleep of 100000000.
  for (const char* script : {":a\nGOTO a", "int i = 0\nFOR (i = 0; 1 == 1; i++)\nENDFOR", "#sleep 100000000\n/say woke"}) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      Run(script);
      done = true;
    });
    // After 50 ms each run must still be going. KillScripts must then end it within 500 × 10 ms,
    // with nothing typed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done) << script;
    KillScripts();
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done) << script;
    t.join();
    EXPECT_TRUE(Typed().empty()) << script;
  }
  // Runs started afterwards run.
  Run("/say fine");
  EXPECT_EQ(Typed(), Lines{"/say fine"});
}

TEST_F(InterpreterTest, GlobalMacros) {
  // A 100-character value or a 17-character name is ignored. The same name a second time is
  // replaced and reported as kReplaced.
  EXPECT_EQ(DefineMacro("HELLO", "/say hi"), DefineResult::kAdded);
  EXPECT_EQ(DefineMacro("HELLO", "/say hello"), DefineResult::kReplaced);
  EXPECT_EQ(DefineMacro("x", std::string(100, 'v')), DefineResult::kIgnored);
  EXPECT_EQ(DefineMacro(std::string(17, 'n'), "v"), DefineResult::kIgnored);
  // A macro name at the start of a line is replaced by its value, and the rest of the line is
  // kept: "HELLO there" becomes "/say hello there".
  Run("HELLO there");
  EXPECT_EQ(Typed(), Lines{"/say hello there"});
  EXPECT_TRUE(UndefineMacro("HELLO"));
  EXPECT_FALSE(UndefineMacro("HELLO"));
  // kMaxGlobalMacros fresh names are all added; the next new name gets kFull.
  for (int i = 0; i < kMaxGlobalMacros; ++i) EXPECT_EQ(DefineMacro("m" + std::to_string(i), "v"), DefineResult::kAdded);
  EXPECT_EQ(DefineMacro("one_more", "v"), DefineResult::kFull);
}

}  // namespace
}  // namespace vanta::script::test

namespace vanta::script::test {
namespace {

// Random integer scripts: loops, conditions and assignments over names that meet the edges of the
// substitution rules ("%" and "_" next to names, names ending in digits, statics). Running them from
// their cached programs must give what reading their text gives.
class CompiledEquivalence : public InterpreterTest {
 protected:
  void TearDown() override {
    // The statement mode set by UseCompiledStatements is restored to true after each test of this
    // class, so a test that stops midway cannot leave later tests reading text.
    UseCompiledStatements(true);
    InterpreterTest::TearDown();
  }
};

TEST_F(CompiledEquivalence, CachedProgramsGiveWhatTheTextGives) {
  // "b_1" may take in the digits of a value written before it; scripts that have it run every line from
  // its text, the others from programs.
  std::vector<std::string> names = {"a", "x1", "_y", "cnt", "z$", "q"};
  // Besides real operators the list holds " " and "x", so some expressions contain a bare word or
  // two operands side by side, which both paths must treat alike.
  const std::vector<std::string> ops = {"+", "-", "*", "/", "%", "&", "|", "^", "~", ">>", "<<", "=", " ", "x"};
  const std::vector<std::string> assign_ops = {"=", "+=", "-=", "*=", "/=", "&=", "|=", "^=", "~=", ">>=", "<<=", "%="};
  const std::vector<std::string> cmps = {"==", "!=", "<", ">", "<=", ">="};
  uint32_t seed = 12345;
  // A fixed seed with this linear congruential step makes every run generate the same 80 scripts.
  // The low 8 bits are dropped before the modulus.
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto operand = [&]() -> std::string {
    switch (rnd(4)) {
      case 0: return std::to_string(rnd(2) ? rnd(8) : rnd(100));
      // "0x" followed by a number from 10 to 99, so hexadecimal operands also appear.
      case 1: return "0x" + std::to_string(rnd(90) + 10);
      default: return names[rnd(static_cast<uint32_t>(names.size()))];
    }
  };
  // Conditions take no "=" inside their operands (it would be a comparison).
  auto expr = [&](bool in_condition = false) {
    std::string e = operand();
    const int n = static_cast<int>(rnd(4));
    for (int k = 0; k < n; ++k) {
      const std::string sp = rnd(3) == 0 ? "" : " ";
      std::string op = ops[rnd(static_cast<uint32_t>(ops.size()))];
      if (in_condition && op == "=") op = "+";
      e += sp + op + sp + operand();
    }
    return e;
  };
  const uint64_t compiled_before = CompiledStatementsRun();
  for (int round = 0; round < 80; ++round) {
    // The last name, "q", becomes "b_1" for rounds 60 to 79, so those 20 scripts take the text
    // path the comment above describes.
    if (round == 60) names.back() = "b_1";
    std::string script = "staticint st = " + std::to_string(rnd(9)) + "\n";
    for (const auto& n : names) script += "int " + n + " = " + std::to_string(rnd(50)) + "\n";
    script += "int i = 0\nFOR (i = 0; i < " + std::to_string(rnd(20)) + "; i++)\n";
    const int body = 2 + static_cast<int>(rnd(5));
    for (int k = 0; k < body; ++k) {
      const std::string target = rnd(6) == 0 ? "st" : names[rnd(static_cast<uint32_t>(names.size()))];
      if (rnd(3) == 0) {
        script += "IF (" + expr(true) + " " + cmps[rnd(6)] + " " + expr(true) + (rnd(2) ? " && " : " || ") +
                  expr(true) + " " + cmps[rnd(6)] + " " + expr(true) + ")\n";
        script += target + " " + assign_ops[rnd(static_cast<uint32_t>(assign_ops.size()))] + " " + expr() + "\n";
        script += "ELSE\n" + target + (rnd(2) ? "++" : "--") + "\nENDIF\n";
      } else {
        script += target + " " + assign_ops[rnd(static_cast<uint32_t>(assign_ops.size()))] + " " + expr() + "\n";
      }
    }
    script += "ENDFOR\n/say";
    for (const auto& n : names) script += " %" + n + "%";
    script += " %st%\n/destroystaticvariable st";

    std::vector<std::string> results;
    for (bool compiled : {true, false}) {
      UseCompiledStatements(compiled);
      // Destroying st before each of the two runs makes its staticint declaration take the initial
      // value both times, so the compiled and text runs start from the same state.
      host->Statics(server)->Destroy("st");
      host->Clear();
      Run(script);
      EXPECT_TRUE(Errors().empty()) << script << "\n" << host->AllShown();
      // Only the first typed line, the /say listing every variable and st, is compared between the
      // two modes.
      results.push_back(Typed().empty() ? "" : Typed()[0]);
    }
    EXPECT_EQ(results[0], results[1]) << script;
  }
  // More than 1000 statements must have run from programs over the 80 rounds, showing that the
  // compiled path was really taken.
  EXPECT_GT(CompiledStatementsRun() - compiled_before, 1000u);
}

}  // namespace
}  // namespace vanta::script::test

namespace vanta::script::test {
namespace {

// has_console lets the host offer a debugger console. Commands queues the answers the console
// gives in order, nullopt standing for a console closed by its user, and Output reads what the
// debugger wrote. Both take console.mutex because runs on other threads use the console too.
class DebuggerTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    host->has_console = true;
  }
  void Commands(std::vector<std::optional<std::string>> commands) {
    std::lock_guard lock(host->console.mutex);
    host->console.commands.assign(commands.begin(), commands.end());
  }
  std::string Output() {
    std::lock_guard lock(host->console.mutex);
    return host->console.output;
  }
};

TEST_F(DebuggerTest, BreakShowsTheBannerAndAnswersCommands) {
  // One static, st holding 3, makes the banner count one global variable and adds " * st = 3" to
  // the output.
  host->Statics(server)->Declare(Variable{"st", false, 3, {}});
  Commands({"help", "WATCH x", "watch nothing", "LIST", "GLIST", "SET x 5", "SET x = 7", "bogus", "EXIT"});
  // #break opens the session with the banner counting two locals, x and s. "WATCH x" and "watch
  // nothing" show that command words are accepted in either case. SET changes x, and after EXIT
  // the run goes on and types x's final value.
  Run("int x = 1\nstring s = \"v\"\n#break\n/say %x%");
  const std::string out = Output();
  EXPECT_EQ(out.find("VantaIRC Script Debugger 6.11\r\n * Script loaded. \r\n * Number of local variables:2 \r\n"
                     " * Number of global variables:1 \r\n * To Get help, type HELP.\r\n[*] Ready at line: #break.\r\n"),
            0u)
      << out;
  for (const char* part : {" * Available commands are:\r\n", " * x = 1\r\n", " * nothing = ?\r\n", " * s = v\r\n",
                           " * st = 3\r\n", " * x = 5\r\n", " * x = 0\r\n", " * Unknown command.\r\n", "[*] Ready.\r\n"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  // "SET x = 7" takes the one word "=" as the value: 0.
  EXPECT_EQ(Typed(), Lines{"/say 0"});
  EXPECT_EQ(host->console.closed, 1);
}

TEST_F(DebuggerTest, StepRunsOneLineAtATimeAndLineReplacesIt) {
  // STEP stops before each next line. LINE replaces the line the debugger is stopped at, so "/say
  // one" becomes "/say replaced". After the second STEP, EXIT lets the rest run unbroken.
  Commands({"STEP", "LINE /say replaced", "STEP", "EXIT"});
  Run("#break\n/say one\n/say two\n/say three");
  EXPECT_EQ(Typed(), (Lines{"/say replaced", "/say two", "/say three"}));
  const std::string out = Output();
  EXPECT_NE(out.find("[*] Ready at line: /say one.\r\n * NewLine = /say replaced\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[*] Ready at line: /say two.\r\n"), std::string::npos) << out;
  EXPECT_EQ(host->console.created, 1);  // the console stays open between steps
}

TEST_F(DebuggerTest, AfterAnErrorTheLineRunsAgainUnlessTheDebuggerSaysDie) {
  // With show_debugger a failing line opens the debugger. LINE replaces that line and the run goes
  // on from it, while DIE ends the run at once.
  host->show_debugger = true;
  Commands({"LINE /say fixed", "EXIT"});
  Run("/say before\nnothing(1)\n/say after");
  EXPECT_EQ(Typed(), (Lines{"/say before", "/say fixed", "/say after"}));
  host->Clear();
  Commands({"DIE"});
  Run("/say before\nnothing(1)\n/say after");
  EXPECT_EQ(Typed(), Lines{"/say before"});
  // A console closed by its user lets the run go on.
  host->Clear();
  Commands({std::nullopt});
  Run("#break\n/say on");
  EXPECT_EQ(Typed(), Lines{"/say on"});
}

TEST_F(DebuggerTest, SessionsOfTwoThreadsTakeTurns) {
  Commands({"HELP", "EXIT", "HELP", "EXIT"});
  // Both threads reach #break at about the same time and draw their answers from one shared queue.
  std::thread a([&] { Run("#break\n/say a"); });
  std::thread b([&] { Run("#break\n/say b"); });
  a.join();
  b.join();
  // Each session runs from its banner to its EXIT before the other one starts.
  const std::string out = Output();
  // The banner's last line followed directly by the HELP output can appear twice only if each
  // session answered its own HELP right after its own banner.
  const std::string one = "[*] Ready at line: #break.\r\n * Available commands are:";
  const std::size_t first = out.find(one);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(one, first + 1), std::string::npos) << out;
  EXPECT_EQ(host->console.created, 2);
  EXPECT_EQ(Typed().size(), 2u);
}

TEST_F(DebuggerTest, WithoutAConsoleTheRunEnds) {
  // Without a console nobody can answer the debugger. A failing line ends the run, and so does a
  // #break.
  host->has_console = false;
  host->show_debugger = true;
  Run("/say a\nnothing(1)\n/say b");  // without an answer the failing line would repeat for ever
  EXPECT_EQ(Typed(), Lines{"/say a"});
  host->Clear();
  Run("#break\n/say b");
  EXPECT_TRUE(Typed().empty());
}

}  // namespace
}  // namespace vanta::script::test
