// A page the user edits in the front end: the preferences, the script editors, the address book, the
// recent channels, the channel pages and the colour choosers are all one shape. A list of records on
// one side (the pages of the preferences, the aliases, the users, the bans ...), the fields of the
// selected record beside it, and the page's actions (new, delete, and actions of its own such as
// "Join" or "Remove ban").
//
// The subsystem that owns the data writes a PageModel; the front end draws it and drives it with the
// keys. The model is called on the user-interface thread only, one call at a time. It reads its data
// when asked (Records, Fields), so a page shows what is stored now, and it stores an edit when Save
// is called. A model never blocks on the network: it sends through the send queue and returns.
//
// A front end without pages (headless, stdio) answers false to FrontEnd::OpenPage; the command that
// opened the page then shows it as text lines (PageAsText) and says which commands change it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::core {

enum class PageFieldKind : uint8_t {
  kText,      // one line of text
  kSecret,    // one line, shown as stars (passwords)
  kNumber,    // a decimal integer
  kFlag,      // "0" or "1"
  kChoice,    // the index of one of `choices`, as decimal text
  kColour,    // a colour 0x00BBGGRR as decimal text; the front end offers its palette
  kLongText,  // many lines joined by CR LF (a script); edited with FrontEnd::EditText
  kReadOnly,  // shown, never edited
};

struct PageField {
  std::string key;    // what the model knows the field by (an INI key, a record offset ...)
  std::string label;  // what the user reads
  PageFieldKind kind = PageFieldKind::kText;
  std::string value;
  std::vector<std::string> choices;  // kChoice
  std::size_t max_bytes = 0;         // 0: no limit of the model's own
};

struct PageRecord {
  std::string name;    // shown in the list
  std::string detail;  // a short second column (flags, a mask, an address); may be empty
};

// What an action did: shown on the page's status line (in the error colour when !ok).
struct PageResult {
  bool ok = true;
  std::string message;
};

class PageModel {
 public:
  virtual ~PageModel() = default;

  virtual std::string Title() const = 0;
  // One line of help for the page foot (keys are the front end's own).
  virtual std::string Hint() const { return {}; }

  // The records in the order shown; read again after every Save, Add, Delete and Act.
  virtual std::vector<PageRecord> Records() = 0;
  // The fields of a record, current values from storage.
  virtual std::vector<PageField> Fields(std::size_t record) = 0;
  // Stores the edited fields of a record (every field of Fields, in the same order, values changed
  // by the user). A refusal leaves storage as it was and says why.
  virtual PageResult Save(std::size_t record, const std::vector<PageField>& fields) = 0;

  // New records, by a name the front end asks for. After a successful Add the front end reads the
  // records again and selects the one of that name.
  virtual bool CanAdd() const { return false; }
  virtual PageResult Add(std::string_view name) {
    (void)name;
    return {false, "This page has no new records."};
  }
  // Removal; the front end asks the user first.
  virtual bool CanDelete() const { return false; }
  virtual PageResult Delete(std::size_t record) {
    (void)record;
    return {false, "Records cannot be removed here."};
  }
  // Actions of the page's own on the selected record ("Join", "Remove ban", "Play"), by index.
  virtual std::vector<std::string> Actions() const { return {}; }
  virtual PageResult Act(std::size_t action, std::size_t record) {
    (void)action, (void)record;
    return {false, "No such action."};
  }
};

// The page as plain text lines for front ends without pages: the title, then every record (with its
// fields when `with_fields`; secrets as stars, long texts by their line count).
std::vector<std::string> PageAsText(PageModel& page, bool with_fields);

}  // namespace vanta::core
