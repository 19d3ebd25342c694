/*
 * Holds the help of every command in one constant table, grouped by HelpGroup, and turns it into
 * the lines "/help" shows. HelpCommand gathers the front end's key lines on the UI thread and the
 * alias words that the ExtraHelp sources add. BuildHelp then picks the whole list, the keys, one
 * command, one alias, or a not-found answer with close matches. A topic none of these knows is
 * offered to GuideHelp, which reads the scripting guide from a resource and cuts out its headings
 * or one section, with its tables folded into lines. UsageText and ShowUsage give other commands a
 * usage line from the same table, and CheckHelpCoverage compares the table with the interpreter's
 * command words.
 */
#include "commands/help.h"

#include <algorithm>
#include <set>

#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "config/file_set.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "output/strip_codes.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using G = HelpGroup;

// Selectors of the commands that act on several windows, told once and shown with each of them.
constexpr std::string_view kTextSelectors =
    "The selector picks the windows of this server: * every window but the server window, # the channels, "
    "& the queries, ! the current window, any other text a mask of window names (* and ? wildcards).\n"
    "A ~ after the selector (*~, #~, a mask~) writes without a time stamp.\n"
    "%s in the text stands for each window's name.";
// The shared details of "/clear" and "/close". kTextSelectors above serves the text and line
// commands, and kListEntries below serves the list commands, so a change to one of these strings
// shows under each command that uses it.
constexpr std::string_view kClearSelectors =
    "Without a selector: the current window. * every window of every server, # the channels and & the "
    "queries of this server, $ every window of this server, ? every window without unseen text, any other "
    "text a mask of window names.";
constexpr std::string_view kListEntries =
    "Alone: shows the list. +entry (or just entry) adds it, -entry removes it; each change is confirmed. An "
    "entry already there leaves the line to the aliases and the server.";

