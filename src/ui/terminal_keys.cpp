// The terminal's keys. A key is looked up in the keymap (ui/accelerators.h): the dialog on top
// has its own keys; in the input line the accelerator tables come first, then the built-in keys.
// A command "@name" runs the action of that name below; any other command is a line for the input
// handler.
#include <algorithm>
#include <cstddef>

#include "config/options.h"
#include "dispatch/dispatch_channels.h"
#include "output/settings.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "core/debug_console.h"
#include "platform/clock.h"
#include "ui/format_keys.h"
#include "ui/key_help.h"
#include "ui/settings.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

// ---- what the actions use ----

void Terminal::Impl::Switch(int n) {
  auto& t = sessions::WindowTable::Get();
  // A number the window table does not accept is ignored, so a binding like "@window-20" does
  // nothing while fewer windows exist.
  if (t.Valid(n)) t.Activate(n);
}

void Terminal::Impl::Step(int delta) {
  auto& t = sessions::WindowTable::Get();
  const int count = t.Count();
  // With no windows there is nothing to step to, and returning here keeps the modulo below from
  // dividing by zero.
  if (count <= 0) return;
  int a = Active();
  // With no active window (-1) stepping starts from window 0, so Step(1) then goes to window 1.
  if (a < 0) a = 0;
  // The double modulo wraps both ways: with 3 windows, active 0 and delta -1, (-1 % 3 + 3) % 3
  // gives 2, the last window.
  Switch(((a + delta) % count + count) % count);
}

void Terminal::Impl::Scroll(long rows_delta) {
  const int a = Active();
  if (a < 0) return;
  WinState& ws = StateOf(a);
  // ws.back counts rows up from the end, so positive deltas scroll up. A downward step larger than
  // the current distance stops at 0 instead of wrapping the unsigned count: back 5 and delta -20
  // give 0. No upper bound is applied in this method.
  if (rows_delta < 0 && static_cast<std::size_t>(-rows_delta) > ws.back) ws.back = 0;
  else ws.back = static_cast<std::size_t>(static_cast<long>(ws.back) + rows_delta);
  // The window list is marked as well because it shows the scrolled-back rows.
  d_text = d_list = true;
}

void Terminal::Impl::Submit(bool literally) {
  const int a = Active();
  WinState& ws = StateOf(a);
  // The line is copied out before the editor is cleared, so the history and the input handler get
  // the text that was typed.
  const std::string line = ws.editor.text();
  ws.editor.Clear();
  ws.history.Add(line);
  d_input = true;
  // An empty line still clears the editor, updates the history and redraws the input line, but
  // nothing is run.
  if (line.empty()) return;
  // Only a real window has its view brought back to the end. RunInput still gets the index, even
  // when it is -1.
  if (a >= 0) {
    ws.back = 0;
    d_text = true;
  }
  RunInput(a, line, literally);
}

void Terminal::Impl::Complete() {
  const int a = Active();
  if (a < 0) return;
  auto& t = sessions::WindowTable::Get();
  // The name word of a "/set" line completes to setting names.
  LineEditor& editor = StateOf(a).editor;
  // On the name word of a "/set" line, setting names are completed with a single space on both
  // sides, and the nick completion below is skipped.
  if (const auto names = SettingNameCandidates(editor.text(), editor.cursor()); !names.empty()) {
    if (!completer.Complete(editor, names, " ", " ")) Beep();
    return;
  }
  // Channel windows complete from the nick list and query windows from the slot's own name. Any
  // other kind passes an empty list to the completer.
  std::vector<std::string> candidates;
  if (t.Kind(a) == sessions::kChannelWindow) {
    candidates = CompletionCandidates(dispatch::NickListEntries(a));
  } else if (t.Kind(a) == sessions::kQueryWindow) {
    if (auto slot = t.Slot(a)) candidates.push_back(slot->Name());
  }
  // The configured quick-complete prefix and suffix go to the completer together with the nick
  // candidates.
  const std::string s = config::Cached(settings::kQuickCompletePrefix);
  const std::string tx = config::Cached(settings::kQuickCompleteSuffix);
  if (!completer.Complete(StateOf(a).editor, candidates, s, tx)) Beep();
}

