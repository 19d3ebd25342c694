#include "platform/ini.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/file_io.h"
#include "platform/ini_damage.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "text/ascii.h"
#include "text/hex.h"
#include "text/trim.h"

namespace vanta::platform::ini {
namespace {

// ---------------------------------------------------------------------------------------------
// Text helpers

using text::EqualsNoCase;
using text::TrimBlanks;
using text::UpToNul;

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}


struct CiHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
      h ^= static_cast<unsigned char>(text::AsciiLower(c));
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};

struct CiEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return EqualsNoCase(a, b); }
};

template <typename V>
using CiMap = std::unordered_map<std::string, V, CiHash, CiEq>;

// ---------------------------------------------------------------------------------------------
// Parsing

enum class Kind { Blank, Comment, Header, Key, Other };

// Classifies one line (without its line end). Header: `a` = section name. Key: `a` = key,
// `b` = the trimmed text after the first "=".
Kind Classify(std::string_view line, std::string_view& a, std::string_view& b) {
  std::string_view t = TrimBlanks(line);
  if (t.empty()) return Kind::Blank;
  if (t[0] == ';') return Kind::Comment;
  if (t[0] == '[') {
    auto close = t.find(']');
    if (close == std::string_view::npos) return Kind::Other;
    a = TrimBlanks(t.substr(1, close - 1));
    return Kind::Header;
  }
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return Kind::Other;
  a = TrimBlanks(t.substr(0, eq));
  b = TrimBlanks(t.substr(eq + 1));
  return a.empty() ? Kind::Other : Kind::Key;
}

// The line without its terminator (CR LF, LF or a lone CR).
std::string_view Content(std::string_view raw) { return text::StripLineEnd(raw); }

bool Terminated(const std::string& raw) { return !raw.empty() && text::IsLineEnd(raw.back()); }

struct Entry {
  std::string key;     // spelling of the first occurrence
  std::string value;   // as read: quotes removed, cut at NUL
  std::string stored;  // as in the file (trimmed, quotes kept), cut at NUL
};

struct Section {
  std::string name;
  std::size_t header = 0;  // line index of "[name]"
  std::size_t end = 0;     // one past the section's last line
  std::vector<Entry> entries;
  CiMap<std::size_t> index;
};

