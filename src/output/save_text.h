// A window's text as it leaves the program in a file the user saves: plain text, or the text view's
// styled runs as an RTF document that word processors open with the colours and styles shown.
#pragma once
#include <cstddef>
#include <string>

namespace vanta::output {

class TextView;

// The most bytes of a window's text written to a log or a plain-text file.
inline constexpr std::size_t kWindowTextCap = 100000;

// The window's current text with CR LF line ends, at most kWindowTextCap bytes, never cut inside a
// UTF-8 sequence. Empty for a missing window.
std::string WindowText(int window);
// WindowText as it is written to a plain-text file: valid UTF-8, every byte that is no UTF-8 as its
// CP1252 character and control characters other than tabs and line ends in their visible form, as
// the front ends and the logs show them; still at most kWindowTextCap bytes.
std::string WindowTextForFile(int window);

// The view as an RTF document: a font table, a colour table of every text and background colour
// used, and each run with its font, size, colour, background, bold, italic, underline and strikeout.
// "\", "{" and "}" are escaped, every character beyond ASCII is written as "\uN?" (UTF-16 units as
// signed numbers, "?" the fallback for readers without Unicode), a byte that is no UTF-8 as its
// CP1252 character; control characters other than tabs and line ends are left out. Placeholders
// (pictures, objects) are written as their label.
std::string ViewAsRtf(const TextView& view);
// The window's view as RTF; empty for a missing window.
std::string WindowRtf(int window);

}  // namespace vanta::output
