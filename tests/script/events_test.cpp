// Events on server lines, the whole way through the program's own parts: a scripted server sends
// lines, the dispatcher hands them to the event stage the wiring subscribed, and what the event
// scripts send comes back on the wire. Events are made with "/_event" typed in the server window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/wiring.h"
#include "commands/execute_line.h"
#include "config/file_set.h"
#include "config/options.h"
#include "dispatch/ctcp.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "script/events.h"
#include "script/files.h"
#include "script/protect.h"
#include "script/records.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/scripted_server.h"
#include "support/vanta_process.h"

namespace vanta::script {
namespace {

using namespace std::chrono_literals;
using sessions::WindowTable;
using test::Family;
using test::ScriptedServer;
using Lines = std::vector<std::string>;

// Lines from another user in #t and to the client.
std::string Chan(const std::string& text) { return ":bob!b@h PRIVMSG #t :" + text; }
std::string Priv(const std::string& text) { return ":bob!b@h PRIVMSG alice :" + text; }

class EventsTest : public test::CoreTest {
 protected:
  EventsTest() { background_ui = true; }
  void SetUp() override {
    CoreTest::SetUp();
    SetPref("MoreOptions", "FloodDelay", "0");
    platform::ini::FlushCache();
    app::InstallProgramWiring();
    MarkDirty(RecordKind::kEvent);
  }

  // Connects to `srv` as alice, in #t with bob; returns the server window.
  int Connect(ScriptedServer& srv) {
    const int before = WindowTable::Get().Count();
    platform::UiLoop::Get().CallSync(
        [&] { commands::ExecuteCommandLine("/server 127.0.0.1 " + std::to_string(srv.port()) + " alice"); });
    EXPECT_TRUE(srv.accept(5s));
    EXPECT_TRUE(srv.register_client("alice"));
    int n = -1;
    for (int w = before; w < WindowTable::Get().Count(); ++w)
      if (WindowTable::Get().Kind(w) == sessions::kServerWindow) n = w;
    srv.recv(":alice!a@h JOIN :#t");
    srv.recv(std::string(":") + ScriptedServer::name + " 353 alice = #t :alice bob");
    srv.recv(std::string(":") + ScriptedServer::name + " 366 alice #t :End of /NAMES list.");
    Sync(srv);
    srv.clear_sent();
    return n;
  }
  // Typed in a window, on the user-interface thread.
  void Type(int window, const std::string& line) {
    platform::UiLoop::Get().CallSync([&] { commands::TypeInput(window, line); });
  }
  // The server's PING is answered once every line before it has been through the dispatcher (and
  // its event scripts); the answer passes lines the flood control still holds.
  void Pong(ScriptedServer& srv) {
    const std::string token = "sync" + std::to_string(++syncs_);
    ASSERT_TRUE(srv.recv("PING :" + token));
    ASSERT_TRUE(srv.expect_sent("PONG *" + token, 30s)) << AllShown();
  }
  // Every line sent before this returns has been handled, and what its event scripts sent has
  // reached the server.
  void Sync(ScriptedServer& srv) {
    Pong(srv);
    ASSERT_TRUE(test::wait_until([] { return QueuesEmpty(); }, 20s));
    Pong(srv);
  }
  static bool QueuesEmpty() {
    auto& table = WindowTable::Get();
    for (int w = 0; w < table.Count(); ++w) {
      auto s = table.Session(w);
      if (!s) continue;
      std::lock_guard lock(s->send_mutex);
      if (!s->send_queue.empty() || !s->auto_queue.empty() || s->send_queue_active) return false;
    }
    return true;
  }
  // What event scripts said: the text of every "NOTICE log :..." line, in order.
  static Lines Said(const ScriptedServer& srv) {
    Lines out;
    for (const std::string& l : srv.sent_lines())
      if (l.rfind("NOTICE log :", 0) == 0) out.push_back(l.substr(12));
    return out;
  }
  void WriteEventScript(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteScriptFile(text, name, kEventScript));
  }

