// The keys "/help" lists: every entry of the keymap, with what it does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/file_set.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "support/core_fixture.h"
#include "ui/key_help.h"

namespace vanta::ui {
namespace {

using Lines = std::vector<core::FrontEnd::KeyHelpLine>;

// The keys of a line, as named there.
std::vector<std::string> KeysOf(const core::FrontEnd::KeyHelpLine& line) {
  std::vector<std::string> out;
  std::string_view rest = line.keys;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(", ");
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
  return out;
}

// True when a line of `where` names `key` among its keys and says `what`.
bool Listed(const Lines& lines, std::string_view where, const std::string& key, std::string_view what) {
  for (const auto& l : lines) {
    if (l.where.find(where) == std::string::npos || l.what != what) continue;
    for (const std::string& k : KeysOf(l))
      if (k == key) return true;
  }
  return false;
}

// Every built-in binding is on a line of its own context that says what its action does, and
// every action a binding names has a text.
TEST(KeyHelp, EveryBuiltInKeyIsListedWithItsAction) {
  const Lines lines = DescribeKeys(Accelerators());
  for (const KeyBinding& b : BuiltInKeys()) {
    const std::string_view what = ActionHelp(b.command);
    ASSERT_FALSE(what.empty()) << b.command << " has no text for the help";
    const std::string key = BindingKeyName(b);
    ASSERT_FALSE(key.empty()) << b.command;
    bool found = false;
    for (const auto& l : lines)
      if (l.what == what)
        for (const std::string& k : KeysOf(l)) found = found || k == key;
    EXPECT_TRUE(found) << key << " " << b.command;
  }
  EXPECT_TRUE(Listed(lines, "the input line", "Ctrl+A", "to the start of the line"));
  EXPECT_TRUE(Listed(lines, "the input line", "Home", "to the start of the line"));
  EXPECT_TRUE(Listed(lines, "a question", "Shift+Y", "answer yes"));
  EXPECT_TRUE(Listed(lines, "the input line", "any character", "insert the character"));
  EXPECT_FALSE(Listed(lines, "a question", "Ctrl+A", "to the start of the line"));
  // Keys doing the same are one line: the ten window keys of the digit row.
  int digit_rows = 0;
  for (const auto& l : lines)
    if (l.what == ActionHelp("@window-1")) {
      ++digit_rows;
      EXPECT_EQ(KeysOf(l).size(), 10u) << l.keys;
    }
  EXPECT_EQ(digit_rows, 1);
}

// The accelerator tables come first, by window kind; a command line says what the command does.
TEST(KeyHelp, AcceleratorTablesByWindowKind) {
  Accelerators a;
  a.SetTable("MENU_MAIN", "Ctrl+L = @redraw\nF5 = /msg bob hi\nF7 = @no-such-action\n");
  a.SetTable("MENU_CHANNEL", "F2 = /topic\n");
  const Lines lines = DescribeKeys(a);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].where, "the input line of every window");
  EXPECT_TRUE(Listed(lines, "every window", "Ctrl+L", "draw the screen again"));
  EXPECT_TRUE(Listed(lines, "every window", "F5", "runs /msg bob hi: Send a message to a nick or channel"));
  EXPECT_TRUE(Listed(lines, "every window", "F7", "runs @no-such-action"));
  EXPECT_TRUE(Listed(lines, "channel windows", "F2", "runs /topic: Show or set a channel's topic"));
}

// The shipped tables: each entry is listed, each action they name has a text.
TEST(KeyHelp, ShippedTables) {
  const char* bin = getenv("VANTA_BIN");
  if (!bin) GTEST_SKIP() << "VANTA_BIN not set";
  test::TempDir home;
  platform::SetProgramDir(home.path());
  platform::SetLibraryDir(bin);
  ASSERT_TRUE(config::LoadResourceLibrary());
  Accelerators a;
  a.Load();
  const Lines lines = DescribeKeys(a);
  int entries = 0;
  for (const char* name : {"MENU_MAIN", "MENU_SERVER", "MENU_CHANNEL", "MENU_QUERY", "MENU_DCC"}) {
    const AcceleratorTable* t = a.Table(name);
    ASSERT_NE(t, nullptr) << name;
    for (const auto& [key, command] : t->bindings()) {
      ++entries;
      if (command[0] == '@') EXPECT_FALSE(ActionHelp(command).empty()) << command;
      const std::string what =
          command[0] == '@' ? std::string(ActionHelp(command)) : "runs " + command;
      bool found = false;
      for (const auto& l : lines)
        for (const std::string& k : KeysOf(l))
          found = found || (k == key && l.what.rfind(what, 0) == 0);
      EXPECT_TRUE(found) << name << " " << key;
    }
  }
  EXPECT_GT(entries, 0);
  config::UnloadResourceLibrary();
}

}  // namespace
}  // namespace vanta::ui
