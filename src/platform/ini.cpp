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

bool IsBlankLine(std::string_view raw) { return TrimBlanks(Content(raw)).empty(); }

// Views into the text of the section the entry belongs to.
struct Entry {
  std::string_view key;     // spelling of the first occurrence
  std::string_view value;   // as read: quotes removed, cut at NUL
  std::string_view stored;  // as in the file (trimmed, quotes kept), cut at NUL
};

// Splits text into lines, each with its terminator (CR LF, LF or a lone CR).
template <typename Out>
void SplitLines(std::string_view text, Out&& out) {
  std::size_t i = 0, n = text.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
    if (j < n) j += (text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ? 2 : 1;
    out(text.substr(i, j - i));
    i = j;
  }
}

using ViewMap = std::unordered_map<std::string_view, std::size_t, CiHash, CiEq>;

// A header line and the lines after it up to the next header; or, without a header, the lines before
// the first one (whose keys belong to no section). Immutable once made, and never moved (its views
// point into its own text): the parsed texts of a file share the sections an edit did not touch.
struct Section {
  Section() = default;
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  std::string name;
  bool has_header = true;
  std::string text;                     // raw bytes of its lines, line ends included; the header first
  std::vector<std::string_view> lines;  // each line of `text`
  std::vector<Entry> entries;           // keys in file order, each once
  ViewMap index;                        // key -> entry; only for sections of more than kScanned keys
};

// Sections with at most this many keys are searched key by key: most sections are records of a few
// dozen keys, and a hash table each would cost more to build than it saves.
constexpr std::size_t kScanned = 32;

const Entry* FindKey(const Section& s, std::string_view key) {
  if (s.entries.size() > kScanned) {
    auto it = s.index.find(key);
    return it == s.index.end() ? nullptr : &s.entries[it->second];
  }
  for (const Entry& e : s.entries)
    if (EqualsNoCase(e.key, key)) return &e;
  return nullptr;
}

using SectionPtr = std::shared_ptr<const Section>;
using SectionIndex = CiMap<std::size_t>;

// `lines` is the number of lines of the text, when known (room is made for them).
SectionPtr MakeSection(std::string name, bool has_header, std::string text, std::size_t lines = 0) {
  auto s = std::make_shared<Section>();
  s->name = std::move(name);
  s->has_header = has_header;
  s->text = std::move(text);
  s->lines.reserve(lines);
  SplitLines(s->text, [&s](std::string_view line) { s->lines.push_back(line); });
  if (!has_header) return s;
  s->entries.reserve(s->lines.size() - 1);
  for (std::size_t li = 1; li < s->lines.size(); ++li) {
    std::string_view a, b;
    if (Classify(Content(s->lines[li]), a, b) != Kind::Key) continue;
    if (FindKey(*s, a)) continue;  // the first of a repeated key counts
    s->entries.push_back(Entry{a, UpToNul(Unquote(b)), UpToNul(b)});
    if (s->entries.size() == kScanned + 1) {
      s->index.reserve(s->lines.size());
      for (std::size_t i = 0; i < s->entries.size(); ++i) s->index.emplace(s->entries[i].key, i);
    } else if (s->entries.size() > kScanned + 1) {
      s->index.emplace(a, s->entries.size() - 1);
    }
  }
  return s;
}