 private:
  int syncs_ = 0;
};

// Each case defines its events, the server sends its lines, and the event scripts' notices are
// compared. The events are deleted afterwards.
TEST_F(EventsTest, MasksRefuseMasksAndSequences) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  ASSERT_GE(server, 0);
  struct Case {
    const char* what;
    Lines events;  // "/_event " lines without the command word
    Lines lines;   // sent by the server
    Lines said;
  } cases[] = {
      {"word by word: the second word must be PRIVMSG",
       {"A 1 0 0 +* PRIVMSG #t *|||/raw NOTICE log :A $nick $3*"},
       {Chan("hi there"), ":bob!b@h NOTICE #t :PRIVMSG #t x"},
       {"A bob :hi there"}},
      {"GB matches the whole line only",
       {"W 17 0 0 +*PRIVMSG*|||/raw NOTICE log :W $1", "T 1 0 0 +*PRIVMSG*|||/raw NOTICE log :T $1"},
       {":bob!b@h NOTICE #t :PRIVMSG"},
       {"W NOTICE"}},
      {"Case",
       {"C 33 0 0 +* privmsg #t *|||/raw NOTICE log :C", "I 1 0 0 +* privmsg #t *|||/raw NOTICE log :I"},
       {Chan("x")},
       {"I"}},
      {"any of several mask lines; a refuse line vetoes",
       {"R 1 0 0 +* PRIVMSG #t :hello*|||+* PRIVMSG #t :hi*|||-:spammer!*|||/raw NOTICE log :R $3*"},
       {Chan("hello"), ":spammer!s@h PRIVMSG #t :hi", Chan("hi ho"), Chan("other")},
       {"R :hello", "R :hi ho"}},
      {"MH: the second line only after the first, in order; a refused line does not move on",
       {"M 9 0 0 +* PRIVMSG #t :first*|||+* PRIVMSG #t :second*|||-:spammer!*|||/raw NOTICE log :M $3*"},
       {Chan("second 0"), Chan("first 1"), Chan("other"), ":spammer!s@h PRIVMSG #t :second no", Chan("second 2"), Chan("second 3"),
        Chan("first 4"), Chan("first 5"), Chan("second 6")},
       {"M :second 2", "M :second 6"}},
      {"mask forms: $MyNick, $h bytes; an inactive event never runs",
       {"F 1 0 0 +* PRIVMSG $mynick *|||/raw NOTICE log :F $3*", "B 1 0 0 +* * * :$h02bold*|||/raw NOTICE log :B",
        "Z 0 0 0 +*|||/raw NOTICE log :Z"},
       {Chan("alice"), Priv("psst"), Chan("\x02" "bold")},
       {"F :psst", "B"}},
      {"every event that matches runs, in list order",
       {"E2 1 0 0 +* PRIVMSG *|||/raw NOTICE log :E2", "E1 1 0 0 +* PRIVMSG #t *|||/raw NOTICE log :E1"},
       {Chan("x")},
       {"E2", "E1"}},
      {"session conditions: not in IRCX mode, not an operator",
       {"X 1 32 0 +* PRIVMSG #t *|||/raw NOTICE log :X", "Y 1 0 8 +* PRIVMSG #t *|||/raw NOTICE log :Y"},
       {Chan("x")},
       {"Y"}},
      {"a line that names no channel makes no channel test",
       {"O 1 2 0 +* PRIVMSG *|||/raw NOTICE log :O $2"},
       {Chan("x"), Priv("y")},
       {"O alice"}},
      {"$MyNick follows the own nick",
       {"F2 1 0 0 +* PRIVMSG $MyNick *|||/raw NOTICE log :F2 $2"},
       {Priv("a"), ":alice!a@h NICK :alice2", ":bob!b@h PRIVMSG alice2 :b", Priv("c")},
       {"F2 alice", "F2 alice2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& e : c.events) Type(server, "/_event " + e);
    srv.clear_sent();
    for (const std::string& l : c.lines) srv.recv(l);
    Sync(srv);
    EXPECT_EQ(Said(srv), c.said);
    for (const std::string& e : c.events) Type(server, "/_event " + e.substr(0, e.find(' ')) + " 0 0 0");
  }
  EXPECT_TRUE(Events()->records.empty());
}

TEST_F(EventsTest, ChannelConditionsFollowTheOwnStanding) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  // Needs operator, must not be voiced; needs no operator; needs voice or more; needs owner.
  Type(server, "/_event OP 1 2 1 +* PRIVMSG #t *|||/raw NOTICE log :OP");
  Type(server, "/_event NOOP 1 0 2 +* PRIVMSG #t *|||/raw NOTICE log :NOOP");
  Type(server, "/_event V 1 1 0 +* PRIVMSG #t *|||/raw NOTICE log :V");
  Type(server, "/_event Q 1 4 0 +* PRIVMSG #t *|||/raw NOTICE log :Q");
  const std::string mode = std::string(":") + ScriptedServer::name + " MODE #t ";
  const struct {
    std::string change;  // a MODE line first ("" none)
    Lines said;
  } steps[] = {
      {"", {"NOOP"}},
      {"+v alice", {"NOOP", "V"}},
      {"+o alice", {"OP", "V"}},
      {"-o alice", {"NOOP"}},  // "-o" leaves the entry plain
      {"+q alice", {"OP", "NOOP", "V", "Q"}},  // "IsO 0" refuses operators only, not owners
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.change);
    if (!s.change.empty()) srv.recv(mode + s.change);
    Sync(srv);
    srv.clear_sent();
    srv.recv(Chan("x"));
    Sync(srv);
    EXPECT_EQ(Said(srv), s.said);
  }
}

