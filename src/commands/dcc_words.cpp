/*
 * Binds each short DCC word to a handler that turns the line into a "/dcc" line and runs it in the
 * word's window. It also binds the DCC proper words, "/tchat " with a port and the plug-in words
 * to handlers that only report in the window. DccRewrite walks kRewrites to build the "/dcc" line,
 * and RunRewrite falls back to a report or the usage text when that gives "".
 */
#include "commands/dcc_words.h"

#include "commands/execute_line.h"
#include "commands/help.h"
#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "config/status_colours.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

// A short word, the "/dcc" kind it runs, and whether token 2 (a file, an ActiveX name) follows the kind.
struct Rewrite {
  // Matched case-insensitively at the start of the line with its trailing blank where it has one,
  // so "/chatter" does not match "/chat ".
  std::string_view word;
  std::string_view kind;
  // When true, the rest of the line from token 2 is appended; it must be present for every such
  // word except "/xchat ".
  bool with_argument;
};
// Searched in order, and the first word the line starts with decides the rewrite.
constexpr Rewrite kRewrites[] = {
    {"/chat ", "chat", false},       {"/schat ", "securechat", false}, {"/sslchat ", "sslchat", false},
    {"/xchat ", "xchat", true},      {"/send ", "send", true},         {"/tsend ", "tsend", true},
    {"/qsend ", "qsend", true},      {"/csend ", "csend", true},       {"/chess ", "chess", false},
    {"/reversi ", "reversi", false}, {"/mtalk ", "mtalk", false},      {"/manyways", "mwy", false},
    {"/fserv ", "fserv", false},
};

constexpr std::string_view kDccProper[] = {"/dcc ", "/icc ", "/dcc4 ", "/icc4 ", "/dcc6 ", "/icc6 ",
                                           "/dccmsg ", "/dcclink ", "/dccunlink "};

// Shows the line without its line end in the error colour, so the user sees which command had no
// effect.
void NotAvailable(int a, int w, std::string_view what, std::string_view line) {
  Report(w, a,
         std::string(what) + " not available in this version yet: \"" + std::string(text::StripLineEnd(line)) +
             "\" did nothing.",
         config::Colours().error);
}

int DccNotAvailable(std::string_view line, int a, int w) {
  NotAvailable(a, w, "DCC is", line);
  return 1;
}

int PluginsNotAvailable(std::string_view line, int a, int w) {
  NotAvailable(a, w, "Plug-ins are", line);
  return 1;
}

// When DccRewrite gives "", it reports the ActiveX case for "/xchat". Otherwise it shows the usage
// of the word, taken as the text before the first blank ("/send bob" gives "/send").
int RunRewrite(std::string_view line, int a, int w) {
  const std::string dcc = DccRewrite(line);
  if (dcc.empty()) {
    // "/xchat" without a nick, or with "*", works on ActiveX controls of the window.
    if (text::StartsWithNoCase(line, "/xchat ")) {
      Report(w, a, "ActiveX controls are not available here: \"" + std::string(text::StripLineEnd(line)) +
                       "\" did nothing.", config::Colours().error);
      return 1;
    }
    return ShowUsage(text::StripLineEnd(line.substr(0, line.find(' '))), a, w);
  }
  // The rewritten line is made of decoded words and is decoded again when it runs.
  WithContextWindow(w, [&] { ExecuteLine(text::KeepHexEscapes(dcc), a, -1); });
  return 1;
}

// "/tchat address [port]": a direct chat to an address; without a port it is "/dcc * chat address".
int RunTchat(std::string_view line, int a, int w) {
  // "/tchat host 7000" has port "7000" and is reported as unavailable; "/tchat host" runs "/dcc *
  // chat host\r\n" in window w.
  const std::string address = text::TokenAt(line, 1), port = text::TokenAt(line, 2);
  if (address.empty()) {
    return ShowUsage("/tchat", a, w);
  }
  if (!port.empty()) return DccNotAvailable(line, a, w);
  WithContextWindow(w, [&] { ExecuteLine("/dcc * chat " + text::KeepHexEscapes(address) + "\r\n", a, -1); });
  return 1;
}

}  // namespace

// For example, "/send bob" lacks its file and gives "", while "/xchat bob" gives "/dcc bob
// xchat\r\n" because its argument may be missing. "/xchat *" gives "", so RunRewrite can report it
// as the ActiveX case.
std::string DccRewrite(std::string_view line) {
  for (const Rewrite& r : kRewrites) {
    if (!text::StartsWithNoCase(line, r.word)) continue;
    const std::string nick = text::TokenAt(line, 1);
    if (nick.empty() || (r.word == "/xchat " && nick == "*")) return {};
    std::string out = "/dcc " + nick + " " + std::string(r.kind);
    if (r.with_argument) {
      const std::string argument = text::RestFrom(line, 2);
      if (argument.empty() && r.word != "/xchat ") return {};
      if (!argument.empty()) out += " " + argument;
    }
    return out + "\r\n";
  }
  return {};
}

// Must run before the DCC subsystem binds its own handlers for the proper words, since BindCommand
// replaces a binding and the later one is kept.
void InstallDccWords() {
  for (const Rewrite& r : kRewrites) BindCommand(r.word, RunRewrite);
  BindCommand("/tchat ", RunTchat);
  for (std::string_view word : kDccProper) BindCommand(word, DccNotAvailable);
  BindCommand("/loadplugins", PluginsNotAvailable);
  BindCommand("/unloadplugins", PluginsNotAvailable);
}

}  // namespace vanta::commands
