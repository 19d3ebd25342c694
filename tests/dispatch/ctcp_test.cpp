// The CTCP stage through the dispatcher: automatic replies and their switches, where their
// notifications go, the scripts' lock, the ration of answers under a flood, hostile requests, SOUND
// requests, DCC hand-over, ICQ numbers and the lag of the user's own PING requests.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/special_occasions.h"
#include "dispatch/ctcp.h"
#include "dispatch/pending_pings.h"
#include "dispatcher_support.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/sound_player.h"
#include "platform/threads.h"
#include "sessions/protocol_text.h"
#include "sessions/send_queue.h"

namespace vanta::dispatch::test {
namespace {

// A fixed local time: 14 December 2026, at the given time of day.
void SetLocalTime(int hour, int minute, int second, int millis = 0) {
  // The fields follow struct tm, where tm_year counts from 1900 and tm_mon from zero. Every later
  // read of the local time gets this fixed moment until the next call replaces the source.
  platform::SetLocalTimeSource([=] {
    platform::LocalTime t;
    t.tm.tm_year = 126;
    t.tm.tm_mon = 11;
    t.tm.tm_mday = 14;
    t.tm.tm_hour = hour;
    t.tm.tm_min = minute;
    t.tm.tm_sec = second;
    t.millis = millis;
    return t;
  });
}

// Checks only the byte shape of UTF-8: each lead byte gives the length of its sequence, and each
// following byte must be a continuation byte.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length. For example, 0xE2 shifted right by four is 14, so it opens a
    // three-byte sequence. A continuation byte (10xxxxxx) or a byte from 0xF8 up in lead position
    // gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut short by the end of the string fails here, before its missing bytes are read.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

class CtcpTest : public DispatchTest {
 protected:
  // The CTCP stage is installed on top of the base dispatcher, and the clock is fixed at 09:05:07,
  // which the TIME reply quotes.
  void SetUp() override {
    DispatchTest::SetUp();
    InstallCtcpStage();
    SetLocalTime(9, 5, 7);
    // Records every raised special occasion as "name|arguments". It locks only OnCTCPIncoming, and
    // only while lock_incoming is set; every other occasion, and every occasion while the flag is
    // clear, is left unlocked.
    specials_ = core::SpecialSubscription([this](const core::SpecialOccasion& o) {
      raised.push_back(std::string(o.name) + "|" + std::string(o.arguments));
      return lock_incoming && o.name == "OnCTCPIncoming" ? core::SpecialLock::kLocked : core::SpecialLock::kNotLocked;
    });
  }
  // The subscription goes first, so no occasion raised during the base teardown reaches this
  // fixture. The sound player program is set back to empty for the next test.
  void TearDown() override {
    specials_.Reset();
    platform::SetSoundPlayerProgramForTests("");
    DispatchTest::TearDown();
  }
  void Option(const char* section, const char* key, int value) {
    config::SetOptionInt(config::OptionIndex(section, key), value);
  }
  // Matches the name together with its "|", so a longer occasion name that merely starts with it
  // is not picked. Returns only the argument part: "SoundError|bob x.wav" gives "bob x.wav".
  std::vector<std::string> Raised(const std::string& name) {
    std::vector<std::string> out;
    for (auto& r : raised)
      if (r.compare(0, name.size() + 1, name + "|") == 0) out.push_back(r.substr(name.size() + 1));
    return out;
  }
  // Each comparison yields a bool, which adds 1 for every sent line that begins with start.
  int SentCount(const std::string& start) {
    int n = 0;
    for (auto& l : Sent()) n += l.compare(0, start.size(), start) == 0;
    return n;
  }

  std::vector<std::string> raised;
  // Read by the occasion callback on every raise, so a test can switch locking on between lines it
  // feeds.
  bool lock_incoming = false;