void Terminal::Impl::QuitAsking() {
  auto& t = sessions::WindowTable::Get();
  // Only server windows whose session reports connected are counted. Each server is counted once,
  // through its server window.
  int connected = 0;
  for (int n = 0; n < t.Count(); ++n)
    if (t.Kind(n) == sessions::kServerWindow)
      if (auto s = t.Session(n); s && s->connected.load()) ++connected;
  if (connected > 0) {
    // The wording follows the count: 1 gives "1 server is", and 2 gives "2 servers are".
    const std::string question = "Quit VantaIRC? " + std::to_string(connected) +
                                 (connected == 1 ? " server is" : " servers are") + " still connected.";
    // Declining the question leaves the program running. Without connected servers it quits at
    // once.
    if (!ConfirmOnTop("VantaIRC - quit", question)) return;
  }
  loop().Quit(0);
}

LineEditor& Terminal::Impl::Editing() {
  Overlay* o = Top();
  // Key sets keys_to_line_under while a dialog's TypingGuard routes keys to the input line. When
  // that same dialog is still on top, the input line is edited, not the dialog's field.
  if (o && o == keys_to_line_under) o = nullptr;  // a dialog opened meanwhile on top edits its own
  // Only text prompts and the debugger console edit their own field. Any other overlay on top
  // falls through to the active window's input line.
  if (o && (o->kind == Overlay::kText || o->kind == Overlay::kConsole)) return o->edit;
  return StateOf(Active()).editor;
}

// ---- the actions ----

