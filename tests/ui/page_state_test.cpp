// A page as the terminal drives it (ui/page_state.h), keys resolved through the keymap's page
// bindings: selection, edits and their undo, the dirty state and the questions it raises, what
// each field kind takes, and the steps that reach the model.
#include <gtest/gtest.h>

#include <map>

#include "output/text_codes.h"
#include "ui/accelerators.h"
#include "ui/page_state.h"

namespace vanta::ui {
namespace {

using core::PageField;
using core::PageFieldKind;
using core::PageRecord;
using core::PageResult;

// Builds a non-character key with the given modifier bits; ch and text keep their defaults.
Key K(KeyCode code, uint8_t mods = 0) {
  Key k;
  k.code = code;
  k.mods = mods;
  return k;
}
Key Ch(char32_t c, uint8_t mods = 0) {
  Key k;
  k.code = KeyCode::Char;
  k.ch = c;
  k.mods = mods;
  // Text is filled only without Ctrl or Alt, so a chord such as Ctrl+S carries no text and reaches
  // the page as a command rather than as typing.
  if (!(mods & (kModCtrl | kModAlt))) k.text = std::string(1, static_cast<char>(c));
  return k;
}

// Records "a", "b", "c", each with a text, a number, a flag, a colour and a long text; "b" refuses
// to store a name of "bad".
class FakePage : public core::PageModel {
 public:
  // Every record starts with the same stored values; lines holds two lines joined by CR LF, which
  // the long-text test expects back unchanged.
  struct Rec {
    std::string name, text = "old", number = "5", flag = "0", colour = "16777215", lines = "x\r\ny";
  };
  std::vector<Rec> recs{{"a"}, {"b"}, {"c"}};
  // Each call to Save is logged, refused ones included, so a test can count model calls: one
  // refusal and one success leave two entries.
  std::vector<std::vector<PageField>> saves;
  // Each entry is an (action, record) pair, in the order of Act's parameters.
  std::vector<std::pair<std::size_t, std::size_t>> acts;

