// Channel commands typed in a channel act on it without naming it; the forms that name a channel
// keep working. What the user sends to an open channel or query shows there as their own line. The
// words users bring from other clients (/window, /set, /alias, a list command alone) and the
// confirmations of list changes. All through the program's own wiring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wiring.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "config/options.h"
#include "dispatch/address_book.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "output/show_text.h"
#include "platform/ini.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;

class ChannelCommands : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    app::InstallProgramWiring();
  }
  int In(const std::string& where) const {
    return where == "#chan" ? channel : where == "bob" ? query : server;
  }
  // The lines on the wire after typing `line` in `where` ("#chan", "bob" or the server window).
  std::vector<std::string> SentFor(const std::string& where, const std::string& line) {
    const std::size_t before = Sent().size();
    Type(In(where), line);
    const std::vector<std::string> all = Sent();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
};

struct WireCase {
  const char* where;
  const char* typed;
  std::vector<std::string> sent;
};

TEST_F(ChannelCommands, ActOnTheCurrentChannelAndKeepTheNamedForms) {
  // Known to the address book, as after a line of hers: her ban mask is built from her host.
  ASSERT_GE(dispatch::StoreUser(server, "carol", "cu", "host.example.com"), 0);
  SetPref("General", "BanType", "9");  // *!*@host
  const WireCase cases[] = {
      // The topic: shown, set, cleared only by the explicit word.
      {"#chan", "/topic", {"TOPIC #chan"}},
      {"#chan", "/topic new words here", {"TOPIC #chan :new words here"}},
      {"#chan", "/topic #other", {"TOPIC #other"}},
      {"#chan", "/topic #other a b", {"TOPIC #other :a b"}},
      {"#chan", "/topic +1 for that", {"TOPIC #chan :+1 for that"}},
      {"#chan", "/topic -delete", {"TOPIC #chan :"}},
      {"server", "/topic #other -delete", {"TOPIC #other :"}},
      {"server", "/topic hello", {}},
      {"server", "/topic", {}},
      // Kick, ban, kick-ban, unban.
      {"#chan", "/kick bob go away", {"KICK #chan bob :go away"}},
      {"#chan", "/kick #other bob", {"KICK #other bob :"}},
      {"server", "/kick #other bob :why not", {"KICK #other bob :why not"}},
      {"server", "/kick bob", {}},
      {"#chan", "/ban carol", {"MODE #chan +b *!*@host.example.com"}},
      {"#chan", "/ban dave", {"USERHOST dave"}},  // her address is asked first
      {"#chan", "/ban *!*@bad.example x!y@z", {"MODE #chan +b *!*@bad.example", "MODE #chan +b x!y@z"}},
      {"server", "/ban #other dave", {"USERHOST dave"}},
      {"server", "/ban dave", {}},
      {"#chan", "/unban carol", {"MODE #chan -b *!*@host.example.com"}},
      {"#chan", "/kb dave flooding", {"USERHOST dave"}},
      // Modes and invitations.
      {"#chan", "/mode +m", {"MODE #chan +m"}},
      {"#chan", "/mode +l 10", {"MODE #chan +l 10"}},
      {"#chan", "/mode", {"MODE #chan"}},
      {"#chan", "/mode #other +n", {"mode #other +n"}},
      {"server", "/mode +i", {"MODE me +i"}},
      {"#chan", "/invite carol", {"INVITE carol #chan"}},
      {"server", "/invite carol #x", {"invite carol #x"}},
      // Leaving with a reason; who lists.
      {"#chan", "/part see you", {"PART #chan :see you"}},
      {"server", "/part #other bye now", {"PART #other :bye now"}},
      {"server", "/part bye", {"part bye"}},
      {"#chan", "/who", {"WHO #chan"}},
      {"bob", "/who", {"WHO bob"}},
      {"#chan", "/who *.example", {"who *.example"}},
  };
  for (const WireCase& c : cases) {
    EXPECT_EQ(SentFor(c.where, c.typed), c.sent) << c.where << ": " << c.typed << "\n" << AllShown();
  }
  // The server's answer about dave: each waiting ban goes out with her mask, the kick after its ban;
  // a second answer finds nothing waiting.
  const std::size_t before = Sent().size();
  for (int i = 0; i < 2; ++i) dispatch::Dispatch(server, ":irc.test 302 me :dave=+du@dave.example\r\n");
  Settle();
  const std::vector<std::string> all = Sent();
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            (std::vector<std::string>{"MODE #chan +b *!*@dave.example", "MODE #other +b *!*@dave.example",
                                      "MODE #chan +b *!*@dave.example", "KICK #chan dave :flooding"}))
      << AllShown();
  // Forms without a channel outside a channel window say how to write them.
  EXPECT_FALSE(Shown("Usage: /topic").empty()) << AllShown();
  EXPECT_FALSE(Shown("Usage: /kick").empty()) << AllShown();
  EXPECT_FALSE(Shown("Usage: /ban").empty()) << AllShown();
}

