// The server list's connect page: an overlay over the whole screen with the records grouped on the
// left and the selected record's fields on the right, and a row of buttons below.
//
// The page has three places the keys work in: the list (pick a record, connect it, make or remove
// one), the fields (edit each key of the record) and the buttons. Edits stay on the page until they
// are saved (Ctrl+S, the Save button, or connecting, which saves first); Esc undoes them.
#include <algorithm>

#include "config/ini_store.h"
#include "output/show_text.h"
#include "sessions/server_list.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "ui/term_text.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

using sessions::ServerRecord;

namespace {

// Text kinds (name, text, secret, lines) are edited through the page's LineEditor; a flag is
// toggled in place and the choice cycles record.local_proxy, so only the first group ever reaches
// CommitField.
enum class FieldKind { kName, kText, kSecret, kFlag, kChoice, kLines };

// A field reaches its ServerRecord member through a pointer-to-member: `text` for text, secret and
// lines kinds, `flag` for flags; the name and choice kinds have neither and are handled by name
// (record.name, record.local_proxy).
struct FieldDef {
  const char* label;
  FieldKind kind;
  std::string ServerRecord::*text = nullptr;
  bool ServerRecord::*flag = nullptr;
};

// Every key of a record, in the order the page shows them.
const FieldDef kPageFields[] = {
    {"Record name", FieldKind::kName},
    {"Group", FieldKind::kText, &ServerRecord::group},
    {"Address", FieldKind::kText, &ServerRecord::address},
    {"Port", FieldKind::kText, &ServerRecord::port},
    {"Secure (TLS)", FieldKind::kFlag, nullptr, &ServerRecord::secure},
    {"Nick", FieldKind::kText, &ServerRecord::nick},
    {"E-mail", FieldKind::kText, &ServerRecord::email},
    {"Full name", FieldKind::kText, &ServerRecord::full_name},
    {"Server password", FieldKind::kSecret, &ServerRecord::password},
    {"Invisible (+i)", FieldKind::kFlag, nullptr, &ServerRecord::invisible},
    {"Wallops (+w)", FieldKind::kFlag, nullptr, &ServerRecord::wallops},
    {"Server notices (+s)", FieldKind::kFlag, nullptr, &ServerRecord::server_msg},
    {"Other user modes", FieldKind::kText, &ServerRecord::other_flags},
    {"IRCX", FieldKind::kFlag, nullptr, &ServerRecord::extended},
    {"Operator login", FieldKind::kFlag, nullptr, &ServerRecord::oper},
    {"Operator user", FieldKind::kText, &ServerRecord::oper_user},
    {"Operator password", FieldKind::kSecret, &ServerRecord::oper_pass},
    {"Auto-connect", FieldKind::kFlag, nullptr, &ServerRecord::auto_connect},
    {"Auto-reconnect", FieldKind::kFlag, nullptr, &ServerRecord::auto_reconnect},
    {"Connection", FieldKind::kChoice},
    {"Proxy name", FieldKind::kText, &ServerRecord::local_proxy_name},
    {"After login (||)", FieldKind::kLines, &ServerRecord::init},
    {"Web", FieldKind::kText, &ServerRecord::web},
    {"Modifier", FieldKind::kText, &ServerRecord::modifier},
    {"ConNotice", FieldKind::kText, &ServerRecord::con_notice},
};
// Field indexes run 0 .. kFieldCount-1 in table order; NewRecord focuses index 2 as the address,
// so inserting a row before "Address" moves that target.
constexpr int kFieldCount = static_cast<int>(sizeof kPageFields / sizeof kPageFields[0]);
// Labels are cut to kLabelWidth-1 columns when drawn, leaving one blank before the value column at
// fx + kLabelWidth.
constexpr int kLabelWidth = 20;

const char* const kConnectionChoices[] = {"through the proxy when it is on", "always through the proxy",
                                          "always direct"};

// The enum's order is the drawing order, the index into kButtonNames and the value PressButton
// switches on; kButtonCount is used for wrapping the button focus.
enum Button { kConnect, kReconnectHere, kSave, kDefaults, kNew, kDelete, kClose, kButtonCount };
const char* const kButtonNames[] = {"Connect", "Reconnect here", "Save", "Set as defaults", "New", "Delete", "Close"};

// "Init" lines are edited on one line, joined by " || ".
std::string JoinLines(std::string_view lines) {
  std::string out;
  // Empty lines are dropped, so "a\r\n\r\nb" becomes "a || b".
  for (const std::string& line : SplitPasteLines(lines)) {
    if (line.empty()) continue;
    if (!out.empty()) out += " || ";
    out += line;
  }
  return out;
}
// Reverses JoinLines: cuts at each "||", trims blanks at both ends, drops empty pieces and ends
// each line with CRLF, so "a || b||" gives "a\r\nb\r\n". A single "|" stays inside its line.
std::string SplitLines(std::string_view joined) {
  std::string out;
  std::size_t pos = 0;
  // `<=` lets the piece after the last "||" be taken even when it is empty.
  while (pos <= joined.size()) {
    std::size_t bar = joined.find("||", pos);
    if (bar == std::string_view::npos) bar = joined.size();
    std::string_view one = joined.substr(pos, bar - pos);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (!one.empty()) out += std::string(one) + "\r\n";
    // After the last piece bar equals size, so pos becomes size+2 and the loop ends.
    pos = bar + 2;
  }
  return out;
}

}  // namespace

