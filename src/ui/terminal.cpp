/*
 * Drives the terminal front end on top of ncurses: it opens and restores the terminal, reads
 * keyboard bytes, passes typed lines to a replaceable handler, and answers the program's window
 * events by marking screen regions for redrawing. Input flows from OnReadable into Feed, where the
 * decoder turns bytes into events. Process then drains those events into Paste, Mouse or Key and
 * draws at once. Output events set the d_title, d_text, d_nicks, d_list and d_input flags. They
 * then call Schedule, which keeps one posted render at a time, or ScheduleFrame, which renders at
 * most once per kFrameMs. Every posted task and timer holds only a weak pointer to Impl, so one
 * that fires after the Terminal is gone does nothing.
 */
#include "ui/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "config/user_status.h"
#include "core/page.h"
#include "dispatch/dispatch_channels.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/ui_loop.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"
#include "ui/page_state.h"
#include "ui/term_text.h"
#include "ui/terminal_impl.h"
#include "ui/terminal_signals.h"

namespace vanta::ui {

// ---- the input handler ---------------------------------------------------------------------------

namespace {
// A function-local static, so the handler exists on first use and RunInput and SetInputHandler
// share the same slot.
InputHandler& HandlerSlot() {
  static InputHandler handler;
  return handler;
}
}  // namespace

void RunInput(int window, std::string_view line, bool literally) {
  if (HandlerSlot()) HandlerSlot()(window, line, literally);
  else BasicInputLine(window, line, literally);
}

void SetInputHandler(InputHandler handler) { HandlerSlot() = std::move(handler); }

// The fallback understands only slash lines of two or more characters that are not marked literal.
// "/quit", alone or followed by a space, ends the loop with code 0. Any other line is sent raw,
// without its slash, to the server owning the window: "/JOIN #x" becomes "JOIN #x\r\n". Window -1
// means the active window. If that window has no server, the server of window 0 is used, and if
// there is none the line goes nowhere.
void BasicInputLine(int window, std::string_view line, bool literally) {
  if (literally || line.size() < 2 || line[0] != '/') return;
  if (line == "/quit" || line.rfind("/quit ", 0) == 0) {
    platform::UiLoop::Get().Quit(0);
    return;
  }
  auto& table = sessions::WindowTable::Get();
  int server = table.OwningServer(window >= 0 ? window : table.Active());
  if (server < 0) server = table.Count() > 0 ? table.OwningServer(0) : -1;
  if (server < 0) return;
  std::string raw;
  // CR, LF and NUL are dropped so one typed line can never become several protocol lines.
  for (char c : line.substr(1))
    if (c != '\r' && c != '\n' && c != '\0') raw += c;
  sessions::Send(server, raw + "\r\n");
}

bool TerminalAvailable(int in_fd, int out_fd) { return isatty(in_fd) && isatty(out_fd); }

namespace {
// Ticks are 32-bit, so differences such as Now() - last_render stay right across a wrap thanks to
// unsigned arithmetic.
uint32_t Now() { return platform::Ticks(); }
}  // namespace

// ---- the front end: helpers -----------------------------------------------------------------------

int Terminal::Impl::Active() const {
  auto& t = sessions::WindowTable::Get();
  const int a = t.Active();
  return t.Valid(a) ? a : -1;
}

// State is keyed by the slot id, so it follows a window whose number changes, and it is created on
// first access. A number with no slot gets the shared no_window object instead.
Terminal::Impl::WinState& Terminal::Impl::StateOf(int n) {
  auto slot = sessions::WindowTable::Get().Slot(n);
  if (!slot) return no_window;
  return windows[slot->id];
}

void Terminal::Impl::InvalidateAll() {
  d_title = d_text = d_nicks = d_list = d_input = true;
  Schedule();
}

void Terminal::Impl::Schedule() {
  // render_posted allows only one pending posted render. It is cleared before Render runs, so a
  // change made during Render can post another.
  if (render_posted || !open) return;
  render_posted = true;
  std::weak_ptr<Impl> weak = weak_from_this();
  loop().Post([weak] {
    if (auto self = weak.lock()) {
      self->render_posted = false;
      self->Render(false);
    }
  });
}

// For text output: draws in the next frame, at most one frame every kFrameMs.
void Terminal::Impl::ScheduleFrame() {
  // If kFrameMs has already passed since the last render, the frame is posted at once. Otherwise a
  // timer waits for the rest: with the last render 5 ms ago, it waits kFrameMs - 5 ms.
  // frame_pending stops a second timer from being set.
  if (render_posted || frame_pending || !open) return;
  const uint32_t since = Now() - last_render;
  if (since >= kFrameMs) {
    Schedule();
    return;
  }
  frame_pending = true;
  std::weak_ptr<Impl> weak = weak_from_this();
  loop().SetTimer(platform::kMainWindowTarget, kFrameTimer, kFrameMs - since, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The timer is treated as one-shot: it is killed as soon as it fires.
    self->loop().KillTimer(platform::kMainWindowTarget, kFrameTimer);
    self->frame_pending = false;
    self->Render(false);
  });
}

