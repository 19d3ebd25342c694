// Comma-separated lists of names: channel lists, the partners of a query window for several nicks,
// message targets. An item is the text between two commas (or the start or end of the list), so
// "a,,b" holds an empty item and "" holds one empty item. Items compare ASCII case-insensitively
// (ascii.h); nothing is trimmed. Pure functions, callable from any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vanta::text {

// The items in order, empty ones included.
std::vector<std::string_view> ListItems(std::string_view list);

// True when an item equals `item`.
bool ListContains(std::string_view list, std::string_view item);

// The list without the items equal to `item` and without empty items, joined by single commas.
std::string ListWithout(std::string_view list, std::string_view item);

// Replaces the first item equal to `old_item` with `new_item`; false (list unchanged) when none is.
bool ReplaceListItem(std::string& list, std::string_view old_item, std::string_view new_item);

// Appends the item, after a comma unless the list is empty.
void AppendListItem(std::string& list, std::string_view item);

// The looser test by which a window name holds a name: `element` (not empty) occurs in `list` where
// it starts the list or follows a comma, and is followed by the end, a space, CR, LF or a comma. So
// "bob" is an element of "ann,bob" and of "bob more", but not of "bobby,ann".
bool ListHasElement(std::string_view list, std::string_view element);

}  // namespace vanta::text
