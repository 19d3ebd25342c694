/*
 * Binds "/control", "/banlist", "/prop", "/nickmode", "/lastchannels" and "/sendkey", and builds
 * the page models behind them. Pages keep stable window ids and find the channel and server again
 * on each use. The channel control and nick mode pages compare the user's fields with the fields
 * last shown and send only the differences. Fed pages (ban list, properties) register with the
 * dispatcher as a view sink and send a request line. They then collect reply rows under their own
 * mutex on whichever thread delivers them, and tell the front end through one task posted to the
 * UI loop. Where the front end has no pages, the rows are written as lines in the channel window.
 */
#include "commands/channel_pages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "commands/execute_line.h"
#include "commands/outgoing.h"
#include "commands/page_view.h"
#include "commands/run_command.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/recent_channels.h"
#include "dispatch/result_views.h"
#include "platform/mutex.h"
#include "platform/ui_loop.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using core::PageField;
using core::PageFieldKind;
using core::PageRecord;
using core::PageResult;
using sessions::WindowTable;

// At most this many rows of a fed page are kept; a server that sends more fills no more memory.
constexpr std::size_t kMaxRows = 10000;

// Returns 0 when the window has no slot.
uint64_t IdOf(int window) {
  auto slot = WindowTable::Get().Slot(window);
  return slot ? slot->id : 0;
}

// A parameter the page puts into a protocol line: one word, no line end.
bool OneWord(std::string_view s) { return !s.empty() && s.find_first_of(" \r\n") == std::string_view::npos; }

// Returns the first field with that key, or an empty string when none has it; a missing flag
// therefore reads as off.
std::string FieldValue(const std::vector<PageField>& fields, std::string_view key) {
  for (const PageField& f : fields)
    if (f.key == key) return f.value;
  return {};
}

// Only ASCII letters count, whatever the locale.
constexpr bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Flags hold "1" or "0"; any other non-empty value also counts as on.
bool FlagOn(std::string_view value) { return !value.empty() && value != "0"; }

// What the pages of one channel share: the channel and its server, found again by their stable ids.
class ChannelPage {
 protected:
  // The server is found through the channel's owning server at construction. channel_ is the name
  // taken then, and every protocol line the page sends uses it.
  explicit ChannelPage(int channel_window)
      : channel_id_(IdOf(channel_window)), server_id_(IdOf(WindowTable::Get().OwningServer(channel_window))) {
    if (auto slot = WindowTable::Get().Slot(channel_window)) channel_ = slot->Name();
  }

  // Both windows are looked up again by id on each call, never cached as window numbers.
  int Channel() const { return WindowTable::Get().FindById(channel_id_); }
  int Server() const { return WindowTable::Get().FindById(server_id_); }
  // Sends one protocol line to the channel's server; a failure is told in the channel window.
  bool SendBody(const std::string& body) const { return SendLine(Server(), body, Channel()); }

  uint64_t channel_id_, server_id_;
  std::string channel_;
};

// ---- channel control ----

struct ModeFlag {
  char letter;
  const char* label;
};
// These mode letters are shown as checkboxes. Key and limit take parameters, so they get fields of
// their own.
constexpr ModeFlag kChannelFlags[] = {
    {'n', "No messages from outside (n)"}, {'t', "Only operators set the topic (t)"},
    {'i', "Invitation only (i)"},          {'m', "Moderated (m)"},
    {'s', "Secret (s)"},                   {'p', "Private (p)"},
};

class ChannelControlPage : public core::PageModel, ChannelPage {
 public:
  explicit ChannelControlPage(int channel_window) : ChannelPage(channel_window) {}

  std::string Title() const override { return "Channel control - " + channel_; }
  std::string Hint() const override { return "Save sends what changed to the server."; }

  // A single record: the channel name and "+" with its trimmed mode text, copied under the slot's
  // mutex.
  std::vector<PageRecord> Records() override {
    const int w = Channel();
    std::string modes;
    if (auto slot = WindowTable::Get().Slot(w)) {
      platform::MutexLock lock(slot->mutex);
      modes = slot->mode_text;
    }
    return {{channel_, modes.empty() ? std::string() : "+" + std::string(text::TrimBlanks(modes))}};
  }