// The lock result: a locked event keeps the line from the built-in handling (it is not shown); a
// script's "#unlock" gives it back, its "#lock" takes it.
TEST_F(EventsTest, TheLockResultDecidesWhetherTheLineIsShown) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_event L1 3 0 0 +* PRIVMSG #t :hidden*");
  Type(server, "/_event L2 3 0 0 +* PRIVMSG #t :given*|||#unlock");
  Type(server, "/_event L3 1 0 0 +* PRIVMSG #t :script*|||#lock");
  Type(server, "/_event L4 1 0 0 +* PRIVMSG #t :plain*|||/raw NOTICE log :plain");
  for (const char* text : {"hidden one", "given back", "script one", "plain one"}) srv.recv(Chan(text));
  Sync(srv);
  EXPECT_TRUE(WaitShown("plain one", "#t")) << AllShown();
  EXPECT_TRUE(WaitShown("given back", "#t")) << AllShown();
  EXPECT_TRUE(Shown("hidden one").empty()) << AllShown();
  EXPECT_TRUE(Shown("script one").empty()) << AllShown();
  EXPECT_EQ(Said(srv), Lines{"plain"});
}

// An event script larger than the scripts read so far is read whole and runs, as other scripts do.
TEST_F(EventsTest, ALargeEventScriptRuns) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_event BIG 1 0 0 +* PRIVMSG #t :big*|||/raw NOTICE log :small");
  std::string big;
  while (big.size() < ScriptBufferSize() + 5000) big += "// a comment that makes the script longer\r\n";
  WriteEventScript("BIG", big + "/raw NOTICE log :big $4\r\n");
  srv.recv(Chan("big one"));
  Sync(srv);
  EXPECT_EQ(Said(srv), Lines{"big one"});
}

// The event a new profile has hides DCC offers of programs, whether or not it has a script; when it
// has one, the script runs. The event sees file offers where the DCC subsystem leaves them to the
// dispatcher ("AutoFile" 0); otherwise the blocked-file masks refuse them first.
TEST_F(EventsTest, TheSeededEventHidesProgramOffers) {
  ASSERT_TRUE(config::LoadResourceLibrary());
  config::PrepareFileSet();
  config::SetInMemory("MoreOptions", "AutoFile", "0");
  MarkDirty(RecordKind::kEvent);
  ASSERT_EQ(Events()->records.size(), 1u);
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  Connect(srv);
  const auto offer = [](const std::string& file) { return Priv("\x01" "DCC SEND " + file + " 2130706433 5000 10\x01"); };
  for (const char* file : {"evil.exe", "evil.scr", "evil.pif", "fine.txt"}) srv.recv(offer(file));
  Sync(srv);
  EXPECT_TRUE(WaitShown("fine.txt")) << AllShown();
  EXPECT_TRUE(Shown("evil").empty()) << AllShown();
  EXPECT_TRUE(Said(srv).empty());

  WriteEventScript("GENERALIGNORE", "/raw NOTICE log :hid $nick\r\n");
  srv.clear_sent();
  srv.recv(offer("again.exe"));
  srv.recv(Chan("not an offer"));
  Sync(srv);
  EXPECT_EQ(Said(srv), Lines{"hid bob"});
  EXPECT_TRUE(Shown("again.exe").empty()) << AllShown();
}