// One open page's state, owned by its overlay: the rows built from the stored list, the selection
// and scroll positions, which of the three places has the keys, and a working copy of the selected
// record that changes only through CommitField and the flag and choice keys until Save stores it.
struct ServerListPage {
  // Header rows carry a group name and are never selected; Move and MoveGroup step over them.
  struct Row {
    bool header = false;
    std::string name;    // the record (or the group of a header)
    std::string detail;  // address and port
  };
  std::vector<Row> rows;
  int selected = -1;  // row of the selected record; -1 while the list is empty
  // First list row drawn; DrawServerList moves it to keep the selection in view.
  std::size_t list_top = 0;
  enum Focus { kList, kFields, kButtons } focus = kList;
  // Index into kPageFields; field_top is the first field drawn, kept in view the same way as
  // list_top.
  int field = 0;
  int field_top = 0;
  int button = kConnect;
  ServerRecord record;      // as edited
  std::string loaded_name;  // the record's name in the list ("" for none)
  bool dirty = false;
  LineEditor edit;          // the text of the field in focus
  std::string status;
  bool status_error = false;

  // Requires `field` in range; FocusField clamps it before every change.
  const FieldDef& Field() const { return kPageFields[field]; }
  bool TextField() const {
    const FieldKind k = Field().kind;
    return k == FieldKind::kName || k == FieldKind::kText || k == FieldKind::kSecret || k == FieldKind::kLines;
  }
  // Flags and the choice give an empty text: DrawServerList draws them from the record directly.
  std::string FieldText(int f) const {
    const FieldDef& d = kPageFields[f];
    switch (d.kind) {
      case FieldKind::kName: return record.name;
      case FieldKind::kLines: return JoinLines(record.*d.text);
      case FieldKind::kText:
      case FieldKind::kSecret: return record.*d.text;
      case FieldKind::kFlag:
      case FieldKind::kChoice: break;
    }
    return {};
  }
  void BeginField() {
    // Typing into a field just entered replaces its text.
    if (TextField()) edit.Offer(FieldText(field));
  }
  // The edited text back into the record.
  void CommitField() {
    // Only a text field that has the focus holds editor text worth storing; other calls are
    // no-ops.
    if (focus != kFields || !TextField()) return;
    const std::string now = edit.text();
    // Unchanged text leaves `dirty` alone, so tabbing through fields without typing keeps the page
    // unchanged.
    if (now == FieldText(field)) return;
    const FieldDef& d = Field();
    if (d.kind == FieldKind::kName) record.name = now;
    else if (d.kind == FieldKind::kLines) record.*d.text = SplitLines(now);
    else record.*d.text = now;
    dirty = true;
  }
  void Say(std::string text, bool error = false) {
    status = std::move(text);
    status_error = error;
  }

  // Replaces the working copy with the stored record of the selected row, dropping any unsaved
  // edits; with no valid selection or a failed load the record stays default and loaded_name
  // empty, which makes Save skip the rename and DeleteRecord do nothing.
  void Load() {
    record = ServerRecord{};
    loaded_name.clear();
    dirty = false;
    if (selected >= 0 && selected < static_cast<int>(rows.size()))
      if (auto r = sessions::LoadServerRecord(rows[static_cast<std::size_t>(selected)].name)) {
        record = *r;
        loaded_name = r->name;
      }
  }