TEST_F(ChannelCommands, MessagesToAnOpenWindowShowThereAsOwnLines) {
  Type(server, "/msg #chan hello from the server window");
  Type(server, "/msg bob a word in private");
  Type(channel, "/mme bob waves");
  Type(channel, "/msg stranger not open anywhere");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PRIVMSG #chan :hello from the server window",
                                              "PRIVMSG bob :a word in private",
                                              "PRIVMSG bob :\x01" "ACTION waves\x01",
                                              "PRIVMSG stranger :not open anywhere"}));
  const auto in = [&](const std::string& text) {
    const auto lines = Shown(text);
    return lines.size() == 1 ? lines[0].window_name : std::string("(shown ") + std::to_string(lines.size()) + ")";
  };
  EXPECT_EQ(in("hello from the server window"), "#chan") << AllShown();
  EXPECT_EQ(in("a word in private"), "bob") << AllShown();
  EXPECT_EQ(in("waves"), "bob") << AllShown();
  // The own nick, as typed text shows it; not the label of a message sent elsewhere.
  EXPECT_NE(Shown("hello from the server window")[0].text.find("me"), std::string::npos) << AllShown();
  // A target without a window: the label, where the command ran; only there.
  EXPECT_EQ(in("not open anywhere"), "#chan") << AllShown();
  ASSERT_EQ(Shown(" MSG ").size(), 1u) << AllShown();
  EXPECT_NE(Shown(" MSG ")[0].text.find("stranger"), std::string::npos) << AllShown();

  // An alias that sends its line raw: the channel shows it the same way; other CTCP requests and
  // targets without a window show nothing.
  Type(channel, "/_alias /raw1 0 0 RETURN /PRIVMSG $channel :raw from an alias");
  Type(channel, "/_alias /raw2 0 0 RETURN /PRIVMSG bob :\x01" "ACTION nods\x01");
  Type(channel, "/_alias /raw3 0 0 RETURN /PRIVMSG bob :\x01" "VERSION\x01");
  Type(channel, "/_alias /raw4 0 0 RETURN /PRIVMSG nobody :unseen words");
  for (const char* alias : {"/raw1", "/raw2", "/raw3", "/raw4"}) Type(channel, alias);
  EXPECT_EQ(in("raw from an alias"), "#chan") << AllShown();
  EXPECT_EQ(in("nods"), "bob") << AllShown();
  EXPECT_TRUE(Shown("VERSION").empty()) << AllShown();
  EXPECT_TRUE(Shown("unseen words").empty()) << AllShown();
  EXPECT_EQ(Sent().size(), 8u);
}

// A line typed with the codes other clients read (the formatting keys type them while
// "CommonCodes" is on) leaves as typed and shows as received text does: 0x1D italic. With the
// setting off, the typed codes are the program's own: 0x1D is strikethrough.
TEST_F(ChannelCommands, TypedFormattingCodesLeaveAsTypedAndShowAsReceivedOnes) {
  const struct {
    const char* common_codes;
    const char* word;
    bool italic, strikeout;
  } cases[] = {{"1", "slanted", true, false}, {"0", "crossed", false, true}};
  auto out = output::OutputOf(channel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.common_codes);
    config::SetInMemory("Appearance", "CommonCodes", c.common_codes);
    const std::string typed = "\x1D" + std::string(c.word) + "\x1D words";
    EXPECT_EQ(SentFor("#chan", typed), std::vector<std::string>{"PRIVMSG #chan :" + typed});
    bool found = false;
    out->view.ForEachRun([&](output::RunKind, const output::CharFormat& f, std::string_view t) {
      if (t != c.word) return;
      found = true;
      EXPECT_EQ(f.italic, c.italic);
      EXPECT_EQ(f.strikeout, c.strikeout);
    });
    EXPECT_TRUE(found) << out->view.PlainText();
  }
}

