#include "output/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "config/file_set.h"
#include "config/format.h"
#include "config/options.h"
#include "core/frontend.h"
#include "output/save_text.h"
#include "output/settings.h"
#include "output/show_text.h"
#include "output/strip_codes.h"
#include "platform/clock.h"
#include "platform/codec.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui_loop.h"
#include "sessions/attachments.h"
#include "sessions/hooks.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace vanta::output {

// How a log file is written.
//
// A logging window keeps its file open for as long as it logs (O_APPEND, created 0644, or 0600
// for a protected log) and every line goes out with one write() at once, with no buffering in
// the program: a line is in the file the moment it is shown, it survives a crash of the program,
// and another program can read the log at any time. Opening and closing the file around every
// line would cost several system calls per line in a flood.
//
// The file is opened again when its expanded name changes (a name with date variables moves to
// a new file every day) and when the file we hold is no longer the one at its path (moved away
// or deleted, as log rotation does): the path's inode is compared with the open descriptor's at
// most once a second and on every change of day. The file is closed when logging stops and when
// the window closes; if the window goes on logging (a server window that only disconnected),
// the next line opens it again.
struct LogFile {
  int fd = -1;
  std::string name;  // the name it was opened under (expanded)
  std::string path;  // the native path it was opened at
  dev_t dev = 0;
  ino_t ino = 0;
  uint32_t checked_at = 0;   // tick count of the last inode check
  int checked_day = 0;       // date key of the last inode check
  bool at_line_start = true;  // the last byte written ended a line (or nothing was written yet)

  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    name.clear();
    path.clear();
  }
};

WindowLog& LogOf(sessions::WindowSlot& slot) {
  // The slot keeps its attachment until it goes, so the reference lives as long as the slot.
  return *sessions::Attachment<WindowLog>(slot);
}

namespace {

using sessions::WindowSlot;
using sessions::WindowTable;

constexpr std::size_t kFileNameCap = 999;    // the 1000-byte name buffer
constexpr std::string_view kClosedNote = "[Log file closed]\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr uint32_t kRecheckMs = 1000;
constexpr std::string_view kProduct = "VantaIRC";

// The local date of the previous log write, as year*10000 + month*100 + day; 0 until the first.
std::atomic<int> g_last_date{0};

int DateKey(const std::tm& t) { return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; }

config::HotPrefInt& ExpandDates() {
  static config::HotPrefInt pref(settings::kLogExpandDates);
  return pref;
}

// Runs fn on the user-interface thread (inline when already there). False when the loop has stopped.
bool OnUi(const std::function<void()>& fn) { return platform::UiLoop::Get().CallSync(fn); }

using platform::WriteAll;  // false when a write failed (the line writers do not report that)

// The control bytes a log written with the keep-codes flag keeps: line ends and the formatting
// codes (0x01 CTCP, 0x02 bold, 0x03 colour, 0x04 alert, 0x05 font, 0x07 hexadecimal colour, 0x09
// inside markup, 0x0F reset, 0x11 media, 0x12 markup, 0x16 italic, 0x18 link, 0x19 size, 0x1D
// strikeout, 0x1E animation, 0x1F underline). Any other control byte, ESC above all, is written in
// its visible form like everywhere else.
constexpr uint32_t kKeptCodes = [] {
  uint32_t keep = platform::kKeepLineEnds;
  for (char c : {'\x01', '\x02', '\x03', '\x04', '\x05', '\x07', '\x09', '\x0F', '\x11', '\x12', '\x16', '\x18',
                 '\x19', '\x1D', '\x1E', '\x1F'})
    keep |= platform::KeepControl(c);
  return keep;
}();

// Text leaves the program here, so it is written the way the front ends show it: valid UTF-8 (a
// byte that is not part of a UTF-8 sequence as its CP1252 character) with control bytes other than
// `keep` in their visible form. A protected piece protects the converted text.
void AppendText(std::string& out, std::string_view text, bool protect, uint32_t keep = platform::kKeepLineEnds) {
  if (!protect) {
    platform::AppendDisplayUtf8(out, text, keep);
    return;
  }
  thread_local std::string shown;
  shown.clear();
  platform::AppendDisplayUtf8(shown, text, keep);
  AppendPiece(out, shown, protect);
}

void ReplaceAll(std::string& s, std::string_view what, std::string_view with) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

void ExpandInto(std::string& out, std::string_view name, const std::tm& t, bool dates) {
  out.assign(name);
  for (char& c : out)
    if (c == '|') c = '-';
  if (!dates || out.find('$') == std::string::npos) return;
  char buf[8];
  auto two = [&](int v) {
    std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(v) % 100u);
    return std::string_view(buf);
  };
  std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(t.tm_year + 1900) % 10000u);
  ReplaceAll(out, "$year", buf);
  ReplaceAll(out, "$month", two(t.tm_mon + 1));
  ReplaceAll(out, "$day", two(t.tm_mday));
  ReplaceAll(out, "$_hour", two(t.tm_hour));
  ReplaceAll(out, "$hour", two(t.tm_hour));
  ReplaceAll(out, "$minute", two(t.tm_min));
  ReplaceAll(out, "$second", two(t.tm_sec));
}