  std::vector<PageField> Fields(std::size_t record) override {
    if (record != 0) return {};
    const int w = Channel();
    std::string mode_text;
    if (auto slot = WindowTable::Get().Slot(w)) {
      platform::MutexLock lock(slot->mutex);
      mode_text = slot->mode_text;
    }
    // The mode text is split into letters, key and limit; see ParseChannelModes below.
    const ChannelModes modes = ParseChannelModes(mode_text);
    std::vector<PageField> out;
    out.push_back({"topic", "Topic", PageFieldKind::kText, dispatch::Topic(w), {}, dispatch::kTopicStored});
    for (const ModeFlag& f : kChannelFlags) {
      const bool on = modes.letters.find(f.letter) != std::string::npos;
      out.push_back({std::string(1, f.letter), f.label, PageFieldKind::kFlag, on ? "1" : "0", {}, 0});
    }
    out.push_back({"key", "Key (k)", PageFieldKind::kText, modes.key, {}, 0});
    // An absent limit is shown as "0", which Save reads as no limit.
    out.push_back({"limit", "User limit (l, 0: none)", PageFieldKind::kNumber,
                   modes.limit.empty() ? "0" : modes.limit, {}, 0});
    // The shown fields become the baseline Save compares against.
    shown_ = out;
    return out;
  }

  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    if (record != 0) return {false, "No such record."};
    // What the user changed is measured against what the page showed, so a change another user made
    // meanwhile is not undone.
    const std::vector<PageField> before = shown_.empty() ? Fields(0) : shown_;
    // The new key is trimmed; an empty key means the key is removed.
    const std::string old_key = FieldValue(before, "key"), new_key(text::TrimBlanks(FieldValue(fields, "key")));
    if (!new_key.empty() && !OneWord(new_key)) return {false, "A key is one word."};
    const std::string old_limit = FieldValue(before, "limit");
    std::string new_limit(text::TrimBlanks(FieldValue(fields, "limit")));
    if (new_limit.empty()) new_limit = "0";
    // A limit with more than nine digits or any non-digit is refused.
    if (new_limit.size() > 9 || new_limit.find_first_not_of("0123456789") != std::string::npos)
      return {false, "The limit is a number of users (0: none)."};
    // Leading zeros are stripped while the last character is kept: "007" becomes "7", "000"
    // becomes "0", "10" stays.
    new_limit.erase(0, std::min(new_limit.find_first_not_of('0'), new_limit.size() - 1));

    // Removals and additions are collected apart with their parameters, in letter order. Example:
    // key "a" becomes "b", limit goes from 0 to 20, t is turned on: "MODE #c -k+tkl a b 20".
    std::string minus, plus, minus_params, plus_params;
    for (const ModeFlag& f : kChannelFlags) {
      const std::string key(1, f.letter);
      const bool was = FlagOn(FieldValue(before, key)), now = FlagOn(FieldValue(fields, key));
      if (was && !now) minus += f.letter;
      if (!was && now) plus += f.letter;
    }
    if (new_key != old_key) {
      if (!old_key.empty()) {
        minus += 'k';
        minus_params += " " + old_key;
      }
      if (!new_key.empty()) {
        plus += 'k';
        plus_params += " " + new_key;
      }
    }
    if (new_limit != old_limit) {
      // Removing the limit sends -l with no parameter.
      if (new_limit == "0") minus += 'l';
      else {
        plus += 'l';
        plus_params += " " + new_limit;
      }
    }
    std::vector<std::string> lines;
    if (!minus.empty() || !plus.empty()) {
      std::string mode = "MODE " + channel_ + " ";
      if (!minus.empty()) mode += "-" + minus;
      if (!plus.empty()) mode += "+" + plus;
      lines.push_back(mode + minus_params + plus_params);
    }
    const std::string new_topic = FieldValue(fields, "topic");
    // The topic is compared untrimmed. Any difference, including clearing it, sends TOPIC with the
    // new text.
    if (new_topic != FieldValue(before, "topic")) lines.push_back("TOPIC " + channel_ + " :" + new_topic);
    if (lines.empty()) return {true, "Nothing changed."};
    std::string sent;
    for (const std::string& line : lines) {
      // Sending stops at the first failure. The MODE line goes before TOPIC, so it may already
      // have been sent when TOPIC fails.
      if (!SendBody(line)) return {false, "Not sent: " + line};
      sent += (sent.empty() ? "Sent: " : "; ") + line;
    }
    // With the baseline cleared, the next Save reads the fields afresh unless Fields runs first.
    shown_.clear();
    return {true, sent};
  }

 private:
  std::vector<PageField> shown_;  // the fields as last shown
};

