// Typed lines and what they become: the lines sent to the server and the lines shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <deque>

#include "core/special_occasions.h"
#include "commands/command_text.h"
#include "commands/execute_line.h"
#include "commands/outgoing.h"
#include "dispatch/pending_pings.h"
#include "commands/run_command.h"
#include "commands/secure_text.h"
#include "commands/stdin_input.h"
#include "commands_fixture.h"
#include "config/format.h"
#include "app/instance.h"
#include "config/options.h"
#include "dispatch/dispatcher.h"
#include "dispatch/registration.h"
#include "dispatch/nick_list.h"
#include "output/show_text.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/sound_player.h"
#include "platform/threads.h"
#include "platform/ini.h"
#include "config/file_set.h"
#include "sessions/connection.h"
#include "sessions/server_session.h"
#include "sessions/dcc_window.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"
#include "support/ports.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;
using text::StartsWithNoCase;

enum class In { Server, Channel, Query };

struct Case {
  const char* name;
  In window;
  std::string line;
  std::vector<std::string> sent;  // exactly these lines, in order
  std::string shown = {};         // a shown line containing this ("" = not checked)
  bool literally = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TypedLines : public CommandsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TypedLines, SendAndShow) {
  const Case& c = GetParam();
  const int w = c.window == In::Server ? server : c.window == In::Channel ? channel : query;
  Type(w, c.line, c.literally);
  EXPECT_EQ(Sent(), c.sent) << c.line;
  if (!c.shown.empty()) {
    EXPECT_FALSE(Shown(c.shown).empty()) << "expected shown: " << c.shown << "\n" << AllShown();
  }
}

const Case kCases[] = {
    {"ChannelText", In::Channel, "hello there", {"PRIVMSG #chan :hello there"}, "<me> hello there"},
    {"SayLiterally", In::Channel, "/Join #x", {"PRIVMSG #chan :/Join #x"}, "/Join #x", true},
    {"ServerWindowTextIsRaw", In::Server, "PRIVMSG x :raw", {"PRIVMSG x :raw"}},
    {"QueryText", In::Query, "hi bob", {"PRIVMSG bob :hi bob"}, "<me> hi bob"},
    {"JoinCapitals", In::Channel, "/JOIN #a,#b key", {"JOIN #a,#b key"}},
    {"JoinLongerWord", In::Channel, "/joinnow #a", {"JOIN #a"}},
    {"PartWithArgumentsNamesTheChannel", In::Channel, "/part #chan bye now", {"PART #chan :bye now"}},
    {"UnknownCommandRaw", In::Channel, "/frobnicate a  b", {"frobnicate a  b"}},
    {"Msg", In::Server, "/msg carol hi there", {"PRIVMSG carol :hi there"}, " MSG \xae" "carol hi there"},
    {"MsgWithoutText", In::Server, "/msg bob", {"PRIVMSG bob :"}},
    {"MsgWithoutTarget", In::Server, "/msg ", {}, "Usage"},
    {"Notice", In::Server, "/notice bob psst", {"NOTICE bob :psst"}, " NOTICE \xae" "bob psst"},
    {"Note", In::Server, "/note bob psst", {"NOTICE bob :psst"}},
    {"Mme", In::Server, "/mme #elsewhere waves", {"PRIVMSG #elsewhere :\x01" "ACTION waves\x01"},
     " ME \xae#elsewhere waves"},
    {"MeInChannel", In::Channel, "/me waves", {"PRIVMSG #chan :\x01" "ACTION waves\x01"}, "me waves"},
    {"ActionInQuery", In::Query, "/action nods", {"PRIVMSG bob :\x01" "ACTION nods\x01"}},
    {"CtcpAsTyped", In::Server, "/ctcp bob version", {"PRIVMSG bob :\x01version\x01"}, " CTCP \xae" "bob version"},
    {"CtcpWithArguments", In::Server, "/ctcp bob ping 123", {"PRIVMSG bob :\x01ping 123\x01"}},
    {"CtcpWithoutCommandGoesRaw", In::Server, "/ctcp bob", {"ctcp bob"}},
    {"CtcpReply", In::Server, "/ctcpreply bob VERSION x 1", {"NOTICE bob :\x01VERSION x 1\x01"}},
    {"CtcpReplyEmptyArguments", In::Server, "/ctcpreply bob PING", {"NOTICE bob :\x01PING \x01"}},
    {"Topic", In::Channel, "/topic #chan a new topic", {"TOPIC #chan :a new topic"}},
    {"TopicAsked", In::Channel, "/topic #chan", {"TOPIC #chan"}},
    {"TopicDeleted", In::Channel, "/topic #chan -delete", {"TOPIC #chan :"}},
    {"Kick", In::Channel, "/kick #chan bob go away", {"KICK #chan bob :go away"}},
    {"KickReasonWithItsColon", In::Channel, "/kick #chan bob :Black Listed", {"KICK #chan bob :Black Listed"}},
    {"KickWithoutVictim", In::Channel, "/kick #chan", {}, "Usage: /kick"},
    {"Whois", In::Server, "/whois bob", {"WHOIS bob"}},
    {"AwayEmpty", In::Server, "/away ", {"AWAY :"}},
    {"Raw", In::Server, "/raw MODE #chan +m", {"MODE #chan +m"}},
    {"Quote", In::Server, "/QUOTE VERSION", {"VERSION"}},
    {"Quit", In::Server, "/quit good night", {"QUIT :good night"}},
    {"SoundNotPlayedLocally", In::Channel, "/sound #chan *bell.wav ding", {"PRIVMSG #chan :\x01SOUND bell.wav ding\x01"},
     "**sound** me (bell.wav) ding"},
    {"SoundNeedsFile", In::Channel, "/sound #chan", {}},
    // Escapes are decoded, but a decoded line break ends the argument: no second line.
    {"EscapedLineBreak", In::Server, "/msg bob a\\x0d\\x0aQUIT :x", {"PRIVMSG bob :a"}},
    {"EscapedByte", In::Server, "/msg bob \\x02bold", {"PRIVMSG bob :\x02" "bold"}},
    // Every path that sends decodes once: plain text in each kind of window, slash lines no command
    // takes.
    {"EscapesInServerWindowText", In::Server, "MODE #chan -o bad\\x5Cguy", {"MODE #chan -o bad\\guy"}},
    {"EscapesInChannelText", In::Channel, "\\x02hi\\x02 it\\x27s", {"PRIVMSG #chan :\x02hi\x02 it's"}},
    {"EscapesInQueryText", In::Query, "a\\x5Cx01b", {"PRIVMSG bob :a\\x01b"}},
    {"EscapesSaidLiterally", In::Channel, "/me \\x41", {"PRIVMSG #chan :/me A"}, "", true},
    {"EscapesInRawSlashLine", In::Channel, "/MODE #chan -o bad\\x5Cguy", {"MODE #chan -o bad\\guy"}},
    {"EscapedLineBreakInRawSlashLine", In::Channel, "/MODE #chan\\x0d\\x0aQUIT", {"MODE #chan  QUIT"}},
    // "/say" runs its text once more: decoded once in all, "%s" the window's name only where written.
    {"SayNamesTheWindow", In::Channel, "/say #chan a%sb", {"PRIVMSG #chan :a#chanb"}},
    {"SayKeepsAnEscapedPercent", In::Channel, "/say #chan a\\x25sb \\x5Cx41", {"PRIVMSG #chan :a%sb \\x41"}},
    {"SayWithAnEscapedBlankInItsWords", In::Channel, "/say\\x20#chan \\x5Cx41", {"PRIVMSG #chan :\\x41"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, TypedLines, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ExecuteLine's own steps ---------------------------------------------------------------------

TEST_F(CommandsTest, LoneCrAndNulNeverSplitALine) {
  ExecuteLine("hello\rQUIT :x\r\n", server, channel);
  ExecuteLine(std::string("ab\0QUIT\r\n", 9), server, channel);
  ExecuteLine("PING a\nQUIT\r\n", server, server);
  Settle();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG #chan :hello QUIT :x", "PRIVMSG #chan :ab", "PING a QUIT"}));
}

// "/sound" plays the file here too, from the sound folders, unless its name starts with "*".
TEST_F(CommandsTest, SoundPlaysHereUnlessStarred) {
  platform::SetSoundPlayerProgramForTests("true");  // plays nothing; the files are recorded
  const std::string dir = platform::ResolvePath("SOUND");
  platform::EnsureDir(dir);
  std::ofstream(dir + "/bell.wav") << "RIFF";
  std::ofstream(platform::ResolvePath("outside.wav")) << "RIFF";  // beside the folders: never played
  for (const char* line : {"/sound #chan *bell.wav a\r\n", "/sound #chan bell.wav b\r\n", "/sound #chan ?bell.wav c\r\n",
                           "/sound #chan ../outside.wav d\r\n"})
    ExecuteLine(line, server, channel);
  Settle();
  platform::WaitForThreads(5000);
  const std::string played = platform::ResolvePath(platform::SafeJoin(dir, "bell.wav"));
  EXPECT_EQ(platform::PlayedSoundsForTests(), (std::vector<std::string>{played, played}));
  EXPECT_EQ(Sent().size(), 4u);
  platform::SetSoundPlayerProgramForTests("");
}

TEST_F(CommandsTest, SplitInputDropsEmptyLinesAndNul) {
  EXPECT_EQ(SplitInput("\r\n\n"), std::vector<std::string>{});
  EXPECT_EQ(SplitInput(std::string("\r\n\nabc\r\r\nd\0e\n\n", 15)), (std::vector<std::string>{"abc\r\n", "de\r\n"}));
  EXPECT_EQ(SplitInput("one"), (std::vector<std::string>{"one\r\n"}));
}

TEST_F(CommandsTest, PrefixAndMessageTargets) {
  SetPref("MoreOptions", "Prefix", "[tag]");  // the echo's template reads it from the file
  config::SetOptionText(config::OptionIndex("MoreOptions", "Prefix"), "[tag]");
  Type(channel, "hello");
  Type(query, "hi");
  Type(channel, "/target #chan +bob");
  Type(channel, "/target #chan +ann");
  Type(channel, "x");
  Type(channel, "/target #chan -bob");
  Type(channel, "y");
  Type(channel, "/target #chan");
  Type(channel, "z");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG #chan :[tag]hello", "PRIVMSG bob :[tag]hi",
                                              "PRIVMSG #chan bob,ann :[tag]x", "PRIVMSG #chan ann :[tag]y",
                                              "PRIVMSG #chan :[tag]z"}));
  EXPECT_FALSE(Shown("<me> [tag]hello").empty()) << AllShown();
  // "/target" for a channel that is not open is not handled: it goes raw.
  Type(channel, "/target #nowhere +x");
  EXPECT_EQ(Sent().back(), "target #nowhere +x");
}