// Text arrived in window w: its view changed, or only its activity on the window list.
void Terminal::Impl::OutputArrived(const core::WindowInfo& w, int indicator) {
  if (w.number == Active()) {
    d_text = true;
  } else {
    auto it = shown_activity.find(w.id);
    // A background window redraws the list only when its indicator differs from the one last
    // drawn, so a busy hidden channel does not cause a frame for every line.
    if (it != shown_activity.end() && it->second == indicator) return;
    d_list = true;
  }
  ScheduleFrame();
}

// ---- set-up and restore ----

bool Terminal::Impl::Open() {
  // The modes are saved first so that Close can put them back whatever Open reaches.
  terminal_signals::SaveModes(opts.in_fd, opts.out_fd);
  if (opts.signals) {
    std::weak_ptr<Impl> weak = weak_from_this();
    terminal_signals::Install([weak] {
      if (auto self = weak.lock()) self->Resize();
    });
    signals_installed = true;
  }
  // Duplicates of the descriptors back the FILE streams, so the fclose calls in Close do not close
  // the caller's in_fd and out_fd.
  const int out = dup(opts.out_fd);
  const int in = dup(opts.in_fd);
  if (out < 0 || in < 0) {
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    return false;
  }
  out_file = fdopen(out, "w");
  in_file = fdopen(in, "r");
  if (!out_file || !in_file) return false;
  screen = newterm(opts.term, out_file, in_file);
  if (!screen) return false;
  set_term(screen);
  // A terminal without cursor addressing (TERM=dumb and the like) cannot show the screen.
  char* cup = tigetstr(const_cast<char*>("cup"));
  // tigetstr returns null for a missing capability and (char*)-1 for a name that is not a string
  // capability.
  if (!cup || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    return false;
  }
  // Raw, unechoed input with keypad translation off passes every byte, control keys included, to
  // the decoder, which parses escape sequences itself.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  Cursor(true);
  if (has_colors()) {
    start_color();
    // use_default_colors lets colour -1 keep the terminal's own foreground and background.
    use_default_colors();
    colours = true;
    depth = DepthFromColours(COLORS);
  }
  // What restores the terminal from a signal handler, where ncurses cannot be called.
  std::string restore = std::string("\x1b[?2004l") + kMouseOff;
  // Each capability is added only when terminfo defines it; bracketed paste and mouse reporting
  // are always switched off.
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
    char* s = tigetstr(const_cast<char*>(cap));
    if (s && s != reinterpret_cast<char*>(-1)) restore += s;
  }
  restore += "\r\n";
  terminal_signals::SetRestoreSequence(restore);
  // Bracketed paste makes pasted text arrive as one kPaste event instead of as typed keys.
  WriteRaw("\x1b[?2004h");  // bracketed paste
  WriteRaw(kMouseOn);
  open = true;
  // The size must be known before Relayout creates the windows that the constructor's first Render
  // draws into.
  Size();
  Relayout(true);
  accel.Load();
  return true;
}

