/*
 * Maps script names to files under "SCRIPTS", reads them through a cache keyed on each file's stat
 * stamp, and writes, deletes and renames them. Every entry point goes through ScriptPath, which
 * turns an unsafe name into "", so an empty path stands for "no file" throughout. FindScript stats
 * the file, takes the cached bytes when the stamp still matches, else reads and may keep them, and
 * sends texts that start with "VRCSCRIPT" through the installed decipher hook. Asking for a size
 * grows the shared limit that later reads are bounded by. Writes, deletes and renames drop the
 * cached entry before touching the file.
 */
#include "script/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>

#include "config/file_problems.h"
#include "platform/file_io.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "script/host.h"
#include "script/protect.h"
#include "script/state.h"

namespace vanta::script {

namespace {

constexpr std::size_t kInitialBuffer = 10000;
constexpr std::size_t kLargestBuffer = 64u << 20;
// Only ever raised, by Grow; FindScript reads files strictly smaller than this.
std::atomic<std::size_t> g_buffer_size{kInitialBuffer};

platform::Mutex g_decipher_mutex;
// Copied out under the mutex so the hook itself runs without it held.
ScriptDecipher g_decipher VANTA_GUARDED_BY(g_decipher_mutex);

// Indexed by kind 0 to 4; kind 0 has no letter, so the plain script "x" is "SCRIPTS/x.txt".
constexpr char kLetters[] = {'\0', 'A', 'E', 'K', 'T'};

// Rejects any ".." anywhere in the name (so "a..b" too), any byte below 0x20 or 0x7F, and the
// separators "/", "\\" and ":".
bool SafeName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':';
  });
}

// ---- The texts read, by path. An entry is used while the file has the identity, size and change
// time it had when it was read. A file changed within the last moments is not kept: a second change
// in the same tick of the file clock would leave its time as it was.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t sec = 0;
  long nsec = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

// Nanoseconds between now and the change time; a time with zero nanoseconds, as coarse clocks
// give, gets a 2 s margin, any other 50 ms. Example: changed at 10.000000000, now 11.5 s gives
// 1.5e9, under 2e9, so the text is not kept. A change time slightly in the future counts too.
bool ChangedJustNow(const struct stat& st) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t diff = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL +
                       (now.tv_nsec - st.st_mtim.tv_nsec);
  const int64_t margin = st.st_mtim.tv_nsec == 0 ? 2000000000LL : 50000000LL;
  return diff > -margin && diff < margin;
}

struct Cached {
  Stamp stamp;
  std::shared_ptr<const std::string> bytes;
};
// Together these bound the table: at most 512 entries and 16 MiB in all.
constexpr std::size_t kMaxCachedFiles = 512;
constexpr std::size_t kMaxCachedBytes = 16u << 20;
// A leaf: held only around the table, never across a stat or a read.
platform::Mutex g_cache_mutex;
std::unordered_map<std::string, Cached> g_cache VANTA_GUARDED_BY(g_cache_mutex);
std::size_t g_cached_bytes VANTA_GUARDED_BY(g_cache_mutex) = 0;
std::atomic<uint64_t> g_reads{0};

// Answers only on an exact stamp match; the shared pointer keeps the bytes alive for the caller
// even if the entry is evicted meanwhile.
std::shared_ptr<const std::string> CachedText(const std::string& file, const Stamp& stamp) {
  platform::MutexLock lock(g_cache_mutex);
  auto it = g_cache.find(file);
  return it != g_cache.end() && it->second.stamp == stamp ? it->second.bytes : nullptr;
}

// An empty path comes from a rejected name and was never kept.
void Forget(const std::string& file) {
  if (file.empty()) return;
  platform::MutexLock lock(g_cache_mutex);
  auto it = g_cache.find(file);
  if (it == g_cache.end()) return;
  g_cached_bytes -= it->second.bytes->size();
  g_cache.erase(it);
}

void Keep(const std::string& file, const Stamp& stamp, std::shared_ptr<const std::string> bytes) {
  // Texts over 4 MiB (a quarter of the total) are never kept, so one entry always fits once the
  // table is emptied.
  if (bytes->size() > kMaxCachedBytes / 4) return;
  platform::MutexLock lock(g_cache_mutex);
  // The old entry for the path goes first so its bytes are not counted against the new ones.
  if (auto it = g_cache.find(file); it != g_cache.end()) {
    g_cached_bytes -= it->second.bytes->size();
    g_cache.erase(it);
  }
  // Evicts from the start of the unordered map, an arbitrary entry, not the oldest, until both the
  // entry count and byte total leave room.
  while (!g_cache.empty() && (g_cache.size() >= kMaxCachedFiles || g_cached_bytes + bytes->size() > kMaxCachedBytes)) {
    g_cached_bytes -= g_cache.begin()->second.bytes->size();
    g_cache.erase(g_cache.begin());
  }
  g_cached_bytes += bytes->size();
  g_cache.emplace(file, Cached{stamp, std::move(bytes)});
}

// Reads the whole file, of at most max_bytes; nullptr when it cannot. *st receives the state it was
// read in.
std::shared_ptr<const std::string> ReadWhole(const std::string& file, std::size_t max_bytes, struct stat* st) {
  auto bytes = platform::ReadRegularFile(file, max_bytes, st);
  if (!bytes) return nullptr;
  g_reads.fetch_add(1, std::memory_order_relaxed);
  return std::make_shared<const std::string>(std::move(*bytes));
}

