// The nick list as a value: view order by standing and nick, lookups by nick in any case, the
// address columns through changes, the widest entry through changes, and its bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/nick_list.h"

namespace vanta::dispatch {
namespace {

std::vector<std::string> Texts(const NickList& l, std::size_t first = 0, std::size_t count = SIZE_MAX) {
  std::vector<std::string> out;
  l.Visit(first, count, [&](const NickEntry& e) { out.push_back(e.text); });
  return out;
}

TEST(NickListTest, OneRankingOrdersTheViewAndNamesTheStanding) {
  struct Case {
    const char* entry;
    int standing;
    char prefix;
  };
  const Case cases[] = {{".own", kStandingOwner, '.'},     {"@op", kStandingOperator, '@'},
                        {"%half", kStandingHalfOperator, '%'}, {"+voice", kStandingVoice, '+'},
                        {"plain", kStandingPlain, '\0'}};
  for (const Case& c : cases) {
    EXPECT_EQ(EntryStanding(c.entry), c.standing) << c.entry;
    EXPECT_EQ(StandingPrefix(c.standing), c.prefix) << c.entry;
  }
  EXPECT_GT(kStandingOwner, kStandingOperator);
  EXPECT_GT(kStandingOperator, kStandingHalfOperator);
  EXPECT_GT(kStandingHalfOperator, kStandingVoice);
  EXPECT_GT(kStandingVoice, kStandingPlain);

  NickList l;
  l.Replace({"zed", "+Voice", "@op", "%half", ".own", "alice", "@Bob", "+amy"});
  EXPECT_EQ(Texts(l), (std::vector<std::string>{".own", "@Bob", "@op", "%half", "+amy", "+Voice", "alice", "zed"}));
  EXPECT_EQ(Texts(l, 2, 3), (std::vector<std::string>{"@op", "%half", "+amy"}));
  EXPECT_EQ(Texts(l, 7, 5), (std::vector<std::string>{"zed"}));
  EXPECT_TRUE(Texts(l, 8, 5).empty());
}

TEST(NickListTest, ChangesFindTheNickInAnyCaseAndKeepColumns) {
  NickList l;
  l.Replace({"@Alice", "bob", "carol"});
  ASSERT_TRUE(l.SetAddress("ALICE", "~a", "a.example"));
  ASSERT_NE(l.Find("alice"), nullptr);
  EXPECT_EQ(l.Find("aLiCe")->text, "@Alice");
  EXPECT_EQ(l.Find("nobody"), nullptr);
  EXPECT_EQ(l.Find(""), nullptr);

  // A new prefix re-places the entry; its columns stay.
  EXPECT_TRUE(l.SetPrefix("alice", '+'));
  EXPECT_FALSE(l.SetPrefix("alice", '+')) << "no change";
  EXPECT_FALSE(l.SetPrefix("alice", 'x')) << "not a prefix";
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"+Alice", "bob", "carol"}));
  EXPECT_EQ(l.Find("alice")->host, "a.example");

  // Adding a listed nick replaces its entry and keeps its columns.
  EXPECT_TRUE(l.Insert("@ALICE"));
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"@ALICE", "bob", "carol"}));
  EXPECT_EQ(l.Find("alice")->user, "~a");

  // A rename keeps prefix and columns; a stale entry of the new nick gives way.
  EXPECT_TRUE(l.Rename("alice", "Carol"));
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"@Carol", "bob"}));
  EXPECT_EQ(l.Find("carol")->host, "a.example");
  EXPECT_FALSE(l.Rename("nobody", "x"));
  EXPECT_TRUE(l.Rename("bob", "BOB")) << "a change of case only";
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"@Carol", "BOB"}));

  EXPECT_TRUE(l.Remove("carol"));
  EXPECT_FALSE(l.Remove("carol"));
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"BOB"}));
  EXPECT_FALSE(l.Insert("@")) << "no nick";
  EXPECT_FALSE(l.Insert(""));

  // The end of a names reply: a nick given twice counts once, as given last; empty words are
  // skipped; nicks that stay keep their columns.
  l.SetAddress("bob", "~b", "b.example");
  l.Replace({"+bob", "", "@", "dave", "@Dave"});
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"@Dave", "+bob"}));
  EXPECT_EQ(l.Find("bob")->user, "~b");
  EXPECT_EQ(l.size(), 2u);
  l.Clear();
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.Find("dave"), nullptr);
}

TEST(NickListTest, WidestEntryFollowsEveryChange) {
  NickList l;
  EXPECT_EQ(l.Widest(), 0);
  l.Replace({"ab", "@abcdef", "abc"});
  EXPECT_EQ(l.Widest(), 7);
  l.Insert("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // eight characters, 16 bytes
  EXPECT_EQ(l.Widest(), 8);
  l.Remove("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(l.Widest(), 7);
  l.SetPrefix("abcdef", '\0');
  EXPECT_EQ(l.Widest(), 6);
  l.Rename("abcdef", "a");
  EXPECT_EQ(l.Widest(), 3);
  l.Insert("+abc");
  EXPECT_EQ(l.Widest(), 4);
  l.Clear();
  EXPECT_EQ(l.Widest(), 0);
}

TEST(NickListTest, HoldsAtMostItsCapacity) {
  EXPECT_EQ(NickList().capacity(), NickList::kMaxEntries);
  EXPECT_GE(NickList::kMaxEntries, 100000u) << "a channel of 100,000 members fits";
  constexpr std::size_t kCapacity = 50;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kCapacity + 10; ++i) names.push_back("n" + std::to_string(i));
  names.push_back("@n0");  // a listed nick given again still counts
  NickList l(kCapacity);
  l.Replace(names);
  EXPECT_EQ(l.size(), kCapacity);
  ASSERT_NE(l.Find("n0"), nullptr) << "the first names are kept";
  EXPECT_EQ(l.Find("n0")->text, "@n0");
  EXPECT_EQ(l.Find("n" + std::to_string(kCapacity)), nullptr);
  EXPECT_FALSE(l.Insert("newcomer"));
  EXPECT_TRUE(l.Insert("+n1")) << "a listed member still changes";
  EXPECT_TRUE(l.Remove("n2"));
  EXPECT_TRUE(l.Insert("newcomer")) << "room again";
  EXPECT_EQ(l.size(), kCapacity);
}

}  // namespace
}  // namespace vanta::dispatch
