/*
 * Turns path text into absolute paths anchored at a program directory, matches missing components
 * against the disk ignoring ASCII case, creates folders, and makes names harmless for one folder
 * level. SetProgramDir publishes the directory through an atomic pointer into a deque that only
 * grows. LexicalPath folds "." and ".." and anchors relative text there, and ResolveLexical then
 * fixes the spelling of components that do not exist as written. EnsureDir serialises folder
 * creation under g_mkdir_mu, and the name helpers replace control bytes and strip separators.
 */
#include "platform/paths.h"

#include "text/ascii.h"
#include "text/trim.h"
#include "platform/codec.h"
#include "platform/mutex.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace vanta::platform {
namespace {

// Every directory ever set stays alive, so a reference handed out by ProgramDir() never dangles and
// readers need no lock.
const std::string kEmpty;
Mutex g_dir_mu;  // a leaf
// push_back on a deque never moves existing elements, so earlier pointers stay valid.
std::deque<std::string> g_dirs VANTA_GUARDED_BY(g_dir_mu);
// Starts at the empty string, so ProgramDir() returns "" until SetProgramDir runs.
std::atomic<const std::string*> g_dir{&kEmpty};

// Serialises directory creation, so two threads asking for "dyn" and "DYN" get one folder. Held
// across the folder look-ups and mkdir calls; it guards no data.
Mutex g_mkdir_mu;

// The most bytes SanitizeName lets one name keep.
constexpr std::size_t kNameMax = 255;


using text::EqualsNoCase;
using text::UpToNul;

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Splits on '/' and '\', folding "." and "..". `ups` counts the ".." that went above the start.
void FoldComponents(std::string_view s, std::vector<std::string_view>& out, std::size_t& ups, bool backslash) {
  // Example: "a/./b/../../../c" pushes a and b, pops both, counts one ".." in ups, and ends with
  // parts [c].
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == '/' || (backslash && s[i] == '\\'))) ++i;
    std::size_t j = i;
    while (j < s.size() && !(s[j] == '/' || (backslash && s[j] == '\\'))) ++j;
    // Reached only at the end, after trailing separators.
    if (j == i) break;
    std::string_view c = s.substr(i, j - i);
    if (c == ".") {
    } else if (c == "..") {
      if (!out.empty()) out.pop_back();
      else ++ups;
    } else {
      out.push_back(c);
    }
    i = j;
  }
}

// JoinUnder("/", {a, b}) gives "/a/b"; an empty base gives the relative "a/b".
std::string JoinUnder(std::string base, const std::vector<std::string_view>& parts) {
  for (auto p : parts) {
    if (!base.empty() && base.back() != '/') base += '/';
    base.append(p);
  }
  return base;
}

// Removes `n` trailing components of an absolute path, never above "/".
void DropComponents(std::string& path, std::size_t n) {
  // Example: "/a/b" with n = 3 gives "/a", then "/" (pos 0 keeps the slash), then stops at size 1.
  while (n-- > 0 && path.size() > 1) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos) { path.clear(); return; }
    path.resize(pos == 0 ? 1 : pos);
  }
}

// An empty path stands for the current directory in the system calls.
const char* Sys(const std::string& p) { return p.empty() ? "." : p.c_str(); }

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(Sys(p), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(Sys(p), &st) == 0;
}

std::string Child(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (!r.empty() && r.back() != '/') r += '/';
  r.append(name);
  return r;
}

// Looks for an entry of `dir` equal to `name` ignoring ASCII case. Several candidates: the smallest
// by bytes (an exact match wins), so the choice does not depend on directory order. False when none (or dir unreadable).
bool FindNoCase(const std::string& dir, std::string_view name, std::string& found, bool& dir_ok,
                struct stat& dir_st) {
  DIR* d = ::opendir(Sys(dir));
  // dir_ok and dir_st describe the folder even when no entry matches, so ResolveLexical can report
  // it.
  dir_ok = d != nullptr && ::fstat(::dirfd(d), &dir_st) == 0;
  if (!d) return false;
  bool any = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view en(e->d_name);
    if (en == "." || en == "..") continue;
    if (!EqualsNoCase(en, name)) continue;
    if (en == name) {
      found.assign(en);
      any = true;
      break;
    }
    // Example: "Dyn" and "DYN" both match, and "DYN" is kept because 'Y' (0x59) sorts before 'y'
    // (0x79).
    if (!any || en < std::string_view(found)) found.assign(en);
    any = true;
  }
  ::closedir(d);
  return any;
}

}  // namespace

