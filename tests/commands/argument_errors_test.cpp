// Client words whose arguments are missing, wrong or refused, typed with the program's own wiring:
// each says why in the window (its usage from the help table, or the reason), and nothing of the
// line reaches the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wiring.h"
#include "commands/help.h"
#include "commands_fixture.h"
#include "config/file_set.h"
#include "config/options.h"
#include "config/setting.h"
#include "config/status_colours.h"
#include "output/settings.h"
#include "platform/ini.h"
#include "script/settings.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"

namespace vanta::commands {
namespace {

using sessions::WindowTable;

class ArgumentErrors : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    app::InstallProgramWiring();
  }

  // Types `line` in `window` and expects `shown` in the window's error text, with nothing sent.
  void Expect(int window, const std::string& line, const std::string& shown) {
    fe->Clear();
    Type(window, line);
    bool found = false;
    for (const auto& l : Shown(shown)) found = found || l.colour == config::Colours().error;
    EXPECT_TRUE(found) << line << ": expected \"" << shown << "\" in the error colour; shown:\n" << AllShown();
    EXPECT_EQ(Sent(), std::vector<std::string>{}) << line;
  }
};

TEST_F(ArgumentErrors, WordsWithoutTheirArgumentsShowTheirUsage) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"/display", "Usage: /display selector line"},
      {"/say", "Usage: /say selector line"},
      {"/say #chan", "Usage: /say selector line"},
      {"/addtext", "Usage: /addtext selector text"},
      {"/addtext   ", "Usage: /addtext selector text"},
      {"/achan", "Usage: /achan line"},
      {"/awin", "Usage: /awin line"},
      {"/play", "Usage: /play mask file"},
      {"/play #chan", "Usage: /play mask file"},
      {"/autotype", "Usage: /autotype window text"},
      {"/macro", "Usage: /macro"},
      {"/emulateserver", "Usage: /emulateserver line"},
      {"/writetofile onlyone", "Usage: /writetofile"},
      {"/_set", "Usage: /_set option value"},
      {"/_note", "Usage: /_note"},
      {"/define", "Usage: /define name value"},
      {"/undefine", "Usage: /undefine name"},
      {"/firescript", "Usage: /firescript name delay"},
      {"/firescript name", "Usage: /firescript name delay"},
      {"/destroystaticvariable", "Usage: /destroystaticvariable name"},
      {"/protect", "Usage: /protect name key password method"},
      {"/protect a.txt key", "Usage: /protect name key password method"},
      {"/deprotect a.txt", "Usage: /deprotect name key password"},
      {"/debug bogus", "Usage: /debug woptions"},
      {"/nottalk    ", "Usage: /nottalk [[+|-]entry]"},  // blanks only: empty after the trim
      {"/ignore    ", "Usage: /ignore [[+|-]entry]"},
      {"/shutdownwindows", "Usage: /shutdownwindows mode"},
      {"/shutdownwindows now", "Usage: /shutdownwindows mode"},
  };
  for (const Case& c : cases) Expect(channel, c.line, c.shown);
  // "/shutdownwindows" alone was taken for "/shutdown" and closed the server window.
  EXPECT_TRUE(WindowTable::Get().Valid(server));
  EXPECT_EQ(WindowTable::Get().Kind(server), sessions::kServerWindow);
}

TEST_F(ArgumentErrors, WhatCannotBeDoneSaysWhy) {
  const std::string long_entry(10 * 1024, 'x');
  struct Case {
    const char* what;
    std::string line;
    const char* shown;
  };
  const Case cases[] = {
      {"ignore twice", "/ignore dup!*@*", "is on the ignore list already"},
      {"ignore twice, other case", "/ignore DUP!*@*", "is on the ignore list already"},
      {"remove what is not listed", "/ignore -nobody", "is not on the ignore list"},
      {"a 10 KB entry", "/ignore " + long_entry, "at most 999 bytes"},
      {"clear a missing window", "/clear nosuchwin", "no window of this server matches \"nosuchwin\""},
      {"close a missing window", "/close nosuchwin", "no window of this server matches \"nosuchwin\""},
      {"play a missing file", "/play #chan nosuchfile", "there is no file \"nosuchfile\""},
      {"autotype into a missing window", "/autotype nosuchwin hello", "no window \"nosuchwin\""},
      {"a level that is no level", "/setuserlevel bob 7 3", "the level is 1, 2 or 3"},
      {"a value that is no number", "/setuserlevel bob 2 lots", "the value is a number"},
      {"fire a missing script", "/firescript nosuch 0", "there is no script file \"nosuch\""},
  };
  Type(channel, "/ignore dup!*@*");
  ASSERT_EQ(Sent(), std::vector<std::string>{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expect(channel, c.line, c.shown);
  }
  // The refused entry left the list as it was.
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "Ignore", "1", "", 1000), "dup!*@*");
  EXPECT_EQ(platform::ini::ReadString(config::PrefIni(), "Ignore", "2", "", 1000), "");
  EXPECT_TRUE(WindowTable::Get().Valid(channel));
}

// "/_set" reaches every setting of the option table by its key, and refuses values the setting
// cannot hold instead of cutting or zeroing them.
TEST_F(ArgumentErrors, SetReachesTheTableAndBoundsItsValues) {
  Type(channel, "/_set ScrollbackChars 5000");
  Type(channel, "/_set showdebugger 1");
  EXPECT_EQ(config::Cached(output::settings::kScrollbackChars), 5000);
  EXPECT_EQ(config::Read(script::settings::kShowDebugger), 1);
  EXPECT_TRUE(Shown("109").empty()) << AllShown();
  struct Case {
    std::string line;
    const char* shown;
  };
  const Case cases[] = {
      {"/_set FloodDelay lots", "the value is a whole number"},
      {"/_set ScrollbackChars", "the value is a whole number"},
      {"/_set IdentString " + std::string(200, 'i'), "at most 99 bytes"},
      {"/_set QuitMsg " + std::string(10 * 1024, 'q'), "at most 999 bytes"},
  };
  for (const Case& c : cases) Expect(channel, c.line, c.shown);
  EXPECT_EQ(config::Cached(output::settings::kScrollbackChars), 5000);
  EXPECT_FALSE(config::InMemory("MoreOptions", "FloodDelay", nullptr));
}

// The usage comes from the help table, for the word as typed among several that share an entry.
TEST_F(ArgumentErrors, UsageNamesTheWordTypedWithItsArguments) {
  EXPECT_EQ(UsageText("/say "), "Usage: /say selector line");
  EXPECT_EQ(UsageText("/DISPLAY"), "Usage: /display selector line");
  EXPECT_EQ(UsageText("/clearall"), "Usage: /clearall");
}

// A bare word the server knows as well still goes to it as typed ("/away" alone means back), and a
// word with a bare form of its own keeps it.
TEST_F(ArgumentErrors, BareServerWordsStillGoToTheServer) {
  Type(channel, "/away");
  EXPECT_EQ(Sent(), std::vector<std::string>{"away"});
  fe->Clear();
  Type(channel, "/help");
  EXPECT_TRUE(Shown("Usage:").empty());
  EXPECT_FALSE(Shown("/display").empty());
}

}  // namespace
}  // namespace vanta::commands
