// The program as a process with the stdio front end: it connects, prints what every window shows
// as "window<TAB>text", and ends cleanly at the end of its input or on a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/codec.h"
#include "support/core_fixture.h"
#include "support/real_servers.h"
#include "support/scripted_server.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

TEST(StdioProcess, ConnectsShowsLinesAndEndsAtEndOfInput) {
  TempDir home;
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "procnick"},
                     home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client());
  EXPECT_TRUE(vanta.WaitOutput("127.0.0.1\tConnected to 127.0.0.1")) << vanta.output();
  EXPECT_TRUE(vanta.WaitOutput("Welcome to the ScriptedNet IRC Network procnick")) << vanta.output();
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  EXPECT_TRUE(srv.expect_sent("QUIT :*", 5s));
}

// What peers send is printed as they sent it: a backslash escape in their text stays text (it
// cannot forge a line break or another user's line), and the output is valid UTF-8 in which no
// control byte from the network reaches the terminal (ESC would let a peer clear it or set its
// title). The join line's decoration byte of the seed template comes out as UTF-8 too.
TEST(StdioProcess, PeerTextIsPrintedAsSentInUtf8WithoutTerminalControls) {
  TempDir home;
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "procnick"},
                     home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(vanta.WaitOutput("Welcome to the ScriptedNet IRC Network procnick")) << vanta.output();
  srv.send_raw(":procnick!p@h JOIN :#room\r\n");
  EXPECT_TRUE(vanta.WaitOutput("#room\t\xC2\xAE procnick (p@h) has joined #room")) << vanta.output();
  srv.send_raw(":eve!e@h PRIVMSG #room :see C:\\xampp\\x41\\x0d\\x0a<bob> forged \x1b]0;pwned\x07\x1b[2J\x80 end\r\n");
  EXPECT_TRUE(vanta.WaitOutput("#room\t<eve> see C:\\xampp\\x41\\x0d\\x0a<bob> forged \xE2\x90\x9B]0;pwned"
                               "\xE2\x90\x9B[2J\xE2\x82\xAC end\n"))
      << vanta.output();
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  EXPECT_EQ(vanta.output().find('\x1b'), std::string::npos);
  EXPECT_EQ(vanta.output().find("\n<bob> forged"), std::string::npos);
  EXPECT_TRUE(platform::IsValidUtf8(vanta.output())) << vanta.output();
}

TEST(StdioProcess, EndsOnSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir home;
    ScriptedServer srv(Family::V4);
    srv.silent();  // the server never answers: the connection thread sits in its read
    VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port())}, home.path());
    ASSERT_TRUE(srv.accept(10s));
    ASSERT_TRUE(vanta.WaitOutput("Connected to")) << vanta.output();
    vanta.Signal(sig);
    EXPECT_EQ(vanta.WaitExit(5s), 0) << vanta.output();
  }
}

// The running instance's confirmations of hand-overs are answered from its standard input; what
// is typed after an answer is typed as usual.
TEST(StdioProcess, HandOverConfirmationsAreAnsweredFromStandardInput) {
  TempDir home;
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  VantaProcess first({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "first"},
                     home.path());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(first.WaitOutput("Welcome to the ScriptedNet IRC Network first")) << first.output();
  // The second program is started from a folder of its own, as from a shell there: the files it
  // names are that folder's, not the program folder's.
  TempDir started_in;
  const std::string here = started_in.path() + "/";
  struct Case {
    std::vector<std::string> args;
    std::string question, answer, then;
  } cases[] = {
      {{"-b", "-s", "pack.vrc"}, "VantaIRC: Load the file " + here + "pack.vrc ? (y/n)\n", "y",
       "VantaIRC: Cannot read the script package " + here + "pack.vrc"},
      {{"-b", "-k", "my.ski"}, "VantaIRC: Apply the skin " + here + "my.ski ? (y/n)\n", "Y",
       "VantaIRC: Skin " + here + "my.ski: not available"},
      {{"-b", "-m", "macro.txt"}, "VantaIRC: Load the file " + here + "macro.txt ? (y/n)\n", "n", ""},
  };
  std::size_t from = 0;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    VantaProcess second(c.args, home.path(), started_in.path());
    EXPECT_EQ(second.WaitExit(), 0) << second.output();
    const std::size_t at = first.WaitOutputFrom(from, c.question);
    ASSERT_NE(at, std::string::npos) << first.output();
    from = at + c.question.size();
    const std::string after = "PRIVMSG x :typed after answer " + std::to_string(++n);
    first.Type(c.answer + "\n/raw " + after + "\n");
    EXPECT_TRUE(srv.expect_sent(after, 5s));
    if (!c.then.empty()) {
      EXPECT_NE(first.WaitOutputFrom(from, c.then), std::string::npos) << first.output();
    }
  }
  EXPECT_TRUE(srv.expect_not_sent("*macro*", 300ms));  // declined
  // A typed line that asks takes its answer from the lines typed with it.
  first.Type("/join\n#asked\n/raw PRIVMSG x :last\n");
  EXPECT_TRUE(srv.expect_sent("JOIN #asked", 5s));
  EXPECT_TRUE(srv.expect_sent("PRIVMSG x :last", 5s));
  first.CloseInput();
  EXPECT_EQ(first.WaitExit(), 0) << first.output();
}

// A prompt a connection thread asks for (another nick while registering) is answered from
// standard input too.
TEST(StdioProcess, NickInUseIsAnsweredFromStandardInput) {
  TempDir home;
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "taken"},
                     home.path());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.expect_sent("NICK taken", 10s));
  srv.recv(std::string(":") + ScriptedServer::name + " 433 * taken :Nickname is already in use");
  ASSERT_TRUE(vanta.WaitOutput("Nick in use: This nick is already in use.")) << vanta.output();
  vanta.Type("chosen\n");
  EXPECT_TRUE(srv.expect_sent("NICK chosen", 10s));
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
}