void AppendPrefix(std::string& out, const WindowLog& lg, const std::tm& t) {
  const bool time = lg.time_prefix.load();
  const bool date = lg.date_prefix.load();
  if (!time && !date) return;
  // The prefix changes once a second at most: keep the last one made.
  thread_local int64_t made_for = -1;
  thread_local char buf[64];
  const int64_t key = ((((static_cast<int64_t>(DateKey(t)) * 24 + t.tm_hour) * 60 + t.tm_min) * 61 + t.tm_sec) << 2) |
                      (time ? 1 : 0) | (date ? 2 : 0);
  if (key == made_for) {
    AppendPiece(out, buf, lg.protect.load());
    return;
  }
  made_for = key;
  const unsigned d = static_cast<unsigned>(t.tm_mday), mo = static_cast<unsigned>(t.tm_mon + 1),
                 y = static_cast<unsigned>(t.tm_year + 1900), h = static_cast<unsigned>(t.tm_hour),
                 mi = static_cast<unsigned>(t.tm_min), s = static_cast<unsigned>(t.tm_sec);
  if (time && date) std::snprintf(buf, sizeof buf, "[%u-%u-%u , %02u:%02u:%02u] ", d, mo, y, h, mi, s);
  else if (date) std::snprintf(buf, sizeof buf, "[%u-%u-%u] ", d, mo, y);
  else std::snprintf(buf, sizeof buf, "[%02u:%02u:%02u] ", h, mi, s);
  AppendPiece(out, buf, lg.protect.load());
}

std::string Header(int message, std::string_view window_name, const std::tm& t) {
  return config::Msg(message, {window_name, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min,
                               t.tm_sec});
}

LogFile& HandleOf(WindowLog& lg) VANTA_REQUIRES(lg.mutex) {
  if (!lg.handle) lg.handle = std::make_shared<LogFile>();
  return *lg.handle;
}

void CloseHandle(WindowSlot& slot) {
  WindowLog& lg = LogOf(slot);
  platform::MutexLock lock(lg.mutex);
  if (lg.handle) lg.handle->Close();
}

// Opens `name` for appending, creating it when missing. `size` receives its size at opening. On
// failure `why` (when given) receives the reason.
bool OpenFile(LogFile& f, std::string_view name, bool protect, int today, off_t* size = nullptr,
              std::string* why = nullptr) {
  f.Close();
  auto fail = [why](std::string_view reason) {
    if (why) why->assign(reason);
    return false;
  };
  if (name.empty()) return fail("no file name");
  // The log directory, and a network's folder in it, are made when missing.
  const std::string dir = config::LogDir();
  platform::EnsureDir(dir);
  if (name.size() > dir.size() + 1 && name.compare(0, dir.size(), dir) == 0 && name[dir.size()] == '/') {
    const std::size_t folder_end = name.find('/', dir.size() + 1);
    if (folder_end != std::string_view::npos) platform::EnsureDir(name.substr(0, folder_end));
  }
  std::string path = platform::ResolvePath(name);
  // A symbolic link at the log file's name is refused: appends never land where it points.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, protect ? 0600 : 0644);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  f.fd = fd;
  f.name.assign(name);
  f.path = std::move(path);
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.checked_at = platform::Ticks();
  f.checked_day = today;
  f.at_line_start = true;
  if (size) *size = st.st_size;
  return true;
}

