// The terminal front end's state and its parts, shared by the files that make it up:
//   ui/terminal.cpp          set-up and restore, layout, scheduling of frames, input, the window
//                            operations of the front end
//   ui/terminal_draw.cpp     drawing of the regions (title, text, nick list, window list, input line)
//   ui/terminal_dialogs.cpp  the dialogs and overlays: prompts, questions (the certificate question
//                            among them), messages, result views and the script debugger's console
//   ui/terminal_server_list.cpp  the server list's connect page, an overlay with keys of its own
//   ui/terminal_page.cpp     the overlay of any page the user edits (core/page.h, ui/page_state.h),
//                            and the pieces of a page the connect page shares: a text field, the
//                            row of buttons, the status line
//   ui/terminal_keys.cpp     the keys: each key is looked up in the keymap (ui/accelerators.h) and
//                            runs a named action
//   ui/terminal_signals.cpp  resize and crash signals, and the terminal modes they restore
//   ui/terminal_status.cpp   the status line, the menu of the user statuses, going to a window by
//                            its number or to the next one with activity
//   ui/terminal_nicks.cpp    the nick list pane's keys, its selection, and the mouse
// Everything here runs on the user-interface thread.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/text_view.h"
#include "platform/ui_loop.h"
#include "ui/accelerators.h"
#include "ui/completion.h"
#include "ui/key_decoder.h"
#include "ui/line_editor.h"
#include "ui/nick_pane.h"
#include "ui/page_state.h"
#include "ui/term_colour.h"
#include "ui/term_view.h"
#include "ui/text_area.h"
#include "ui/terminal.h"
#include "ui/typing_guard.h"

namespace vanta::ui {

inline constexpr int kNoticeTimer = 0x7E01;  // main-window timer of the status-line notice
inline constexpr int kEscapeTimer = 0x7E02;  // flushes a lone ESC
inline constexpr int kFrameTimer = 0x7E04;   // the next frame of text output
// Mouse reporting: button presses and releases (no motion) in the SGR form. While it is on, the
// terminal's own selection usually needs Shift held.
inline constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1006h";
inline constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1000l";
// Two presses of a button at most this far apart, on the same row and at most a column apart, are
// a double click.
inline constexpr uint32_t kDoubleClickMs = 500;
inline constexpr int kStatusTimer = 0x7E08;  // looks whether the status line changed (clock, lag)
// Text arriving draws at most this often (a flood must not draw once per line); keys draw at once.
inline constexpr uint32_t kFrameMs = 20;
// A paste of more complete lines than this asks before they are sent.
inline constexpr std::size_t kPasteAskLines = 5;

// Runs a line typed in a window through the input handler (SetInputHandler).
void RunInput(int window, std::string_view line, bool literally);
// Raises the active window's double-click occasion ("WindowDoubleClick", or with `middle`
// "WindowMiddleDoubleClick") with the window's name as its argument string.
void RaiseDoubleClick(bool middle);

struct Terminal::Impl : std::enable_shared_from_this<Terminal::Impl> {
  TerminalOptions opts;
  bool open = false;
  SCREEN* screen = nullptr;
  FILE* out_file = nullptr;
  FILE* in_file = nullptr;
  bool watching = false;
  bool signals_installed = false;

  ColourDepth depth = ColourDepth::k8;
  bool colours = false;
  std::map<std::pair<int, int>, int> pairs;

  int rows = 0, cols = 0;
  Layout layout;
  int nick_width = 0;
  WINDOW* w_title = nullptr;
  WINDOW* w_text = nullptr;
  WINDOW* w_sep = nullptr;
  WINDOW* w_nicks = nullptr;
  WINDOW* w_list = nullptr;
  WINDOW* w_input = nullptr;
  WINDOW* w_status = nullptr;
  std::string status_shown;  // the status line as last drawn
  std::string status_notice;  // the notice a status shown the second way put up ("" none)

  struct WinState {
    LineEditor editor;
    InputHistory history;
    WrappedView wrapped;
    std::size_t back = 0;  // rows scrolled up from the end
    std::size_t rows_seen = 0;
    uint64_t scroll_seen = 0;
    NickPane nicks;  // channel windows: the nick list's cursor and selection
  };
  std::unordered_map<uint64_t, WinState> windows;  // by stable id
  WinState no_window;                               // the input line while no window exists
  NickCompleter completer;
  Accelerators accel;

  KeyDecoder decoder;
  std::deque<InputEvent> queue;
  bool input_closed = false;
  // When a key last went to an input line (the timed prompts' TypingGuard).
  std::optional<uint32_t> last_line_key;

