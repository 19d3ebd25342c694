/*
 * Handles the "/setuser..." commands and the address book page of a server window, both of which
 * edit fixed-size binary records through dispatch::UpdateUser. The helpers parse typed numbers and
 * read or write 32-bit integers and NUL-padded text at offsets taken from the dispatch record
 * layout constants. SetUserCommand checks the command's words, builds an edit closure and hands it
 * to UpdateUser. AddressBookPage lists the users, shows one user's fields and writes a whole
 * record back in a single UpdateUser call. The page keeps the server's window id and the nicks of
 * its last Records() call, so Fields and Save take indices into that list.
 */
#include "commands/user_data.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/debug_dump.h"
#include "commands/dns_lookup.h"
#include "commands/help.h"
#include "commands/notes.h"
#include "commands/outgoing.h"
#include "commands/page_view.h"
#include "commands/run_command.h"
#include "commands/set_option.h"
#include "config/status_colours.h"
#include "core/frontend.h"
#include "dispatch/address_book.h"
#include "platform/ui_loop.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using dispatch::kRecordData;
using dispatch::kRecordDataCount;
using dispatch::kRecordHost;
using dispatch::kRecordHostSize;
using dispatch::kRecordLevels;
using dispatch::kRecordSize;
using dispatch::kRecordText;
using dispatch::kRecordTextSize;
using dispatch::kRecordUser;
using dispatch::kRecordUserSize;
using sessions::WindowTable;