// clang-format off
constexpr CommandHelp kHelp[] = {
    // ---- IRC ----
    {G::kIrc, "/server", "host [port [nick [e-mail [password [full name]]]]]",
     "Connect to a server in a new server window",
     "A port written +6697 (or ircs://host) connects with TLS. A * or a missing word takes the default.\n"
     "Also: /server irc://host[:port][/channel] joins the channel after login."},
    {G::kIrc, "/connect", "[name | number]", "Open the server list, or connect one of its records", ""},
    {G::kIrc, "/disconnect", "", "Disconnect the current window's server", ""},
    {G::kIrc, "/reconnect", "[host [port]]", "Connect this server window again, to another host or port if given",
     "A port written +6697 asks for TLS from then on."},
    {G::kIrc, "/sslaccept", "[fingerprint]", "Trust the certificate this server window refused, and connect again",
     "The refusal message shows the fingerprint; given here it must match."},
    {G::kIrc, "/join", "[channels [keys]]", "Join channels; without any, asks for them",
     "Not in a DCC chat. Channels and keys are comma-separated lists."},
    {G::kIrc, "/part /leave", "[channel] [reason]", "Leave the current channel (closes its window), or the one named",
     "The bare word closes the window. With words: /part bye leaves the current channel with the reason "
     "\"bye\", /part #chan bye leaves #chan; outside a channel window a line without a channel goes to the "
     "server as typed."},
    {G::kIrc, "/quit", "[message]", "Leave the server (without a message, asks for one)",
     "The disconnect is not retried. The default message is the quit message of the preferences."},
    {G::kIrc, "/msg", "target text", "Send a message to a nick or channel", ""},
    {G::kIrc, "/notice /note", "target text", "Send a notice to a nick or channel", ""},
    {G::kIrc, "/me /action", "text", "Act in the current channel, query or DCC chat", ""},
    {G::kIrc, "/mme", "target text", "Send an action to a nick or channel", ""},
    {G::kIrc, "/ctcp", "target command [arguments]", "Send a CTCP request (PING measures the round trip)",
     "The command is sent as typed. Without a command the line goes to the server as typed."},
    {G::kIrc, "/ctcpreply", "target command [arguments]", "Send a CTCP reply", ""},
    {G::kIrc, "/sound", "target file [text]", "Send a sound request, and play the sound here",
     "*file: the sound is not played here; ?file or a plain name: played here first."},
    {G::kIrc, "/query", "nick [text]", "Open a query window with a nick (and say the text there)", ""},
    {G::kIrc, "/fquery", "nick [font [scroll [nourl]]]", "Open a query window in a fixed font",
     "font 1: the terminal font, 2: the system fixed font, else the alternate font; scroll 1: scroll "
     "sideways instead of wrapping; nourl 1: no address detection."},
    {G::kIrc, "/mquery", "window [+|-]nick", "Add a nick to a multi-query window, or take one out", ""},
    {G::kIrc, "/secure", "[key file]", "Offer the query partner a key for secure messages",
     "The key is made at random, or read (128 bytes) from the file; it is used once the partner "
     "acknowledges it."},
    {G::kIrc, "/topic", "[channel] [text | -delete]", "Show or set a channel's topic",
     "Alone (or with only a channel): shows the topic. With text: sets it. -delete clears it: /topic -delete "
     "in the channel, or /topic #chan -delete. Without a channel word: the current channel."},
    {G::kIrc, "/kick", "[channel] nick [reason]", "Kick a nick from a channel (the current one unless named)", ""},
    {G::kIrc, "/ban", "[channel] nick-or-mask ...", "Ban from a channel (the current one unless named)",
     "A nick becomes a mask of the ban-mask form setting (General/BanType) from its address: when it is "
     "not known yet, the server is asked (USERHOST) and the ban goes out with the reply. A word with !, @, "
     "* or ? is a mask already."},
    {G::kIrc, "/unban", "[channel] nick-or-mask ...", "Lift a ban (a nick: the mask /ban would have set)", ""},
    {G::kIrc, "/kb", "[channel] nick [reason]", "Ban a nick (as /ban does) and kick it", ""},
    {G::kIrc, "/mode", "[channel] [changes]", "Channel modes: in a channel, /mode +m changes its modes",
     "Alone in a channel: asks for its modes. A change outside a channel window is one of your own modes "
     "(/mode +i). Any other form goes to the server as typed."},
    {G::kIrc, "/invite", "nick [channel]", "Invite a nick to a channel (the current one unless named)", ""},
    {G::kIrc, "/whois", "nick", "Ask who a nick is", ""},
    {G::kIrc, "/who", "", "The who list of the current channel (or query partner)",
     "Only the bare word: with arguments (/who mask) the line goes to the server as typed."},
    {G::kIrc, "/names", "", "Show the nicks of the current channel in its window",
     "With arguments the line goes to the server as typed."},
    {G::kIrc, "/away", "[message]", "Mark yourself away with a message (no message: back)", ""},
    {G::kIrc, "/raw /quote", "line", "Send a line to the server as it is",
     "/quote HELP shows the server's own help."},
    {G::kIrc, "/target", "channel [* | +nick | -nick]", "Edit a channel's message targets (no change: clear them)",
     "What you say in the channel goes to these nicks as well. * takes every nick of the channel."},
    {G::kIrc, "/msgtarget", "", "Pick the current channel's message targets (see /target)", ""},
    {G::kIrc, "/reset", "channel", "Reset a channel: ban everyone and kick every other member",
     "On IRCX servers the access list and the keys are cleared as well."},
    {G::kIrc, "/wallv /wallo /wallq /wallexo /wallexv", "channel text",
     "Send a notice to the members of a channel by their level",
     "/wallv: voiced and above; /wallo: operators and above; /wallq: owners; /wallexo: operators only; "
     "/wallexv: voiced only."},
    {G::kIrc, "/pops", "channel text", "Send a notice to the operators of a channel", ""},
    {G::kIrc, "/opnotice", "channel text", "Show an operators' notice in the channel (nothing is sent)", ""},
    {G::kIrc, "/status", "[1-5 | name]", "The user statuses: a menu, or apply one",
     "A status sets the away message and the nick change it names."},

    // ---- windows and output ----
    {G::kWindows, "/help", "[word | keys]", "This list; a command's details; the keys alone",
     "/quote HELP shows the server's own help."},
    {G::kWindows, "/clear", "[selector]", "Empty the text of the current window, or of the selected ones",
     kClearSelectors},
    {G::kWindows, "/clearall", "", "Empty the text of every window (as /clear *)", ""},
    {G::kWindows, "/window /win", "[[goto] number | name | next | prev | list | close]",
     "Go to a window, list them, or close this one",
     "Windows count from 1, as the window list shows them. Alone: the list."},
    {G::kWindows, "/close", "[selector]", "Close the current window, or the selected ones", kClearSelectors},
    {G::kWindows, "/display /say", "selector line", "Run a line in each selected window", kTextSelectors},
    {G::kWindows, "/addtext", "selector text", "Write text into the selected windows (nothing is sent)",
     kTextSelectors},
    {G::kWindows, "/addtextw", "selector text", "As /addtext, the text being UTF-8", kTextSelectors},
    {G::kWindows, "/achan", "line", "Run a line in every channel of this server", ""},
    {G::kWindows, "/awin", "line", "Run a line in every channel and query of this server", ""},
    {G::kWindows, "/play", "mask file", "Run the lines of a file in every window whose name matches", ""},
    {G::kWindows, "/autotype", "window text", "Type text into a window's input line (nothing runs)", ""},
    {G::kWindows, "/emulateserver", "line", "Handle a line as if this server had sent it", ""},
    {G::kWindows, "/addoff", "", "Stop showing new text in any window", "Only the bare word."},
    {G::kWindows, "/addon", "", "Show new text again (after /addoff)", "Only the bare word."},
    {G::kWindows, "/fixwindow", "[window [*]]", "Show a window in the fixed font (* : the normal font again)", ""},
    {G::kWindows, "/writetofile", "[word file]", "Save the window's text to a new file (none given: asks)",
     "The first word is only a place holder; the file name is the rest of the line.\n"
     "An existing file or a link is never written over. A name from a script must lie in the program "
     "directory."},
    {G::kWindows, "/writetortf", "[word file]", "Save the window's text, with its colours, as RTF",
     "As /writetofile."},
    {G::kWindows, "/logging", "[window file | * [flags]]", "Start or stop logging a window (none given: a page)",
     "* stops the log. Flags add up: 1 keep the codes, 2 a time prefix, 4 a date prefix, 8 write the window's "
     "text first, 16 protected."},
    {G::kWindows, "/locking", "[password]", "Lock the input with a password (asks for one when none is given)",
     "While locked, every line asks for the password first."},
    {G::kWindows, "/macro", ">name | . | ? | [*|+|-]name", "Record, stop, list or play macros of typed lines",
     ">name records what you type from now on; . ends the recording (or stops a macro that plays); ? the "
     "stored macros.\n"
     "+name plays at once, -name with the recorded timing, *name as the MacroReal setting says; a bare "
     "name asks first. Refused while a macro records or plays."},

    // ---- lists and user data ----
    {G::kLists, "/ignore", "[[+|-]entry]", "Show, add to or remove from the ignore list", kListEntries},
    {G::kLists, "/nottalk", "[[+|-]entry]", "Show, add to or remove from the list of nicks not to talk to", kListEntries},
    {G::kLists, "/notify", "[[+|-]entry]", "Show, add to or remove from the notify list (told when they come and go)",
     kListEntries},
    {G::kLists, "/autoop", "[[+|-]entry]", "Show, add to or remove from the auto-op list", kListEntries},
    {G::kLists, "/autovp", "[[+|-]entry]", "Show, add to or remove from the auto-voice list", kListEntries},
    {G::kLists, "/blacklist", "[[+|-]entry]", "Show, add to or remove from the black list", kListEntries},
    {G::kLists, "/setuserlevel", "nick 1|2|3 value | + | --", "Set, raise or lower one of a nick's three counters",
     "The nick's record of the address book is made when the nick is unknown."},
    {G::kLists, "/setuserident", "nick ident", "Store a nick's user name in the address book", ""},
    {G::kLists, "/setuserdomain", "nick host", "Store a nick's host in the address book (what /dns looks up)", ""},
    {G::kLists, "/setuserdata", "nick index value", "Store a number (index 0-99) in a nick's record", ""},
    {G::kLists, "/setuserstring", "nick offset word", "Store a word (offset 0-4095) in a nick's record",
     "A word that would run past the record's end is cut."},
    {G::kLists, "/dns", "[*]host | nick", "Look up a host's address (a nick: the host the address book has)",
     "With * the result goes to the server window."},

    // ---- scripts ----
    {G::kScripts, "// /eval", "script", "Run script text; its result goes to the input line",
     "||| separates the lines of the script."},
    {G::kScripts, "/timer", "[name [repeats seconds line | on | off | die]]", "Run a line every so many seconds",
     "/timer alone lists the timers; /timer name shows one. Repeats 0 or -1 repeat without end; seconds is 1 or more."},
    {G::kScripts, "/firescript", "name delay [arguments]", "Run a script file, now or after a delay", ""},
    {G::kScripts, "/killscripts", "", "Stop every script that is running", ""},
    {G::kScripts, "/define", "name value", "Define a global macro of the scripts", ""},
    {G::kScripts, "/undefine", "name", "Remove a global macro", ""},
    {G::kScripts, "/destroystaticvariable", "name", "Remove a static variable of the scripts", ""},
    {G::kScripts, "/alias", "[name text | -name]", "Make or replace an alias running the text; -name deletes it",
     "Alone: lists your aliases. /alias hi /say hello $1 makes /hi. Several lines are separated by |||. The "
     "alias editor (/aliaseditor) sets descriptions and menus."},
    {G::kScripts, "/_alias", "name flags shortcut script", "Create, replace or (empty script) delete an alias", ""},
    {G::kScripts, "/_event", "name flags required forbidden script", "Create, replace or delete an event", ""},
    {G::kScripts, "/_alarm", "name day month year hour minute script", "Create, replace or delete an alarm",
     "9999 in a field means any."},
    {G::kScripts, "/_spevent", "name script", "Set or (empty script) delete a special event's script", ""},
    {G::kScripts, "/_note", "name [text]", "Store a note (an empty text deletes it)", ""},
    {G::kScripts, "/protect", "name key password method author", "Protect a script file with a password",
     "* stands for no password."},
    {G::kScripts, "/deprotect", "name key password", "Remove a script file's protection", ""},
    {G::kScripts, "/load", "file", "Install a script package (a name with SKI: apply a skin)", ""},
    {G::kScripts, "/loadplugins", "[name]", "Load a plug-in, or all of them (not available in this version yet)", ""},
    {G::kScripts, "/unloadplugins", "[name]", "Unload a plug-in, or all of them (not available in this version yet)", ""},
    {G::kScripts, "/_set", "option value", "Change a setting in memory only (until /reloadoptions)", ""},
    {G::kScripts, "/reloadoptions", "", "Read the settings from their files again", ""},
    {G::kScripts, "/debug", "woptions | wccoptions | soptions window", "Write a diagnostic dump of a window",
     "Passwords are not written."},

    // ---- programs and media ----
    {G::kPrograms, "/run", "file [parameters]", "Start a program, or open a document or link",
     "No shell: words in double quotes stay one argument. Documents and links open with xdg-open."},
    {G::kPrograms, "/shellexecute", "file [verb [parameters]]", "Open a file with a verb: open (default), edit",
     "edit opens a text file in the editor the script editors use."},
    {G::kPrograms, "/fetch", "address [target]", "Fetch a web address (not available in this version: says so)", ""},
    {G::kPrograms, "/message", "text", "Show a message box", ""},
    {G::kPrograms, "/messagebeep", "number", "Play a system sound", ""},
    {G::kPrograms, "/playsound", "file", "Play a sound file", ""},
    {G::kPrograms, "/playtrack", "number", "Play a track of the CD (a terminal has no CD player: says so)", ""},
    {G::kPrograms, "/playstop", "", "Stop the player", ""},
    {G::kPrograms, "/playflush", "", "Restart the player's list from its start", ""},
    {G::kPrograms, "/playclear", "[index]", "Remove an entry from the player's list, or clear it", ""},
    {G::kPrograms, "/shutdown", "", "Close this server window", ""},
    {G::kPrograms, "/shutdownall", "", "End the program without asking", ""},
    {G::kPrograms, "/shutdownwindows", "mode", "Power the computer off or restart it (when allowed; asks first)",
     "0 shut down, 1 forced shut down, 2 restart, other: forced restart.\n"
     "Only with AllowShutdownWindows=1 in [MoreOptions] of pref.ini, and after a yes every time."},

    // ---- pages and dialogs ----
    {G::kPages, "/preferences", "", "The preferences", ""},
    {G::kPages, "/set", "[name [value]] | -clear name | -default name", "List, show or store settings",
     "A name is Section/Key, or the key alone where it is unique; Tab completes it. Alone: every setting; a "
     "word that names none: the settings whose name holds it. A long text takes | between its lines."},
    {G::kPages, "/aliaseditor", "", "The alias editor", ""},
    {G::kPages, "/eventeditor", "", "The event editor", ""},
    {G::kPages, "/speventeditor", "", "The special-event editor", ""},
    {G::kPages, "/alarmeditor", "", "The alarm editor", ""},
    {G::kPages, "/addressbook", "", "The address book", ""},
    {G::kPages, "/lastchannels", "", "The channels joined lately", ""},
    {G::kPages, "/list", "", "The server's channel list",
     "Only the bare word: /list with arguments goes to the server as typed."},
    {G::kPages, "/control", "", "The current channel's topic, modes, key and limit", ""},
    {G::kPages, "/banlist", "", "The current channel's ban list", ""},
    {G::kPages, "/prop", "", "The current channel's IRCX properties",
     "With arguments the line goes to the server as typed."},
    {G::kPages, "/access", "", "The IRCX access list", "With arguments the line goes to the server as typed."},
    {G::kPages, "/silence", "", "The silence list", "With arguments the line goes to the server as typed."},
    {G::kPages, "/links", "", "The server links", "With arguments the line goes to the server as typed."},
    {G::kPages, "/nickmode", "", "Your own user modes", ""},
    {G::kPages, "/sendkey", "", "Ask for a key and offer it to the query partner (as /secure)", ""},
    {G::kPages, "/soundmanager", "", "The sound manager", ""},
    {G::kPages, "/blockedfiles", "[+mask | -mask]", "The file masks DCC never receives", ""},
    {G::kPages, "/switch", "", "Switch to another profile", ""},
    {G::kPages, "/hidetoicon", "", "Hide the program to the tray", ""},
    {G::kPages, "/ipconfig", "", "The router and firewall page", ""},
    {G::kPages, "/font /ffont /lbfont /tabfont /bfont /ifont", "",
     "Choose a font: text, fixed, nick list, tabs, buttons, input line", ""},
    {G::kPages, "/color", "", "Choose the text background colour", ""},
    {G::kPages, "/tcolor", "", "Choose the toolbar colour", ""},
    {G::kPages, "/lbfgcolor /lbbgcolor", "", "Choose the nick list's text and background colours", ""},
    {G::kPages, "/infgcolor /inbgcolor", "", "Choose the input line's text and background colours", ""},
    {G::kPages, "/fgcolor", "", "Edit the prefix put before what you say", ""},

    // ---- DCC ----
    {G::kDcc, "/dcc /dcc4 /dcc6", "nick chat | send file | ...", "Offer a nick a direct connection",
     "/dcc4 and /dcc6 use IPv4 or IPv6; /dcc the server connection's."},
    {G::kDcc, "/icc /icc4 /icc6", "nick send file", "Offer a file over a connection the other side opens", ""},
    {G::kDcc, "/chat", "nick", "Offer a nick a DCC chat", ""},
    {G::kDcc, "/schat", "nick", "Offer a nick a secure DCC chat", ""},
    {G::kDcc, "/sslchat", "nick", "Offer a nick a DCC chat over TLS", ""},
    {G::kDcc, "/tchat", "address [port]", "Open a chat connection to an address", ""},
    {G::kDcc, "/xchat", "[nick control]", "Offer a nick a data exchange with a control", ""},
    {G::kDcc, "/send", "nick file", "Send a file", ""},
    {G::kDcc, "/tsend", "nick file", "Send a file without acknowledgements", ""},
    {G::kDcc, "/csend", "nick file", "Send a file compressed", ""},
    {G::kDcc, "/qsend", "nick file", "Send a file through the messenger", ""},
    {G::kDcc, "/fserv", "nick", "Offer a nick your file server", ""},
    {G::kDcc, "/chess /reversi", "nick", "Offer a nick a game", ""},
    {G::kDcc, "/mtalk /manyways", "nick", "Offer a nick a voice call or conference", ""},
    {G::kDcc, "/dccmsg", "window text | window ?file", "Say a text (or a file's lines) in a DCC chat window", ""},
    {G::kDcc, "/dcclink", "window", "Link the current DCC chat with another", ""},
    {G::kDcc, "/dccunlink", "window", "Unlink the current DCC chat from another", ""},
};
// clang-format on