struct Parsed {
  std::uint64_t version = 0;  // unique per parse; 0 for the empty text of a missing file
  std::string damage;         // what the reader passed over (ini_damage.h), "" for a sound text
  mutable std::atomic<bool> damage_reported{false};
  std::string bom;
  std::vector<std::string> lines;  // raw bytes of each line, line end included
  std::vector<Section> sections;   // every header in file order, repeated names included
  CiMap<std::size_t> index;        // name -> first section of that name
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::atomic<std::uint64_t> g_versions{0};

std::shared_ptr<const Parsed> Parse(std::string_view text) {
  auto p = std::make_shared<Parsed>();
  p->version = g_versions.fetch_add(1, std::memory_order_relaxed) + 1;
  if (text.substr(0, kBom.size()) == kBom) {
    p->bom.assign(kBom);
    text.remove_prefix(kBom.size());
  }
  std::size_t i = 0, n = text.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
    if (j < n) j += (text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ? 2 : 1;
    p->lines.emplace_back(text.substr(i, j - i));
    i = j;
  }
  std::size_t longest = 0, nuls = 0, garbage = 0;
  Section* cur = nullptr;
  for (std::size_t li = 0; li < p->lines.size(); ++li) {
    std::string_view a, b;
    const std::string_view content = Content(p->lines[li]);
    longest = std::max(longest, content.size());
    nuls += static_cast<std::size_t>(std::count(content.begin(), content.end(), '\0'));
    Kind k = Classify(content, a, b);
    if (k == Kind::Other && std::any_of(content.begin(), content.end(), [](char c) {
          const unsigned char u = static_cast<unsigned char>(c);
          return (u < 0x20 && u != '\t') || u == 0x7F;
        }))
      ++garbage;
    if (k == Kind::Header) {
      if (cur) cur->end = li;
      p->index.try_emplace(std::string(a), p->sections.size());
      p->sections.emplace_back();
      cur = &p->sections.back();
      cur->name.assign(a);
      cur->header = li;
    } else if (k == Kind::Key && cur) {
      if (cur->index.find(a) != cur->index.end()) continue;
      cur->index.emplace(std::string(a), cur->entries.size());
      cur->entries.push_back(Entry{std::string(a), std::string(UpToNul(Unquote(b))), std::string(UpToNul(b))});
    }
  }
  if (cur) cur->end = p->lines.size();
  auto note = [&p](const std::string& what) { p->damage += (p->damage.empty() ? "" : ", ") + what; };
  if (longest > kLongestLine)
    note("a line of " + std::to_string(longest) + " bytes (the most is " + std::to_string(kLongestLine) + ")");
  if (nuls > 0) note(std::to_string(nuls) + (nuls == 1 ? " NUL byte" : " NUL bytes"));
  if (garbage > 0)
    note(std::to_string(garbage) + (garbage == 1 ? " line" : " lines") + " of control bytes that " +
         (garbage == 1 ? "is" : "are") + " no INI line");
  return p;
}

const std::shared_ptr<const Parsed>& EmptyParsed() {
  static const std::shared_ptr<const Parsed> empty = std::make_shared<Parsed>();
  return empty;
}

const Section* FindSection(const Parsed& p, std::string_view name) {
  auto it = p.index.find(TrimBlanks(name));
  return it == p.index.end() ? nullptr : &p.sections[it->second];
}

const Entry* FindEntry(const Parsed& p, std::string_view section, std::string_view key) {
  const Section* s = FindSection(p, section);
  if (!s) return nullptr;
  auto it = s->index.find(TrimBlanks(key));
  return it == s->index.end() ? nullptr : &s->entries[it->second];
}

// ---------------------------------------------------------------------------------------------
// Edits: each returns the new file text, or nothing when the file stays as it is.

std::string Join(const Parsed& p, const std::vector<std::string>& lines) {
  std::size_t total = p.bom.size();
  for (const auto& l : lines) total += l.size();
  std::string out;
  out.reserve(total);
  out += p.bom;
  for (const auto& l : lines) out += l;
  return out;
}

void AppendSection(std::vector<std::string>& lines, std::string_view name, const std::vector<std::string>& body) {
  if (!lines.empty()) {
    if (!Terminated(lines.back())) lines.back() += "\r\n";
    if (!TrimBlanks(Content(lines.back())).empty()) lines.emplace_back("\r\n");
  }
  lines.push_back("[" + std::string(name) + "]\r\n");
  for (const auto& b : body) lines.push_back(b + "\r\n");
}

std::optional<std::string> SetKeyEdit(const Parsed& p, std::string_view section, std::string_view key,
                                      std::string_view value) {
  std::vector<std::string> lines = p.lines;
  const Section* s = FindSection(p, section);
  if (!s) {
    AppendSection(lines, section, {std::string(key) + "=" + std::string(value)});
    return Join(p, lines);
  }
  std::size_t last_key = s->header;
  for (std::size_t i = s->header + 1; i < s->end; ++i) {
    std::string_view a, b;
    if (Classify(Content(lines[i]), a, b) != Kind::Key) continue;
    if (EqualsNoCase(a, key)) {
      if (b == value) return std::nullopt;
      std::string& raw = lines[i];
      std::string ending(raw.substr(Content(raw).size()));
      raw = std::string(a) + "=" + std::string(value) + ending;
      return Join(p, lines);
    }
    last_key = i;
  }
  if (!Terminated(lines[last_key])) lines[last_key] += "\r\n";
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_key) + 1,
               std::string(key) + "=" + std::string(value) + "\r\n");
  return Join(p, lines);
}

std::optional<std::string> DeleteKeyEdit(const Parsed& p, std::string_view section, std::string_view key) {
  const Section* s = FindSection(p, section);
  if (!s) return std::nullopt;
  std::vector<std::string> lines;
  lines.reserve(p.lines.size());
  bool removed = false;
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    if (i > s->header && i < s->end) {
      std::string_view a, b;
      if (Classify(Content(p.lines[i]), a, b) == Kind::Key && EqualsNoCase(a, key)) {
        removed = true;
        continue;
      }
    }
    lines.push_back(p.lines[i]);
  }
  if (!removed) return std::nullopt;
  return Join(p, lines);
}