// Close handles whatever point Open reached: each resource is released only if it exists and then
// reset. The constructor calls Close after a failed Open, and the destructor calls it again.
void Terminal::Impl::Close() {
  if (watching) loop().Unwatch(opts.in_fd);
  watching = false;
  loop().KillTimer(platform::kMainWindowTarget, kNoticeTimer);
  loop().KillTimer(platform::kMainWindowTarget, kEscapeTimer);
  loop().KillTimer(platform::kMainWindowTarget, kFrameTimer);
  loop().KillTimer(platform::kMainWindowTarget, kStatusTimer);
  frame_pending = false;
  if (open) {
    // Paste and mouse reporting are switched off while ncurses still owns the screen, before
    // endwin.
    WriteRaw("\x1b[?2004l");
    WriteRaw(kMouseOff);
    for (WINDOW* w : {w_title, w_text, w_sep, w_nicks, w_list, w_input, w_status})
      if (w) delwin(w);
    endwin();
    open = false;
  }
  if (screen) delscreen(screen);
  screen = nullptr;
  if (out_file) fclose(out_file);
  if (in_file) fclose(in_file);
  out_file = in_file = nullptr;
  terminal_signals::RestoreModes(opts.in_fd);
  if (signals_installed) {
    terminal_signals::Uninstall();
    signals_installed = false;
  }
  terminal_signals::ClearRestoreSequence();
}

void Terminal::Impl::WriteRaw(std::string_view s) {
  // ncurses' buffered output is flushed first so the raw bytes reach the terminal after it, in
  // order.
  if (out_file) fflush(out_file);
  (void)platform::WriteAll(opts.out_fd, s);
}

void Terminal::Impl::Size() {
  winsize ws{};
  // The kernel's window size is used only when both dimensions are positive; otherwise LINES and
  // COLS keep the size ncurses already had.
  if (ioctl(opts.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resize_term(ws.ws_row, ws.ws_col);
  }
  rows = LINES;
  cols = COLS;
}

void Terminal::Impl::Resize() {
  if (!open || suspended) return;  // the editor that has the terminal handles it; the screen is redone after
  Size();
  Relayout(true);
  Render(true);
}

// Recomputes the regions; windows are made again when a region changed.
void Terminal::Impl::Relayout(bool force) {
  const int a = Active();
  int want = 0;
  // Only channel windows ask for a nick list. The width wanted is at least 8 cells, or more if the
  // widest entry plus one needs it. ComputeLayout then decides whether the list fits.
  if (a >= 0 && sessions::WindowTable::Get().Kind(a) == sessions::kChannelWindow) {
    // The widest entry as the list counts it (characters), and the entries that can be on screen
    // as the terminal draws them (wide characters take two cells); never a pass over the list.
    const auto part = dispatch::NickListView(a, 0, static_cast<std::size_t>(std::max(rows, 0)));
    want = std::max(8, part.widest + 1);
    for (const auto& e : part.entries) want = std::max(want, DisplayWidth(e) + 1);
  }
  Layout l = ComputeLayout(rows, cols, want, true);
  const bool same = l.title == layout.title && l.text == layout.text && l.nicks == layout.nicks &&
                    l.windows == layout.windows && l.input == layout.input && l.status == layout.status;
  // Windows are kept when every compared region is unchanged, unless forced or no input window
  // exists yet.
  if (same && !force && w_input) return;
  layout = l;
  for (WINDOW** w : {&w_title, &w_text, &w_sep, &w_nicks, &w_list, &w_input, &w_status}) {
    if (*w) delwin(*w);
    *w = nullptr;
  }
  // An empty region gets no window, which is why every window pointer may be null elsewhere.
  auto make = [](const Rect& r) -> WINDOW* {
    if (r.h <= 0 || r.w <= 0) return nullptr;
    return newwin(r.h, r.w, r.y, r.x);
  };
  w_title = make(layout.title);
  w_text = make(layout.text);
  w_sep = make(layout.separator);
  w_nicks = make(layout.nicks);
  w_list = make(layout.windows);
  w_input = make(layout.input);
  w_status = make(layout.status);
  // The old windows' contents are gone, so the next refresh repaints the whole screen.
  clearok(curscr, TRUE);
  d_title = d_text = d_nicks = d_list = d_input = true;
}

void Terminal::Impl::Beep() {
  if (open) beep();
}

// ---- input ----

void Terminal::Impl::OnReadable() {
  char buf[4096];
  const ssize_t n = read(opts.in_fd, buf, sizeof buf);
  // End of input or a real read error stops watching, marks every overlay done and quits the loop.
  // EINTR and EAGAIN simply wait for the next call.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    input_closed = true;
    loop().Unwatch(opts.in_fd);
    watching = false;
    for (auto& o : overlays) o->done = true;
    loop().Quit(0);
    return;
  }
  if (n > 0) Feed(std::string_view(buf, static_cast<std::size_t>(n)));
}