 private:
  core::SpecialSubscription specials_;
};

// ---- the replies ----

TEST_F(CtcpTest, RequestsAreAnsweredAndShown) {
  struct Case {
    const char* request;  // the text after "PRIVMSG me :"
    const char* reply;    // "" for none
    const char* shown;
  };
  const std::string version = "NOTICE bob :\x01" + VersionText() + "\x01";
  // Among these cases, two spaces and a trailing space around a PING argument are trimmed, and
  // text after the closing byte is dropped. An unterminated PING is still echoed with a closing
  // byte. The TIME and FINGER replies carry no closing byte, and a lowercase request is answered
  // like VERSION.
  const Case cases[] = {
      {"\x01VERSION\x01", version.c_str(), "CTCP VERSION [bob]"},
      {"\x01PING 1765 2000\x01", "NOTICE bob :\x01PING 1765 2000\x01", "CTCP PING bob"},
      {"\x01PING  1765 \x01 2000", "NOTICE bob :\x01PING 1765\x01", "CTCP PING bob"},
      {"\x01PING\x01", "NOTICE bob :\x01PING\x01", "CTCP PING bob"},
      {"\x01PING 42", "NOTICE bob :\x01PING 42\x01", "CTCP PING bob"},
      {"\x01TIME\x01", "NOTICE bob :\x01TIME 14.12.2026 , 09:05:07", "CTCP TIME bob"},
      {"\x01" "FINGER\x01", "NOTICE bob :\x01" "FINGER Uh , finger ?", "CTCP FINGER bob"},
      {"\x01" "CLIENTINFO\x01",
       "NOTICE bob :\x01" "CLIENTINFO VantaIRC supports: SSL,IPv6,Flash,DCC,TDCC,CTDCC,ICC,Voice,MWY,XDCC,ActiveXChat,"
       "Smiley,Anims blah! https://vantairc.example/",
       "CTCP CLIENTINFO from bob"},
      {"\x01version\x01", version.c_str(), "CTCP VERSION [bob]"},
  };
  // The ration of automatic answers is measured on this clock, so moving it forward between cases
  // keeps the ration from running out.
  platform::FakeClock clock;
  for (const Case& c : cases) {
    // Each request costs one answer of the ration; a minute later it is whole again.
    clock.Advance(60000);
    ClearSent();
    fe->Clear();
    raised.clear();
    Feed(std::string(":bob!b@h PRIVMSG me :") + c.request);
    EXPECT_EQ(Sent(), std::vector<std::string>{c.reply}) << c.request;
    // Besides sending the reply, each request shows exactly one line, and it goes to the server
    // window because neither a channel nor a query is involved.
    EXPECT_EQ(In("irc.test", c.shown).size(), 1u) << c.request << "\n" << AllShown();
    EXPECT_EQ(fe->lines().size(), 1u) << c.request << "\n" << AllShown();
    // The occasion gets the raw line as received, with its CR LF.
    EXPECT_EQ(Raised("OnCTCPIncoming"), std::vector<std::string>{std::string(":bob!b@h PRIVMSG me :") + c.request + "\r\n"});
  }
}

TEST_F(CtcpTest, TheVersionNamesThisProgramAndLinuxInUtf8) {
  const std::string v = VersionText();
  // 17 is the length of "VERSION VantaIRC ": 8 characters for "VERSION " and 9 for "VantaIRC ".
  EXPECT_EQ(v.compare(0, 17, "VERSION VantaIRC "), 0) << v;
  EXPECT_NE(v.find("[EN][Linux]"), std::string::npos) << v;
  EXPECT_NE(v.find("6.11."), std::string::npos) << v;
  EXPECT_TRUE(ValidUtf8(v)) << v;
}

// Each switch is turned off for one request only and turned on again afterwards, so each case
// tests a single switch.
TEST_F(CtcpTest, SwitchesStopTheReplyButNotTheNotification) {
  const struct {
    const char* key;
    const char* request;
    const char* shown;
  } cases[] = {{"AutoVersion", "\x01VERSION\x01", "CTCP VERSION"}, {"AutoPing", "\x01PING 1\x01", "CTCP PING"},
               {"AutoTime", "\x01TIME\x01", "CTCP TIME"},          {"AutoFinger", "\x01" "FINGER\x01", "CTCP FINGER"},
               {"AutoClientinfo", "\x01" "CLIENTINFO\x01", "CTCP CLIENTINFO"}};
  platform::FakeClock clock;
  for (const auto& c : cases) {
    // A minute per case, so a reply that is missing comes from the switch and not from the ration.
    clock.Advance(60000);
    Option("MoreOptions", c.key, 0);
    ClearSent();
    fe->Clear();
    Feed(std::string(":bob!b@h PRIVMSG me :") + c.request);
    EXPECT_TRUE(Sent().empty()) << c.key;
    EXPECT_EQ(In("irc.test", c.shown).size(), 1u) << c.key << "\n" << AllShown();
    Option("MoreOptions", c.key, 1);
  }
}

// The VERSION comes from a channel the client is in, and the TIME comes privately from a nick with
// an open query. The PING names a channel with no window, so its notification falls back to the
// server window.
TEST_F(CtcpTest, NotificationsGoToTheChannelElseTheQueryElseTheServer) {
  Channel("#c", {"bob"});
  Query("bob");
  fe->Clear();
  Feed(":bob!b@h PRIVMSG #c :\x01VERSION\x01");
  Feed(":bob!b@h PRIVMSG me :\x01TIME\x01");
  Feed(":carol!c@h PRIVMSG #elsewhere :\x01PING 9\x01");
  EXPECT_EQ(In("#c", "CTCP VERSION [bob]").size(), 1u) << AllShown();
  EXPECT_EQ(In("bob", "CTCP TIME bob").size(), 1u) << AllShown();
  EXPECT_EQ(In("irc.test", "CTCP PING carol").size(), 1u) << AllShown();
  // The routing of the notification does not affect the reply: the PING from the unknown channel
  // is still answered.
  EXPECT_TRUE(WasSent("NOTICE carol :\x01PING 9\x01"));
}

// While a script locks OnCTCPIncoming, the stage sends nothing and shows nothing, yet the occasion
// is still raised once per request.
TEST_F(CtcpTest, AScriptThatLocksTakesTheRequestOver) {
  lock_incoming = true;
  ClearSent();
  fe->Clear();
  Feed(":bob!b@h PRIVMSG me :\x01VERSION\x01");
  Feed(":bob!b@h PRIVMSG me :\x01PING 5\x01");
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
  EXPECT_EQ(Raised("OnCTCPIncoming").size(), 2u);
}

// Requests the stage does not answer go on to the dispatcher, which shows them.
TEST_F(CtcpTest, OtherRequestsAndActionsPassThrough) {
  // USERINFO has no automatic reply, and ACTION is not a request at all. Neither raises
  // OnCTCPIncoming, and the dispatcher shows both itself.
  Channel("#c", {"bob"});
  ClearSent();
  fe->Clear();
  Feed(":bob!b@h PRIVMSG me :\x01USERINFO\x01");
  Feed(":bob!b@h PRIVMSG #c :\x01" "ACTION waves\x01");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(In("irc.test", "CTCP bob (bob!b@h) USERINFO").size(), 1u) << AllShown();
  EXPECT_EQ(In("#c", "waves").size(), 1u) << AllShown();
  EXPECT_TRUE(Raised("OnCTCPIncoming").empty());
}

// ---- floods ----

TEST_F(CtcpTest, AFloodGetsAFewAnswersAndOneNote) {
  // Starts the clock at 1000 ms, so clock.Set below can place the second flood exactly one
  // answer's time after the start.
  platform::FakeClock clock(1000);
  // Lets the queued replies leave: the flood timer waits on the clock the test holds. Less than
  // one answer's time passes.
  auto drain = [&] {
    // 40 steps of 20 ms move the clock 800 ms in all. Each step runs the UI loop once, so the
    // timer-driven queue can send.
    for (int i = 0; i < 40; ++i) {
      clock.Advance(20);
      platform::UiLoop::Get().RunOnce(1);
    }
  };
  ClearSent();
  fe->Clear();
  // One hundred requests from one hundred different nicks, so the ration applies to all requests
  // together, not to each sender.
  for (int i = 0; i < 100; ++i) Feed(":n" + std::to_string(i) + "!u@h PRIVMSG me :\x01VERSION\x01");
  drain();
  EXPECT_EQ(SentCount("NOTICE "), kAutoReplyBurst);
  EXPECT_EQ(In("irc.test", "CTCP VERSION [").size(), static_cast<std::size_t>(kAutoReplyBurst));
  // A single pause note stands for the whole flood, rather than one line per unanswered request.
  EXPECT_EQ(In("irc.test", "automatic answers paused").size(), 1u) << AllShown();

  // When one answer's time has passed one more is answered, and the server window says how many
  // were not.
  clock.Set(1000 + kAutoReplyEveryMs);
  for (int i = 0; i < 1000; ++i)
    Feed(":p" + std::to_string(i % 50) + "!u@h PRIVMSG me :\x01PING " + std::to_string(i) + "\x01");
  drain();
  EXPECT_EQ(SentCount("NOTICE "), kAutoReplyBurst + 1);
  EXPECT_EQ(In("irc.test", "96 requests were not answered").size(), 1u) << AllShown();
  EXPECT_EQ(In("irc.test", "automatic answers paused").size(), 2u);
  // Out of 1100 requests, fewer than 20 lines are shown, so flooded requests are not shown one by
  // one.
  EXPECT_LT(fe->lines().size(), 20u);
}

TEST_F(CtcpTest, HostileRequestsAreAnsweredSafelyOrIgnored) {
  const std::string big(100 * 1024, 'x');
  const std::vector<std::string> requests = {
      "\x01PING " + big + "\x01",
      "\x01VERSION " + big,
      "\x01PING \x01\x01\x01" "VERSION\x01\x01",
      "\x01\x01\x01PING 1\x01\x01\x01",
      "\x01PING a\x01VERSION\x01",
      "\x01PING \xff\xfe\xe2\x82\x01",
      "\x01",
      "\x01\x01",
      "\x01SOUND",
      "\x01SOUND ",
      "\x01" "DCC",
      "\x01TIME\r\x01",
  };
  platform::FakeClock clock;
  for (const std::string& r : requests) {
    clock.Advance(60000);
    ClearSent();
    Feed(":bob!b@h PRIVMSG me :" + r);
    for (const std::string& line : Sent()) {
      // The 2 counts the CR LF that ends every protocol line.
      EXPECT_LE(line.size() + 2, sessions::kMaxLineBytes) << line.substr(0, 60);
      // One CTCP message per reply: the bytes 01 only at its ends.
      const std::size_t first = line.find('\x01');
      if (first == std::string::npos) continue;
      const std::size_t inner = line.find('\x01', first + 1);
      EXPECT_TRUE(inner == std::string::npos || inner == line.size() - 1) << ::testing::PrintToString(line);
    }
  }
  // A sender without a nick gets no answer.
  clock.Advance(60000);
  ClearSent();
  // With an empty nick there is no one to address. Neither the VERSION nor the capability probe
  // below is answered.
  Feed(":!b@h PRIVMSG me :\x01VERSION\x01");
  Feed(":!b@h PRIVMSG me :\x01TSEND-CSEND\x01");
  EXPECT_TRUE(Sent().empty());
  // The long PING is echoed cut, with its closing byte.
  clock.Advance(60000);
  ClearSent();
  Feed(":bob!b@h PRIVMSG me :\x01PING " + big + "\x01");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].back(), '\x01');
  // The echo is not just short enough: it is cut to exactly the line limit, with the closing byte
  // kept as the last byte.
  EXPECT_EQ(sent[0].size() + 2, sessions::kMaxLineBytes);
}