// Drops every section of the name. With `replacement`, the first one keeps its place and gets the
// replacement body (its trailing blank lines stay, so the spacing before the next section is kept).
std::optional<std::string> ReplaceSectionEdit(const Parsed& p, std::string_view section,
                                              const std::vector<std::string>* replacement) {
  std::vector<char> drop(p.lines.size(), 0);
  const Section* first = nullptr;
  for (const auto& s : p.sections) {
    if (!EqualsNoCase(s.name, TrimBlanks(section))) continue;
    if (!first && replacement) {
      first = &s;
      std::size_t tail = s.end;
      while (tail > s.header + 1 && TrimBlanks(Content(p.lines[tail - 1])).empty()) --tail;
      for (std::size_t i = s.header + 1; i < tail; ++i) drop[i] = 1;
      continue;
    }
    for (std::size_t i = s.header; i < s.end; ++i) drop[i] = 1;
  }
  std::vector<std::string> lines;
  lines.reserve(p.lines.size() + (replacement ? replacement->size() : 0) + 2);
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    if (drop[i]) continue;
    lines.push_back(p.lines[i]);
    if (first && i == first->header) {
      if (!Terminated(lines.back()) && !replacement->empty()) lines.back() += "\r\n";
      for (const auto& r : *replacement) lines.push_back(r + "\r\n");
    }
  }
  if (replacement && !first) AppendSection(lines, TrimBlanks(section), *replacement);
  std::string out = Join(p, lines);
  std::string old = Join(p, p.lines);
  if (out == old) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Files on disk

struct Sig {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_sec = 0;
  long mtime_nsec = 0;
  bool operator==(const Sig&) const = default;
};

