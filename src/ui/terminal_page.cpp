// The overlay of a page the user edits (core/page.h): over the whole screen, the records on the
// left, the fields of the selected record on the right, a row of buttons and a status line below.
// What the keys do is ui/page_state.h; this file draws the page and carries out what a key asks for
// (a question, a name, the text editor). The connect page (ui/terminal_server_list.cpp) draws its
// text fields, buttons and status line with the pieces here.
#include <algorithm>
#include <cstdlib>

#include "core/frontend.h"
#include "output/text_codes.h"
#include "ui/term_text.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

using core::PageField;
using core::PageFieldKind;

namespace {

// Shown in a message overlay when PageKey gets the kHelp request.
const char* const kPageKeysHelp =
    "The list:  Up, Down, PageUp, PageDown, Home, End pick a record; Enter or Tab goes to its fields; "
    "Insert adds a record, Delete removes one (where the page allows it); Esc closes the page.\n"
    "The fields:  Tab, Shift+Tab, Up, Down move between them; Space toggles a box; Left, Right change a "
    "choice or a colour (the sixteen colours of the palette); the text keys of the input line edit a text "
    "(typed at once into a field just entered, a character replaces its text); Enter on a long text opens "
    "the editor, on any other field it saves; Ctrl+S saves; Esc undoes the changes and goes back to the "
    "list.\n"
    "The buttons (Tab past the last field):  Left, Right, Tab pick one, Enter presses it.\n"
    "Leaving a record or the page with changes not saved asks first.";

// Used by DrawPageStatus for error text: index 1 under k8, index 9 at every other depth.
int ErrorColour(ColourDepth depth) { return depth == ColourDepth::k8 ? 1 : 9; }

// A long text as one line: its first line and the count.
std::string LongTextSummary(std::string_view text) {
  const auto lines = SplitPasteLines(text);
  std::size_t count = 0;
  std::string first;
  for (const auto& l : lines) {
    // Blank lines are skipped both in the count and when picking the first line, so lines "",
    // "ab", "", "cd" give "(2 lines) ab".
    if (l.empty()) continue;
    if (count++ == 0) first = l;
  }
  // A text made only of blank lines counts as empty.
  if (count == 0) return "(empty; Enter edits)";
  return "(" + std::to_string(count) + (count == 1 ? " line) " : " lines) ") + first;
}

}  // namespace

// ---- the shared pieces ----

int Terminal::Impl::DrawFieldEditor(WINDOW* w, int y, int x, int width, const LineEditor& edit, bool secret,
                                     bool fresh) {
  // A secret shows one '*' per decoded glyph rather than per byte, so a multi-byte character masks
  // as a single star.
  std::string text = secret ? std::string(DecodeGlyphs(edit.text()).size(), '*') : edit.text();
  text = DisplayText(text);
  LineEditor view;
  view.Set(text);
  // The cursor's byte offset is turned into the number of glyphs before it, because each glyph
  // became a one-byte '*' in the masked text.
  if (secret)
    view.SetCursor(DecodeGlyphs(std::string_view(edit.text()).substr(0, edit.cursor())).size());
  else
    view.SetCursor(edit.cursor());
  // The start of the shown slice is chosen from the width so the cursor stays within the field.
  const std::size_t start = view.VisibleStart(width);
  const std::string shown = FitWidth(std::string_view(view.text()).substr(start), width);
  wmove(w, y, x);
  // A freshly entered field is drawn reversed, since the next character replaces its text;
  // otherwise it is underlined.
  Put(w, shown, fresh ? A_REVERSE : A_UNDERLINE, 0, false, x + width);
  // Returns the screen column of the cursor: x plus the width of the text between the visible
  // start and the cursor. DrawPage moves the terminal cursor there.
  return x + DisplayWidth(std::string_view(view.text()).substr(start, view.cursor() - start));
}

void Terminal::Impl::DrawButtonRow(WINDOW* w, int y, int x, int limit, const std::vector<std::string>& names,
                                   int current) {
  wmove(w, y, x);
  for (std::size_t b = 0; b < names.size(); ++b) {
    // A `current` of -1 highlights no button.
    PutPlain(w, "[ " + names[b] + " ]", static_cast<int>(b) == current ? A_REVERSE : A_NORMAL, 0, limit);
    PutPlain(w, " ", A_NORMAL, 0, limit);
  }
}

void Terminal::Impl::DrawPageStatus(WINDOW* w, int y, int x, int width, std::string_view text, bool error) {
  wmove(w, y, x);
  PutPlain(w, FitWidth(DisplayText(text), width), error ? A_BOLD : A_DIM, error ? Pair(ErrorColour(depth), -1) : 0,
           x + width);
}

