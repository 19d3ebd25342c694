/*
 * Stands in for the user interface in tests. Each call that shows something is appended, under one
 * mutex, to a list of its kind, and each question is answered from a queue the test fills
 * beforehand. The getters return copies taken under the lock, so a test can read them while
 * another thread drives the front end. Clear empties the records but keeps the queued answers, the
 * settings and the nick panes.
 */
#include "support/recording_frontend.h"

#include "dispatch/dispatch_channels.h"

namespace vanta::test {

void RecordingFrontEnd::LineAppended(const core::WindowInfo& w, std::string_view plain, uint32_t colour) {
  std::lock_guard lock(mutex_);
  lines_.push_back(ShownLine{w.number, w.id, w.name, std::string(plain), colour});
}

bool RecordingFrontEnd::CreateWindow(const core::WindowInfo& w) {
  // Checked before anything is recorded, so a refused window never appears in created().
  if (fail_create) return false;
  std::lock_guard lock(mutex_);
  created_.push_back(w.name);
  return true;
}

void RecordingFrontEnd::DestroyWindow(const core::WindowInfo& w) {
  std::lock_guard lock(mutex_);
  destroyed_.push_back(w.name);
}

void RecordingFrontEnd::ActivateWindow(const core::WindowInfo&) {}

void RecordingFrontEnd::TrayNotify(std::string_view title, std::string_view text, int) {
  std::lock_guard lock(mutex_);
  tray_.push_back(std::string(title) + ": " + std::string(text));
}

std::vector<std::string> RecordingFrontEnd::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void RecordingFrontEnd::UserStatusChanged(int status, int tray_mode) {
  std::lock_guard lock(mutex_);
  statuses_.emplace_back(status, tray_mode);
}

bool RecordingFrontEnd::OpenPage(std::shared_ptr<core::PageModel> page) {
  std::lock_guard lock(mutex_);
  // The page is kept even when pages_open is false, so a test can see what would have been shown.
  pages_.push_back(std::move(page));
  return pages_open;
}

std::vector<std::shared_ptr<core::PageModel>> RecordingFrontEnd::pages() const {
  std::lock_guard lock(mutex_);
  return pages_;
}

std::vector<std::pair<int, int>> RecordingFrontEnd::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

void RecordingFrontEnd::OpenDocument(std::string_view path) {
  std::lock_guard lock(mutex_);
  documents_.emplace_back(path);
}

void RecordingFrontEnd::SetInputText(const core::WindowInfo& w, std::string_view text) {
  std::lock_guard lock(mutex_);
  input_texts_.push_back(w.name + ":" + std::string(text));
}

std::vector<std::string> RecordingFrontEnd::input_texts() const {
  std::lock_guard lock(mutex_);
  return input_texts_;
}

bool RecordingFrontEnd::AskYesNo(std::string_view, std::string_view, bool default_answer) {
  std::lock_guard lock(mutex_);
  // With the queue {true, false}, three questions get true, then false, then default_answer.
  if (yes_no_answers.empty()) return default_answer;
  bool a = yes_no_answers.front();
  yes_no_answers.pop_front();
  return a;
}

std::optional<std::string> RecordingFrontEnd::SelectedNick(const core::WindowInfo& w, bool deselect) {
  // Takes no lock because the panes are touched only on the user-interface thread. A window whose
  // pane was never made through NickPaneOf has no selection.
  auto it = nick_panes_.find(w.id);
  if (it == nick_panes_.end()) return std::nullopt;
  auto first = it->second.FirstSelected(dispatch::NickListEntries(w.number));
  // With deselect set, the nick is unselected in the pane before it is returned.
  if (first && deselect) it->second.Deselect(*first);
  return first;
}

// operator[] makes an empty pane on first use, which is what lets SelectedNick find one for this
// window.
ui::NickPane& RecordingFrontEnd::NickPaneOf(uint64_t window_id) { return nick_panes_[window_id]; }

bool RecordingFrontEnd::AskTrustCertificate(const core::WindowInfo&, std::string_view text) {
  std::lock_guard lock(mutex_);
  // Recorded before the queue is looked at, so the question is listed even when an empty queue
  // refuses it.
  trust_questions_.emplace_back(text);
  if (trust_answers.empty()) return false;
  bool a = trust_answers.front();
  trust_answers.pop_front();
  return a;
}

std::vector<std::string> RecordingFrontEnd::trust_questions() const {
  std::lock_guard lock(mutex_);
  return trust_questions_;
}

std::optional<std::string> RecordingFrontEnd::AskText(std::string_view title, std::string_view prompt,
                                                      std::string_view, bool) {
  // The initial text and the password flag are ignored. A queued nullopt answers as a cancel, the
  // same as an empty queue.
  if (on_ask_text) return on_ask_text(title, prompt);
  std::lock_guard lock(mutex_);
  if (text_answers.empty()) return std::nullopt;
  auto a = text_answers.front();
  text_answers.pop_front();
  return a;
}

std::vector<ShownLine> RecordingFrontEnd::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}
std::vector<std::string> RecordingFrontEnd::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::vector<std::string> RecordingFrontEnd::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}
std::vector<std::string> RecordingFrontEnd::documents() const {
  std::lock_guard lock(mutex_);
  return documents_;
}
void RecordingFrontEnd::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  created_.clear();
  destroyed_.clear();
  documents_.clear();
  input_texts_.clear();
  tray_.clear();
  trust_questions_.clear();
  statuses_.clear();
  pages_.clear();
}

}  // namespace vanta::test
