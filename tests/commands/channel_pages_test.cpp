// The pages of a channel and of the own nick: what Save sends (only what changed), the ban list and
// the properties filled from the server's replies, the recent channels, and the commands that open
// them with a front end that has pages and with one that has none.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/channel_pages.h"
#include "commands/run_command.h"
#include "commands/secure_text.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "config/format.h"
#include "core/frontend.h"
#include "core/page.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "dispatch/recent_channels.h"
#include "platform/ini.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using core::PageField;
using sessions::WindowTable;

// A recording front end with pages: it keeps what it was asked to open and counts refreshes.
class PagesFrontEnd : public test::RecordingFrontEnd {
 public:
  // Returning false when has_pages is off makes the commands fall back to showing the page as
  // text; otherwise the page is kept, so a test reaches it through opened[0], in the order the
  // pages were opened.
  bool OpenPage(std::shared_ptr<core::PageModel> page) override {
    if (!has_pages) return false;
    opened.push_back(std::move(page));
    return true;
  }
  // Only pages this front end opened are counted, matched by address, so a refresh of any other
  // page leaves changes at zero.
  void PageChanged(const core::PageModel& page) override {
    for (const auto& p : opened)
      if (p.get() == &page) ++changes;
  }
  bool has_pages = true;
  std::vector<std::shared_ptr<core::PageModel>> opened;
  int changes = 0;
};

// These are the command words InstallChannelPageCommands binds; TearDown unbinds each so that a
// later test does not find them still bound.
constexpr const char* kWords[] = {"/sendkey", "/nickmode", "/lastchannels", "/control", "/banlist", "/prop"};

class ChannelPagesTest : public CommandsTest {
 protected:
  // Ownership of the recording front end passes to core::Install, so pages and fe keep only raw
  // pointers to it; the page commands are installed after it.
  void SetUp() override {
    CommandsTest::SetUp();
    auto rec = std::make_unique<PagesFrontEnd>();
    pages = rec.get();
    fe = pages;
    core::Install(std::move(rec));
    InstallChannelPageCommands();
  }
  // The words are unbound before the base TearDown runs.
  void TearDown() override {
    for (const char* w : kWords) BindCommand(w, nullptr);
    CommandsTest::TearDown();
  }

  // The mode text is written under the slot's mutex, and the topic goes through dispatch. In "ntkl
  // secret 10" the flags are n, t, k and l, the key is "secret" and the limit is 10.
  void SetChannelState(const std::string& modes, const std::string& topic) {
    auto slot = WindowTable::Get().Slot(channel);
    {
      platform::MutexLock lock(slot->mutex);
      slot->mode_text = modes;
    }
    dispatch::SetTopic(channel, topic);
  }
  // Appends the CRLF the dispatcher's input carries and settles, so every effect of the reply is
  // done before the test looks.
  void Reply(const std::string& line) {
    dispatch::Dispatch(server, line + "\r\n");
    Settle();
  }
  // Every field with the key gets the value; a key that no field has is ignored without a word.
  static void Set(std::vector<PageField>& fields, const std::string& key, const std::string& value) {
    for (auto& f : fields)
      if (f.key == key) f.value = value;
  }
  // Clamping `before` to the current size keeps the iterator inside the vector if Sent() has grown
  // shorter.
  std::vector<std::string> NewSent(std::size_t before) {
    auto all = Sent();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  }

  PagesFrontEnd* pages = nullptr;
};

// In "flags on and off" the removal comes first in one MODE ("-t+im"). Changing or clearing the
// key names the old key "secret". "025" goes out as 25, and a limit of 0 removes it. Bad input
// fails with nothing sent.
TEST_F(ChannelPagesTest, ControlPageSendsOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> edits;
    std::vector<std::string> sent;
    bool ok = true;
  } cases[] = {
      {"nothing changed", {}, {}},
      {"the topic", {{"topic", "new words"}}, {"TOPIC #chan :new words"}},
      {"an emptied topic", {{"topic", ""}}, {"TOPIC #chan :"}},
      {"flags on and off", {{"i", "1"}, {"t", "0"}, {"m", "1"}}, {"MODE #chan -t+im"}},
      {"another key", {{"key", "other"}}, {"MODE #chan -k+k secret other"}},
      {"no key and no limit", {{"key", ""}, {"limit", "0"}}, {"MODE #chan -kl secret"}},
      {"a new limit", {{"limit", "025"}}, {"MODE #chan +l 25"}},
      {"modes and topic together", {{"s", "1"}, {"topic", "t"}}, {"MODE #chan +s", "TOPIC #chan :t"}},
      {"a limit that is no number", {{"limit", "many"}}, {}, false},
      {"a key of two words", {{"key", "two words"}}, {}, false},
  };
  for (const Case& c : cases) {
    // Each case starts from the same channel state and a fresh page, so the edits of one case
    // never carry into the next.
    SetChannelState("ntkl secret 10", "old topic");
    auto page = MakeChannelControlPage(channel);
    ASSERT_TRUE(page);
    auto fields = page->Fields(0);
    for (const auto& [key, value] : c.edits) Set(fields, key, value);
    const std::size_t before = Sent().size();
    const core::PageResult result = page->Save(0, fields);
    Settle();
    // The message is printed with a failure, since it carries the page's reason for refusing the
    // save.
    EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.message;
    EXPECT_EQ(NewSent(before), c.sent) << c.name;
  }
}