// ---- SOUND ----

class CtcpSoundTest : public CtcpTest {
 protected:
  void SetUp() override {
    CtcpTest::SetUp();
    // A player that plays nothing: the files handed to it are recorded.
    platform::SetSoundPlayerProgramForTests("true");
    // ding.wav goes in the SOUND folder and clip.wav in MEDIA. A directory named folder.wav and
    // secret.wav, which lies in the home folder outside both, give the lookup cases to refuse.
    sound_dir = platform::ResolvePath("SOUND");
    platform::EnsureDir(sound_dir);
    std::ofstream(sound_dir + "/ding.wav") << "RIFF";
    platform::EnsureDir(platform::ResolvePath("MEDIA"));
    std::ofstream(platform::ResolvePath("MEDIA") + "/clip.wav") << "RIFF";
    mkdir((sound_dir + "/folder.wav").c_str(), 0700);
    std::ofstream(home->path() + "/secret.wav") << "secret";
  }
  std::vector<std::string> Played() {
    // Waits up to five seconds for the player's threads before reading the recorded files, so a
    // sound started in the background is counted.
    platform::WaitForThreads(5000);
    return platform::PlayedSoundsForTests();
  }
  std::string sound_dir;
};

TEST_F(CtcpSoundTest, OnlyPlainNamesFromTheSoundFoldersArePlayed) {
  struct Case {
    std::string file;
    std::string played;  // "" for nothing
    const char* shown;   // in the server window
  };
  // These expectations fit a lookup by the last path part only. "../SOUND/ding.wav" plays
  // ding.wav, while "../secret.wav" and the absolute path to secret.wav are not found. Names are
  // matched without regard to case, and device names such as CON or AUX anywhere in the name are
  // refused.
  const std::vector<Case> cases = {
      {"ding.wav", sound_dir + "/ding.wav", "Sound ding.wav from bob"},
      {"DING.WAV", sound_dir + "/ding.wav", ""},
      {"clip.wav", platform::ResolvePath("MEDIA") + "/clip.wav", ""},
      {"../secret.wav", "", "Sound file ../secret.wav not found"},
      {home->path() + "/secret.wav", "", "not found"},
      {"../SOUND/ding.wav", sound_dir + "/ding.wav", ""},
      {"folder.wav", "", "not found"},
      {"\\con\\ding.wav", "", "CON Sound Protection"},
      {"x/AUX.wav", "", "CON Sound Protection"},
      {"/dev/zero", "", "not found"},
      {"..", "", "not found"},
      {std::string(5000, 'a') + ".wav", "", "not found"},
  };
  platform::FakeClock clock;
  for (const Case& c : cases) {
    // The player program is set again before every case, so each Played() reads only that case's
    // files.
    platform::SetSoundPlayerProgramForTests("true");
    clock.Advance(60000);
    fe->Clear();
    raised.clear();
    Feed(":bob!b@h PRIVMSG me :\x01SOUND " + c.file + "\x01");
    const auto played = Played();
    if (c.played.empty()) {
      EXPECT_TRUE(played.empty()) << c.file.substr(0, 60) << " played " << ::testing::PrintToString(played);
    } else {
      EXPECT_EQ(played, std::vector<std::string>{c.played}) << c.file;
    }
    // Whether or not the sound is played, the request itself is always shown once in the server
    // window.
    EXPECT_EQ(In("irc.test", "Sound " + c.file + " from bob").size(), 1u) << c.file.substr(0, 60);
    if (*c.shown) EXPECT_EQ(In("irc.test", c.shown).size(), 1u) << c.file.substr(0, 60) << "\n" << AllShown().substr(0, 400);
    // Every "not found" case also raises SoundError, with the sender's nick and the name as
    // requested.
    if (std::string(c.shown).find("not found") != std::string::npos)
      EXPECT_EQ(Raised("SoundError"), std::vector<std::string>{"bob " + c.file});
  }
}

