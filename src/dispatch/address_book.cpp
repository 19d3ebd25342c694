/*
 * Keeps, for each server session, a file of fixed-size user records (nick, user and host texts,
 * then levels, data and a text area) plus an in-memory index from lower-case nick to record
 * number. FeedAddressBook takes every server line whose prefix is nick!user@host, stores or
 * refreshes that user's record and follows NICK changes. The learnt-address listener stores the
 * same way. The OnDisconnect listener closes the book and deletes its file. The file is created
 * empty on first store and grows by appending until the limit is passed, after which records are
 * overwritten in ring order; one mutex per book covers the file, the counters and the index.
 */
#include "dispatch/address_book.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "config/file_set.h"
#include "config/options.h"
#include "core/special_occasions.h"
#include "dispatch/ban_mask.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "dispatch/registration.h"
#include "dispatch/settings.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "sessions/attachments.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::dispatch {

namespace {

using sessions::ServerSession;
using sessions::WindowTable;

// A book larger than this many records is not kept, whatever "MaxUserWatch" says (5.6 GB of file).
constexpr int kMaxUserWatchCap = 1000000;

// Yields the field's text up to its first NUL, or the whole field when it has none. Example: a
// field holding "bob\0\0\0" gives "bob". A field starting past the end of `bytes` is empty, and
// one cut short by the end gives what is there.
std::string FieldText(std::string_view bytes, std::size_t offset, std::size_t size) {
  if (offset >= bytes.size()) return {};
  std::string_view field = bytes.substr(offset, size);
  const std::size_t nul = field.find('\0');
  return std::string(nul == std::string_view::npos ? field : field.substr(0, nul));
}

// Reads four bytes in host byte order; a field that does not fit entirely inside `bytes` reads as
// 0.
int32_t FieldInt(std::string_view bytes, std::size_t offset) {
  int32_t v = 0;
  if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Writes `value` into its field: cut to leave room for the NUL, the rest of the field zeroed.
void PutField(std::string& record, std::size_t offset, std::size_t size, std::string_view value) {
  // Keeps at most size - 1 bytes so the field always ends in a NUL. Example: size 10 and
  // "abcdefghijk" stores "abcdefghi" and one zero byte. The caller must keep offset + size inside
  // the record.
  value = value.substr(0, size - 1);
  std::memset(record.data() + offset, 0, size);
  std::memcpy(record.data() + offset, value.data(), value.size());
}

// What a book keeps in memory of each record: its nick (the index's key) and the two address texts,
// so a line from a known user whose address did not change writes nothing.
struct Known {
  std::string nick;  // as last stored
  // The lower-case ASCII form of the nick, cut to the record's nick length; it is the key this
  // record has in `index`.
  std::string folded_nick;
  std::string user, host;
};

// The book of one session: an attachment of its ServerSession, gone (and its file with it) when
// the session goes.
struct AddressBook {
  platform::Mutex mu;  // around every record's read-modify-write; nothing is called under it
  std::string path VANTA_GUARDED_BY(mu);
  int fd VANTA_GUARDED_BY(mu) = -1;
  // `count` is how many records have been appended at the end of the file; `ring` is the next
  // record overwritten once appending has stopped.
  int count VANTA_GUARDED_BY(mu) = 0;
  int ring VANTA_GUARDED_BY(mu) = 0;
  std::vector<Known> known VANTA_GUARDED_BY(mu);             // by record index
  std::unordered_map<std::string, int> index VANTA_GUARDED_BY(mu);  // folded nick -> record
  // The host whose own-address look-up was last started, so the same host is never looked up twice
  // in a row.
  std::string own_host_tried VANTA_GUARDED_BY(mu);            // the own host last looked up

  // Destroying the book closes the descriptor and deletes its file.
  ~AddressBook() {
    platform::MutexLock lock(mu);
    CloseLocked();
  }

  // Returns the book to its unopened state. The next OpenLocked creates a fresh, empty file.
  void CloseLocked() VANTA_REQUIRES(mu) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!path.empty()) ::unlink(path.c_str());
    path.clear();
    count = 0;
    ring = 0;
    known.clear();
    index.clear();
    own_host_tried.clear();
  }