namespace {

using Impl = Terminal::Impl;
using Action = void (*)(Impl& t, const Key& k);

// The input line.
void Submit(Impl& t, const Key&) { t.Submit(false); }
// These adapters give each Impl method the shared Action signature so it can sit in kActions.
void SubmitLiterally(Impl& t, const Key&) { t.Submit(true); }
void Complete(Impl& t, const Key&) { t.Complete(); }
void Redraw(Impl& t, const Key&) { t.Render(true); }
void NickList(Impl& t, const Key&) {
  if (!t.FocusNickPane()) t.Beep();
}
void ServerList(Impl& t, const Key&) { t.OpenServerList(); }
void NextWindow(Impl& t, const Key&) { t.Step(1); }
void PreviousWindow(Impl& t, const Key&) { t.Step(-1); }
// The command numbers are 1-based and WindowTable indices 0-based, so "@window-1" calls Switch(0).
template <int N>
void Window(Impl& t, const Key&) {
  t.Switch(N - 1);
}
void JumpWindow(Impl& t, const Key&) { t.OpenJumpPrompt(); }
void NextActivity(Impl& t, const Key&) { t.NextActivity(); }
void StatusMenu(Impl& t, const Key&) { t.OpenStatusMenu(t.Active()); }
// The place 1..5 goes to ApplyStatusKey unchanged.
template <int N>
void Status(Impl& t, const Key&) {
  t.ApplyStatusKey(N);
}
// 2^40 rows stands for "everything". ScrollBottom's negative value is clamped to 0 by Scroll.
void ScrollTop(Impl& t, const Key&) { t.Scroll(1L << 40); }
void ScrollBottom(Impl& t, const Key&) { t.Scroll(-(1L << 40)); }
// Page() is the text region's height less one, at least 1. A text region 24 rows high scrolls 23
// rows.
void ScrollPageUp(Impl& t, const Key&) { t.Scroll(t.Page()); }
void ScrollPageDown(Impl& t, const Key&) { t.Scroll(-t.Page()); }
// Unlike the editing actions, the history keys always act on the active window's input line, even
// under a prompt. The editor is replaced only when Older yields a line.
void HistoryOlder(Impl& t, const Key&) {
  const int a = t.Active();
  LineEditor& ed = t.StateOf(a).editor;
  std::string line;
  if (t.StateOf(a).history.Older(ed.text(), &line)) ed.Set(line);
}
void HistoryNewer(Impl& t, const Key&) {
  const int a = t.Active();
  LineEditor& ed = t.StateOf(a).editor;
  std::string line;
  if (t.StateOf(a).history.Newer(&line)) ed.Set(line);
}
// The double-click occasions from the keyboard.
void DoubleClick(Impl&, const Key&) { RaiseDoubleClick(false); }
void MiddleDoubleClick(Impl&, const Key&) { RaiseDoubleClick(true); }
// Ends the program; while servers are connected it asks first.
void Quit(Impl& t, const Key&) { t.QuitAsking(); }
// For tables that bind it: deletes, and on an empty line ends the program as Quit does.
void DeleteOrQuit(Impl& t, const Key&) {
  // The test and the deletion use the active window's input line, not Editing(), so a prompt on
  // top does not change which line decides.
  LineEditor& ed = t.StateOf(t.Active()).editor;
  if (ed.text().empty()) t.QuitAsking();
  else ed.Delete();
}
// Types a formatting code (ui/format_keys.h).
template <std::size_t I>
void InsertCode(Impl& t, const Key&) {
  // When the common-codes setting is 1 the entry's common byte is typed, otherwise its own byte.
  // Exactly one character is inserted, through Editing(), so it also goes into a prompt on top.
  const bool common = config::Cached(output::settings::kCommonCodes) == 1;
  t.Editing().Insert(std::string_view(common ? &kFormatKeys[I].common : &kFormatKeys[I].own, 1));
}

// Editing: the input line, or the prompt on top.
void Left(Impl& t, const Key&) { t.Editing().Left(); }
void Right(Impl& t, const Key&) { t.Editing().Right(); }
void WordLeft(Impl& t, const Key&) { t.Editing().WordLeft(); }
void WordRight(Impl& t, const Key&) { t.Editing().WordRight(); }
void Home(Impl& t, const Key&) { t.Editing().Home(); }
void End(Impl& t, const Key&) { t.Editing().End(); }
void Backspace(Impl& t, const Key&) { t.Editing().Backspace(); }
void Delete(Impl& t, const Key&) { t.Editing().Delete(); }
void DeleteWordBack(Impl& t, const Key&) { t.Editing().DeleteWordBack(); }
void DeleteWordForward(Impl& t, const Key&) { t.Editing().DeleteWordForward(); }
void KillToEnd(Impl& t, const Key&) { t.Editing().KillToEnd(); }
void KillToStart(Impl& t, const Key&) { t.Editing().KillToStart(); }
void Yank(Impl& t, const Key&) { t.Editing().Yank(); }
void Insert(Impl& t, const Key& k) {
  // A key that carries no text inserts nothing.
  if (!k.text.empty()) t.Editing().Insert(k.text);
}

// The dialog on top (nothing happens without one).
void AnswerYes(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    // The answer is set before Finish so the code that reads it sees "yes". AnswerNo does the same
    // with "no". Both count as accepted.
    o->yes = true;
    t.Finish(*o, true);
  }
}
void AnswerNo(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    o->yes = false;
    t.Finish(*o, true);
  }
}
void ToggleAnswer(Impl& t, const Key&) {
  // This only moves the highlight between the answers. Accept then finishes with it.
  if (auto* o = t.Top()) o->yes = !o->yes;
}
// Enter: the highlighted answer of a question, the text of a prompt.
void Accept(Impl& t, const Key&) {
  if (auto* o = t.Top()) t.Finish(*o, true);
}
// Escape: "no" to a question, nothing from a prompt.
void Cancel(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    // A question cancelled this way is answered "no" and marked not accepted.
    o->yes = false;
    t.Finish(*o, false);
  }
}
// A message or a result view is read.
void Close(Impl& t, const Key&) {
  if (auto* o = t.Top()) t.Finish(*o, true);
}
// Scrolling of what a message, a result view or the debugger console shows. The console follows its
// output again once the last line is in view.
void LineUp(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    o->follow = false;
    // The console stops following once the user scrolls up. Scrolling stops at 0.
    o->top = o->top > 1u ? o->top - 1 : 0;
  }
}
void LineDown(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    // No upper bound is applied to top here. Following resumes when top + 1 reaches the line
    // count: with 10 lines, once top is 9.
    o->top += 1;
    if (o->top + 1 >= o->lines.size()) o->follow = true;
  }
}
void PageUp(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    o->follow = false;
    // A page is half the terminal's rows, so 40 rows move by 20. Scrolling stops at 0.
    o->top = o->top > static_cast<std::size_t>(t.rows / 2) ? o->top - t.rows / 2 : 0;
  }
}
void PageDown(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    o->top += t.rows / 2;
    if (o->top + 1 >= o->lines.size()) o->follow = true;
  }
}
void Top(Impl& t, const Key&) {
  if (auto* o = t.Top()) o->top = 0;
}
void Bottom(Impl& t, const Key&) {
  // Half the size_t range stands for "past the end". It leaves room for LineDown and PageDown to
  // add to top without wrapping.
  if (auto* o = t.Top()) o->top = static_cast<std::size_t>(-1) / 2;
}
// A menu: the highlighted entry moves; a digit picks the entry of that number.
void MenuUp(Impl& t, const Key&) {
  // The highlight stops at the first entry and, in MenuDown, at the last.
  if (auto* o = t.Top(); o && o->selected > 0) --o->selected;
}
void MenuDown(Impl& t, const Key&) {
  if (auto* o = t.Top(); o && o->selected + 1 < o->lines.size()) ++o->selected;
}
void MenuPick(Impl& t, const Key& k) {
  auto* o = t.Top();
  if (!o) return;
  // Digits 1 to 9 pick entries 0 to 8. A digit beyond the list, such as '4' with 3 entries, does
  // nothing.
  if (k.ch >= '1' && k.ch <= '9' && static_cast<std::size_t>(k.ch - '1') < o->lines.size()) {
    o->selected = static_cast<std::size_t>(k.ch - '1');
    t.Finish(*o, true);
  }
}
// The debugger console: the typed line and the function keys' commands go to the debugger; Escape
// closes the console, and the waiting session hears so.
void DebugSubmit(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    // The typed line goes to the debugger, and then the field is cleared for the next command.
    core::DebugConsoleSubmit(o->edit.text());
    o->edit.Clear();
  }
}
void DebugClose(Impl& t, const Key&) {
  if (auto* o = t.Top()) {
    // The overlay is closed first, and then the debugger is told the user closed it.
    t.CloseOverlay(*o);
    core::DebugConsoleClosedByUser();
  }
}
// A page on top takes its keys itself (ui/terminal_page.cpp); an accelerator table binding a page
// command reaches the page the same way.
void PageAction(Impl& t, const Key& k) {
  // Without a page on top this does nothing. PageKey receives the raw key and works out the page
  // command itself.
  if (auto* o = t.Top(); o && o->kind == Impl::Overlay::kPage) t.PageKey(*o, k);
}
// These send fixed debugger commands, as if the user had typed them into the console.
void DebugHelp(Impl&, const Key&) { core::DebugConsoleSubmit("HELP"); }
void DebugList(Impl&, const Key&) { core::DebugConsoleSubmit("LIST"); }
void DebugGlist(Impl&, const Key&) { core::DebugConsoleSubmit("GLIST"); }
void DebugStep(Impl&, const Key&) { core::DebugConsoleSubmit("STEP"); }
void DebugExit(Impl&, const Key&) { core::DebugConsoleSubmit("EXIT"); }
void DebugDie(Impl&, const Key&) { core::DebugConsoleSubmit("DIE"); }