Sig SigOf(const struct stat& st) {
  return Sig{st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

// File times advance in steps of a clock tick (a few milliseconds; a second on some file systems), so
// a change made in the same tick as our look at the file leaves its time unchanged. A look taken that
// close to the last change is not trusted: the file is looked at again on the next use.
bool RecentlyChanged(const struct timespec& mtime) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t diff = (static_cast<std::int64_t>(now.tv_sec) - mtime.tv_sec) * 1000000000LL + (now.tv_nsec - mtime.tv_nsec);
  std::int64_t margin = mtime.tv_nsec == 0 ? 2000000000LL : 50000000LL;
  return diff > -margin && diff < margin;
}

// Files larger than this are not loaded: reads see nothing, writes refuse, the file stays intact.
constexpr off_t kMaxFileSize = 64 << 20;

// Replaces the file with `data` (see platform/file_io.h) and records the new file's signature.
bool AtomicReplace(const std::string& path, std::string_view data, Sig& sig) {
  struct stat st;
  if (!ReplaceFile(path, data, &st)) return false;
  sig = SigOf(st);
  return true;
}

// Writers of one file in different processes (a running instance and a second one handing its
// command line over, say) take an advisory lock on a file beside it, ".<name>.lock", for the whole
// read-modify-write. The lock file stays: with it removed, a waiter could hold a lock on a file
// nobody else sees. Released when the object goes (closing the descriptor drops the lock).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the lock of `path`, kept beside the name (a symbolic link there is replaced by the
  // write, so its target's folder is never touched). False when the lock file cannot be opened (its
  // folder is missing or not writable, or a link has its name).
  bool Lock(const std::string& path) {
    const std::string lock = HiddenBeside(path, ".lock");
    for (int attempt = 0; attempt < 8; ++attempt) {
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0) return false;
      int r;
      while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      // The lock counts only on the file that is there now (one removed and made again meanwhile is
      // another file).
      struct stat held, now;
      if (r == 0 && ::fstat(fd, &held) == 0 && ::stat(lock.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
          held.st_ino == now.st_ino) {
        fd_ = fd;
        return true;
      }
      ::close(fd);
      if (r != 0) return false;
    }
    return false;
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------------------------------------
// The cache. A program-form path maps (by its lexical form) to the resolved file; each resolved
// file has one FileState with its lock and its parsed text.

// The file's lock: held around a read of the file into the cache, and by a write from its first
// look at the file to the rename (file I/O included: it is what serialises the writes).
struct FileState {
  explicit FileState(std::string p) : path(std::move(p)) {}
  Mutex mu;
  const std::string path;
  // parsed/exists/sig describe the file as of generation `gen`
  bool loaded VANTA_GUARDED_BY(mu) = false;
  bool exists VANTA_GUARDED_BY(mu) = false;
  // it exists but could not be read: writes must not replace it
  bool unreadable VANTA_GUARDED_BY(mu) = false;
  // loaded too soon after its last change to be trusted (see RecentlyChanged)
  bool recent VANTA_GUARDED_BY(mu) = false;
  Sig sig VANTA_GUARDED_BY(mu);
  std::uint64_t gen VANTA_GUARDED_BY(mu) = 0;
  std::shared_ptr<const Parsed> parsed VANTA_GUARDED_BY(mu);
};

struct Alias {
  std::shared_ptr<FileState> fs;
  // For a file that was missing: the deepest existing folder of its path and that folder's state. A
  // differently spelled file can only appear after this folder changed.
  std::string probe_dir;
  bool probe_valid = false;
  Sig probe_sig;
};

Mutex g_map_mu;  // guards the two maps below, never held across file I/O; a leaf
std::unordered_map<std::string, Alias> g_alias VANTA_GUARDED_BY(g_map_mu);
std::unordered_map<std::string, std::weak_ptr<FileState>> g_files VANTA_GUARDED_BY(g_map_mu);
std::atomic<std::uint64_t> g_gen{1};
std::atomic<std::uint64_t> g_changes{0};

// Held while a missing file is created, so two spellings of one new file end up as one file. Taken
// under a file's lock and before the cross-process lock; it guards no data, so it stays a plain
// std::mutex (taken conditionally, which the analysis would not follow).
std::mutex g_create_mu;

constexpr std::size_t kMaxAliases = 4096;

// Forgets aliases whose file nobody is using right now.
void EvictLocked() VANTA_REQUIRES(g_map_mu) {
  std::unordered_map<const FileState*, long> refs;
  for (const auto& [k, a] : g_alias) ++refs[a.fs.get()];
  for (auto it = g_alias.begin(); it != g_alias.end();) {
    if (it->second.fs.use_count() == refs[it->second.fs.get()]) it = g_alias.erase(it);
    else ++it;
  }
  for (auto it = g_files.begin(); it != g_files.end();) {
    if (it->second.expired()) it = g_files.erase(it);
    else ++it;
  }
}

std::shared_ptr<FileState> Lookup(const std::string& lexical) {
  MutexLock lk(g_map_mu);
  auto it = g_alias.find(lexical);
  return it == g_alias.end() ? nullptr : it->second.fs;
}

std::shared_ptr<FileState> Bind(const std::string& lexical) {
  std::string deepest;
  struct stat st;
  std::string resolved = ResolveLexical(lexical, &deepest, &st);
  Alias a;
  if (!deepest.empty() && !RecentlyChanged(st.st_mtim)) {
    a.probe_dir = deepest;
    a.probe_valid = true;
    a.probe_sig = SigOf(st);
  }
  MutexLock lk(g_map_mu);
  if (g_alias.size() >= kMaxAliases) EvictLocked();
  auto& weak = g_files[resolved];
  a.fs = weak.lock();
  if (!a.fs) {
    a.fs = std::make_shared<FileState>(resolved);
    weak = a.fs;
  }
  auto fs = a.fs;
  g_alias[lexical] = std::move(a);
  return fs;
}

void Unbind(const std::string& lexical) {
  MutexLock lk(g_map_mu);
  g_alias.erase(lexical);
}

// True when the folder that decided "missing" for this path has not changed since.
bool ProbeUnchanged(const std::string& lexical) {
  std::string dir;
  Sig sig;
  {
    MutexLock lk(g_map_mu);
    auto it = g_alias.find(lexical);
    if (it == g_alias.end() || !it->second.probe_valid) return false;
    dir = it->second.probe_dir;
    sig = it->second.probe_sig;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && SigOf(st) == sig;
}

void SetMissing(FileState& fs) VANTA_REQUIRES(fs.mu) {
  fs.loaded = true;
  fs.exists = false;
  fs.unreadable = false;
  fs.parsed = EmptyParsed();
  fs.gen = g_gen.load();
}

// True when `p` was parsed from exactly `text`.
bool SameText(const Parsed& p, std::string_view text) {
  if (text.substr(0, p.bom.size()) != p.bom) return false;
  text.remove_prefix(p.bom.size());
  for (const auto& l : p.lines) {
    if (text.substr(0, l.size()) != l) return false;
    text.remove_prefix(l.size());
  }
  return text.empty();
}

// Reads and parses the file.
void Load(FileState& fs) VANTA_REQUIRES(fs.mu) {
  const std::shared_ptr<const Parsed> before = fs.parsed;
  fs.loaded = true;
  fs.gen = g_gen.load();
  fs.exists = true;
  fs.unreadable = true;
  fs.parsed = EmptyParsed();
  int fd = ::open(fs.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) SetMissing(fs);
    else fs.loaded = false;
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    ::close(fd);
    fs.loaded = false;
    return;
  }
  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  bool ok = true;
  for (;;) {
    if (got == text.size()) text.resize(got + 4096);  // the file may have grown since fstat
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > static_cast<std::size_t>(kMaxFileSize)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) {
    fs.loaded = false;
    return;
  }
  text.resize(got);
  // The same text read again keeps its parse, and with it its version: reads answer as before.
  if (!before || before == EmptyParsed() || !SameText(*before, text)) fs.parsed = Parse(text);
  else fs.parsed = before;
  fs.sig = SigOf(st);
  fs.unreadable = false;
  fs.recent = RecentlyChanged(st.st_mtim);
}

bool Fresh(const FileState& fs, const struct stat& st) VANTA_REQUIRES(fs.mu) {
  return fs.loaded && fs.exists && !fs.unreadable && !fs.recent && fs.gen == g_gen.load() && fs.sig == SigOf(st);
}

// Before an edit (under the file's lock) the cached text is used only when, besides, the file's last
// change is old enough to show in its time: a write by another process moments ago may have reused
// the inode number and kept the size, and a lost update costs more than a read.
bool FreshForEdit(const FileState& fs, const struct stat& st) VANTA_REQUIRES(fs.mu) {
  return Fresh(fs, st) && !RecentlyChanged(st.st_mtim);
}

std::atomic<DamageReport> g_damage_report{nullptr};

// The current parsed text of a file: one stat when the cache is fresh.
std::shared_ptr<const Parsed> SnapshotUnreported(std::string_view path);

// The same, handing damage found in the text to the report once (no lock held).
std::shared_ptr<const Parsed> Snapshot(std::string_view path) {
  std::shared_ptr<const Parsed> p = SnapshotUnreported(path);
  if (!p->damage.empty() && !p->damage_reported.exchange(true))
    if (DamageReport report = g_damage_report.load()) report(path, p->damage);
  return p;
}

std::shared_ptr<const Parsed> SnapshotUnreported(std::string_view path) {
  std::string lexical = LexicalPath(path);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto fs = Lookup(lexical);
    bool fresh = !fs;  // resolved just now: a missing file is really missing
    if (fresh) fs = Bind(lexical);
    MutexLock lk(fs->mu);
    struct stat st;
    if (::stat(fs->path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return EmptyParsed();
      if (!Fresh(*fs, st)) Load(*fs);
      return fs->parsed ? fs->parsed : EmptyParsed();
    }
    if (fresh || ProbeUnchanged(lexical)) {
      if (!(fs->loaded && !fs->exists && fs->gen == g_gen.load())) SetMissing(*fs);
      return EmptyParsed();
    }
    Unbind(lexical);  // it may exist under another spelling now
  }
  return EmptyParsed();
}

template <typename Edit>
bool Modify(std::string_view path, bool create, Edit edit) {
  std::string lexical = LexicalPath(path);
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto fs = Lookup(lexical);
    bool fresh = !fs;
    if (fresh) fs = Bind(lexical);
    MutexLock lk(fs->mu);
    std::unique_lock<std::mutex> creating;
    // Writers in other processes wait from here until the file is replaced. (g_create_mu is never
    // waited for while this lock is held: the file lock is taken after it or not at all.)
    FileLock others;
    struct stat st;
    if (::stat(fs->path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return false;
      if (!others.Lock(fs->path)) return false;
      // Looked at again under the lock: another process may have replaced or removed it meanwhile.
      if (::stat(fs->path.c_str(), &st) != 0) continue;
      if (!S_ISREG(st.st_mode)) return false;
      if (!FreshForEdit(*fs, st)) Load(*fs);
      if (fs->loaded && !fs->exists) continue;  // removed meanwhile: start over
      if (!fs->loaded || fs->unreadable) return false;
    } else {
      if (!fresh && !ProbeUnchanged(lexical)) {
        lk.Unlock();
        Unbind(lexical);  // it may exist under another spelling now
        continue;
      }
      if (!create) return true;  // nothing to delete in a missing file
      creating = std::unique_lock<std::mutex>(g_create_mu);
      if (ResolveLexical(lexical) != fs->path) {
        // It appeared meanwhile under another spelling: bind to that file and start over.
        creating.unlock();
        lk.Unlock();
        Unbind(lexical);
        continue;
      }
      if (!EnsureParentDir(fs->path)) return false;
      if (!others.Lock(fs->path)) return false;
      if (::stat(fs->path.c_str(), &st) == 0) continue;  // made meanwhile (by another process, too)
      SetMissing(*fs);
    }
    std::shared_ptr<const Parsed> cur = fs->parsed ? fs->parsed : EmptyParsed();
    std::optional<std::string> text = edit(*cur);
    if (!text) return true;
    Sig sig;
    if (!AtomicReplace(fs->path, *text, sig)) {
      fs->loaded = false;
      return false;
    }
    g_changes.fetch_add(1);
    // Our own write is trusted at once: it is a new inode holding exactly this text.
    fs->parsed = Parse(*text);
    fs->sig = sig;
    fs->exists = true;
    fs->unreadable = false;
    fs->recent = false;
    fs->loaded = true;
    fs->gen = g_gen.load();
    return true;
  }
  return false;
}

bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool ValidSection(std::string_view s) { return !HasLineBreakOrNul(s) && s.find(']') == std::string_view::npos; }

bool ValidKey(std::string_view k) {
  return !k.empty() && !HasLineBreakOrNul(k) && k.find('=') == std::string_view::npos && k[0] != ';' && k[0] != '[';
}

}  // namespace

std::string ReadString(std::string_view path, std::string_view section, std::string_view key,
                       std::string_view def, std::size_t cap) {
  if (cap == 0) return {};
  auto p = Snapshot(path);
  const Entry* e = FindEntry(*p, section, key);
  std::string_view v = e ? std::string_view(e->value) : UpToNul(def);
  if (v.size() > cap - 1) v = v.substr(0, cap - 1);
  return std::string(v);
}

int ReadInt(std::string_view path, std::string_view section, std::string_view key, int def) {
  auto p = Snapshot(path);
  const Entry* e = FindEntry(*p, section, key);
  if (!e) return def;
  return text::ReadInteger(e->value, def);
}

bool WriteString(std::string_view path, std::string_view section, std::string_view key, std::string_view value) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (!ValidSection(section) || !ValidKey(key) || HasLineBreakOrNul(value)) return false;
  return Modify(path, true, [&](const Parsed& p) { return SetKeyEdit(p, section, key, value); });
}