void Terminal::Impl::Feed(std::string_view bytes) {
  std::vector<InputEvent> events;
  decoder.Feed(bytes, events);
  for (auto& e : events) queue.push_back(std::move(e));
  // Bytes the decoder still holds, such as a lone Esc that may start a sequence, are flushed as
  // events if nothing else arrives within 30 ms.
  if (decoder.Pending()) {
    std::weak_ptr<Impl> weak = weak_from_this();
    loop().SetTimer(platform::kMainWindowTarget, kEscapeTimer, 30, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->loop().KillTimer(platform::kMainWindowTarget, kEscapeTimer);
      std::vector<InputEvent> rest;
      self->decoder.Flush(rest);
      for (auto& e : rest) self->queue.push_back(std::move(e));
      self->Process();
    });
  }
  Process();
}

void Terminal::Impl::Process() {
  bool any = false;
  while (!queue.empty()) {
    InputEvent e = std::move(queue.front());
    queue.pop_front();
    if (e.kind == InputEvent::kPaste) Paste(e.paste);
    else if (e.kind == InputEvent::kMouse) Mouse(e.mouse);
    else Key(e.key);
    any = true;
  }
  // Keys draw at once rather than in a later round of the loop, which a flood of output keeps busy.
  if (any) Render(false);
}

// NUL bytes are dropped. An overlay on top takes the paste, and text and console overlays keep
// only its first line. Otherwise the paste goes in at the cursor of the active input line. Take
// "ab|cd" with "X\nY" pasted: "abX" is sent and "Ycd" stays on the input line. Complete lines that
// are empty are dropped, and more than kPasteAskLines of them asks first.
void Terminal::Impl::Paste(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\0') clean += c;
  if (!overlays.empty() && !overlays.back()->guard.ToLine(Now())) {
    Overlay& o = *overlays.back();
    if (o.kind == Overlay::kServerList) ServerListPaste(o, clean);
    if (o.kind == Overlay::kTextArea && o.area && !o.area->Insert(clean)) Beep();
    if (o.kind == Overlay::kPage) PagePaste(o, clean);
    if (o.kind == Overlay::kText || o.kind == Overlay::kConsole) {
      const auto lines = SplitPasteLines(clean);
      o.edit.Insert(lines.front());
    }
    return;
  }
  completer.Reset();
  last_line_key = Now();
  const int a = Active();
  LineEditor& ed = StateOf(a).editor;
  const std::string before = ed.text().substr(0, ed.cursor());
  const std::string after = ed.text().substr(ed.cursor());
  auto lines = SplitPasteLines(before + clean + after);
  d_input = true;
  if (lines.size() == 1) {
    ed.Set(lines.front());
    // With a single line, the cursor goes to the end of the pasted text, not to the end of the
    // line.
    ed.SetCursor(before.size() + clean.size());
    return;
  }
  std::string rest = std::move(lines.back());
  lines.pop_back();
  std::erase_if(lines, [](const std::string& l) { return l.empty(); });
  if (lines.size() > kPasteAskLines) {
    AskToSendPaste(a, std::move(lines), std::move(rest));
    return;
  }
  SendPaste(a, lines, rest);
}

// The input line is set to the leftover text first. Then each complete line is added to history
// and run in order.
void Terminal::Impl::SendPaste(int window, const std::vector<std::string>& lines, std::string_view rest) {
  StateOf(window).editor.Set(rest);
  d_input = true;
  for (const std::string& line : lines) {
    StateOf(window).history.Add(line);
    RunInput(window, line, false);
  }
}

