// Terminal input: key sequences, bracketed paste, mouse reports, the line editor and the nick list
// pane fed with whatever a terminal (or something pretending to be one) may send, and accelerator
// table text.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/nick_list.h"
#include "ui/accelerators.h"
#include "ui/completion.h"
#include "ui/key_decoder.h"
#include "ui/line_editor.h"
#include "ui/nick_pane.h"
#include "ui/term_text.h"

using namespace vanta::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte chooses how the input is cut into reads.
  const std::size_t step = size ? 1 + data[0] % 7 : 1;
  KeyDecoder decoder;
  LineEditor editor;
  InputHistory history;
  NickCompleter completer;
  NickPane pane;
  const std::vector<std::string> nicks = {"@alice", "+bob", "carol"};
  std::vector<InputEvent> events;
  for (std::size_t pos = 0; pos < size; pos += step) {
    decoder.Feed(bytes.substr(pos, step), events);
    if (data[pos] == 0xFF) decoder.Flush(events);
  }
  decoder.Flush(events);
  std::size_t index = 0;
  const std::size_t check_every = events.size() / 8 + 1;
  for (const InputEvent& e : events) {
    ++index;
    if (e.kind == InputEvent::kPaste) {
      for (const std::string& line : SplitPasteLines(e.paste)) editor.Insert(line);
      continue;
    }
    if (e.kind == InputEvent::kMouse) {
      // A report names a cell of the screen.
      if (e.mouse.x < 0 || e.mouse.y < 0) std::abort();
      // The pane as the terminal drives it: rows from the report, a clock from its column.
      (void)pane.Top(nicks.size(), e.mouse.x % 5);
      if (pane.OnClick(e.mouse.y, nicks.size(), static_cast<uint32_t>(e.mouse.x) * 97) != NickPane::Outcome::kIgnored)
        pane.Toggle(std::string(vanta::dispatch::EntryNick(nicks[pane.cursor()])));
      (void)pane.FirstSelected(nicks);
      continue;
    }
    const Key& k = e.key;
    if (pane.OnKey(k, nicks.size(), 2) == NickPane::Outcome::kToggle)
      pane.Toggle(std::string(vanta::dispatch::EntryNick(nicks[pane.cursor()])));
    (void)KeyName(k);
    switch (k.code) {
      case KeyCode::Enter: history.Add(editor.text()); editor.Clear(); break;
      case KeyCode::Tab: completer.Complete(editor, nicks, ": ", ""); break;
      case KeyCode::Backspace: editor.Backspace(); break;
      case KeyCode::Delete: editor.Delete(); break;
      case KeyCode::Left: editor.Left(); break;
      case KeyCode::Right: editor.Right(); break;
      case KeyCode::Home: editor.WordLeft(); break;
      case KeyCode::End: editor.WordRight(); break;
      case KeyCode::Up: {
        std::string line;
        if (history.Older(editor.text(), &line)) editor.Set(line);
        break;
      }
      case KeyCode::Down: {
        std::string line;
        if (history.Newer(&line)) editor.Set(line);
        break;
      }
      case KeyCode::Char:
        if (k.mods & kModCtrl) {
          if (k.ch == 'w') editor.DeleteWordBack();
          else if (k.ch == 'k') editor.KillToEnd();
          else if (k.ch == 'u') editor.KillToStart();
          else if (k.ch == 'y') editor.Yank();
        } else {
          editor.Insert(k.text);
        }
        break;
      default: break;
    }
    if (k.code != KeyCode::Tab) completer.Reset();
    // The scroll position after up to 8 keys spread over the input: each look reads the whole line
    // (up to the editor's 10000 bytes once yanked over and over), and a look after every one of
    // thousands of keys would be where the fuzzer spends its time.
    if (index % check_every == 0) (void)editor.VisibleStart(1 + static_cast<int>(size % 80));
  }
  (void)WrapGlyphs(DecodeGlyphs(editor.text()), 1 + static_cast<int>(size % 50));
  AcceleratorTable table;
  table.Parse(bytes);
  (void)NormaliseKeyName(bytes.substr(0, 40));
  return 0;
}
