// The recipes of the scripting guide (docs/scripting.md) as a user meets them: each recipe's lines
// are read from the guide and typed into the shipped program, which is connected to a local ngircd
// with a second client (bob) in its channels; then bob does what the recipe answers, and the test
// looks for the answer. A recipe that stops working, or a guide changed so that its text no longer
// works, fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/core_fixture.h"
#include "support/ports.h"
#include "support/real_servers.h"
#include "support/vanta_process.h"

namespace vanta::test {
namespace {

using namespace std::chrono_literals;

// The lines of each recipe ("### N. title" followed by lines indented by four spaces), by number.
std::map<int, std::vector<std::string>> ReadRecipes(const std::string& guide) {
  std::map<int, std::vector<std::string>> out;
  std::istringstream in(guide);
  std::string line;
  bool in_recipes = false;
  int current = 0;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_recipes = line == "## Recipes";
    if (!in_recipes) continue;
    if (line.rfind("### ", 0) == 0) {
      current = std::atoi(line.c_str() + 4);
      continue;
    }
    if (current > 0 && line.rfind("    ", 0) == 0) out[current].push_back(line.substr(4));
  }
  return out;
}

// The example aliases outside the recipes ("    /_alias /NAME ..."), by name.
std::map<std::string, std::string> ReadExampleAliases(const std::string& guide) {
  std::map<std::string, std::string> out;
  std::istringstream in(guide);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "## Recipes") break;
    if (line.rfind("    /_alias /", 0) != 0) continue;
    const std::string typed = line.substr(4);
    out[typed.substr(8, typed.find(' ', 8) - 8)] = typed;
  }
  return out;
}