// True when the path still names the file we hold.
bool StillAtPath(const LogFile& f) {
  struct stat st {};
  return ::stat(f.path.c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
}

// Keeps f open on `name`: re-opens after a change of name or when the file left its path.
bool EnsureOpen(LogFile& f, std::string_view name, bool protect, int today, std::string* why) {
  if (f.fd >= 0 && f.name == name) {
    const uint32_t now = platform::Ticks();
    if (now - f.checked_at < kRecheckMs && f.checked_day == today) return true;
    f.checked_at = now;
    f.checked_day = today;
    if (StillAtPath(f)) return true;
  }
  return OpenFile(f, name, protect, today, nullptr, why);
}

// The failure report: the log is switched off, catalogue message 195 goes out as a tray
// notification, and the window itself says so with the file and the reason (a tray notification
// alone goes unseen in front ends without a tray, and a channel name too long for a file name would
// otherwise end its log without a word). The window's line is posted so that it follows the line
// being shown when the failure was found.
void OpenFailed(WindowSlot& slot, std::string_view file, std::string_view why) {
  LogOf(slot).open.store(0);
  CloseHandle(slot);
  const std::string name = slot.Name();
  OnUi([&] { core::Current().TrayNotify(name, config::Msg(195), 5); });
  std::string text = config::Msg(195);
  text.append(" (").append(file).append(": ").append(why).append(")");
  platform::UiLoop::Get().Post([id = slot.id, text = std::move(text)] {
    const int n = WindowTable::Get().FindById(id);
    if (n >= 0) ShowText(n, text, -1, config::Colours().error);
  });
}

// The folder of the log directory that keeps a window's logs: one per network, so that two
// networks' channels of one name never share a file. The network is the server-list record the
// connection came from, else the server's address as given (with its port when that is not 6667).
// DCC chats belong to no network: their logs stay at the top of the log directory.
std::string NetworkFolder(const WindowSlot& slot) {
  auto& table = WindowTable::Get();
  std::shared_ptr<sessions::ServerSession> s;
  if (slot.kind == sessions::kServerWindow) s = slot.Session();
  else if (slot.kind == sessions::kChannelWindow || slot.kind == sessions::kQueryWindow)
    s = table.Session(slot.owning_server.load());
  if (!s) return {};
  std::string tag = s->Get(&sessions::ServerSession::list_entry_name);
  if (tag.empty()) {
    const std::string address = s->Get(&sessions::ServerSession::address_as_entered);
    tag = address.substr(0, address.find(' '));
    if (tag.empty()) return {};
    const uint16_t port = s->port.load();
    if (port != 6667) tag += "-" + std::to_string(port);
  }
  return platform::WindowFileName(tag);
}

// "<log directory>/<network>/" (or "<log directory>/" for a window of no network).
std::string WindowLogDir(const WindowSlot& slot) {
  const std::string folder = NetworkFolder(slot);
  return config::LogDir() + "/" + (folder.empty() ? std::string() : folder + "/");
}

void SetFileName(WindowSlot& slot, std::string_view file) {
  WindowLog& lg = LogOf(slot);
  platform::MutexLock lock(lg.name_mutex);
  lg.file.assign(file.substr(0, std::min(file.size(), kFileNameCap)));
}

std::string FileName(WindowSlot& slot) {
  WindowLog& lg = LogOf(slot);
  platform::MutexLock lock(lg.name_mutex);
  return lg.file;
}

// Opens the window's file and writes the first pieces of a started log: the byte order mark when
// the file is empty and the setting asks for one, the header and optionally the window's text.
// False when it cannot be opened.
bool OpenAndBegin(WindowSlot& slot, int n, std::string_view name, std::string_view header, bool with_text,
                  std::string* why) {
  const bool protect = LogOf(slot).protect.load();
  const std::string text = with_text ? WindowText(n) : std::string();
  const int today = DateKey(platform::Local().tm);
  WindowLog& lg = LogOf(slot);
  platform::MutexLock lock(lg.mutex);
  LogFile& f = HandleOf(lg);
  off_t size = 0;
  if (!OpenFile(f, name, protect, today, &size, why)) return false;
  std::string out;
  if (size == 0 && config::Read(settings::kLogByteOrderMark) == 1) AppendPiece(out, kByteOrderMark, protect);
  AppendText(out, header, protect);
  if (!text.empty()) AppendText(out, text, protect);
  WriteAll(f.fd, out);
  f.at_line_start = out.empty() || out.back() == '\n' || out.back() == '\r';
  return true;
}

}  // namespace

// ---- pieces --------------------------------------------------------------------------------------

uint32_t Crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void AppendPiece(std::string& out, std::string_view bytes, bool protect) {
  if (!protect) {
    out += bytes;
    return;
  }
  char key[16];
  const int k = std::snprintf(key, sizeof key, "%u", Crc32(bytes));
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(static_cast<uint32_t>(k));
  put32(static_cast<uint32_t>(bytes.size()));
  out.append(key, static_cast<std::size_t>(k));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += static_cast<char>(static_cast<unsigned char>(bytes[i]) + static_cast<unsigned char>(key[i % k]));
}

bool WritePiece(int fd, std::string_view bytes, bool protect) {
  std::string out;
  AppendPiece(out, bytes, protect);
  return WriteAll(fd, out);
}