// A line from the server is text to the script: a CR inside it does not start a script line.
TEST_F(EventsTest, ServerTextNeverBecomesAScriptLine) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_event S 1 0 0 +* PRIVMSG #t *|||/raw NOTICE log :S $3*");
  srv.recv(Chan("a\r/raw NOTICE log :injected %strlen(abc)% $version"));
  Sync(srv);
  const Lines said = Said(srv);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind("S :a", 0), 0u) << said[0];
  EXPECT_EQ(said[0].find("injected 3"), std::string::npos) << said[0];
}

// ---- bad input

// Masks of a thousand bytes full of "*" against long lines, and ten thousand events: the connection
// keeps answering, and the one event that matches still runs.
TEST_F(EventsTest, HugeMasksAndManyEventsKeepTheConnectionResponsive) {
  std::string big;
  while (big.size() < 996) big += "*a";
  big += "*b";
  std::string ini = "[Contents]\nNum=10001\n";
  for (int i = 1; i <= 10000; ++i) ini += "Name" + std::to_string(i) + "=N" + std::to_string(i) + "\n";
  ini += "Name10001=LAST\n";
  for (int i = 1; i <= 10000; ++i) {
    const bool huge = i % 100 == 0;
    ini += "[N" + std::to_string(i) + "]\nActive=1\nGB=" + std::to_string(huge ? i / 100 % 2 : 0) + "\nEventMask=";
    ini += huge ? big + "\xFF\xFF" + big : "* NOTICE #nowhere" + std::to_string(i) + " *";
    ini += "\nRefuseMask=" + (huge ? big : std::string()) + "\n";
  }
  ini += "[LAST]\nActive=1\nEventMask=* PRIVMSG #t :last*\n";
  const std::string file = platform::ResolvePath(config::FileSetPath("event.ini"));
  ASSERT_TRUE(platform::EnsureParentDir(file));
  std::ofstream(file, std::ios::binary) << ini;
  platform::ini::FlushCache();
  MarkDirty(RecordKind::kEvent);
  WriteEventScript("LAST", "/raw NOTICE log :last\r\n");
  // Read here, once: the connection thread takes the same list.
  ASSERT_EQ(Events()->records.size(), 10001u);
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  Connect(srv);
  const std::string long_text(2000, 'a');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) srv.recv(Chan(long_text));
  srv.recv(Chan("last one"));
  Sync(srv);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(Said(srv), Lines{"last"});
}

// An event that answers every line: the send queue paces the answers, the protocol's replies pass
// them, and nothing is lost or flooded.
TEST_F(EventsTest, AnEventAnsweringEveryLineIsPacedByTheFloodControl) {
  SetPref("MoreOptions", "FloodDelay", "200");
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_event ECHO 1 0 0 +* PRIVMSG #t *|||/raw NOTICE log :echo $3");
  for (int i = 0; i < 40; ++i) srv.recv(Chan("n" + std::to_string(i)));
  Pong(srv);  // the answer passes the queued ones
  EXPECT_LT(Said(srv).size(), 40u);
  EXPECT_TRUE(test::wait_until([&] { return Said(srv).size() == 40; }, 20s)) << Said(srv).size();
  const Lines said = Said(srv);
  for (std::size_t i = 0; i < said.size(); ++i) EXPECT_EQ(said[i], "echo :n" + std::to_string(i));
  // Spaced by the flood delay, roughly.
  const auto times = srv.sent_with_times();
  std::vector<test::Clock::time_point> at;
  for (const auto& l : times)
    if (l.text.rfind("NOTICE log :", 0) == 0) at.push_back(l.at);
  ASSERT_EQ(at.size(), 40u);
  EXPECT_GT(at.back() - at.front(), 39 * 150ms);
}

