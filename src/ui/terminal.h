// The terminal front end (--ui=tui): a full-screen ncursesw interface over the FrontEnd operations.
//
// Screen: a title line (window name; channels add their mode text and topic), the active window's
// text, the nick list beside channel windows, the status line under the text (ui/status_line.h:
// clock, own nick and user modes, network, lag, away, the user status, windows with activity), the
// window list with each window's activity, and the input line. Windows of a server that is not
// connected, and channels no longer joined, are marked in the title ("(disconnected)", "(not
// joined)") and in brackets, dimmed, on the window list. With more than one server window, channel
// and query windows are named with their network there and in the title ("VantaTest/#test"). The
// window list scrolls to keep the active window in view; "<" and ">" at its ends stand for windows
// out of view, in the colour of the most urgent activity among them (new text cyan, private text
// yellow, a mention red, a notification magenta). Dialogs (yes/no, text and password prompts,
// message boxes, result views, the menu of user statuses) are overlays.
//
// Keys of the input line:
//   Enter            run the line             Alt+Enter        say the line literally (a leading
//   Left, Right      move by character                         "/" is text, not a command)
//   Ctrl+Left/Right  move by word (also Alt+B, Alt+F)
//   Home, End        start, end (also Ctrl+A, Ctrl+E)
//   Backspace, Delete, Ctrl+D  delete           Ctrl+Q           quit (asks while a server is connected)
//   Ctrl+K, Ctrl+U   delete to the end, to the start
//   Ctrl+W, Alt+Backspace  delete the word before the cursor;   Alt+D  the word after it
//   Ctrl+Y           insert what was deleted last
//   Up, Down         the window's input history
//   Tab              complete a nick (again: the next match); at the start of the line ": " follows
//   Ctrl+B, Ctrl+C, Ctrl+], Ctrl+_, Ctrl+V, Ctrl+O  type the bold, colour, italic, underline, reverse
//                    codes and the code that ends them (ui/format_keys.h)
//   PageUp/PageDown  scroll the text         Alt+Home/Alt+End  (default accelerators) top, bottom
//   Alt+1..Alt+9, Alt+0  windows 1-10        Alt+Left/Right, Ctrl+P/Ctrl+N  previous, next window
//   Alt+Q..Alt+P     windows 11-20 (the row under the digits)
//   Alt+J            go to a window by its number (asks for it)
//   Alt+A            the window with the most urgent unseen activity
//   Alt+S            the menu of the five user statuses (also "/status"; "/status away" applies one)
//   Ctrl+L           redraw (default accelerator)
//   F6, Shift+F6     the active window's "WindowDoubleClick", "WindowMiddleDoubleClick" occasions
// The mouse: the wheel scrolls the text; a double click of the left or middle button in the text is
// the active window's "WindowDoubleClick" or "WindowMiddleDoubleClick" occasion (its special-event
// script runs with the window's name). The terminal reports the mouse to the program, so selecting
// text with the mouse needs Shift held in most terminals.
//   Alt+N            the nick list of a channel window takes the keys: Up, Down, PageUp, PageDown,
//                    Home, End move in it, Space selects or deselects a nick, Enter "double-clicks"
//                    it (the NickLeftDoubleClick occasion), Esc or Tab go back to the input line
// The mouse (where the terminal reports it): a click in the nick list selects a nick, Ctrl+click
// adds it to the selection or takes it out, a double-click raises NickLeftDoubleClick; the wheel
// scrolls the text. Hold Shift to select text with the mouse as usual.
//   F4               the server list (also "/connect"; default accelerator)
// A paste (bracketed paste) of several lines runs each complete line; an unfinished last line stays
// in the input line. More than five lines are sent only when the question that names their count
// and the window is answered (Enter sends, Esc cancels). Every key is an entry of the keymap (ui/accelerators.h): keys bound in the
// accelerator tables come first, then these.
// Keys of the dialogs:
//   a question       y, n; Enter the highlighted answer; Esc no; Tab, Left, Right switch the answer
//   a text prompt    Enter, Esc; Left, Right, Home, End, Backspace, Delete (with any modifier),
//                    Ctrl+A, Ctrl+E, Ctrl+K, Ctrl+U, Ctrl+W. The text offered shows reversed: the
//                    first character typed (or a paste) replaces it, any other key keeps it. A
//                    prompt that opens by itself while a line is being typed (the nick-in-use
//                    prompt) leaves the keys to that line until the typing pauses.
//   a message, view  Up, Down, PageUp, PageDown (also Space), Home, End; Enter, Esc or q close it
//   a menu           1..5 pick an entry; Up, Down (Tab) move, Enter picks; Esc or q close it
//   the server list  Up, Down, PageUp, PageDown, Home, End pick a record (Left, Right: the previous,
//                    next group); Enter connects it; Tab edits its fields (Tab, Shift+Tab, Up, Down
//                    move between them, then to the buttons; Space toggles a box, Left, Right change
//                    a choice); Ctrl+S saves; Esc leaves the fields (their changes undone), then
//                    closes the page; Insert (or n) adds a record, Delete (or d) removes one; F1
//                    lists the keys; F4 (or /connect) opens the page
//   a page           (the preferences, the editors, the lists; ui/page_state.h) the records on the
//                    left, the fields of the selected one on the right, the buttons below (Save, New,
//                    Delete, the page's own, Close). Tab, Shift+Tab go list -> fields -> buttons;
//                    Up, Down, PageUp, PageDown, Home, End move in the place in focus; in the list
//                    Enter goes to the fields, Insert adds a record, Delete removes one (asked
//                    first); in the fields Space toggles a flag, Left, Right change a choice or a
//                    colour (the sixteen of the palette), the text keys edit a text (typed at once
//                    into a field just entered, a character replaces it), Enter saves (on a long
//                    text it opens the editor); Ctrl+S saves; Esc undoes the edits, then closes the
//                    page (asking first when edits would be lost); F1 lists the keys
//   the debugger     F1 help, F2 list, F3 global list, F8 step, F9 exit, F11 die; Enter sends the
//                    line; Up, Down, PageUp, PageDown scroll; Esc closes it; the other keys edit
//                    the line as in a text prompt
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"

