/*
 * Drives a page dialog over a core::PageModel: a list of records, the fields of the selected
 * record and a row of buttons, with the focus on one of the three. Command names map to
 * PageCommand values, and Command routes each value by focus and returns a PageRequest when the
 * caller must act, after which the caller calls Save, Add, Delete, Act, Leave or Stay. Edits go to
 * edited_, a copy of the model's stored_ fields. The focused line field is typed into edit_ and
 * copied back by CommitField, which every focus change, Save and Act run first.
 */
#include "ui/page_state.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "output/text_codes.h"

namespace vanta::ui {

using core::PageField;
using core::PageFieldKind;
using core::PageResult;

namespace {

// Indexed by PageCommand value, with an empty name at 0 for kNone. The assert ties the table's
// length to kType, so a command added before kType without a name stops the build.
constexpr std::array<std::string_view, 26> kCommandNames = {
    "",                     "@page-previous",    "@page-next",        "@page-screen-up",
    "@page-screen-down",    "@page-first",       "@page-last",        "@page-enter",
    "@page-escape",         "@page-tab",         "@page-back-tab",    "@page-left",
    "@page-right",          "@page-word-left",   "@page-word-right",  "@page-toggle",
    "@page-save",           "@page-new",         "@page-delete",      "@page-help",
    "@page-backspace",      "@page-kill-to-end", "@page-kill-to-start", "@page-delete-word-back",
    "@page-yank",           "@page-type",
};
static_assert(static_cast<std::size_t>(PageCommand::kType) + 1 == kCommandNames.size());

// A number field takes digits and one leading minus sign.
bool NumberText(std::string_view s) {
  // Empty text and a lone minus pass, so a field can be cleared or a negative number begun while
  // typing; Save rejects both.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] == '-' && i == 0))) return false;
  return true;
}

}  // namespace

PageCommand PageCommandNamed(std::string_view name) {
  if (name.empty()) return PageCommand::kNone;
  // Starts at 1 so the empty entry never matches, and an unknown name gives kNone.
  for (std::size_t i = 1; i < kCommandNames.size(); ++i)
    if (kCommandNames[i] == name) return static_cast<PageCommand>(i);
  return PageCommand::kNone;
}

std::string_view PageCommandName(PageCommand c) {
  const auto i = static_cast<std::size_t>(c);
  return i < kCommandNames.size() ? kCommandNames[i] : std::string_view();
}

// Returns false for commands that do not edit a line, and FieldCommand then drops them. kFirst and
// kLast move to the ends of the text here, and kToggle types a space.
bool EditFieldCommand(LineEditor& e, PageCommand c, const Key& k) {
  switch (c) {
    case PageCommand::kLeft: e.Left(); return true;
    case PageCommand::kRight: e.Right(); return true;
    case PageCommand::kWordLeft: e.WordLeft(); return true;
    case PageCommand::kWordRight: e.WordRight(); return true;
    case PageCommand::kFirst: e.Home(); return true;
    case PageCommand::kLast: e.End(); return true;
    case PageCommand::kBackspace: e.Backspace(); return true;
    case PageCommand::kDelete: e.Delete(); return true;
    case PageCommand::kKillToEnd: e.KillToEnd(); return true;
    case PageCommand::kKillToStart: e.KillToStart(); return true;
    case PageCommand::kDeleteWordBack: e.DeleteWordBack(); return true;
    case PageCommand::kYank: e.Yank(); return true;
    case PageCommand::kToggle: e.Insert(" "); return true;
    case PageCommand::kType:
      if (k.text.empty()) return false;
      e.Insert(k.text);
      return true;
    default: return false;
  }
}

bool PageState::IsLineField(PageFieldKind kind) {
  return kind == PageFieldKind::kText || kind == PageFieldKind::kSecret || kind == PageFieldKind::kNumber;
}

// The buttons depend only on what the model allows. Reload then fetches the records and the
// fields.
PageState::PageState(std::shared_ptr<core::PageModel> model) : model_(std::move(model)) {
  BuildButtons();
  Reload("");
}

// Save and Close are always added, so buttons_ is never empty, which FocusButtons, the wrapping in
// ButtonCommand and the back-tab to the last button rely on. An action button keeps its index into
// model_->Actions() for PageRequest::kAct.
void PageState::BuildButtons() {
  buttons_.clear();
  buttons_.push_back({Button::kSave, 0, "Save"});
  if (model_->CanAdd()) buttons_.push_back({Button::kNew, 0, "New"});
  if (model_->CanDelete()) buttons_.push_back({Button::kDelete, 0, "Delete"});
  const auto actions = model_->Actions();
  for (std::size_t i = 0; i < actions.size(); ++i) buttons_.push_back({Button::kAction, i, actions[i]});
  buttons_.push_back({Button::kClose, 0, "Close"});
}

// A record is chosen by name, else at fallback clamped into the list. selected_ == records_.size()
// stands for no record, which happens only with an empty list.
void PageState::Reload(std::string_view select, std::size_t fallback) {
  records_ = model_->Records();
  selected_ = records_.size();
  if (!select.empty())
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (records_[i].name == select) {
        selected_ = i;
        break;
      }
  if (selected_ == records_.size() && !records_.empty()) selected_ = std::min(fallback, records_.size() - 1);
  LoadFields();
}

// field_ stays where it was if the new record has that many fields, else it is clamped. The focus
// moves to the list when there are no fields, and a focused line field is offered again.
void PageState::LoadFields() {
  stored_.clear();
  if (HasRecord()) stored_ = model_->Fields(selected_);
  edited_ = stored_;
  if (field_ >= edited_.size()) field_ = edited_.empty() ? 0 : edited_.size() - 1;
  if (focus_ == Focus::kFields && edited_.empty()) focus_ = Focus::kList;
  if (focus_ == Focus::kFields) EnterField(field_);
}

// The focused line field is compared through edit_, since typed text reaches edited_ only on
// CommitField.
bool PageState::Dirty() const {
  if (edited_.size() != stored_.size()) return true;
  for (std::size_t i = 0; i < edited_.size(); ++i) {
    if (focus_ == Focus::kFields && i == field_ && IsLineField(edited_[i].kind)) {
      if (edit_.text() != stored_[i].value) return true;
    } else if (edited_[i].value != stored_[i].value) {
      return true;
    }
  }
  return false;
}

void PageState::Say(std::string text, bool error) {
  status_ = std::move(text);
  status_error_ = error;
}

void PageState::CommitField() {
  if (focus_ != Focus::kFields || field_ >= edited_.size() || !IsLineField(edited_[field_].kind)) return;
  edited_[field_].value = edit_.text();
}

// Other field kinds empty edit_, and CommitField copies only for line fields, so edit_ text never
// lands in them.
void PageState::EnterField(std::size_t f) {
  field_ = f;
  if (field_ < edited_.size() && IsLineField(edited_[field_].kind)) {
    edit_.Offer(edited_[field_].value);  // the first character typed replaces it
  } else {
    edit_.Clear();
  }
}

void PageState::FocusFields(std::size_t f) {
  CommitField();
  if (edited_.empty()) return;
  focus_ = Focus::kFields;
  EnterField(std::min(f, edited_.size() - 1));
}

void PageState::FocusButtons(std::size_t b) {
  CommitField();
  focus_ = Focus::kButtons;
  button_ = std::min(b, buttons_.size() - 1);
}

void PageState::FocusList() {
  CommitField();
  focus_ = Focus::kList;
}

// Moving the focus to the list is what discards the typed text: Dirty and CommitField stop reading
// edit_, and no commit runs. Dirty is read beforehand, so the message appears only when something
// changed.
void PageState::Undo() {
  const bool was = Dirty();
  focus_ = Focus::kList;  // the text being typed goes with the rest
  edited_ = stored_;
  Say(was ? "Changes undone." : "");
}

// With unsaved edits the move is parked in pending_ and the caller is asked to confirm; Leave
// carries it out and Stay drops it. Choosing the record already selected does nothing.
PageRequest PageState::Select(std::size_t to) {
  if (records_.empty()) return {};
  to = std::min(to, records_.size() - 1);
  if (to == selected_) return {};
  if (Dirty()) {
    pending_ = Pending::kSelect;
    pending_record_ = to;
    return {PageRequest::kLeave};
  }
  selected_ = to;
  LoadFields();
  Say("");
  return {};
}

// Drops the edits in every case and offers the stored value again to a focused line field. Returns
// true only for a parked close. A parked select goes to its record, clamped in case the list
// shrank.
bool PageState::Leave() {
  const Pending p = pending_;
  pending_ = Pending::kNone;
  edited_ = stored_;
  if (focus_ == Focus::kFields) EnterField(field_);
  if (p == Pending::kClose) return true;
  if (p == Pending::kSelect) {
    selected_ = std::min(pending_record_, records_.empty() ? 0 : records_.size() - 1);
    LoadFields();
    Say("Changes dropped.");
  }
  return false;
}

void PageState::Stay() { pending_ = Pending::kNone; }

// The model's message wins; otherwise done is shown on success, or a generic failure text.
void PageState::ApplyResult(const PageResult& r, std::string_view done) {
  Say(r.message.empty() ? std::string(r.ok ? done : "That did not work.") : r.message, !r.ok);
}

// Commits first so the text still being typed is checked and saved.
PageResult PageState::Save() {
  CommitField();
  if (!HasRecord()) {
    PageResult r{false, "Nothing to save: the page has no record."};
    ApplyResult(r, "");
    return r;
  }
  // Values the model could not store as they are.
  for (const PageField& f : edited_) {
    // Empty and "-" pass NumberText but are no number. max_bytes 0 means no limit.
    if (f.kind == PageFieldKind::kNumber && (f.value.empty() || f.value == "-" || !NumberText(f.value))) {
      PageResult r{false, f.label + ": a whole number is needed."};
      ApplyResult(r, "");
      return r;
    }
    if (f.max_bytes > 0 && f.value.size() > f.max_bytes) {
      PageResult r{false, f.label + ": at most " + std::to_string(f.max_bytes) + " bytes."};
      ApplyResult(r, "");
      return r;
    }
  }
  // The name is taken before saving so Reload can find the record again if the save moves it; if
  // the name is gone, the same index is kept. Reload may move the focus to the list, so the focus
  // and field are restored afterwards.
  const std::string name = records_[selected_].name;
  const PageResult r = model_->Save(selected_, edited_);
  if (r.ok) {
    const Focus focus = focus_;
    const std::size_t field = field_;
    Reload(name, selected_);
    focus_ = focus;
    if (focus_ == Focus::kFields) FocusFields(field);
  }
  ApplyResult(r, "Saved.");
  return r;
}

// The new record is selected by its name, with the current index as fallback, and its first field
// gets the focus.
PageResult PageState::Add(std::string_view name) {
  const PageResult r = model_->Add(name);
  if (r.ok) {
    Reload(name, selected_);
    if (!edited_.empty()) FocusFields(0);
  }
  ApplyResult(r, "Added.");
  return r;
}

PageResult PageState::Delete() {
  // With no record this fails without setting a status message.
  if (!HasRecord()) return {false, ""};
  const std::size_t at = selected_;
  const PageResult r = model_->Delete(at);
  if (r.ok) {
    focus_ = Focus::kList;
    // Example: with 3 records, removing index 2 leaves 2, so index 1 is selected; removing index 0
    // keeps index 0, now the next record.
    Reload("", at > 0 && at >= model_->Records().size() ? at - 1 : at);
  }
  ApplyResult(r, "Removed.");
  return r;
}

PageResult PageState::Act(std::size_t action) {
  CommitField();
  if (!HasRecord()) {
    PageResult r{false, "Pick a record first."};
    ApplyResult(r, "");
    return r;
  }
  const std::string name = records_[selected_].name;
  const bool dirty = Dirty();
  const auto kept = edited_;
  const PageResult r = model_->Act(action, selected_);
  const Focus focus = focus_;
  const std::size_t field = field_;
  // The record is found again by name, since the action may reorder or remove records. If a name
  // appears twice, the last match wins.
  records_ = model_->Records();
  std::size_t at = records_.size();
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].name == name) at = i;
  if (at == records_.size()) {
    Reload("", selected_);  // the action removed the record
  } else {
    // The kept edits are matched to fields by position, so they come back only when there were any
    // and the field count is unchanged.
    selected_ = at;
    stored_ = model_->Fields(selected_);
    // Edits not saved yet stay.
    edited_ = dirty && kept.size() == stored_.size() ? kept : stored_;
    focus_ = focus;
    if (focus_ == Focus::kFields && !edited_.empty()) EnterField(std::min(field, edited_.size() - 1));
  }
  ApplyResult(r, "Done.");
  return r;
}