std::string GuideText() {
  const char* source = std::getenv("VANTA_SOURCE");
  std::ifstream f(std::string(source ? source : ".") + "/docs/scripting.md", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Recipe {
  int number;
  // Text of the recipe replaced before it is typed (a long wait made short), "" for none.
  std::string from, to;
  std::function<void()> check;
};

TEST(GuideRecipes, EveryRecipeWorksAsWritten) {
  const std::map<int, std::vector<std::string>> recipes = ReadRecipes(GuideText());
  ASSERT_EQ(recipes.size(), 10u) << "the guide's recipes were not found (VANTA_SOURCE?)";

  RealServer srv(ServerKind::Ngircd);
  VANTA_REQUIRE_SERVER(srv);
  LineClient bob(srv.family(), srv.port());
  ASSERT_TRUE(bob.connected()) << bob.error();
  ASSERT_TRUE(bob.register_as("bob"));
  // bob is the operator of #kick (to kick alice), alice of #guide (to give bob operator status).
  bob.send_line("JOIN #kick");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#kick"));

  TempDir home;
  VantaProcess alice({"--ui=stdio", "--connect", "127.0.0.1:" + std::to_string(srv.port()), "--nick", "alice"},
                     home.path());
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.WaitOutput("Welcome")) << alice.output();
  alice.Type("/join #kick\n");
  ASSERT_TRUE(bob.expect_line(":alice!* JOIN *#kick", 10s)) << alice.output();
  alice.Type("/join #guide\n");
  ASSERT_TRUE(alice.WaitOutput("#guide\t")) << alice.output();
  bob.send_line("JOIN #guide");
  ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#guide"));

  const Recipe table[] = {
      {1, "", "",
       [&] {
         bob.send_line("PART #guide");
         bob.send_line("JOIN #guide");
         EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #guide :Welcome, bob!", 10s)) << alice.output();
       }},
      {2, "", "",
       [&] {
         bob.send_line("PRIVMSG #guide :well hello there");
         EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #guide :Hello bob, nice to see you.", 10s)) << alice.output();
       }},
      {3, "", "",
       [&] {
         // As the guide says, a longer first line is not answered: its answer would come first.
         bob.send_line("PRIVMSG alice :!rules please");
         bob.send_line("PRIVMSG alice :!rules");
         EXPECT_TRUE(bob.expect_line(":alice!* NOTICE bob :Be nice, and no flooding.", 10s)) << alice.output();
         int notices = 0;
         for (const std::string& l : bob.received()) notices += l.find(" NOTICE bob :Be nice") != std::string::npos;
         EXPECT_EQ(notices, 1);
       }},
      {4, "", "",
       [&] {
         bob.send_line("PART #guide");
         bob.send_line("JOIN #guide");
         EXPECT_TRUE(bob.expect_line(":alice!* MODE #guide +o bob", 10s)) << alice.output();
       }},
      {5, "", "",
       [&] {
         bob.send_line("KICK #kick alice :out you go");
         EXPECT_TRUE(bob.expect_line(":alice!* JOIN *#kick", 10s)) << alice.output();
       }},
      {6, "", "",
       [&] {
         bob.send_line("MODE #guide -o bob");
         ASSERT_TRUE(bob.expect_line(":bob!* MODE #guide -o bob"));
         alice.Type("/giveops bob\n");
         EXPECT_TRUE(bob.expect_line(":alice!* MODE #guide +o bob", 10s)) << alice.output();
       }},
      {7, "", "",
       [&] {
         bob.send_line("PRIVMSG alice :remember the milk");
         ASSERT_TRUE(alice.WaitOutput("] <bob> :remember the milk")) << alice.output();
         // In the server window, with the time.
         const std::string& out = alice.output();
         const std::size_t at = out.rfind('\n', out.find("] <bob> :remember the milk"));
         const std::string start = srv.server_name() + "\t[";
         EXPECT_EQ(out.compare(at + 1, start.size(), start), 0) << out;
       }},
      {8, "", "",
       [&] {
         // Two reminders wait at once.
         alice.Type("/remind 2 take the cake out\n");
         alice.Type("/remind 1 feed the cat\n");
         EXPECT_TRUE(alice.WaitOutput("Reminder: feed the cat")) << alice.output();
         EXPECT_TRUE(alice.WaitOutput("Reminder: take the cake out")) << alice.output();
       }},
      {9, "", "",
       [&] {
         bob.send_line("PART #guide");
         bob.send_line("JOIN #guide");
         ASSERT_TRUE(bob.expect_line(":bob!* JOIN *#guide"));
         const std::size_t from = alice.output().size();
         alice.Type("/seenjoins\n");
         const std::size_t at = alice.WaitOutputFrom(from, " joins seen");
         ASSERT_NE(at, std::string::npos) << alice.output();
         EXPECT_EQ(alice.output().find("\t0 joins seen", from), std::string::npos) << alice.output();
       }},
      // Last: from here on every typed line starts the idle timer.
      {10, "300", "1",
       [&] {
         alice.Type("/seenjoins\n");
         EXPECT_TRUE(alice.WaitOutput("marked as being away")) << alice.output();
       }},
  };
  // The aliases the guide shows on the way.
  const std::map<std::string, std::string> examples = ReadExampleAliases(GuideText());
  ASSERT_EQ(examples.count("/apples"), 1u);
  ASSERT_EQ(examples.count("/hi"), 1u);
  alice.Type(examples.at("/apples") + "\n");
  alice.Type("/apples\n");
  EXPECT_TRUE(alice.WaitOutput("\tI have 3 apples, RED ones")) << alice.output();
  alice.Type(examples.at("/hi") + "\n");
  alice.Type("/hi and welcome\n");
  EXPECT_TRUE(bob.expect_line(":alice!* PRIVMSG #guide :Hello everybody, and welcome!", 10s)) << alice.output();

  // Every recipe is installed first, as a user would paste them one after the other; the ones that
  // answer the same line (greet, opfriend, joincount) run side by side.
  for (const Recipe& r : table) {
    if (r.number == 10) continue;
    for (const std::string& line : recipes.at(r.number)) alice.Type(line + "\n");
  }
  for (const Recipe& r : table) {
    SCOPED_TRACE("recipe " + std::to_string(r.number));
    if (r.number == 10) {
      for (std::string line : recipes.at(r.number)) {
        const std::size_t at = line.find(r.from);
        ASSERT_NE(at, std::string::npos);
        line.replace(at, r.from.size(), r.to);
        alice.Type(line + "\n");
      }
    }
    r.check();
  }
  alice.CloseInput();
  EXPECT_EQ(alice.WaitExit(), 0) << alice.output();
}

}  // namespace
}  // namespace vanta::test
