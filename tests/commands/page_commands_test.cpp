// "/preferences", the colour choosers, "/fgcolor" and the words a terminal has no page for: what the
// front end is asked to open, the text form where it has no pages, and what is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "commands/page_commands.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "config/options.h"
#include "core/page.h"
#include "output/text_codes.h"
#include "platform/ini.h"
#include "support/recording_frontend.h"

namespace vanta::commands {
namespace {

namespace ini = platform::ini;

// Each test runs the common command fixture with the page commands installed on top, and reads
// settings back from the stored preferences file as well as from the in-memory options.
class PageCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    InstallPageCommands();
  }
  std::string Stored(const char* section, const char* key) {
    return ini::ReadString(config::PrefIni(), section, key, "<none>", 1000);
  }
  // The texts shown since the last Clear.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const auto& l : fe->lines()) out.push_back(l.text);
    return out;
  }
  // A line counts when it contains the needle anywhere, so a case names only the telling part of a
  // longer line.
  bool ShownHas(const std::string& needle) {
    for (const auto& t : Shown())
      if (t.find(needle) != std::string::npos) return true;
    return false;
  }
};

// The recording front end opens pages by default: one page titled "Preferences" is asked for, and
// no text is printed.
TEST_F(PageCommandsTest, PreferencesOpensThePageOrShowsItAsText) {
  Type(channel, "/preferences");
  ASSERT_EQ(fe->pages().size(), 1u);
  EXPECT_EQ(fe->pages()[0]->Title(), "Preferences");
  EXPECT_TRUE(Shown().empty());

  // With pages turned off, the same word falls back to printing the settings as text, including
  // the command form that changes one value.
  fe->pages_open = false;
  Type(channel, "/preferences");
  EXPECT_TRUE(ShownHas("Preferences")) << testing::PrintToString(Shown());
  EXPECT_TRUE(ShownHas("Colours and layout"));
  EXPECT_TRUE(ShownHas("/preferences General QuitMsg")) << "names the command that changes a value";
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PageCommandsTest, TheTextFormShowsAndStoresSettings) {
  struct Case {
    const char* typed;
    const char* shown;  // a line holding this is shown
  } cases[] = {
      {"/preferences Metrics", "Metrics/ListFG = 0 (black)"},
      {"/preferences 5", "General/MaxUsers = 10"},
      {"/preferences General QuitMsg", "General/QuitMsg = "},
      {"/preferences Nowhere", "Unknown option"},
      {"/preferences General NoSuchKey 1", "Unknown option"},
      {"/preferences MoreOptions FloodDelay soon", "is not a whole number"},
      {"/preferences General QuitMsg See you later", "is now \"See you later\""},
  };
  // The front end is cleared before each line, so each case is checked only against what its own
  // line printed.
  for (const Case& c : cases) {
    fe->Clear();
    Type(channel, c.typed);
    EXPECT_TRUE(ShownHas(c.shown)) << c.typed << ": " << testing::PrintToString(Shown());
  }
  EXPECT_EQ(Stored("MoreOptions", "FloodDelay"), "0");  // the refused value was not written
  EXPECT_EQ(Stored("General", "QuitMsg"), "See you later");
  EXPECT_EQ(config::OptionText("General", "QuitMsg"), "See you later");

  // The stored quit message is the one the server hears when the connection is closed.
  Type(channel, "/disconnect");
  // Settle lets the queued QUIT leave before the sent lines are read.
  Settle();
  const auto sent = Sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "QUIT :See you later"), sent.end()) << testing::PrintToString(sent);

  // A "|" typed in a value is stored as two 0xFF bytes, so the stored text differs from the typed
  // text.
  Type(channel, "/preferences General KickMsg one|two");
  EXPECT_EQ(Stored("General", "KickMsg"), "one\xFF\xFFtwo");
  // Two double quotes stand for an empty value: the key is stored empty, not as the two quote
  // characters.
  Type(channel, "/preferences General MyMail \"\"");
  EXPECT_EQ(Stored("General", "MyMail"), "");
}