// ---- pages fed by replies ----

class FedPage : public core::PageModel, public dispatch::ViewSink, public std::enable_shared_from_this<FedPage>,
                protected ChannelPage {
 public:
  // view_ names which dispatcher view feeds this page.
  FedPage(int channel_window, dispatch::ResultView view) : ChannelPage(channel_window), view_(view) {}

  // The line that asks the server for the rows.
  virtual std::string RequestLine() const = 0;

  // Asks the server for the list again, into this page.
  void Request() {
    {
      // Old rows and status are cleared under the lock before asking, so rows from two replies
      // never mix.
      platform::MutexLock lock(mu_);
      rows_.clear();
      ended_ = false;
      status_ = "waiting for the server";
    }
    const int server = Server();
    // shared_from_this requires the page to be owned by a shared_ptr; every page here is made with
    // make_shared. If the feed cannot be opened or the request cannot be sent, the view is closed
    // and the page ends with message 1171 as its status.
    if (!dispatch::OpenViewFeed(server, view_, shared_from_this()) || !SendBody(RequestLine())) {
      dispatch::CloseView(server, view_);
      platform::MutexLock lock(mu_);
      ended_ = true;
      status_ = config::Msg(1171);
    }
  }

  // The front end has no pages: the rows come as lines in the channel window instead, those that
  // came already at once.
  void ShowAsText() {
    // as_text_ is set in the same locked step that copies the rows. Rows that came earlier are in
    // the copy, and later rows go straight out as lines, so none is lost or written twice. Lines
    // are written outside the lock.
    std::vector<std::vector<std::string>> so_far;
    std::string ended;
    {
      platform::MutexLock lock(mu_);
      as_text_ = true;
      so_far = rows_;
      if (ended_) ended = status_;
    }
    for (const auto& row : so_far) Line(RowText(row));
    if (!ended.empty()) Line(ended);
  }

  void Row(const std::vector<std::string>& columns) override {
    bool text = false;
    {
      platform::MutexLock lock(mu_);
      // Rows beyond kMaxRows (10000) are not stored, but in text mode they are still written as
      // lines.
      if (rows_.size() < kMaxRows) rows_.push_back(columns);
      text = as_text_;
    }
    if (text) Line(RowText(columns));
    else Changed();
  }

  void Ended(std::string_view title) override {
    bool text = false;
    {
      platform::MutexLock lock(mu_);
      ended_ = true;
      status_ = std::string(title);
      text = as_text_;
    }
    if (text) Line(std::string(title));
    else Changed();
  }

  std::string Title() const override {
    platform::MutexLock lock(mu_);
    return Name() + " - " + channel_ + (status_.empty() ? std::string() : " (" + status_ + ")");
  }

  // The rows are copied into shown_, so the record numbers Fields, Save and Act get refer to what
  // the user saw, even while more rows arrive.
  std::vector<PageRecord> Records() override {
    {
      platform::MutexLock lock(mu_);
      shown_ = rows_;
    }
    std::vector<PageRecord> out;
    for (const auto& row : shown_) out.push_back(Record(row));
    return out;
  }

 protected:
  virtual std::string Name() const = 0;
  virtual PageRecord Record(const std::vector<std::string>& row) const = 0;
  virtual std::string RowText(const std::vector<std::string>& row) const = 0;

  // Returns nullptr for an index beyond the last snapshot.
  const std::vector<std::string>* ShownRow(std::size_t record) const {
    return record < shown_.size() ? &shown_[record] : nullptr;
  }

 private:
  void Line(const std::string& text) const { Report(Channel(), Server(), text, config::Colours().info); }

  // Tells the front end once, however many rows come before it reads them.
  void Changed() {
    // Only the first change of a burst posts a task. The task clears the flag before notifying, so
    // rows that arrive during PageChanged post again. The weak pointer means a task never keeps a
    // page alive and never reports a page that is already gone.
    if (changed_posted_.exchange(true)) return;
    std::weak_ptr<FedPage> weak = weak_from_this();
    platform::UiLoop::Get().Post([weak] {
      if (auto page = weak.lock()) {
        page->changed_posted_.store(false);
        core::Current().PageChanged(*page);
      }
    });
  }

  const dispatch::ResultView view_;
  mutable platform::Mutex mu_;
  std::vector<std::vector<std::string>> rows_ VANTA_GUARDED_BY(mu_);
  std::string status_ VANTA_GUARDED_BY(mu_);
  bool ended_ VANTA_GUARDED_BY(mu_) = false;
  bool as_text_ VANTA_GUARDED_BY(mu_) = false;
  std::atomic<bool> changed_posted_{false};
  std::vector<std::vector<std::string>> shown_;  // the rows as last read by Records (user-interface thread)
};