// Writes straight into edited_, because a long-text field never uses edit_. It acts only while a
// field has the focus.
void PageState::SetLongText(const std::optional<std::string>& text) {
  if (focus_ != Focus::kFields || field_ >= edited_.size()) return;
  if (!text) {
    Say("Not changed: the editor was cancelled, or there is no editor here.", true);
    return;
  }
  edited_[field_].value = *text;
  Say(Dirty() ? "Edited: Ctrl+S saves." : "");
}

// Only the text before the first CR or LF goes in. It passes through FieldCommand, so the number
// and length checks and the offer apply as they do for typing.
void PageState::Paste(std::string_view text) {
  if (focus_ != Focus::kFields || field_ >= edited_.size() || !IsLineField(edited_[field_].kind)) return;
  std::size_t end = text.find_first_of("\r\n");
  const std::string_view first = text.substr(0, end);
  Key k;
  k.code = KeyCode::Char;
  k.text = std::string(first);
  FieldCommand(PageCommand::kType, k);
}

// The colour or choice of the field in focus, one step on.
void PageState::Cycle(int step) {
  // The caller must have checked field_ < edited_.size(). Example: a choice of 3 at 0 with step -1
  // gives ((0 - 1) % 3 + 3) % 3 = 2. A value outside the choices becomes 0 without stepping.
  PageField& f = edited_[field_];
  if (f.kind == PageFieldKind::kFlag) {
    f.value = f.value == "0" || f.value.empty() ? "1" : "0";
  } else if (f.kind == PageFieldKind::kChoice) {
    if (f.choices.empty()) return;
    const long n = static_cast<long>(f.choices.size());
    long c = std::atol(f.value.c_str());
    c = c < 0 || c >= n ? 0 : ((c + step) % n + n) % n;
    f.value = std::to_string(c);
  } else if (f.kind == PageFieldKind::kColour) {
    // A colour that is not in the 16-entry palette starts at the first entry going forward or at
    // the last going back.
    const int at = output::PaletteIndexOf(static_cast<uint32_t>(std::strtoul(f.value.c_str(), nullptr, 10)));
    const int next = at < 0 ? (step > 0 ? 0 : 15) : ((at + step) % 16 + 16) % 16;
    f.value = std::to_string(output::PaletteColour(next));
  }
}