bool WriteInt(std::string_view path, std::string_view section, std::string_view key, long long value) {
  return WriteString(path, section, key, std::to_string(value));
}

bool DeleteKey(std::string_view path, std::string_view section, std::string_view key) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (key.empty()) return false;
  return Modify(path, false, [&](const Parsed& p) { return DeleteKeyEdit(p, section, key); });
}

namespace {

// The file text after the edits, in order; nothing when none changes it. The edits are valid.
std::optional<std::string> ApplyKeyEdits(const Parsed& p, std::string_view section, const std::vector<KeyEdit>& edits) {
  std::shared_ptr<const Parsed> cur;
  std::optional<std::string> text;
  for (const auto& e : edits) {
    const Parsed& now = cur ? *cur : p;
    const std::string_view key = TrimBlanks(e.key);
    std::optional<std::string> next = e.value ? SetKeyEdit(now, section, key, *e.value) : DeleteKeyEdit(now, section, key);
    if (!next) continue;
    text = std::move(next);
    cur = Parse(*text);
  }
  return text;
}

// False when WriteString or DeleteKey would refuse one of the edits.
bool ValidEdits(const std::vector<KeyEdit>& edits, bool* creates) {
  *creates = false;
  for (const auto& e : edits) {
    const std::string_view key = TrimBlanks(e.key);
    if (key.empty() || (e.value && (!ValidKey(key) || HasLineBreakOrNul(*e.value)))) return false;
    *creates = *creates || e.value.has_value();
  }
  return true;
}

}  // namespace