// A missing column reads as an empty string.
std::string Column(const std::vector<std::string>& row, std::size_t i) { return i < row.size() ? row[i] : std::string(); }

class BanListPage : public FedPage {
 public:
  explicit BanListPage(int channel_window) : FedPage(channel_window, dispatch::ResultView::Ban) {}

  std::string Hint() const override { return "Remove ban sends MODE -b; New adds a ban mask (MODE +b)."; }

  // A ban row has mask, setter and time, all read-only, so Save has nothing to send.
  std::vector<PageField> Fields(std::size_t record) override {
    const auto* row = ShownRow(record);
    if (!row) return {};
    return {{"mask", "Mask", PageFieldKind::kReadOnly, Column(*row, 0), {}, 0},
            {"by", "Set by", PageFieldKind::kReadOnly, Column(*row, 1), {}, 0},
            {"when", "Set at", PageFieldKind::kReadOnly, Column(*row, 2), {}, 0}};
  }
  PageResult Save(std::size_t, const std::vector<PageField>&) override { return {true, {}}; }

  bool CanAdd() const override { return true; }
  PageResult Add(std::string_view name) override {
    const std::string mask(text::TrimBlanks(name));
    if (!OneWord(mask)) return {false, "A ban mask is one word (nick!user@host)."};
    return Change("+b", mask);
  }
  bool CanDelete() const override { return true; }
  // Deleting a record is the "Remove ban" action on it.
  PageResult Delete(std::size_t record) override { return Act(0, record); }

  std::vector<std::string> Actions() const override { return {"Remove ban", "Refresh"}; }
  PageResult Act(std::size_t action, std::size_t record) override {
    // Action 1 is "Refresh" and action 0 is "Remove ban", in the order Actions lists them.
    if (action == 1) {
      Request();
      return {true, "Asked the server for the list."};
    }
    const auto* row = ShownRow(record);
    if (action != 0 || !row) return {false, "No such ban."};
    const std::string mask = Column(*row, 0);
    // A mask that is not one word is never put into a MODE line.
    if (!OneWord(mask)) return {false, "No such ban."};
    return Change("-b", mask);
  }

 protected:
  std::string Name() const override { return "Ban list"; }

 public:
  std::string RequestLine() const override { return "MODE " + channel_ + " +b"; }

 protected:
  // The detail joins setter and time with ", " only when both are present: {"*!*@h", "op", "123"}
  // gives detail "op, 123".
  PageRecord Record(const std::vector<std::string>& row) const override {
    std::string detail = Column(row, 1);
    if (!Column(row, 2).empty()) detail += (detail.empty() ? "" : ", ") + Column(row, 2);
    return {Column(row, 0), detail};
  }
  std::string RowText(const std::vector<std::string>& row) const override {
    const PageRecord r = Record(row);
    return r.detail.empty() ? r.name : r.name + "  " + r.detail;
  }

 private:
  // Sends the change and then asks for the list again: the server answers in order, so the new list
  // has the change in it.
  PageResult Change(const std::string& sign, const std::string& mask) {
    // The line is "MODE #c +b mask" or "MODE #c -b mask".
    const std::string line = "MODE " + channel_ + " " + sign + " " + mask;
    if (!SendBody(line)) return {false, "Not sent: " + line};
    Request();
    return {true, "Sent: " + line};
  }
};

class PropertiesPage : public FedPage {
 public:
  explicit PropertiesPage(int channel_window) : FedPage(channel_window, dispatch::ResultView::Property) {}

  std::string Hint() const override { return "Save sets the property's value (IRCX servers only)."; }

