// The local help: every command word has a line, "/help WORD" finds one command however it is
// written, an unknown word gets close matches, and the server's own help stays one "/quote" away.
#include <gtest/gtest.h>

#include "commands/help.h"
#include "commands/run_command.h"
#include "commands_fixture.h"
#include "config/status_colours.h"

namespace vanta::commands {
namespace {

// Each word of the order of tests has an entry, and each name of an entry is a word of the order:
// a command added without help, or help left for a word that is gone, shows here by name.
TEST(Help, EveryCommandWordHasAnEntryAndEveryEntryAWord) {
  const HelpCoverage coverage = CheckHelpCoverage();
  EXPECT_TRUE(coverage.ok()) << coverage.Describe();
  for (const CommandHelp& h : CommandHelpTable()) {
    EXPECT_FALSE(h.line.empty()) << h.words;
    EXPECT_EQ(h.line.find('\n'), std::string_view::npos) << h.words << ": one line";
  }
  // The words the order spells with a line end or a blank are listed bare.
  EXPECT_EQ(HelpName("/part\r\n"), "/part");
  EXPECT_EQ(HelpName("/msg "), "/msg");
  EXPECT_EQ(HelpName("// "), "//");
}

TEST(Help, FindsACommandHoweverItIsWritten) {
  struct Case {
    std::string_view asked, names;  // names: the entry's words, "" when none is found
  };
  const Case cases[] = {
      {"msg", "/msg"},           {"/MSG", "/msg"},   {" /msg \r\n", "/msg"}, {"leave", "/part /leave"},
      {"//", "// /eval"},        {"eval", "// /eval"}, {"quote", "/raw /quote"}, {"help", "/help"},
      {"wallexv", "/wallv /wallo /wallq /wallexo /wallexv"}, {"ms", ""}, {"/", ""},
  };
  for (const Case& c : cases) {
    const CommandHelp* h = FindCommandHelp(c.asked);
    EXPECT_EQ(h ? h->words : std::string_view(), c.names) << c.asked;
  }
}

class HelpCommandTest : public CommandsTest {};

std::vector<std::string> TextsIn(const std::vector<test::ShownLine>& lines, const std::string& window) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.window_name == window) out.push_back(l.text);
  return out;
}

// "/help WORD" shows that command's line and details in the window it is typed in, and sends
// nothing; an unknown word is an error that names the commands it may have meant.
TEST_F(HelpCommandTest, OneCommandAndUnknownWords) {
  struct Case {
    const char* typed;
    std::vector<std::string> shown;  // lines containing these, in this order
    bool error;
  };
  const Case cases[] = {
      {"/help msg", {"/msg target text", "Send a message to a nick or channel"}, false},
      {"/HELP /Clear", {"/clear [selector]", "Without a selector: the current window"}, false},
      {"/help part", {"/part, /leave", "/part #chan bye leaves #chan"}, false},
      {"/help setuser", {"No command is named /setuser.",
                         "Did you mean: /setuserdata, /setuserdomain, /setuserident, /setuserlevel, /setuserstring?",
                         "/quote HELP"}, true},
      {"/help zzz", {"No command is named /zzz.", "/quote HELP"}, true},
  };
  for (const Case& c : cases) {
    fe->Clear();
    Type(channel, c.typed);
    const auto lines = fe->lines();
    const std::vector<std::string> texts = TextsIn(lines, "#chan");
    std::size_t at = 0;
    for (const std::string& want : c.shown) {
      while (at < texts.size() && texts[at].find(want) == std::string::npos) ++at;
      EXPECT_LT(at, texts.size()) << c.typed << ": no line with \"" << want << "\" (in order)\n" << AllShown();
    }
    for (const auto& l : lines)
      if (l.window_name == "#chan")
        EXPECT_EQ(l.colour, c.error ? config::Colours().error : config::Colours().info) << c.typed << ": " << l.text;
    EXPECT_TRUE(Sent().empty()) << c.typed;
  }
}