TEST_F(CtcpSoundTest, TheMessageFollowsAColonAndPlaySoundSwitchesPlayingOff) {
  platform::FakeClock clock;
  Channel("#c", {"bob"});
  fe->Clear();
  // The host holds colons, so the message is taken only from the " :" after the file name.
  Feed(":bob!b@2001:db8::1 PRIVMSG #c :\x01SOUND ding.wav :hear this\x01");
  EXPECT_EQ(In("#c", "Sound ding.wav from bob: hear this").size(), 1u) << AllShown();
  EXPECT_EQ(Played().size(), 1u);

  platform::SetSoundPlayerProgramForTests("true");
  Option("General", "PlaySound", 0);
  clock.Advance(60000);
  Feed(":bob!b@h PRIVMSG #c :\x01SOUND ding.wav\x01");
  // The count is now 2 because the first line is still in the window: with PlaySound off the
  // request is still shown, only not played.
  EXPECT_EQ(In("#c", "Sound ding.wav from bob").size(), 2u) << AllShown();
  EXPECT_TRUE(Played().empty());
}

// ---- DCC, the capability probe, ICQ ----

TEST_F(CtcpTest, DccLinesGoToTheDccListenersElseTheyAreShown) {
  std::vector<std::pair<DccLine, std::string>> taken;
  bool take = true;
  // Records each line up to its CR, together with the kind the stage gave it. Returning take
  // decides whether the listener claims the line.
  core::Subscription dcc(DccLines(), [&](int, std::string_view line, DccLine kind) {
    taken.emplace_back(kind, std::string(line.substr(0, line.find('\r'))));
    return take;
  });
  const struct {
    const char* text;
    DccLine kind;
  } cases[] = {
      {"\x01" "DCC SEND f.txt 2130706433 5000 12\x01", DccLine::kFileOffer},
      {"\x01" "DCC CSEND f.txt 2130706433 5000 12\x01", DccLine::kFileOffer},
      {"\x01" "DCC CHAT chat 2130706433 5001\x01", DccLine::kChatOffer},
      {"\x01" "DCC SSLCHAT chat 2130706433 5001\x01", DccLine::kChatOffer},
      {"\x01" "DCC RESUME f.txt 5000 100\x01", DccLine::kResumeRequest},
      {"\x01" "DCC TFIX f.txt 5000 100\x01", DccLine::kResumeRequest},
      {"\x01" "DCC TFIXACCEPT f.txt 5000 100\x01", DccLine::kResumeAccepted},
      {"\x01" "DCC ACCEPT f.txt 5000 100\x01", DccLine::kResumeAccepted},
      {"\x01" "DCC INDIRECT x\x01", DccLine::kIndirect},
  };
  for (const auto& c : cases) {
    taken.clear();
    fe->Clear();
    Feed(std::string(":bob!b@h PRIVMSG me :") + c.text);
    ASSERT_EQ(taken.size(), 1u) << c.text;
    EXPECT_EQ(taken[0].first, c.kind) << c.text;
    // The listener gets the whole raw line with its prefix, not just the CTCP part.
    EXPECT_EQ(taken[0].second, std::string(":bob!b@h PRIVMSG me :") + c.text);
    EXPECT_TRUE(fe->lines().empty()) << AllShown();
  }
  // Nobody takes it (no DCC yet), or "AutoFile" is off: the dispatcher shows the offer.
  take = false;
  fe->Clear();
  Feed(":bob!b@h PRIVMSG me :\x01" "DCC CHAT chat 2130706433 5001\x01");
  EXPECT_EQ(In("irc.test", "**DCC** bob (bob!b@h) DCC CHAT chat").size(), 1u) << AllShown();
  take = true;
  // With AutoFile off, the listeners are not even called: taken stays empty and the dispatcher
  // shows the offer.
  Option("MoreOptions", "AutoFile", 0);
  taken.clear();
  fe->Clear();
  Feed(":bob!b@h PRIVMSG me :\x01" "DCC SEND f.txt 2130706433 5000 12\x01");
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(In("irc.test", "**DCC** bob (bob!b@h) DCC SEND f.txt").size(), 1u) << AllShown();
}

