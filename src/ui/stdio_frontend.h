// The line-oriented front end: every line appended to a window is printed; prompts are asked as lines.
#pragma once
#include <memory>

#include "core/frontend.h"

namespace vanta::ui {

// Prints every appended line as "<window name>\t<text>" to out (a file descriptor). Its prompts
// print their question as a line ("<title>: <text> (y/n)", "<title>: <prompt> [<initial>]") and take
// the next line of its input (see core::PromptInput) as the answer, running the loop meanwhile: "y"
// or "Y" first is yes, an empty line the default, anything else no; for text, an empty line keeps the
// initial text. Without an input, at its end, on a time-out or when the loop quits, a question gets
// its default answer and a text prompt is cancelled.
// It has no pages (core/page.h): OpenPage answers false, and the command that opened one prints the
// page as text lines (core::PageAsText) and names the commands that change what it holds (for the
// preferences "/preferences <section> <key> <value>"). Walking a page field by field through prompts
// would hold the input line for as long as the page is open and take the lines typed meanwhile, so
// the commands are the plain-text way.
std::unique_ptr<core::FrontEnd> MakeStdio(int out_fd);

}  // namespace vanta::ui