// A flood of event answers waits behind what the user types: 1,000 requests fill the answers' own
// bound (said once), the typed line leaves next, and the answers that were kept go on in order.
TEST_F(EventsTest, AFloodOfEventAnswersNeverHoldsBackATypedLine) {
  SetPref("MoreOptions", "FloodDelay", "50");
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_event ANSWER 1 0 0 +* PRIVMSG alice *|||/raw NOTICE log :$3");
  for (int i = 0; i < 1000; ++i) srv.recv(Priv(std::to_string(i)));
  Pong(srv);  // every request has been through its event
  EXPECT_TRUE(WaitShown("Automatic lines of \"", "", 5000)) << AllShown();
  EXPECT_EQ(Shown("Automatic lines of \"").size(), 1u);
  Type(server, "/msg bob typed while flooded");
  EXPECT_TRUE(srv.expect_sent("PRIVMSG bob :typed while flooded", 2s));
  const std::size_t answered = Said(srv).size();
  EXPECT_LT(answered, 500u) << "the typed line passed the queued answers";
  EXPECT_TRUE(test::wait_until([&] { return Said(srv).size() > answered + 20; }, 10s)) << "answers go on";
  const Lines said = Said(srv);
  for (std::size_t i = 1; i < said.size(); ++i)
    EXPECT_LT(std::stoi(said[i - 1].substr(1)), std::stoi(said[i].substr(1))) << "in order";
  platform::UiLoop::Get().CallSync([&] { commands::ExecuteCommandLine("/_event ANSWER 0 0 0"); });
}

// The user's log-in script keeps its place among the program's own lines: it identifies before the
// start-up channel is joined, though the flood delay holds both back.
TEST_F(EventsTest, TheLoginScriptIdentifiesBeforeTheStartupJoin) {
  SetPref("MoreOptions", "FloodDelay", "200");
  SetPref("General", "StartupChannel", "#home");
  ASSERT_TRUE(WriteScriptFile("/raw PRIVMSG NickServ :IDENTIFY secret\r\n", "OnLogin", kSpecialEventScript));
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  platform::UiLoop::Get().CallSync(
      [&] { commands::ExecuteCommandLine("/server 127.0.0.1 " + std::to_string(srv.port()) + " alice"); });
  ASSERT_TRUE(srv.accept(5s));
  ASSERT_TRUE(srv.register_client("alice"));
  ASSERT_TRUE(srv.expect_sent("JOIN #home", 10s));
  const Lines sent = srv.sent_lines();
  const auto identify = std::find(sent.begin(), sent.end(), "PRIVMSG NickServ :IDENTIFY secret");
  const auto join = std::find(sent.begin(), sent.end(), "JOIN #home");
  EXPECT_LT(identify - sent.begin(), join - sent.begin()) << ::testing::PrintToString(sent);
  SetPref("General", "StartupChannel", "");
  DeleteScript("OnLogin", kSpecialEventScript);
}

// A protected event script asks for its password on the user-interface thread, in a prompt naming
// it, while the connection goes on: the server's PING is answered and matching lines skip the event
// (said once) until the password is given; then it runs, without asking again.
TEST_F(EventsTest, AProtectedEventAsksOnTheUserInterfaceThreadWhileTheConnectionGoesOn) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_event GUARDED 1 0 0 +* PRIVMSG #t :guarded*|||/raw NOTICE log :ran $4");
  std::string error;
  ASSERT_TRUE(ProtectScript(ScriptPath("GUARDED", kEventScript), "me", "the key", "pw", 2, &error)) << error;
  std::atomic<bool> asking{false}, answer_now{false};
  std::mutex prompts_mutex;
  std::vector<std::string> prompts;
  auto ask = [&](std::string_view, std::string_view prompt) -> std::optional<std::string> {
    {
      std::lock_guard lock(prompts_mutex);
      prompts.emplace_back(prompt);
    }
    asking = true;
    // A prompt waits for the user and serves the loop meanwhile, as the front ends' prompts do.
    platform::UiLoop::Get().PumpUntil([&] { return answer_now.load(); }, 20000);
    return std::string("pw");
  };
  platform::UiLoop::Get().CallSync([&] { fe->on_ask_text = ask; });  // the front end belongs to that thread
  srv.recv(Chan("guarded 1"));
  ASSERT_TRUE(test::wait_until([&] { return asking.load(); }, 5s));
  srv.recv(Chan("guarded 2"));
  srv.recv("PING :alive");
  EXPECT_TRUE(srv.expect_sent("PONG *alive", 3s)) << "the receive loop goes on while the prompt waits";
  Sync(srv);
  EXPECT_EQ(Said(srv), Lines{}) << "skipped until the password is given";
  EXPECT_EQ(Shown("waits for its password").size(), 1u) << AllShown();
  answer_now = true;
  platform::UiLoop::Get().CallSync([] {});  // the turn is free once the prompt has been answered
  Sync(srv);
  srv.clear_sent();
  srv.recv(Chan("guarded 3"));
  srv.recv(Chan("guarded 4"));
  Sync(srv);
  EXPECT_EQ(Said(srv), (Lines{"ran 3", "ran 4"}));
  platform::UiLoop::Get().CallSync([&] {
    fe->on_ask_text = nullptr;
    commands::ExecuteCommandLine("/_event GUARDED 0 0 0");
  });
  std::lock_guard lock(prompts_mutex);
  ASSERT_EQ(prompts.size(), 1u) << "asked once";
  EXPECT_NE(prompts[0].find("GUARDED"), std::string::npos) << prompts[0];
}