TEST_F(CtcpTest, TheCapabilityQuestionIsAnsweredAndTheAnswerIsNot) {
  int answers = 0;
  core::Subscription dcc(DccLines(), [&](int, std::string_view, DccLine kind) {
    answers += kind == DccLine::kCapabilityAnswer;
    return true;
  });
  ClearSent();
  fe->Clear();
  // A peer's probe is answered with a PRIVMSG in the 0x1C form. The peer's 0x1C answer reaches the
  // listeners once as a capability answer and gets no reply of its own.
  Feed(":bob!b@h PRIVMSG me :\x01TSEND-CSEND\x01");
  Feed(":bob!b@h PRIVMSG me :\x1cSEND-TSEND");
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG bob :\x1cSEND-TSEND"});
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(fe->lines().empty()) << AllShown();

  // Switched off in "up.ini": consumed without an answer.
  std::ofstream(platform::ResolvePath("up.ini")) << "[debug]\r\ntsend-csend=0\r\n";
  ClearSent();
  Feed(":bob!b@h PRIVMSG me :\x01TSEND-CSEND\x01");
  Feed(":bob!b@h PRIVMSG me :\x1cSEND-TSEND");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
}

TEST_F(CtcpTest, IcqNumbersAreGivenAndShown) {
  config::SetOptionText(config::OptionIndex("MoreOptions", "ICQNumber"), "123456");
  ClearSent();
  fe->Clear();
  Feed(":bob!b@h PRIVMSG me :\x01ICQ\x01");
  // Like TIME, the ICQ reply has no closing byte.
  EXPECT_EQ(Sent(), std::vector<std::string>{"NOTICE bob :\x01ICQ 123456"});
  Feed(":bob!b@h NOTICE me :\x01ICQ 777\x01");
  Feed(":bob!b@h NOTICE me :\x01ICQ 0\x01");
  EXPECT_EQ(In("irc.test", "bob ICQ # : 777").size(), 1u) << AllShown();
  // Only 777 is shown; the reply "ICQ 0" shows nothing.
  EXPECT_EQ(fe->lines().size(), 1u) << AllShown();

  // While an ICQ action is pending, the reply is reported as unavailable, and the pending action
  // is cleared to 0.
  SetPendingIcqAction(1);
  Feed(":bob!b@h NOTICE me :\x01ICQ 778\x01");
  EXPECT_EQ(In("irc.test", "unavailable").size(), 1u) << AllShown();
  EXPECT_EQ(PendingIcqAction(), 0);
}