struct Parsed {
  std::uint64_t version = 0;  // unique per parse or edit; 0 for the empty text of a missing file
  std::string damage;         // what the reader passed over (ini_damage.h), "" for a sound text
  mutable std::atomic<bool> damage_reported{false};
  std::string bom;
  SectionPtr preamble;                  // the lines before the first header; never null
  std::vector<SectionPtr> sections;     // every header in file order, repeated names included
  std::shared_ptr<const SectionIndex> index;  // name -> first section of that name; never null
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::atomic<std::uint64_t> g_versions{0};

std::uint64_t NextVersion() { return g_versions.fetch_add(1, std::memory_order_relaxed) + 1; }

std::shared_ptr<const SectionIndex> IndexOf(const std::vector<SectionPtr>& sections) {
  auto index = std::make_shared<SectionIndex>();
  index->reserve(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) index->try_emplace(sections[i]->name, i);
  return index;
}

std::shared_ptr<const Parsed> Parse(std::string_view text) {
  auto p = std::make_shared<Parsed>();
  p->version = NextVersion();
  if (text.substr(0, kBom.size()) == kBom) {
    p->bom.assign(kBom);
    text.remove_prefix(kBom.size());
  }
  std::string name;
  bool has_header = false;
  std::size_t start = 0, end = 0;  // the current section's bytes of `text`
  std::size_t lines = 0;
  auto close = [&] {
    SectionPtr s = MakeSection(std::move(name), has_header, std::string(text.substr(start, end - start)), lines);
    lines = 0;
    if (has_header) p->sections.push_back(std::move(s));
    else p->preamble = std::move(s);
    name.clear();
    start = end;
  };
  std::size_t longest = 0, nuls = 0, garbage = 0;
  SplitLines(text, [&](std::string_view raw) {
    std::string_view a, b;
    const std::string_view content = Content(raw);
    longest = std::max(longest, content.size());
    nuls += static_cast<std::size_t>(std::count(content.begin(), content.end(), '\0'));
    const Kind k = Classify(content, a, b);
    if (k == Kind::Other && std::any_of(content.begin(), content.end(), [](char c) {
          const unsigned char u = static_cast<unsigned char>(c);
          return (u < 0x20 && u != '\t') || u == 0x7F;
        }))
      ++garbage;
    if (k == Kind::Header) {
      close();
      name.assign(a);
      has_header = true;
    }
    end += raw.size();
    ++lines;
  });
  close();
  p->index = IndexOf(p->sections);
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
  static const std::shared_ptr<const Parsed> empty = [] {
    auto p = std::make_shared<Parsed>();
    p->preamble = MakeSection({}, false, std::string());
    p->index = std::make_shared<SectionIndex>();
    return p;
  }();
  return empty;
}

const Section* FindSection(const Parsed& p, std::string_view name) {
  auto it = p.index->find(TrimBlanks(name));
  return it == p.index->end() ? nullptr : p.sections[it->second].get();
}

const Entry* FindEntry(const Parsed& p, std::string_view section, std::string_view key) {
  const Section* s = FindSection(p, section);
  if (!s) return nullptr;
  return FindKey(*s, TrimBlanks(key));
}

// ---------------------------------------------------------------------------------------------
// Edits. A Draft applies any number of edits to a parsed text: the first edit of a section copies
// that section into a working form with its keys indexed, so each further edit costs a hash look-up;
// every other section stays shared. Result() makes the new parsed text and the file's bytes in one
// pass, so a batch of edits costs one pass over the file however many edits it holds.

// The text of a file after edits, with its parse.
struct Edited {
  std::string text;
  std::shared_ptr<const Parsed> parsed;
};

class Draft {
 public:
  explicit Draft(const Parsed& base) : base_(base), index_(base.index) {
    slots_.reserve(base.sections.size() + 1);
    for (const SectionPtr& s : base.sections) slots_.push_back(Slot{s, nullptr, false});
    preamble_.base = base.preamble;
  }

  // Sets a key of the first section of the name, in place when the section has it, else after the
  // section's last key; a missing section is appended to the file. Section and key come trimmed.
  void SetKey(std::string_view section, std::string_view key, std::string_view value) {
    const std::size_t pos = Find(section);
    if (pos == kNone) {
      AppendSection(section, {std::string(key) + "=" + std::string(value)});
      return;
    }
    Work& w = Touch(slots_[pos]);
    auto it = w.keys.find(key);
    if (it != w.keys.end()) {
      std::string& raw = w.lines[it->second.first];
      std::string_view a, b;
      Classify(Content(raw), a, b);
      if (b == value) return;
      std::string line = std::string(a) + "=" + std::string(value) + raw.substr(Content(raw).size());
      raw = std::move(line);
      changed_ = true;
      return;
    }
    RefreshLastKey(w);
    if (!Terminated(w.lines[w.last_key])) w.lines[w.last_key] += "\r\n";
    // The lines after the last key are no key lines, so no index entry moves.
    const std::size_t at = w.last_key + 1;
    w.lines.insert(w.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value) + "\r\n");
    w.dead.insert(w.dead.begin() + static_cast<std::ptrdiff_t>(at), 0);
    w.next.insert(w.next.begin() + static_cast<std::ptrdiff_t>(at), kNone);
    w.keys.emplace(std::string(key), KeyLines{at, at});
    w.last_key = at;
    changed_ = true;
  }

