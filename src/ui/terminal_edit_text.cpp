// Editing a text of many lines in the terminal: the user's own editor with the screen handed over,
// or the built-in editor overlay.
#include <algorithm>

#include "ui/external_editor.h"
#include "ui/term_text.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

using Impl = Terminal::Impl;

std::optional<std::string> Terminal::EditText(std::string_view title, std::string_view text) {
  return impl_->EditText(title, text);
}

std::optional<std::string> Impl::EditText(std::string_view title, std::string_view text) {
  if (!open || suspended || input_closed) return std::nullopt;
  std::string variable;
  const std::vector<std::string> argv = UserEditorCommand(&variable);
  if (argv.empty()) return EditInOverlay(title, text);

  // Hand the terminal over: no key is read and nothing is drawn until the editor ends, but the loop
  // goes on serving timers and the other threads' requests (text arriving is kept and drawn after).
  const bool was_watching = watching;
  if (watching) loop().Unwatch(opts.in_fd);
  watching = false;
  WriteRaw("\x1b[?2004l");
  WriteRaw(kMouseOff);
  def_prog_mode();
  endwin();
  suspended = true;
  std::weak_ptr<Impl> weak = weak_from_this();
  ExternalEdit edit = RunExternalEditor(argv, text, opts.in_fd, opts.out_fd, [weak] {
    if (auto self = weak.lock()) self->loop().RunOnce(50);
  });
  suspended = false;

  // Take it back: the program's modes, the screen drawn anew, a key decoder that holds nothing of
  // what the editor was sent.
  reset_prog_mode();
  WriteRaw("\x1b[?2004h");
  WriteRaw(kMouseOn);
  decoder = KeyDecoder{};
  queue.clear();
  if (was_watching && !input_closed) {
    loop().Watch(opts.in_fd, [weak] {
      if (auto self = weak.lock()) self->OnReadable();
    });
    watching = true;
  }
  Size();
  Relayout(true);
  Render(true);
  if (!edit.ok) {
    auto o = std::make_shared<Overlay>();
    o->kind = Overlay::kMessage;
    o->title = std::string(title);
    o->prompt = DisplayText(edit.message + " ($" + variable + " is \"" + argv.front() + "\")");
    RunModal(o);
    return std::nullopt;
  }
  return edit.text;
}

std::optional<std::string> Impl::EditInOverlay(std::string_view title, std::string_view text) {
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kTextArea;
  o->title = std::string(title);
  o->area = std::make_shared<TextArea>(text);
  RunModal(o);
  if (!o->done || !o->accepted) return std::nullopt;
  return o->area->Text();
}

void Impl::DrawTextArea(Overlay& o) {
  if (!o.area) return;
  const TextArea& area = *o.area;
  const int bw = std::max(10, cols - 2), bh = std::max(4, rows - 2);
  const int inner = bw - 4, body_h = std::max(1, bh - 3);
  WINDOW* w = newwin(bh, bw, std::max(0, (rows - bh) / 2), std::max(0, (cols - bw) / 2));
  if (!w) return;
  werase(w);
  box(w, 0, 0);
  wmove(w, 0, 2);
  PutPlain(w, " " + FitWidth(o.title, bw - 6) + " ", A_BOLD, 0, bw - 2);
  // The cursor's row stays in view.
  if (area.row() < o.top) o.top = area.row();
  if (area.row() >= o.top + static_cast<std::size_t>(body_h)) o.top = area.row() + 1 - static_cast<std::size_t>(body_h);
  int cy = 1, cx = 2;
  for (int i = 0; i < body_h && o.top + static_cast<std::size_t>(i) < area.lines().size(); ++i) {
    const std::size_t r = o.top + static_cast<std::size_t>(i);
    const std::string& line = area.lines()[r];
    wmove(w, 1 + i, 2);
    if (r != area.row()) {
      PutPlain(w, DisplayText(line), A_NORMAL, 0, bw - 2);
      continue;
    }
    // The cursor's line scrolls sideways so the cursor stays in view.
    LineEditor view;
    view.Set(line);
    view.SetCursor(area.col());
    const std::size_t start = view.VisibleStart(inner);
    PutPlain(w, DisplayText(std::string_view(line).substr(start)), A_NORMAL, 0, bw - 2);
    cy = 1 + i;
    cx = 2 + DisplayWidth(DisplayText(std::string_view(line).substr(start, area.col() - start)));
  }
  wmove(w, bh - 1, 2);
  const std::string foot = " Ctrl+S save  Esc cancel  line " + std::to_string(area.row() + 1) + "/" +
                           std::to_string(area.lines().size()) + (area.changed() ? "  changed " : " ");
  PutPlain(w, foot, A_DIM, 0, bw - 2);
  wmove(w, cy, std::min(cx, bw - 2));
  Cursor(true);
  wnoutrefresh(w);
  delwin(w);
}

void Impl::TextAreaKey(Overlay& o, const struct Key& k) {
  if (!o.area) return;
  TextArea& area = *o.area;
  const std::size_t page = static_cast<std::size_t>(std::max(1, rows - 6));
  const bool ctrl = (k.mods & kModCtrl) != 0;
  switch (k.code) {
    case KeyCode::Escape:
      o.done = true;
      o.accepted = false;
      return;
    case KeyCode::Enter: area.Enter(); return;
    case KeyCode::Backspace: area.Backspace(); return;
    case KeyCode::Delete: area.Delete(); return;
    case KeyCode::Left: area.Left(); return;
    case KeyCode::Right: area.Right(); return;
    case KeyCode::Up: area.Up(); return;
    case KeyCode::Down: area.Down(); return;
    case KeyCode::Home: area.Home(); return;
    case KeyCode::End: area.End(); return;
    case KeyCode::PageUp: area.Up(page); return;
    case KeyCode::PageDown: area.Down(page); return;
    case KeyCode::Tab: area.Insert("  "); return;
    case KeyCode::Char:
      if (ctrl && (k.ch == 's' || k.ch == 'S')) {
        o.done = true;
        o.accepted = true;
        return;
      }
      if (!ctrl && !k.text.empty() && !area.Insert(k.text)) Beep();
      return;
    default: return;
  }
}

}  // namespace vanta::ui