TEST_F(CommandsTest, TargetStarTakesTheWholeNickList) {
  SetMembers("#chan", {"@op", "+voice", "plain"});
  Type(channel, "/target #chan *");
  EXPECT_EQ(MessageTargets(channel), "op,voice,plain");
}

TEST_F(CommandsTest, PlainTextChannelHasNoEcho) {
  dispatch::Dispatch(server, ":irc.test 324 me #chan +ntf\r\n");
  Type(channel, "quiet");
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG #chan :quiet"});
  EXPECT_TRUE(Shown("quiet").empty()) << AllShown();
}

// The echo of typed text is the user's own text: its escapes show as the bytes they stand for
// (the window output itself decodes nothing, so that text from others is shown as it came).
TEST_F(CommandsTest, EchoOfTypedTextDecodesItsEscapes) {
  Type(channel, "\\x02loud\\x02 words");
  ASSERT_FALSE(Shown("<me> loud words").empty()) << AllShown();
  bool bold = false;
  for (const auto& run : output::OutputOf(channel)->view.Runs())
    if (run.text == "loud") bold = run.format.bold;
  EXPECT_TRUE(bold);
}

// The own lines and the incoming ones of a channel follow one plain-text state: whatever the
// channel's later mode replies or the "IgnoreF" setting did since, both are shown the same way.
TEST_F(CommandsTest, OwnAndIncomingLinesShareThePlainTextState) {
  struct Step {
    const char* name;
    std::vector<std::string> replies;  // mode replies first
    int ignore_f;                      // "General"/"IgnoreF" when the line is typed
  };
  const Step steps[] = {
      {"a reply without f keeps the flag", {"+ntf", "+nt"}, 0},
      {"IgnoreF switched on after the reply", {"+ntf"}, 1},
  };
  int round = 0;
  for (const Step& step : steps) {
    const std::string name = "#p" + std::to_string(round++);
    const int ch = MakeWindow(name, sessions::kChannelWindow, server);
    config::SetOptionInt(config::OptionIndex("General", "IgnoreF"), 0);
    for (const auto& modes : step.replies) dispatch::Dispatch(server, ":irc.test 324 me " + name + " " + modes + "\r\n");
    config::SetOptionInt(config::OptionIndex("General", "IgnoreF"), step.ignore_f);
    Type(ch, "own words " + name);
    dispatch::Dispatch(server, ":bob!b@h PRIVMSG " + name + " :their words\r\n");
    Settle();
    const bool own_formatted = !Shown("<me> own words " + name).empty();
    bool their_formatted = false;
    for (const auto& l : Shown("their words"))
      if (l.window_name == name && l.text.find("<bob>") != std::string::npos) their_formatted = true;
    EXPECT_EQ(own_formatted, their_formatted) << step.name << "\n" << AllShown();
  }
  config::SetOptionInt(config::OptionIndex("General", "IgnoreF"), 0);
}

TEST_F(CommandsTest, ReturnFromAwaySendsAwayOnce) {
  auto s = WindowTable::Get().Session(server);
  Type(server, "/away lunch");
  EXPECT_TRUE(s->away.load());
  Type(channel, "no key press away");  // setting off: nothing extra
  config::SetOptionInt(config::OptionIndex("General", "KeyPressAway"), 1);
  Type(channel, "back");
  Type(channel, "again");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AWAY :lunch", "PRIVMSG #chan :no key press away", "AWAY",
                                              "PRIVMSG #chan :back", "PRIVMSG #chan :again"}));
}