// ---- the lag of the user's own PINGs ----

TEST_F(CtcpTest, APingReplyGivesTheLag) {
  const struct {
    int sent[4];  // hour, minute, second, millisecond of the request
    int now[4];
    uint32_t seconds;
    const char* shown;
  } cases[] = {
      {{9, 5, 7, 900}, {9, 5, 9, 100}, 2, "Ping reply from bob: 00:00:02"},  // whole seconds
      {{9, 5, 7, 0}, {9, 7, 8, 0}, 121, "Ping reply from bob: 00:02:01"},
      {{23, 59, 59, 500}, {0, 0, 2, 0}, 3, "Ping reply from bob: 00:00:03"},  // after midnight
      {{8, 0, 0, 0}, {9, 30, 0, 0}, 5400, "Ping reply from bob: 01:30:00"},
  };
  for (const auto& c : cases) {
    SetLocalTime(c.sent[0], c.sent[1], c.sent[2], c.sent[3]);
    // The ping is recorded for "Bob" and the reply comes from "bob", so the nick is matched
    // without regard to case.
    ASSERT_TRUE(RecordPendingPing(Session(), "Bob"));
    SetLocalTime(c.now[0], c.now[1], c.now[2], c.now[3]);
    fe->Clear();
    raised.clear();
    Feed(":bob!b@h NOTICE me :\x01PING 1765\x01");
    EXPECT_EQ(In("irc.test", c.shown).size(), 1u) << c.shown << "\n" << AllShown();
    EXPECT_EQ(Raised("OnPINGReply"), std::vector<std::string>{"bob " + std::to_string(c.seconds)});
    const auto lag = LastLag(server);
    ASSERT_TRUE(lag.has_value());
    EXPECT_EQ(lag->seconds, c.seconds);
    EXPECT_EQ(PendingPingCount(Session()), 0);
  }
  // After the last case, 5400 s gives 5400000 ms.
  EXPECT_EQ(LastLag(server)->millis, 5400000u);
}

TEST_F(CtcpTest, APingReplyFromANickNeverPingedShowsNothing) {
  // A pending ping for another nick does not take bob's replies, with or without a closing byte.
  // It stays pending, and no lag is recorded.
  ASSERT_TRUE(RecordPendingPing(Session(), "carol"));
  fe->Clear();
  Feed(":bob!b@h NOTICE me :\x01PING 1765\x01");
  Feed(":bob!b@h NOTICE me :\x01PING");
  EXPECT_TRUE(fe->lines().empty()) << AllShown();
  EXPECT_TRUE(Raised("OnPINGReply").empty());
  EXPECT_FALSE(LastLag(server).has_value());
  EXPECT_EQ(PendingPingCount(Session()), 1);
}

}  // namespace
}  // namespace vanta::dispatch::test