  std::vector<PageField> Fields(std::size_t record) override {
    const auto* row = ShownRow(record);
    if (!row) return {};
    const auto [name, value] = Split(*row);
    return {{"name", "Property", PageFieldKind::kReadOnly, name, {}, 0},
            {"value", "Value", PageFieldKind::kText, value, {}, 0}};
  }

  // An unchanged value sends nothing. A name that is not one word is refused so it cannot break
  // the PROP line.
  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    const auto* row = ShownRow(record);
    if (!row) return {false, "No such property."};
    const auto [name, value] = Split(*row);
    const std::string now = FieldValue(fields, "value");
    if (now == value) return {true, "Nothing changed."};
    if (!OneWord(name)) return {false, "No such property."};
    const std::string line = "PROP " + channel_ + " " + name + " :" + now;
    if (!SendBody(line)) return {false, "Not sent: " + line};
    Request();
    return {true, "Sent: " + line};
  }

  std::vector<std::string> Actions() const override { return {"Refresh"}; }
  PageResult Act(std::size_t action, std::size_t) override {
    if (action != 0) return {false, "No such action."};
    Request();
    return {true, "Asked the server for the properties."};
  }

 protected:
  std::string Name() const override { return "Properties"; }

 public:
  // "PROP #c *" asks for every property of the channel.
  std::string RequestLine() const override { return "PROP " + channel_ + " *"; }

 protected:
  PageRecord Record(const std::vector<std::string>& row) const override {
    auto [name, value] = Split(row);
    return {name, value};
  }
  std::string RowText(const std::vector<std::string>& row) const override { return Column(row, 0); }

 private:
  // A property reply's text: "name :value" (the channel already taken off).
  static std::pair<std::string, std::string> Split(const std::vector<std::string>& row) {
    const std::string text = Column(row, 0);
    const std::string_view name = text::Word(text, 0);
    std::string_view value = text::AfterWord(text, 0);
    // A ':' leading the value is removed, so the value is the raw text.
    if (!value.empty() && value[0] == ':') value.remove_prefix(1);
    return {std::string(name), std::string(value)};
  }
};

// ---- the own user modes ----

constexpr ModeFlag kUserFlags[] = {
    {'i', "Invisible (i)"},
    {'w', "Receives wallops (w)"},
    {'s', "Receives server notices (s)"},
    {'x', "Host hidden (x)"},
};

// Only the server's id is kept, and the session is looked up again on each use.
class NickModePage : public core::PageModel {
 public:
  explicit NickModePage(int server_window) : server_id_(IdOf(server_window)) {}

  std::string Title() const override { return "Nick modes"; }
  std::string Hint() const override { return "Save sends MODE with the modes that changed."; }

  std::vector<PageRecord> Records() override {
    auto session = Session();
    const std::string nick = session ? session->Get(&sessions::ServerSession::nick) : std::string();
    // Shows "(not connected)" when there is no session or no nick.
    return {{nick.empty() ? std::string("(not connected)") : nick, "+" + Letters()}};
  }

  std::vector<PageField> Fields(std::size_t record) override {
    if (record != 0) return {};
    const std::string letters = Letters();
    std::vector<PageField> out;
    auto add = [&](char letter, std::string label) {
      const bool on = letters.find(letter) != std::string::npos;
      out.push_back({std::string(1, letter), std::move(label), PageFieldKind::kFlag, on ? "1" : "0", {}, 0});
    };
    for (const ModeFlag& f : kUserFlags) add(f.letter, f.label);
    // Modes of the server's own the client has no name for.
    for (char c : letters) {
      bool known = false;
      for (const ModeFlag& f : kUserFlags) known = known || f.letter == c;
      if (!known && IsLetter(c)) add(c, std::string("Mode ") + c);
    }
    shown_ = out;
    return out;
  }