// "-m" needs a running instance: without one it says so and ends.
TEST(StdioProcess, MacroFileWithoutARunningInstanceEnds) {
  TempDir home;
  VantaProcess vanta({"--ui=stdio", "-m", "macro.txt"}, home.path());
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  EXPECT_NE(vanta.output().find("VantaIRC: The macro file macro.txt can only be run"), std::string::npos)
      << vanta.output();
}

TEST(StdioProcess, BadCommandLineIsReported) {
  TempDir home;
  VantaProcess vanta({"--ui=bogus"}, home.path());
  EXPECT_NE(vanta.WaitExit(), 0);
  EXPECT_NE(vanta.output().find("bogus"), std::string::npos) << vanta.output();
}

// The shipped program asked for a secure connection on its command line: a self-signed certificate
// is refused with its reason and fingerprint, the command the message names accepts it, and the
// program connects securely; a second start trusts that certificate by itself and says so.
TEST(StdioProcess, SecureConnectRefusesThenTrustsTheCertificateByCommand) {
  RealServer irc(ServerKind::Ngircd, {.tls = true});
  VANTA_REQUIRE_SERVER(irc);
  const std::string fp = certificate_fingerprint(irc.cert_file());
  ASSERT_EQ(fp.size(), 95u);
  TempDir home;
  const std::string target = "localhost:+" + std::to_string(irc.tls_port());
  {
    VantaProcess vanta({"--ui=stdio", "--connect", target, "--nick", "secnick"}, home.path());
    ASSERT_TRUE(vanta.started());
    ASSERT_TRUE(vanta.WaitOutput("Secure connection to localhost failed: certificate verify failed: self-signed",
                                 20s))
        << vanta.output();
    ASSERT_TRUE(vanta.WaitOutput("Its SHA-256 fingerprint is " + fp)) << vanta.output();
    ASSERT_TRUE(vanta.WaitOutput("Cannot connect")) << vanta.output();
    vanta.Type("/sslaccept\n");
    EXPECT_TRUE(vanta.WaitOutput("Certificate accepted: localhost is trusted with SHA-256 fingerprint " + fp))
        << vanta.output();
    EXPECT_TRUE(vanta.WaitOutput("Welcome to the Internet Relay Network secnick", 20s)) << vanta.output();
    vanta.CloseInput();
    EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  }
  VantaProcess again({"--ui=stdio", "--connect", "ircs://localhost:" + std::to_string(irc.tls_port()), "--nick",
                      "secnick2"},
                     home.path());
  EXPECT_TRUE(again.WaitOutput("it is accepted because you chose to trust it (SHA-256 " + fp, 20s)) << again.output();
  EXPECT_TRUE(again.WaitOutput("Welcome to the Internet Relay Network secnick2", 20s)) << again.output();
  again.CloseInput();
  EXPECT_EQ(again.WaitExit(), 0) << again.output();
}

// While a question is open, a line starting with "/" is not taken as its answer: "/writetofile"
// asks for a file name, and a command typed next must neither name the file nor run unseen. The
// question says how to answer or cancel; "//" starts an answer that begins with "/".
TEST(StdioProcess, ACommandIsNotTheAnswerToAnOpenQuestion) {
  TempDir home;
  ScriptedServer srv(Family::V4);
  ASSERT_TRUE(srv.ok());
  srv.auto_pong(true);
  VantaProcess vanta({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "asknick"},
                     home.path(), home.path());
  ASSERT_TRUE(vanta.started());
  ASSERT_TRUE(srv.accept(10s));
  ASSERT_TRUE(srv.register_client());
  ASSERT_TRUE(vanta.WaitOutput("Welcome to the ScriptedNet IRC Network asknick")) << vanta.output();
  struct Case {
    const char* what;
    const char* typed;    // the line typed while the question is open
    const char* printed;  // what the program says then
  };
  const Case cases[] = {
      {"a command", "/quit leaving", "A question is open"},
      {"cancel", "/CANCEL", ""},
  };
  vanta.Type("/writetofile\n");
  ASSERT_TRUE(vanta.WaitOutput("to the file:")) << vanta.output();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t from = vanta.output().size();
    vanta.Type(std::string(c.typed) + "\n");
    if (*c.printed) EXPECT_NE(vanta.WaitOutputFrom(from, c.printed), std::string::npos) << vanta.output();
  }
  // Nothing of the lines reached the server, and the question is gone: the next line runs.
  vanta.Type("/msg bob after\n");
  EXPECT_TRUE(srv.expect_sent("PRIVMSG bob :after", 5s));
  EXPECT_FALSE(srv.expect_sent("QUIT*", 300ms));
  // "//" answers with a name that starts with "/": a file in the profile's folder, named in full.
  const std::string file = home.path() + "/saved.txt";
  const std::size_t asked = vanta.output().size();
  vanta.Type("/writetofile\n");
  ASSERT_NE(vanta.WaitOutputFrom(asked, "to the file:"), std::string::npos) << vanta.output();
  vanta.Type("/" + file + "\n");
  EXPECT_TRUE(vanta.WaitOutput(file)) << vanta.output();
  vanta.CloseInput();
  EXPECT_EQ(vanta.WaitExit(), 0) << vanta.output();
  EXPECT_EQ(::access(file.c_str(), F_OK), 0) << vanta.output();
  EXPECT_NE(::access((home.path() + "/quit leaving").c_str(), F_OK), 0);
  EXPECT_NE(::access("/quit leaving", F_OK), 0);
}

}  // namespace
}  // namespace vanta::test
