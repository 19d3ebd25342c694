// A page the user edits (core/page.h) as the terminal drives it, apart from the screen: the records
// and the one selected, where the keys are (the list, the fields, the buttons), the fields as stored
// and as edited, and the status line. A key arrives as a PageCommand (the keymap's "@page-..."
// commands, ui/accelerators.h); what needs the user or the model's storage comes back as a
// PageRequest for the front end (it asks for a new record's name, asks before a removal or before
// edits are dropped, opens the text editor) and then calls the matching step here.
//
// The model is called on the user-interface thread only, like the page itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page.h"
#include "ui/key_decoder.h"
#include "ui/line_editor.h"

namespace vanta::ui {

// What a key means on a page. Keys of the same name mean what suits the place in focus: Delete
// removes a record in the list and a character in a text field.
enum class PageCommand : uint8_t {
  kNone,
  kPrevious,      // Up
  kNext,          // Down
  kScreenUp,      // PageUp
  kScreenDown,    // PageDown
  kFirst,         // Home: the first record or field; the start of a text field
  kLast,          // End
  kEnter,         // the list: to the fields; a field: save (a long text: edit it); a button: press it
  kEscape,        // undo the edits and back to the list; in the list: close
  kTab,           // list -> fields -> buttons -> list
  kBackTab,
  kLeft,          // a text field: the cursor; a flag, choice or colour: change it; buttons: move
  kRight,
  kWordLeft,
  kWordRight,
  kToggle,        // Space: a flag, choice or colour changes; a text field gets a blank; a button is pressed
  kSave,          // Ctrl+S
  kNew,           // Insert
  kDelete,        // Delete
  kHelp,          // F1
  kBackspace,
  kKillToEnd,
  kKillToStart,
  kDeleteWordBack,
  kYank,
  kType,          // a character typed (the key's text)
};

// The command of a keymap name ("@page-next"); kNone when the name is no page command.
PageCommand PageCommandNamed(std::string_view name);
// Every page command's keymap name, in the order of the enumeration (kNone has none).
std::string_view PageCommandName(PageCommand c);

// What the front end must do after a key.
struct PageRequest {
  enum Kind : uint8_t {
    kNone,
    kSave,      // call Save
    kNew,       // ask for a name, then Add
    kDelete,    // ask "remove?", then Delete
    kAct,       // call Act(action)
    kEditLong,  // edit the current field's text (FrontEnd::EditText), then SetLongText
    kLeave,     // edits would be lost: ask, then Leave (or keep the page as it is)
    kClose,     // close the page now
    kHelp,      // show the keys
  } kind = kNone;
  std::size_t action = 0;
};

// The edit keys of a one-line text field; false when the command is not one of them.
bool EditFieldCommand(LineEditor& e, PageCommand c, const Key& k);

class PageState {
 public:
  enum class Focus : uint8_t { kList, kFields, kButtons };
  struct Button {
    enum Kind : uint8_t { kSave, kNew, kDelete, kAction, kClose } kind = kSave;
    std::size_t action = 0;
    std::string label;
  };

  explicit PageState(std::shared_ptr<core::PageModel> model);

  core::PageModel& model() { return *model_; }
  const std::shared_ptr<core::PageModel>& shared_model() const { return model_; }

  // Reads the records again and selects the one named `select` (else the one at `fallback`, kept
  // in range); reads its fields. Edits are dropped.
  void Reload(std::string_view select, std::size_t fallback = 0);

  // ---- what the screen shows ----
  const std::vector<core::PageRecord>& records() const { return records_; }
  // The selected record; records().size() when there is none.
  std::size_t selected() const { return selected_; }
  bool HasRecord() const { return selected_ < records_.size(); }
  Focus focus() const { return focus_; }
  // The fields of the selected record as edited (the one in focus with the text being typed).
  const std::vector<core::PageField>& fields() const { return edited_; }
  std::size_t field() const { return field_; }
  const LineEditor& editor() const { return edit_; }
  // The field in focus was just entered: typing replaces its text.
  bool fresh() const { return edit_.offered(); }
  const std::vector<Button>& buttons() const { return buttons_; }
  std::size_t button() const { return button_; }
  // The edited fields differ from the stored ones.
  bool Dirty() const;
  const std::string& status() const { return status_; }
  bool status_error() const { return status_error_; }
  void Say(std::string text, bool error = false);
  // Rows a PageUp or PageDown moves (the front end sets it from the screen).
  void SetScreenRows(std::size_t rows) { screen_rows_ = rows ? rows : 1; }
  // First rows shown, kept by the front end while drawing.
  std::size_t list_top = 0;
  std::size_t field_top = 0;
  // A text field's kind: edited in the line editor.
  static bool IsLineField(core::PageFieldKind kind);

  // ---- keys ----
  PageRequest Command(PageCommand c, const Key& k);
  // A paste: its first line goes into a text field in focus.
  void Paste(std::string_view text);

  // ---- steps after a request ----
  // Stores the selected record's edits; the result is on the status line as well.
  core::PageResult Save();
  core::PageResult Add(std::string_view name);
  core::PageResult Delete();
  core::PageResult Act(std::size_t action);
  // The edited long text (nullopt: cancelled, or no editor in this front end).
  void SetLongText(const std::optional<std::string>& text);
  // The user agreed to drop the edits: they are dropped and the move or close that was held back
  // happens. True when the page is to close now.
  bool Leave();
  // The user kept the edits: the held-back move is forgotten.
  void Stay();

 private:
  void LoadFields();
  void BuildButtons();
  // The line editor's text into the field in focus.
  void CommitField();
  void EnterField(std::size_t f);
  void FocusFields(std::size_t f);
  void FocusButtons(std::size_t b);
  void FocusList();
  void Undo();
  // Moves the selection to record `to`, asking first when edits would be lost.
  PageRequest Select(std::size_t to);
  void ApplyResult(const core::PageResult& r, std::string_view done);
  PageRequest FieldCommand(PageCommand c, const Key& k);
  PageRequest ListCommand(PageCommand c);
  PageRequest ButtonCommand(PageCommand c);
  PageRequest Press(const Button& b);
  void Cycle(int step);

  std::shared_ptr<core::PageModel> model_;
  std::vector<core::PageRecord> records_;
  std::size_t selected_ = 0;
  std::vector<core::PageField> stored_, edited_;
  Focus focus_ = Focus::kList;
  std::size_t field_ = 0;
  std::size_t button_ = 0;
  std::vector<Button> buttons_;
  LineEditor edit_;
  std::string status_;
  bool status_error_ = false;
  std::size_t screen_rows_ = 10;
  // A move held back until the user says whether the edits may go.
  enum class Pending : uint8_t { kNone, kSelect, kClose } pending_ = Pending::kNone;
  std::size_t pending_record_ = 0;
};

}  // namespace vanta::ui