namespace vanta::ui {

// Runs a line typed in a window: the window number (-1 when there is none), the line without its
// line end, and whether the say-literally key was used. Called on the user-interface thread.
using InputHandler = std::function<void(int window, std::string_view line, bool literally)>;
// The handler every terminal front end uses; an empty function restores the built-in one.
void SetInputHandler(InputHandler handler);
// The built-in handler: "/quit" ends the loop, other "/" lines go raw to the window's server, plain
// text is ignored.
void BasicInputLine(int window, std::string_view line, bool literally);

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  const char* term = nullptr;  // terminal type; nullptr: $TERM
  bool smart_scroll = true;    // keep a view where the user scrolled it
  bool signals = true;         // handle SIGWINCH and restore the terminal on crash signals
};

// True when both descriptors are terminals (the default front end then is this one).
bool TerminalAvailable(int in_fd = 0, int out_fd = 1);

// Whether a keymap command ("@redraw") names one of the terminal's actions (ui/accelerators.h).
bool IsTerminalAction(std::string_view command);

class Terminal final : public core::FrontEnd {
 public:
  // Opens the screen at once; ok() is false when the terminal could not be set up.
  explicit Terminal(const TerminalOptions& options);
  ~Terminal() override;
  bool ok() const;

  // Bytes as if typed (tests and tools); the input descriptor feeds the same path.
  void Feed(std::string_view bytes);
  // Draws what changed since the last call; full=true draws everything again.
  void Render(bool full = false);
  // Rows the active window's view is scrolled up from its end.
  std::size_t ScrolledBack() const;
  // Screens drawn so far. Keys draw at once; text arriving draws at most one frame every 20 ms,
  // and text arriving in a window not shown only draws when its activity on the window list changes.
  uint64_t Frames() const;
  // The rows of the text region as last drawn, trailing blanks removed (tests).
  std::vector<std::string> TextRows() const;