  std::string Title() const override { return "Fake"; }
  std::vector<PageRecord> Records() override {
    std::vector<PageRecord> out;
    for (const auto& r : recs) out.push_back({r.name, ""});
    return out;
  }
  // The order text, number, flag, colour, lines is what Value(0) to Value(4) and Save's positional
  // copy rely on; the text field's last member, 10, is the length the typing test runs into.
  std::vector<PageField> Fields(std::size_t i) override {
    const Rec& r = recs.at(i);
    return {{"text", "Text", PageFieldKind::kText, r.text, {}, 10},
            {"number", "Number", PageFieldKind::kNumber, r.number, {}, 0},
            {"flag", "Flag", PageFieldKind::kFlag, r.flag, {}, 0},
            {"colour", "Colour", PageFieldKind::kColour, r.colour, {}, 0},
            {"lines", "Lines", PageFieldKind::kLongText, r.lines, {}, 0}};
  }
  // The call is logged before the check; on "bad" nothing is stored and the message becomes the
  // page's status.
  PageResult Save(std::size_t i, const std::vector<PageField>& f) override {
    saves.push_back(f);
    if (f[0].value == "bad") return {false, "Not that."};
    recs.at(i).text = f[0].value;
    recs.at(i).number = f[1].value;
    recs.at(i).flag = f[2].value;
    recs.at(i).colour = f[3].value;
    recs.at(i).lines = f[4].value;
    return {true, ""};
  }
  bool CanAdd() const override { return true; }
  // The new record takes the defaults of Rec; with three records it lands at index 3, which the
  // add test expects selected.
  PageResult Add(std::string_view name) override {
    recs.push_back({std::string(name)});
    return {true, ""};
  }
  bool CanDelete() const override { return true; }
  PageResult Delete(std::size_t i) override {
    recs.erase(recs.begin() + static_cast<long>(i));
    return {true, ""};
  }
  std::vector<std::string> Actions() const override { return {"Ping"}; }
  // The returned message is what the page shows as its status after an action.
  PageResult Act(std::size_t action, std::size_t record) override {
    acts.emplace_back(action, record);
    return {true, "Pinged."};
  }
};

// Bundles the model with the PageState built on it, so a test can check both the page and the
// model's logs.
struct Page {
  std::shared_ptr<FakePage> model = std::make_shared<FakePage>();
  PageState state{model};
  // Goes the way the terminal does: the key's built-in page binding gives a command name, that
  // name a PageCommand, and the key goes along too so typing can read its text.
  PageRequest Press(const Key& k) { return state.Command(PageCommandNamed(BuiltInCommand(KeyContext::kPage, k)), k); }
  void Type(std::string_view s) {
    // Going through unsigned char keeps bytes above 127 from sign-extending into a large char32_t.
    for (char c : s) Press(Ch(static_cast<unsigned char>(c)));
  }
  // Reads the page's working copy of field f, which can differ from the model's record until a
  // save.
  const std::string& Value(std::size_t f) const { return state.fields()[f].value; }
};

TEST(PageState, EveryPageKeyNamesAPageCommand) {
  for (const KeyBinding& b : BuiltInKeys()) {
    if (b.context != KeyContext::kPage) continue;
    EXPECT_NE(PageCommandNamed(b.command), PageCommand::kNone) << b.command;
  }
  EXPECT_EQ(PageCommandNamed(PageCommandName(PageCommand::kType)), PageCommand::kType);
  // Only names bound in the page context count; this one belongs to another context and must not
  // resolve.
  EXPECT_EQ(PageCommandNamed("@page-up"), PageCommand::kNone);  // the listing's key, not a page's
}

TEST(PageState, ListMovesAndTheButtonsFollowTheModel) {
  Page p;
  EXPECT_EQ(p.state.selected(), 0u);
  EXPECT_EQ(p.state.focus(), PageState::Focus::kList);
  p.Press(K(KeyCode::Down));
  EXPECT_EQ(p.state.selected(), 1u);
  p.Press(K(KeyCode::End));
  EXPECT_EQ(p.state.selected(), 2u);
  p.Press(K(KeyCode::Down));
  EXPECT_EQ(p.state.selected(), 2u);
  p.Press(K(KeyCode::Home));
  EXPECT_EQ(p.state.selected(), 0u);
  p.Press(K(KeyCode::Up));
  EXPECT_EQ(p.state.selected(), 0u);

  std::vector<std::string> labels;
  for (const auto& b : p.state.buttons()) labels.push_back(b.label);
  // Save, New and Delete come first, then one button per model action, then Close.
  EXPECT_EQ(labels, (std::vector<std::string>{"Save", "New", "Delete", "Ping", "Close"}));

  EXPECT_EQ(p.Press(K(KeyCode::Insert)).kind, PageRequest::kNew);
  EXPECT_EQ(p.Press(K(KeyCode::Delete)).kind, PageRequest::kDelete);
  EXPECT_EQ(p.Press(K(KeyCode::F1)).kind, PageRequest::kHelp);
  // Escape closes at once only because nothing was edited; with edits it asks first.
  EXPECT_EQ(p.Press(K(KeyCode::Escape)).kind, PageRequest::kClose);  // nothing edited
}

TEST(PageState, TabWalksListFieldsButtonsAndBack) {
  Page p;
  p.Press(K(KeyCode::Tab));
  EXPECT_EQ(p.state.focus(), PageState::Focus::kFields);
  EXPECT_EQ(p.state.field(), 0u);
  // The first Tab reached field 0, four more walk to field 4, and the fifth leaves the fields for
  // the first button.
  for (int i = 0; i < 5; ++i) p.Press(K(KeyCode::Tab));
  EXPECT_EQ(p.state.focus(), PageState::Focus::kButtons);
  EXPECT_EQ(p.state.button(), 0u);
  p.Press(K(KeyCode::Tab, kModShift));
  EXPECT_EQ(p.state.focus(), PageState::Focus::kFields);
  EXPECT_EQ(p.state.field(), 4u);
  p.Press(K(KeyCode::Tab));
  // One Tab from field 4 reaches button 0; four more walk through the five buttons and the fifth
  // wraps to the list.
  for (int i = 0; i < 5; ++i) p.Press(K(KeyCode::Tab));
  EXPECT_EQ(p.state.focus(), PageState::Focus::kList);
  p.Press(K(KeyCode::Tab, kModShift));
  EXPECT_EQ(p.state.focus(), PageState::Focus::kButtons);
  EXPECT_EQ(p.state.buttons()[p.state.button()].label, "Close");
  EXPECT_EQ(p.Press(K(KeyCode::Enter)).kind, PageRequest::kClose);
  // Left from Close lands on Ping, the only action, so Space asks for action 0.
  p.Press(K(KeyCode::Left));
  const PageRequest act = p.Press(Ch(' '));
  EXPECT_EQ(act.kind, PageRequest::kAct);
  EXPECT_EQ(act.action, 0u);
}

TEST(PageState, TypingReplacesAFreshFieldAndEscUndoes) {
  Page p;
  // Enter from the list enters the fields with the first field fresh, so the first key typed
  // replaces its text.
  p.Press(K(KeyCode::Enter));  // into the fields
  EXPECT_TRUE(p.state.fresh());
  p.Type("new");
  EXPECT_EQ(p.state.editor().text(), "new");
  EXPECT_TRUE(p.state.Dirty());
  // "new" loses its w to Backspace, Left moves before the e, and X goes in there: "nXe".
  p.Press(K(KeyCode::Backspace));
  p.Press(K(KeyCode::Left));
  p.Type("X");
  EXPECT_EQ(p.state.editor().text(), "nXe");
  // Escape drops the edits and returns to the list without calling the model.
  p.Press(K(KeyCode::Escape));
  EXPECT_FALSE(p.state.Dirty());
  EXPECT_EQ(p.state.focus(), PageState::Focus::kList);
  EXPECT_EQ(p.Value(0), "old");
  EXPECT_TRUE(p.model->saves.empty());

  // Typing the stored text again is no change.
  p.Press(K(KeyCode::Enter));
  // Dirty compares against the stored value, so retyping "old" over it leaves the page clean.
  p.Type("old");
  EXPECT_FALSE(p.state.Dirty());
}

TEST(PageState, FieldKindsTakeWhatSuitsThem) {
  Page p;
  p.Press(K(KeyCode::Tab));
  p.Press(K(KeyCode::Down));  // the number
  // The x is refused with an error status and the field keeps "1"; a minus sign is taken only at
  // the start and only once.
  p.Type("1x");
  EXPECT_TRUE(p.state.status_error());
  p.Type("2");
  EXPECT_EQ(p.state.editor().text(), "12");
  p.Press(K(KeyCode::Home));
  p.Type("-");
  EXPECT_EQ(p.state.editor().text(), "-12");
  p.Type("-");
  EXPECT_EQ(p.state.editor().text(), "-12");

  p.Press(K(KeyCode::Down));  // the flag: Space and Left/Right toggle
  p.Press(Ch(' '));
  EXPECT_EQ(p.Value(2), "1");
  p.Press(K(KeyCode::Left));
  EXPECT_EQ(p.Value(2), "0");
  // Leaving the number field kept its text as the field's value.
  EXPECT_EQ(p.Value(1), "-12");  // the number was kept when the field was left

  p.Press(K(KeyCode::Down));  // the colour: white, then the palette in order, round
  p.Press(K(KeyCode::Right));
  EXPECT_EQ(p.Value(3), std::to_string(output::PaletteColour(1)));
  EXPECT_EQ(PaletteName(PaletteIndexOf(output::PaletteColour(1))), "black");
  // From palette entry 1, one Left goes back to the starting colour and the next wraps round to
  // entry 15.
  p.Press(K(KeyCode::Left));
  p.Press(K(KeyCode::Left));
  EXPECT_EQ(p.Value(3), std::to_string(output::PaletteColour(15)));

  p.Press(K(KeyCode::Down));  // the long text goes to the editor
  EXPECT_EQ(p.Press(K(KeyCode::Enter)).kind, PageRequest::kEditLong);
  // No text from the editor counts as a failure: an error status and the old value kept.
  p.state.SetLongText(std::nullopt);
  EXPECT_TRUE(p.state.status_error());
  EXPECT_EQ(p.Value(4), "x\r\ny");
  p.state.SetLongText("one\r\ntwo");
  EXPECT_EQ(p.Value(4), "one\r\ntwo");

  // The text field holds at most its model's limit.
  p.Press(K(KeyCode::Home));
  // Thirteen characters typed, but the field holds only the model's limit of 10.
  p.Type("0123456789abc");
  EXPECT_EQ(p.state.editor().text(), "0123456789");
}

TEST(PageState, SaveStoresTheEditsAndARefusalKeepsThem) {
  Page p;
  p.Press(K(KeyCode::Down));  // "b"
  p.Press(K(KeyCode::Enter));
  p.Type("bad");
  // Enter in the fields only asks for a save; Save itself is the caller's next step.
  EXPECT_EQ(p.Press(K(KeyCode::Enter)).kind, PageRequest::kSave);
  EXPECT_FALSE(p.state.Save().ok);
  EXPECT_EQ(p.state.status(), "Not that.");
  EXPECT_TRUE(p.state.status_error());
  EXPECT_TRUE(p.state.Dirty());
  EXPECT_EQ(p.state.editor().text(), "bad");

  // Backspace turns "bad" into "ba", then the x makes "bax".
  p.Press(K(KeyCode::Backspace));
  p.Type("x");
  EXPECT_EQ(p.Press(Ch('s', kModCtrl)).kind, PageRequest::kSave);
  EXPECT_TRUE(p.state.Save().ok);
  EXPECT_EQ(p.model->recs[1].text, "bax");
  EXPECT_FALSE(p.state.Dirty());
  EXPECT_EQ(p.state.selected(), 1u);
  EXPECT_EQ(p.state.focus(), PageState::Focus::kFields);  // the place in focus stays
  ASSERT_EQ(p.model->saves.size(), 2u);
  EXPECT_EQ(p.model->saves.back().size(), 5u);  // every field, in order

  // A number field left empty is refused before the model sees it.
  p.Press(K(KeyCode::Down));
  // The fresh number field is emptied, and Save refuses it without adding a model call.
  p.Press(K(KeyCode::Backspace));
  EXPECT_FALSE(p.state.Save().ok);
  EXPECT_EQ(p.model->saves.size(), 2u);
}

TEST(PageState, LeavingEditsAsksFirst) {
  Page p;
  p.Press(K(KeyCode::Enter));
  p.Type("changed");
  // Leaving the fields for the list keeps the edits, so the page stays dirty.
  p.Press(K(KeyCode::Tab, kModShift));  // back to the list, edits kept
  EXPECT_EQ(p.state.focus(), PageState::Focus::kList);
  EXPECT_TRUE(p.state.Dirty());

  EXPECT_EQ(p.Press(K(KeyCode::Down)).kind, PageRequest::kLeave);
  // Stay keeps the selection and the edits where they were.
  p.state.Stay();
  EXPECT_EQ(p.state.selected(), 0u);
  EXPECT_EQ(p.Value(0), "changed");

  EXPECT_EQ(p.Press(K(KeyCode::Down)).kind, PageRequest::kLeave);
  // Leave carries out the pending move and drops the edits; it returns false here, where the page
  // stays open.
  EXPECT_FALSE(p.state.Leave());
  EXPECT_EQ(p.state.selected(), 1u);
  EXPECT_FALSE(p.state.Dirty());
  EXPECT_EQ(p.model->recs[0].text, "old");

  p.Press(K(KeyCode::Tab));
  p.Press(Ch('z'));
  p.Press(K(KeyCode::Tab, kModShift));
  EXPECT_EQ(p.Press(K(KeyCode::Escape)).kind, PageRequest::kLeave);
  // The same answer to Escape's question closes the page, so Leave returns true.
  EXPECT_TRUE(p.state.Leave());  // the page closes
}

TEST(PageState, AddDeleteAndActKeepASensibleSelection) {
  Page p;
  // Add selects the new record and puts its fields in focus.
  EXPECT_TRUE(p.state.Add("d").ok);
  EXPECT_EQ(p.state.records().size(), 4u);
  EXPECT_EQ(p.state.selected(), 3u);
  EXPECT_EQ(p.state.focus(), PageState::Focus::kFields);
  p.Press(K(KeyCode::Escape));
  EXPECT_TRUE(p.state.Delete().ok);
  EXPECT_EQ(p.state.records().size(), 3u);
  // With the last record deleted, the selection moves to the one before it.
  EXPECT_EQ(p.state.selected(), 2u);  // the last one went: its neighbour
  p.Press(K(KeyCode::Home));
  EXPECT_TRUE(p.state.Delete().ok);
  EXPECT_EQ(p.state.records()[p.state.selected()].name, "b");

  p.Press(K(KeyCode::Enter));
  p.Type("kept");
  // The action goes to the selected record, index 0, while the field edits stay unsaved.
  EXPECT_TRUE(p.state.Act(0).ok);
  EXPECT_EQ(p.model->acts.back(), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(p.state.status(), "Pinged.");
  EXPECT_EQ(p.Value(0), "kept");  // an action leaves unsaved edits alone

  while (!p.state.records().empty()) p.state.Delete();
  EXPECT_FALSE(p.state.HasRecord());
  // With no records there are no fields: Enter finds nothing to do and focus moves to the buttons.
  EXPECT_EQ(p.Press(K(KeyCode::Enter)).kind, PageRequest::kNone);
  EXPECT_EQ(p.state.focus(), PageState::Focus::kButtons);  // no fields: the buttons
  EXPECT_EQ(p.Press(K(KeyCode::Enter)).kind, PageRequest::kNone);  // Save with no record
}

TEST(PageState, PasteTakesTheFirstLineIntoATextField) {
  Page p;
  // Paste does nothing while the list has focus.
  p.state.Paste("ignored in the list");
  EXPECT_FALSE(p.state.Dirty());
  p.Press(K(KeyCode::Enter));
  p.state.Paste("pasted\r\nsecond");
  EXPECT_EQ(p.state.editor().text(), "pasted");
}

}  // namespace
}  // namespace vanta::ui