  // Reads the list again, grouped by "Group" (groups in the order they first appear), and selects
  // the record named `select` (else the first).
  void Reload(std::string_view select) {
    // Records are gathered first so that each group's rows can be written together after every
    // record has been seen.
    struct Entry {
      std::string name, group, detail;
    };
    std::vector<Entry> entries;
    std::vector<std::string> groups;
    for (const std::string& name : sessions::ServerNames()) {
      const auto r = sessions::LoadServerRecord(name);
      if (!r) continue;
      // The detail shows the address up to its first blank and the port, 6667 when empty, then "
      // (TLS)" and " *" for auto-connect: address "a.net b.net", empty port, secure gives
      // "a.net:6667 (TLS)".
      std::string detail = r->address.substr(0, r->address.find(' '));
      detail += ":" + (r->port.empty() ? std::string("6667") : r->port);
      if (r->secure) detail += " (TLS)";
      if (r->auto_connect) detail += " *";
      entries.push_back({r->name, r->group, detail});
      if (std::find(groups.begin(), groups.end(), r->group) == groups.end()) groups.push_back(r->group);
    }
    rows.clear();
    selected = -1;
    for (const std::string& g : groups) {
      // A header for each group, even the unnamed one shown as "(no group)"; its records follow it
      // in the order ServerNames returned them.
      rows.push_back({true, g.empty() ? "(no group)" : g, ""});
      for (const Entry& e : entries) {
        if (e.group != g) continue;
        // The row index about to be pushed is the record's; the match ignores case and the first
        // match wins.
        if (selected < 0 && text::EqualsNoCase(e.name, select)) selected = static_cast<int>(rows.size());
        rows.push_back({false, e.name, e.detail});
      }
    }
    // The first record when the name was not found.
    if (selected < 0) {
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].header) {
          selected = static_cast<int>(i);
          break;
        }
    }
    // Reloading always reloads the record too, so unsaved edits are lost.
    Load();
  }

  // The record rows before and after the selection.
  void Move(int records) {
    // Steps `records` record rows, skipping headers and stopping at either end, so the huge counts
    // of Home and End land on the first or last record. Rows [H0, a, b, H1, c] with b (2)
    // selected: Move(1) tries 3, a header, then 4, so c is selected.
    if (selected < 0) return;
    int at = selected;
    const int step = records < 0 ? -1 : 1;
    for (int left = std::abs(records); left > 0;) {
      int next = at + step;
      while (next >= 0 && next < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(next)].header)
        next += step;
      if (next < 0 || next >= static_cast<int>(rows.size())) break;
      at = next;
      --left;
    }
    // Only a real move reloads the record and clears the status; at an end nothing changes.
    if (at != selected) {
      selected = at;
      Load();
      status.clear();
    }
  }
  // The first record of the previous or next group.
  void MoveGroup(int direction) {
    // Forward scans down to the next header; backward finds this group's header, then the one
    // above it. Either way selection is put on that header and Move(1) steps to its first record.
    if (selected < 0) return;
    int at = selected;
    if (direction > 0) {
      while (at < static_cast<int>(rows.size()) && !rows[static_cast<std::size_t>(at)].header) ++at;
      if (at >= static_cast<int>(rows.size())) return;
    } else {
      while (at > 0 && !rows[static_cast<std::size_t>(at)].header) --at;  // this group's header
      // This group's header is row 0: there is no previous group.
      if (at == 0) return;
      --at;
      while (at > 0 && !rows[static_cast<std::size_t>(at)].header) --at;  // the previous one's
    }
    // Example [H0, a, H1, b, c] with c (4) selected, going back: at reaches H1 (2), then 1, then
    // H0 (0); selected becomes 0 and Move(1) lands on a.
    selected = at;
    Move(1);
    if (rows[static_cast<std::size_t>(selected)].header) Move(1);
  }
};

// ---- opening and drawing ----

void Terminal::OpenServerList() { impl_->OpenServerList(); }

// Only one server list overlay exists: a second call brings the open one to the top with its
// state, edits included; otherwise a new page starts on the last server remembered by Connect or
// ReconnectHere.
void Terminal::Impl::OpenServerList() {
  if (!open) return;
  for (auto it = overlays.begin(); it != overlays.end(); ++it)
    if ((*it)->kind == Overlay::kServerList) {  // already open: to the top
      // The shared pointer is copied before erase so the overlay survives being taken out of the
      // list.
      auto keep = *it;
      overlays.erase(it);
      overlays.push_back(keep);
      InvalidateAll();
      return;
    }
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kServerList;
  o->modal = false;
  o->title = "Server list";
  o->server_list = std::make_shared<ServerListPage>();
  o->server_list->Reload(sessions::LastSelectedServer());
  o->server_list->Say("Enter connects the selected server; Tab edits it; F1 lists the keys.");
  overlays.push_back(o);
  InvalidateAll();
}