TEST_F(CommandsTest, OnInputMayHaltTheLine) {
  std::vector<std::string> seen;
  core::SpecialSubscription listener([&](const core::SpecialOccasion& o) {
    if (o.name != "OnInput") return core::SpecialLock::kNotLocked;
    seen.emplace_back(o.arguments);
    return o.arguments.find("secret") != std::string_view::npos ? core::SpecialLock::kLocked
                                                                : core::SpecialLock::kNotLocked;
  });
  Type(channel, "secret stuff");
  Type(channel, "public");
  ExecuteLine("from a script\r\n", server, channel);  // scripts' lines skip OnInput
  Settle();
  EXPECT_EQ(seen, (std::vector<std::string>{"secret stuff\r\n", "public\r\n"}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG #chan :public", "PRIVMSG #chan :from a script"}));
}

TEST_F(CommandsTest, AliasStepExpandsOnItsOwnThread) {
  std::vector<int> servers;
  core::Subscription aliases(Aliases(), [&](std::string& line, int a) {
    servers.push_back(a);
    if (StartsWithNoCase(line, "/greet")) {
      line = "/hop\r\n";
      return true;
    }
    if (StartsWithNoCase(line, "/hop")) {
      line = "/PRIVMSG bob :hi\r\n";
      return true;
    }
    if (StartsWithNoCase(line, "/textonly")) {
      line = "just text\r\n";
      return true;
    }
    if (StartsWithNoCase(line, "/forever")) return true;  // never settles: stopped, and nothing is sent
    return false;
  });
  Type(channel, "/greet");
  Type(channel, "/textonly");
  Type(channel, "/forever");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG bob :hi"}));
  EXPECT_EQ(servers.front(), server);
}

TEST_F(CommandsTest, InputLockAsksForThePassword) {
  SetInputLock(true, "pw");
  fe->text_answers.push_back(std::string("wrong"));
  Type(channel, "first");
  EXPECT_TRUE(InputLocked());
  fe->text_answers.push_back(std::nullopt);  // cancelled
  Type(channel, "second");
  fe->text_answers.push_back(std::string("pw"));
  Type(channel, "third");
  EXPECT_FALSE(InputLocked());
  Type(channel, "fourth");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG #chan :third", "PRIVMSG #chan :fourth"}));
  EXPECT_FALSE(Shown("Wrong password").empty());
  EXPECT_FALSE(Shown("Input unlocked").empty());
}

TEST_F(CommandsTest, SecureQueryEncryptsPlainTextOnly) {
  auto slot = WindowTable::Get().Slot(query);
  const std::string key(128, '\x5a');
  slot->secure_key = key;
  slot->secure_message.store(1);
  Type(query, "secret words");
  Type(query, "\x01" "VERSION\x01");  // a CTCP goes in clear
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "PRIVMSG bob :" + EncryptQueryText("secret words", key));
  EXPECT_EQ(DecodeSecureText(sent[0].substr(13)), CipherEncrypt("secret words", key));
  EXPECT_EQ(CipherDecrypt(CipherEncrypt("secret words", key), key), "secret words");
  EXPECT_EQ(sent[1], "PRIVMSG bob :\x01VERSION\x01");
  // The key offer itself is not echoed.
  fe->text_answers.clear();
  const std::size_t before = fe->lines().size();
  slot->secure_message.store(0);
  ExecuteLine(std::string(kSecureMessageMarker) + std::string(128, 'k') + "\r\n", server, query);
  EXPECT_EQ(fe->lines().size(), before);
}

// "/secure" in a query offers a key; the partner's acknowledgement secures the query, and with the
// program's wiring what the partner sends in it is shown deciphered.
TEST_F(CommandsTest, SecureCommandOffersAKeyAndTheQueryTalksInCipher) {
  GetCommandHooks() = CommandHooks{};
  InstallCommandHooks();
  SetPref("MoreOptions", "Prefix", "[tag]");
  config::SetOptionText(config::OptionIndex("MoreOptions", "Prefix"), "[tag]");
  Type(query, "/secure");
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::string head = "PRIVMSG bob :" + std::string(kSecureMessageMarker);
  ASSERT_EQ(sent[0].rfind(head, 0), 0u) << "the offer starts with its marker, no prefix before it";
  const std::string key = sent[0].substr(head.size());
  ASSERT_EQ(key.size(), kCipherKeySize);
  EXPECT_EQ(key.find_first_of(std::string_view("\0\r\n\x01", 4)), std::string::npos);
  EXPECT_FALSE(Shown(config::Msg(334)).empty()) << AllShown();
  EXPECT_TRUE(Shown("SECUREMSGKEY").empty()) << "the offer itself is not echoed";
  EXPECT_EQ(WindowTable::Get().Slot(query)->secure_message.load(), 0) << "not before the partner agrees";

  dispatch::Dispatch(server, ":bob!b@h NOTICE me :" + std::string(kSecureMessageMarker) + "\r\n");
  ASSERT_EQ(WindowTable::Get().Slot(query)->secure_message.load(), 1);
  Type(query, "secret words");
  EXPECT_EQ(Sent().back(), "PRIVMSG bob :" + EncryptQueryText("secret words", key));
  dispatch::Dispatch(server, ":bob!b@h PRIVMSG me :" + EncryptQueryText("the answer", key) + "\r\n");
  EXPECT_EQ(Shown("<bob> the answer").size(), 1u) << AllShown();
  app::GetInstanceHooks() = app::InstanceHooks{};
  dispatch::GetDispatcherHooks() = dispatch::DispatcherHooks{};
}

TEST_F(CommandsTest, SecureCommandRefusals) {
  const std::string file = home->path() + "/my.key";
  // A key file holds any bytes, also ones that look like escapes: they go out as they are.
  std::string key;
  while (key.size() < kCipherKeySize) key += "k\\x41";
  key.resize(kCipherKeySize);
  {
    std::ofstream out(file, std::ios::binary);
    out << key;
  }
  const std::string short_file = home->path() + "/short.key";
  {
    std::ofstream out(short_file, std::ios::binary);
    out << "too short";
  }
  const int multi = MakeWindow("bob,carol", sessions::kQueryWindow, server);
  Type(channel, "/secure");
  EXPECT_FALSE(Shown("Usage: /secure").empty()) << AllShown();
  Type(multi, "/secure");
  EXPECT_FALSE(Shown(config::Msg(335)).empty()) << AllShown();
  Type(query, "/secure " + short_file);
  EXPECT_FALSE(Shown("cannot be read or holds fewer than 128 bytes").empty()) << AllShown();
  Type(query, "/secure /no/such/file.key");
  EXPECT_EQ(Shown("cannot be read or holds fewer than 128 bytes").size(), 2u) << AllShown();
  EXPECT_TRUE(Sent().empty());
  Type(query, "/secure " + file);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG bob :" + std::string(kSecureMessageMarker) + key});
}

TEST_F(CommandsTest, CipherWithAllZeroKeyChangesNothing) {
  EXPECT_EQ(CipherEncrypt("abc\x01", std::string(128, '\0')), "abc\x01");
  EXPECT_EQ(EncodeSecureText(std::string("\0\r\n\x01z", 5)), "!!\"\"##$$%z");
}

// ---- bad input ------------------------------------------------------------------------------------

// The pieces of a long message, reassembled; every line checked against the limit.
std::string Reassemble(const std::vector<std::string>& sent, const std::string& head) {
  std::string joined;
  for (auto& l : sent) {
    EXPECT_LE(l.size(), kMaxProtocolLine);
    EXPECT_EQ(l.rfind(head, 0), 0u) << l;
    joined += l.substr(head.size());
  }
  return joined;
}

std::string LongText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "word" + std::to_string(i) + " \xc3\xa9 ";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST_F(CommandsTest, LongTextIsSplitIntoLinesThatFit) {
  const std::string text = LongText(8000);
  Type(channel, text);
  auto sent = Sent();
  EXPECT_GT(sent.size(), 15u);
  EXPECT_EQ(Reassemble(sent, "PRIVMSG #chan :"), text);
  EXPECT_TRUE(Shown("send queue is full").empty());
}

// A long message is split so that each piece, once the server has put the sender's prefix in front
// of it for the readers, still fits a line: all of the text arrives, no piece is cut inside a
// character. Before the server has shown the own user and host, an allowance stands in for them.
TEST_F(CommandsTest, LongTextLeavesRoomForTheRelayPrefix) {
  struct Case {
    const char* name;
    std::string user_host;  // the own "user@host" the server showed ("" = not yet)
    std::string text;
  };
  std::string accents, emoji;
  while (accents.size() < 1500) accents += "\xc3\xa9\xe2\x82\xac";  // no blank anywhere
  while (emoji.size() < 1500) emoji += "x\xf0\x9f\x98\x80";
  const Case cases[] = {
      {"words, address known", "~me@host.example.org", LongText(1400)},
      {"words, address not known yet", "", LongText(1400)},
      {"characters without blanks", "~me@h", accents},
      {"four-byte characters", std::string(60, 'u') + "@" + std::string(63, 'h'), emoji},
  };
  auto session = WindowTable::Get().Session(server);
  for (const Case& c : cases) {
    session->Set(&sessions::ServerSession::own_user_host, c.user_host);
    const std::size_t relay =
        1 + std::string("me").size() + 1 + (c.user_host.empty() ? kUnknownUserHost : c.user_host.size()) + 1;
    Sent();
    const std::size_t before = Sent().size();
    Type(channel, c.text);
    const auto all = Sent();
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_GT(sent.size(), 2u) << c.name;
    std::string joined;
    for (const auto& l : sent) {
      EXPECT_LE(relay + l.size(), kMaxProtocolLine) << c.name << ": relayed it would be cut: " << l;
      ASSERT_EQ(l.rfind("PRIVMSG #chan :", 0), 0u) << l;
      const std::string piece = l.substr(15);
      EXPECT_TRUE(platform::IsValidUtf8(piece)) << c.name << ": a piece ends inside a character";
      joined += piece;
    }
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

// A long text in a secured query becomes several messages, each enciphered on its own, so each
// deciphers whole and together they are the text.
TEST_F(CommandsTest, LongSecureTextIsSentInPiecesThatDecipher) {
  auto slot = WindowTable::Get().Slot(query);
  const std::string key(128, '\x5a');
  slot->secure_key = key;
  slot->secure_message.store(1);
  const std::string text = LongText(900);
  Type(query, text);
  const auto sent = Sent();
  ASSERT_GT(sent.size(), 3u);
  std::string joined;
  for (const auto& l : sent) {
    EXPECT_LE(RelayRoom(server) + l.size(), kMaxProtocolLine) << l;
    ASSERT_EQ(l.rfind("PRIVMSG bob :", 0), 0u);
    joined += CipherDecrypt(DecodeSecureText(l.substr(13)), key);
  }
  EXPECT_EQ(joined, text);
  EXPECT_TRUE(Shown("too long").empty()) << AllShown();
}

// The own user and host come from what the server sends: the welcome, lines it relays with the own
// prefix, the userhost reply and a changed displayed host. A new welcome forgets the old ones.
TEST_F(CommandsTest, OwnUserAndHostAreLearntFromTheServer) {
  auto session = WindowTable::Get().Session(server);
  auto own = [&] { return session->Get(&sessions::ServerSession::own_user_host); };
  const struct {
    const char* line;
    const char* expect;
  } steps[] = {
      {":irc.test 001 me :Welcome to the Test Network me!~me@welcome.example", "~me@welcome.example"},
      {":other!~o@x.example JOIN #chan", "~me@welcome.example"},
      {":me!~me@joined.example JOIN #chan", "~me@joined.example"},
      {":irc.test 302 me :me=+~me@userhost.example", "~me@userhost.example"},
      {":irc.test 302 me :other=+o@elsewhere", "~me@userhost.example"},
      {":irc.test 396 me cloak.example :is now your displayed host", "~me@cloak.example"},
      {":irc.test 001 me :Welcome to another network", ""},
  };
  for (const auto& step : steps) {
    dispatch::Dispatch(server, std::string(step.line) + "\r\n");
    EXPECT_EQ(own(), step.expect) << step.line;
  }
}

TEST_F(CommandsTest, TextBeyondTheSendQueueIsReported) {
  // 20 KB at once is more than the flood queue holds: what fits is sent, the user is told the rest.
  const std::string text = LongText(20000);
  Type(channel, text);
  const std::string joined = Reassemble(Sent(), "PRIVMSG #chan :");
  EXPECT_GT(joined.size(), 5000u);
  EXPECT_EQ(text.rfind(joined, 0), 0u) << "pieces arrive in order, none lost in between";
  EXPECT_EQ(Shown("send queue is full").size(), 1u) << AllShown();
}

TEST_F(CommandsTest, RefusedTextIsNotShownAsSaid) {
  SetPref("MoreOptions", "FloodDelay", "60000");
  // The first line goes at once, the others wait until the queue has no room for one more.
  int filled = 0;
  while (filled < 2000 && sessions::SendToServer("PRIVMSG #x :y\r\n", server) != 0) ++filled;
  ASSERT_LT(filled, 2000);
  TypeInput(channel, "hello channel");
  TypeInput(query, "hello bob");
  EXPECT_TRUE(Shown("hello channel").empty()) << AllShown();
  EXPECT_TRUE(Shown("hello bob").empty()) << AllShown();
  EXPECT_EQ(Shown("send queue is full").size(), 2u) << AllShown();
  // Let the queue drain for the end of the test.
  SetPref("MoreOptions", "FloodDelay", "0");
  sessions::FloodTimerFired(server);
}

TEST_F(CommandsTest, OverlongRawLineIsRefusedWithAMessage) {
  Type(server, std::string(20000, 'x'));
  Type(server, "/raw " + std::string(600, 'y'));
  Type(channel, "/frob" + std::string(600, 'z'));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Shown("too long for the server").size(), 3u) << AllShown();
}

TEST_F(CommandsTest, JoinOfManyChannelsIsSplitAtCommas) {
  std::string list;
  for (int i = 0; i < 500; ++i) list += (i ? ",#channel" : "#channel") + std::to_string(i);
  Type(channel, "/join " + list);
  auto sent = Sent();
  ASSERT_GT(sent.size(), 1u);
  std::string joined;
  for (auto& l : sent) {
    EXPECT_LE(l.size(), kMaxProtocolLine);
    ASSERT_EQ(l.rfind("JOIN #", 0), 0u) << l;
    joined += (joined.empty() ? "" : ",") + l.substr(5);
  }
  EXPECT_EQ(joined, list);
}

TEST_F(CommandsTest, ServerPortMustBeANumberInRange) {
  const int before = WindowTable::Get().Count();
  Type(server, "/server 127.0.0.1 99999");
  Type(server, "/server 127.0.0.1 66a");
  Type(server, "/server 127.0.0.1:0");
  Type(server, "/reconnect 127.0.0.1 -5");
  EXPECT_EQ(WindowTable::Get().Count(), before);
  EXPECT_FALSE(Shown("Bad port \"99999\"").empty()) << AllShown();
  EXPECT_FALSE(Shown("Bad port \"66a\"").empty());
  EXPECT_FALSE(Shown("Bad port \"0\"").empty());
  EXPECT_FALSE(Shown("Bad port \"-5\"").empty());
}

// The forms users know for a secure connection ("+port", "ircs://") and the plain ones beside them.
TEST_F(CommandsTest, ServerFormsAskForSecureConnections) {
  const uint16_t free_port = test::FreePort(test::Family::V4);  // nothing answers there
  // Each window reconnects; one attempt each is enough here, so the test does not wait out retries.
  SetPref("MoreOptions", "MaxReconnect", "1");
  sessions::ResetRetryCounter();
  const std::string p = std::to_string(free_port);
  struct Form {
    std::string line;
    std::string host;
    uint16_t port;
    bool secure;
  };
  const Form forms[] = {
      {"/server 127.0.0.1 +" + p, "127.0.0.1", free_port, true},
      {"/server 127.0.0.1:+" + p, "127.0.0.1", free_port, true},
      {"/server localhost:+" + p + " nick2", "localhost", free_port, true},
      {"/server [::1]:+" + p, "::1", free_port, true},
      {"/server ircs://127.0.0.1:" + p, "127.0.0.1", free_port, true},
      {"/server IRCS://127.0.0.1:+" + p, "127.0.0.1", free_port, true},
      {"/server \"ircs://127.0.0.1:" + p + "/room\"", "127.0.0.1", free_port, true},
      {"/server 127.0.0.1 " + p, "127.0.0.1", free_port, false},
      {"/server localhost:" + p, "localhost", free_port, false},
      {"/server irc://127.0.0.1:" + p, "127.0.0.1", free_port, false},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.line);
    const int before = WindowTable::Get().Count();
    Type(server, f.line);
    ASSERT_EQ(WindowTable::Get().Count(), before + 1) << AllShown();
    auto s = WindowTable::Get().Session(before);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Get(&sessions::ServerSession::address_list), f.host);
    EXPECT_EQ(s->port.load(), f.port);
    EXPECT_EQ(s->secure_requested.load() != 0, f.secure);
    EXPECT_EQ(s->reconnect.load(), 1) << "reconnects as a server-list record does";
  }
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "General", "TempStartupChannel"), "#room");
  // Without a port "ircs://" takes the usual secure port.
  const int before = WindowTable::Get().Count();
  Type(server, "/server ircs://127.0.0.1");
  ASSERT_EQ(WindowTable::Get().Count(), before + 1);
  EXPECT_EQ(WindowTable::Get().Session(before)->port.load(), 6697);
  EXPECT_TRUE(WindowTable::Get().Session(before)->secure_requested.load());
  // "/reconnect" with a "+port" makes the window's connection secure from then on.
  EXPECT_FALSE(WindowTable::Get().Session(server)->secure_requested.load());
  Type(server, "/reconnect 127.0.0.1 +" + p);
  EXPECT_TRUE(WindowTable::Get().Session(server)->secure_requested.load());
  // Bad ports stay bad with a plus.
  Type(server, "/server 127.0.0.1 +0");
  Type(server, "/server ircs://127.0.0.1:+x");
  EXPECT_FALSE(Shown("Bad port \"+0\"").empty()) << AllShown();
  EXPECT_FALSE(Shown("Bad port \"+x\"").empty()) << AllShown();
}

