// Drawing of the terminal's regions: the title, the active window's text, the nick list, the
// window list and the input line, in one frame (Render), with the overlays on top.
#include <algorithm>

#include "config/setting.h"
#include "dispatch/dispatch_channels.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "sessions/window_table.h"
#include "ui/settings.h"
#include "ui/status_line.h"
#include "ui/term_text.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

namespace {
uint32_t Now() { return platform::Ticks(); }
}  // namespace

// ---- colours and cells ----

int Terminal::Impl::Pair(int fg, int bg) {
  if (!colours || (fg == -1 && bg == -1)) return 0;
  auto key = std::make_pair(fg, bg);
  auto it = pairs.find(key);
  if (it != pairs.end()) return it->second;
  int p = alloc_pair(fg, bg);
  if (p < 0) p = 0;
  if (pairs.size() < 4096) pairs[key] = p;
  return p;
}

attr_t Terminal::Impl::Attrs(const output::CharFormat& f) const {
  attr_t a = A_NORMAL;
  if (f.bold) a |= A_BOLD;
  if (f.italic) a |= A_ITALIC;
  if (f.underline != output::Underline::None || f.link) a |= A_UNDERLINE;
  return a;
}

// Puts the display text into w at the cursor, up to column `limit`; returns the column reached.
// Combining marks join the character before them.
int Terminal::Impl::Put(WINDOW* w, std::string_view text, attr_t attrs, int pair, bool strike, int limit) {
  int y, x;
  getyx(w, y, x);
  int last_x = -1;  // column of the last character put
  for (const Glyph& g : DecodeGlyphs(text)) {
    if (g.width == 0) {
      if (last_x < 0) continue;
      cchar_t prev;
      if (mvwin_wch(w, y, last_x, &prev) == ERR) continue;
      wchar_t wc[CCHARW_MAX + 1] = {};
      attr_t a;
      short old_pair;
      int ext_pair = 0;
      if (getcchar(&prev, wc, &a, &old_pair, &ext_pair) == ERR) continue;
      std::size_t n = 0;
      while (n < CCHARW_MAX && wc[n]) ++n;
      if (n < CCHARW_MAX) {
        wc[n] = static_cast<wchar_t>(g.code);
        wc[n + 1] = 0;
        cchar_t cc;
        setcchar(&cc, wc, a, 0, &ext_pair);
        mvwadd_wch(w, y, last_x, &cc);
      }
      wmove(w, y, x);
      continue;
    }
    if (x + g.width > limit) break;
    wchar_t wc[3] = {static_cast<wchar_t>(g.code), 0, 0};
    if (strike) wc[1] = 0x0336;  // combining long stroke overlay: terminals have no strikeout
    cchar_t cc;
    setcchar(&cc, wc, attrs, 0, &pair);
    wadd_wch(w, &cc);
    last_x = x;
    x += g.width;
  }
  return x;
}

void Terminal::Impl::PutPlain(WINDOW* w, std::string_view text, attr_t attrs, int pair, int limit) {
  Put(w, text, attrs, pair, false, limit);
}

void Terminal::Impl::FillLine(WINDOW* w, int y, attr_t attrs, int pair) {
  int x = getcurx(w);
  const int width = getmaxx(w);
  cchar_t blank;
  wchar_t sp[2] = {L' ', 0};
  setcchar(&blank, sp, attrs, 0, &pair);
  for (; x < width; ++x) mvwadd_wch(w, y, x, &blank);
}

// ---- drawing ----

std::string Terminal::Impl::TitleText(int a) {
  if (a < 0) return "VantaIRC";
  auto slot = sessions::WindowTable::Get().Slot(a);
  if (!slot) return "VantaIRC";
  std::string name, modes;
  {
    platform::MutexLock lock(slot->mutex);
    name = slot->name;
    modes = slot->mode_text;
  }
  // With several servers a window's name carries its network ("net/#chan").
  if (slot->kind != sessions::kServerWindow && slot->kind != sessions::kDccWindow && SeveralServers())
    name = NetworkOf(sessions::WindowTable::Get().OwningServer(a)) + "/" + name;
  std::string title = name + TalkStateMark(sessions::WindowTalkState(a));
  if (slot->kind == sessions::kChannelWindow) {
    if (!modes.empty()) title += " [" + modes + "]";
    const std::string topic = output::StripCodesSimple(dispatch::Topic(a));
    if (!topic.empty()) title += " " + topic;
  }
  return title;
}

void Terminal::Impl::DrawTitle() {
  if (!w_title) return;
  const int a = Active();
  werase(w_title);
  wmove(w_title, 0, 0);
  const attr_t attrs = A_REVERSE;
  PutPlain(w_title, " " + TitleText(a), attrs, 0, getmaxx(w_title));
  FillLine(w_title, 0, attrs, 0);
  wnoutrefresh(w_title);
}