  // Opens (and empties) the book's file on first use. False when it cannot be made.
  bool OpenLocked(const ServerSession& session) VANTA_REQUIRES(mu) {
    if (fd >= 0) return true;
    // Counts sessions that had no socket number yet, so each gets its own file name within this
    // process. Example: pid 4242 and socket 7 give "SU4242-7.DAT"; without a socket the name is
    // "SU4242-x1.DAT".
    static std::atomic<unsigned> unnamed{0};
    const int socket = session.socket_number.load();
    // The process id keeps two programs that share the program directory apart.
    const std::string name = "SU" + std::to_string(::getpid()) + "-" +
                             (socket > 0 ? std::to_string(socket) : "x" + std::to_string(++unnamed)) + ".DAT";
    const std::string dir = platform::ResolvePath("DYN");
    if (!platform::EnsureDir(dir)) return false;
    const std::string p = platform::SafeJoin(dir, name);
    // O_TRUNC empties a file left under the same name. O_NOFOLLOW refuses a symbolic link in its
    // place. Mode 0600 limits it to the owner.
    const int f = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) return false;
    fd = f;
    path = p;
    count = 0;
    ring = 0;
    known.clear();
    index.clear();
    return true;
  }

  // -1 when the nick has no record. The look-up is case-blind for ASCII, so "Bob" and "bob" share
  // one record.
  int FindLocked(std::string_view nick) const VANTA_REQUIRES(mu) {
    auto it = index.find(text::LowerAscii(nick));
    return it == index.end() ? -1 : it->second;
  }

  // `out` is always first set to kRecordSize zero bytes. Returns false only when the file is
  // closed or the index is negative. A read that fails (other than EINTR) or ends early leaves the
  // rest zero and still returns true.
  bool ReadLocked(int i, std::string& out) const VANTA_REQUIRES(mu) {
    out.assign(kRecordSize, '\0');
    if (fd < 0 || i < 0) return false;
    const off_t at = static_cast<off_t>(i) * static_cast<off_t>(kRecordSize);
    std::size_t done = 0;
    while (done < kRecordSize) {
      const ssize_t r = ::pread(fd, out.data() + done, kRecordSize - done, at + static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;  // a short file reads as zero-filled
      done += static_cast<std::size_t>(r);
    }
    return true;
  }

  // Writes at `offset` inside record i, looping over partial writes and retrying EINTR. Returns
  // false on any other error or a write of zero bytes.
  bool WriteLocked(int i, std::string_view bytes, std::size_t offset = 0) VANTA_REQUIRES(mu) {
    if (fd < 0 || i < 0) return false;
    const off_t at = static_cast<off_t>(i) * static_cast<off_t>(kRecordSize) + static_cast<off_t>(offset);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<std::size_t>(w);
    }
    return true;
  }

  // When the record's nick changes, the old index entry is dropped only if it still points here,
  // so another record now holding that nick keeps its entry. The new nick then maps to i. The
  // texts are cut to their field sizes, matching what PutField stored.
  void Remember(int i, std::string_view nick, std::string_view user, std::string_view host) VANTA_REQUIRES(mu) {
    if (static_cast<std::size_t>(i) >= known.size()) known.resize(static_cast<std::size_t>(i) + 1);
    Known& k = known[static_cast<std::size_t>(i)];
    std::string folded = text::LowerAscii(nick.substr(0, kRecordNickSize - 1));
    if (k.folded_nick != folded) {
      auto it = index.find(k.folded_nick);
      if (it != index.end() && it->second == i) index.erase(it);
      k.folded_nick = std::move(folded);
    }
    index[k.folded_nick] = i;
    k.nick.assign(nick.substr(0, kRecordNickSize - 1));
    k.user.assign(user.substr(0, kRecordUserSize - 1));
    k.host.assign(host.substr(0, kRecordHostSize - 1));
  }

  // Writes the three texts of record i, keeping the rest of it.
  bool PutAddressLocked(int i, std::string_view nick, std::string_view user, std::string_view host)
      VANTA_REQUIRES(mu) {
    // Only the first kRecordLevels bytes are written, so the record's levels, data and text stay
    // as they were.
    std::string head(kRecordLevels, '\0');
    PutField(head, kRecordNick, kRecordNickSize, nick);
    PutField(head, kRecordUser, kRecordUserSize, user);
    PutField(head, kRecordHost, kRecordHostSize, host);
    if (!WriteLocked(i, head)) return false;
    Remember(i, nick, user, host);
    return true;
  }

  // A new record: at the end while the count is not above the limit, else over the record at the
  // ring position. Returns its index, -1 on failure.
  int AppendLocked(std::string_view nick, std::string_view user, std::string_view host, int limit)
      VANTA_REQUIRES(mu) {
    int i;
    // Appending goes on while count is not above the limit, so limit + 1 records are appended.
    // Example: limit 3 appends records 0 to 3. After that the ring overwrites 0, 1, 2 and then 0
    // again, never reaching record 3.
    if (count <= limit) {
      i = count;
      // Only the head is written; the zero rest of the record is left for the file extension
      // below.
      std::string head = MakeUserRecord(nick, user, host).substr(0, kRecordLevels);
      if (!WriteLocked(i, head)) return -1;
      // The rest of the record is a hole in the file: it reads as zeros without taking disk space.
      const off_t end = static_cast<off_t>(i + 1) * static_cast<off_t>(kRecordSize);
      struct stat st{};
      if (::fstat(fd, &st) == 0 && st.st_size < end && ::ftruncate(fd, end) != 0) return -1;
      ++count;
    } else {
      // Brings the ring back into range when "MaxUserWatch" has been lowered since the last
      // overwrite.
      if (ring < 0 || ring >= limit) ring = 0;
      i = ring;
      // The whole record is written so the previous user's levels, data and text do not carry over
      // to the new nick.
      if (!WriteLocked(i, MakeUserRecord(nick, user, host))) return -1;
      if (++ring >= limit) ring = 0;
    }
    Remember(i, nick, user, host);
    return i;
  }
};