// The fields are read once, before another operator's +i arrives. They still say i=0, yet only the
// topic is sent, so Save sends only what the user changed from what the page showed.
TEST_F(ChannelPagesTest, ControlPageShowsTheChannelAndKeepsOthersChanges) {
  SetChannelState("+ntl 5", "hello");
  auto page = MakeChannelControlPage(channel);
  auto fields = page->Fields(0);
  std::map<std::string, std::string> values;
  for (const auto& f : fields) values[f.key] = f.value;
  EXPECT_EQ(values["topic"], "hello");
  EXPECT_EQ(values["n"], "1");
  EXPECT_EQ(values["t"], "1");
  EXPECT_EQ(values["i"], "0");
  EXPECT_EQ(values["key"], "");
  EXPECT_EQ(values["limit"], "5");
  // Another operator sets +i while the page is open: saving the user's topic leaves it alone.
  SetChannelState("+ntil 5", "hello");
  Set(fields, "topic", "mine");
  const std::size_t before = Sent().size();
  page->Save(0, fields);
  Settle();
  EXPECT_EQ(NewSent(before), (std::vector<std::string>{"TOPIC #chan :mine"}));
}

TEST_F(ChannelPagesTest, BanListFillsFromRepliesAndRemovesBans) {
  // Opening the ban list asks the server with "MODE #chan +b", and the page starts with no records
  // until replies come.
  Type(channel, "/banlist");
  ASSERT_EQ(pages->opened.size(), 1u);
  auto page = pages->opened[0];
  EXPECT_EQ(Sent(), (std::vector<std::string>{"MODE #chan +b"}));
  EXPECT_TRUE(page->Records().empty());

  // Each 367 reply becomes one record, named by its mask, whose detail holds who set it.
  Reply(":irc.test 367 me #chan *!*@bad.host op!o@h 1700000000");
  Reply(":irc.test 367 me #chan nick!*@* op 0");
  // The page change may be reported from a later turn of the loop, so the test pumps until it is
  // seen.
  EXPECT_TRUE(PumpUntil([this] { return pages->changes > 0; }, 5000));  // the open page is told
  Reply(":irc.test 368 me #chan :End of Channel Ban List");
  const auto records = page->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "*!*@bad.host");
  EXPECT_NE(records[0].detail.find("op!o@h"), std::string::npos);
  EXPECT_EQ(records[1].name, "nick!*@*");
  EXPECT_NE(page->Title().find("List complete"), std::string::npos) << page->Title();
  // The replies went to the page, not into the windows.
  EXPECT_TRUE(Shown("bad.host").empty()) << AllShown();

  const std::size_t before = Sent().size();
  const auto actions = page->Actions();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions[0], "Remove ban");
  // Action 0 on record 0 removes that ban and asks for the list again, which empties the records
  // until new replies fill them.
  EXPECT_TRUE(page->Act(0, 0).ok);
  Settle();
  EXPECT_EQ(NewSent(before), (std::vector<std::string>{"MODE #chan -b *!*@bad.host", "MODE #chan +b"}));
  EXPECT_TRUE(page->Records().empty());  // asked again, filled again by the replies

  const std::size_t before_add = Sent().size();
  // A mask with a space is refused and sends nothing; a valid one is set and the list is asked for
  // again.
  EXPECT_FALSE(page->Add("two words").ok);
  EXPECT_TRUE(page->Add("*!*@spam.example").ok);
  Settle();
  EXPECT_EQ(NewSent(before_add), (std::vector<std::string>{"MODE #chan +b *!*@spam.example", "MODE #chan +b"}));

  // A list the server refuses ends the feed and says so.
  Reply(":irc.test 482 me #chan :You're not channel operator");
  // A 482 for the listed channel ends the feed, and the title reports it.
  EXPECT_NE(page->Title().find("Access denied"), std::string::npos) << page->Title();
  // Once the feed ended, ban replies are shown as text again.
  Reply(":irc.test 367 me #chan late!*@* op 0");
  // After the feed ended, a late 367 no longer reaches the page.
  EXPECT_TRUE(page->Records().empty());
}