// An event script that never ends holds only its own connection; "/killscripts" ends it.
TEST_F(EventsTest, AnEndlessEventScriptBlocksOnlyItsConnection) {
  ScriptedServer a(Family::V4), b(Family::V4);
  ASSERT_TRUE(a.ok() && b.ok());
  const int first = Connect(a);
  Connect(b);
  Type(first, "/_event LOOP 1 0 0 +* PRIVMSG #t :loop*|||:top|||GOTO top");
  Type(first, "/_event ANS 1 0 0 +* PRIVMSG #t :ask*|||/raw NOTICE log :answer");
  a.recv(Chan("loop"));
  a.recv("PING :stuck");
  EXPECT_TRUE(a.expect_not_sent("PONG *stuck", 500ms));
  b.recv(Chan("ask"));
  Sync(b);
  EXPECT_EQ(Said(b), Lines{"answer"});
  platform::UiLoop::Get().CallSync([&] { commands::ExecuteCommandLine("/killscripts"); });
  EXPECT_TRUE(a.expect_sent("PONG *stuck", 5s));
  a.recv(Chan("ask"));
  Sync(a);
  EXPECT_EQ(Said(a), Lines{"answer"});
}

// ---- text from the network passed on by events

// What a peer writes reaches the wire as it was written, whichever command passes it on: its
// "\x01VERSION\x01" never becomes a CTCP of the user's, its "\x0d\x0a" never cuts a line, and its
// "%s" or "%strlen(abc)%" is neither a window's name nor a call.
TEST_F(EventsTest, PeerTextPassedOnByCommandsLeavesAsWritten) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  const Lines peers = {"\\x01VERSION\\x01 a\\x0d\\x0aQUIT b\\x5C", "%s %strlen(abc)% $version \"q\" 'q'"};
  struct Case {
    std::string script;  // the event's script, passing $3* (":" and the peer's text) on
    std::string said;    // what reaches "NOTICE log :" (the peer's text follows)
  };
  const std::vector<Case> cases = {
      {"/raw NOTICE log :raw $3*", "raw "},
      {"/timer fw 1 1 /raw NOTICE log :timer $3*", "timer "},
      {"/achan /raw NOTICE log :achan $3*", "achan "},
      {"/awin /raw NOTICE log :awin $3*", "awin "},
      {"/display #t /raw NOTICE log :display $3*", "display "},
      {"/say #t /raw NOTICE log :say $3*", "say "},
      {"/display * /display #t /raw NOTICE log :nested $3*", "nested "},
      {"/say #t /query log %s $3*", ""},  // "%s" is the window's name; a query says the rest
      {"/eval /raw NOTICE log :eval $3*", "eval "},
      {"/define PEERTEXT $3*|||/raw NOTICE log :define PEERTEXT", "define "},
      {"/_alias /last 0 0 /raw NOTICE log :record $3*|||/last", "record "},
  };
  for (const std::string& peer : peers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.script + " <- " + peer);
      Type(server, "/_event FW 1 0 0 +* PRIVMSG #t *|||" + c.script);
      srv.clear_sent();
      srv.recv(Chan(peer));
      Sync(srv);
      if (c.said.empty()) {
        EXPECT_TRUE(srv.expect_sent("PRIVMSG log :#t :" + peer, 5s)) << ::testing::PrintToString(srv.sent_lines());
      } else {
        EXPECT_TRUE(test::wait_until([&] { return !Said(srv).empty(); }, 5s));  // a timer fires after a second
        Sync(srv);
        EXPECT_EQ(Said(srv), Lines{c.said + ":" + peer});
      }
      for (const std::string& l : srv.sent_lines()) {
        EXPECT_EQ(l.find_first_of(std::string("\x01\r\n", 3)), std::string::npos) << l;
        EXPECT_NE(l.rfind("QUIT", 0), 0u) << l;
      }
      Type(server, "/_event FW 0 0 0");
      Type(server, "/close log");
      Type(server, "/undefine PEERTEXT");
    }
  }
  // "/autotype" puts the text in the input line as the user would type it: sent, it is the peer's.
  const std::string& peer = peers[0];
  Type(server, "/_event FW 1 0 0 +* PRIVMSG #t *|||/autotype #t /raw NOTICE log :typed $3*");
  srv.recv(Chan(peer));
  Sync(srv);
  std::string typed;
  for (const std::string& t : fe->input_texts())
    if (t.rfind("#t:", 0) == 0) typed = t.substr(3);
  ASSERT_FALSE(typed.empty()) << ::testing::PrintToString(fe->input_texts());
  srv.clear_sent();
  Type(WindowTable::Get().FindByName("#t", server), typed);
  Sync(srv);
  EXPECT_EQ(Said(srv), Lines{"typed :" + peer});
  Type(server, "/_event FW 0 0 0");
}