TEST_F(CommandsTest, SslAcceptWithNothingRefused) {
  Type(server, "/sslaccept");
  EXPECT_FALSE(Shown("No refused certificate to accept in this window.").empty()) << AllShown();
  EXPECT_TRUE(Sent().empty());
  // A longer word is no such command: it goes to the server as it stands.
  Type(server, "/sslacceptall x");
  EXPECT_EQ(Sent(), std::vector<std::string>{"sslacceptall x"});
}

TEST_F(CommandsTest, OddBytesInUnknownCommands) {
  Type(channel, "/\x01\xff\x7f odd \x02");
  Type(channel, "/");
  Type(channel, "/ ");
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "\x01\xff\x7f odd \x02");
  EXPECT_EQ(sent[1], " ");
}

// ---- window commands -------------------------------------------------------------------------------

TEST_F(CommandsTest, PartClosesTheWindow) {
  Type(channel, "/PART");
  EXPECT_EQ(WindowTable::Get().FindByName("#chan", server), -1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PART #chan"});
}

TEST_F(CommandsTest, QueryOpensOrReusesAWindowAndSaysTheText) {
  Type(server, "/query carol hello carol");
  const int carol = WindowTable::Get().FindByName("carol", server);
  ASSERT_GE(carol, 0);
  EXPECT_EQ(WindowTable::Get().Kind(carol), sessions::kQueryWindow);
  EXPECT_EQ(WindowTable::Get().Active(), carol);
  Type(server, "/query carol again");
  EXPECT_EQ(WindowTable::Get().FindByName("carol", server), carol);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG carol :hello carol", "PRIVMSG carol :again"}));
  Type(server, "/fquery dave");
  const int dave = WindowTable::Get().FindByName("dave", server);
  ASSERT_GE(dave, 0);
  EXPECT_TRUE(WindowTable::Get().Slot(dave)->alternate_font);
}

TEST_F(CommandsTest, MultiQueryAddsAndRemovesNicks) {
  Type(query, "/mquery bob +carol");
  EXPECT_EQ(WindowTable::Get().Slot(query)->Name(), "bob,carol");
  Type(query, "/mquery bob,carol dave");
  EXPECT_EQ(WindowTable::Get().Slot(query)->Name(), "bob,carol,dave");
  Type(query, "/mquery bob,carol,dave -carol");
  EXPECT_EQ(WindowTable::Get().Slot(query)->Name(), "bob,dave");
  Type(query, "/mquery bob,dave +bob");  // already a member: nothing changes
  EXPECT_EQ(WindowTable::Get().Slot(query)->Name(), "bob,dave");
  Type(query, "to both");
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG bob,dave :to both"});
}

TEST_F(CommandsTest, WallNoticesFollowTheLevels) {
  SetMembers("#chan", {".owner", "@op1", "@me", "@op2", "+voice", "plain"});
  Type(channel, "/wallo #chan meeting");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"NOTICE owner :VantaIRC wALLO(#chan) : meeting",
                                              "NOTICE op1 :VantaIRC wALLO(#chan) : meeting",
                                              "NOTICE op2 :VantaIRC wALLO(#chan) : meeting"}));
  EXPECT_FALSE(Shown("=wALLO=").empty()) << AllShown();
  Type(channel, "/wallexv #chan v");
  EXPECT_EQ(Sent().back(), "NOTICE voice :VantaIRC wALLEXV(#chan) : v");
  Type(channel, "/pops #chan ops");
  EXPECT_EQ(Sent().back(), "NOTICE op2 :-CHANOPS- #chan:ops");
  const std::size_t count = Sent().size();
  Type(channel, "/opnotice #chan only shown");
  EXPECT_EQ(Sent().size(), count);
  Type(channel, "/wallv #nowhere x");
  EXPECT_EQ(Sent().size(), count);
}