constexpr std::string_view kGroupNames[] = {"IRC",     "Windows and output",  "Lists and user data", "Scripts",
                                            "Programs and media", "Pages and dialogs",
                                            "DCC (not available in this version yet: the words say so)"};

// The names of an entry: its words, split at blanks.
std::vector<std::string_view> NamesOf(const CommandHelp& h) {
  // Example: "/part /leave" gives "/part" and "/leave", and "// /eval" gives "//" and "/eval". The
  // views point into the table's constant text, so they stay valid.
  std::vector<std::string_view> out;
  std::string_view rest = h.words;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    // A blank at the start, or right after another blank, would give an empty name; skipping
    // position 0 leaves it out.
    if (blank != 0) out.push_back(rest.substr(0, blank));
    // The last word has no blank after it: substr(0, npos) has taken the rest, and the loop ends.
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return out;
}

// A typed word as a command name: "msg" and "/MSG" are "/msg"; "//" stays.
std::string Normalised(std::string_view word) {
  // Example: " MSG\r\n" trims to "MSG", lowers to "msg" and gains the slash to become "/msg". "//"
  // already starts with a slash and stays as it is; an empty word becomes "/", which names no
  // entry.
  word = text::TrimBlanks(text::StripLineEnd(word));
  std::string out = text::LowerAscii(word);
  if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
  return out;
}

