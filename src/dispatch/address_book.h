// The user address book: per server connection, a file of fixed records "DYN/SU<socket>.DAT" in the
// program directory that remembers nick, user name and host of every user the server's lines show,
// plus the numbers and texts the user keeps about them. The client learns its own address as the
// server sees it from the record of its own nick.
//
// Record layout (kRecordSize bytes, every text NUL-terminated and zero-filled):
//   0     nick, 300 bytes
//   300   user name, 300 bytes
//   600   host, 500 bytes (at most 499 bytes of text)
//   1100  three counters (32-bit integers): level, enemy level, friend level
//   1112  100 stored integers (32-bit)
//   1512  unused, 8 bytes
//   1520  the text area, 4096 bytes
//   5616  unused, 4 bytes
// Integers are stored in the machine's byte order (the file lives only as long as the connection).
//
// The book holds at most "MoreOptions"/"MaxUserWatch" users: records are appended until the count
// passes that number, then the next new user overwrites the record at the ring position, which
// advances and wraps to 0 when it reaches the limit. The session keeps an index of the nicks in the
// file, so finding a user costs one hash look-up whatever the size of the book.
//
// All functions may be called from any thread. One lock per session serialises every record's
// read-modify-write; no other lock is taken under it and nothing calls out while it is held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanta::dispatch {

inline constexpr std::size_t kRecordSize = 5620;
inline constexpr std::size_t kRecordNick = 0, kRecordNickSize = 300;
inline constexpr std::size_t kRecordUser = 300, kRecordUserSize = 300;
inline constexpr std::size_t kRecordHost = 600, kRecordHostSize = 500;
inline constexpr std::size_t kRecordLevels = 1100;  // three int32
inline constexpr std::size_t kRecordData = 1112, kRecordDataCount = 100;
inline constexpr std::size_t kRecordText = 1520, kRecordTextSize = 4096;

// One record as read from the file. Texts end at their first NUL or at the end of their field, so a
// damaged record gives bounded texts, never a read past its field.
struct UserRecord {
  std::string nick, user, host;
  std::array<int32_t, 3> levels{};
  std::array<int32_t, kRecordDataCount> data{};
  std::string text;  // the whole text area, kRecordTextSize bytes
  // The text that starts at `offset` of the text area, up to its NUL ("" outside the area).
  std::string TextAt(std::size_t offset) const;
};

// Reads a record from raw bytes. A short buffer (a truncated file) reads as if zero-filled; nullopt
// when the record holds no nick (an empty or wiped record).
std::optional<UserRecord> ParseUserRecord(std::string_view bytes);
// The bytes of a record with those three texts (each cut to fit its field) and everything else zero.
std::string MakeUserRecord(std::string_view nick, std::string_view user, std::string_view host);

// Finds the record of `nick` (ASCII case-insensitive) in the book of server window `server_window`:
// its index, or -1.
int FindUser(int server_window, std::string_view nick);
// Stores nick, user and host: into record `index` when it is 0 or more (the rest of the record is
// kept), else as a new record (appended, or over the record at the ring position once the book is
// full). Returns the record's index, -1 when it could not be stored. With the own nick, the
// session's server-seen own address is learnt from the host while it is empty.
int StoreUser(int server_window, std::string_view nick, std::string_view user, std::string_view host,
              int index = -1);
// The record of `nick` as the file holds it; nullopt when the nick is not recorded or the file
// cannot be read.
std::optional<UserRecord> ReadUser(int server_window, std::string_view nick);
// Changes the record of `nick` (made first when the nick is unknown) in one read-modify-write under
// the session's lock. `edit` gets the record's kRecordSize bytes and must not call out. False when
// the record could not be read or written.
bool UpdateUser(int server_window, std::string_view nick, const std::function<void(std::string& record)>& edit);
// The nicks of the book's records, in record order.
std::vector<std::string> UserNicks(int server_window);
// The user name the book records for the session's own nick; nullopt when it is not recorded.
std::optional<std::string> OwnIdent(int server_window);
// The number of records and the ring position of a server window's book (tests).
struct AddressBookSize {
  int count = 0;
  int ring = 0;
};
AddressBookSize AddressBookState(int server_window);
// The path of the book's file; "" while the book has none.
std::string AddressBookPath(int server_window);

// Feeds a server line (line end allowed) to the book of its server window: a line with a full user
// prefix stores that user; a NICK line moves the old nick's record to the new nick. With "lvadd" on
// (section "debug" of the program directory's "up.ini"), the user's entry in every channel nick
// list of the server gets its user and host columns.
void FeedAddressBook(int server_window, std::string_view line);

// Ends a server window's book: the file is deleted, the count, ring position and index start afresh
// and the server-seen own address is forgotten. Run when the connection ends.
void CloseAddressBook(int server_window);

// Subscribes the book to the dispatcher (every line, whois and userhost replies) and to the end of a
// connection. Called once at start-up; repeated calls replace the earlier subscriptions.
void InstallAddressBook();
// Takes those subscriptions back (tests).
void RemoveAddressBook();

}  // namespace vanta::dispatch
