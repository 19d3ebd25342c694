// A front end that records what the program shows, for tests.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <map>

#include "core/frontend.h"
#include "ui/nick_pane.h"

namespace vanta::test {

struct ShownLine {
  int window = -1;
  uint64_t window_id = 0;
  std::string window_name;
  std::string text;  // formatting codes removed
  uint32_t colour = 0;
};

class RecordingFrontEnd : public core::FrontEnd {
 public:
  void LineAppended(const core::WindowInfo& w, std::string_view plain, uint32_t colour) override;
  bool CreateWindow(const core::WindowInfo& w) override;
  void DestroyWindow(const core::WindowInfo& w) override;
  void ActivateWindow(const core::WindowInfo& w) override;
  void TrayNotify(std::string_view title, std::string_view text, int seconds) override;
  void OpenDocument(std::string_view path) override;
  bool AskYesNo(std::string_view title, std::string_view text, bool default_answer) override;
  bool AskTrustCertificate(const core::WindowInfo& server, std::string_view text) override;
  std::optional<std::string> AskText(std::string_view title, std::string_view prompt, std::string_view initial,
                                     bool password) override;
  void SetInputText(const core::WindowInfo& w, std::string_view text) override;
  bool MainFrameVisible() const override { return main_frame_visible; }
  void UserStatusChanged(int status, int tray_mode) override;
  // Pages (core/page.h): each page opened is kept; the answer is `pages_open` (false: the caller
  // shows the page as text, as with the stdio front end).
  bool OpenPage(std::shared_ptr<core::PageModel> page) override;
  // A nick list selection per channel window, kept by the terminal's pane model (ui/nick_pane.h).
  std::optional<std::string> SelectedNick(const core::WindowInfo& w, bool deselect) override;
  ui::NickPane& NickPaneOf(uint64_t window_id);
  std::vector<KeyHelpLine> KeysForHelp() const override { return key_help; }

  std::vector<ShownLine> lines() const;
  std::vector<std::string> created() const;
  std::vector<std::string> destroyed() const;
  std::vector<std::string> documents() const;
  std::vector<std::string> trust_questions() const;  // the texts of the certificate questions asked
  std::vector<std::string> tray() const;             // "title: text" of each tray notification
  std::vector<std::pair<int, int>> statuses() const;  // status and tray mode of each status applied
  std::vector<std::shared_ptr<core::PageModel>> pages() const;  // the pages opened, in order
  // The input line texts set by commands, as "<window name>:<text>".
  std::vector<std::string> input_texts() const;
  void Clear();

  // Settings for a test.
  bool fail_create = false;
  bool main_frame_visible = true;
  std::deque<bool> yes_no_answers;                    // consumed in order; empty = the default
  std::deque<std::optional<std::string>> text_answers;  // consumed in order; empty = cancel
  // When set, answers text prompts instead of text_answers (called without the front end's lock,
  // so it may wait as a real prompt does, serving the loop).
  std::function<std::optional<std::string>(std::string_view title, std::string_view prompt)> on_ask_text;
  std::deque<bool> trust_answers;                       // certificate questions; empty = no
  bool pages_open = true;                               // what OpenPage answers
  std::vector<KeyHelpLine> key_help;                    // the keys "/help" lists

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, ui::NickPane> nick_panes_;  // user-interface thread only
  std::vector<ShownLine> lines_;
  std::vector<std::string> created_, destroyed_, documents_, tray_, trust_questions_, input_texts_;
  std::vector<std::pair<int, int>> statuses_;
  std::vector<std::shared_ptr<core::PageModel>> pages_;
};

}  // namespace vanta::test