// Builds a new curses window on every draw from the page state and deletes it at the end. The
// layout size is at least 8 by 30 (two less than the screen each way); on smaller screens the
// window is clamped to the screen while the layout keeps the larger size.
void Terminal::Impl::DrawServerList(Overlay& o) {
  ServerListPage& p = *o.server_list;
  const int bh = std::max(8, rows - 2), bw = std::max(30, cols - 2);
  WINDOW* w = newwin(std::min(bh, rows), std::min(bw, cols), rows > bh ? 1 : 0, cols > bw ? 1 : 0);
  if (!w) return;
  werase(w);
  const int body_h = bh - 4;  // rows 1 .. bh-4; buttons at bh-3, the status line at bh-2
  // Narrow screens show one pane at a time.
  const bool both = bw >= 70;
  // The list is wide enough for the longest address with a few letters of the name (up to half the
  // page), so addresses are seen whole.
  int widest = 0;
  for (const auto& row : p.rows)
    if (!row.header) widest = std::max(widest, DisplayWidth(DisplayText(row.detail)));
  // Side by side the list takes 2/5 of the inner width within 24..48, widened to the widest
  // address plus 8 up to half. With bw 100: 96*2/5 = 38; widest 20 gives min(28, 48) = 28, so 38;
  // widest 44 gives min(52, 48) = 48.
  const int list_w =
      both ? std::max(std::clamp((bw - 4) * 2 / 5, 24, 48), std::min(widest + 8, (bw - 4) / 2)) : bw - 4;
  // On a narrow screen the list shows only while it has the focus; fields and buttons focus show
  // the fields.
  const bool show_list = both || p.focus == ServerListPage::kList;
  const bool show_fields = both || p.focus != ServerListPage::kList;
  int cy = -1, cx = -1;

  if (show_list) {
    if (p.selected >= 0) {
      const std::size_t sel = static_cast<std::size_t>(p.selected);
      // The group's header stays in view with its first record.
      const std::size_t want_top = sel > 0 && p.rows[sel - 1].header ? sel - 1 : sel;
      // Scroll up to the selection (or its header) if it is above the view, and down just far
      // enough if it is below: body_h 10, sel 15, top 0 gives top 6.
      if (want_top < p.list_top) p.list_top = want_top;
      if (sel >= p.list_top + static_cast<std::size_t>(body_h)) p.list_top = sel - static_cast<std::size_t>(body_h) + 1;
    }
    for (int i = 0; i < body_h && p.list_top + static_cast<std::size_t>(i) < p.rows.size(); ++i) {
      const std::size_t r = p.list_top + static_cast<std::size_t>(i);
      const auto& row = p.rows[r];
      wmove(w, 1 + i, 2);
      if (row.header) {
        PutPlain(w, FitWidth(DisplayText(row.name), list_w), A_BOLD | A_UNDERLINE, 0, 2 + list_w);
        continue;
      }
      const bool sel = static_cast<int>(r) == p.selected;
      attr_t a = A_NORMAL;
      // Reverse marks the selection while the list has the keys; bold keeps it visible while the
      // fields are edited.
      if (sel) a = p.focus == ServerListPage::kList ? A_REVERSE : A_BOLD;
      // The address is what tells records apart: it keeps its room, and a long name is cut.
      const std::string detail = FitWidth(DisplayText(row.detail), std::max(0, list_w - 6));
      const int detail_w = DisplayWidth(detail);
      // The two leading blanks indent records under their header; the name keeps one column of gap
      // before a non-empty detail.
      const std::string name = FitWidth("  " + DisplayText(row.name), list_w - (detail_w ? detail_w + 1 : 0));
      PutPlain(w, name, a, 0, 2 + list_w);
      if (detail_w > 0) {
        // The detail is right-aligned against the list's right edge.
        wmove(w, 1 + i, 2 + list_w - detail_w);
        PutPlain(w, detail, A_DIM, 0, 2 + list_w);
      }
    }
    if (p.rows.empty()) {
      wmove(w, 1, 2);
      PutPlain(w, "The list is empty: Insert adds a server.", A_DIM, 0, 2 + list_w);
    }
    // The divider sits at column 3+list_w, between the list ending at 2+list_w and the fields
    // starting at 5+list_w.
    if (both)
      for (int y = 1; y <= body_h; ++y) mvwaddch(w, y, 3 + list_w, ACS_VLINE);
  }

  if (show_fields) {
    const int fx = both ? 5 + list_w : 2;
    const int fw = bw - 2 - fx;
    if (p.field < p.field_top) p.field_top = p.field;
    if (p.field >= p.field_top + body_h) p.field_top = p.field - body_h + 1;
    for (int i = 0; i < body_h && p.field_top + i < kFieldCount; ++i) {
      const int f = p.field_top + i;
      const FieldDef& d = kPageFields[f];
      const bool current = p.focus == ServerListPage::kFields && f == p.field;
      wmove(w, 1 + i, fx);
      PutPlain(w, FitWidth(d.label, kLabelWidth - 1), current ? A_BOLD : A_DIM, 0, fx + fw);
      const int vx = fx + kLabelWidth;
      const int vw = std::max(1, fw - kLabelWidth);
      wmove(w, 1 + i, vx);
      switch (d.kind) {
        case FieldKind::kFlag:
          PutPlain(w, (p.record.*d.flag) ? "[x]" : "[ ]", current ? A_REVERSE : A_NORMAL, 0, vx + vw);
          break;
        case FieldKind::kChoice: {
          // An out-of-range local_proxy is shown as its clamped choice.
          const int c = std::clamp(p.record.local_proxy, 0, 2);
          PutPlain(w, FitWidth(std::string("< ") + kConnectionChoices[c] + " >", vw), current ? A_REVERSE : A_NORMAL,
                   0, vx + vw);
          break;
        }
        default: {
          if (!current) {
            std::string text = p.FieldText(f);
            // A secret shows one star per glyph: its length, not its letters.
            if (d.kind == FieldKind::kSecret) text = std::string(DecodeGlyphs(text).size(), '*');
            PutPlain(w, FitWidth(DisplayText(text), vw), A_NORMAL, 0, vx + vw);
            break;
          }
          // The field in focus is drawn by the editor, and the column it returns becomes the
          // cursor position.
          cx = DrawFieldEditor(w, 1 + i, vx, vw, p.edit, d.kind == FieldKind::kSecret, p.edit.offered());
          FillLine(w, 1 + i, A_NORMAL, 0);
          cy = 1 + i;
          break;
        }
      }
    }
  }
  box(w, 0, 0);  // after the fields: a filled line runs to the window's edge
  wmove(w, 0, 2);
  // The title is written over the top border, with "(changed)" while edits are unsaved.
  PutPlain(w, std::string(" Server list") + (p.dirty ? " (changed) " : " "), A_BOLD, 0, bw - 2);

  // The buttons.
  DrawButtonRow(w, bh - 3, 2, bw - 2, std::vector<std::string>(std::begin(kButtonNames), std::end(kButtonNames)),
                p.focus == ServerListPage::kButtons ? p.button : -1);
  // The status line: what just happened, else the keys of the place in focus.
  std::string help;
  if (!p.status.empty()) {
    help = p.status;
  } else if (p.focus == ServerListPage::kList) {
    help = "Up/Down pick  Enter connect  Tab edit  Ins new  Del remove  Esc close";
  } else if (p.focus == ServerListPage::kFields) {
    help = "Tab/Up/Down fields  Space toggle  Ctrl+S save  Enter connect  Esc undo";
  } else {
    help = "Tab/Left/Right buttons  Enter press  Esc undo";
  }
  DrawPageStatus(w, bh - 2, 2, bw - 4, help, p.status_error);

  // The cursor is shown only while a text field is being edited.
  if (cy >= 0) wmove(w, cy, std::min(cx, bw - 2));
  Cursor(cy >= 0);
  wnoutrefresh(w);
  // wnoutrefresh has already copied the window to the virtual screen, so deleting it does not lose
  // what is shown.
  delwin(w);
}