// Wraps the text in the IRC bold control code 0x02 on both sides; HelpCommand strips such codes
// when it shows the lines without a window.
std::string Bold(std::string_view s) { return "\x02" + std::string(s) + "\x02"; }

// "  /msg target text   Send ..." with the left part padded to `width`.
std::string Row(std::string_view left, std::string_view right, std::size_t width) {
  // Example: the left part "/whois nick" (11 bytes) with width 20 gets 9 blanks, then two more and
  // the description, so the descriptions line up. A left part as long as the width or longer gets
  // no padding and pushes its description to the right.
  std::string out = "  ";
  out += left;
  out.append(left.size() < width ? width - left.size() : 0, ' ');
  out += "  ";
  out += right;
  return out;
}

// The names are joined with ", " and followed by the form: the entry "/part /leave" with
// "[channel] [reason]" reads "/part, /leave [channel] [reason]". An entry without a form shows its
// names alone.
std::string Usage(const CommandHelp& h) {
  std::string out;
  for (std::string_view name : NamesOf(h)) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  if (!h.form.empty()) {
    out += ' ';
    out += h.form;
  }
  return out;
}

// The width of the left column: the longest usage, within a bound so a few long forms do not push
// every description far to the right (those run past it).
constexpr std::size_t kMaxLeftColumn = 34;