TEST_F(PageCommandsTest, ColourChoosersStoreAndAskWhereTheyShould) {
  // With an argument: stored at once.
  Type(channel, "/lbfgcolor red");
  // A colour name is stored as its palette value, here entry 4 for "red", both in the file and in
  // the live option.
  EXPECT_EQ(Stored("Metrics", "ListFG"), std::to_string(output::PaletteColour(4)));
  EXPECT_EQ(config::OptionInt("Metrics", "ListFG"), static_cast<int>(output::PaletteColour(4)));
  Type(channel, "/tcolor #102030");
  // Hex is read red first but stored with red in the low byte: #102030 gives red 0x10, green 0x20
  // and blue 0x30, stored as 0x302010 (3153936).
  EXPECT_EQ(Stored("General", "ToolbarColor"), std::to_string(0x302010));
  fe->Clear();
  Type(channel, "/inbgcolor mauve");
  EXPECT_TRUE(ShownHas("is no colour"));
  EXPECT_EQ(Stored("Metrics", "InputBG"), "<none>");

  // Without: the chooser page. The text background asks (messages 100 and 97) before it is stored.
  Type(channel, "/color");
  ASSERT_EQ(fe->pages().size(), 1u);
  auto page = fe->pages()[0];
  auto fields = page->Fields(0);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].kind, core::PageFieldKind::kColour);
  fields[0].value = std::to_string(output::PaletteColour(2));
  // The answers are used in order: yes for all windows, then no for storing, so the value takes
  // effect in memory while the file keeps no key.
  fe->yes_no_answers = {true, false};  // all windows, not stored: for this run only
  EXPECT_TRUE(page->Save(0, fields).ok);
  EXPECT_EQ(Stored("Metrics", "EditBG"), "<none>");
  EXPECT_EQ(config::OptionInt("Metrics", "EditBG"), static_cast<int>(output::PaletteColour(2)));
  fe->yes_no_answers = {true, true};
  EXPECT_TRUE(page->Save(0, fields).ok);
  EXPECT_EQ(Stored("Metrics", "EditBG"), std::to_string(output::PaletteColour(2)));

  // The others store without asking.
  Type(channel, "/lbbgcolor");
  ASSERT_EQ(fe->pages().size(), 2u);
  fields = fe->pages()[1]->Fields(0);
  fields[0].value = std::to_string(output::PaletteColour(1));
  fe->yes_no_answers.clear();
  EXPECT_TRUE(fe->pages()[1]->Save(0, fields).ok);
  EXPECT_EQ(Stored("Metrics", "ListBG"), std::to_string(output::PaletteColour(1)));
}

// The first "/fgcolor" uses the one queued text answer; the second finds none left, counts as
// cancelled and leaves the stored prefix as it was.
TEST_F(PageCommandsTest, PrefixFontsAndRouterPage) {
  fe->text_answers = {std::string(">>")};
  Type(channel, "/fgcolor");
  EXPECT_EQ(Stored("MoreOptions", "Prefix"), ">>");
  Type(channel, "/fgcolor");  // cancelled: unchanged
  EXPECT_EQ(Stored("MoreOptions", "Prefix"), ">>");

  // The font words only say there are no fonts: the font file must neither appear nor vanish
  // because of them.
  const std::string font_file = config::BuildPath("font.dat", true);
  const bool had_font_file = ini::FileExists(font_file);
  for (const char* word : {"/font", "/ffont", "/lbfont", "/tabfont", "/bfont", "/ifont"}) {
    fe->Clear();
    Type(channel, word);
    EXPECT_TRUE(ShownHas("no fonts")) << word;
  }
  EXPECT_EQ(ini::FileExists(font_file), had_font_file);
  fe->Clear();
  Type(channel, "/ipconfig");
  EXPECT_TRUE(ShownHas("no router"));
  EXPECT_TRUE(Sent().empty());
}

// Named and hex colours come back with red in the low byte ("#FF8000" gives 0x0080FF), and
// decimals are taken up to 16777215 (0xFFFFFF); 16777216, short or bad hex, an empty text, a
// negative number and an unknown name all give no colour.
TEST(ParseColourArgument, NamesHexAndDecimal) {
  struct Case {
    const char* text;
    std::optional<uint32_t> colour;
  } cases[] = {
      {"red", 0x0000FF}, {"Navy", 0x800000}, {"#FF8000", 0x0080FF}, {"#ff8000", 0x0080FF},
      {"255", 255},      {"16777215", 0xFFFFFF}, {"16777216", std::nullopt}, {"#FF80", std::nullopt},
      {"#GG0000", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"mauve", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColourArgument(c.text), c.colour) << c.text;
}

}  // namespace
}  // namespace vanta::commands
