// The "$" forms a mask may hold before it is matched (event masks, watch-list masks): "$Channel",
// "$MyNick", "$Server", "$$" and the positional forms "$0" ... "$99", "$N*", "$?" and "$hXX".
//
// The positional forms draw on the mask text expanded so far (a mask has no argument string of its
// own), so "$0" repeats the mask's first word; "$hXX" gives the byte XX, which is how stored masks
// carry control bytes ("$h01" for the CTCP marker). Only "$Channel", "$MyNick" and "$Server" depend
// on anything outside the mask.
#pragma once

#include <string>
#include <string_view>

namespace vanta::dispatch {

// Whether expanding `mask` gives a result that depends on windows or sessions ("$Channel", "$MyNick"
// or "$Server", in any case). A mask without them expands to the same text every time.
bool MaskFormsVary(std::string_view mask);

// Expands the forms of `mask` into `out` (cleared first). At a "$", tried in this order and without
// regard to case: "Channel" (the name of window `channel_window`; "" when it is not a valid window),
// "MyNick" (the nick of `window`'s server session), "Server" (the server address as the user entered
// it for that session), "$" (one "$"); then the positional forms over the text of `out` so far, words
// separated by single spaces: a digit D not followed by a digit or "*" gives word D, two digits word
// D1*10+D2 ($0 ... $09 without a leading ":"), "D*" the words from D on without trailing spaces, CR
// and LF, "?" the number of words after word 0 up to the first empty one, "h" and two hexadecimal
// digits that byte. Anything else keeps its "$". A window that is not valid, or has no session, gives
// "" for the forms that need it. The result stops growing at `limit` bytes.
void ExpandMaskForms(std::string& out, std::string_view mask, int window, int channel_window,
                     std::size_t limit = 4096);

// The values of the forms that name a window or session, looked up once for many masks.
struct MaskFormValues {
  std::string channel;  // "$Channel"
  std::string my_nick;  // "$MyNick"
  std::string server;   // "$Server"
  bool operator==(const MaskFormValues&) const = default;
};
MaskFormValues LookUpMaskForms(int window, int channel_window);
// The same expansion with the values given.
void ExpandMaskForms(std::string& out, std::string_view mask, const MaskFormValues& values, std::size_t limit = 4096);

}  // namespace vanta::dispatch