// A number as typed: optional blanks and sign, then decimal digits up to the first other byte ("12x"
// is 12, "x" is 0); held to the 32-bit range.
int32_t NumberOf(std::string_view text) {
  text = text::TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int64_t v = 0;
  for (char c : text) {
    if (!text::IsAsciiDigit(c)) break;
    v = v * 10 + (c - '0');
    // Stops once the value passes INT32_MAX + 1, so int64 never overflows however many digits
    // follow. For example, "99999999999" stops early and is clamped to INT32_MAX, while
    // "-2147483648" reaches 2147483648 and is negated to exactly INT32_MIN.
    if (v > int64_t{INT32_MAX} + 1) break;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

// A decimal number as a whole: an optional sign, then digits only.
bool IsNumber(std::string_view text) {
  // Stricter than NumberOf: there are no blanks and no trailing bytes, and a sign alone ("+" or
  // "-") is not a number.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (!text::IsAsciiDigit(c)) return false;
  return true;
}

// A whole non-negative decimal number, or -1.
long IndexOf(std::string_view text) {
  // At most 9 digits, so even a 32-bit long holds the result (999999999 < 2^31). A sign, a blank
  // or an empty text all give -1.
  if (text.empty() || text.size() > 9) return -1;
  long v = 0;
  for (char c : text) {
    if (!text::IsAsciiDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Reads 4 bytes in host byte order with memcpy, so an unaligned offset works. The offset plus 4
// must lie inside the record.
int32_t IntAt(const std::string& record, std::size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, record.data() + offset, sizeof v);
  return v;
}
void PutInt(std::string& record, std::size_t offset, int32_t v) { std::memcpy(record.data() + offset, &v, sizeof v); }

// Writes a text field: cut to leave room for its NUL, the rest of the field zeroed.
void PutText(std::string& record, std::size_t offset, std::size_t size, std::string_view value) {
  // Keeps size - 1 bytes: with size 16, a 20-byte value keeps 15 bytes and byte 15 stays 0.
  // Zeroing the whole field first clears any longer old text.
  value = value.substr(0, size - 1);
  std::memset(record.data() + offset, 0, size);
  std::memcpy(record.data() + offset, value.data(), value.size());
}

// Writes a NUL-terminated text into the text area at `offset`. A text that would run past the
// record is cut so its NUL is the record's last byte.
void PutTextAt(std::string& record, std::size_t offset, std::string_view value) {
  const std::size_t at = kRecordText + offset;
  // Keeps only the bytes before the record's last byte. Unlike PutText, nothing after the NUL is
  // cleared, so texts stored at later offsets survive.
  const std::size_t room = kRecordSize - 1 - at;
  value = value.substr(0, room);
  std::memcpy(record.data() + at, value.data(), value.size());
  record[at + value.size()] = '\0';
}

// Adds with saturation: Bump(INT32_MAX, 1) stays INT32_MAX, and Bump(INT32_MIN, -1) stays
// INT32_MIN.
int32_t Bump(int32_t v, int by) {
  const int64_t r = int64_t{v} + by;
  return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}

// The words end in a blank, matching the form they are bound under. arguments is how many tokens
// after the nick must be present.
struct SetUserWord {
  const char* word;
  int arguments;  // after the nick
};
constexpr SetUserWord kSetUserWords[] = {
    {"/setuserlevel ", 2}, {"/setuserident ", 0}, {"/setuserdomain ", 0}, {"/setuserdata ", 2}, {"/setuserstring ", 2},
};

void Complain(int window, int server, const std::string& text) { Report(window, server, text, config::Colours().error); }

}  // namespace

int SetUserCommand(std::string_view line, int server_window, int context_window) {
  auto& table = WindowTable::Get();
  // Returns 1 (handled) without doing anything, so a DCC chat window never falls through to
  // another handler.
  if (table.Kind(context_window) == sessions::kDccWindow) return 1;
  // Lower-cases the first token and adds the blank so it compares equal to the table words, so
  // "/SetUserLevel" also matches.
  const std::string word = text::LowerAscii(text::TokenAt(line, 0)) + " ";
  const SetUserWord* command = nullptr;
  for (const SetUserWord& w : kSetUserWords)
    if (word == w.word) command = &w;
  if (!command) return 0;
  const std::string nick = text::TokenAt(line, 1);
  const std::string first = text::TokenAt(line, 2), second = text::TokenAt(line, 3);
  // With 0 required arguments, /setuserident and /setuserdomain accept a missing value, and the
  // empty value then clears the field.
  if (nick.empty() || (command->arguments >= 1 && first.empty()) || (command->arguments >= 2 && second.empty())) {
    return ShowUsage(command->word, server_window, context_window);
  }
  if (table.Kind(server_window) != sessions::kServerWindow) {
    Complain(context_window, server_window, "There is no server window here for the address book.");
    return 1;
  }
  std::function<void(std::string&)> edit;
  const std::string_view w = command->word;
  if (w == "/setuserlevel ") {
    const long level = IndexOf(first);
    if (level < 1 || level > 3) {
      Complain(context_window, server_window, "/setuserlevel: the level is 1, 2 or 3, not \"" + first + "\"");
      return 1;
    }
    // A single "-" is rejected, because IsNumber is false for a bare sign. "-5" sets the counter
    // to -5.
    if (second != "+" && second != "--" && !IsNumber(second)) {
      Complain(context_window, server_window,
               "/setuserlevel: the value is a number, + (one more) or -- (one less), not \"" + second + "\"");
      return 1;
    }
    // Level 1, 2 or 3 selects one of three consecutive int32 slots: level 2 is at kRecordLevels +
    // 4.
    const std::size_t at = kRecordLevels + 4 * static_cast<std::size_t>(level - 1);
    edit = [at, second](std::string& r) {
      // Reads the stored counter, changes it and writes it back, so "+" on an unknown nick starts
      // from whatever the new record holds.
      if (second == "+") PutInt(r, at, Bump(IntAt(r, at), 1));
      else if (second == "--") PutInt(r, at, Bump(IntAt(r, at), -1));
      else PutInt(r, at, NumberOf(second));
    };
  } else if (w == "/setuserident ") {
    edit = [first](std::string& r) { PutText(r, kRecordUser, kRecordUserSize, first); };
  } else if (w == "/setuserdomain ") {
    edit = [first](std::string& r) { PutText(r, kRecordHost, kRecordHostSize, first); };
  } else if (w == "/setuserdata ") {
    const long index = IndexOf(first);
    if (index < 0 || index >= static_cast<long>(kRecordDataCount)) {
      // The check uses kRecordDataCount, while the message names the range it expects to be 0 to
      // 99.
      Complain(context_window, server_window, "/setuserdata: the index is 0 to 99");
      return 1;
    }
    // Index 3 lands at kRecordData + 12.
    const std::size_t at = kRecordData + 4 * static_cast<std::size_t>(index);
    edit = [at, second](std::string& r) { PutInt(r, at, NumberOf(second)); };
  } else {
    const long offset = IndexOf(first);
    if (offset < 0 || offset >= static_cast<long>(kRecordTextSize)) {
      Complain(context_window, server_window, "/setuserstring: the offset is 0 to 4095");
      return 1;
    }
    // Only the fourth token is stored, so the text is one word. It is written at that offset
    // within the text area.
    edit = [offset, second](std::string& r) { PutTextAt(r, static_cast<std::size_t>(offset), second); };
  }
  // A failed write is reported, but the line still counts as handled.
  if (!dispatch::UpdateUser(server_window, nick, edit))
    Complain(context_window, server_window, "The address book of this server cannot be written.");
  return 1;
}

// ---- the page --------------------------------------------------------------------------------------

namespace {

// At most this many users are listed (the book itself is limited by "MoreOptions"/"MaxUserWatch").
constexpr std::size_t kMaxListed = 5000;

// The page model of one server's address book. Each call re-finds the server window by id and
// re-reads the records from the book.
class AddressBookPage : public core::PageModel {
 public:
  // When the window has no slot, id_ stays 0 and the name stays empty.
  explicit AddressBookPage(int server_window) {
    auto slot = WindowTable::Get().Slot(server_window);
    if (slot) {
      id_ = slot->id;
      server_name_ = slot->Name();
    }
  }

  std::string Title() const override { return "Address book of " + server_name_; }
  std::string Hint() const override {
    return "Changed with /setuserident, /setuserdomain, /setuserlevel, /setuserdata and /setuserstring "
           "(nick first).";
  }

  // Rebuilds nicks_ in the same order as the returned records, so record i in Fields and Save
  // means the same user. Stops at kMaxListed. When ReadUser fails, the detail stays empty.
  std::vector<core::PageRecord> Records() override {
    nicks_.clear();
    std::vector<core::PageRecord> out;
    const int server = Server();
    if (server < 0) return out;
    for (std::string& nick : dispatch::UserNicks(server)) {
      if (nicks_.size() >= kMaxListed) break;
      core::PageRecord r;
      r.name = nick;
      if (auto u = dispatch::ReadUser(server, nick)) r.detail = u->user + "@" + u->host;
      out.push_back(std::move(r));
      nicks_.push_back(std::move(nick));
    }
    return out;
  }

  std::vector<core::PageField> Fields(std::size_t record) override {
    std::vector<core::PageField> f;
    if (record >= nicks_.size()) return f;
    auto u = dispatch::ReadUser(Server(), nicks_[record]);
    if (!u) return f;
    using K = core::PageFieldKind;
    f.push_back({"nick", "Nick", K::kReadOnly, u->nick, {}, 0});
    f.push_back({"user", "User name", K::kText, u->user, {}, kRecordUserSize - 1});
    f.push_back({"host", "Host", K::kText, u->host, {}, kRecordHostSize - 1});
    // A width of 11 fits the longest int32 text, "-2147483648".
    f.push_back({"level1", "Level", K::kNumber, std::to_string(u->levels[0]), {}, 11});
    f.push_back({"level2", "Enemy level", K::kNumber, std::to_string(u->levels[1]), {}, 11});
    f.push_back({"level3", "Friend level", K::kNumber, std::to_string(u->levels[2]), {}, 11});
    std::string data;
    // Only non-zero numbers are shown, as "index=value" pairs; for example "3=7 10=-1".
    for (std::size_t i = 0; i < u->data.size(); ++i)
      if (u->data[i] != 0) data += (data.empty() ? "" : " ") + std::to_string(i) + "=" + std::to_string(u->data[i]);
    f.push_back({"data", "Stored numbers (index=value)", K::kText, data, {}, 0});
    f.push_back({"text", "Text", K::kText, u->TextAt(0), {}, kRecordTextSize - 1});
    std::string others;
    // Scans the text area after the first text's NUL: each non-zero byte starts a text, and the
    // loop jumps past it. For "ab\0\0cd\0", the scan starts at 3, skips 3 and lists "4: cd".
    for (std::size_t at = u->TextAt(0).size() + 1; at < u->text.size(); ++at) {
      if (u->text[at] == '\0') continue;
      const std::string t = u->TextAt(at);
      // Further texts are still scanned once about 1000 characters are collected, but they are no
      // longer appended.
      if (others.size() < 1000) others += (others.empty() ? "" : "  ") + std::to_string(at) + ": " + t;
      at += t.size();
    }
    f.push_back({"texts", "Texts further on (offset: text)", K::kReadOnly, others, {}, 0});
    return f;
  }

  core::PageResult Save(std::size_t record, const std::vector<core::PageField>& fields) override {
    if (record >= nicks_.size()) return {false, "No such user."};
    const int server = Server();
    if (server < 0) return {false, "The server window is gone."};
    std::string user, host, text;
    bool have_text = false;
    // Levels and numbers start at 0, so a field missing from `fields`, or any index not named in
    // "data", is stored as 0.
    std::array<int32_t, 3> levels{};
    std::array<int32_t, kRecordDataCount> data{};
    for (const core::PageField& f : fields) {
      if (f.key == "user") user = f.value;
      else if (f.key == "host") host = f.value;
      else if (f.key == "text") text = f.value, have_text = true;
      else if (f.key.rfind("level", 0) == 0 && f.key.size() == 6 && f.key[5] >= '1' && f.key[5] <= '3')
        levels[static_cast<std::size_t>(f.key[5] - '1')] = NumberOf(f.value);
      else if (f.key == "data" && !ParseData(f.value, &data))
        return {false, "Stored numbers are written index=value, the index 0 to 99."};
    }
    // Too-long text is refused here instead of being cut silently by PutText.
    if (user.size() >= kRecordUserSize || host.size() >= kRecordHostSize) return {false, "The text is too long."};
    const auto stored = dispatch::ReadUser(server, nicks_[record]);
    // Reads the first text before the update so that an unchanged text is not rewritten.
    const std::string before = stored ? stored->TextAt(0) : "";
    const bool ok = dispatch::UpdateUser(server, nicks_[record], [&](std::string& r) {
      PutText(r, kRecordUser, kRecordUserSize, user);
      PutText(r, kRecordHost, kRecordHostSize, host);
      for (std::size_t i = 0; i < levels.size(); ++i) PutInt(r, kRecordLevels + 4 * i, levels[i]);
      for (std::size_t i = 0; i < data.size(); ++i) PutInt(r, kRecordData + 4 * i, data[i]);
      // The text is written only when it changed: texts further on may start inside the old one.
      if (have_text && text != before) PutTextAt(r, 0, text);
    });
    return ok ? core::PageResult{true, "Stored."} : core::PageResult{false, "The address book cannot be written."};
  }

  bool CanAdd() const override { return true; }
  core::PageResult Add(std::string_view name) override {
    const std::string nick(text::TrimBlanks(name));
    // Only the blank is checked, so a tab inside a name passes.
    if (nick.empty() || nick.find(' ') != std::string::npos) return {false, "A nick is one word."};
    const int server = Server();
    if (server < 0) return {false, "The server window is gone."};
    // The edit changes nothing. The call relies on UpdateUser making the record of an unknown
    // nick, as the /setuser commands do.
    if (!dispatch::UpdateUser(server, nick, [](std::string&) {})) return {false, "The address book cannot be written."};
    return {true, "Added " + nick + "."};
  }

 private:
  // -1 when the window has closed or its slot now holds something other than a server window.
  int Server() const {
    const int n = WindowTable::Get().FindById(id_);
    return n >= 0 && WindowTable::Get().Kind(n) == sessions::kServerWindow ? n : -1;
  }

  static bool ParseData(std::string_view text, std::array<int32_t, kRecordDataCount>* out) {
    // Clears everything first, so an empty text is valid and sets every number to 0. A repeated
    // index keeps its last value, and "3=x" stores 0.
    out->fill(0);
    text::WordScanner words(text);
    for (std::string_view pair = words.Next(); !pair.empty(); pair = words.Next()) {
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos) return false;
      const long index = IndexOf(pair.substr(0, eq));
      if (index < 0 || index >= static_cast<long>(kRecordDataCount)) return false;
      (*out)[static_cast<std::size_t>(index)] = NumberOf(pair.substr(eq + 1));
    }
    return true;
  }

  uint64_t id_ = 0;
  std::string server_name_;
  std::vector<std::string> nicks_;  // of the last Records()
};

int AddressBookCommand(std::string_view, int server_window, int context_window) {
  auto& table = WindowTable::Get();
  if (table.Kind(server_window) != sessions::kServerWindow) {
    Complain(context_window, server_window, "There is no server window here for the address book.");
    return 1;
  }
  std::shared_ptr<core::PageModel> page = MakeAddressBookPage(server_window);
  ShowPage(page, context_window, server_window, true, {});
  return 1;
}

}  // namespace

std::shared_ptr<core::PageModel> MakeAddressBookPage(int server_window) {
  return std::make_shared<AddressBookPage>(server_window);
}

// Also binds commands whose handlers live in the other headers included here.
void InstallUserDataCommands() {
  for (const SetUserWord& w : kSetUserWords) BindCommand(w.word, SetUserCommand);
  BindCommand("/addressbook", AddressBookCommand);
  BindCommand("/dns", DnsCommand);
  BindCommand("/_note ", NoteCommand);
  BindCommand("/_set ", SetOptionCommand);
  BindCommand("/debug ", DebugCommand);
}

}  // namespace vanta::commands
