#include "text/comma_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanta::text {
namespace {

TEST(ListItems, EmptyItemsCount) {
  using Items = std::vector<std::string_view>;
  EXPECT_EQ(ListItems("a,b"), (Items{"a", "b"}));
  EXPECT_EQ(ListItems("a,,b,"), (Items{"a", "", "b", ""}));
  EXPECT_EQ(ListItems(""), (Items{""}));
  EXPECT_EQ(ListItems(" a , b"), (Items{" a ", " b"}));  // nothing is trimmed
}

TEST(CommaList, WholeItemsIgnoringCase) {
  EXPECT_TRUE(ListContains("ann,Bob", "bob"));
  EXPECT_FALSE(ListContains("ann,bobby", "bob"));
  EXPECT_FALSE(ListContains("ann, bob", "bob"));
  EXPECT_TRUE(ListContains("ann,,bob", ""));

  EXPECT_EQ(ListWithout(",Bob,ann,,bob,eve,", "BOB"), "ann,eve");
  EXPECT_EQ(ListWithout("bob", "bob"), "");
  EXPECT_EQ(ListWithout("ann,,eve", "bob"), "ann,eve");

  std::string list = "ann,Bob,bob";
  EXPECT_TRUE(ReplaceListItem(list, "BOB", "robert"));
  EXPECT_EQ(list, "ann,robert,bob");  // the first one only
  EXPECT_FALSE(ReplaceListItem(list, "bo", "x"));
  EXPECT_EQ(list, "ann,robert,bob");
  EXPECT_TRUE(ReplaceListItem(list, "bob", ""));
  EXPECT_EQ(list, "ann,robert,");

  std::string targets;
  AppendListItem(targets, "ann");
  AppendListItem(targets, "bob");
  EXPECT_EQ(targets, "ann,bob");
}

// The window-name test: the element starts the name or follows a comma, and ends it or stands
// before a blank, CR, LF or comma.
TEST(ListHasElement, WindowNameRule) {
  struct Case {
    std::string list, element;
    bool has;
  };
  const std::vector<Case> cases = {
      {"ann,bob", "BOB", true},
      {"bob,ann", "bob", true},
      {"bob more", "bob", true},
      {"ann,bob\r\n", "bob", true},
      {"bobby,ann", "bob", false},
      {"ann,xbob", "bob", false},
      {"ann,bob0", "bob", false},
      {"bobby,bob", "bob", true},  // a later occurrence counts
      {"ann", "", false},
      {"bo", "bob", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ListHasElement(c.list, c.element), c.has) << c.list << " / " << c.element;
}

}  // namespace
}  // namespace vanta::text