bool WriteKeys(std::string_view path, std::string_view section, const std::vector<KeyEdit>& edits) {
  section = TrimBlanks(section);
  bool creates = false;
  if (!ValidSection(section) || !ValidEdits(edits, &creates)) return false;
  return Modify(path, creates, [&](const Parsed& p) { return ApplyKeyEdits(p, section, edits); });
}

bool WriteKeysInSections(std::string_view path, const std::vector<SectionEdits>& sections) {
  bool creates = false;
  for (const auto& s : sections) {
    bool c = false;
    if (!ValidSection(TrimBlanks(s.section)) || !ValidEdits(s.edits, &c)) return false;
    creates = creates || c;
  }
  return Modify(path, creates, [&](const Parsed& p) {
    std::shared_ptr<const Parsed> cur;
    std::optional<std::string> text;
    for (const auto& s : sections) {
      std::optional<std::string> next = ApplyKeyEdits(cur ? *cur : p, TrimBlanks(s.section), s.edits);
      if (!next) continue;
      text = std::move(next);
      cur = Parse(*text);
    }
    return text;
  });
}

bool UpdateKeys(std::string_view path, std::string_view section, const std::vector<std::string>& keys,
                const std::function<std::vector<KeyEdit>(const std::vector<std::optional<std::string>>&)>& decide) {
  section = TrimBlanks(section);
  if (!ValidSection(section)) return false;
  bool refused = false;
  const bool ok = Modify(path, true, [&](const Parsed& p) -> std::optional<std::string> {
    std::vector<std::optional<std::string>> values;
    values.reserve(keys.size());
    for (const auto& k : keys) {
      const Entry* e = FindEntry(p, section, k);
      values.push_back(e ? std::optional<std::string>(e->value) : std::nullopt);
    }
    const std::vector<KeyEdit> edits = decide(values);
    bool creates = false;
    if (!ValidEdits(edits, &creates)) {
      refused = true;
      return std::nullopt;
    }
    return ApplyKeyEdits(p, section, edits);
  });
  return ok && !refused;
}