std::string ExpandLogFileName(std::string_view name) {
  std::string out;
  ExpandInto(out, name, platform::Local().tm, ExpandDates().Get() == 1);
  return out;
}

// ---- writing a line ------------------------------------------------------------------------------

bool WriteLog(int n, std::string_view text, std::size_t stamp_length) {
  if (n < 0) return false;
  auto slot = WindowTable::Get().Slot(n);
  if (!slot) return false;
  WindowLog& lg = LogOf(*slot);
  if (!lg.open.load(std::memory_order_acquire)) return false;

  const platform::LocalTime now = platform::Local();
  const int today = DateKey(now.tm);
  const int last = g_last_date.exchange(today);
  const bool new_day = last != 0 && last != today;

  // Scratch buffers reused line after line.
  thread_local std::string name, expanded, out, stripped, why;
  {
    platform::MutexLock lock(lg.name_mutex);
    name.assign(lg.file);
  }
  ExpandInto(expanded, name, now.tm, ExpandDates().Get() == 1);
  const bool protect = lg.protect.load();
  const std::string header = new_day ? Header(199, slot->Name(), now.tm) : std::string();

  {
    platform::MutexLock lock(lg.mutex);
    if (!lg.open.load()) return false;  // stopped meanwhile
    LogFile& f = HandleOf(lg);
    if (EnsureOpen(f, expanded, protect, today, &why)) {
      out.clear();
      if (new_day) AppendText(out, header, protect);
      // A continuation (a line shown without a line end) carries on the log line it follows: the
      // prefix goes only in front of a new line.
      if (f.at_line_start) AppendPrefix(out, lg, now.tm);
      // A log with a time or date prefix of its own does not keep the display's time stamp too.
      if (f.at_line_start && (lg.time_prefix.load() || lg.date_prefix.load()))
        text.remove_prefix(std::min(stamp_length, text.size()));
      if (lg.keep_codes.load()) {
        AppendText(out, text, false, kKeptCodes);
      } else {
        StripCodes(stripped, text, kStripAll);
        if (!stripped.empty()) AppendText(out, stripped, protect);
      }
      WriteAll(f.fd, out);
      if (!text.empty()) f.at_line_start = text.back() == '\n' || text.back() == '\r';
      return true;
    }
  }
  OpenFailed(*slot, expanded, why);
  return false;
}

// ---- starting and stopping -----------------------------------------------------------------------

LogOutcome StartAutoLog(int n) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot) return kLogNoWindow;
  WindowLog& lg = LogOf(*slot);
  const config::TextSetting* file = nullptr;
  switch (slot->kind) {
    case sessions::kServerWindow: file = &settings::kLogServerFile; break;
    case sessions::kChannelWindow: file = &settings::kLogChannelFile; break;
    case sessions::kQueryWindow: file = &settings::kLogQueryFile; break;
    case sessions::kDccWindow:
      if (slot->transfer) return kLogUnchanged;
      file = &settings::kLogDccFile;
      break;
    default: return kLogUnchanged;
  }
  std::string pattern = config::Read(*file);
  if (pattern.empty()) pattern = file->def;
  // The window name comes from a server or a peer: no separator, control byte or leading dot of it
  // reaches the path, so the log stays inside the log directory.
  ReplaceAll(pattern, "*", platform::WindowFileName(slot->Name()));
  CloseHandle(*slot);
  SetFileName(*slot, WindowLogDir(*slot) + pattern);
  lg.keep_codes.store(config::Read(settings::kLogKeepCodes) == 1);
  lg.time_prefix.store(config::Read(settings::kAutoLogTimePrefix) == 1);
  lg.date_prefix.store(config::Read(settings::kLogDatePrefix) == 1);
  lg.protect.store(config::Read(settings::kLogProtect) == 1);
  lg.open.store(1, std::memory_order_release);
  return kLogDone;
}

LogOutcome StartLogCommand(int n, std::string_view file, int flags) {
  LogOutcome result = kLogNoWindow;
  OnUi([&] {
    auto slot = WindowTable::Get().Slot(n);
    if (!slot) return;
    WindowLog& lg = LogOf(*slot);
    if (file == "*") {
      lg.open.store(0);
      lg.keep_codes.store(0);
      lg.time_prefix.store(0);
      lg.date_prefix.store(0);
      SetFileName(*slot, "");
      CloseHandle(*slot);
      result = kLogDone;
      return;
    }
    SetFileName(*slot, file);
    lg.keep_codes.store((flags & 1) != 0);
    lg.time_prefix.store((flags & 2) != 0);
    lg.date_prefix.store((flags & 4) != 0);
    lg.protect.store((flags & 16) != 0);
    lg.open.store(1, std::memory_order_release);
    const std::string name = FileName(*slot);
    const std::string header = Header(103, slot->Name(), platform::Local().tm);
    std::string why;
    if (!OpenAndBegin(*slot, n, name, header, (flags & 8) != 0, &why)) {
      OpenFailed(*slot, name, why);
      result = kLogUnchanged;
      return;
    }
    result = kLogDone;
  });
  return result;
}