  PageResult Save(std::size_t record, const std::vector<PageField>& fields) override {
    if (record != 0) return {false, "No such record."};
    // Only flags that were shown are compared, so letters the user could not see are never
    // changed.
    const std::vector<PageField> before = shown_.empty() ? Fields(0) : shown_;
    std::string minus, plus;
    for (const PageField& f : before) {
      const bool was = FlagOn(f.value), now = FlagOn(FieldValue(fields, f.key));
      if (was && !now) minus += f.key;
      if (!was && now) plus += f.key;
    }
    if (minus.empty() && plus.empty()) return {true, "Nothing changed."};
    auto session = Session();
    const std::string nick = session ? session->Get(&sessions::ServerSession::nick) : std::string();
    const int server = WindowTable::Get().FindById(server_id_);
    // With no usable nick (not connected), message 1171 is returned and nothing is sent.
    if (!OneWord(nick)) return {false, config::Msg(1171)};
    std::string line = "MODE " + nick + " ";
    if (!minus.empty()) line += "-" + minus;
    if (!plus.empty()) line += "+" + plus;
    // The line goes to the server, and an error shows in the server window.
    if (!SendLine(server, line, server)) return {false, "Not sent: " + line};
    shown_.clear();
    return {true, "Sent: " + line};
  }

 private:
  std::shared_ptr<sessions::ServerSession> Session() const {
    const int server = WindowTable::Get().FindById(server_id_);
    // A session is returned only while the id still resolves to a server window.
    return WindowTable::Get().Kind(server) == sessions::kServerWindow ? WindowTable::Get().Session(server) : nullptr;
  }
  // The own modes as the server last told them, letters only.
  std::string Letters() const {
    auto session = Session();
    const std::string text = session ? session->Get(&sessions::ServerSession::own_user_mode_text) : std::string();
    std::string out;
    // Only the first word is read, so mode parameters are skipped. Non-letters and repeated
    // letters are dropped: "+iwi x" gives "iw".
    for (char c : std::string_view(text).substr(0, text.find(' ')))
      if (IsLetter(c) && out.find(c) == std::string::npos) out += c;
    return out;
  }

  uint64_t server_id_;
  std::vector<PageField> shown_;
};

// ---- the commands ----

bool IsChannelOf(int window, int server) {
  auto& table = WindowTable::Get();
  return table.Kind(window) == sessions::kChannelWindow && table.OwningServer(window) == server;
}

// Returns 1 so the line counts as handled and is not sent on.
int NotInChannel(int window, int server, std::string_view word) {
  Report(window, server, config::Msg(1153, {std::string(word) + " (in a channel window)"}), config::Colours().error);
  return 1;
}

std::string ChannelName(int window) {
  auto slot = WindowTable::Get().Slot(window);
  return slot ? slot->Name() : std::string();
}

int ControlCommand(std::string_view, int a, int w) {
  if (!IsChannelOf(w, a)) return NotInChannel(w, a, "/control");
  const std::string name = ChannelName(w);
  ShowPage(MakeChannelControlPage(w), w, a, true,
             "Change them with /topic " + name + " <text> and /mode " + name + " <+modes|-modes> [key] [limit].");
  return 1;
}

// Opens a fed page and asks for its rows; where the front end has no pages the rows come as text.
void OpenFed(const std::shared_ptr<FedPage>& page, int w, int a, const std::string& how) {
  // With no front end shown, no page is made and the request line alone goes to the server.
  if (core::Headless()) {  // nothing is shown: the request goes out as the user typed it
    SendLine(a, page->RequestLine(), w);
    return;
  }
  page->Request();
  // When the front end cannot open the page, the rows come as text together with the hint how.
  if (OpenPage(page)) return;
  page->ShowAsText();
  Report(w, a, how, config::Colours().info);
}

int BanListCommand(std::string_view, int a, int w) {
  if (!IsChannelOf(w, a)) return NotInChannel(w, a, "/banlist");
  const std::string name = ChannelName(w);
  OpenFed(std::make_shared<BanListPage>(w), w, a,
          "Add a ban with /mode " + name + " +b <mask>, remove one with /mode " + name + " -b <mask>.");
  return 1;
}

// Returning 0 leaves the line to other handlers. StripLineEnd lets "/prop\r\n" match the bare
// word.
int PropertiesCommand(std::string_view line, int a, int w) {
  // Only the bare word in a channel: with arguments, or elsewhere, the line goes to the server.
  if (!text::EqualsNoCase(text::StripLineEnd(line), "/prop") || !IsChannelOf(w, a)) return 0;
  OpenFed(std::make_shared<PropertiesPage>(w), w, a,
          "Set a property with /prop " + ChannelName(w) + " <name> :<value>.");
  return 1;
}