// The wall notices rank members as the nick list orders them: a half-operator stands between an
// operator and a voiced member, so the list's order never hides a voiced member from "/wallv".
TEST_F(CommandsTest, WallNoticesRankMembersAsTheNickListOrdersThem) {
  dispatch::NickList list;
  list.Replace({"plain", "+voice", "%half", "@op", ".owner", "@me"});
  std::vector<std::string> members;
  list.Visit(0, list.size(), [&](const dispatch::NickEntry& e) { members.push_back(e.text); });
  ASSERT_EQ(members, (std::vector<std::string>{".owner", "@me", "@op", "%half", "+voice", "plain"}));
  SetMembers("#chan", members);
  struct Case {
    const char* typed;
    std::vector<std::string> to;
  };
  const Case cases[] = {
      {"/wallv #chan x", {"owner", "op", "half", "voice"}},
      {"/wallo #chan x", {"owner", "op"}},
      {"/wallq #chan x", {"owner"}},
      {"/wallexo #chan x", {"op"}},
      {"/wallexv #chan x", {"voice"}},
      {"/pops #chan x", {"owner", "op"}},
  };
  for (const Case& c : cases) {
    const std::size_t before = Sent().size();
    Type(channel, c.typed);
    const std::vector<std::string> sent = Sent();
    std::vector<std::string> to;
    for (std::size_t i = before; i < sent.size(); ++i)
      to.push_back(sent[i].substr(7, sent[i].find(' ', 7) - 7));  // "NOTICE nick :..."
    EXPECT_EQ(to, c.to) << c.typed;
  }
}