// Many lines pasted at once are more often a mistake (the wrong buffer, a log) than a message: they
// go only when the user says so. Until then the input line stays as it was.
void Terminal::Impl::AskToSendPaste(int window, std::vector<std::string> lines, std::string rest) {
  auto& table = sessions::WindowTable::Get();
  const auto slot = table.Slot(window);
  const uint64_t id = slot ? slot->id : 0;
  // With no slot the id is 0. On accept, FindById is skipped and the lines run for window -1,
  // which BasicInputLine treats as the active window.
  const std::string target = slot ? DisplayText(output::StripCodesSimple(slot->Name())) : "no window";
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kYesNo;
  o->modal = false;
  o->yes = true;
  o->title = "VantaIRC - paste";
  o->prompt = "Send " + std::to_string(lines.size()) + " pasted lines to " + target +
              "? Enter sends them, Esc cancels.";
  o->on_accept = [this, id, lines = std::move(lines), rest = std::move(rest)](Overlay& answer) {
    if (!answer.yes) return;
    // The window may have closed meanwhile: then nothing goes anywhere.
    const int n = id ? sessions::WindowTable::Get().FindById(id) : -1;
    if (id && n < 0) {
      Beep();
      return;
    }
    SendPaste(n, lines, rest);
  };
  overlays.push_back(o);
  InvalidateAll();
}

// ---- Terminal ------------------------------------------------------------------------------------

Terminal::Terminal(const TerminalOptions& options) : impl_(std::make_shared<Impl>()) {
  impl_->opts = options;
  if (!impl_->Open()) {
    impl_->Close();
    return;
  }
  std::weak_ptr<Impl> weak = impl_;
  platform::UiLoop::Get().Watch(options.in_fd, [weak] {
    if (auto self = weak.lock()) self->OnReadable();
  });
  impl_->watching = true;
  impl_->StartStatusTimer();
  impl_->Render(true);
}

Terminal::~Terminal() { impl_->Close(); }

bool Terminal::ok() const { return impl_->open; }
void Terminal::Feed(std::string_view bytes) { impl_->Feed(bytes); }
void Terminal::Render(bool full) { impl_->Render(full); }
std::size_t Terminal::ScrolledBack() const {
  const int a = impl_->Active();
  return a >= 0 ? impl_->StateOf(a).back : 0;
}

uint64_t Terminal::Frames() const { return impl_->frames; }

// Reads back what the text window holds, converting each wide character to UTF-8 and trimming
// trailing blanks. The buffer has one more slot than the width for the terminating null.
std::vector<std::string> Terminal::TextRows() const {
  std::vector<std::string> rows;
  WINDOW* w = impl_->w_text;
  if (!impl_->open || !w) return rows;
  const int width = getmaxx(w);
  std::vector<wchar_t> buf(static_cast<std::size_t>(width) + 1);
  for (int y = 0; y < getmaxy(w); ++y) {
    std::string row;
    if (mvwinnwstr(w, y, 0, buf.data(), width) != ERR)
      for (std::size_t i = 0; i < buf.size() && buf[i]; ++i) AppendUtf8(row, static_cast<char32_t>(buf[i]));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(std::move(row));
  }
  return rows;
}

bool Terminal::CreateWindow(const core::WindowInfo&) {
  impl_->d_list = true;
  impl_->Schedule();
  return true;
}

void Terminal::DestroyWindow(const core::WindowInfo& w) {
  // Per-window state and the last drawn activity go with the window's id.
  impl_->windows.erase(w.id);
  impl_->shown_activity.erase(w.id);
  impl_->InvalidateAll();
}

void Terminal::RenameWindow(const core::WindowInfo&) { impl_->InvalidateAll(); }

namespace {
// The window the user is looking at has nothing unseen: its new-text and mention marks go.
void ClearActivity(int window) {
  // The three counters are zeroed. notification_mode changes from 3 (notified) to 1 only if it is
  // 3 at that moment; other modes stay as they are.
  if (auto out = output::OutputOf(window)) {
    out->new_text.store(0);
    out->mention.store(0);
    out->attention.store(0);
    int notified = 3;
    out->notification_mode.compare_exchange_strong(notified, 1);
  }
}
}  // namespace

void Terminal::ActivateWindow(const core::WindowInfo& w) {
  ClearActivity(w.number);
  impl_->completer.Reset();
  impl_->nick_focus = false;
  impl_->InvalidateAll();
}

void Terminal::WindowListChanged() { impl_->InvalidateAll(); }
// A server's connection changes the marks of all its windows: title and window list.
void Terminal::SetConnectionState(const core::WindowInfo&, core::ConnectionState) { impl_->InvalidateAll(); }

