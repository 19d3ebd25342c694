// Events: the user's scripts on server lines. Every line a server sends is matched against the event
// list ("event.ini") on that server's connection thread, and the scripts of the events it matches run
// there, in list order.
#pragma once
#include <cstdint>
#include <string_view>

namespace vanta::script {

// Matches one server line (its line end is not part of what the masks see) received by
// `server_window` against the active events, in list order, and runs the script of every event that
// passes:
// 1. its mask lines (joined with FF FF; an empty line ends them), each expanded with the mask forms
//    (dispatch/mask_forms.h) and matched word by word or, with "GB", against the whole line, with "Case"
//    case-sensitively; the first that matches passes. With "MH" only the line whose index is the
//    event's progress is tried;
// 2. none of its refuse mask lines matches;
// 3. with "MH", when another mask line follows the one that matched, the progress moves on to it and
//    the event waits for the next line; otherwise the progress goes back to 0;
// 4. the session conditions IsIRCX, IsADMIN, IsSYSOP against the session's IRCX-mode, administrator
//    and operator flags (1 must be set, 0 must be clear, 2 not tested);
// 5. when word 2 of the line (without a leading ":") starts with "#", "%", "&" or "+", the channel
//    conditions IsQ, IsO, IsV against the own nick's standing in that channel's window (4 owner,
//    3 operator, or half-operator with "General"/"ExtNicks" 1, 2 voiced, 1 listed, 0 absent or no such
//    window): IsQ 1 needs 4, IsO 1 needs 3 or 4, IsV 1 needs 2 or more; 0 needs anything but 4, 3, 2
//    respectively;
// 6. a "Locked" event makes the result 1;
// 7. its script (kind 2) runs in the server window with the line as its argument string (escaped as
//    someone else's text), the channel window of step 5 (else the server window) as the window
//    $channel names and the script file as $file. A lock result of 1 makes the result 1, one of 2
//    makes it 0.
// Returns 1 when the built-in handling of the line is to be skipped, else 0 (also for a window that is
// not a valid server window). The list is read without a lock; a change to it is seen at the next
// line (a change made outside the program within a second).
int MatchEvents(std::string_view line, int server_window);

// One expanded mask line against a line (without its line end), the way MatchEvents matches them:
// always the answer of dispatch::MaskMatch, found with less work (tests and the fuzz target check it).
bool EventMaskMatches(std::string_view line, std::string_view mask, bool whole, bool match_case);

// How many event scripts MatchEvents has started (tests and benchmarks).
uint64_t EventScriptsStarted();

}  // namespace vanta::script