LogDialogBoxes DialogBoxes() {
  LogDialogBoxes b;
  b.keep_codes = config::Read(settings::kLogKeepCodes) == 1;
  b.time_prefix = config::Read(settings::kLogTimePrefix) == 1;
  b.date_prefix = config::Read(settings::kLogDatePrefix) == 1;
  b.write_text = config::Read(settings::kLogWriteText) == 1;
  b.expand_dates = config::Read(settings::kLogExpandDates) == 1;
  b.protect = config::Read(settings::kLogProtect) == 1;
  return b;
}

std::string DialogLogFile(int n) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot) return {};
  return WindowLogDir(*slot) + platform::WindowFileName(slot->Name()) + ".log";
}

LogOutcome StartLogFromDialog(int n, const LogDialogBoxes& boxes, std::string_view file) {
  LogOutcome result = kLogNoWindow;
  OnUi([&] {
    auto slot = WindowTable::Get().Slot(n);
    if (!slot) return;
    WindowLog& lg = LogOf(*slot);
    result = kLogUnchanged;
    if (lg.open.load()) {
      ShowText(n, config::Msg(196), -1, config::Colours().error);
      return;
    }
    const std::string pref = config::PrefIni();
    const bool states[6] = {boxes.keep_codes, boxes.time_prefix, boxes.date_prefix,
                            boxes.write_text, boxes.expand_dates, boxes.protect};
    for (int i = 0; i < 6; ++i)
      platform::ini::WriteString(pref, "MoreLog", std::to_string(201 + i), states[i] ? "1" : "0");

    lg.keep_codes.store(boxes.keep_codes);
    lg.time_prefix.store(boxes.time_prefix);
    lg.date_prefix.store(boxes.date_prefix);
    lg.protect.store(boxes.protect);
    CloseHandle(*slot);
    SetFileName(*slot, file);
    lg.open.store(1, std::memory_order_release);

    const std::string name = FileName(*slot);
    const std::string expanded = ExpandLogFileName(name);
    const std::string path = platform::ResolvePath(expanded);
    struct stat st {};
    if (boxes.protect && !expanded.empty() && ::stat(path.c_str(), &st) == 0) {
      const bool erase = core::Current().AskYesNo(kProduct,
                                                "Using protected log will ERASE your old log file !! Continue ?", false);
      if (!erase) return;  // the settings above stay in force
      ::unlink(path.c_str());
    }
    const std::string header = Header(199, slot->Name(), platform::Local().tm);
    std::string why;
    if (!OpenAndBegin(*slot, n, expanded, header, boxes.write_text, &why)) {
      OpenFailed(*slot, expanded, why);
      return;
    }
    result = kLogDone;
  });
  return result;
}

LogOutcome StopLogFromDialog(int n) {
  LogOutcome result = kLogNoWindow;
  OnUi([&] {
    auto slot = WindowTable::Get().Slot(n);
    if (!slot) return;
    WindowLog& lg = LogOf(*slot);
    if (!lg.open.load()) {
      ShowText(n, config::Msg(197), -1, config::Colours().error);
      result = kLogUnchanged;
      return;
    }
    WriteLog(n, kClosedNote);
    lg.open.store(0);
    CloseHandle(*slot);
    if (!core::Headless()) core::Current().TitleChanged(slot->Info(n));
    ShowText(n, config::Msg(198), -1, config::Colours().info);
    result = kLogDone;
  });
  return result;
}

void LogWindowClosed(int n) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot || !LogOf(*slot).open.load()) return;
  WriteLog(n, kClosedNote);
  CloseHandle(*slot);
}

void InstallLogging() {
  auto& hooks = sessions::GetHooks();
  hooks.start_auto_logging = [](int window) { StartAutoLog(window); };
  hooks.log_closed = [](int window) { LogWindowClosed(window); };
  GetOutputHooks().log_line = [](int window, std::string_view line, std::size_t stamp_length) {
    WriteLog(window, line, stamp_length);
  };
}

void ResetLoggingForTests() { g_last_date.store(0); }

}  // namespace vanta::output