// Help and Save are handled before the focus is checked, so they work from the list, a field or a
// button. Save needs a record.
PageRequest PageState::Command(PageCommand c, const Key& k) {
  if (c == PageCommand::kNone) return {};
  if (c == PageCommand::kHelp) return {PageRequest::kHelp};
  if (c == PageCommand::kSave) {
    if (!HasRecord()) return {};
    return {PageRequest::kSave};
  }
  switch (focus_) {
    case Focus::kList: return ListCommand(c);
    case Focus::kFields: return FieldCommand(c, k);
    case Focus::kButtons: return ButtonCommand(c);
  }
  return {};
}

// Select clamps to the last record, so kNext and kScreenDown need no bound here. A move made with
// unsaved edits comes back from Select as kLeave.
PageRequest PageState::ListCommand(PageCommand c) {
  const std::size_t n = records_.size();
  switch (c) {
    case PageCommand::kPrevious: return selected_ > 0 && n ? Select(selected_ - 1) : PageRequest{};
    case PageCommand::kNext: return Select(selected_ + 1);
    case PageCommand::kScreenUp: return Select(selected_ > screen_rows_ ? selected_ - screen_rows_ : 0);
    case PageCommand::kScreenDown: return Select(selected_ + screen_rows_);
    case PageCommand::kFirst: return Select(0);
    case PageCommand::kLast: return n ? Select(n - 1) : PageRequest{};
    // Enter or Tab moves into the fields, or to the buttons when the record has none.
    case PageCommand::kEnter:
    case PageCommand::kTab:
      if (!edited_.empty()) FocusFields(0);
      else FocusButtons(0);
      Say("");
      return {};
    case PageCommand::kBackTab: FocusButtons(buttons_.size() - 1); return {};
    case PageCommand::kNew:
      if (!model_->CanAdd()) return {};
      return {PageRequest::kNew};
    case PageCommand::kDelete:
      if (!model_->CanDelete() || !HasRecord()) return {};
      return {PageRequest::kDelete};
    case PageCommand::kEscape:
      if (Dirty()) {
        pending_ = Pending::kClose;
        return {PageRequest::kLeave};
      }
      return {PageRequest::kClose};
    default: return {};
  }
}