// This pairs an "@" command name with the function that runs it.
struct NamedAction {
  std::string_view name;
  Action run;
  // RunAction refuses a dialog_only action when no overlay is open, so the command falls through
  // to the input handler.
  bool dialog_only;  // acts on the dialog on top: not for the accelerator tables
};

// The table is searched in order and the first match wins, so each name must appear only once. The
// formatting entries take their names from kFormatKeys.
constexpr NamedAction kActions[] = {
    {"@submit", Submit, false},
    {"@submit-literally", SubmitLiterally, false},
    {"@complete", Complete, false},
    {"@redraw", Redraw, false},
    {"@nick-list", NickList, false},
    {"@server-list", ServerList, false},
    {"@next-window", NextWindow, false},
    {"@previous-window", PreviousWindow, false},
    {"@window-1", Window<1>, false},
    {"@window-2", Window<2>, false},
    {"@window-3", Window<3>, false},
    {"@window-4", Window<4>, false},
    {"@window-5", Window<5>, false},
    {"@window-6", Window<6>, false},
    {"@window-7", Window<7>, false},
    {"@window-8", Window<8>, false},
    {"@window-9", Window<9>, false},
    {"@window-10", Window<10>, false},
    {"@window-11", Window<11>, false},
    {"@window-12", Window<12>, false},
    {"@window-13", Window<13>, false},
    {"@window-14", Window<14>, false},
    {"@window-15", Window<15>, false},
    {"@window-16", Window<16>, false},
    {"@window-17", Window<17>, false},
    {"@window-18", Window<18>, false},
    {"@window-19", Window<19>, false},
    {"@window-20", Window<20>, false},
    {"@jump-window", JumpWindow, false},
    {"@next-activity", NextActivity, false},
    {"@status-menu", StatusMenu, false},
    {"@status-1", Status<1>, false},
    {"@status-2", Status<2>, false},
    {"@status-3", Status<3>, false},
    {"@status-4", Status<4>, false},
    {"@status-5", Status<5>, false},
    {"@scroll-top", ScrollTop, false},
    {"@scroll-bottom", ScrollBottom, false},
    {"@scroll-page-up", ScrollPageUp, false},
    {"@scroll-page-down", ScrollPageDown, false},
    {"@history-older", HistoryOlder, false},
    {"@history-newer", HistoryNewer, false},
    {"@delete-or-quit", DeleteOrQuit, false},
    {"@quit", Quit, false},
    {kFormatKeys[0].action, InsertCode<0>, false},
    {kFormatKeys[1].action, InsertCode<1>, false},
    {kFormatKeys[2].action, InsertCode<2>, false},
    {kFormatKeys[3].action, InsertCode<3>, false},
    {kFormatKeys[4].action, InsertCode<4>, false},
    {kFormatKeys[5].action, InsertCode<5>, false},
    {"@double-click", DoubleClick, false},
    {"@middle-double-click", MiddleDoubleClick, false},
    {"@left", Left, false},
    {"@right", Right, false},
    {"@word-left", WordLeft, false},
    {"@word-right", WordRight, false},
    {"@home", Home, false},
    {"@end", End, false},
    {"@backspace", Backspace, false},
    {"@delete", Delete, false},
    {"@delete-word-back", DeleteWordBack, false},
    {"@delete-word-forward", DeleteWordForward, false},
    {"@kill-to-end", KillToEnd, false},
    {"@kill-to-start", KillToStart, false},
    {"@yank", Yank, false},
    {"@insert", Insert, false},
    {"@answer-yes", AnswerYes, true},
    {"@answer-no", AnswerNo, true},
    {"@toggle-answer", ToggleAnswer, true},
    {"@accept", Accept, true},
    {"@cancel", Cancel, true},
    {"@close", Close, true},
    {"@line-up", LineUp, true},
    {"@line-down", LineDown, true},
    {"@page-up", PageUp, true},
    {"@page-down", PageDown, true},
    {"@top", Top, true},
    {"@bottom", Bottom, true},
    {"@menu-up", MenuUp, true},
    {"@menu-down", MenuDown, true},
    {"@menu-pick", MenuPick, true},
    {"@debug-submit", DebugSubmit, true},
    {"@debug-close", DebugClose, true},
    {"@debug-help", DebugHelp, true},
    {"@debug-list", DebugList, true},
    {"@debug-glist", DebugGlist, true},
    {"@debug-step", DebugStep, true},
    {"@debug-exit", DebugExit, true},
    {"@debug-die", DebugDie, true},
    {"@page-previous", PageAction, true},
    {"@page-next", PageAction, true},
    {"@page-screen-up", PageAction, true},
    {"@page-screen-down", PageAction, true},
    {"@page-first", PageAction, true},
    {"@page-last", PageAction, true},
    {"@page-enter", PageAction, true},
    {"@page-escape", PageAction, true},
    {"@page-tab", PageAction, true},
    {"@page-back-tab", PageAction, true},
    {"@page-left", PageAction, true},
    {"@page-right", PageAction, true},
    {"@page-word-left", PageAction, true},
    {"@page-word-right", PageAction, true},
    {"@page-toggle", PageAction, true},
    {"@page-save", PageAction, true},
    {"@page-new", PageAction, true},
    {"@page-delete", PageAction, true},
    {"@page-help", PageAction, true},
    {"@page-backspace", PageAction, true},
    {"@page-kill-to-end", PageAction, true},
    {"@page-kill-to-start", PageAction, true},
    {"@page-delete-word-back", PageAction, true},
    {"@page-yank", PageAction, true},
    {"@page-type", PageAction, true},
};

