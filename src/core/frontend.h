// The user-interface operations the subsystems ask for. One implementation runs at a time (headless,
// stdio, terminal, or a recording front end in tests); every call is made on the user-interface thread.
// The interface lives in the core, below every subsystem that asks; the front ends themselves are in
// ui/, above them all.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::core {

class PageModel;

// What a front end is told about a window.
struct WindowInfo {
  int number = -1;     // window number at the time of the call
  uint64_t id = 0;     // stable id, unchanged by renumbering
  int kind = 0;        // 1 server, 2 channel, 3 query, 4 DCC
  std::string name;
};

enum class ConnectionState { Disconnected, Connecting, Connected };

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Headless mode: no windows at all; window slots are valid without one and output is not shown.
  virtual bool headless() const { return false; }

  // Windows. CreateWindow returns false when the window cannot be made.
  virtual bool CreateWindow(const WindowInfo&) { return true; }
  virtual void DestroyWindow(const WindowInfo&) {}
  virtual void RenameWindow(const WindowInfo&) {}
  virtual void ActivateWindow(const WindowInfo&) {}
  virtual void WindowListChanged() {}
  // A server window's connection changed; the state of each window the user can talk in is
  // sessions::WindowTalkState (front ends mark the windows of a server that is not connected).
  virtual void SetConnectionState(const WindowInfo&, ConnectionState) {}
  virtual bool MainFrameVisible() const { return true; }
  virtual void BringMainFrameForward() {}

  // A line was appended to a window's text view: `plain` is the text with formatting codes removed,
  // `colour` the line's default colour (0x00BBGGRR).
  virtual void LineAppended(const WindowInfo&, std::string_view plain, uint32_t colour) { (void)plain, (void)colour; }

  // ---- Text views (the runs themselves live in the core: output::OutputOf(slot).view) ----
  // One of the program's windows is the foreground window.
  virtual bool InForeground() const { return MainFrameVisible(); }
  // The keyboard focus is in one of the window's own controls (text view, nick list, input line).
  virtual bool FocusInWindow(const WindowInfo&) const { return false; }
  // The window's text view itself has the keyboard focus.
  virtual bool TextViewHasFocus(const WindowInfo&) const { return false; }
  // The user interface's smart-scroll option: keep a view where the user scrolled it.
  virtual bool SmartScroll() const { return false; }
  // The single selected embedded object of the window's view is deactivated and the focus moved to
  // the input line.
  virtual void DeactivateObject(const WindowInfo&) {}
  // The window's activity indicator changed: 0 nothing, 1 new text, 2 mention, 3 notified.
  virtual void ActivityChanged(const WindowInfo&, int indicator) { (void)indicator; }
  // ---- end of text views ----

  // ---- Nick lists, titles and input lines (asked for by the server line dispatcher) ----
  // A channel window's nick list changed; read the part on screen with dispatch::NickListView(number,
  // first, count), or the whole list with dispatch::NickListEntries(number).
  virtual void NickListChanged(const WindowInfo&) {}
  // A window's title changed (name, topic or mode text of a channel; a server window's status).
  virtual void TitleChanged(const WindowInfo&) {}
  // The window's input line holds typed text the user has not sent yet.
  virtual bool InputLineHasText(const WindowInfo&) const { return false; }
  // Replaces the text of the window's input line, as if the user had typed it there: nothing runs
  // ("/autotype ", the result of "/eval "). Lines of the text are separated by CR LF.
  virtual void SetInputText(const WindowInfo&, std::string_view text) { (void)text; }
  // The first selected nick of a channel window's nick list, in the list's order and without its
  // status prefix; with `deselect` it is deselected as well, so successive reads walk through the
  // selection. nullopt when nothing is selected, and from front ends that keep no selection
  // (headless, stdio).
  virtual std::optional<std::string> SelectedNick(const WindowInfo&, bool deselect) {
    (void)deselect;
    return std::nullopt;
  }
  // ---- end of nick lists, titles and input lines ----

  // Attention and dialogs.
  virtual void Beep() {}
  virtual void TrayNotify(std::string_view title, std::string_view text, int seconds) {
    (void)title, (void)text, (void)seconds;
  }
  // Yes/no box; returns the answer (the default when nobody can answer).
  virtual bool AskYesNo(std::string_view title, std::string_view text, bool default_answer) {
    (void)title, (void)text;
    return default_answer;
  }
  virtual void MessageBox(std::string_view title, std::string_view text) { (void)title, (void)text; }
  // A server's certificate did not verify and was refused: asks whether to trust exactly this
  // certificate and connect again. `text` names the server, the reason and the fingerprint. Front
  // ends without a prompt of their own answer false: the message shown in the server window names
  // the command that does the same.
  virtual bool AskTrustCertificate(const WindowInfo& server, std::string_view text) {
    (void)server, (void)text;
    return false;
  }
  // Text or password input; nullopt = cancelled.
  virtual std::optional<std::string> AskText(std::string_view title, std::string_view prompt,
                                             std::string_view initial, bool password) {
    (void)title, (void)prompt, (void)initial, (void)password;
    return std::nullopt;
  }
  virtual void OpenDocument(std::string_view path) { (void)path; }
  // The server list's connect page: the records by group, every field to edit, connect, set the
  // defaults. A front end without such a page prints the list and how to connect from it.
  virtual void OpenServerList() {}

  // ---- Result views and dialogs of the numeric replies ----
  // A result view is a dialog the user opens with a command (whois, channel list, who ...); the
  // replies of its server feed it. These defaults mean "no view open": OpenResultView refuses, so
  // the replies are shown as text in the server window instead. The stdio and headless front ends
  // keep these defaults.
  enum class ResultView { Whois, Silence, Links, Access, Property, Ban, ChannelList, Who };
  // Opens (or re-uses) the view of `server`; false when the front end has no such view.
  virtual bool OpenResultView(const WindowInfo& server, ResultView view) {
    (void)server, (void)view;
    return false;
  }
  // Empties the view's lists.
  virtual void ResultViewClear(const WindowInfo& server, ResultView view) { (void)server, (void)view; }
  // Appends a row (one text per column) to the view's list.
  virtual void ResultViewAddRow(const WindowInfo& server, ResultView view, const std::vector<std::string>& columns) {
    (void)server, (void)view, (void)columns;
  }
  // Replaces one column of the view's last row.
  virtual void ResultViewSetLastRow(const WindowInfo& server, ResultView view, int column, std::string_view text) {
    (void)server, (void)view, (void)column, (void)text;
  }
  virtual void ResultViewSetTitle(const WindowInfo& server, ResultView view, std::string_view title) {
    (void)server, (void)view, (void)title;
  }
  // The feed ended: the view's controls are enabled again.
  virtual void ResultViewEnded(const WindowInfo& server, ResultView view) { (void)server, (void)view; }
  // The fields of a finished whois, in the order of the whois view; for a view opened for denying,
  // `ban_masks` holds the 15 mask variants and `deny_lines` the same masks as access lines.
  struct WhoisFields {
    std::vector<std::string> fields;  // nick, user, host, full name, server, idle, sign-on, operator, away, channels
    std::vector<std::string> ban_masks;
    std::vector<std::string> deny_lines;
  };
  virtual void ResultViewWhois(const WindowInfo& server, const WhoisFields& whois) { (void)server, (void)whois; }
  // Restores a window's saved placement (end of the welcome sequence).
  virtual void RestorePlacement(const WindowInfo& window) { (void)window; }
  // The join dialog of a server window.
  virtual void OpenJoinDialog(const WindowInfo& server) { (void)server; }
  // A text prompt that closes by itself after timeout_ms; nullopt = cancelled or timed out. With
  // nobody to answer (headless, tests) it times out.
  virtual std::optional<std::string> AskTextTimed(std::string_view title, std::string_view prompt,
                                                  std::string_view initial, int timeout_ms) {
    (void)title, (void)prompt, (void)initial, (void)timeout_ms;
    return std::nullopt;
  }
  // ---- end of result views and dialogs ----

  // ---- User status presets (config/user_status.h) ----
  // A status was applied; `tray_mode` picks one of the front end's two ways of showing it (0: none).
  virtual void UserStatusChanged(int status, int tray_mode) { (void)status, (void)tray_mode; }
  // Offers the five statuses to choose from, applied in `window`; false when the front end has no
  // menu for them (the command then lists them as text).
  virtual bool OpenStatusMenu(const WindowInfo& window) {
    (void)window;
    return false;
  }
  // ---- end of user status presets ----

  // ---- Pages and editors (core/page.h) ----
  // Opens a page the user edits (the preferences, the script editors, the address book ...). False
  // when the front end has no pages: the caller then shows core::PageAsText and names the commands
  // that change what the page holds.
  virtual bool OpenPage(std::shared_ptr<PageModel> page) {
    (void)page;
    return false;
  }
  // What an open page shows changed without the user (the replies of its server arrived): the front
  // end reads its records and fields again. Nothing when the page is not open.
  virtual void PageChanged(const PageModel& page) { (void)page; }
  // Lets the user edit a text of many lines (CR LF between lines): in the user's own editor
  // ($VISUAL, then $EDITOR) with the terminal handed over and restored, or in a built-in editor when
  // none is set. The edited text, or nullopt when cancelled or when the front end cannot edit.
  virtual std::optional<std::string> EditText(std::string_view title, std::string_view text) {
    (void)title, (void)text;
    return std::nullopt;
  }
  // ---- end of pages and editors ----

  // ---- The script debugger's console: an output pane and a command input of the front end's own.
  // What the user types there goes to DebugConsoleSubmit (core/debug_console.h). Without one the
  // debugger has nobody to ask and ends the script it stopped.
  virtual bool HasDebugConsole() const { return false; }
  // Shows the console; true when it was created just now (its banner is then due).
  virtual bool DebugConsoleOpen(std::string_view title) {
    (void)title;
    return false;
  }
  // Appends text (lines end in CR LF) to the console's output.
  virtual void DebugConsolePrint(std::string_view text) { (void)text; }
  virtual void DebugConsoleClose() {}
  // ---- end of the debugger console ----

  // ---- The local help ("/help", commands/help.h) ----
  // The front end's keys, in the order to show: where they work ("the input line", "a question"),
  // the keys ("Ctrl+A, Home") and what they do. Empty for a front end without keys of its own.
  struct KeyHelpLine {
    std::string where;
    std::string keys;
    std::string what;
  };
  virtual std::vector<KeyHelpLine> KeysForHelp() const { return {}; }
};