int NickModeCommand(std::string_view, int a, int w) {
  auto& table = WindowTable::Get();
  // From a DCC window, or when a is not a server window, nothing is done, but the line still
  // counts as handled.
  if (table.Kind(w) == sessions::kDccWindow || table.Kind(a) != sessions::kServerWindow) return 1;
  ShowPage(MakeNickModePage(a), a, a, true, "Change them with /mode " + OwnNickOf(a) + " <+modes|-modes>.");
  return 1;
}

int LastChannelsCommand(std::string_view, int a, int w) {
  auto& table = WindowTable::Get();
  if (table.Kind(w) == sessions::kDccWindow) return 1;
  // Falls back to the server window when w is not a valid window.
  const int where = table.Valid(w) ? w : a;
  ShowPage(dispatch::MakeRecentChannelsPage(a), where, a, false, "Join one with /join <channel>.");
  return 1;
}

int SendKeyCommand(std::string_view, int a, int w) {
  // Anywhere but in a query "/secure" says where it works.
  if (WindowTable::Get().Kind(w) == sessions::kQueryWindow) {
    // A cancelled question does nothing; an empty answer runs plain "/secure".
    const auto answer = AskTextOnUi("Send key", "Key file (empty: a new random key):", "", false);
    if (!answer) return 1;
    const std::string file(text::TrimBlanks(text::StripLineEnd(*answer)));
    ExecuteLine(file.empty() ? std::string("/secure\r\n") : "/secure " + file + "\r\n", a, w);
    return 1;
  }
  // Outside a query, "/secure" runs as typed.
  ExecuteLine("/secure\r\n", a, w);
  return 1;
}

}  // namespace

// Example: ":+ntkl secret 20" gives letters "ntkl", key "secret" and limit "20". Leading ':' and
// '+' are stripped, and non-letters such as '-' are skipped.
ChannelModes ParseChannelModes(std::string_view mode_text) {
  ChannelModes out;
  std::string_view text = text::TrimBlanks(text::StripLineEnd(mode_text));
  while (!text.empty() && (text[0] == ':' || text[0] == '+')) text.remove_prefix(1);
  const std::string_view letters = text::Word(text, 0);
  // Word 0 holds the letters, so parameters start at word 1. Each k or l takes the next one in
  // order, and a repeated letter takes none.
  int param = 1;
  for (char c : letters) {
    if (!IsLetter(c) || out.letters.find(c) != std::string::npos) continue;
    out.letters += c;
    if (c == 'k') out.key = std::string(text::Word(text, param++));
    else if (c == 'l') out.limit = std::string(text::Word(text, param++));
  }
  return out;
}

// Returns nullptr for any window that is not a channel window, like the other factories here.
std::shared_ptr<core::PageModel> MakeChannelControlPage(int channel_window) {
  if (WindowTable::Get().Kind(channel_window) != sessions::kChannelWindow) return nullptr;
  return std::make_shared<ChannelControlPage>(channel_window);
}

std::shared_ptr<core::PageModel> MakeBanListPage(int channel_window) {
  if (WindowTable::Get().Kind(channel_window) != sessions::kChannelWindow) return nullptr;
  return std::make_shared<BanListPage>(channel_window);
}

std::shared_ptr<core::PageModel> MakePropertiesPage(int channel_window) {
  if (WindowTable::Get().Kind(channel_window) != sessions::kChannelWindow) return nullptr;
  return std::make_shared<PropertiesPage>(channel_window);
}

std::shared_ptr<core::PageModel> MakeNickModePage(int server_window) {
  if (WindowTable::Get().Kind(server_window) != sessions::kServerWindow) return nullptr;
  return std::make_shared<NickModePage>(server_window);
}

// Only fed pages have rows to ask for; other pages are left untouched.
void RequestPageData(core::PageModel& page) {
  if (auto* fed = dynamic_cast<FedPage*>(&page)) fed->Request();
}

void InstallChannelPageCommands() {
  BindCommand("/sendkey", SendKeyCommand);
  BindCommand("/nickmode", NickModeCommand);
  BindCommand("/lastchannels", LastChannelsCommand);
  BindCommand("/control", ControlCommand);
  BindCommand("/banlist", BanListCommand);
  BindCommand("/prop", PropertiesCommand);
}

}  // namespace vanta::commands