TEST_F(CommandsTest, ResetKicksEveryoneButMe) {
  SetMembers("#chan", {"@me", "@op", "user"});
  WindowTable::Get().Session(server)->ircx.store(1);
  Type(channel, "/reset #chan");
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "MODE #chan +b *!*@*", "ACCESS #chan CLEAR", "ACCESS #chan ADD DENY *!*@* 5 :Channel Reset",
                        "PROP #chan MEMBERKEY :", "PROP #chan HOSTKEY :", "PROP #chan OWNERKEY :VantaIRC",
                        "KICK #chan op :Channel Reset", "KICK #chan user :Channel Reset"}));
}

// With the program's own wiring the member commands read the nick list the server's replies built.
TEST_F(CommandsTest, MemberCommandsUseTheNickListTheServerGave) {
  GetCommandHooks() = CommandHooks{};
  InstallCommandHooks();
  dispatch::Dispatch(server, ":irc.test 353 me = #chan :@me .owner +voice plain @op\r\n");
  dispatch::Dispatch(server, ":irc.test 366 me #chan :End of NAMES list\r\n");
  Type(channel, "/wallo #chan meeting");
  Type(channel, "/target #chan *");
  Type(channel, "/reset #chan");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"NOTICE owner :VantaIRC wALLO(#chan) : meeting",
                                              "NOTICE op :VantaIRC wALLO(#chan) : meeting", "MODE #chan +b *!*@*",
                                              "KICK #chan owner :Channel Reset", "KICK #chan op :Channel Reset",
                                              "KICK #chan voice :Channel Reset", "KICK #chan plain :Channel Reset"}));
  EXPECT_EQ(MessageTargets(channel), "owner,me,op,voice,plain");
  app::GetInstanceHooks() = app::InstanceHooks{};
}

// Text that cannot reach anyone is not echoed as if it had: the window where it was typed says why.
TEST_F(CommandsTest, TextThatCannotBeSentIsRefusedWhereItWasTyped) {
  struct Case {
    const char* name;
    bool connected;
    bool joined;  // the channel
    In window;
    std::string line;
    std::string reason;  // shown in the window typed in
  };
  const Case cases[] = {
      {"channel text while disconnected", false, true, In::Channel, "hello", "Not connected"},
      {"query text while disconnected", false, true, In::Query, "hello", "Not connected"},
      {"raw line while disconnected", false, true, In::Server, "PRIVMSG x :hello", "Not connected"},
      {"message command while disconnected", false, true, In::Channel, "/msg bob hello", "Not connected"},
      {"action while disconnected", false, true, In::Channel, "/me hello", "Not connected"},
      {"wall notice while disconnected", false, true, In::Channel, "/wallv #chan hello", "Not connected"},
      {"key offer while disconnected", false, true, In::Query, "/secure", "Not connected"},
      {"channel text after a kick", true, false, In::Channel, "hello", "You are not in #chan"},
      {"action after a kick", true, false, In::Channel, "/me hello", "You are not in #chan"},
  };
  SetMembers("#chan", {"@me", "+voice"});
  auto session = WindowTable::Get().Session(server);
  auto slot = WindowTable::Get().Slot(channel);
  for (const Case& c : cases) {
    session->connected.store(c.connected ? 1 : 0);
    slot->active.store(c.joined ? 1 : 0);
    fe->Clear();
    const int w = c.window == In::Server ? server : c.window == In::Channel ? channel : query;
    Type(w, c.line);
    EXPECT_TRUE(Sent().empty()) << c.name;
    const auto reason = Shown(c.reason);
    ASSERT_EQ(reason.size(), 1u) << c.name << "\n" << AllShown();
    EXPECT_EQ(reason[0].window, w) << c.name;
    EXPECT_EQ(reason[0].colour, config::Colours().error) << c.name;
    EXPECT_TRUE(Shown("hello").empty()) << c.name << ": echoed as if sent\n" << AllShown();
    EXPECT_TRUE(Shown(config::Msg(334)).empty()) << c.name << ": reported as sent";
  }
  session->connected.store(1);
  slot->active.store(1);
}

// The server's answer that a message could not be delivered is shown where it was typed.
TEST_F(CommandsTest, DeliveryFailuresShowInTheWindowOfTheTarget) {
  const struct {
    const char* line;
    const char* window;
  } cases[] = {
      {":irc.test 404 me #chan :Cannot send to channel", "#chan"},
      {":irc.test 442 me #chan :You are not on that channel", "#chan"},
      {":irc.test 401 me bob :No such nick or channel name", "bob"},
      {":irc.test 401 me nobody :No such nick or channel name", "irc.test"},
      {":irc.test 404 me #elsewhere :Cannot send to channel", "irc.test"},
  };
  // The user looks at the server window (other errors go where the user looks: the next test).
  WindowTable::Get().Activate(server);
  for (const auto& c : cases) {
    fe->Clear();
    dispatch::Dispatch(server, std::string(c.line) + "\r\n");
    const auto shown = Shown(std::string(c.line).substr(std::string(c.line).rfind(':') + 1));
    ASSERT_EQ(shown.size(), 1u) << c.line << "\n" << AllShown();
    EXPECT_EQ(shown[0].window_name, c.window) << c.line;
  }
}