  // What needs drawing.
  bool d_title = true, d_text = true, d_nicks = true, d_list = true, d_input = true;
  bool render_posted = false;
  bool frame_pending = false;  // kFrameTimer is set
  uint32_t last_render = 0;
  uint64_t frames = 0;
  // What the window list shows: each window's activity (by stable id) and the scrolled-back rows.
  std::unordered_map<uint64_t, int> shown_activity;
  std::size_t shown_back = 0;

  bool nick_focus = false;  // the active channel window's nick list has the keyboard focus

  std::string notice;
  int cursor_visibility = -1;
  std::vector<WrappedView::RowRef> page_rows;  // scratch of DrawText
  std::vector<WrappedView::Piece> pieces;

  // A dialog over the screen. Modal ones (questions, prompts, messages) are shown by RunModal,
  // which serves the loop until they are answered; the others (result views, the debugger
  // console) stay until closed.
  struct Overlay {
    enum Kind { kYesNo, kText, kMessage, kView, kConsole, kMenu, kServerList, kTextArea, kPage } kind = kMessage;
    std::string title;
    std::string prompt;  // yes/no and message: the text; text prompts: the prompt
    bool password = false;
    bool yes = false;    // yes/no: the highlighted answer
    LineEditor edit;
    std::size_t top = 0;  // first line shown (messages, views)
    bool done = false;
    bool accepted = false;
    bool modal = true;
    // Result views.
    uint64_t server_id = 0;
    int view = -1;
    std::vector<std::string> lines;  // also the debugger console's output
    bool follow = true;              // the console shows its last lines
    // Menus: the entry highlighted in `lines`. Overlays that are not modal run this when they are
    // answered (Enter): a menu's choice, a prompt's text.
    std::size_t selected = 0;
    std::function<void(Overlay&)> on_accept;
    // A prompt that opened by itself: keys of the typing going on when it opened stay with the
    // input line.
    TypingGuard guard;
    std::shared_ptr<struct ServerListPage> server_list;  // the connect page (ui/terminal_server_list.cpp)
    std::shared_ptr<TextArea> area;  // the built-in editor of a text of many lines
    std::shared_ptr<PageState> page;                     // a page (ui/terminal_page.cpp)
  };
  std::vector<std::shared_ptr<Overlay>> overlays;  // the last one is on top
  // The dialog under which the key being handled goes to the input line (nullptr: none).
  const Overlay* keys_to_line_under = nullptr;

  // ---- helpers (terminal.cpp) ----
  platform::UiLoop& loop() { return platform::UiLoop::Get(); }
  int Active() const;
  WinState& StateOf(int n);
  void InvalidateAll();
  void Schedule();
  // For text output: draws in the next frame, at most one frame every kFrameMs.
  void ScheduleFrame();
  // Text arrived in window w: its view changed, or only its activity on the window list.
  void OutputArrived(const core::WindowInfo& w, int indicator);

  // ---- set-up and restore (terminal.cpp) ----
  bool Open();
  void Close();
  void WriteRaw(std::string_view s);
  void Size();
  void Resize();
  // Recomputes the regions; windows are made again when a region changed.
  void Relayout(bool force);
  void Beep();

  // ---- input (terminal.cpp) ----
  void OnReadable();
  void Feed(std::string_view bytes);
  void Process();
  void Paste(std::string_view text);
  // Runs pasted lines in a window, the unfinished rest left in its input line.
  void SendPaste(int window, const std::vector<std::string>& lines, std::string_view rest);
  // A paste of more than kPasteAskLines lines: asks before sending them.
  void AskToSendPaste(int window, std::vector<std::string> lines, std::string rest);

  // ---- clicks in the text (terminal_mouse.cpp) ----
  // A press of a button in the text: a double click of the left or middle button raises
  // "WindowDoubleClick" or "WindowMiddleDoubleClick" in the active window.
  void TextClick(const MouseEvent& m);
  struct LastPress {
    int button = -1;
    int x = 0, y = 0;
    uint32_t at = 0;
  } last_press;

  // ---- drawing (terminal_draw.cpp) ----
  int Pair(int fg, int bg);
  attr_t Attrs(const output::CharFormat& f) const;
  // Puts the display text into w at the cursor, up to column `limit`; returns the column reached.
  // Combining marks join the character before them.
  int Put(WINDOW* w, std::string_view text, attr_t attrs, int pair, bool strike, int limit);
  void PutPlain(WINDOW* w, std::string_view text, attr_t attrs, int pair, int limit);
  void FillLine(WINDOW* w, int y, attr_t attrs, int pair);
  std::string TitleText(int a);
  void DrawTitle();
  void DrawText();
  void DrawNicks();
  void DrawList();
  void DrawInput();
  void Cursor(bool visible);
  void Render(bool full);

