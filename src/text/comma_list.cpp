/*
 * ListItems splits a list into views, and the other functions walk those items: matches fold ASCII
 * case, ListWithout rebuilds through AppendListItem, ReplaceListItem edits in place, and
 * ListHasElement searches the raw text.
 */
#include "text/comma_list.h"

#include "text/ascii.h"

namespace vanta::text {

std::vector<std::string_view> ListItems(std::string_view list) {
  std::vector<std::string_view> items;
  for (std::size_t pos = 0;;) {
    const std::size_t comma = list.find(',', pos);
    // The final item runs to the end, so "a," gives "a" and an empty item.
    items.push_back(list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) return items;
    pos = comma + 1;
  }
}

bool ListContains(std::string_view list, std::string_view item) {
  for (std::string_view i : ListItems(list))
    if (EqualsNoCase(i, item)) return true;
  return false;
}

std::string ListWithout(std::string_view list, std::string_view item) {
  std::string kept;
  for (std::string_view i : ListItems(list))
    if (!i.empty() && !EqualsNoCase(i, item)) AppendListItem(kept, i);
  return kept;
}

bool ReplaceListItem(std::string& list, std::string_view old_item, std::string_view new_item) {
  std::size_t start = 0;
  for (std::string_view i : ListItems(list)) {
    if (EqualsNoCase(i, old_item)) {
      // start counts each item plus its comma, so in "x,bob" the match for "bob" begins at byte 2.
      list.replace(start, i.size(), new_item);
      return true;
    }
    start += i.size() + 1;
  }
  return false;
}

void AppendListItem(std::string& list, std::string_view item) {
  if (!list.empty()) list += ',';
  list += item;
}

bool ListHasElement(std::string_view list, std::string_view element) {
  if (element.empty()) return false;
  constexpr std::string_view kEnders = " \r\n,";
  for (std::size_t pos = FindEndedNoCase(list, element, kEnders); pos != std::string_view::npos;
       pos = FindEndedNoCase(list, element, kEnders, pos + 1))
    if (pos == 0 || list[pos - 1] == ',') return true;
  return false;
}

}  // namespace vanta::text
