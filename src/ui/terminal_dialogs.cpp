// The terminal's dialogs and overlays: yes/no questions (the certificate question is one),
// text and password prompts, messages, the result views and the script debugger's console. Their
// keys are in the keymap (ui/accelerators.h) and their actions in ui/terminal_keys.cpp.
#include <algorithm>

#include "dispatch/result_views.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "sessions/window_table.h"
#include "ui/term_text.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

namespace {
// Ticks of the platform clock. RunModal's timeout and the typing guard both measure time as a
// difference from an earlier tick, so a wrap of the counter between the two readings does not
// break them.
uint32_t Now() { return platform::Ticks(); }
}  // namespace

// ---- the overlays ----

// Wraps text for an overlay: line ends break lines, long lines wrap by display width.
std::vector<std::string> Terminal::Impl::WrapText(std::string_view text, int width) {
  // Each line from SplitPasteLines is split at the glyph indices that WrapGlyphs returns. Those
  // indices are turned into byte offsets, so a row never ends inside a multi-byte character.
  std::vector<std::string> out;
  for (const std::string& line : SplitPasteLines(text)) {
    const auto glyphs = DecodeGlyphs(line);
    const auto starts = WrapGlyphs(glyphs, width);
    for (std::size_t k = 0; k < starts.size(); ++k) {
      // A start at or past the last glyph, as for an empty line, maps to the end of the line, so
      // that line still gives one empty row.
      const std::size_t b = starts[k] < glyphs.size() ? glyphs[starts[k]].offset : line.size();
      const std::size_t e = k + 1 < starts.size() ? glyphs[starts[k + 1]].offset : line.size();
      out.push_back(line.substr(b, e - b));
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The server list, text areas and pages have their own drawing. Every other kind is a box centred
// on the screen, made again on each frame.
void Terminal::Impl::DrawOverlay(Overlay& o) {
  if (o.kind == Overlay::kServerList) {
    DrawServerList(o);
    return;
  }
  if (o.kind == Overlay::kTextArea) {
    DrawTextArea(o);
    return;
  }
  if (o.kind == Overlay::kPage) {
    DrawPage(o);
    return;
  }
  const bool listing = o.kind == Overlay::kView || o.kind == Overlay::kConsole;
  // Views and the console take nearly the full width; the other boxes are at most 70 columns wide.
  // With 100 columns a question is 70 wide with 66 columns inside, and a view is 96 wide.
  const int bw = std::max(10, std::min(cols - 2, listing ? cols - 4 : 70));
  const int inner = bw - 4;
  const bool menu = o.kind == Overlay::kMenu;
  // Lists and menus keep one entry per row, cut to the inner width. Questions, prompts and
  // messages wrap their prompt text instead.
  std::vector<std::string> body = listing || menu ? o.lines : WrapText(o.prompt, inner);
  if (listing || menu) {
    std::vector<std::string> wrapped;
    for (const auto& l : body) wrapped.push_back(FitWidth(l, inner));
    body.swap(wrapped);
  }
  const int max_body = std::max(1, rows - 6);
  // The debugger console keeps nine tenths of the screen for its output, whatever it holds.
  const int body_h = o.kind == Overlay::kConsole
                         ? std::max(1, std::min(max_body, rows * 9 / 10 - 3))
                         : std::min<int>(std::max<int>(1, static_cast<int>(body.size())),
                                         o.kind == Overlay::kView ? max_body : std::min(max_body, 12));
  // While following, the console shows its last page. For example, 50 lines in 33 rows gives top
  // 17.
  if (o.kind == Overlay::kConsole && o.follow)
    o.top = body.size() > static_cast<std::size_t>(body_h) ? body.size() - body_h : 0;
  // Kinds with an answer row (the buttons or the edited text) need one more row. Below the body
  // that makes a blank row and then the answer row, above the bottom border.
  const int extra = (o.kind == Overlay::kText || o.kind == Overlay::kYesNo || o.kind == Overlay::kConsole) ? 2 : 1;
  const int bh = std::min(rows, body_h + 2 + extra);
  const int y0 = std::max(0, (rows - bh) / 2), x0 = std::max(0, (cols - bw) / 2);
  // The window is deleted at the end of this call. Its cells stay in the virtual screen for the
  // doupdate in Render to send.
  WINDOW* w = newwin(bh, bw, y0, x0);
  if (!w) return;
  werase(w);
  box(w, 0, 0);
  wmove(w, 0, 2);
  PutPlain(w, " " + FitWidth(o.title, bw - 6) + " ", A_BOLD, 0, bw - 2);
  // max_top is the last top that still fills the body. top is clamped to it after the menu has
  // moved top to follow its highlighted entry.
  const std::size_t max_top = body.size() > static_cast<std::size_t>(body_h) ? body.size() - body_h : 0;
  if (menu) {  // the highlighted entry stays in view
    if (o.selected < o.top) o.top = o.selected;
    if (o.selected >= o.top + static_cast<std::size_t>(body_h)) o.top = o.selected + 1 - body_h;
  }
  if (o.top > max_top) o.top = max_top;
  for (int i = 0; i < body_h && o.top + i < body.size(); ++i) {
    wmove(w, 1 + i, 2);
    const bool highlighted = menu && o.top + i == o.selected;
    PutPlain(w, body[o.top + i], highlighted ? A_REVERSE : A_NORMAL, 0, bw - 2);
  }
  int cy = -1, cx = -1;
  // This is the row just above the bottom border, where the buttons or the edited text go.
  const int last = bh - 2;
  if (o.kind == Overlay::kYesNo) {
    wmove(w, last, 2);
    // The buttons sit at fixed columns 2 and 12, and the key hint at column 21. The highlighted
    // answer is reversed.
    PutPlain(w, "[ Yes ]", o.yes ? A_REVERSE : A_NORMAL, 0, bw - 2);
    wmove(w, last, 12);
    PutPlain(w, "[ No ]", o.yes ? A_NORMAL : A_REVERSE, 0, bw - 2);
    wmove(w, last, 21);
    PutPlain(w, "y/n, Enter, Esc", A_DIM, 0, bw - 2);
  } else if (o.kind == Overlay::kText || o.kind == Overlay::kConsole) {
    wmove(w, last, 2);
    // A password shows one '*' per decoded character, so its length is visible but not its
    // characters.
    std::string shown = o.password ? std::string(DecodeGlyphs(o.edit.text()).size(), '*') : o.edit.text();
    LineEditor view;
    view.Set(shown);
    // The shown asterisks are one byte each. For a password the cursor is therefore moved from a
    // byte offset to a count of the characters before it.
    const std::size_t chars_before = DecodeGlyphs(std::string_view(o.edit.text()).substr(0, o.edit.cursor())).size();
    if (o.password) view.SetCursor(chars_before);
    else view.SetCursor(o.edit.cursor());
    // VisibleStart picks the first byte shown so that the cursor stays inside the inner width.
    const std::size_t start = view.VisibleStart(inner);
    // An offered text shows reversed: typing replaces it.
    Put(w, std::string_view(view.text()).substr(start), o.edit.offered() ? A_REVERSE : A_UNDERLINE, 0, false,
        bw - 2);
    // While the guard holds keys for the typed line, a hint on the bottom border says so.
    if (o.guard.Holding(Now())) {
      wmove(w, bh - 1, 2);
      PutPlain(w, " typing goes to the input line; pause to answer here ", A_DIM, 0, bw - 2);
    }
    cy = last;
    cx = 2 + DisplayWidth(std::string_view(view.text()).substr(start, view.cursor() - start));
  } else if (max_top > 0) {
    // For scrollable views, menus and messages, the position "top+1/total" appears on the bottom
    // border.
    wmove(w, bh - 1, bw - 12);
    PutPlain(w, " " + std::to_string(o.top + 1) + "/" + std::to_string(body.size()) + " ", A_DIM, 0, bw - 1);
  }
  if (cy >= 0) wmove(w, cy, std::min(cx, bw - 2));
  // When several overlays are drawn, the last one decides whether the cursor is visible.
  Cursor(cy >= 0);
  wnoutrefresh(w);
  delwin(w);
}

// A second console is refused by DebugConsoleOpen, so the first match is the only one.
std::shared_ptr<Terminal::Impl::Overlay> Terminal::Impl::FindConsole() {
  for (auto& o : overlays)
    if (o->kind == Overlay::kConsole) return o;
  return nullptr;
}

void Terminal::Impl::CloseOverlay(Overlay& o) {
  for (auto it = overlays.begin(); it != overlays.end(); ++it)
    if (it->get() == &o) {
      // A copy of the shared pointer keeps the overlay alive after it is erased from the list.
      auto keep = *it;  // o stays valid until this function returns
      overlays.erase(it);
      // Closing a result view tells dispatch to close that view for its server, but only while the
      // server's window still exists.
      if (keep->kind == Overlay::kView && keep->view >= 0) {
        const int server = sessions::WindowTable::Get().FindById(keep->server_id);
        if (server >= 0) dispatch::CloseView(server, static_cast<ResultView>(keep->view));
      }
      break;
    }
  // The area the overlay covered is drawn again in full.
  clearok(curscr, TRUE);
  InvalidateAll();
}

// Shows a modal overlay and serves the loop until it is answered (or the input ends).
void Terminal::Impl::RunModal(const std::shared_ptr<Overlay>& o, int timeout_ms) {
  // If the dialog cannot be shown, this returns at once with o->done false, and callers then use
  // their default answer.
  if (!open || input_closed || suspended) return;
  if (!watching) {
    // The input descriptor is watched once, so keys arrive while this nested loop runs. The weak
    // pointer makes the callback do nothing after Impl is gone.
    std::weak_ptr<Impl> weak = weak_from_this();
    loop().Watch(opts.in_fd, [weak] {
      if (auto self = weak.lock()) self->OnReadable();
    });
    watching = true;
  }
  overlays.push_back(o);
  Render(false);
  const uint32_t start = Now();
  while (!o->done && open && !input_closed) {
    loop().RunOnce(50);
    // The unsigned difference copes with a wrap of the clock: a start of 0xFFFFFFF0 and a now of
    // 0x10 give 32 ms.
    if (timeout_ms >= 0 && static_cast<int32_t>(Now() - start) >= timeout_ms) break;
    if (!o->done) Render(false);
  }
  // The modal overlay is removed here whether it was answered or not, because Finish leaves modal
  // overlays in the list.
  for (auto it = overlays.begin(); it != overlays.end(); ++it)
    if (*it == o) {
      overlays.erase(it);
      break;
    }
  if (open) {
    clearok(curscr, TRUE);
    InvalidateAll();
    Render(false);
  }
}

// OpenResultView reuses an existing view, so each server id and view number has at most one
// overlay.
std::shared_ptr<Terminal::Impl::Overlay> Terminal::Impl::FindView(uint64_t server_id, int view) {
  for (auto& o : overlays)
    if (o->kind == Overlay::kView && o->server_id == server_id && o->view == view) return o;
  return nullptr;
}

void Terminal::Impl::Finish(Overlay& o, bool accepted) {
  o.accepted = accepted;
  o.done = true;
  // Modal overlays are only marked; RunModal sees done and removes them.
  if (o.modal) return;
  std::shared_ptr<Overlay> keep;  // o stays valid for its answer after it is closed
  for (auto& each : overlays)
    if (each.get() == &o) keep = each;
  CloseOverlay(o);
  // The answer callback runs after the overlay has closed, with keep holding the overlay for it.
  if (accepted && keep && keep->on_accept) keep->on_accept(*keep);
}

// ---- the dialogs of the front end ----

bool Terminal::AskYesNo(std::string_view title, std::string_view text, bool default_answer) {
  auto o = std::make_shared<Impl::Overlay>();
  o->kind = Impl::Overlay::kYesNo;
  o->title = title;
  o->prompt = text;
  o->yes = default_answer;
  impl_->RunModal(o);
  if (!o->done) return default_answer;
  // The result is yes only when the dialog was accepted with Yes highlighted.
  return o->accepted && o->yes;
}

// The default answer is no, so when the question cannot be shown the certificate is refused.
bool Terminal::AskTrustCertificate(const core::WindowInfo& server, std::string_view text) {
  // The text carries a host name as typed and a reason from the secure transport library.
  return AskYesNo("VantaIRC - " + DisplayText(output::StripCodesSimple(server.name)),
                  DisplayText(output::StripCodesSimple(text)), false);
}

void Terminal::MessageBox(std::string_view title, std::string_view text) {
  auto o = std::make_shared<Impl::Overlay>();
  o->kind = Impl::Overlay::kMessage;
  o->title = title;
  // Line ends break the message's lines; other control bytes are shown as symbols.
  for (const std::string& line : SplitPasteLines(output::StripCodesSimple(text))) {
    if (!o->prompt.empty()) o->prompt += '\n';
    o->prompt += DisplayText(line);
  }
  impl_->RunModal(o);
}

// The initial text is offered: the first character typed replaces it. Both a cancel and a dialog
// that could not be shown give nullopt.
std::optional<std::string> Terminal::AskText(std::string_view title, std::string_view prompt,
                                             std::string_view initial, bool password) {
  auto o = std::make_shared<Impl::Overlay>();
  o->kind = Impl::Overlay::kText;
  o->title = title;
  o->prompt = prompt;
  o->password = password;
  o->edit.Offer(initial);
  impl_->RunModal(o);
  if (!o->done || !o->accepted) return std::nullopt;
  return o->edit.text();
}

std::optional<std::string> Terminal::AskTextTimed(std::string_view title, std::string_view prompt,
                                                  std::string_view initial, int timeout_ms) {
  auto o = std::make_shared<Impl::Overlay>();
  o->kind = Impl::Overlay::kText;
  o->title = title;
  o->prompt = prompt;
  o->edit.Offer(initial);
  // The prompt opens by itself, maybe while the user is typing a line: what they go on typing
  // belongs to that line until they pause (TypingGuard).
  o->guard.Opened(Now(), impl_->last_line_key);
  // A negative timeout becomes 0. That ends the wait after the first 50 ms turn of the loop, where
  // -1 would mean no limit in RunModal.
  impl_->RunModal(o, std::max(0, timeout_ms));
  if (!o->done || !o->accepted) return std::nullopt;
  return o->edit.text();
}

namespace {
// A value outside the listed views gives an empty title.
const char* ViewTitle(core::FrontEnd::ResultView v) {
  switch (v) {
    case core::FrontEnd::ResultView::Whois: return "Whois";
    case core::FrontEnd::ResultView::Silence: return "Silence list";
    case core::FrontEnd::ResultView::Links: return "Links";
    case core::FrontEnd::ResultView::Access: return "Access list";
    case core::FrontEnd::ResultView::Property: return "Properties";
    case core::FrontEnd::ResultView::Ban: return "Ban list";
    case core::FrontEnd::ResultView::ChannelList: return "Channels";
    case core::FrontEnd::ResultView::Who: return "Who";
  }
  return "";
}

// Columns are joined with two spaces after their codes are stripped: {"#a","12","topic"} gives "#a
// 12  topic".
std::string JoinColumns(const std::vector<std::string>& columns) {
  std::string row;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) row += "  ";
    row += output::StripCodesSimple(columns[i]);
  }
  return DisplayText(row);
}
}  // namespace

// The console is available whenever the screen is open.
bool Terminal::HasDebugConsole() const { return impl_->open; }

// Only one console at a time; a second open returns false. It is not modal, so the caller goes on
// running while it shows.
bool Terminal::DebugConsoleOpen(std::string_view title) {
  if (impl_->FindConsole()) return false;
  auto o = std::make_shared<Impl::Overlay>();
  o->kind = Impl::Overlay::kConsole;
  o->modal = false;
  o->title = std::string(title) + " (F1 help, F8 step, F9 exit, F11 die, Esc closes)";
  impl_->overlays.push_back(o);
  impl_->InvalidateAll();
  return true;
}

void Terminal::DebugConsolePrint(std::string_view text) {
  auto o = impl_->FindConsole();
  if (!o) return;
  // Text printed while no console is open is dropped.
  for (const std::string& line : SplitPasteLines(text)) o->lines.push_back(DisplayText(line));
  // The console keeps the newest 5000 lines: at 5003 lines the first 3 are erased.
  if (o->lines.size() > 5000) o->lines.erase(o->lines.begin(), o->lines.end() - 5000);
  impl_->Schedule();
}

void Terminal::DebugConsoleClose() {
  if (auto o = impl_->FindConsole()) impl_->CloseOverlay(*o);
}

// The result is false only when the screen is closed. Opening a view that already exists returns
// true and keeps its rows.
bool Terminal::OpenResultView(const core::WindowInfo& server, ResultView view) {
  if (!impl_->open) return false;
  if (impl_->FindView(server.id, static_cast<int>(view))) return true;
  auto o = std::make_shared<Impl::Overlay>();
  o->kind = Impl::Overlay::kView;
  o->modal = false;
  o->server_id = server.id;
  o->view = static_cast<int>(view);
  o->title = std::string(ViewTitle(view)) + " - " + server.name + " (Esc closes)";
  impl_->overlays.push_back(o);
  impl_->InvalidateAll();
  return true;
}

void Terminal::ResultViewClear(const core::WindowInfo& server, ResultView view) {
  if (auto o = impl_->FindView(server.id, static_cast<int>(view))) {
    o->lines.clear();
    o->top = 0;
    impl_->Schedule();
  }
}

void Terminal::ResultViewAddRow(const core::WindowInfo& server, ResultView view, const std::vector<std::string>& columns) {
  if (auto o = impl_->FindView(server.id, static_cast<int>(view))) {
    // Rows past 100000 are dropped, but a frame is still scheduled.
    if (o->lines.size() < 100000) o->lines.push_back(JoinColumns(columns));
    impl_->Schedule();
  }
}

void Terminal::ResultViewSetLastRow(const core::WindowInfo& server, ResultView view, int column, std::string_view text) {
  if (auto o = impl_->FindView(server.id, static_cast<int>(view))) {
    // A negative column or an empty view leaves the rows as they are. Otherwise the text is
    // appended to the last row after two spaces.
    if (o->lines.empty() || column < 0) return;
    o->lines.back() += "  " + DisplayText(output::StripCodesSimple(text));
    impl_->Schedule();
  }
}

void Terminal::ResultViewSetTitle(const core::WindowInfo& server, ResultView view, std::string_view title) {
  if (auto o = impl_->FindView(server.id, static_cast<int>(view))) {
    // The new title replaces the whole title, server name included.
    o->title = DisplayText(output::StripCodesSimple(title)) + " (Esc closes)";
    impl_->Schedule();
  }
}

void Terminal::ResultViewWhois(const core::WindowInfo& server, const WhoisFields& whois) {
  auto o = impl_->FindView(server.id, static_cast<int>(ResultView::Whois));
  if (!o) return;
  // Only the first ten fields have labels. Any further field shows as ": value".
  static constexpr const char* kNames[] = {"Nick", "User", "Host", "Name", "Server", "Idle", "Signed on",
                                           "Operator", "Away", "Channels"};
  // Each whois replaces the view's rows. The ban masks follow the fields.
  o->lines.clear();
  for (std::size_t i = 0; i < whois.fields.size(); ++i) {
    const std::string label = i < 10 ? kNames[i] : "";
    o->lines.push_back(label + ": " + DisplayText(output::StripCodesSimple(whois.fields[i])));
  }
  for (const auto& m : whois.ban_masks) o->lines.push_back("Ban mask: " + DisplayText(m));
  impl_->Schedule();
}

}  // namespace vanta::ui