  // ---- dialogs and overlays (terminal_dialogs.cpp) ----
  // Wraps text for an overlay: line ends break lines, long lines wrap by display width.
  static std::vector<std::string> WrapText(std::string_view text, int width);
  void DrawOverlay(Overlay& o);
  std::shared_ptr<Overlay> FindConsole();
  void CloseOverlay(Overlay& o);
  // Shows a modal overlay and serves the loop until it is answered (or the input ends).
  void RunModal(const std::shared_ptr<Overlay>& o, int timeout_ms = -1);
  std::shared_ptr<Overlay> FindView(uint64_t server_id, int view);
  // Ends the overlay on top with an answer; one that is not modal closes at once.
  void Finish(Overlay& o, bool accepted);

  // ---- the nick list pane and the mouse (terminal_nicks.cpp) ----
  // The wheel scrolls the text, clicks in the text go to TextClick, clicks in the nick list select.
  // Gives the active channel window's nick list the keyboard focus; false when it has none on screen.
  bool FocusNickPane();
  // A key while the nick list has the focus; false when the key is for the input line after all
  // (the pane has let go of the focus then).
  bool NickPaneKey(const struct Key& k);
  void Mouse(const MouseEvent& m);
  // The entry under the pane's cursor was double-clicked (or Enter pressed on it).
  void ActivateNick(int window, std::string_view nick);
  // ---- the server list's connect page (terminal_server_list.cpp) ----
  void OpenServerList();
  void DrawServerList(Overlay& o);
  void ServerListKey(Overlay& o, const struct Key& k);
  void ServerListPaste(Overlay& o, std::string_view text);

  // ---- a text of many lines (terminal_edit_text.cpp) ----
  // While the user's editor has the terminal nothing draws, no key is read, a resize waits and a
  // prompt asked meanwhile is answered as cancelled; the loop keeps serving the other threads.
  bool suspended = false;
  std::optional<std::string> EditText(std::string_view title, std::string_view text);
  std::optional<std::string> EditInOverlay(std::string_view title, std::string_view text);
  void DrawTextArea(Overlay& o);
  void TextAreaKey(Overlay& o, const struct Key& k);
  // ---- pages (terminal_page.cpp) ----
  bool OpenPage(std::shared_ptr<core::PageModel> model);
  void DrawPage(Overlay& o);
  // A key on the page on top: the keymap's page commands (KeyContext::kPage).
  void PageKey(Overlay& o, const struct Key& k);
  void PagePaste(Overlay& o, std::string_view text);
  // The pieces pages share. A one-line text field at (y, x), `width` cells: the text with the
  // cursor kept in view, stars for a secret, reversed while typing would replace it. Returns the
  // cursor's column.
  int DrawFieldEditor(WINDOW* w, int y, int x, int width, const LineEditor& edit, bool secret, bool fresh);
  // A row of buttons "[ Save ] [ Close ]" from column x, `current` reversed (-1 none).
  void DrawButtonRow(WINDOW* w, int y, int x, int limit, const std::vector<std::string>& names, int current);
  // The status line of a page: dim help, or a message (bold red when it tells of a failure).
  void DrawPageStatus(WINDOW* w, int y, int x, int width, std::string_view text, bool error);
  // Asks on top of a page: a yes/no question, a line of text (nullopt: cancelled).
  bool ConfirmOnTop(const std::string& title, const std::string& text);
  std::optional<std::string> AskOnTop(const std::string& title, const std::string& prompt);

  // ---- keys (terminal_keys.cpp) ----
  // A key: the dialog on top has it, else the input line (the accelerator tables first).
  void Key(const struct Key& k);
  // A key for the active window's input line (the accelerator tables first), even under a dialog.
  void LineKey(const struct Key& k);
  // Runs the action a keymap command names ("@redraw"); false when it names none.
  bool RunAction(std::string_view command, const struct Key& k);
  // The line editor keys edit: a text prompt's or the debugger console's when one is on top, else
  // the active window's input line.
  LineEditor& Editing();
  // The overlay on top, nullptr when none.
  Overlay* Top() { return overlays.empty() ? nullptr : overlays.back().get(); }
  void Switch(int n);
  void Step(int delta);
  void Scroll(long rows_delta);
  int Page() const { return std::max(1, layout.text.h - 1); }
  void Submit(bool literally);
  void Complete();
  // Ends the program, asking first while a server is connected.
  void QuitAsking();

  // ---- the status line and its keys (terminal_status.cpp) ----
  void DrawStatus();
  // The status line's text now; marks the window list line for drawing when it changed.
  void CheckStatus();
  void StartStatusTimer();
  // The menu of the five statuses, applied in window `window`.
  void OpenStatusMenu(int window);
  void ApplyStatusKey(int place);  // 1..5: the status at that place, in the active window
  // A prompt for a window number to go to.
  void OpenJumpPrompt();
  // The next window with unseen activity, the most urgent first.
  void NextActivity();
};

}  // namespace vanta::ui