// A field_ past the end sends the focus back to the list. Navigation is handled first, for every
// field kind.
PageRequest PageState::FieldCommand(PageCommand c, const Key& k) {
  if (field_ >= edited_.size()) {
    FocusList();
    return {};
  }
  const PageFieldKind kind = edited_[field_].kind;
  switch (c) {
    case PageCommand::kTab:
      if (field_ + 1 >= edited_.size()) FocusButtons(0);
      else FocusFields(field_ + 1);
      return {};
    case PageCommand::kBackTab:
      if (field_ == 0) FocusList();
      else FocusFields(field_ - 1);
      return {};
    case PageCommand::kPrevious: FocusFields(field_ > 0 ? field_ - 1 : 0); return {};
    // FocusFields clamps, so kNext on the last field stays there.
    case PageCommand::kNext: FocusFields(field_ + 1); return {};
    case PageCommand::kScreenUp: FocusFields(field_ > screen_rows_ ? field_ - screen_rows_ : 0); return {};
    case PageCommand::kScreenDown: FocusFields(field_ + screen_rows_); return {};
    case PageCommand::kEscape: Undo(); return {};
    case PageCommand::kEnter:
      if (kind == PageFieldKind::kLongText) return {PageRequest::kEditLong};
      return {PageRequest::kSave};
    default: break;
  }
  if (IsLineField(kind)) {
    // The first character typed into a field just entered replaces its text (LineEditor::Offer).
    const std::string before = edit_.text();
    // The text and cursor are saved so a key that would make the value invalid can be undone. Set
    // also ends any offer, so after a rejected key, typing no longer replaces the text.
    const std::size_t cursor = edit_.cursor();
    if (!EditFieldCommand(edit_, c, k)) return {};
    const PageField& f = edited_[field_];
    if (kind == PageFieldKind::kNumber && !NumberText(edit_.text())) {
      edit_.Set(before);
      edit_.SetCursor(cursor);
      Say(f.label + " takes a whole number.", true);
    } else if (f.max_bytes > 0 && edit_.text().size() > f.max_bytes) {
      edit_.Set(before);
      edit_.SetCursor(cursor);
      Say(f.label + " holds at most " + std::to_string(f.max_bytes) + " bytes.", true);
    } else if (status_error_) {
      Say("");
    }
    return {};
  }
  switch (kind) {
    case PageFieldKind::kFlag:
    case PageFieldKind::kChoice:
    case PageFieldKind::kColour:
      // Flags, choices and colours step forward with Space or Right and back with Left.
      if (c == PageCommand::kToggle || c == PageCommand::kRight) Cycle(1);
      else if (c == PageCommand::kLeft) Cycle(-1);
      else if (c == PageCommand::kFirst) FocusFields(0);
      else if (c == PageCommand::kLast) FocusFields(edited_.size() - 1);
      return {};
    case PageFieldKind::kLongText:
      // Space opens the long-text editor; other keys fall through to the moves to the first and
      // last field.
      if (c == PageCommand::kToggle) return {PageRequest::kEditLong};
      [[fallthrough]];
    default:
      if (c == PageCommand::kFirst) FocusFields(0);
      else if (c == PageCommand::kLast) FocusFields(edited_.size() - 1);
      return {};
  }
}