TEST_F(ChannelCommands, NamesShowsTheNickListTheServerGave) {
  dispatch::NickListReplace(channel, {"@alice", "+bob", "me"});
  Type(channel, "/names");
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(Shown("Names in #chan (3)").size(), 1u) << AllShown();
  const auto list = Shown("@alice");
  ASSERT_EQ(list.size(), 1u) << AllShown();
  EXPECT_EQ(list[0].window_name, "#chan");
  EXPECT_NE(list[0].text.find("+bob me"), std::string::npos) << list[0].text;
  // Elsewhere the word alone says how to name a channel.
  Type(query, "/names");
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(Shown("Usage: /names").empty()) << AllShown();
}

TEST_F(ChannelCommands, WindowWordsSwitchListAndClose) {
  Type(server, "/window 2");
  EXPECT_EQ(WindowTable::Get().Active(), channel);
  Type(channel, "/win 3");
  EXPECT_EQ(WindowTable::Get().Active(), query);
  Type(query, "/window #chan");
  EXPECT_EQ(WindowTable::Get().Active(), channel);
  // A window of another server, by name.
  const int other = MakeServerWindow("irc.other", 6667, "me2");
  const int elsewhere = MakeWindow("#elsewhere", sessions::kChannelWindow, other);
  Type(channel, "/window #ELSEWHERE");
  EXPECT_EQ(WindowTable::Get().Active(), elsewhere);
  Type(elsewhere, "/window irc.test");
  EXPECT_EQ(WindowTable::Get().Active(), server);
  WindowTable::Get().Close(elsewhere, true);
  WindowTable::Get().Close(other, true);
  Settle();
  Type(server, "/window #chan");
  EXPECT_EQ(WindowTable::Get().Active(), channel);
  Type(channel, "/window next");
  EXPECT_EQ(WindowTable::Get().Active(), query);
  Type(query, "/window next");
  EXPECT_EQ(WindowTable::Get().Active(), server);
  Type(server, "/win prev");
  EXPECT_EQ(WindowTable::Get().Active(), query);
  Type(query, "/window goto 2");
  EXPECT_EQ(WindowTable::Get().Active(), channel);
  Type(channel, "/window 9");
  EXPECT_EQ(WindowTable::Get().Active(), channel);
  EXPECT_FALSE(Shown("No window \"9\"").empty()) << AllShown();
  Type(channel, "/window list");
  EXPECT_FALSE(Shown("1  irc.test  (server)").empty()) << AllShown();
  EXPECT_FALSE(Shown("* 2  #chan  (channel)").empty()) << AllShown();
  EXPECT_FALSE(Shown("3  bob  (query)").empty()) << AllShown();
  Type(query, "/window close");
  EXPECT_EQ(WindowTable::Get().FindByName("bob", server), -1);
  EXPECT_GE(WindowTable::Get().FindByName("#chan", server), 0);
}

TEST_F(ChannelCommands, SetListsShowsAndStoresOptions) {
  Type(server, "/set QuitMsg off to bed");
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "General", "QuitMsg", ""), "off to bed");
  EXPECT_EQ(config::OptionText("General", "QuitMsg"), "off to bed");
  EXPECT_FALSE(Shown("is now \"off to bed\"").empty()) << AllShown();
  Type(server, "/set General/QuitMsg");
  EXPECT_FALSE(Shown("General/QuitMsg = off to bed").empty()) << AllShown();
  Type(server, "/set -clear quitmsg");
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "General", "QuitMsg", "x"), "");
  // A word that names no option lists those whose name holds it; nothing is stored.
  Type(server, "/set quit");
  EXPECT_FALSE(Shown("General/QuitMsg = ").empty()) << AllShown();
  Type(server, "/set nosuchthing 5");
  EXPECT_FALSE(Shown("no option's name holds \"nosuchthing\"").empty()) << AllShown();
  // A value the option cannot take is refused with its reason.
  Type(server, "/set FloodDelay many");
  EXPECT_FALSE(Shown("\"many\" is not a whole number").empty()) << AllShown();
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "MoreOptions", "FloodDelay", ""), "0");
}