// The "MaxUserWatch" setting held to the range 1 to kMaxUserWatchCap.
int UserWatchLimit() {
  int limit = config::Cached(settings::kMaxUserWatch);
  if (limit < 1) limit = 1;
  if (limit > kMaxUserWatchCap) limit = kMaxUserWatchCap;
  return limit;
}

// Null only when the session is null.
std::shared_ptr<AddressBook> BookOf(const std::shared_ptr<ServerSession>& s) {
  return s ? sessions::Attachment<AddressBook>(*s) : nullptr;
}

// The server-seen own address, learnt from the host of the own record while the session has none:
// a dotted IPv4 address or an IPv6 one as it is, a name as the first IPv4 address it resolves to.
// The look-up runs without any lock held and once per host.
void LearnOwnAddress(ServerSession& s, AddressBook& book, std::string_view host) {
  // Nothing to learn when the host is empty or the session already knows its seen address.
  if (host.empty() || !s.Get(&ServerSession::seen_address).empty()) return;
  {
    platform::MutexLock lock(book.mu);
    // The host is marked before the look-up, so a second line with the same host returns here. A
    // host whose look-up failed is not tried again until another host has been tried.
    if (book.own_host_tried == host) return;
    book.own_host_tried.assign(host);
  }
  std::string address;
  // Any text containing ":" is taken as an IPv6 address without further checks.
  if (IsDottedIPv4(host) || host.find(':') != std::string_view::npos) {
    address.assign(host);
  } else {
    in_addr a{};
    if (!platform::net::ResolveIPv4(host, &a)) return;
    address = platform::net::DottedText(a);
  }
  s.Set(&ServerSession::seen_address, address);
}