  // Removes every line of the key in the first section of the name.
  void DeleteKey(std::string_view section, std::string_view key) {
    const std::size_t pos = Find(section);
    if (pos == kNone) return;
    Slot& slot = slots_[pos];
    if (!slot.work && !FindKey(*slot.base, key)) return;
    Work& w = Touch(slot);
    auto it = w.keys.find(key);
    if (it == w.keys.end()) return;
    for (std::size_t i = it->second.first; i != kNone; i = w.next[i]) {
      w.dead[i] = 1;
      if (i == w.last_key) w.last_key_stale = true;
    }
    w.keys.erase(it);
    changed_ = true;
  }

  // Drops every section of the name. With `body`, the first one keeps its place and gets the body
  // (its trailing blank lines stay, so the spacing before the next section is kept), or the section
  // is appended when there is none.
  void ReplaceSection(std::string_view section, const std::vector<std::string>* body) {
    section = TrimBlanks(section);
    std::size_t first = kNone;
    bool dropped = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      if (s.removed || !EqualsNoCase(NameOf(s), section)) continue;
      if (first == kNone && body) {
        first = i;
        continue;
      }
      s.removed = true;
      dropped = true;
    }
    if (dropped) {
      changed_ = true;
      structure_changed_ = true;
      if (!body) {
        SectionIndex& index = OwnIndex();
        if (auto it = index.find(section); it != index.end()) index.erase(it);
      }
    }
    if (!body) return;
    if (first == kNone) {
      AppendSection(section, *body);
      return;
    }
    Work& w = Touch(slots_[first]);
    std::vector<std::string> live = LiveLines(w);
    std::size_t tail = live.size();
    while (tail > 1 && IsBlankLine(live[tail - 1])) --tail;
    std::vector<std::string> lines;
    lines.reserve(1 + body->size() + (live.size() - tail));
    lines.push_back(live[0]);
    if (!Terminated(lines.back()) && !body->empty()) lines.back() += "\r\n";
    for (const auto& r : *body) lines.push_back(r + "\r\n");
    for (std::size_t i = tail; i < live.size(); ++i) lines.push_back(std::move(live[i]));
    if (lines == LiveLines(w)) return;
    w = MakeWork(w.name, true, std::move(lines));
    changed_ = true;
  }

  // The new text and its parse; nothing when no edit changed the file.
  std::optional<Edited> Result() {
    if (!changed_) return std::nullopt;
    auto p = std::make_shared<Parsed>();
    p->version = NextVersion();
    p->bom = base_.bom;
    p->preamble = Finished(preamble_);
    p->sections.reserve(slots_.size());
    for (Slot& s : slots_)
      if (!s.removed) p->sections.push_back(Finished(s));
    // A section removed or appended moves the positions the index holds.
    p->index = structure_changed_ ? IndexOf(p->sections) : base_.index;
    std::size_t total = p->bom.size() + p->preamble->text.size();
    for (const SectionPtr& s : p->sections) total += s->text.size();
    Edited out;
    out.text.reserve(total);
    out.text += p->bom;
    out.text += p->preamble->text;
    for (const SectionPtr& s : p->sections) out.text += s->text;
    out.parsed = std::move(p);
    return out;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct KeyLines {
    std::size_t first, last;  // a key's first and last line
  };
  // A section being edited. Removed lines stay in place, marked dead, until Result(), so no index
  // has to move.
  struct Work {
    std::string name;
    bool has_header = true;
    std::vector<std::string> lines;
    std::vector<char> dead;
    std::vector<std::size_t> next;  // the next line of the same key, or kNone
    CiMap<KeyLines> keys;
    std::size_t last_key = 0;       // the last key line still there (the header when none)
    bool last_key_stale = false;
  };
  struct Slot {
    SectionPtr base;
    std::unique_ptr<Work> work;
    bool removed = false;
  };

  static Work MakeWork(std::string name, bool has_header, std::vector<std::string> lines) {
    Work w;
    w.name = std::move(name);
    w.has_header = has_header;
    w.lines = std::move(lines);
    w.dead.assign(w.lines.size(), 0);
    w.next.assign(w.lines.size(), kNone);
    if (!has_header) return w;
    for (std::size_t i = 1; i < w.lines.size(); ++i) {
      std::string_view a, b;
      if (Classify(Content(w.lines[i]), a, b) != Kind::Key) continue;
      w.last_key = i;
      auto [it, added] = w.keys.try_emplace(std::string(a), KeyLines{i, i});
      if (added) continue;
      w.next[it->second.last] = i;
      it->second.last = i;
    }
    return w;
  }

  static std::vector<std::string> LiveLines(const Work& w) {
    std::vector<std::string> out;
    out.reserve(w.lines.size());
    for (std::size_t i = 0; i < w.lines.size(); ++i)
      if (!w.dead[i]) out.push_back(w.lines[i]);
    return out;
  }

  static void RefreshLastKey(Work& w) {
    if (!w.last_key_stale) return;
    w.last_key_stale = false;
    // Everything after the old last key is dead or no key line.
    for (std::size_t i = w.last_key; i > 0; --i) {
      std::string_view a, b;
      if (!w.dead[i] && Classify(Content(w.lines[i]), a, b) == Kind::Key) {
        w.last_key = i;
        return;
      }
    }
    w.last_key = 0;
  }

  static const std::string& NameOf(const Slot& s) { return s.work ? s.work->name : s.base->name; }

  Work& Touch(Slot& s) {
    if (!s.work)
      s.work = std::make_unique<Work>(
          MakeWork(s.base->name, s.base->has_header, std::vector<std::string>(s.base->lines.begin(), s.base->lines.end())));
    return *s.work;
  }

  static SectionPtr Finished(Slot& s) {
    if (!s.work) return s.base;
    Work& w = *s.work;
    std::string text;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < w.lines.size(); ++i)
      if (!w.dead[i]) {
        text += w.lines[i];
        ++lines;
      }
    return MakeSection(std::move(w.name), w.has_header, std::move(text), lines);
  }

  std::size_t Find(std::string_view section) const {
    auto it = index_->find(TrimBlanks(section));
    return it == index_->end() ? kNone : it->second;
  }

  SectionIndex& OwnIndex() {
    if (!own_index_) {
      own_index_ = std::make_shared<SectionIndex>(*index_);
      index_ = own_index_;
    }
    return *own_index_;
  }

  // The section goes after the file's last line, a blank line between.
  void AppendSection(std::string_view name, const std::vector<std::string>& body) {
    Slot* last = &preamble_;
    for (std::size_t i = slots_.size(); i > 0; --i)
      if (!slots_[i - 1].removed) {
        last = &slots_[i - 1];
        break;
      }
    const bool empty = last == &preamble_ && (preamble_.work ? preamble_.work->lines.empty() : preamble_.base->lines.empty());
    if (!empty) {
      Work& w = Touch(*last);
      std::size_t back = w.lines.size();
      while (back > 0 && w.dead[back - 1]) --back;
      if (back > 0) {
        if (!Terminated(w.lines[back - 1])) w.lines[back - 1] += "\r\n";
        if (!IsBlankLine(w.lines[back - 1])) {
          w.lines.emplace_back("\r\n");
          w.dead.push_back(0);
          w.next.push_back(kNone);
        }
      }
    }
    std::vector<std::string> lines;
    lines.reserve(body.size() + 1);
    lines.push_back("[" + std::string(name) + "]\r\n");
    for (const auto& b : body) lines.push_back(b + "\r\n");
    Slot s;
    s.work = std::make_unique<Work>(MakeWork(std::string(name), true, std::move(lines)));
    OwnIndex().try_emplace(std::string(name), slots_.size());
    slots_.push_back(std::move(s));
    changed_ = true;
    structure_changed_ = true;
  }

  const Parsed& base_;
  std::vector<Slot> slots_;
  Slot preamble_;
  std::shared_ptr<const SectionIndex> index_;  // name -> first section of that name, as edited
  std::shared_ptr<SectionIndex> own_index_;
  bool changed_ = false;
  bool structure_changed_ = false;
};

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
  auto same = [&text](const Section& s) {
    if (text.substr(0, s.text.size()) != s.text) return false;
    text.remove_prefix(s.text.size());
    return true;
  };
  if (!same(*p.preamble)) return false;
  for (const SectionPtr& s : p.sections)
    if (!same(*s)) return false;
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
    if (S_ISREG(st.st_mode) && st.st_size > kMaxFileSize) {
      // Said once (the report keeps track), rather than the settings being missing without a word.
      auto p = std::make_shared<Parsed>();
      p->preamble = EmptyParsed()->preamble;
      p->index = EmptyParsed()->index;
      p->damage = std::string(kNotRead) + "it has " + std::to_string(st.st_size) + " bytes, more than the " +
                  std::to_string(kMaxFileSize >> 20) + " MiB a file of settings may have";
      fs.parsed = p;
    }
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
    std::optional<Edited> edited = edit(*cur);
    if (!edited) return true;
    Sig sig;
    if (!AtomicReplace(fs->path, edited->text, sig)) {
      fs->loaded = false;
      return false;
    }
    g_changes.fetch_add(1);
    // Our own write is trusted at once: it is a new inode holding exactly this text.
    fs->parsed = std::move(edited->parsed);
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
  return Modify(path, true, [&](const Parsed& p) {
    Draft d(p);
    d.SetKey(section, key, value);
    return d.Result();
  });
}