  bool CreateWindow(const core::WindowInfo&) override;
  void DestroyWindow(const core::WindowInfo&) override;
  void RenameWindow(const core::WindowInfo&) override;
  void ActivateWindow(const core::WindowInfo&) override;
  void WindowListChanged() override;
  void SetConnectionState(const core::WindowInfo&, core::ConnectionState) override;
  void LineAppended(const core::WindowInfo&, std::string_view plain, uint32_t colour) override;
  bool InForeground() const override { return true; }
  // The keymap's keys for "/help" (ui/key_help.h).
  std::vector<KeyHelpLine> KeysForHelp() const override;
  bool FocusInWindow(const core::WindowInfo&) const override;
  bool TextViewHasFocus(const core::WindowInfo&) const override { return false; }
  bool SmartScroll() const override;
  void ActivityChanged(const core::WindowInfo&, int indicator) override;
  void NickListChanged(const core::WindowInfo&) override;
  void TitleChanged(const core::WindowInfo&) override;
  bool InputLineHasText(const core::WindowInfo&) const override;
  // The input line holds one line: the lines before the last go into the window's input history
  // (Up brings them back), the last one is left in the input line with the cursor at its end.
  void SetInputText(const core::WindowInfo&, std::string_view text) override;
  // The selection of a channel window's nick list pane (ui/nick_pane.h).
  std::optional<std::string> SelectedNick(const core::WindowInfo&, bool deselect) override;
  void Beep() override;
  void TrayNotify(std::string_view title, std::string_view text, int seconds) override;
  bool AskYesNo(std::string_view title, std::string_view text, bool default_answer) override;
  void MessageBox(std::string_view title, std::string_view text) override;
  bool AskTrustCertificate(const core::WindowInfo& server, std::string_view text) override;
  std::optional<std::string> AskText(std::string_view title, std::string_view prompt, std::string_view initial,
                                     bool password) override;
  std::optional<std::string> AskTextTimed(std::string_view title, std::string_view prompt, std::string_view initial,
                                          int timeout_ms) override;
  bool OpenResultView(const core::WindowInfo& server, ResultView view) override;
  // The server list's connect page (ui/terminal_server_list.cpp).
  void OpenServerList() override;
  // A page the user edits (core/page.h): a full-screen overlay (ui/terminal_page.cpp).
  bool OpenPage(std::shared_ptr<core::PageModel> page) override;
  // The page's data changed (replies of its server came): the page reads its records again, unless
  // the user is in the middle of editing the fields.
  void PageChanged(const core::PageModel& page) override;
  // The debugger console: an overlay with the output above and its own input line below.
  bool HasDebugConsole() const override;
  bool DebugConsoleOpen(std::string_view title) override;
  void DebugConsolePrint(std::string_view text) override;
  void DebugConsoleClose() override;
  void ResultViewClear(const core::WindowInfo& server, ResultView view) override;
  void ResultViewAddRow(const core::WindowInfo& server, ResultView view, const std::vector<std::string>& columns) override;
  void ResultViewSetLastRow(const core::WindowInfo& server, ResultView view, int column, std::string_view text) override;
  void ResultViewSetTitle(const core::WindowInfo& server, ResultView view, std::string_view title) override;
  void ResultViewWhois(const core::WindowInfo& server, const WhoisFields& whois) override;
  // User statuses: a menu overlay; tray mode 1 keeps the terminal quiet (no beeps) and shows the
  // status in red, tray mode 2 shows it in yellow with a notice of the time it was set.
  void UserStatusChanged(int status, int tray_mode) override;
  bool OpenStatusMenu(const core::WindowInfo& window) override;
  // A text of many lines: in the user's editor ($VISUAL, then $EDITOR) with the screen ended and
  // restored, or in the built-in editor overlay when neither is set (ui/terminal_edit_text.cpp).
  std::optional<std::string> EditText(std::string_view title, std::string_view text) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The terminal front end, or nullptr when the terminal cannot be used.
std::unique_ptr<core::FrontEnd> MakeTerminal(const TerminalOptions& options = {});

}  // namespace vanta::ui