// A linear scan over kActions, returning nullptr for a name that is not in the table.
const NamedAction* FindAction(std::string_view command) {
  for (const NamedAction& a : kActions)
    if (a.name == command) return &a;
  return nullptr;
}

// Message, view, server-list and text-area overlays share the listing keymap. Key handles the
// server list and the text area before it ever asks for a context.
KeyContext ContextOf(const Impl::Overlay& o) {
  switch (o.kind) {
    case Impl::Overlay::kYesNo: return KeyContext::kYesNo;
    case Impl::Overlay::kText: return KeyContext::kTextPrompt;
    case Impl::Overlay::kConsole: return KeyContext::kDebugConsole;
    case Impl::Overlay::kMenu: return KeyContext::kMenu;
    case Impl::Overlay::kPage: return KeyContext::kPage;
    case Impl::Overlay::kMessage:
    case Impl::Overlay::kView:
    case Impl::Overlay::kServerList:
    case Impl::Overlay::kTextArea: break;
  }
  return KeyContext::kListing;
}

}  // namespace

// Any name in the table counts, the dialog-only ones included.
bool IsTerminalAction(std::string_view command) { return FindAction(command) != nullptr; }

std::vector<core::FrontEnd::KeyHelpLine> Terminal::KeysForHelp() const { return DescribeKeys(impl_->accel); }

