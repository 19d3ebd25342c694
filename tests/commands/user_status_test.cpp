// The user status presets: applying one sends its away message, changes the nick around the base
// nick and runs its command; the current status is what queries consult; "/status" applies one by
// number, place or name and lists them where the front end has no menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/user_status.h"
#include "commands_fixture.h"
#include "config/user_status.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;

class UserStatusTest : public CommandsTest {};

TEST_F(UserStatusTest, PresetsSendAwayNickAndCommand) {
  struct Step {
    const char* typed;                // typed in the channel, or "" to apply `number` directly
    int number;
    std::vector<std::string> sent;    // exactly these lines
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* base_nick;
  } cases[] = {
      {"away and back",
       {{"", 673, {"AWAY :I am away...", "NICK me_away"}}, {"", 671, {"AWAY :", "NICK me"}}},
       "me"},
      {"no nick change keeps the nick", {{"", 675, {"AWAY :On phone, please wait..."}}}, "me"},
      {"typed by name, place and number",
       {{"/status back soon", 0, {"AWAY :Be right back", "NICK me_brb"}},
        {"/status 2", 0, {"AWAY :Do NOT disturb me please.", "NICK me_busy"}},
        {"/STATUS 671", 0, {"AWAY :", "NICK me"}}},
       "me"},
  };
  auto session = WindowTable::Get().Session(server);
  ASSERT_TRUE(session);
  for (const Case& c : cases) {
    config::ResetUserStatus();
    session->Set(&sessions::ServerSession::nick, "me");
    for (const Step& s : c.steps) {
      const std::size_t before = Sent().size();
      if (*s.typed) {
        Type(channel, s.typed);
      } else {
        EXPECT_EQ(ApplyStatus(channel, s.number), 1) << c.name;
        Settle();
      }
      const auto all = Sent();
      EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), s.sent)
          << c.name << ": " << (*s.typed ? s.typed : std::to_string(s.number));
      // The server took the new nick: the base nick stays the first one.
      for (const auto& line : s.sent)
        if (line.rfind("NICK ", 0) == 0) session->Set(&sessions::ServerSession::nick, line.substr(5));
    }
    EXPECT_EQ(config::BaseNick(), c.base_nick) << c.name;
  }
}

TEST_F(UserStatusTest, ThePresetsCommandRunsAndTheCurrentStatusIsKept) {
  SetPref("status-674", "SetCommand", "1");
  SetPref("status-674", "Command", "/msg bob brb");
  SetPref("status-674", "SetNickChange", "0");
  ASSERT_EQ(ApplyStatus(query, 674), 1);
  Settle();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AWAY :Be right back", "PRIVMSG bob :brb"}));
  const auto current = config::CurrentStatus();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->number, 674);
  EXPECT_EQ(fe->statuses(), (std::vector<std::pair<int, int>>{{674, 0}}));

  // "Busy" opens new queries without a word: a notice names the peer instead.
  EXPECT_EQ(config::CurrentQueryOpeningMode(), 0);
  ASSERT_EQ(ApplyStatus(server, 672), 1);
  Settle();
  EXPECT_EQ(config::CurrentQueryOpeningMode(), 1);
  EXPECT_EQ(config::CurrentDccReceptionMode(), 1);
  EXPECT_EQ(fe->statuses().back(), (std::pair<int, int>{672, 1}));
  fe->Clear();
  MakeWindow("carol", sessions::kQueryWindow, server);
  EXPECT_EQ(fe->tray(), (std::vector<std::string>{"Query: carol"}));
}

TEST_F(UserStatusTest, NoServerNoStatusAndTheCommandsAnswers) {
  // A DCC window started from no server, and no window at all.
  const int dcc = MakeWindow("peer", sessions::kDccWindow, -1);
  EXPECT_EQ(ApplyStatus(dcc, 673), 0);
  EXPECT_EQ(ApplyStatus(-1, 673), 0);
  EXPECT_EQ(ApplyStatus(channel, 670), 0);
  EXPECT_EQ(ApplyStatus(channel, 676), 0);
  Settle();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(config::CurrentStatus());
  EXPECT_TRUE(config::BaseNick().empty());

  // Without a menu in the front end the bare command lists the statuses; a name nobody has is refused.
  Type(channel, "/status");
  for (const char* name : {"1 Available", "2 Busy", "3 Away", "4 Back soon", "5 On the phone"})
    EXPECT_FALSE(Shown(name).empty()) << name << "\n" << AllShown();
  Type(channel, "/status asleep");
  Type(channel, "/status 9");
  EXPECT_EQ(Shown("Usage: /status").size(), 3u) << AllShown();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(config::StatusNumberFromText(" ON THE PHONE "), 675);
  EXPECT_EQ(config::StatusNumberFromText("0"), 0);
}

TEST_F(UserStatusTest, AwayWithoutMessageEndsTheAwayState) {
  auto session = WindowTable::Get().Session(server);
  Type(channel, "/away gone fishing");
  EXPECT_EQ(session->away.load(), 1);
  Type(channel, "/away ");
  EXPECT_EQ(session->away.load(), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AWAY :gone fishing", "AWAY :"}));
}

}  // namespace
}  // namespace vanta::commands