// ---- what the page does ----

namespace {

using Impl = Terminal::Impl;

// kDone maps to an empty text, as does any status the switch does not name.
std::string ListError(config::ListStatus s, std::string_view name) {
  switch (s) {
    case config::ListStatus::kDone: return "";
    case config::ListStatus::kInvalidName:
      return "\"" + std::string(name) + "\" cannot be a record name (1-99 characters, no \"]\", no blanks at the ends).";
    case config::ListStatus::kNotListed: return "\"" + std::string(name) + "\" is not in the list.";
    case config::ListStatus::kNameTaken: return "Another record is named \"" + std::string(name) + "\".";
    case config::ListStatus::kWriteFailed: return "The server list could not be written.";
  }
  return "";
}

// Saves the page's record (renaming it first when its name changed); false with the reason shown.
bool Save(ServerListPage& p) {
  // The field in focus is committed first so its typing is part of what is stored.
  p.CommitField();
  ServerRecord& r = p.record;
  // A rename is needed only for a record loaded from the list whose name was edited; a record with
  // no loaded name is stored under its own name.
  if (!p.loaded_name.empty() && r.name != p.loaded_name) {
    if (const auto renamed = sessions::RenameServerRecord(p.loaded_name, r.name); !renamed) {
      p.Say(ListError(renamed.status, r.name), true);
      return false;
    }
    p.loaded_name = r.name;
  }
  if (const auto stored = sessions::StoreServerRecord(r); !stored) {
    p.Say(ListError(stored.status, r.name), true);
    return false;
  }
  // Reload replaces the working copy with the stored record, so the name is kept beforehand; the
  // field and focus are restored around it and BeginField offers the reloaded text to the editor.
  const ServerRecord kept = r;
  const int field = p.field;
  const auto focus = p.focus;
  p.Reload(kept.name);
  p.field = field;
  p.focus = focus;
  p.BeginField();
  p.Say("Saved \"" + kept.name + "\".");
  return true;
}

void Connect(Impl& t, Impl::Overlay& o) {
  ServerListPage& p = *o.server_list;
  p.CommitField();
  // Both names empty: no record is loaded and none was named on the page.
  if (p.record.name.empty() && p.loaded_name.empty()) {
    p.Say("Pick a server first, or add one with Insert.", true);
    return;
  }
  // Connecting saves first, so a failed save stops the connect with its reason on the status line.
  if (p.dirty && !Save(p)) return;
  const ServerRecord record = p.record;
  const sessions::ConnectResult result = sessions::ConnectServerRecord(record);
  // On failure the page stays open with the reason; only success remembers the server and closes
  // the page.
  if (!result.ok()) {
    p.Say(output::StripCodesSimple(sessions::ConnectErrorText(result.status, record)), true);
    return;
  }
  sessions::RememberSelectedServer(record.name);
  t.CloseOverlay(o);
}

// The server window in front connects again, to the record's address and port, instead of a new
// window opening.
void ReconnectHere(Impl& t, Impl::Overlay& o) {
  ServerListPage& p = *o.server_list;
  p.CommitField();
  auto& table = sessions::WindowTable::Get();
  // The window in front must belong to a server window; otherwise there is nothing to reconnect.
  const int server = table.OwningServer(t.Active());
  if (server < 0 || table.Kind(server) != sessions::kServerWindow) {
    p.Say("No server window is in front: Connect opens a new one.", true);
    return;
  }
  if (p.dirty && !Save(p)) return;
  const std::string host = sessions::PickAddress(p.record.address);
  if (host.empty()) {
    p.Say(output::StripCodesSimple(sessions::ConnectErrorText(sessions::ConnectStatus::kNoAddress, p.record)), true);
    return;
  }
  // An empty or "0" port becomes 6667; a secure record gets a leading "+", so 6697 becomes
  // "+6697", and "+6697" stays as it is.
  std::string port = p.record.port.empty() || p.record.port == "0" ? std::string("6667") : p.record.port;
  if (p.record.secure && port[0] != '+') port.insert(0, "+");  // "+port": a secure connection
  sessions::RememberSelectedServer(p.record.name);
  // The page is closed before the command runs; only the local host, port and server index are
  // used after it.
  t.CloseOverlay(o);
  RunInput(server, "/reconnect " + host + " " + port, false);
}

// Saves pending edits, then makes this record's nick, e-mail and full name the defaults, and reads
// the list again so the page shows the records as now stored.
void SetDefaults(ServerListPage& p) {
  p.CommitField();
  if (p.dirty && !Save(p)) return;
  sessions::SetServerDefaults(p.record.nick, p.record.email, p.record.full_name);
  p.Reload(p.record.name);
  p.BeginField();
  p.Say("Nick, e-mail and full name are now the defaults of every server.");
}

void NewRecord(Impl& t, ServerListPage& p) {
  // Cancelling or giving an empty name does nothing.
  const auto name = t.AskOnTop("New server", "Name of the new record");
  if (!name || name->empty()) return;
  // A non-zero ListFind result is taken as the name being in the list already.
  if (config::ListFind(sessions::ServerListPath(), *name) != 0) {
    p.Say(ListError(config::ListStatus::kNameTaken, *name), true);
    return;
  }
  ServerRecord r = sessions::NewServerRecord(*name);
  // The new record joins the group of the record on the page, so it appears beside it.
  r.group = p.record.group;
  if (const auto stored = sessions::StoreServerRecord(r); !stored) {
    p.Say(ListError(stored.status, *name), true);
    return;
  }
  // The record is stored at once, then selected with the focus on its address field.
  p.Reload(*name);
  p.focus = ServerListPage::kFields;
  p.field = 2;  // the address
  p.BeginField();
  p.Say("New record \"" + *name + "\": fill in the address, then Enter connects.");
}

void DeleteRecord(Impl& t, ServerListPage& p) {
  // Only a record loaded from the list can be removed.
  if (p.loaded_name.empty()) return;
  const std::string name = p.loaded_name;
  if (!t.ConfirmOnTop("Server list", "Remove \"" + DisplayText(name) + "\" from the server list?")) return;
  if (const auto removed = sessions::DeleteServerRecord(name); !removed) {
    p.Say(ListError(removed.status, name), true);
    return;
  }
  const int at = p.selected;
  // Reload("") selects the first record; the lines below move the selection back near where the
  // removed record was.
  p.Reload("");
  p.focus = ServerListPage::kList;
  // The selection returns to the same row index, clamped to the last row; landing on a header
  // steps to the record above, or below if there is none. [H0, a, b, H1, c] removing b (2) gives
  // [H0, a, H1, c]: row 2 is H1, so a is selected.
  if (at > 0) {
    p.selected = std::min(at, static_cast<int>(p.rows.size()) - 1);
    if (p.selected >= 0 && p.rows[static_cast<std::size_t>(p.selected)].header) p.Move(-1);
    if (p.selected >= 0 && p.rows[static_cast<std::size_t>(p.selected)].header) p.Move(1);
    // The selection was changed directly, so the record is loaded for it.
    p.Load();
  }
  p.Say("Removed \"" + name + "\".");
}

// Back to the list, the record as stored.
void Undo(ServerListPage& p) {
  // Committing first makes text typed into the field in focus count as a change for the message
  // below.
  p.CommitField();
  const bool was = p.dirty;
  p.Load();
  p.focus = ServerListPage::kList;
  p.Say(was ? "Changes undone." : "");
}

void PressButton(Impl& t, Impl::Overlay& o, int button) {
  ServerListPage& p = *o.server_list;
  switch (button) {
    case kConnect: Connect(t, o); break;
    case kReconnectHere: ReconnectHere(t, o); break;
    case kSave: Save(p); break;
    case kDefaults: SetDefaults(p); break;
    case kNew: NewRecord(t, p); break;
    case kDelete: DeleteRecord(t, p); break;
    case kClose: t.CloseOverlay(o); break;
    default: break;
  }
}

// Commits the field being left before the index changes; the clamp keeps Up on the first field and
// PageDown on the last.
void FocusField(ServerListPage& p, int field) {
  p.CommitField();
  p.focus = ServerListPage::kFields;
  p.field = std::clamp(field, 0, kFieldCount - 1);
  p.BeginField();
}

// Shown by F1 in a message overlay; it describes the keys ServerListKey handles.
const char* const kKeysHelp =
    "The list:  Up, Down, PageUp, PageDown, Home, End pick a server; Left, Right the previous, next "
    "group; Enter connects; Tab edits the fields; Insert (or n) adds a server, Delete (or d) removes one; "
    "Esc (or q) closes the page.\n"
    "The fields:  Tab, Shift+Tab, Up, Down move between them; Space (or Left, Right) changes a box or a "
    "choice; the text keys of the input line edit a text (typed at once into a field just entered, a "
    "character replaces its text); \"After login\" holds command lines separated by \"||\"; Ctrl+S saves; "
    "Enter saves and connects; Esc undoes the changes.\n"
    "The buttons (Tab past the last field):  Left, Right, Tab pick one, Enter presses it. \"Set as defaults\" "
    "makes the nick, e-mail and full name those of every server; \"Reconnect here\" connects the server "
    "window in front again, to the record's address and port.\n"
    "F4 or /connect opens the page again; /connect <name or number> connects a server of the list.";

}  // namespace

