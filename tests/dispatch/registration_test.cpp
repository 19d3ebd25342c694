// The built-in stage: server information, login event, nick collisions while registering,
// repeating USER, address learning, the secure-key acknowledgement and the user's bypass.
#include <gtest/gtest.h>

#include <cctype>

#include "app/test_reset.h"
#include "config/file_set.h"
#include "dispatch/numerics_fixture.h"
#include "output/show_text.h"
#include "sessions/hooks.h"

namespace vanta::dispatch::test {
namespace {

using sessions::ServerSession;

// Answers the timed nick prompt from a list and records each prompt.
class PromptFrontEnd : public vanta::test::RecordingFrontEnd {
 public:
  // Records the initial text and timeout of each nick prompt and answers from the front of
  // answers. Once answers is empty it returns nullopt, which the tests treat as a prompt that
  // timed out.
  std::optional<std::string> AskTextTimed(std::string_view, std::string_view, std::string_view initial,
                                          int timeout_ms) override {
    prompts.emplace_back(initial);
    timeouts.push_back(timeout_ms);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::string> prompts;
  std::vector<int> timeouts;
  // Answers handed out in order. A nullopt entry stands for an unanswered prompt.
  std::deque<std::optional<std::string>> answers;
};

class RegistrationTest : public NumericFixture {
 protected:
  void SetUp() override {
    NumericFixture::SetUp();
    // Both raw pointers are taken before ownership moves into core::Install. After the move p is
    // empty.
    auto p = std::make_unique<PromptFrontEnd>();
    prompt = p.get();
    fe = p.get();
    core::Install(std::move(p));
  }
  void TearDown() override {
    // The test hooks are detached before the base fixture tears down the session they act on.
    app::DetachTestHooks();
    NumericFixture::TearDown();
  }
  std::string Nick() { return Session(server)->Get(&ServerSession::nick); }
  PromptFrontEnd* prompt = nullptr;
};

// True only for exactly eight characters in 'a'..'z'. For example, "qwertyui" passes, while "abc"
// and "Qwertyui" fail.
bool RandomNickForm(const std::string& n) {
  if (n.size() != 8) return false;
  for (char c : n)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// Collisions cycle: the first 433 sends the alternate without a prompt. A 433 on the alternate
// prompts with a random nick for 60 s, and the unanswered prompt sends that nick and adopts it. A
// later 432 goes back to the alternate.
TEST_F(RegistrationTest, CollisionsAlternateBetweenAlternateAndRandomNick) {
  SetPref("General", "AlternateNick", "me_alt");
  // A false result means the stage did not consume the line, so the dispatcher still passes it on.
  EXPECT_FALSE(Stage(":irc.test 433 * me :Nickname is already in use")) << "not consumed";
  EXPECT_EQ(Sent(), (std::vector<std::string>{"NICK me_alt"}));
  EXPECT_TRUE(prompt->prompts.empty()) << "the alternate nick needs no prompt";

  Stage(":irc.test 433 * me_alt :Nickname is already in use");
  ASSERT_EQ(prompt->prompts.size(), 1u);
  EXPECT_TRUE(RandomNickForm(prompt->prompts[0])) << prompt->prompts[0];
  EXPECT_EQ(prompt->timeouts[0], 60000);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"NICK " + prompt->prompts[0]})) << "a timed-out prompt keeps it";
  EXPECT_EQ(Nick(), prompt->prompts[0]);

  Stage(":irc.test 432 * x :Erroneous nickname");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"NICK me_alt"}));
}