// The width is the longest usage in the whole table, capped at kMaxLeftColumn, so every group
// shares one column. Groups come out in kGroupNames order, and each entry appears under the group
// whose index equals its enum value. The table's order decides the order inside a group, and a
// group with no entries still gets its bold heading.
void AppendCommands(std::vector<std::string>& out) {
  std::size_t width = 0;
  for (const CommandHelp& h : kHelp) width = std::max(width, std::min(Usage(h).size(), kMaxLeftColumn));
  for (std::size_t g = 0; g < std::size(kGroupNames); ++g) {
    out.push_back(Bold(kGroupNames[g]));
    for (const CommandHelp& h : kHelp)
      if (static_cast<std::size_t>(h.group) == g) out.push_back(Row(Usage(h), h.line, width));
  }
}

// A front end with no key lines gets one line saying so, so the answer to "/help keys" is never
// empty.
void AppendKeys(std::vector<std::string>& out, const std::vector<core::FrontEnd::KeyHelpLine>& keys) {
  if (keys.empty()) {
    out.push_back(Bold("Keys") + ": this front end has none of its own.");
    return;
  }
  std::size_t width = 0;
  for (const auto& k : keys) width = std::max(width, std::min(k.keys.size(), kMaxLeftColumn));
  std::string where;
  bool first = true;
  for (const auto& k : keys) {
    // A heading is written at the first line and whenever `where` differs from the line before, so
    // the lines of one place must be next to each other in `keys` or the heading repeats.
    if (first || k.where != where) {
      first = false;
      where = k.where;
      out.push_back(Bold("Keys: " + where));
    }
    out.push_back(Row(k.keys, k.what, width));
  }
}

// Without aliases there is no heading either.
void AppendExtras(std::vector<std::string>& out, const std::vector<HelpWord>& extras) {
  if (extras.empty()) return;
  std::size_t width = 0;
  // The alias words get a column of their own, capped at kMaxLeftColumn as the commands' column
  // is.
  for (const HelpWord& w : extras) width = std::max(width, std::min(w.word.size(), kMaxLeftColumn));
  out.push_back(Bold("Your aliases") + " (the alias editor changes them)");
  for (const HelpWord& w : extras) out.push_back(Row(w.word, w.description, width));
}

