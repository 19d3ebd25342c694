/*
 * Checks PageAsText, which turns a PageModel into lines of text. A stub model has two records; the
 * first has fields of several kinds and the second has none. With fields on, each field shows its
 * own way: secrets are masked, flags read yes or no, a valid choice index shows its option, and
 * long text shows a line count. With fields off, only the title, the record lines and the hint
 * remain.
 */
#include "core/page.h"

#include <gtest/gtest.h>

namespace vanta::core {
namespace {

class TwoRecords : public PageModel {
 public:
  std::string Title() const override { return "Things"; }
  std::string Hint() const override { return "Change them with /thing."; }
  // The second record has an empty detail, so its line ends right after the name.
  std::vector<PageRecord> Records() override { return {{"first", "a detail"}, {"second", ""}}; }
  std::vector<PageField> Fields(std::size_t record) override {
    if (record == 1) return {};
    return {
        {"pass", "Password", PageFieldKind::kSecret, "hunter2", {}, 0},
        {"flag", "On", PageFieldKind::kFlag, "1", {}, 0},
        {"off", "Off", PageFieldKind::kFlag, "0", {}, 0},
        {"pick", "Pick", PageFieldKind::kChoice, "1", {"one", "two"}, 0},
        {"bad", "Bad pick", PageFieldKind::kChoice, "7", {"one", "two"}, 0},
        {"script", "Script", PageFieldKind::kLongText, "a\r\nb\r\n", {}, 0},
        {"empty", "Empty script", PageFieldKind::kLongText, "", {}, 0},
    };
  }
  PageResult Save(std::size_t, const std::vector<PageField>&) override { return {}; }
};

TEST(PageAsText, ShowsRecordsAndFieldsWithoutSecrets) {
  TwoRecords page;
  // Choice "1" picks the second option, "two". "7" is past both options and is shown as the raw
  // value. "a\r\nb\r\n" counts as 2 lines; the trailing break adds none.
  const std::vector<std::string> expected = {
      "Things",
      "  1. first  a detail",
      "      Password: ********",
      "      On: yes",
      "      Off: no",
      "      Pick: two",
      "      Bad pick: 7",
      "      Script: (2 lines)",
      "      Empty script: (empty)",
      "  2. second",
      "Change them with /thing.",
  };
  // Passing true lists each record's fields under its line.
  EXPECT_EQ(PageAsText(page, true), expected);
  const std::vector<std::string> list_only = {"Things", "  1. first  a detail", "  2. second",
                                              "Change them with /thing."};
  // Passing false leaves only the title, the record lines and the hint.
  EXPECT_EQ(PageAsText(page, false), list_only);
}

}  // namespace
}  // namespace vanta::core