// The running front end. Before one is installed a headless one answers.
FrontEnd& Current();
// Installs a front end (takes ownership); returns the previous one.
std::unique_ptr<FrontEnd> Install(std::unique_ptr<FrontEnd> fe);
bool Headless();

// The front end without windows (headless mode, and the one that answers before any is installed).
std::unique_ptr<FrontEnd> MakeHeadless();

// Where the stdio front end's prompts take their answers: the reader of the input lines (standard
// input) installs itself while it runs. Used on the user-interface thread only.
class PromptInput {
 public:
  virtual ~PromptInput() = default;
  // The next line read and not typed yet, without its line end; nothing when no complete line is
  // waiting (at the end of the input, its unfinished last line counts as one).
  virtual std::optional<std::string> TakeLine() = 0;
  // True once the input has ended.
  virtual bool Ended() const = 0;
};
void SetPromptInput(PromptInput* input);  // nullptr: none
PromptInput* CurrentPromptInput();
// True while a prompt waits for its answer: the reader then keeps what it reads for the prompt
// instead of typing it.
bool PromptWaiting();
// A front end's prompt that takes its answer from the PromptInput counts as waiting while one of
// these lives.
class PromptWait {
 public:
  PromptWait();
  ~PromptWait();
  PromptWait(const PromptWait&) = delete;
  PromptWait& operator=(const PromptWait&) = delete;
};

}  // namespace vanta::core