// With `find_first`, the nick's own record is used and `index` is ignored. An index of -1 appends.
// An index at or past `count` fails. Returns the record's index, or -1.
int Store(const std::shared_ptr<ServerSession>& session, std::string_view nick, std::string_view user,
          std::string_view host, int index, bool find_first) {
  if (!session || nick.empty()) return -1;
  auto book = BookOf(session);
  // Called before taking the book's lock because LearnOwnAddress takes that lock itself and may
  // wait on a name look-up.
  if (text::EqualsNoCase(nick, session->Get(&ServerSession::nick))) LearnOwnAddress(*session, *book, host);
  const int limit = UserWatchLimit();
  platform::MutexLock lock(book->mu);
  if (!book->OpenLocked(*session)) return -1;
  if (find_first) index = book->FindLocked(nick);
  if (index < 0) return book->AppendLocked(nick, user, host, limit);
  if (index >= book->count) return -1;
  const Known* k = static_cast<std::size_t>(index) < book->known.size() ? &book->known[static_cast<std::size_t>(index)]
                                                                        : nullptr;
  // A known user whose address is unchanged costs no write.
  if (k && find_first && k->user == user.substr(0, kRecordUserSize - 1) &&
      k->host == host.substr(0, kRecordHostSize - 1))
    return index;
  // This point is also reached for a known nick whose user or host changed, and for any explicit
  // index. It rewrites only the three texts.
  return book->PutAddressLocked(index, nick, user, host) ? index : -1;
}

// "lvadd" of section "debug" in the program directory's "up.ini", kept until this program changes an
// INI file or a few seconds pass (another program's edit).
bool ShowAddressColumns() {
  // All-ones can never match the first change count seen, so the first call always reads the file.
  // Ticks are compared by unsigned difference, which survives their wrap-around.
  static std::atomic<uint64_t> checked_changes{~uint64_t{0}};
  static std::atomic<uint32_t> checked_at{0};
  static std::atomic<int> value{1};
  const uint64_t changes = platform::ini::ChangeCount();
  const uint32_t now = platform::Ticks();
  if (changes != checked_changes.load(std::memory_order_relaxed) ||
      now - checked_at.load(std::memory_order_relaxed) > 3000) {
    // A missing key reads as 1, which shows the columns.
    value.store(platform::ini::ReadInt(config::BuildPath("up.ini", false), "debug", "lvadd", 1) != 0);
    checked_changes.store(changes, std::memory_order_relaxed);
    checked_at.store(now, std::memory_order_relaxed);
  }
  return value.load() != 0;
}