TEST_F(RegistrationTest, WithoutAlternateEveryCollisionPrompts) {
  // The second answer has leading blanks, a second word and a CR LF. The expected "NICK two" shows
  // that the blanks are dropped and only the first word is kept. The nullopt answer falls back to
  // the random nick.
  prompt->answers = {std::string("chosen"), std::string("  two words\r\nQUIT"), std::nullopt};
  Stage(":irc.test 433 * me :in use");
  Stage(":irc.test 433 * chosen :in use");
  Stage(":irc.test 433 * two :in use");
  EXPECT_EQ(prompt->prompts.size(), 3u);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "NICK chosen");
  EXPECT_EQ(sent[1], "NICK two") << "an edited nick never carries a line break into the line";
  // substr(5) skips the "NICK " prefix.
  EXPECT_TRUE(RandomNickForm(sent[2].substr(5))) << sent[2];
}

TEST_F(RegistrationTest, CollisionAfterRegistrationIsLeftToTheUser) {
  SetPref("General", "AlternateNick", "me_alt");
  // Marking the session registered is enough to turn off both the 433 and the 432 handling.
  Session(server)->registered.store(1);
  Stage(":irc.test 433 me newnick :Nickname is already in use");
  Stage(":irc.test 432 me b@d :Erroneous nickname");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Nick(), "me");
}

TEST_F(RegistrationTest, ServerInformationRenamesWindowAndAdoptsNick) {
  auto s = Session(server);
  // The current host starts empty. After the 004 it must hold the window's old name, "irc.test",
  // while address_as_entered takes the server name.
  s->Set(&ServerSession::current_host, "");
  // The 004 is consumed (true). Its target, me2, becomes the nick, and its server field renames
  // the window.
  EXPECT_TRUE(Stage(":real.server.example 004 me2 real.server.example ngircd-26 abBcCiIoqrRswx abehiIklmMnoOPqQrRstvVz"));
  EXPECT_EQ(sessions::WindowTable::Get().Slot(server)->Name(), "real.server.example");
  EXPECT_EQ(Nick(), "me2");
  EXPECT_EQ(s->Get(&ServerSession::address_as_entered), "real.server.example");
  EXPECT_EQ(s->Get(&ServerSession::current_host), "irc.test") << "the old address is kept as the current host";
  EXPECT_TRUE(WaitShown("Server name : real.server.example - Nick Modes : abBcCiIoqrRswx - Channel Modes : "
                        "abehiIklmMnoOPqQrRstvVz",
                        "real.server.example"))
      << AllShown();
}

TEST_F(RegistrationTest, WelcomeRunsLoginEvent) {
  std::vector<std::pair<std::string, std::string>> events;
  sessions::GetHooks().special_event = [&](std::string_view e, std::string_view a, int w) {
    if (w == server) events.emplace_back(e, a);
  };
  // The 001 is not consumed, yet it raises OnLogin once. Its argument begins with the whole line,
  // of which only the first 35 characters are compared.
  EXPECT_FALSE(Stage(":irc.test 001 me :Welcome to the net"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "OnLogin");
  EXPECT_EQ(events[0].second.substr(0, 35), ":irc.test 001 me :Welcome to the ne");
}

TEST_F(RegistrationTest, NotRegisteredRepeatsUser) {
  // A 451 repeats the USER line: the nick first, quoted fields, the server name in quotes and the
  // real name last.
  EXPECT_FALSE(Stage(":irc.test 451 * :You have not registered"));
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("USER me \"", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find("\"irc.test\" :Test User"), std::string::npos) << sent[0];
}

TEST_F(RegistrationTest, AddressesLearntFromWhoisAndUserhost) {
  std::vector<std::string> learnt;
  GetRegistrationHooks().learn_address = [&](int n, const UserAddress& a) {
    if (n == server) learnt.push_back(a.nick + "!" + a.user + "@" + a.host);
  };
  EXPECT_FALSE(Stage(":irc.test 311 me bob ~bob host.example * :Bob"));
  EXPECT_FALSE(Stage(":irc.test 302 me :op*=+~o@op.example carl=-c@away.example"));
  EXPECT_EQ(learnt, (std::vector<std::string>{"bob!~bob@host.example", "op!~o@op.example", "carl!c@away.example"}));
}

// Table of userhost replies. An entry needs a nonempty nick, an '=' and a sign. Entries before the
// trailing colon count too, a trailing CR LF is dropped, and an IPv6 host keeps its colons.
TEST(UserhostReply, Entries) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {":s 302 me :a=+u@h", {"a!u@h"}},
      {":s 302 me :a*=+u@h b=-v@w", {"a!u@h", "b!v@w"}},
      {":s 302 me a=+u@h :", {"a!u@h"}},
      {":s 302 me :", {}},
      {":s 302 me :noequals nosign=u@h a=+u@h", {"a!u@h"}},
      {":s 302 me :=+u@h", {}},
      {":s 302 me :ip6=+u@::1\r\n", {"ip6!u@::1"}},
  };
  for (auto& k : cases) {
    std::vector<std::string> got;
    for (auto& a : ParseUserhostReply(k.line)) got.push_back(a.nick + "!" + a.user + "@" + a.host);
    EXPECT_EQ(got, k.want) << k.line;
  }
}