void Terminal::LineAppended(const core::WindowInfo& w, std::string_view, uint32_t) {
  if (w.number == impl_->Active()) ClearActivity(w.number);  // shown as it arrives: never marked as unseen
  impl_->OutputArrived(w, output::ActivityIndicator(w.number));
}

bool Terminal::FocusInWindow(const core::WindowInfo& w) const { return w.number == impl_->Active(); }
bool Terminal::SmartScroll() const { return impl_->opts.smart_scroll; }

// Uses the same filter as OutputArrived: the list redraws only when the drawn indicator would
// change.
void Terminal::ActivityChanged(const core::WindowInfo& w, int indicator) {
  if (w.number == impl_->Active()) return;  // LineAppended clears it at once
  auto it = impl_->shown_activity.find(w.id);
  if (it != impl_->shown_activity.end() && it->second == indicator) return;
  impl_->d_list = true;
  impl_->ScheduleFrame();
}

void Terminal::NickListChanged(const core::WindowInfo& w) {
  if (w.number == impl_->Active()) {
    impl_->d_nicks = true;
    impl_->Schedule();
  }
}

void Terminal::TitleChanged(const core::WindowInfo&) {
  impl_->d_title = true;
  impl_->d_list = true;  // a channel joined or left is marked there too
  impl_->Schedule();
  // A channel's topic and modes and the own modes are what the channel and nick pages show.
  std::vector<std::shared_ptr<core::PageModel>> open_pages;
  // Each page overlay that has a model is refreshed through PageChanged.
  for (auto& o : impl_->overlays)
    if (o->kind == Impl::Overlay::kPage && o->page) open_pages.push_back(o->page->shared_model());
  for (const auto& page : open_pages) PageChanged(*page);
}

bool Terminal::InputLineHasText(const core::WindowInfo& w) const {
  auto it = impl_->windows.find(w.id);
  return it != impl_->windows.end() && !it->second.editor.text().empty();
}

// The text is split at CR, LF or CRLF. Every line but the last goes into history, and the last
// becomes the input line. "a\r\nb\nc" puts "a" and "b" in history and leaves "c". "a\n" leaves an
// empty input line.
void Terminal::SetInputText(const core::WindowInfo& w, std::string_view text) {
  if (w.number < 0) return;
  Impl::WinState& state = impl_->StateOf(w.number);
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(from, i - from));
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    from = i + 1;
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) state.history.Add(lines[i]);
  state.editor.Set(lines.empty() ? std::string_view() : lines.back());
  if (w.number == impl_->Active()) impl_->completer.Reset();
  impl_->d_input = true;
  impl_->Schedule();
}

void Terminal::Beep() {
  // A status shown the quiet way (tray mode 1, "busy") keeps the program from beeping.
  if (const auto status = config::CurrentStatus(); status && status->tray_mode == 1) return;
  impl_->Beep();
}

// The notice shows on the window list line until its timer clears it. Line ends become blanks, and
// any run of blanks, original ones included, folds to one. The time is clamped to 1–3600 seconds,
// so 0 gives 1000 ms and 7200 gives 3600000 ms.
void Terminal::TrayNotify(std::string_view title, std::string_view text, int seconds) {
  std::string notice(title);
  if (!notice.empty() && !text.empty()) notice += ": ";
  for (char c : text) notice += (c == '\r' || c == '\n') ? ' ' : c;
  // Line ends became blanks: fold runs of them.
  std::string folded;
  for (char c : notice)
    if (!(c == ' ' && !folded.empty() && folded.back() == ' ')) folded += c;
  impl_->notice = DisplayText(output::StripCodesSimple(folded));
  impl_->d_list = true;
  std::weak_ptr<Impl> weak = impl_;
  const uint32_t ms = static_cast<uint32_t>(std::clamp(seconds, 1, 3600)) * 1000u;
  platform::UiLoop::Get().SetTimer(platform::kMainWindowTarget, kNoticeTimer, ms, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loop().KillTimer(platform::kMainWindowTarget, kNoticeTimer);
    self->notice.clear();
    self->d_list = true;
    self->Schedule();
  });
  impl_->Schedule();
}

std::unique_ptr<core::FrontEnd> MakeTerminal(const TerminalOptions& options) {
  auto t = std::make_unique<Terminal>(options);
  if (!t->ok()) return nullptr;
  return t;
}

}  // namespace vanta::ui
