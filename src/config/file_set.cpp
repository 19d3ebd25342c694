#include "config/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/options.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "text/ascii.h"

namespace vanta::config {

namespace {
platform::Mutex g_mutex;  // a leaf
std::string g_profile VANTA_GUARDED_BY(g_mutex) = "Administrator";
std::shared_ptr<platform::Library> g_vres VANTA_GUARDED_BY(g_mutex);

constexpr std::array<FileSetEntry, 27> kFiles = {{
    {"pref.ini", true, "PREFINI"},
    {"prefbak.ini", true, ""},
    {"server.ini", true, "SERVERINI"},
    {"alias.ini", true, "ALIASINI"},
    {"event.ini", true, "EVENTINI"},
    {"alarm.ini", true, ""},
    {"menus.ini", true, ""},
    {"notebook.ini", true, ""},
    {"calendar.ini", true, ""},
    {"fserv.ini", true, ""},
    {"proxy.ini", true, ""},
    {"resize.ini", true, ""},
    {"font.dat", true, "FONTDAT"},
    {"accounts.ini", false, "ACCOUNTSINI"},
    {"easy.ini", false, "EASYINI"},
    {"symbol.dat", false, "SYMBOLDAT"},
    {"voice.dat", false, "VOICEDAT"},
    {"fixed.dat", false, ""},
    {"up.ini", false, ""},
    {"l3.ini", false, ""},
    {"skin.ini", false, ""},
    {"scri.ini", false, ""},
    {"plug.ini", false, ""},
    {"iplug.ini", false, ""},
    {"mods.ini", false, ""},
    {"debug.txt", false, ""},
    {"ilang.ini", false, ""},
}};

// A Windows LOGFONT for the fixed-pitch font: height -13, weight 400, fixed pitch, modern family,
// face "DejaVu Sans Mono".
constexpr std::array<uint8_t, 60> kFixedFont = {
    0xf3, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x01, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0x31, 'D', 'e', 'j', 'a', 'V', 'u', ' ', 'S', 'a', 'n', 's', ' ',
    'M', 'o', 'n', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool WriteNewFile(const std::string& path, std::span<const uint8_t> data) {
  if (!platform::EnsureParentDir(path)) return false;
  // Named as every temporary file of the program is, so a kill here leaves nothing that start-up does
  // not remove.
  const std::string tmp = platform::TemporaryBeside(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = platform::WriteAll(fd, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  // link() never replaces: a file that appeared meanwhile is kept as it is.
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(tmp.c_str());
  return ok;
}
}  // namespace

std::atomic<uint64_t> g_profile_changes{0};

void SetProfileName(std::string name) {
  platform::MutexLock lock(g_mutex);
  g_profile = std::move(name);
  g_profile_changes.fetch_add(1);
}

std::string ProfileName() {
  platform::MutexLock lock(g_mutex);
  return g_profile;
}

std::string BuildPath(std::string_view file, bool in_profile) {
  if (!in_profile) return std::string(file);
  // The profile name comes from "accounts.ini": as a folder name it never leaves "USERS".
  std::string p = "USERS/" + platform::WindowFileName(ProfileName()) + "/";
  p += file;
  return p;
}

std::string PrefIni() { return BuildPath("pref.ini", true); }

std::string PrefString(std::string_view section, std::string_view key, std::string_view def, std::size_t cap) {
  return platform::ini::ReadString(PrefIni(), section, key, def, cap);
}

int PrefInt(std::string_view section, std::string_view key, int def) {
  return platform::ini::ReadInt(PrefIni(), section, key, def);
}

uint64_t PrefStamp() {
  constexpr uint32_t kLookMs = 100;
  struct Sig {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Sig&) const = default;
  };
  // The lock is held across the look at the file (one stat) and the profile and folder look-ups.
  struct State {
    platform::Mutex mutex;
    uint64_t stamp VANTA_GUARDED_BY(mutex) = 1;
    uint64_t changes VANTA_GUARDED_BY(mutex) = ~0ull;
    uint64_t profiles VANTA_GUARDED_BY(mutex) = ~0ull;
    std::string program_dir VANTA_GUARDED_BY(mutex);
    bool looked VANTA_GUARDED_BY(mutex) = false;
    bool recent VANTA_GUARDED_BY(mutex) = false;  // the file had changed just before the last look
    uint32_t looked_at VANTA_GUARDED_BY(mutex) = 0;
    Sig sig VANTA_GUARDED_BY(mutex);
  };
  static State st;
  // A value set in memory counts as a change of the file: the caches read it through Read.
  const uint64_t changes = platform::ini::ChangeCount() + InMemoryChanges();
  const uint64_t profiles = g_profile_changes.load();
  const uint32_t now = platform::Ticks();
  // Each thread keeps the last answer: within the look interval, with nothing changed through this
  // program, it is still the answer (a new program folder is a new ProgramDir() object).
  struct Seen {
    uint64_t changes = ~0ull, profiles = ~0ull, stamp = 0;
    const std::string* dir = nullptr;
    uint32_t at = 0;
  };
  thread_local Seen seen;
  const std::string* dir_object = &platform::ProgramDir();
  if (seen.changes == changes && seen.profiles == profiles && seen.dir == dir_object && now - seen.at < kLookMs)
    return seen.stamp;
  platform::MutexLock lock(st.mutex);
  const std::string& dir = platform::ProgramDir();
  if (changes != st.changes || profiles != st.profiles || dir != st.program_dir) {
    st.changes = changes;
    st.profiles = profiles;
    st.program_dir = dir;
    st.looked = false;
    ++st.stamp;
  }
  if (!st.looked || now - st.looked_at >= kLookMs) {
    st.looked = true;
    st.looked_at = now;
    Sig sig;
    struct stat s;
    if (::stat(platform::ResolvePath(PrefIni()).c_str(), &s) == 0) {
      sig = Sig{true, s.st_dev, s.st_ino, s.st_size,
                static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec,
                static_cast<int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec};
    }
    // A change within the same file-time tick as the previous look leaves the signature as it was:
    // a look that close to the last change is not trusted, and the next look counts as a change.
    if (!(sig == st.sig) || st.recent) {
      st.sig = sig;
      ++st.stamp;
    }
    struct timespec wall;
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const int64_t since = static_cast<int64_t>(wall.tv_sec) * 1000000000 + wall.tv_nsec - sig.mtime_ns;
    st.recent = sig.exists && since > -50000000 && since < 50000000;
  }
  seen = Seen{changes, profiles, st.stamp, dir_object, st.looked_at};
  return st.stamp;
}

int HotPrefInt::Get() {
  const uint64_t stamp = PrefStamp();
  platform::MutexLock lock(mutex_);
  if (!loaded_ || stamp != stamp_) {
    std::string in_memory;
    value_ = InMemory(section_, key_, &in_memory) ? static_cast<int>(atol(in_memory.c_str()))
                                                   : PrefInt(section_, key_, def_);
    stamp_ = stamp;
    loaded_ = true;
  }
  return value_;
}

std::span<const FileSetEntry> FileSetTable() { return kFiles; }

std::string FileSetPath(std::string_view file) {
  for (const auto& e : kFiles)
    if (text::EqualsNoCase(e.file, file))
      return BuildPath(e.file, e.in_profile);
  return BuildPath(file, false);
}

bool LoadResourceLibrary() {
  auto lib = platform::LoadLibraryByName(kResourceLibrary);
  platform::MutexLock lock(g_mutex);
  g_vres = std::move(lib);
  return g_vres != nullptr;
}

std::shared_ptr<platform::Library> ResourceLibrary() {
  platform::MutexLock lock(g_mutex);
  return g_vres;
}

void UnloadResourceLibrary() {
  platform::MutexLock lock(g_mutex);
  g_vres.reset();
}

std::optional<std::span<const uint8_t>> FindResource(std::string_view type, std::string_view name) {
  auto lib = ResourceLibrary();
  if (!lib) return std::nullopt;
  using Find = const void* (*)(const char*, const char*, uint32_t*);
  auto find = lib->Entry<Find>("VantaFindResource");
  if (!find) return std::nullopt;
  uint32_t size = 0;
  const void* data = find(std::string(type).c_str(), std::string(name).c_str(), &size);
  if (!data) return std::nullopt;
  // The span points into the library, which stays loaded until shutdown.
  return std::span<const uint8_t>(static_cast<const uint8_t*>(data), size);
}

bool SeedFile(std::string_view path, std::string_view resource) {
  if (platform::ini::FileExists(path)) return true;
  auto data = FindResource("DATA", resource);
  if (!data) return false;
  const bool ok = WriteNewFile(platform::ResolvePath(path), *data);
  platform::ini::FlushCache();  // the file's "missing" state may be cached
  return ok;
}

void SeedFiles() {
  for (const char* file : {"pref.ini", "alias.ini", "event.ini", "server.ini", "font.dat", "symbol.dat",
                           "voice.dat", "easy.ini", "accounts.ini"}) {
    for (const auto& e : kFiles)
      if (strcmp(e.file, file) == 0) SeedFile(BuildPath(e.file, e.in_profile), e.seed);
  }
}

void CreateStartupDirectories() {
  platform::EnsureDir("USERS");
  platform::EnsureDir(BuildPath("", true));
  for (const char* dir : {"FILES", "SOUND", "DYN", "MEDIA"}) platform::EnsureDir(dir);
}

int CleanDyn() {
  static constexpr const char* kExtensions[] = {"TMP", "TXT", "DAT", "RTF", "INI", "DLG", "BMP",
                                                "JPG", "STG", "HTM", "GIF", "SWF", "SKI", "KEY"};
  const std::string dir = platform::ResolvePath("DYN");
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int deleted = 0;
  while (dirent* ent = ::readdir(d)) {
    const char* name = ent->d_name;
    const char* dot = strrchr(name, '.');
    if (!dot || dot == name) continue;
    bool match = false;
    for (const char* ext : kExtensions) match = match || text::EqualsNoCase(dot + 1, ext);
    if (!match) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), name, 0) == 0) ++deleted;
  }
  ::closedir(d);
  if (deleted) platform::ini::FlushCache();
  return deleted;
}

void DeleteProxyX() { platform::ini::DeleteSection(PrefIni(), "ProxyX"); }

void PrepareFileSet() {
  CreateStartupDirectories();
  SeedFiles();
  CleanDyn();
  platform::ini::RemoveStaleTemporaryFiles(platform::ProgramDir());
  DeleteProxyX();
}

std::span<const uint8_t> FixedFontResource() { return kFixedFont; }

bool SeedFixedFont() {
  const std::string path = BuildPath("fixed.dat", false);
  if (platform::ini::FileExists(path)) return true;
  return WriteNewFile(platform::ResolvePath(path), kFixedFont);
}

bool CallResourceInit(std::string_view control_socket) {
  auto lib = ResourceLibrary();
  if (!lib) return false;
  auto init = lib->Entry<int (*)(const char*)>("VantaIRCInit");
  return init && init(std::string(control_socket).c_str()) == 1;
}

void CallResourceClose() {
  auto lib = ResourceLibrary();
  if (!lib) return;
  if (auto close = lib->Entry<void (*)()>("VantaIRCClose")) close();
}

}  // namespace vanta::config