// A refused command is answered where the user looks when that is a window of the same server;
// a window of another server, or a DCC chat, leaves it in the server window.
TEST_F(CommandsTest, RefusedCommandsShowWhereTheUserLooks) {
  const int other_server = MakeServerWindow("irc.other", 6667, "me");
  const int other_channel = MakeWindow("#far", sessions::kChannelWindow, other_server);
  const struct {
    int active;
    const char* line;
    const char* window;
  } cases[] = {
      {channel, ":irc.test 401 me nobody :No such nick or channel name", "#chan"},
      {query, ":irc.test 482 me #other :You're not channel operator", "bob"},
      {channel, ":irc.test 404 me #chan :Cannot send to channel", "#chan"},
      {channel, ":irc.test 475 me #locked :Cannot join channel", "#chan"},
      {other_channel, ":irc.test 421 me FROB :Unknown command", "irc.test"},
      {server, ":irc.test 433 me taken :Nickname already in use", "irc.test"},
  };
  for (const auto& c : cases) {
    WindowTable::Get().Activate(c.active);
    fe->Clear();
    dispatch::Dispatch(server, std::string(c.line) + "\r\n");
    const std::string needle = std::string(c.line).substr(std::string(c.line).rfind(':') + 1);
    const auto shown = Shown(needle);
    ASSERT_EQ(shown.size(), 1u) << c.line << "\n" << AllShown();
    EXPECT_EQ(shown[0].window_name, c.window) << c.line;
  }
}

TEST_F(CommandsTest, CtcpPingIsRemembered) {
  auto s = WindowTable::Get().Session(server);
  Type(server, "/ctcp Bob PING");
  EXPECT_EQ(dispatch::PendingPingCount(s), 1);
  EXPECT_TRUE(dispatch::TakePendingPing(s, "bob").has_value());
  EXPECT_FALSE(dispatch::TakePendingPing(s, "bob").has_value());
  Type(server, "/ctcp bob VERSION");
  EXPECT_EQ(dispatch::PendingPingCount(s), 0);
}

TEST_F(CommandsTest, QuitClearsTheReconnectFlag) {
  auto s = WindowTable::Get().Session(server);
  s->reconnect.store(1);
  Type(server, "/quit bye");
  EXPECT_FALSE(s->reconnect.load());
}

TEST_F(CommandsTest, JoinAndQuitAskWhenEmpty) {
  fe->text_answers.push_back(std::string("#asked"));
  Type(channel, "/join");
  Type(channel, "/join");  // cancelled
  fe->text_answers.push_back(std::string("typed reason"));
  Type(channel, "/quit");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"JOIN #asked", "QUIT :typed reason"}));
}

TEST_F(CommandsTest, NamesInAChannelIsShownThereAndANamedOneGoesToTheServer) {
  SetMembers("#chan", {"@op", "me"});
  Type(channel, "/names");
  Type(channel, "/names #other");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"names #other"}));
  ASSERT_EQ(Shown("@op me").size(), 1u) << AllShown();
  EXPECT_EQ(Shown("@op me")[0].window_name, "#chan");
}

TEST_F(CommandsTest, DisplaySaysTheTextInEachSelectedWindow) {
  MakeWindow("#two", sessions::kChannelWindow, server);
  Settle();
  ASSERT_EQ(Sent(), std::vector<std::string>{"MODE #two"});
  Type(query, "/display # hi %s");
  auto sent = Sent();
  EXPECT_EQ(sent, (std::vector<std::string>{"MODE #two", "PRIVMSG #chan :hi #chan", "PRIVMSG #two :hi #two"}));
  EXPECT_EQ(WindowTable::Get().Active(), query) << "the active window is restored";
}

TEST_F(CommandsTest, NestedDisplayLinesAreBounded) {
  std::string line;
  for (int i = 0; i < 30; ++i) line += "/display * ";
  Type(channel, line + "deep");
  // Each level fans out over the two windows; the nesting stops before that multiplies for ever.
  EXPECT_LT(Sent().size(), 100u);
}

TEST_F(CommandsTest, NestedDisplayOverManyWindowsStopsButTheOutermostRunsEverywhere) {
  // 300 query windows besides "#chan" and "bob": the outermost /display runs in every one of them.
  for (int i = 0; i < 300; ++i) MakeWindow("q" + std::to_string(i), sessions::kQueryWindow, server);
  // Hundreds of lines take a while in a sanitizer build: wait for them, not for a fixed time.
  auto sent_at_least = [this](std::size_t n) {
    PumpUntil([&] { return Sent().size() >= n; }, 120000);
    Settle();
    return Sent().size();
  };
  Type(channel, "/display * hi %s");
  ASSERT_EQ(sent_at_least(302), 302u);
  EXPECT_EQ(Sent().back(), "PRIVMSG q299 :hi q299");
  // Three levels over 302 windows would be 27 million lines; the nested ones share a budget of 256:
  // the first level-two line takes one, its level-three lines the other 255, and the rest none.
  Type(channel, "/display * /display * /display * deep");
  EXPECT_EQ(sent_at_least(302 + 255), 302u + 255u);
  // The budget belongs to one outermost /display: the next typed line has its own.
  Type(channel, "/display * /display q1* again");
  EXPECT_EQ(sent_at_least(302 + 255 + 256), 302u + 255u + 256u);
  // Choosing windows is paid for as well: nested levels may test 4096 windows against their
  // selector, so only 13 nested /display lines get through their scan of 302 windows, even though
  // each sends a single line. Without it each of the 302 scans 302 windows, and long names and
  // masks make that a freeze.
  Type(channel, "/display * /display q299 once");
  EXPECT_EQ(sent_at_least(302 + 255 + 256 + 13), 302u + 255u + 256u + 13u);
  EXPECT_EQ(Sent().back(), "PRIVMSG q299 :once");
}