void SetColumns(int server, std::string_view nick, std::string_view user, std::string_view host) {
  auto& table = WindowTable::Get();
  const int windows = table.Count();
  // Updates the nick list of every channel window owned by this server window.
  for (int w = 0; w < windows; ++w) {
    if (table.Kind(w) != sessions::kChannelWindow || table.OwningServer(w) != server) continue;
    NickListSetAddress(w, nick, user, host);
  }
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------------

std::string UserRecord::TextAt(std::size_t offset) const {
  // The text from `offset` to the next NUL or the area's end; empty when `offset` is past the
  // area.
  if (offset >= text.size()) return {};
  const std::size_t nul = text.find('\0', offset);
  return text.substr(offset, nul == std::string::npos ? std::string::npos : nul - offset);
}

// A zero-filled, never-used record has an empty nick and parses to nothing. Bytes missing from a
// short input read as zero, and `text` always has the full area size.
std::optional<UserRecord> ParseUserRecord(std::string_view bytes) {
  UserRecord r;
  r.nick = FieldText(bytes, kRecordNick, kRecordNickSize);
  if (r.nick.empty()) return std::nullopt;
  r.user = FieldText(bytes, kRecordUser, kRecordUserSize);
  r.host = FieldText(bytes, kRecordHost, kRecordHostSize);
  for (std::size_t i = 0; i < r.levels.size(); ++i) r.levels[i] = FieldInt(bytes, kRecordLevels + 4 * i);
  for (std::size_t i = 0; i < r.data.size(); ++i) r.data[i] = FieldInt(bytes, kRecordData + 4 * i);
  r.text.assign(kRecordTextSize, '\0');
  if (kRecordText < bytes.size()) {
    const std::string_view area = bytes.substr(kRecordText, kRecordTextSize);
    std::memcpy(r.text.data(), area.data(), area.size());
  }
  return r;
}

// A whole record, zero apart from the three texts.
std::string MakeUserRecord(std::string_view nick, std::string_view user, std::string_view host) {
  std::string record(kRecordSize, '\0');
  PutField(record, kRecordNick, kRecordNickSize, nick);
  PutField(record, kRecordUser, kRecordUserSize, user);
  PutField(record, kRecordHost, kRecordHostSize, host);
  return record;
}

// ---- the book --------------------------------------------------------------------------------------

int FindUser(int server_window, std::string_view nick) {
  // Looks only at the in-memory index; it neither opens nor reads the file.
  auto book = BookOf(WindowTable::Get().Session(server_window));
  if (!book) return -1;
  platform::MutexLock lock(book->mu);
  return book->FindLocked(nick);
}

int StoreUser(int server_window, std::string_view nick, std::string_view user, std::string_view host, int index) {
  return Store(WindowTable::Get().Session(server_window), nick, user, host, index, false);
}

// The record is read under the lock and parsed after it. The stored nick must equal the asked one
// (cut to the field size, ignoring case), or nothing is returned.
std::optional<UserRecord> ReadUser(int server_window, std::string_view nick) {
  auto book = BookOf(WindowTable::Get().Session(server_window));
  if (!book) return std::nullopt;
  std::string bytes;
  {
    platform::MutexLock lock(book->mu);
    const int i = book->FindLocked(nick);
    if (i < 0 || !book->ReadLocked(i, bytes)) return std::nullopt;
  }
  auto r = ParseUserRecord(bytes);
  if (!r || !text::EqualsNoCase(r->nick, nick.substr(0, kRecordNickSize - 1))) return std::nullopt;
  return r;
}

// An unknown nick first gets a new, empty record. `edit` runs with the book's lock held and sees
// the whole record. Afterwards the record is brought back to kRecordSize, so an edit that grows or
// shrinks it cannot shift later records. The edited user and host become the in-memory copy.
bool UpdateUser(int server_window, std::string_view nick, const std::function<void(std::string& record)>& edit) {
  auto session = WindowTable::Get().Session(server_window);
  if (!session || nick.empty()) return false;
  auto book = BookOf(session);
  const int limit = UserWatchLimit();
  platform::MutexLock lock(book->mu);
  if (!book->OpenLocked(*session)) return false;
  int i = book->FindLocked(nick);
  if (i < 0) i = book->AppendLocked(nick, "", "", limit);
  std::string bytes;
  if (i < 0 || !book->ReadLocked(i, bytes)) return false;
  edit(bytes);
  bytes.resize(kRecordSize, '\0');
  // The record stays the nick's: its nick field is not the editor's to change.
  PutField(bytes, kRecordNick, kRecordNickSize, nick);
  if (!book->WriteLocked(i, bytes)) return false;
  book->Remember(i, nick, FieldText(bytes, kRecordUser, kRecordUserSize), FieldText(bytes, kRecordHost, kRecordHostSize));
  return true;
}

std::vector<std::string> UserNicks(int server_window) {
  std::vector<std::string> nicks;
  auto book = BookOf(WindowTable::Get().Session(server_window));
  if (!book) return nicks;
  platform::MutexLock lock(book->mu);
  // Lists each record below `count` whose index entry still points at it, so a nick held by two
  // records is listed once.
  for (std::size_t i = 0; i < book->known.size() && static_cast<int>(i) < book->count; ++i) {
    const Known& k = book->known[i];
    auto it = book->index.find(k.folded_nick);
    if (!k.folded_nick.empty() && it != book->index.end() && it->second == static_cast<int>(i)) nicks.push_back(k.nick);
  }
  return nicks;
}

std::optional<std::string> OwnIdent(int server_window) {
  auto session = WindowTable::Get().Session(server_window);
  if (!session) return std::nullopt;
  // The user text of the record stored under the session's current nick.
  auto r = ReadUser(server_window, session->Get(&ServerSession::nick));
  if (!r) return std::nullopt;
  return r->user;
}

AddressBookSize AddressBookState(int server_window) {
  auto book = BookOf(WindowTable::Get().Session(server_window));
  if (!book) return {};
  platform::MutexLock lock(book->mu);
  return {book->count, book->ring};
}

std::string AddressBookPath(int server_window) {
  auto book = BookOf(WindowTable::Get().Session(server_window));
  if (!book) return {};
  platform::MutexLock lock(book->mu);
  return book->path;
}

void FeedAddressBook(int server_window, std::string_view line) {
  line = text::StripLineEnd(text::UpToNul(line));
  // Only lines shaped ":nick!user@host rest" are taken. A plain server prefix without "!" and "@"
  // is skipped.
  if (line.size() < 2 || line[0] != ':') return;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return;  // ":*!*@* *" needs a second part
  const std::string_view prefix = line.substr(1, space - 1);
  const std::size_t bang = prefix.find('!');
  if (bang == std::string_view::npos || prefix.find('@', bang) == std::string_view::npos) return;
  auto session = WindowTable::Get().Session(server_window);
  if (!session) return;
  const UserAddress who = SplitAddress(prefix);
  if (who.nick.empty()) return;
  Store(session, who.nick, who.user, who.host, -1, true);
  if (ShowAddressColumns()) SetColumns(server_window, who.nick, who.user, who.host);

  // For a NICK line, the record just refreshed under the old nick is renamed. Example: ":bob!b@h
  // NICK :robert" turns bob's record into robert's.
  const std::string_view rest = text::SkipSpaces(line.substr(space));
  if (!text::EqualsNoCase(text::FirstWord(rest), "NICK")) return;
  std::string_view new_nick = text::FirstWord(text::SkipSpaces(text::AfterFirstWord(rest)));
  if (!new_nick.empty() && new_nick.front() == ':') new_nick.remove_prefix(1);
  if (new_nick.empty()) return;
  auto book = BookOf(session);
  platform::MutexLock lock(book->mu);
  const int i = book->FindLocked(who.nick);
  if (i < 0) return;
  std::string head(kRecordNickSize, '\0');
  // Only the nick field's bytes at the start of the record are rewritten.
  PutField(head, 0, kRecordNickSize, new_nick);
  if (!book->WriteLocked(i, head)) return;
  // A copy, because Remember reassigns this same entry while reading its user and host.
  const Known k = book->known[static_cast<std::size_t>(i)];
  book->Remember(i, new_nick, k.user, k.host);
}

void CloseAddressBook(int server_window) {
  auto session = WindowTable::Get().Session(server_window);
  if (!session) return;
  // Looks up the book without creating one, so a session that never stored anything gets none.
  if (auto book = sessions::FindAttachment<AddressBook>(*session)) {
    platform::MutexLock lock(book->mu);
    book->CloseLocked();
  }
  // Clearing the seen address lets the next connection learn it again from its own record.
  session->Set(&ServerSession::seen_address, std::string());
}

namespace {
core::ListenerList<void(int, std::string_view)>::Id g_every = 0;
AddressListeners::Id g_learnt = 0;
core::SpecialListenerId g_closed = 0;
}  // namespace

void RemoveAddressBook() {
  if (g_every) Listeners().every_line.Remove(g_every);
  if (g_learnt) LearntAddresses().Remove(g_learnt);
  if (g_closed) core::RemoveSpecialListener(g_closed);
  g_every = g_learnt = g_closed = 0;
}

void InstallAddressBook() {
  // Removing first keeps a second install from adding the listeners twice.
  RemoveAddressBook();
  auto& every = g_every;
  auto& learnt = g_learnt;
  auto& closed = g_closed;
  every = Listeners().every_line.Add([](int server, std::string_view line) { FeedAddressBook(server, line); });
  learnt = LearntAddresses().Add([](int server, const UserAddress& who) {
    Store(WindowTable::Get().Session(server), who.nick, who.user, who.host, -1, true);
  });
  closed = core::AddSpecialListener([](const core::SpecialOccasion& o) {
    // Only a server window's disconnect closes its book; other windows' occasions are let through.
    if (o.name == "OnDisconnect" && WindowTable::Get().Kind(o.window) == sessions::kServerWindow)
      CloseAddressBook(o.window);
    return core::SpecialLock::kNotLocked;
  });
}

}  // namespace vanta::dispatch
