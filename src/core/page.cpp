/*
 * Turns a PageModel into plain text lines for front ends that cannot draw pages. PageAsText reads
 * the title, the records, each record's fields when asked, and then the hint, all from the model
 * as it stands. FieldText decides how one field's stored value is shown.
 */
#include "core/page.h"

namespace vanta::core {

namespace {

std::string FieldText(const PageField& f) {
  switch (f.kind) {
    case PageFieldKind::kSecret: return f.value.empty() ? std::string() : std::string("********");
    case PageFieldKind::kFlag: return f.value == "0" || f.value.empty() ? "no" : "yes";
    case PageFieldKind::kChoice: {
      // The digits build a decimal index, and the loop stops once the index passes the number of
      // choices, so a long run of digits cannot overflow. With two choices, "1" shows the second
      // choice, while "7", "-1" or "" show the stored text itself.
      std::size_t index = 0;
      bool number = !f.value.empty();
      for (char c : f.value) {
        if (c < '0' || c > '9' || index > f.choices.size()) {
          number = false;
          break;
        }
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      return number && index < f.choices.size() ? f.choices[index] : f.value;
    }
    case PageFieldKind::kLongText: {
      if (f.value.empty()) return "(empty)";
      std::size_t lines = 1;
      // A line break that is the value's last byte opens no new line: "a\r\nb" counts 2 and
      // "a\r\n" counts 1.
      for (std::size_t p = f.value.find('\n'); p != std::string::npos; p = f.value.find('\n', p + 1))
        if (p + 1 < f.value.size()) ++lines;
      return "(" + std::to_string(lines) + (lines == 1 ? " line)" : " lines)");
    }
    case PageFieldKind::kText:
    case PageFieldKind::kNumber:
    case PageFieldKind::kColour:
    case PageFieldKind::kReadOnly: break;
  }
  return f.value;
}

}  // namespace

std::vector<std::string> PageAsText(PageModel& page, bool with_fields) {
  std::vector<std::string> out;
  out.push_back(page.Title());
  const std::vector<PageRecord> records = page.Records();
  if (records.empty()) out.push_back("  (none)");
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::string row = "  " + std::to_string(r + 1) + ". " + records[r].name;
    if (!records[r].detail.empty()) row += "  " + records[r].detail;
    out.push_back(std::move(row));
    if (!with_fields) continue;
    for (const PageField& f : page.Fields(r)) out.push_back("      " + f.label + ": " + FieldText(f));
  }
  const std::string hint = page.Hint();
  if (!hint.empty()) out.push_back(hint);
  return out;
}

}  // namespace vanta::core