bool Terminal::Impl::ConfirmOnTop(const std::string& title, const std::string& text) {
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kYesNo;
  o->title = title;
  o->prompt = text;
  RunModal(o);
  // A yes needs the overlay finished, accepted and answered yes; any other way of closing it
  // counts as no.
  return o->done && o->accepted && o->yes;
}

std::optional<std::string> Terminal::Impl::AskOnTop(const std::string& title, const std::string& prompt) {
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kText;
  o->title = title;
  o->prompt = prompt;
  RunModal(o);
  // A cancelled question gives nullopt, while an accepted empty answer gives "".
  if (!o->done || !o->accepted) return std::nullopt;
  return o->edit.text();
}

// ---- the page ----

bool Terminal::OpenPage(std::shared_ptr<core::PageModel> page) { return impl_->OpenPage(std::move(page)); }

void Terminal::PageChanged(const core::PageModel& page) {
  for (auto& o : impl_->overlays) {
    // Several page overlays may show one model; each is matched by the address of its shared
    // model.
    if (o->kind != Impl::Overlay::kPage || !o->page || o->page->shared_model().get() != &page) continue;
    PageState& p = *o->page;
    o->title = p.model().Title();
    // A page with unsaved edits keeps them and is not reloaded; only its title follows the model.
    // A clean page reloads by the selected record's name and index, with an empty name when there
    // is no record.
    if (!p.Dirty()) {
      const std::string selected = p.HasRecord() ? p.records()[p.selected()].name : std::string();
      p.Reload(selected, p.selected());
    }
    impl_->InvalidateAll();
    impl_->Schedule();
  }
}

bool Terminal::Impl::OpenPage(std::shared_ptr<core::PageModel> model) {
  // Fails when the terminal is not open or no model is given.
  if (!open || !model) return false;
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kPage;
  o->modal = false;
  o->title = model->Title();
  o->page = std::make_shared<PageState>(std::move(model));
  std::string hint = o->page->model().Hint();
  // The model's own hint wins over the default key hint.
  o->page->Say(hint.empty() ? "Enter or Tab edits the selected record; F1 lists the keys." : hint);
  overlays.push_back(o);
  InvalidateAll();
  Schedule();
  return true;
}