bool Terminal::Impl::RunAction(std::string_view command, const struct Key& k) {
  const NamedAction* action = FindAction(command);
  // An unknown command, or a dialog-only one with nothing on top, returns false. LineKey then runs
  // it as an input line: "@accept" bound in the input-line table with no dialog open is sent to
  // RunInput as text.
  if (!action || (action->dialog_only && !Top())) return false;
  action->run(*this, k);
  return true;
}

void Terminal::Impl::Key(const struct Key& k) {
  // The order of these checks matters. The server list, text area and page overlays take every key
  // raw. Next comes a dialog whose typing guard still hands keys to the line, then the keymap of
  // the dialog on top, then the nick pane, and last the input line.
  if (Overlay* o = Top(); o && o->kind == Overlay::kServerList) {
    ServerListKey(*o, k);  // the page has keys of its own
    Schedule();
    return;
  }
  if (Overlay* o = Top(); o && o->kind == Overlay::kTextArea) {
    TextAreaKey(*o, k);
    Schedule();
    return;
  }
  if (Overlay* o = Top(); o && o->kind == Overlay::kPage) {
    PageKey(*o, k);
    Schedule();
    return;
  }
  // The previous value of keys_to_line_under is saved and restored, so a dialog opened while
  // LineKey runs does not leave the marker pointing at the wrong overlay.
  if (Overlay* o = Top(); o && o->guard.ToLine(platform::Ticks())) {
    const Overlay* outer = keys_to_line_under;
    keys_to_line_under = o;
    LineKey(k);
    keys_to_line_under = outer;
    Schedule();
    return;
  }
  if (Overlay* o = Top()) {
    // The 0 stands where LineKey passes the window's kind. A key the dialog's context does not
    // bind is ignored, but a redraw is still scheduled.
    const std::string_view command = accel.Resolve(ContextOf(*o), 0, k);
    if (!command.empty()) RunAction(command, k);
    Schedule();
    return;
  }
  // The nick pane returns false for keys meant for the input line, and then has already let go of
  // the focus.
  if (nick_focus && NickPaneKey(k)) return;
  LineKey(k);
}

void Terminal::Impl::LineKey(const struct Key& k) {
  // The time of each key that reaches the input line is recorded for the timed prompts'
  // TypingGuard, even when the key turns out unbound.
  last_line_key = platform::Ticks();
  const int a = Active();
  const std::string_view command =
      accel.Resolve(KeyContext::kInputLine, a >= 0 ? sessions::WindowTable::Get().Kind(a) : 0, k);
  // Any key other than a plain Tab, or one that resolves to "@complete", resets the completer.
  // Completion state therefore lasts only across consecutive completion keys.
  if (!(k.code == KeyCode::Tab && k.mods == 0) && command != "@complete") completer.Reset();
  d_input = true;
  if (command.empty()) return;
  const std::string line(command);  // the table may change while the line runs
  // A command that names no action is run as a line in the active window, not literally.
  if (!RunAction(line, k)) RunInput(a, line, false);
}

}  // namespace vanta::ui