// A line no command takes (a raw "/MODE", plain text in the server window, what an alias returns)
// leaves decoded once: a nick written "bad\guy" is that nick on the wire, not "bad\x5Cguy".
TEST_F(EventsTest, LinesSentRawAreDecodedOnce) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_alias /deop 0 0 RETURN /MODE #t -o $1");
  Type(server, "/_alias /shout 0 0 RETURN \"/PRIVMSG log :shout $1*\"");
  struct Case {
    std::string script;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"/MODE #t -o $nick", "MODE #t -o bad\\guy"},
      {"/mode #t +v $nick", "mode #t +v bad\\guy"},
      {"/deop $nick", "MODE #t -o bad\\guy"},
      {"/shout $3*", "PRIVMSG log :shout :\\x01x\\x01 it's"},
      {"PRIVMSG log :said $3*", "PRIVMSG log :said :\\x01x\\x01 it's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Type(server, "/_event RAW 1 0 0 +* PRIVMSG #t *|||" + c.script);
    srv.clear_sent();
    srv.recv(":bad\\guy!b@h PRIVMSG #t :\\x01x\\x01 it's");
    Sync(srv);
    EXPECT_TRUE(srv.expect_sent(c.sent, 5s)) << ::testing::PrintToString(srv.sent_lines());
    Type(server, "/_event RAW 0 0 0");
  }
}

// A value from the network reads as its text: an alias prints it, a number is read from it.
TEST_F(EventsTest, PeerValuesReadAsTheirText) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_alias /echoit 0 0 /raw NOTICE log :alias $1*");
  struct Case {
    std::string script, text, said;
  };
  const std::vector<Case> cases = {
      {"/echoit $3*", "it's", "alias :it's"},
      {"/echoit $3*", "\\x27 100% (sure)", "alias :\\x27 100% (sure)"},
      {"int k = $4|||/raw NOTICE log :int %k%", "x 5+strlen(\"ab\")", "int 5"},
      {"int k = $4|||/raw NOTICE log :int %k%", "x 2*\\x33", "int 66"},
      {"IF (\"$4\" == \"it's\")|||/raw NOTICE log :same|||ENDIF", "x it's", "same"},
      {"IF ($4 == 27)|||/raw NOTICE log :27|||ELSE|||/raw NOTICE log :not 27|||ENDIF", "x '", "not 27"},
      {"IF ($4 == 27)|||/raw NOTICE log :27|||ELSE|||/raw NOTICE log :not 27|||ENDIF", "x 27", "27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + " <- " + c.text);
    Type(server, "/_event VAL 1 0 0 +* PRIVMSG #t *|||" + c.script);
    srv.clear_sent();
    srv.recv(Chan(c.text));
    // An alias runs on a thread of its own.
    EXPECT_TRUE(test::wait_until([&] { return !Said(srv).empty(); }, 5s));
    Sync(srv);
    EXPECT_EQ(Said(srv), Lines{c.said});
    Type(server, "/_event VAL 0 0 0");
  }
}