TEST_F(ChannelCommands, AliasMakesReplacesAndDeletesARecord) {
  Type(channel, "/alias hi /msg $channel hello $1");
  EXPECT_FALSE(Shown("Alias /hi made").empty()) << AllShown();
  EXPECT_EQ(SentFor("#chan", "/hi carol"), std::vector<std::string>{"PRIVMSG #chan :hello carol"});
  Type(channel, "/alias hi /msg $channel bye $1");
  EXPECT_FALSE(Shown("Alias /hi replaced").empty()) << AllShown();
  EXPECT_EQ(SentFor("#chan", "/hi carol"), std::vector<std::string>{"PRIVMSG #chan :bye carol"});
  Type(channel, "/alias");
  EXPECT_FALSE(Shown("  /hi").empty()) << AllShown();
  // Refused: a name the program takes itself, text the record command would read as a file.
  Type(channel, "/alias join /msg x y");
  EXPECT_FALSE(Shown("/join is a command of the program").empty()) << AllShown();
  Type(channel, "/alias peek ?/etc/passwd");
  Type(channel, "/alias peek /say a|||?/etc/passwd");
  Type(channel, "/alias peek /say a\\x7C\\x7C\\x7C?/etc/passwd");
  EXPECT_EQ(Shown("An alias typed here cannot start").size(), 3u) << AllShown();
  // Not even as escapes of escapes: the text is stored as typed (its escapes are decoded once when
  // it runs, as a typed line's are), and no file is read into the alias.
  Type(channel, "/alias peek /msg $channel a\\x5Cx7C\\x5Cx7C\\x5Cx7C?/etc/passwd");
  EXPECT_EQ(SentFor("#chan", "/peek"), std::vector<std::string>{"PRIVMSG #chan :a\\x7C\\x7C\\x7C?/etc/passwd"});
  // Lines after "|||" are lines of the alias.
  Type(channel, "/alias two /msg $channel one|||/msg $channel two");
  EXPECT_EQ(SentFor("#chan", "/two"), (std::vector<std::string>{"PRIVMSG #chan :one", "PRIVMSG #chan :two"}));
  Type(channel, "/alias -hi");
  EXPECT_FALSE(Shown("Alias /hi deleted").empty()) << AllShown();
  Type(channel, "/alias -hi");
  EXPECT_FALSE(Shown("There is no alias /hi").empty()) << AllShown();
  EXPECT_EQ(SentFor("#chan", "/hi carol"), std::vector<std::string>{"hi carol"});
}

TEST_F(ChannelCommands, ListCommandsConfirmEachChangeAndShowTheListAlone) {
  Type(server, "/ignore");
  EXPECT_FALSE(Shown("The ignore list is empty").empty()) << AllShown();
  Type(server, "/ignore spammer!*@*");
  Type(server, "/ignore +other");
  EXPECT_FALSE(Shown("Added \"spammer!*@*\" to the ignore list").empty()) << AllShown();
  EXPECT_FALSE(Shown("Added \"other\" to the ignore list").empty()) << AllShown();
  Type(server, "/ignore");
  EXPECT_FALSE(Shown("The ignore list (2):").empty()) << AllShown();
  EXPECT_FALSE(Shown("1. spammer!*@*").empty()) << AllShown();
  EXPECT_FALSE(Shown("2. other").empty()) << AllShown();
  Type(server, "/ignore -spammer!*@*");
  EXPECT_FALSE(Shown("Removed \"spammer!*@*\" from the ignore list").empty()) << AllShown();
  Type(server, "/ignore -nobody");
  EXPECT_FALSE(Shown("\"nobody\" is not on the ignore list").empty()) << AllShown();
  EXPECT_TRUE(Sent().empty());
  // An entry listed already is refused with the reason; nothing goes to the server.
  Type(server, "/ignore other");
  EXPECT_FALSE(Shown("\"other\" is on the ignore list already").empty()) << AllShown();
  EXPECT_TRUE(Sent().empty());
  Type(server, "/notify friend");
  EXPECT_FALSE(Shown("Added \"friend\" to the notify list").empty()) << AllShown();
  Type(server, "/autoop");
  EXPECT_FALSE(Shown("The auto-op list is empty").empty()) << AllShown();
}

}  // namespace
}  // namespace vanta::commands