bool DeleteSection(std::string_view path, std::string_view section) {
  return Modify(path, false, [&](const Parsed& p) { return ReplaceSectionEdit(p, section, nullptr); });
}

std::uint64_t Version(std::string_view path) { return Snapshot(path)->version; }

bool FileExists(std::string_view path) {
  std::string r = ResolvePath(path);
  int fd = ::open(r.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

std::vector<std::string> SectionNames(std::string_view path) {
  auto p = Snapshot(path);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < p->sections.size(); ++i) {
    auto it = p->index.find(p->sections[i].name);
    if (it != p->index.end() && it->second == i) names.push_back(p->sections[i].name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> SectionEntries(std::string_view path, std::string_view section) {
  auto p = Snapshot(path);
  std::vector<std::pair<std::string, std::string>> out;
  if (const Section* s = FindSection(*p, section))
    for (const auto& e : s->entries) out.emplace_back(e.key, e.value);
  return out;
}

std::string ReadSectionText(std::string_view path, std::string_view section, std::size_t cap) {
  if (cap == 0) return {};
  auto p = Snapshot(path);
  std::string out;
  const Section* s = FindSection(*p, section);
  if (!s) return out;
  for (const auto& e : s->entries) {
    std::size_t add = (out.empty() ? 0 : 2) + e.key.size() + 1 + e.stored.size();
    if (out.size() + add > cap - 1) break;
    if (!out.empty()) out += "\r\n";
    out += e.key;
    out += '=';
    out += e.stored;
  }
  return out;
}

bool WriteSectionText(std::string_view path, std::string_view section, std::string_view lines) {
  section = TrimBlanks(section);
  if (!ValidSection(section) || lines.find('\0') != std::string_view::npos) return false;
  std::vector<std::string> body;
  std::size_t i = 0;
  while (i <= lines.size()) {
    std::size_t j = lines.find('\n', i);
    if (j == std::string_view::npos) j = lines.size();
    std::string_view line = lines.substr(i, j - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    i = j + 1;
    if (TrimBlanks(line).empty()) continue;
    std::string_view a, b;
    if (line.find('\r') != std::string_view::npos || Classify(line, a, b) != Kind::Key || !ValidKey(a)) return false;
    body.push_back(std::string(a) + "=" + std::string(b));
  }
  return Modify(path, true, [&](const Parsed& p) { return ReplaceSectionEdit(p, section, &body); });
}

namespace {

// The time this store was loaded (before the program's first write): a temporary file of our own
// process id from before it was left by an earlier process with the same id.
const std::int64_t g_loaded_at_ns = [] {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}();

// "<digits>" at the end of `s` after its last ".", at most 10 digits; `s` loses ".<digits>".
bool TakeNumber(std::string_view& s, std::uint64_t* value) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view digits = s.substr(dot + 1);
  if (digits.empty() || digits.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  s = s.substr(0, dot);
  return true;
}

// True for the name of a temporary file of platform::TemporaryBeside: ".<name>.<pid>.<n>.tmp".
bool TemporaryName(std::string_view name, std::uint64_t* pid) {
  constexpr std::string_view kTail = ".tmp";
  if (name.size() < 2 + kTail.size() || name[0] != '.' || name.substr(name.size() - kTail.size()) != kTail)
    return false;
  std::string_view s = name.substr(1, name.size() - 1 - kTail.size());
  std::uint64_t n = 0;
  return TakeNumber(s, &n) && TakeNumber(s, pid) && !s.empty();
}

bool ProcessGone(std::uint64_t pid) {
  if (pid == 0 || pid > 0x3fffffff) return true;  // above any process id Linux hands out
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int RemoveStaleTemporaryFiles(std::string_view root) {
  constexpr int kMaxDepth = 16;
  constexpr long kMaxEntries = 200000;  // a bound on the time a huge download folder can take
  struct timespec now_ts;
  ::clock_gettime(CLOCK_REALTIME, &now_ts);
  const std::int64_t now = static_cast<std::int64_t>(now_ts.tv_sec) * 1000000000LL + now_ts.tv_nsec;
  const std::uint64_t self = static_cast<std::uint64_t>(::getpid());
  int removed = 0;
  long seen = 0;
  // Folders are opened relative to their parent without following links, so the walk never leaves
  // the tree whatever is renamed meanwhile.
  std::function<void(int, int)> walk = [&](int dir_fd, int depth) {
    DIR* d = ::fdopendir(dir_fd);
    if (!d) {
      ::close(dir_fd);
      return;
    }
    while (dirent* ent = ::readdir(d)) {
      if (++seen > kMaxEntries) break;
      const std::string_view name = ent->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (depth >= kMaxDepth) continue;
        const int sub = ::openat(::dirfd(d), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) walk(sub, depth + 1);
        continue;
      }
      std::uint64_t pid = 0;
      if (!S_ISREG(st.st_mode) || !TemporaryName(name, &pid)) continue;
      const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
      // A write keeps its file for milliseconds: one younger than this may belong to a process that
      // just took the id of a dead one.
      if (now - mtime < 2000000000LL) continue;
      const bool stale = pid == self ? mtime < g_loaded_at_ns - 1000000000LL : ProcessGone(pid);
      if (stale && ::unlinkat(::dirfd(d), ent->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
  };
  const std::string top = root.empty() ? std::string(".") : std::string(root);
  const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, 0);
  return removed;
}

void SetDamageReport(DamageReport report) { g_damage_report.store(report); }

void FlushCache() {
  MutexLock lk(g_map_mu);
  g_alias.clear();
  for (auto it = g_files.begin(); it != g_files.end();) {
    if (it->second.expired()) it = g_files.erase(it);
    else ++it;
  }
  g_gen.fetch_add(1);
  g_changes.fetch_add(1);
}

std::uint64_t ChangeCount() { return g_changes.load(); }

}  // namespace vanta::platform::ini