void Terminal::Impl::DrawText() {
  if (!w_text) return;
  const int a = Active();
  const int h = getmaxy(w_text), width = getmaxx(w_text);
  werase(w_text);
  if (a >= 0) {
    auto out = output::OutputOf(a);
    WinState& ws = StateOf(a);
    if (out) {
      if (ws.wrapped.Sync(out->view, width) && ws.back > 0)
        ws.back += ws.wrapped.AddedRows();  // keep the scrolled page where it is
      const uint64_t scrolls = out->view.ScrollCount();
      if (scrolls != ws.scroll_seen) {  // the core scrolled the view to its caret
        ws.scroll_seen = scrolls;
        ws.back = 0;
      }
      ws.wrapped.Page(&ws.back, h, &page_rows);
      out->view.SetScrolledAway(ws.back > 0);
      const int top = h - static_cast<int>(page_rows.size());  // text sits at the bottom
      for (std::size_t r = 0; r < page_rows.size(); ++r) {
        wmove(w_text, top + static_cast<int>(r), 0);
        ws.wrapped.Row(page_rows[r], pieces);
        for (const auto& p : pieces) {
          const ColourPair c = MapRunColours(*p.format, depth);
          // The templates' markers are characters of a symbol font: drawn as what they stand for.
          std::string symbols;
          if (p.format->font != 0 && IsSymbolEncodedFace(out->view.Font(p.format->font).face))
            symbols = SymbolFontText(p.text);
          Put(w_text, symbols.empty() ? p.text : std::string_view(symbols), Attrs(*p.format), Pair(c.fg, c.bg),
              p.format->strikeout, width);
        }
      }
    }
  } else if (h > 0) {
    // No window yet (the server list was closed at the first start): where to go from here.
    wmove(w_text, h - 1, 0);
    PutPlain(w_text, "F4 opens the server list, /help lists commands", A_DIM, 0, width);
  }
  wnoutrefresh(w_text);
}

void Terminal::Impl::DrawNicks() {
  if (w_sep) {
    werase(w_sep);
    for (int y = 0; y < getmaxy(w_sep); ++y) mvwaddch(w_sep, y, 0, ACS_VLINE);
    wnoutrefresh(w_sep);
  }
  if (!w_nicks) return;
  // The pane in the colours of the preferences ("/lbfgcolor", "/lbbgcolor").
  const ColourPair colours_of_pane = PaneColours(static_cast<uint32_t>(config::Cached(settings::kListText)),
                                      static_cast<uint32_t>(config::Cached(settings::kListBackground)), depth);
  const int pane_pair = Pair(colours_of_pane.fg, colours_of_pane.bg);
  wbkgdset(w_nicks, COLOR_PAIR(pane_pair));
  werase(w_nicks);
  const int a = Active();
  const int h = getmaxy(w_nicks), width = getmaxx(w_nicks);
  // Only the entries that fit are read, whatever the size of the list. The pane scrolls with its
  // cursor (ui/nick_pane.h); selected nicks are drawn reversed, the cursor underlined while the pane
  // has the focus.
  const std::size_t size = a >= 0 ? dispatch::NickListView(a, 0, 0).size : 0;
  NickPane* pane = a >= 0 ? &StateOf(a).nicks : nullptr;
  const int rows_for_entries = NickPane::EntryRows(size, h);
  const std::size_t top = pane ? pane->Top(size, rows_for_entries) : 0;
  const auto part = a >= 0 && h > 0 ? dispatch::NickListView(a, top, static_cast<std::size_t>(rows_for_entries))
                                    : dispatch::NickListPart();
  const auto& entries = part.entries;
  const bool more = part.size > static_cast<std::size_t>(std::max(h, 0));
  const int fit = more ? rows_for_entries : static_cast<int>(entries.size());
  const bool focused = nick_focus && sessions::WindowTable::Get().Kind(a) == sessions::kChannelWindow;
  for (int i = 0; i < fit && i < static_cast<int>(entries.size()); ++i) {
    wmove(w_nicks, i, 0);
    const std::string& e = entries[static_cast<std::size_t>(i)];
    const char prefix = dispatch::EntryPrefix(e);
    const std::string_view nick = dispatch::EntryNick(e);
    attr_t marks = A_NORMAL;
    if (pane && pane->Selected(nick)) marks |= A_REVERSE;
    if (focused && pane && pane->cursor() == top + static_cast<std::size_t>(i)) marks |= A_UNDERLINE | A_BOLD;
    int fg = -1;
    if (prefix == '.' || prefix == '@') fg = depth == ColourDepth::k8 ? 2 : 10;
    else if (prefix == '%') fg = depth == ColourDepth::k8 ? 5 : 13;
    else if (prefix == '+') fg = depth == ColourDepth::k8 ? 3 : 11;
    if (prefix) PutPlain(w_nicks, std::string(1, prefix), A_BOLD | marks, Pair(fg == -1 ? colours_of_pane.fg : fg, colours_of_pane.bg), width);
    else PutPlain(w_nicks, " ", marks, pane_pair, width);
    PutPlain(w_nicks, nick, marks, pane_pair, width);
  }
  const std::size_t below = part.size > top + static_cast<std::size_t>(fit) ? part.size - top - fit : 0;
  if (more && below > 0) {
    wmove(w_nicks, h - 1, 0);
    PutPlain(w_nicks, "+" + std::to_string(below) + " more", A_DIM, 0, width);
  }
  wnoutrefresh(w_nicks);
}