// n is at least 2, since Save and Close always exist. Left and Right wrap around. Tab past the
// last button goes to the list, and back-tab from the first goes to the last field.
PageRequest PageState::ButtonCommand(PageCommand c) {
  const std::size_t n = buttons_.size();
  switch (c) {
    case PageCommand::kLeft:
    case PageCommand::kPrevious: button_ = (button_ + n - 1) % n; return {};
    case PageCommand::kRight:
    case PageCommand::kNext: button_ = (button_ + 1) % n; return {};
    case PageCommand::kFirst: button_ = 0; return {};
    case PageCommand::kLast: button_ = n - 1; return {};
    case PageCommand::kTab:
      if (button_ + 1 >= n) FocusList();
      else ++button_;
      return {};
    case PageCommand::kBackTab:
      if (button_ > 0) --button_;
      else if (!edited_.empty()) FocusFields(edited_.size() - 1);
      else FocusList();
      return {};
    case PageCommand::kEnter:
    case PageCommand::kToggle: return Press(buttons_[button_]);
    case PageCommand::kEscape: Undo(); return {};
    default: return {};
  }
}

// New needs no record check, and its button exists only when the model can add.
PageRequest PageState::Press(const Button& b) {
  switch (b.kind) {
    case Button::kSave: return HasRecord() ? PageRequest{PageRequest::kSave} : PageRequest{};
    case Button::kNew: return {PageRequest::kNew};
    case Button::kDelete: return HasRecord() ? PageRequest{PageRequest::kDelete} : PageRequest{};
    case Button::kAction: return {PageRequest::kAct, b.action};
    case Button::kClose:
      if (Dirty()) {
        pending_ = Pending::kClose;
        return {PageRequest::kLeave};
      }
      return {PageRequest::kClose};
  }
  return {};
}

}  // namespace vanta::ui