void SetProgramDir(std::string dir) {
  dir.assign(UpToNul(dir));
  std::string base;
  // Relative text is anchored at the working directory, or at "/" when getcwd fails.
  if (dir.empty() || dir[0] != '/') {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) base = buf;
    else base = "/";
  }
  std::vector<std::string_view> parts;
  std::size_t ups = 0;
  FoldComponents(base, parts, ups, false);
  std::vector<std::string_view> more;
  std::size_t more_ups = 0;
  FoldComponents(dir, more, more_ups, false);
  // Leading ".." of dir climb out of the working directory, never above "/": cwd "/home/u" and
  // "../x" give "/home/x".
  for (std::size_t i = 0; i < more_ups && !parts.empty(); ++i) parts.pop_back();
  parts.insert(parts.end(), more.begin(), more.end());
  std::string abs = JoinUnder("/", parts);

  // Create it (and its parents) when missing; a failure shows later as failing file operations.
  for (std::size_t pos = 1; pos <= abs.size(); ++pos) {
    // Each prefix ending at a '/' or at the end ("/a", then "/a/b") is created when missing; mkdir
    // errors are ignored.
    if (pos == abs.size() || abs[pos] == '/') {
      std::string prefix = abs.substr(0, pos);
      if (!IsDir(prefix)) ::mkdir(prefix.c_str(), 0777);
    }
  }

  MutexLock lk(g_dir_mu);
  // The same directory again adds no entry, so repeated calls do not grow the deque.
  if (*g_dir.load(std::memory_order_acquire) == abs) return;
  g_dirs.push_back(std::move(abs));
  // Release pairs with the acquire in ProgramDir(), so a reader sees the whole string.
  g_dir.store(&g_dirs.back(), std::memory_order_release);
}

const std::string& ProgramDir() { return *g_dir.load(std::memory_order_acquire); }

std::string LexicalPath(std::string_view path) {
  path = UpToNul(path);
  bool absolute = !path.empty() && IsSep(path[0]);
  std::vector<std::string_view> parts;
  parts.reserve(8);
  std::size_t ups = 0;
  FoldComponents(path, parts, ups, true);
  std::string base;
  if (absolute) {
    base = "/";
  } else {
    base = ProgramDir();
    // Surplus ".." climb above the program directory, stopping at "/": "/opt/v" with "../../../x"
    // gives "/x". With no program directory the result stays relative.
    if (!base.empty()) DropComponents(base, ups);
  }
  return JoinUnder(std::move(base), parts);
}