TEST_F(RegistrationTest, SecureKeyAcknowledgement) {
  int q = MakeWindow("bob", sessions::kQueryWindow, server);
  auto slot = sessions::WindowTable::Get().Slot(q);
  // Without an offered key the acknowledgement changes nothing.
  EXPECT_TRUE(Stage(":bob!b@h NOTICE me :\x03-SECUREMSGKEY-\x03"));
  EXPECT_EQ(slot->secure_message.load(), 0);
  std::string key(128, 'k');
  // A 128-character key is offered for the query. The acknowledgement then moves it into the slot,
  // sets the flag and clears the pending key.
  SetPendingSecureKey(q, key);
  EXPECT_TRUE(Stage(":bob!b@h NOTICE me :\x03-SECUREMSGKEY-\x03"));
  EXPECT_EQ(slot->secure_message.load(), 1);
  {
    // secure_key is read under the slot's mutex.
    std::lock_guard lock(slot->mutex);
    EXPECT_EQ(slot->secure_key, key);
  }
  EXPECT_EQ(PendingSecureKey(q), "");
  EXPECT_FALSE(Texts("bob").empty()) << AllShown();
}

TEST_F(RegistrationTest, BypassListSkipsBuiltInHandlers) {
  // IsUnlocking turns the list on. Entries are read from key 1 upward while they are contiguous,
  // so key 4 after the missing key 3 is ignored.
  SetPref("DefaultEvents", "IsUnlocking", "1");
  SetPref("DefaultEvents", "1", ":* PRIVMSG * :\x01VERSION*");
  SetPref("DefaultEvents", "2", ":* 004 *");
  SetPref("DefaultEvents", "4", ":* 433 *");  // after the gap: not part of the list
  ReloadRegistrationSettings();
  EXPECT_TRUE(BuiltInBypassed(":bob!b@h PRIVMSG me :\x01VERSION\x01"));
  // The 004 is bypassed: the stage returns false and the window keeps its name.
  EXPECT_FALSE(Stage(":s 004 me s v a b"));
  EXPECT_EQ(sessions::WindowTable::Get().Slot(server)->Name(), "irc.test");
  EXPECT_FALSE(BuiltInBypassed(":s 433 * me :in use"));
  SetPref("General", "AlternateNick", "alt");
  // 433 is not on the list, so the built-in collision handling still sends the alternate.
  Stage(":s 433 * me :in use");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"NICK alt"}));
}

TEST_F(RegistrationTest, InvalidWindowOrEmptyLine) {
  // An empty line, a window number with no slot and a negative number are all refused without
  // being consumed.
  EXPECT_FALSE(Stage("", server));
  EXPECT_FALSE(Stage(":s 004 me s v a b", 999));
  EXPECT_FALSE(Stage(":s 004 me s v a b", -1));
}

}  // namespace
}  // namespace vanta::dispatch::test