TEST_F(ChannelPagesTest, PagesAsTextWithoutAPageFrontEnd) {
  // With no page support every command prints its page into the window, together with the commands
  // that would make the same change.
  pages->has_pages = false;
  SetChannelState("nt", "the topic");
  Type(channel, "/control");
  EXPECT_FALSE(Shown("Channel control - #chan").empty()) << AllShown();
  EXPECT_FALSE(Shown("Topic: the topic").empty()) << AllShown();
  EXPECT_FALSE(Shown("/topic #chan").empty()) << AllShown();

  Type(channel, "/banlist");
  Reply(":irc.test 367 me #chan *!*@shown.host op 0");
  Reply(":irc.test 368 me #chan :End");
  const auto rows = Shown("*!*@shown.host");
  ASSERT_EQ(rows.size(), 1u) << AllShown();
  // The ban rows are shown in the channel's own window, not the server window.
  EXPECT_EQ(rows[0].window, channel);
  EXPECT_FALSE(Shown("/mode #chan -b").empty()) << AllShown();

  // Not a channel: the commands say where they work and send nothing.
  const std::size_t before = Sent().size();
  Type(query, "/control");
  Type(query, "/banlist");
  // Only /control's usage text matches here, once; neither command sends anything from a query.
  EXPECT_EQ(Shown("Usage: /control").size(), 1u) << AllShown();
  EXPECT_EQ(NewSent(before), std::vector<std::string>{});
}

TEST_F(ChannelPagesTest, PropertiesPageShowsRefusalsAndPropGoesOnWithArguments) {
  Type(channel, "/prop");
  ASSERT_EQ(pages->opened.size(), 1u);
  auto page = pages->opened[0];
  // Opening the properties page asks for every property with "PROP #chan *".
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PROP #chan *"}));
  // A server without IRCX does not know the command: the page says so, and so does the window.
  Reply(":irc.test 421 me PROP :Unknown command");
  // A 421 for PROP puts the program's message text into the title, and the reply is also shown in
  // the window.
  EXPECT_NE(page->Title().find(config::Msg(164)), std::string::npos) << page->Title();
  EXPECT_FALSE(Shown("Unknown command").empty()) << AllShown();

  // With IRCX the properties are records whose value Save sets.
  EXPECT_TRUE(page->Act(0, 0).ok);  // refresh
  Reply(":irc.test 818 me #chan OWNERKEY :sesame");
  Reply(":irc.test 819 me #chan :End of properties");
  const auto records = page->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "OWNERKEY");
  EXPECT_EQ(records[0].detail, "sesame");
  auto fields = page->Fields(0);
  const std::size_t before = Sent().size();
  // Saving unchanged fields sends nothing; a changed value is sent as a PROP with a trailing
  // parameter, then the list is asked for again.
  EXPECT_TRUE(page->Save(0, fields).ok);  // unchanged: nothing sent
  Set(fields, "value", "open sesame");
  EXPECT_TRUE(page->Save(0, fields).ok);
  Settle();
  EXPECT_EQ(NewSent(before), (std::vector<std::string>{"PROP #chan OWNERKEY :open sesame", "PROP #chan *"}));

  // With arguments, or outside a channel, "/prop" is the server's.
  const std::size_t before_typed = Sent().size();
  // With arguments in a channel, or when typed in a query, the line goes to the server as typed,
  // lowercase word and all, and no page opens.
  Type(channel, "/prop #chan TOPIC");
  Type(query, "/prop");
  EXPECT_EQ(NewSent(before_typed), (std::vector<std::string>{"prop #chan TOPIC", "prop"}));
  EXPECT_EQ(pages->opened.size(), 1u);
}