void Terminal::Impl::DrawList() {
  if (!w_list) return;
  werase(w_list);
  const int width = getmaxx(w_list);
  const attr_t bar = A_NORMAL;
  auto& table = sessions::WindowTable::Get();
  std::vector<WindowEntry> entries;
  const bool tag_networks = SeveralServers();
  for (int i = 0; i < table.Count(); ++i) {
    auto slot = table.Slot(i);
    if (!slot) continue;
    const auto talk = sessions::WindowTalkState(i);
    entries.push_back({slot->Name(), output::ActivityIndicator(i),
                       talk == sessions::TalkState::kDisconnected || talk == sessions::TalkState::kNotJoined});
    const int kind = slot->kind;
    entries.back().private_chat = kind == sessions::kQueryWindow || kind == sessions::kDccWindow;
    if (tag_networks && (kind == sessions::kChannelWindow || kind == sessions::kQueryWindow))
      entries.back().network = NetworkOf(table.OwningServer(i));
    shown_activity[slot->id] = entries.back().activity;
  }
  // The right end: a notice, and how far the view is scrolled.
  std::string right;
  const int a = Active();
  if (a >= 0) {
    const std::size_t back = StateOf(a).back;
    shown_back = back;
    if (back > 0) right = "[+" + std::to_string(back) + "]";
  }
  if (!notice.empty()) right = (right.empty() ? "" : right + " ") + notice;
  int right_w = std::min(DisplayWidth(right), width / 2 + width / 4);
  const int list_w = right.empty() ? width : std::max(0, width - right_w - 1);
  wmove(w_list, 0, 0);
  for (const auto& item : BuildWindowList(entries, a, list_w, depth)) {
    wmove(w_list, 0, item.x);
    attr_t attrs = bar;
    if (item.style.bold) attrs |= A_BOLD;
    if (item.offline) attrs |= A_DIM;
    if (item.active) attrs |= A_REVERSE;
    PutPlain(w_list, item.text, attrs, Pair(item.style.fg, -1), list_w);
  }
  if (!right.empty() && right_w > 0) {
    wmove(w_list, 0, width - right_w);
    PutPlain(w_list, FitWidth(right, right_w), A_BOLD, 0, width);
  }
  wnoutrefresh(w_list);
  DrawStatus();  // its activity list and the window list change together
}

void Terminal::Impl::DrawInput() {
  if (!w_input) return;
  // The line in the colours of the preferences ("/infgcolor", "/inbgcolor").
  const ColourPair line = PaneColours(static_cast<uint32_t>(config::Cached(settings::kInputText)),
                                      static_cast<uint32_t>(config::Cached(settings::kInputBackground)), depth);
  const int line_pair = Pair(line.fg, line.bg);
  wbkgdset(w_input, COLOR_PAIR(line_pair));
  werase(w_input);
  const int a = Active();
  const int width = getmaxx(w_input);
  std::string prompt = "[";
  if (a >= 0) prompt += sessions::WindowTable::Get().Slot(a) ? sessions::WindowTable::Get().Slot(a)->Name() : "";
  prompt += "] ";
  prompt = FitWidth(prompt, width / 3);
  wmove(w_input, 0, 0);
  PutPlain(w_input, prompt, A_BOLD, line_pair, width);
  const int px = getcurx(w_input);
  LineEditor& ed = StateOf(a).editor;
  const int field = std::max(1, width - px);
  const std::size_t start = ed.VisibleStart(field);
  const std::string_view text(ed.text());
  Put(w_input, text.substr(start), A_NORMAL, line_pair, false, width);
  const int cx = px + DisplayWidth(text.substr(start, ed.cursor() - start));
  wmove(w_input, 0, std::min(cx, width - 1));
  wnoutrefresh(w_input);
}

void Terminal::Impl::Cursor(bool visible) {
  if (cursor_visibility == static_cast<int>(visible)) return;
  cursor_visibility = visible;
  curs_set(visible ? 1 : 0);
}

void Terminal::Impl::Render(bool full) {
  if (!open || suspended) return;
  if (full) {
    clearok(curscr, TRUE);
    d_title = d_text = d_nicks = d_list = d_input = true;
  }
  Relayout(false);
  if (!overlays.empty()) d_title = d_text = d_nicks = d_list = d_input = true;  // the overlay covers them
  if (d_title) DrawTitle();
  if (d_text) DrawText();
  if (Active() >= 0 && StateOf(Active()).back != shown_back) d_list = true;  // the "[+N]" mark
  if (d_nicks) DrawNicks();
  if (d_list) DrawList();
  Cursor(!nick_focus);
  DrawInput();  // last, so the cursor ends in the input line
  d_title = d_text = d_nicks = d_list = d_input = false;
  for (auto& o : overlays) DrawOverlay(*o);
  doupdate();
  ++frames;
  last_render = Now();
  if (frame_pending) {  // this frame drew what the timer waited for
    loop().KillTimer(platform::kMainWindowTarget, kFrameTimer);
    frame_pending = false;
  }
}

}  // namespace vanta::ui