// F1 and Ctrl+S work in every place; every other key is handled by the place that has the focus.
void Terminal::Impl::ServerListKey(Overlay& o, const struct Key& k) {
  ServerListPage& p = *o.server_list;
  auto shared = overlays.empty() ? nullptr : overlays.back();  // keeps o alive while it may close
  const bool shift = (k.mods & kModShift) != 0;
  const bool ctrl = (k.mods & kModCtrl) != 0;
  if (k.code == KeyCode::F1) {
    auto help = std::make_shared<Overlay>();
    help->kind = Overlay::kMessage;
    help->title = "Server list keys";
    help->prompt = kKeysHelp;
    RunModal(help);
    return;
  }
  if (k.code == KeyCode::Char && ctrl && k.ch == 's') {
    // In the list, Ctrl+S saves only when there are unsaved edits; in the fields or buttons it
    // always saves.
    if (p.focus != ServerListPage::kList || p.dirty) Save(p);
    return;
  }
  // The error colour goes with the next key; the status text itself stays until replaced or
  // cleared.
  if (k.code != KeyCode::None) p.status_error = false;

  switch (p.focus) {
    case ServerListPage::kList: {
      // Every list key clears the status first, so the actions below can put their own message.
      p.status.clear();
      switch (k.code) {
        case KeyCode::Up: p.Move(-1); break;
        case KeyCode::Down: p.Move(1); break;
        // A page is the screen's rows less six, at least one record.
        case KeyCode::PageUp: p.Move(-std::max(1, rows - 6)); break;
        case KeyCode::PageDown: p.Move(std::max(1, rows - 6)); break;
        case KeyCode::Home: p.Move(-1000000); break;
        case KeyCode::End: p.Move(1000000); break;
        case KeyCode::Left: p.MoveGroup(-1); break;
        case KeyCode::Right: p.MoveGroup(1); break;
        case KeyCode::Enter: Connect(*this, o); break;
        case KeyCode::Tab:
          // Without a selected record there is nothing to edit, so Tab stays in the list.
          if (p.selected < 0) break;
          if (shift) {
            p.focus = ServerListPage::kButtons;
          } else {
            FocusField(p, 0);
          }
          break;
        case KeyCode::Insert: NewRecord(*this, p); break;
        case KeyCode::Delete: DeleteRecord(*this, p); break;
        case KeyCode::Escape: CloseOverlay(o); break;
        case KeyCode::Char:
          // Letters work only without Ctrl or Alt.
          if (ctrl || (k.mods & kModAlt)) break;
          if (k.ch == 'n') NewRecord(*this, p);
          else if (k.ch == 'd') DeleteRecord(*this, p);
          else if (k.ch == 'q') CloseOverlay(o);
          else if (k.ch == 'e' && p.selected >= 0) FocusField(p, 0);
          break;
        default: break;
      }
      break;
    }
    case ServerListPage::kFields: {
      const FieldDef& d = p.Field();
      switch (k.code) {
        // Tab past the last field goes to the first button (Connect); Shift+Tab from the first
        // field goes to the last button (Close).
        case KeyCode::Tab:
          if (shift) {
            if (p.field == 0) {
              p.CommitField();
              p.focus = ServerListPage::kButtons;
              p.button = kButtonCount - 1;
            } else {
              FocusField(p, p.field - 1);
            }
          } else if (p.field + 1 >= kFieldCount) {
            p.CommitField();
            p.focus = ServerListPage::kButtons;
            p.button = kConnect;
          } else {
            FocusField(p, p.field + 1);
          }
          // Navigation keys return at once; other keys go on to the field's kind below.
          return;
        case KeyCode::Up: FocusField(p, p.field - 1); return;
        case KeyCode::Down: FocusField(p, p.field + 1); return;
        case KeyCode::PageUp: FocusField(p, p.field - 10); return;
        case KeyCode::PageDown: FocusField(p, p.field + 10); return;
        case KeyCode::Enter: Connect(*this, o); return;
        case KeyCode::Escape: Undo(p); return;
        default: break;
      }
      if (d.kind == FieldKind::kFlag) {
        if ((k.code == KeyCode::Char && k.ch == ' ') || k.code == KeyCode::Left || k.code == KeyCode::Right) {
          p.record.*d.flag = !(p.record.*d.flag);
          p.dirty = true;
        }
      } else if (d.kind == FieldKind::kChoice) {
        int c = std::clamp(p.record.local_proxy, 0, 2);
        // (c + 2) % 3 is c - 1 wrapped: 0 becomes 2.
        if (k.code == KeyCode::Left) c = (c + 2) % 3;
        else if (k.code == KeyCode::Right || (k.code == KeyCode::Char && k.ch == ' ')) c = (c + 1) % 3;
        else break;
        p.record.local_proxy = c;
        p.dirty = true;
      } else {
        // Text fields get the key through the page key map as an editing command.
        EditFieldCommand(p.edit, PageCommandNamed(accel.Resolve(KeyContext::kPage, 0, k)), k);
      }
      break;
    }
    case ServerListPage::kButtons: {
      switch (k.code) {
        // Left and Right wrap around the row of buttons.
        case KeyCode::Left: p.button = (p.button + kButtonCount - 1) % kButtonCount; break;
        case KeyCode::Right: p.button = (p.button + 1) % kButtonCount; break;
        case KeyCode::Tab:
          if (shift) {
            // Shift+Tab from the first button goes to the last field, and Tab from the last button
            // to the first field, so Tab cycles through fields and buttons.
            if (p.button == 0) FocusField(p, kFieldCount - 1);
            else --p.button;
          } else if (p.button + 1 >= kButtonCount) {
            FocusField(p, 0);
          } else {
            ++p.button;
          }
          break;
        case KeyCode::Enter: PressButton(*this, o, p.button); break;
        case KeyCode::Char:
          if (k.ch == ' ') PressButton(*this, o, p.button);
          break;
        case KeyCode::Escape: Undo(p); break;
        default: break;
      }
      break;
    }
  }
}

// Only a text field in focus takes a paste, and only its first line, since each field is edited as
// a single line ("After login" uses "||" instead).
void Terminal::Impl::ServerListPaste(Overlay& o, std::string_view text) {
  ServerListPage& p = *o.server_list;
  if (p.focus != ServerListPage::kFields || !p.TextField()) return;
  const auto lines = SplitPasteLines(text);
  if (!lines.empty()) p.edit.Insert(lines.front());
}

}  // namespace vanta::ui