bool WriteInt(std::string_view path, std::string_view section, std::string_view key, long long value) {
  return WriteString(path, section, key, std::to_string(value));
}

bool DeleteKey(std::string_view path, std::string_view section, std::string_view key) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (key.empty()) return false;
  return Modify(path, false, [&](const Parsed& p) {
    Draft d(p);
    d.DeleteKey(section, key);
    return d.Result();
  });
}

namespace {

// Makes the edits, in order, in the draft. The edits are valid.
void ApplyKeyEdits(Draft& d, std::string_view section, const std::vector<KeyEdit>& edits) {
  for (const auto& e : edits) {
    const std::string_view key = TrimBlanks(e.key);
    if (e.value) d.SetKey(section, key, *e.value);
    else d.DeleteKey(section, key);
  }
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
  return Modify(path, creates, [&](const Parsed& p) {
    Draft d(p);
    ApplyKeyEdits(d, section, edits);
    return d.Result();
  });
}

bool WriteKeysInSections(std::string_view path, const std::vector<SectionEdits>& sections) {
  bool creates = false;
  for (const auto& s : sections) {
    bool c = false;
    if (!ValidSection(TrimBlanks(s.section)) || !ValidEdits(s.edits, &c)) return false;
    creates = creates || c;
  }
  return Modify(path, creates, [&](const Parsed& p) {
    Draft d(p);
    for (const auto& s : sections) ApplyKeyEdits(d, TrimBlanks(s.section), s.edits);
    return d.Result();
  });
}

bool UpdateKeys(std::string_view path, std::string_view section, const std::vector<std::string>& keys,
                const std::function<std::vector<KeyEdit>(const std::vector<std::optional<std::string>>&)>& decide) {
  section = TrimBlanks(section);
  if (!ValidSection(section)) return false;
  bool refused = false;
  const bool ok = Modify(path, true, [&](const Parsed& p) -> std::optional<Edited> {
    std::vector<std::optional<std::string>> values;
    values.reserve(keys.size());
    for (const auto& k : keys) {
      const Entry* e = FindEntry(p, section, k);
      values.push_back(e ? std::optional<std::string>(std::string(e->value)) : std::nullopt);
    }
    const std::vector<KeyEdit> edits = decide(values);
    bool creates = false;
    if (!ValidEdits(edits, &creates)) {
      refused = true;
      return std::nullopt;
    }
    Draft d(p);
    ApplyKeyEdits(d, section, edits);
    return d.Result();
  });
  return ok && !refused;
}

bool DeleteSection(std::string_view path, std::string_view section) {
  return Modify(path, false, [&](const Parsed& p) {
    Draft d(p);
    d.ReplaceSection(section, nullptr);
    return d.Result();
  });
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
    auto it = p->index->find(p->sections[i]->name);
    if (it != p->index->end() && it->second == i) names.push_back(p->sections[i]->name);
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
  return Modify(path, true, [&](const Parsed& p) {
    Draft d(p);
    d.ReplaceSection(section, &body);
    return d.Result();
  });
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