TEST_F(CommandsTest, DccChatTextAndLinks) {
  sessions::CreateRequest r;
  r.name = "peer";
  r.kind = sessions::kDccWindow;
  r.owning_server = server;
  const int dcc = WindowTable::Get().Create(r);
  r.name = "other";
  const int other = WindowTable::Get().Create(r);
  ASSERT_GE(other, 0);
  const int fd = AttachDcc(dcc), fd_other = AttachDcc(other);
  auto read_all = [](int f) {
    char buf[4096];
    ssize_t n = read(f, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  };
  Type(dcc, "hello peer");
  EXPECT_EQ(read_all(fd), "hello peer\r\n");
  EXPECT_FALSE(Shown("<me> hello peer").empty()) << AllShown();
  sessions::DccOf(*WindowTable::Get().Slot(other))->linked.store(1);
  Type(dcc, "to all");
  EXPECT_EQ(read_all(fd_other), "<me> to all\r\n");
  EXPECT_EQ(read_all(fd), "<me> to all\r\n");
  sessions::DccOf(*WindowTable::Get().Slot(other))->linked.store(0);
  Type(dcc, "/me waves");
  EXPECT_EQ(read_all(fd), "\x01" "ACTION waves\x01\r\n");
  // A secure chat: one frame, 2-byte length first.
  auto slot = WindowTable::Get().Slot(dcc);
  slot->secure_key = std::string(128, '\x11');
  slot->secure_message.store(1);
  Type(dcc, "hush");
  const std::string frame = read_all(fd);
  const std::string cipher = CipherEncrypt("hush", std::string(128, '\x11'));
  EXPECT_EQ(frame, std::string("\x04\x00", 2) + cipher);
  EXPECT_TRUE(Sent().empty()) << "nothing of a DCC chat goes to the server";
}

TEST_F(CommandsTest, LaterSubsystemsGetTheirWords) {
  std::vector<std::string> words;
  for (std::string_view word : {"/links", "/dcc "}) {
    BindCommand(word, [&words, word](std::string_view, int, int) {
      words.emplace_back(word);
      return word == "/links" ? 1 : 0;
    });
  }
  struct Unbind {
    ~Unbind() {
      for (std::string_view word : {"/links", "/dcc "}) BindCommand(word, nullptr);
    }
  } unbind;
  Type(channel, "/links");
  Type(channel, "/dcc chat bob");
  EXPECT_EQ(words, (std::vector<std::string>{"/links", "/dcc "}));
  EXPECT_EQ(Sent(), std::vector<std::string>{"dcc chat bob"});
}

// The start-up check of the order of tests: every word has a handler or is listed as not handled.
TEST_F(CommandsTest, StartUpCheckFindsWordsWithoutAHandler) {
  struct Case {
    const char* name;
    std::string_view word;
    bool bind;
    std::vector<std::string_view> without_handler, listed_yet_handled;
  };
  const Case cases[] = {
      {"a subsystem's word left unbound", "/firescript ", false, {"/firescript "}, {}},
      {"a word listed as not handled that gets bound", "/links", true, {}, {"/links"}},
  };
  // The words the layers above the interpreter bind in the program.
  const std::string_view script_words[] = {"/firescript ", "/killscripts", "/define ", "/undefine ",
                                           "/destroystaticvariable ", "/protect", "/deprotect", "/_alias ",
                                           "/_event ", "/_alarm ", "/_spevent ", "/timer", "// ", "/eval ",
                                           "/aliaseditor", "/eventeditor", "/speventeditor", "/alarmeditor",
                                           // and the commands the wiring binds
                                           "/ignore ", "/nottalk ", "/notify ", "/autoop ", "/autovp ",
                                           "/blacklist ", "/setuserlevel ", "/setuserident ", "/setuserdomain ",
                                           "/setuserdata ", "/setuserstring ", "/addressbook", "/dns",
                                           "/_note ", "/_set ", "/debug ", "/load ", "/writetofile",
                                           "/writetortf", "/logging", "/locking", "/macro ", "/run",
                                           "/shellexecute ", "/fetch ", "/shutdownwindows ", "/shutdownall",
                                           "/shutdown", "/messagebeep ", "/message ", "/hidetoicon",
                                           "/blockedfiles", "/playsound ", "/playtrack ", "/playstop",
                                           "/playflush", "/playclear", "/soundmanager", "/switch", "/chat ",
                                           "/schat ", "/sslchat ", "/xchat ", "/send ", "/tsend ", "/qsend ",
                                           "/csend ", "/chess ", "/reversi ", "/mtalk ", "/manyways",
                                           "/fserv ", "/tchat ", "/dccmsg ", "/dcclink ", "/dccunlink ",
                                           "/dcc ", "/icc ", "/dcc4 ", "/icc4 ", "/dcc6 ", "/icc6 ",
                                           "/loadplugins", "/unloadplugins", "/preferences", "/tcolor",
                                           "/color", "/lbfgcolor", "/lbbgcolor", "/infgcolor", "/inbgcolor",
                                           "/fgcolor", "/font", "/ffont", "/lbfont", "/tabfont", "/bfont",
                                           "/ifont", "/ipconfig", "/sendkey", "/nickmode", "/lastchannels",
                                           "/control", "/banlist", "/prop", "/set", "/ignore\r\n",
                                           "/nottalk\r\n", "/notify\r\n", "/autoop\r\n", "/autovp\r\n",
                                           "/blacklist\r\n"};
  for (std::string_view w : script_words) BindCommand(w, [](std::string_view, int, int) { return 1; });
  ASSERT_TRUE(CheckCommandCoverage().ok()) << CheckCommandCoverage().Describe();
  for (const Case& c : cases) {
    BindCommand(c.word, c.bind ? CommandHandler([](std::string_view, int, int) { return 1; }) : nullptr);
    const CommandCoverage got = CheckCommandCoverage();
    EXPECT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.without_handler, c.without_handler) << c.name;
    EXPECT_EQ(got.listed_yet_handled, c.listed_yet_handled) << c.name;
    EXPECT_NE(got.Describe().find(text::StripLineEnd(c.word)), std::string::npos) << c.name << ": " << got.Describe();
    BindCommand(c.word, c.bind ? nullptr : CommandHandler([](std::string_view, int, int) { return 1; }));
  }
  for (std::string_view w : script_words) BindCommand(w, nullptr);
}

// "/reloadoptions" is the program's own: the cached settings are read again, nothing goes out.
TEST_F(CommandsTest, ReloadOptionsReadsTheSettingsAgain) {
  config::LoadOptions();
  dispatch::ReloadRegistrationSettings();
  EXPECT_FALSE(dispatch::BuiltInBypassed(":s 004 me s v a b"));  // read (and kept) as off
  SetPref("General", "FingerMsg", "changed$h02");
  SetPref("MoreOptions", "MaxReconnect", "9");
  SetPref("General", "LogDir", "elsewhere");
  SetPref("DefaultEvents", "IsUnlocking", "1");
  SetPref("DefaultEvents", "1", ":* 004 *");
  Type(channel, "/reloadoptions");
  EXPECT_EQ(config::OptionText("General", "FingerMsg"), "changed\x02");
  EXPECT_EQ(config::OptionInt("MoreOptions", "MaxReconnect"), 9);
  EXPECT_EQ(config::LogDir(), platform::ResolvePath("elsewhere"));
  EXPECT_TRUE(dispatch::BuiltInBypassed(":s 004 me s v a b"));
  EXPECT_TRUE(Sent().empty());
  config::ResetOptionsToDefaults();
  dispatch::ReloadRegistrationSettings();
}

TEST_F(CommandsTest, FloodDelayQueuesLines) {
  SetPref("MoreOptions", "FloodDelay", "60000");
  TypeInput(channel, "/msg bob one");
  TypeInput(channel, "/msg bob two");
  TypeInput(channel, "/msg bob three");
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG bob :one"});
  auto s = WindowTable::Get().Session(server);
  std::lock_guard lock(s->send_mutex);
  EXPECT_EQ(s->send_queue, (std::deque<std::string>{"PRIVMSG bob :two\r\n", "PRIVMSG bob :three\r\n"}));
}

}  // namespace
}  // namespace vanta::commands

namespace vanta::commands {
namespace {

TEST_F(CommandsTest, TypedInputReaderTypesCompleteLinesInTheActiveWindow) {
  WindowTable::Get().Activate(channel);
  TypedInput reader(-1);
  reader.Feed("hello\r\nwor");
  Settle();
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG #chan :hello"});
  reader.Feed("ld\n/msg bob x\n");
  Settle();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG #chan :hello", "PRIVMSG #chan :world", "PRIVMSG bob :x"}));
}

}  // namespace
}  // namespace vanta::commands