std::string ResolveLexical(const std::string& lexical, std::string* deepest_dir, struct stat* deepest_stat) {
  if (deepest_dir) deepest_dir->clear();
  // A path that exists as spelled is returned without any folder scan.
  if (lexical.empty() || lexical == "/" || Exists(lexical)) return lexical;

  // Components after the root ("/" or, with no program directory, the cwd).
  bool absolute = lexical[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t ups = 0;
  FoldComponents(lexical, parts, ups, false);
  // A relative path uses "" as its root, which Sys() turns into the current directory.
  std::string root = absolute ? "/" : "";

  // The deepest prefix that exists with the exact spelling.
  std::size_t k = parts.size();
  std::string cur;
  // The full path already failed Exists(), so the search starts one component shorter and ends at
  // the longest prefix that is a directory.
  while (k > 0) {
    --k;
    std::vector<std::string_view> head(parts.begin(), parts.begin() + k);
    cur = JoinUnder(root, head);
    if (IsDir(cur)) break;
  }
  if (parts.empty()) return lexical;
  if (k == 0) cur = root;

  std::size_t i = k;
  for (; i < parts.size(); ++i) {
    // At k the exact spelling is already known not to be a directory, so it goes straight to the
    // scan, which still prefers an exact entry.
    if (i > k) {
      std::string exact = Child(cur, parts[i]);
      if (Exists(exact)) { cur = std::move(exact); continue; }
    }
    std::string found;
    bool dir_ok = false;
    struct stat dir_st;
    if (!FindNoCase(cur, parts[i], found, dir_ok, dir_st)) {
      // Reports the deepest folder that could be read, for a caller that creates the missing part
      // there.
      if (dir_ok) {
        if (deepest_dir) *deepest_dir = cur.empty() ? std::string(".") : cur;
        if (deepest_stat) *deepest_stat = dir_st;
      }
      break;
    }
    cur = Child(cur, found);
  }
  // Components after the first unmatched one keep their spelling: "/home/u/Docs/new.txt" with
  // "docs" on disk gives "/home/u/docs/new.txt".
  for (; i < parts.size(); ++i) cur = Child(cur, parts[i]);
  return cur;
}

std::string ResolvePath(std::string_view path) { return ResolveLexical(LexicalPath(path)); }

bool EnsureDir(std::string_view path) {
  // Held across resolution and every mkdir, so a second thread resolves to the folder the first
  // one just made.
  MutexLock lk(g_mkdir_mu);
  std::string r = ResolvePath(path);
  if (r.empty()) return true;
  for (std::size_t pos = 1; pos <= r.size(); ++pos) {
    if (pos != r.size() && r[pos] != '/') continue;
    std::string prefix = r.substr(0, pos);
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0) {
      // A non-folder anywhere on the path fails the whole call.
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // EEXIST means the prefix appeared meanwhile; IsDir below still checks the result.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return IsDir(r);
}

bool EnsureParentDir(std::string_view file_path) {
  // Resolved before DirName is taken, so the folder part has the spelling found on disk.
  std::string r = ResolvePath(file_path);
  std::string_view dir = DirName(r);
  if (dir.empty()) return true;
  return EnsureDir(dir);
}

std::string_view BaseName(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view DirName(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  if (pos == std::string_view::npos) return {};
  // "/x" yields "/", not "".
  if (pos == 0) return path.substr(0, 1);
  return path.substr(0, pos);
}

std::string SanitizeName(std::string_view name) {
  name = BaseName(UpToNul(name));
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    out += (c < 0x20 || c == 0x7F) ? '_' : ch;
  }
  std::size_t dots = out.find_first_not_of('.');
  // Leading dots are removed, so "..." or ".." becomes "" and then "_".
  out.erase(0, dots == std::string::npos ? out.size() : dots);
  if (out.size() > kNameMax) {
    // Keep a short extension; cut the stem on a UTF-8 character boundary.
    std::string ext;
    auto dot = out.find_last_of('.');
    // An extension is kept only when it is at most 32 bytes, dot included.
    if (dot != std::string::npos && dot > 0 && out.size() - dot <= 32) ext = out.substr(dot);
    std::size_t keep = kNameMax - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
    out.resize(keep);
    out += ext;
  }
  if (out.empty()) out = "_";
  return out;
}

std::string SafeJoin(std::string_view root, std::string_view name) {
  std::string r(root);
  while (r.size() > 1 && IsSep(r.back())) r.pop_back();
  std::string n = SanitizeName(name);
  // An empty root yields the bare sanitised name.
  if (r.empty()) return n;
  if (r.back() != '/') r += '/';
  return r + n;
}

std::string SafeJoinPath(std::string_view root, std::string_view relative) {
  relative = UpToNul(relative);
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < relative.size()) {
    while (i < relative.size() && IsSep(relative[i])) ++i;
    std::size_t j = i;
    while (j < relative.size() && !IsSep(relative[j])) ++j;
    if (j == i) break;
    std::string_view c = relative.substr(i, j - i);
    i = j;
    if (c == ".") continue;
    // ".." only undoes earlier components and never climbs above root.
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Each component is sanitised, so "..." becomes "_" and control bytes become '_'.
    parts.push_back(SanitizeName(c));
  }
  std::string r(root);
  while (r.size() > 1 && IsSep(r.back())) r.pop_back();
  for (const auto& p : parts) {
    if (!r.empty() && r.back() != '/') r += '/';
    r += p;
  }
  return r;
}

std::string WindowFileName(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    auto c = static_cast<unsigned char>(ch);
    // Separators are replaced here rather than cut away with BaseName.
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') ch = '_';
  }
  if (out.empty()) return "_";
  // A leading dot is replaced, not removed, so the length stays the same.
  if (out[0] == '.') out[0] = '_';
  return out;
}

}  // namespace vanta::platform