TEST_F(ChannelPagesTest, NickModeSendsTheChangedModes) {
  auto session = WindowTable::Get().Session(server);
  // From "iwZ" the page shows i, w and Z as on and s as off.
  session->Set(&sessions::ServerSession::own_user_mode_text, "iwZ");
  Type(server, "/nickmode");
  ASSERT_EQ(pages->opened.size(), 1u);
  auto page = pages->opened[0];
  auto fields = page->Fields(0);
  std::map<std::string, std::string> values;
  for (const auto& f : fields) values[f.key] = f.value;
  EXPECT_EQ(values["i"], "1");
  EXPECT_EQ(values["w"], "1");
  EXPECT_EQ(values["s"], "0");
  EXPECT_EQ(values["Z"], "1");  // a mode the client has no name for is still shown

  const std::size_t before = Sent().size();
  // An unchanged save is reported as "Nothing changed." rather than sending an empty MODE.
  EXPECT_EQ(page->Save(0, fields).message, "Nothing changed.");
  Set(fields, "w", "0");
  Set(fields, "s", "1");
  EXPECT_TRUE(page->Save(0, fields).ok);
  Settle();
  EXPECT_EQ(NewSent(before), (std::vector<std::string>{"MODE me -w+s"}));
  // The server's answer changes what the page shows.
  dispatch::Dispatch(server, ":me MODE me :-w+s\r\n");
  Settle();
  values.clear();
  for (const auto& f : page->Fields(0)) values[f.key] = f.value;
  EXPECT_EQ(values["w"], "0");
  EXPECT_EQ(values["s"], "1");
  EXPECT_EQ(values["i"], "1");
}

TEST_F(ChannelPagesTest, RecentChannelsJoinAndForget) {
  // Ch0 to Ch2 become the records in that order, newest first.
  SetPref("LastChannels", "Ch0", "#newest");
  SetPref("LastChannels", "Ch1", "#middle");
  SetPref("LastChannels", "Ch2", "#oldest");
  Type(server, "/lastchannels");
  ASSERT_EQ(pages->opened.size(), 1u);
  auto page = pages->opened[0];
  auto records = page->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].name, "#middle");
  const std::size_t before = Sent().size();
  // Action 0 on record 1 joins that channel.
  EXPECT_TRUE(page->Act(0, 1).ok);
  Settle();
  EXPECT_EQ(NewSent(before), (std::vector<std::string>{"JOIN #middle"}));

  // Deleting record 0 drops "#newest" from the stored list, and the rest keep their order.
  EXPECT_TRUE(page->Delete(0).ok);
  EXPECT_EQ(dispatch::RecentChannels(), (std::vector<std::string>{"#middle", "#oldest"}));

  pages->has_pages = false;
  Type(server, "/lastchannels");
  EXPECT_FALSE(Shown("1. #middle").empty()) << AllShown();
  EXPECT_FALSE(Shown("/join <channel>").empty()) << AllShown();
}

// The list is offered after the end of the MOTD only when it is not empty and the join dialog is
// not set to come first.
TEST_F(ChannelPagesTest, RecentChannelsAreOfferedAfterTheWelcomeWhenThereAreSome) {
  struct Case {
    const char* name;
    const char* show_join;
    const char* listed;  // "" for an empty list
    bool offered;
  } cases[] = {
      {"listed channels", "0", "#again", true},
      {"an empty list", "0", "", false},
      {"the join dialog comes first", "1", "#again", false},
  };
  for (const Case& c : cases) {
    SetPref("General", "ShowJoin", c.show_join);
    SetPref("General", "ShowLast", "1");
    SetPref("LastChannels", "Ch0", c.listed);
    // Resetting registered lets each 376 count as a fresh welcome.
    WindowTable::Get().Session(server)->registered.store(0);
    pages->opened.clear();
    Reply(":irc.test 376 me :End of MOTD");
    // When no page is expected, a short wait is enough to show that none opened.
    PumpUntil([this] { return !pages->opened.empty(); }, c.offered ? 5000 : 200);
    ASSERT_EQ(pages->opened.size(), c.offered ? 1u : 0u) << c.name;
    if (c.offered) EXPECT_EQ(pages->opened[0]->Records().at(0).name, "#again") << c.name;
  }
}

TEST_F(ChannelPagesTest, SendKeyAsksForTheKeyAndOffersIt) {
  // Answers are queued for the front end's text prompts, one per /sendkey. A cancelled prompt
  // sends nothing, an empty answer offers a new key, and an unknown key name is reported with
  // nothing sent.
  pages->text_answers.push_back(std::nullopt);  // cancelled: nothing offered
  Type(query, "/sendkey");
  EXPECT_TRUE(Sent().empty());
  pages->text_answers.push_back(std::string(""));  // empty: a new key
  Type(query, "/sendkey");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // rfind at position 0 only matches at the start, so this checks that the message begins with the
  // secure-message marker.
  EXPECT_EQ(sent[0].rfind("PRIVMSG bob :" + std::string(kSecureMessageMarker), 0), 0u) << sent[0];
  pages->text_answers.push_back(std::string("missing.key"));
  Type(query, "/sendkey");
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_FALSE(Shown("missing.key").empty()) << AllShown();
}

}  // namespace
}  // namespace vanta::commands