void Terminal::Impl::DrawPage(Overlay& o) {
  PageState& p = *o.page;
  // The box sits one cell inside the screen, at least 8 by 30; a smaller screen clips it to the
  // screen size and puts it at the corner. With 24 rows and 80 columns it is 22 by 78 at row 1,
  // column 1.
  const int bh = std::max(8, rows - 2), bw = std::max(30, cols - 2);
  WINDOW* w = newwin(std::min(bh, rows), std::min(bw, cols), rows > bh ? 1 : 0, cols > bw ? 1 : 0);
  if (!w) return;
  werase(w);
  const int body_h = std::max(1, bh - 4);  // rows 1 .. bh-4; buttons at bh-3, the status line at bh-2
  // PageState is told one row fewer than the body height.
  p.SetScreenRows(static_cast<std::size_t>(std::max(1, body_h - 1)));
  // Narrow screens show one side at a time.
  const bool both = bw >= 60;
  // With bw = 78 both sides show: list_w = clamp(74 / 3 = 24, 16, 40) = 24, the fields start at fx
  // = 29 and fw = max(10, 78 - 2 - 29) = 47.
  const int list_w = both ? std::clamp((bw - 4) / 3, 16, 40) : bw - 4;
  const bool show_list = both || p.focus() == PageState::Focus::kList;
  const bool show_fields = both || p.focus() != PageState::Focus::kList;
  const auto& records = p.records();
  int cy = -1, cx = -1;

  if (show_list) {
    const std::size_t rows_shown = static_cast<std::size_t>(body_h);
    if (p.HasRecord()) {
      // The list scrolls just enough to keep the selected record in view: with 18 rows shown,
      // selecting record 20 from list_top 0 gives list_top 3.
      if (p.selected() < p.list_top) p.list_top = p.selected();
      if (p.selected() >= p.list_top + rows_shown) p.list_top = p.selected() + 1 - rows_shown;
    }
    for (std::size_t i = 0; i < rows_shown && p.list_top + i < records.size(); ++i) {
      const std::size_t r = p.list_top + i;
      const bool sel = r == p.selected();
      attr_t a = A_NORMAL;
      if (sel) a = p.focus() == PageState::Focus::kList ? A_REVERSE : A_BOLD;
      const std::string name = FitWidth(DisplayText(records[r].name), list_w);
      wmove(w, 1 + static_cast<int>(i), 2);
      PutPlain(w, name, a, 0, 2 + list_w);
      const int used = DisplayWidth(name);
      const std::string detail = DisplayText(records[r].detail);
      // The detail is right-aligned, and only when it fits with a two-column gap after the name.
      if (!detail.empty() && used + 2 + DisplayWidth(detail) <= list_w) {
        wmove(w, 1 + static_cast<int>(i), 2 + list_w - DisplayWidth(detail));
        PutPlain(w, detail, A_DIM, 0, 2 + list_w);
      }
    }
    if (records.empty()) {
      wmove(w, 1, 2);
      PutPlain(w, p.model().CanAdd() ? "Nothing here yet: Insert adds a record." : "Nothing here.", A_DIM, 0,
               2 + list_w);
    }
    // The line at column 3 + list_w separates the list, which ends at 2 + list_w, from the fields
    // at 5 + list_w.
    if (both)
      for (int y = 1; y <= body_h; ++y) mvwaddch(w, y, 3 + list_w, ACS_VLINE);
  }

  if (show_fields) {
    const auto& fields = p.fields();
    const int fx = both ? 5 + list_w : 2;
    const int fw = std::max(10, bw - 2 - fx);
    int label_w = 0;
    for (const PageField& f : fields) label_w = std::max(label_w, DisplayWidth(DisplayText(f.label)));
    // The label column is the widest label plus 2, capped at half of the field area.
    label_w = std::min(label_w + 2, fw / 2);
    const std::size_t rows_shown = static_cast<std::size_t>(body_h);
    // The field rows scroll the same way as the list, keeping the current field in view.
    if (p.field() < p.field_top) p.field_top = p.field();
    if (p.field() >= p.field_top + rows_shown) p.field_top = p.field() + 1 - rows_shown;
    for (std::size_t i = 0; i < rows_shown && p.field_top + i < fields.size(); ++i) {
      const std::size_t f = p.field_top + i;
      const PageField& d = fields[f];
      const int y = 1 + static_cast<int>(i);
      const bool current = p.focus() == PageState::Focus::kFields && f == p.field();
      wmove(w, y, fx);
      PutPlain(w, FitWidth(DisplayText(d.label), label_w - 1), current ? A_BOLD : A_DIM, 0, fx + fw);
      const int vx = fx + label_w;
      const int vw = std::max(1, fw - label_w);
      wmove(w, y, vx);
      const attr_t mark = current ? A_REVERSE : A_NORMAL;
      switch (d.kind) {
        case PageFieldKind::kFlag:
          // "0" or an empty value is unchecked; any other value is checked.
          PutPlain(w, d.value == "0" || d.value.empty() ? "[ ]" : "[x]", mark, 0, vx + vw);
          break;
        case PageFieldKind::kChoice: {
          // The value is the choice's index as text; an index out of range shows the raw value,
          // and text that atol cannot read counts as 0.
          const long c = std::atol(d.value.c_str());
          const std::string choice =
              c >= 0 && static_cast<std::size_t>(c) < d.choices.size() ? d.choices[static_cast<std::size_t>(c)] : d.value;
          PutPlain(w, FitWidth("< " + DisplayText(choice) + " >", vw), mark, 0, vx + vw);
          break;
        }
        case PageFieldKind::kColour: {
          // The value is a decimal number cut to 24 bits; the hex form prints the low byte first,
          // so 255 shows as #FF0000.
          const uint32_t v = static_cast<uint32_t>(std::strtoul(d.value.c_str(), nullptr, 10)) & 0xFFFFFF;
          const int at = output::PaletteIndexOf(v);
          char hex[16];
          std::snprintf(hex, sizeof hex, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
          const std::string name = at >= 0 ? std::string(output::PaletteName(at)) : std::string(hex);
          PutPlain(w, "< " + name + " >", mark, 0, vx + vw);
          PutPlain(w, " ", A_NORMAL, 0, vx + vw);
          // With colours, a swatch of four blanks shows the colour as background; without, the
          // number is shown instead.
          if (colours) PutPlain(w, "    ", A_NORMAL, Pair(-1, TerminalColour(v, depth)), vx + vw);
          else PutPlain(w, "(" + std::to_string(v) + ")", A_DIM, 0, vx + vw);
          break;
        }
        case PageFieldKind::kLongText:
          PutPlain(w, FitWidth(DisplayText(LongTextSummary(d.value)), vw), mark, 0, vx + vw);
          break;
        case PageFieldKind::kReadOnly:
          PutPlain(w, FitWidth(DisplayText(d.value), vw), current ? A_REVERSE | A_DIM : A_DIM, 0, vx + vw);
          break;
        case PageFieldKind::kText:
        case PageFieldKind::kSecret:
        case PageFieldKind::kNumber:
          // Only the current text-like field draws an editor and sets cy and cx; otherwise cy
          // stays -1 and the cursor is hidden further down.
          if (current) {
            cx = DrawFieldEditor(w, y, vx, vw, p.editor(), d.kind == PageFieldKind::kSecret, p.fresh());
            cy = y;
          } else {
            std::string text = d.kind == PageFieldKind::kSecret ? std::string(DecodeGlyphs(d.value).size(), '*')
                                                                : d.value;
            PutPlain(w, FitWidth(DisplayText(text), vw), A_NORMAL, 0, vx + vw);
          }
          break;
      }
    }
    if (fields.empty() && p.HasRecord()) {
      wmove(w, 1, fx);
      PutPlain(w, "This record has no fields.", A_DIM, 0, fx + fw);
    }
  }
  box(w, 0, 0);
  wmove(w, 0, 2);
  // The title is trimmed to bw - 20 columns to leave room for the change mark.
  PutPlain(w, " " + FitWidth(DisplayText(o.title), bw - 20) + (p.Dirty() ? " (changed) " : " "), A_BOLD, 0, bw - 2);

  std::vector<std::string> names;
  for (const auto& b : p.buttons()) names.push_back(b.label);
  DrawButtonRow(w, bh - 3, 2, bw - 2, names,
                p.focus() == PageState::Focus::kButtons ? static_cast<int>(p.button()) : -1);
  std::string help = p.status();
  // A status set by PageState takes the place of the key hints.
  if (help.empty()) {
    switch (p.focus()) {
      case PageState::Focus::kList: help = "Up/Down pick  Enter/Tab edit  Ins new  Del remove  Esc close  F1 keys"; break;
      case PageState::Focus::kFields:
        help = "Tab/Up/Down fields  Space toggle  Left/Right change  Enter/Ctrl+S save  Esc undo";
        break;
      case PageState::Focus::kButtons: help = "Tab/Left/Right buttons  Enter press  Esc undo"; break;
    }
  }
  DrawPageStatus(w, bh - 2, 2, bw - 4, help, p.status_error());

  // The cursor column is kept inside the right border.
  if (cy >= 0) wmove(w, cy, std::min(cx, bw - 2));
  Cursor(cy >= 0);
  wnoutrefresh(w);
  // wnoutrefresh has already copied the window into curses' virtual screen, so the window is
  // deleted and built again on each draw.
  delwin(w);
}

void Terminal::Impl::PageKey(Overlay& o, const struct Key& k) {
  std::shared_ptr<Overlay> keep;  // o stays valid while it may close
  // Holding the owning shared_ptr keeps `o` alive if CloseOverlay removes it from the list during
  // this call.
  for (auto& each : overlays)
    if (each.get() == &o) keep = each;
  if (!keep) return;
  std::shared_ptr<PageState> page = o.page;  // and so does the page while a question runs
  PageState& p = *page;
  const PageCommand command = PageCommandNamed(accel.Resolve(KeyContext::kPage, 0, k));
  const PageRequest r = p.Command(command, k);
  // The record name is read before the request is carried out, so a question names the record that
  // was selected when the key came.
  const std::string record = p.HasRecord() ? p.records()[p.selected()].name : std::string();
  switch (r.kind) {
    case PageRequest::kNone: break;
    case PageRequest::kSave: p.Save(); break;
    case PageRequest::kNew:
      // A cancelled question or an empty name adds nothing.
      if (const auto name = AskOnTop(o.title, "Name of the new record"); name && !name->empty()) p.Add(*name);
      break;
    case PageRequest::kDelete:
      if (ConfirmOnTop(o.title, "Remove \"" + DisplayText(record) + "\"?")) p.Delete();
      break;
    case PageRequest::kAct: p.Act(r.action); break;
    case PageRequest::kEditLong: {
      // The field is copied, since SetLongText changes the fields it came from.
      const PageField f = p.fields()[p.field()];
      // The editor may hand the terminal over to another program: the screen is drawn again after.
      const auto text = core::Current().EditText(f.label, f.value);
      p.SetLongText(text);
      // clearok on curscr makes the next refresh repaint the whole screen, as the editor may have
      // drawn over it.
      clearok(curscr, TRUE);
      InvalidateAll();
      break;
    }
    case PageRequest::kLeave:
      if (ConfirmOnTop(o.title, "The changes of \"" + DisplayText(record) + "\" are not saved. Drop them?")) {
        // The overlay closes only when Leave returns true; declining the question keeps the page
        // on the record through Stay.
        if (p.Leave()) CloseOverlay(o);
      } else {
        p.Stay();
      }
      break;
    case PageRequest::kClose: CloseOverlay(o); break;
    case PageRequest::kHelp: {
      auto help = std::make_shared<Overlay>();
      help->kind = Overlay::kMessage;
      help->title = o.title + " - keys";
      help->prompt = kPageKeysHelp;
      RunModal(help);
      break;
    }
  }
}

// Pasted text goes to the page state, which decides where it lands.
void Terminal::Impl::PagePaste(Overlay& o, std::string_view text) { o.page->Paste(text); }

}  // namespace vanta::ui