// Example: the "/kick" entry gives the bold "/kick [channel] nick [reason]", its line, and "(IRC)"
// from its group. Each line of the details follows on its own line, indented two blanks, and an
// empty details string adds none.
void AppendOne(std::vector<std::string>& out, const CommandHelp& h) {
  out.push_back(Bold(Usage(h)) + "  " + std::string(h.line) + " (" + std::string(HelpGroupName(h.group)) + ")");
  std::string_view details = h.details;
  while (!details.empty()) {
    const std::size_t nl = details.find('\n');
    out.push_back("  " + std::string(details.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    details.remove_prefix(nl + 1);
  }
}

// Names starting with the longest beginning of `word` that any name starts with (at least one
// character after the slash), sorted; empty when none.
std::vector<std::string> CloseMatches(const std::string& word, const std::vector<HelpWord>& extras) {
  // Every name in the table and every alias word is a candidate, and they are compared without
  // regard to case.
  std::vector<std::string> names;
  for (const CommandHelp& h : kHelp)
    for (std::string_view n : NamesOf(h)) names.emplace_back(n);
  for (const HelpWord& w : extras) names.push_back(w.word);
  // Tries the whole word first, then ever shorter beginnings down to the slash and one character;
  // the first length that any name starts with gives the answer. Example: "/mesage" matches
  // nothing until "/mes", which gives "/message" and "/messagebeep". The std::set sorts the names
  // and drops any that appear twice.
  for (std::size_t len = word.size(); len >= 2; --len) {
    const std::string_view prefix = std::string_view(word).substr(0, len);
    std::set<std::string> found;
    for (const std::string& n : names)
      if (text::StartsWithNoCase(n, prefix)) found.insert(n);
    if (!found.empty()) return {found.begin(), found.end()};
  }
  return {};
}

// BuildHelp lists at most this many close matches and ends a longer list with ", ...".
constexpr std::size_t kMaxSuggestions = 12;

}  // namespace

// Indexes kGroupNames by the enum's value, so the order of the names there must match HelpGroup's
// values.
std::string_view HelpGroupName(HelpGroup group) { return kGroupNames[static_cast<std::size_t>(group)]; }

std::span<const CommandHelp> CommandHelpTable() { return kHelp; }

// An exact match against each name of each entry, after Normalised; the first entry naming the
// word wins. Example: "LEAVE" becomes "/leave" and finds the "/part /leave" entry, and a word that
// names no entry gives nullptr.
const CommandHelp* FindCommandHelp(std::string_view word) {
  const std::string name = Normalised(word);
  for (const CommandHelp& h : kHelp)
    for (std::string_view n : NamesOf(h))
      if (n == name) return &h;
  return nullptr;
}

// Example: "kick" gives "/kick [channel] nick [reason]"; a word with no entry, or an entry with an
// empty form, gives the normalised word alone. The result is wrapped in catalogue message 1153, as
// the other usage lines are.
std::string UsageText(std::string_view word) {
  std::string usage = Normalised(word);
  if (const CommandHelp* h = FindCommandHelp(usage); h && !h->form.empty()) {
    usage += ' ';
    usage += h->form;
  }
  return config::Msg(1153, {usage});
}

// Reports in the context window when it is valid, else in the server window, in the error colour.
// It returns 1 so that a command handler can return the call directly, as SaveCommand does.
int ShowUsage(std::string_view word, int server_window, int context_window) {
  auto& table = sessions::WindowTable::Get();
  const int where = table.Valid(context_window) ? context_window : server_window;
  Report(where, server_window, UsageText(word), config::Colours().error);
  return 1;
}

// Only the line end and trailing blanks are removed, with no change of case, so the interpreter's
// words compare with the table's names as they are written.
std::string HelpName(std::string_view order_word) {
  return std::string(text::TrimRight(text::StripLineEnd(order_word), " "));
}

// One list for the whole program, made on first use; HelpCommand calls every source it holds with
// the vector of extra words.
HelpSources& ExtraHelp() {
  static HelpSources sources;
  return sources;
}

HelpText BuildHelp(std::string_view topic, const std::vector<core::FrontEnd::KeyHelpLine>& keys,
                   const std::vector<HelpWord>& extras) {
  HelpText out;
  // The topic is trimmed and its line end dropped, so "/help" followed by blanks shows the full
  // list.
  topic = text::TrimBlanks(text::StripLineEnd(topic));
  // With no topic, the output is the command list, the guide hint, the aliases and then the keys,
  // in that order.
  if (topic.empty()) {
    out.lines.push_back(Bold("Commands") +
                        " (\"/help WORD\" for one of them; words the program does not know go to the server as "
                        "typed, and \"/quote HELP\" shows the server's own help)");
    AppendCommands(out.lines);
    out.lines.push_back("\"/help script\" lists the parts of the scripting guide.");
    AppendExtras(out.lines, extras);
    AppendKeys(out.lines, keys);
    return out;
  }
  const std::string word = Normalised(text::TokenAt(topic, 0));
  // "/help keys" shows only the key lines, unless some entry names "/keys", which would then win.
  if (word == "/keys" && !FindCommandHelp(word)) {
    AppendKeys(out.lines, keys);
    return out;
  }
  if (const CommandHelp* h = FindCommandHelp(word)) {
    AppendOne(out.lines, *h);
    return out;
  }
  // Aliases are looked at only after the table, so a command name hides an alias of the same name
  // here; the match ignores case.
  for (const HelpWord& w : extras) {
    if (!text::EqualsNoCase(w.word, word)) continue;
    out.lines.push_back(Bold(w.word) + "  " + w.description + " (your alias)");
    return out;
  }
  // Only this path leaves found false, which HelpCommand takes as its cue to try the scripting
  // guide and which picks the error colour.
  out.found = false;
  out.lines.push_back("No command is named " + word + ".");
  const std::vector<std::string> close = CloseMatches(word, extras);
  if (!close.empty()) {
    std::string list;
    // Example: 15 close matches show the first 12, followed by ", ...".
    for (std::size_t i = 0; i < close.size() && i < kMaxSuggestions; ++i) list += (i ? ", " : "") + close[i];
    if (close.size() > kMaxSuggestions) list += ", ...";
    out.lines.push_back("Did you mean: " + list + "?");
  }
  out.lines.push_back("\"/help\" lists every command. A word the program does not know goes to the server as "
                      "typed: \"/quote HELP\" shows the server's own help.");
  return out;
}

namespace {

// The parts of the scripting guide "/help" shows, by the word that asks for them: "" is the whole
// guide (its headings), any other the "## " section of that title.
struct GuideTopic {
  // `word` is compared with the normalised first word of the topic, so "/help Script" and "/help
  // /script" both match "/script".
  std::string_view word;
  std::string_view section;
};
// The first three words give the list of headings, or a named part when more words follow;
// "/events" and "/flags" give their fixed section.
constexpr GuideTopic kGuideTopics[] = {
    {"/script", ""}, {"/scripts", ""}, {"/scripting", ""}, {"/events", "Events"}, {"/flags", "Flags"}};

// The guide's lines, line ends removed.
std::vector<std::string_view> GuideLines(std::string_view guide) {
  // Splits at LF and drops one CR before it, so CR LF text and LF text read alike. Empty lines
  // inside the text stay as empty entries, but a final LF adds no empty last line, since `at` then
  // equals the size. Example: "a\r\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < guide.size()) {
    std::size_t end = guide.find('\n', at);
    if (end == std::string_view::npos) end = guide.size();
    std::string_view line = guide.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

// The cells of a table line "| a | b |"; empty for a line that is no table row. The separator row
// under the head ("|---|---|") has no cells either.
std::vector<std::string_view> TableCells(std::string_view line) {
  std::vector<std::string_view> cells;
  // A row starts with a bar and holds something other than bars, dashes, colons and blanks;
  // "|---|:--|" fails the second test and yields nothing.
  if (line.size() < 2 || line.front() != '|' || line.find_first_not_of("|-: ") == std::string_view::npos) return cells;
  std::size_t at = 1;
  // Each cell runs to the next bar and is trimmed. Example: "| a | b |" gives "a" from positions 1
  // to 4 and "b" from 5 to 8; after the last bar `at` reaches the size, so a closing bar adds no
  // empty cell.
  while (at < line.size()) {
    std::size_t end = line.find('|', at);
    if (end == std::string_view::npos) end = line.size();
    cells.push_back(text::TrimBlanks(line.substr(at, end - at)));
    at = end + 1;
  }
  return cells;
}

// A table's rows under its head as lines: "first cell: head 1 cell 1, head 2 cell 2, ..." (empty cells
// left out), so "| FLAGS | Active | Locked |" under "| | 1 | 2 |" reads "FLAGS: 1 Active, 2 Locked".
void AppendTable(std::vector<std::string>& out, const std::vector<std::string_view>& head,
                 const std::vector<std::string_view>& row) {
  if (row.empty()) return;
  std::string line = "  " + std::string(row[0]) + ":";
  bool first = true;
  for (std::size_t i = 1; i < row.size(); ++i) {
    // Empty cells are skipped. The first cell written follows the colon with a blank, and the
    // others follow a comma.
    if (row[i].empty()) continue;
    line += first ? " " : ", ";
    first = false;
    // A cell past the end of the head, or under an empty head cell, shows without a label.
    if (i < head.size() && !head[i].empty()) line += std::string(head[i]) + " ";
    line += row[i];
  }
  out.push_back(std::move(line));
}

// The text of the section whose heading ("## " or "### ") contains `name` (case ignored), up to the
// next heading of the same or a higher level; empty when none does.
std::vector<std::string> SectionText(const std::vector<std::string_view>& lines, std::string_view name) {
  // `level` is 0 until the matching heading is found, and then holds its count of hashes (2 or 3).
  // `head` is the current table's first row, and `in_table` tells whether the line before was a
  // row.
  std::vector<std::string> out;
  std::size_t level = 0;
  std::vector<std::string_view> head;
  bool in_table = false;
  for (std::string_view line : lines) {
    const std::size_t hashes = line.find_first_not_of('#');
    // Only "## " and "### " count as headings here; a "# " or "#### " line is ordinary text, and
    // "##x" without the blank is no heading.
    const bool heading = hashes != std::string_view::npos && hashes >= 2 && hashes <= 3 && line.size() > hashes &&
                         line[hashes] == ' ';
    if (heading) {
      // Inside the section, a heading of the same level or a higher one ends it: from "## Events",
      // the next "## " heading stops the text, while "### " subheadings are kept in bold.
      if (level != 0 && hashes <= level) break;
      if (level == 0) {
        // Before the section starts, a heading whose title holds `name`, regardless of case,
        // starts it. A longer title that holds the word also matches, and the first such heading
        // wins.
        if (text::LowerAscii(line.substr(hashes + 1)).find(text::LowerAscii(name)) == std::string::npos) continue;
        level = hashes;
        out.push_back(Bold(line.substr(hashes + 1)));
        continue;
      }
      out.push_back(Bold(line.substr(hashes + 1)));
      continue;
    }
    if (level == 0) continue;
    const std::vector<std::string_view> cells = TableCells(line);
    if (!cells.empty()) {
      // The first row of a run of rows is the head and prints nothing itself; later rows print
      // under it through AppendTable.
      if (!in_table) head = cells;
      else AppendTable(out, head, cells);
      in_table = true;
      continue;
    }
    // A separator row yields no cells but must not end the table, or the rows below it would
    // become a new head.
    if (line.rfind("|", 0) == 0) continue;  // the separator row
    // Any other line ends the table, and blank lines are dropped from the output.
    in_table = false;
    if (!text::TrimBlanks(line).empty()) out.emplace_back(line);
  }
  return out;
}

}  // namespace

// nullopt means the topic is no guide topic and the caller keeps its own answer. A guide topic
// always gets lines, even when the guide is missing.
std::optional<std::vector<std::string>> GuideHelp(std::string_view topic, std::string_view guide) {
  const std::string asked = Normalised(text::TokenAt(topic, 0));
  const GuideTopic* found = nullptr;
  for (const GuideTopic& t : kGuideTopics)
    if (t.word == asked) found = &t;
  if (!found) return std::nullopt;
  std::vector<std::string> out;
  if (guide.empty()) {
    out.push_back("The scripting guide is not available: the resource library (libvres.so) was not found.");
    return out;
  }
  const std::vector<std::string_view> lines = GuideLines(guide);
  // "/help script NAME": the text of a part of the guide.
  const std::string name(text::TrimBlanks(text::RestFrom(topic, 1)));
  // Words after the first name a part: "/help script recipes" looks for a heading that holds
  // "recipes", and "/help events X" looks for X instead of Events.
  if (!found->section.empty() || !name.empty()) {
    out = SectionText(lines, name.empty() ? found->section : std::string_view(name));
    if (out.empty()) out.push_back("The scripting guide has no part named \"" + name + "\".");
    // The fixed sections of "/help events" and "/help flags" end without the hint; a named part of
    // "/help script" gets a line pointing back to the list of headings.
    if (!found->section.empty()) return out;
    out.push_back("\"/help script\" lists the parts of the guide.");
    return out;
  }
  // "/help script": the headings.
  for (std::string_view line : lines) {
    // The headings become an outline, with "# " titles in bold, "## " titles indented two blanks
    // and "### " titles four; text and deeper headings are left out.
    if (line.rfind("# ", 0) == 0) out.push_back(Bold(line.substr(2)));
    else if (line.rfind("## ", 0) == 0) out.push_back("  " + std::string(line.substr(3)));
    else if (line.rfind("### ", 0) == 0) out.push_back("    " + std::string(line.substr(4)));
  }
  out.push_back("\"/help script NAME\" shows a part (\"/help script recipes\", \"/help script debugger\"); "
                "\"/help events\" and \"/help flags\" show those parts.");
  return out;
}

// Builds a set of the interpreter's words through HelpName, then checks both ways. A table name
// that no command has goes to `unknown` in table order, and a command word that no table name has
// goes to `without_help` in sorted order.
HelpCoverage CheckHelpCoverage() {
  HelpCoverage result;
  std::set<std::string> order;
  for (std::string_view w : CommandWords()) order.insert(HelpName(w));
  std::set<std::string> named;
  for (const CommandHelp& h : kHelp)
    for (std::string_view n : NamesOf(h)) {
      named.emplace(n);
      if (!order.count(std::string(n))) result.unknown.emplace_back(n);
    }
  for (const std::string& w : order)
    if (!named.count(w)) result.without_help.push_back(w);
  return result;
}

// Empty when both lists are empty. Example: one word without help and one unknown word read
// "commands without help: /a; help for words that are no command: /b".
std::string HelpCoverage::Describe() const {
  std::string out;
  if (!without_help.empty()) {
    out += "commands without help:";
    for (const std::string& w : without_help) out += " " + w;
  }
  if (!unknown.empty()) {
    if (!out.empty()) out += "; ";
    out += "help for words that are no command:";
    for (const std::string& w : unknown) out += " " + w;
  }
  return out;
}

int HelpCommand(std::string_view line, int server_window, int context_window) {
  // The topic is everything after "/help", so "/help script recipes" keeps both words.
  const std::string topic = text::RestFrom(line, 1);
  std::vector<core::FrontEnd::KeyHelpLine> keys;
  // Key lines are fetched only for the full list and for "/help keys", and the comparison ignores
  // case.
  if (topic.empty() || text::EqualsNoCase(Normalised(text::TokenAt(topic, 0)), "/keys")) {
    // The front end is asked on its own thread; "/help" may come from a script's thread.
    auto& loop = platform::UiLoop::Get();
    if (loop.OnUiThread()) keys = core::Current().KeysForHelp();
    else loop.CallSync([&keys] { keys = core::Current().KeysForHelp(); });
  }
  std::vector<HelpWord> extras;
  // Each ExtraHelp source appends its words; with no source subscribed, the alias part stays out.
  ExtraHelp().CallAll(extras);
  HelpText help = BuildHelp(topic, keys, extras);
  if (!help.found) {
    // Not a command or an alias: perhaps a part of the scripting guide.
    const auto data = config::FindResource("DATA", "SCRIPTINGDOC");
    // The resource's bytes are viewed as text without copying; a missing resource gives an empty
    // view, which GuideHelp answers with its not-available line.
    const std::string_view guide =
        data ? std::string_view(reinterpret_cast<const char*>(data->data()), data->size()) : std::string_view();
    // A guide answer replaces the not-found text and counts as found, so it shows in the info
    // colour. A topic GuideHelp does not know keeps the not-found lines in the error colour.
    if (auto lines = GuideHelp(topic, guide)) help = HelpText{std::move(*lines), true};
  }
  auto& table = sessions::WindowTable::Get();
  const int where = table.Valid(context_window) ? context_window : server_window;
  const auto& colours = config::Colours();
  const uint32_t colour = help.found ? colours.info : colours.error;
  if (!table.Valid(where)) {
    // No window to show it in: one message, not one box a line.
    std::string all;
    // Control codes such as the bold marks are stripped, since the lines are joined into one plain
    // message for a Report with no window.
    for (const std::string& l : help.lines) all += output::StripCodes(l) + "\n";
    Report(-1, -1, all, colour);
    return 1;
  }
  // Each line is its own Report in the chosen window, with its codes kept.
  for (const std::string& l : help.lines) Report(where, server_window, l, colour);
  return 1;
}

}  // namespace vanta::commands