// Example: a 15000-byte script asks for 16000. The loop retries only while the wanted size is
// still above the current one, so a larger size set by another thread is never lowered.
void Grow(std::size_t size) {
  const std::size_t want = std::min(size + 1000, kLargestBuffer);
  std::size_t now = g_buffer_size.load();
  while (want > now && !g_buffer_size.compare_exchange_weak(now, want)) {
  }
}

}  // namespace

// The same name checks ScriptPath makes, without building a path.
bool ValidScriptName(std::string_view name, int kind) {
  if (kind < 0 || kind > 4) return false;
  if (kind == kAliasScript && !name.empty()) name.remove_prefix(1);
  return SafeName(name);
}

uint64_t ScriptFileReads() { return g_reads.load(); }

std::string ScriptPath(std::string_view name, int kind) {
  if (kind < 0 || kind > 4) return {};
  if (kind == kAliasScript && !name.empty()) name.remove_prefix(1);
  if (!SafeName(name)) return {};
  std::string file = "SCRIPTS/";
  if (kLetters[kind]) file += kLetters[kind];
  file.append(name);
  file += ".txt";
  return platform::ResolvePath(GetHost().ProgramDir() + "/" + file);
}

std::size_t ScriptBufferSize() { return g_buffer_size.load(); }

void SetScriptDecipher(ScriptDecipher decipher) {
  platform::MutexLock lock(g_decipher_mutex);
  g_decipher = std::move(decipher);
}

long long FindScript(std::string* text, std::string_view name, int kind, std::string* path) {
  // Cleared first so every early return leaves *text empty.
  if (text) text->clear();
  const std::string file = ScriptPath(name, kind);
  struct stat st;
  const bool exists = !file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The size query: only a stat, no read; it grows the buffer so a following read of this file
  // fits.
  if (path) {
    *path = file;
    if (!exists) return -1;
    Grow(static_cast<std::size_t>(st.st_size));
    return static_cast<long long>(st.st_size);
  }
  // With the default 10000-byte buffer a 10000-byte file gives 0 until a size query has raised the
  // buffer to 11000.
  if (!exists || static_cast<std::size_t>(st.st_size) >= ScriptBufferSize()) return 0;
  std::shared_ptr<const std::string> bytes = CachedText(file, StampOf(st));
  if (!bytes) {
    struct stat read_st;
    // A file that grew past the buffer between the look and the read is not read.
    bytes = ReadWhole(file, ScriptBufferSize() - 1, &read_st);
    if (!bytes) return 0;
    // Kept only when the whole file was read (its size matches the stat taken by the read) and its
    // time can be trusted to show the next change.
    if (static_cast<off_t>(bytes->size()) == read_st.st_size && !ChangedJustNow(read_st))
      Keep(file, StampOf(read_st), bytes);
  }
  const long long got = static_cast<long long>(bytes->size());
  SetLastScriptFile(file);
  // compare on a text shorter than nine bytes simply differs, so short files read as plain.
  if (bytes->compare(0, 9, "VRCSCRIPT") == 0) {
    ScriptDecipher decipher;
    {
      platform::MutexLock lock(g_decipher_mutex);
      decipher = g_decipher;
    }
    std::optional<std::string> plain = decipher ? decipher(*bytes, file) : std::nullopt;
    // A file that can never be read is said once, rather than doing nothing without a word.
    if (!plain)
      if (const std::string why = ProtectedDamage(*bytes); !why.empty())
        config::SayFileProblem("protected " + platform::ResolvePath(file),
                               "\"" + file + "\": the protected script " + why + "; it is not run.");
    if (text && plain) *text = std::move(*plain);
    // The byte count is returned even when *text stays empty.
    return got;
  }
  if (text) *text = *bytes;
  return got;
}

long long ReadScript(std::string* text, std::string_view name, int kind, std::string* path) {
  std::string file;
  // Returns 0 both for a missing file (-1) and for an empty one (0).
  if (FindScript(nullptr, name, kind, &file) <= 0) {
    if (text) text->clear();
    return 0;
  }
  if (path) *path = std::move(file);
  return FindScript(text, name, kind);
}

bool WriteScriptFile(std::string_view text, std::string_view name, int kind) {
  const std::string file = ScriptPath(name, kind);
  // Drops the cached text before the file is replaced; an empty path is a no-op.
  Forget(file);
  return !file.empty() && platform::EnsureParentDir(file) && platform::ReplaceFile(file, text);
}

bool WriteScript(std::string_view text, std::string_view name, int kind) {
  if (WriteScriptFile(text, name, kind)) return true;
  const std::string file = ScriptPath(name, kind);
  Host& host = GetHost();
  // A name that names no file is shown as given, since there is no path.
  const std::string shown = file.empty() ? std::string(name) : file;
  host.MessageBox(host.Message(134, {shown}));
  return false;
}

bool DeleteScript(std::string_view name, int kind) {
  const std::string file = ScriptPath(name, kind);
  Forget(file);
  return !file.empty() && ::unlink(file.c_str()) == 0;
}

bool RenameScript(std::string_view old_name, std::string_view new_name, int kind) {
  const std::string from = ScriptPath(old_name, kind), to = ScriptPath(new_name, kind);
  // Both paths change, so neither entry may outlive the rename.
  Forget(from);
  Forget(to);
  return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace vanta::script