// "/help" lists every group, the front end's keys and the extra words (the aliases), with the
// descriptions of short commands in one column.
TEST_F(HelpCommandTest, TheWholeListWithKeysAndAliases) {
  fe->key_help = {{"the input line", "Ctrl+A, Home", "to the start of the line"},
                  {"a question", "Y", "answer yes"}};
  core::Subscription<void(std::vector<HelpWord>&)> aliases(
      ExtraHelp(), [](std::vector<HelpWord>& out) { out.push_back({"/J", "Join a channel"}); });
  Type(channel, "/help");
  const std::vector<std::string> texts = TextsIn(fe->lines(), "#chan");
  auto line_with = [&](const std::string& needle) -> std::string {
    for (const std::string& t : texts)
      if (t.find(needle) != std::string::npos) return t;
    ADD_FAILURE() << "no line with \"" << needle << "\"\n" << AllShown();
    return {};
  };
  for (int g = 0; g <= static_cast<int>(HelpGroup::kDcc); ++g)
    line_with(std::string(HelpGroupName(static_cast<HelpGroup>(g))));
  for (const CommandHelp& h : CommandHelpTable()) line_with(std::string(h.line));
  line_with("Keys: the input line");
  line_with("Keys: a question");
  EXPECT_NE(line_with("Ctrl+A, Home").find("to the start of the line"), std::string::npos);
  EXPECT_NE(line_with("/J").find("Join a channel"), std::string::npos);
  const std::string msg = line_with("  /msg target text"), who = line_with("  /who ");
  EXPECT_EQ(msg.find("Send a message"), who.find("The who list")) << msg << "\n" << who;
  EXPECT_TRUE(Sent().empty());
  // "/help keys": the keys alone.
  fe->Clear();
  Type(channel, "/help keys");
  const std::vector<std::string> keys = TextsIn(fe->lines(), "#chan");
  ASSERT_EQ(keys.size(), 4u) << AllShown();
  EXPECT_NE(keys[1].find("Ctrl+A, Home"), std::string::npos);
}

// "/help" is only the bare word or the word and its argument: the server's own help stays one
// "/quote" away, and commands that merely start with "help" still reach the server.
TEST_F(HelpCommandTest, TheServersHelpStaysReachable) {
  EXPECT_EQ(MatchCommand("/help\r\n"), "/help\r\n");
  EXPECT_EQ(MatchCommand("/help msg\r\n"), "/help ");
  EXPECT_EQ(MatchCommand("/helpop\r\n"), "");
  Type(server, "/quote HELP");
  Type(server, "/helpop users");
  Settle();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"HELP", "helpop users"}));
}

}  // namespace
}  // namespace vanta::commands

namespace vanta::commands {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// "/help script" lists the scripting guide's headings, "/help script NAME" shows one part,
// "/help events" and "/help flags" their parts (a table's rows paired with its head); other words
// are no part of it, and a program without its resource library says the guide is missing.
TEST(Help, ScriptingGuideByItsHeadings) {
  const std::string guide =
      "# Guide\n\nintro\n## The language\ntext\n### Parameters\nwords\n## Events\nabout events\n### Masks are "
      "matched word by word\nmask text\n### Conditions\n## Flags\n| Word | 1 | 2 |\n|---|---|---|\n| `/_event` FLAGS "
      "| Active | Locked |\n| `/_alias` FLAGS | | menus |\nafter the table\n## Recipes\n### 1. Greet\n    /_event greet\n";
  struct Case {
    std::string_view topic;
    std::vector<std::string_view> shown, not_shown;
  };
  const Case cases[] = {
      {"script", {"\x02Guide\x02", "  The language", "    Parameters", "  Flags", "    1. Greet"}, {"about events", "Active"}},
      {"/SCRIPT", {"  The language"}, {"intro"}},
      {"script recipes", {"\x02Recipes\x02", "\x02" "1. Greet\x02", "    /_event greet"}, {"Flags"}},
      {"script PARAMETERS", {"words"}, {"about events", "Masks"}},
      {"script nosuchpart", {"The scripting guide has no part named \"nosuchpart\"."}, {}},
      {"events",
       {"\x02" "Events\x02", "about events", "\x02Masks are matched word by word\x02", "mask text"},
       {"Recipes", "Parameters", "Greet"}},
      {"flags",
       {"\x02" "Flags\x02", "  `/_event` FLAGS: 1 Active, 2 Locked", "  `/_alias` FLAGS: 2 menus", "after the table"},
       {"---", "Recipes", "Word:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.topic));
    const auto lines = GuideHelp(c.topic, guide);
    ASSERT_TRUE(lines.has_value());
    const std::string text = Joined(*lines);
    for (std::string_view s : c.shown) EXPECT_NE(text.find(std::string(s) + "\n"), std::string::npos) << text;
    for (std::string_view s : c.not_shown) EXPECT_EQ(text.find(s), std::string::npos) << text;
  }
  EXPECT_FALSE(GuideHelp("msg", guide).has_value());
  EXPECT_FALSE(GuideHelp("recipes", guide).has_value());
  const auto missing = GuideHelp("flags", "");
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(Joined(*missing).find("not available"), std::string::npos);
}

}  // namespace
}  // namespace vanta::commands