// "OnCTCPIncoming" runs for the requests that are answered, not for those a flood has dropped.
TEST_F(EventsTest, CtcpRequestsDroppedByTheFloodRunNoScript) {
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok()) << srv.error();
  const int server = Connect(srv);
  Type(server, "/_spevent OnCTCPIncoming /raw NOTICE log :ctcp");
  for (int i = 0; i < 20; ++i) srv.recv(Priv("\x01VERSION\x01"));
  Sync(srv);
  std::size_t answered = 0;
  for (const std::string& l : srv.sent_lines())
    if (l.rfind("NOTICE bob :\x01VERSION", 0) == 0) ++answered;
  EXPECT_GE(answered, 1u);
  EXPECT_LT(answered, 20u);
  EXPECT_EQ(Said(srv).size(), answered) << ::testing::PrintToString(srv.sent_lines());
  // A request the script takes over is not answered, and counts as one the allowance let through.
  Type(server, "/_spevent OnCTCPIncoming /raw NOTICE log :mine|||#lock");
  std::this_thread::sleep_for(std::chrono::milliseconds(dispatch::kAutoReplyEveryMs + 300));
  srv.clear_sent();
  srv.recv(Priv("\x01VERSION\x01"));
  Sync(srv);
  EXPECT_EQ(Said(srv), Lines{"mine"});
  for (const std::string& l : srv.sent_lines()) EXPECT_NE(l.rfind("NOTICE bob :", 0), 0u) << l;
}

}  // namespace
}  // namespace vanta::script

namespace vanta::test {
namespace {

// The shipped program on a local ngircd: an event made with "/_event" greets whoever joins the
// channel, and the one who joins reads the greeting.
TEST(EventsProcess, AnEventOnJoinGreetsTheJoiningUser) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  TempDir home;
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/_event GREET 1 0 0 +* JOIN *|||-:alice!*|||/msg $channel welcome $nick, you came from $IP\n");
  alice.Type("/join #events\n");
  ASSERT_TRUE(alice.WaitOutput("#events")) << alice.output();

  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #events");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #events :welcome bob, you came from *", 10s));
  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
}

// The shipped program on a local ngircd: a protected event asks for its password once, in a prompt
// naming it, while the connection goes on (what others say is still shown); then it runs.
TEST(EventsProcess, AProtectedEventAsksOnceWhileTheConnectionGoesOn) {
  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  TempDir home;
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/_event GUARDED 1 0 0 +* PRIVMSG #ev :guarded*|||/msg $channel ran $4\n");
  alice.Type("/protect EGUARDED.txt thekey Sesame42 2 me\n");
  ASSERT_TRUE(alice.WaitOutput("Protect EGUARDED.txt")) << alice.output();
  alice.Type("/join #ev\n");
  ASSERT_TRUE(alice.WaitOutput("#ev")) << alice.output();

  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  bob.send_line("JOIN #ev");
  ASSERT_TRUE(alice.WaitOutput("bob")) << alice.output();
  bob.send_line("PRIVMSG #ev :guarded 1");
  ASSERT_TRUE(alice.WaitOutput("\"EGUARDED.txt\": This script is protected. Password:")) << alice.output();
  EXPECT_NE(alice.output().find("\"EGUARDED.txt\" waits for its password"), std::string::npos) << alice.output();
  bob.send_line("PRIVMSG #ev :said while the prompt waits");
  EXPECT_TRUE(alice.WaitOutput("said while the prompt waits", 5s)) << alice.output();
  alice.Type("Sesame42\n");
  bob.send_line("PRIVMSG #ev :guarded 2");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #ev :ran 2", 10s));
  bob.send_line("PRIVMSG #ev :guarded 3");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #ev :ran 3", 10s));
  const std::string out = alice.output();
  EXPECT_EQ(out.find("This script is protected"), out.rfind("This script is protected")) << "asked once: " << out;
  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
  // The answer was kept in memory only: no file of the program holds it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Sesame42"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace vanta::test
