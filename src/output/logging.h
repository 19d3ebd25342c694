// Window logs: every line a window shows can also go to a log file, with an optional time or date
// prefix, with the formatting codes removed or kept, and optionally as protected (scrambled) records.
//
// The per-window state lives in the window's slot (the log_* fields of sessions::WindowSlot). All
// functions here may be called from any thread: the ones that talk to the user (tray notices,
// questions, messages in the window) do their work on the user-interface thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mutex.h"

namespace vanta::sessions {
struct WindowSlot;
}

namespace vanta::output {

struct LogFile;

// What logging keeps for a window: an attachment of its slot (sessions/attachments.h), made on first
// use and gone with the slot. The flags are read by any thread; the file name is under `name_mutex`;
// the open log file under `mutex`, which is held only around calls on that file.
struct WindowLog {
  std::atomic<uint8_t> open{0};         // logging is on
  std::atomic<uint8_t> protect{0};      // every piece is written as a protected record
  std::atomic<uint8_t> keep_codes{0};   // lines are written as shown, codes included, never protected
  std::atomic<uint8_t> time_prefix{0};  // "[hh:mm:ss] " before each line
  std::atomic<uint8_t> date_prefix{0};  // "[d-m-yyyy] " before each line
  mutable platform::Mutex name_mutex;
  std::string file VANTA_GUARDED_BY(name_mutex);  // as given (date variables unexpanded); 999 bytes at most
  platform::Mutex mutex;
  std::shared_ptr<LogFile> handle VANTA_GUARDED_BY(mutex);  // closes its file when the record goes
};

// The logging record of a slot, made on first use (any thread); it lives as long as the slot.
WindowLog& LogOf(sessions::WindowSlot& slot);

// Installs the logging hooks: every assembled line of AppendLine, automatic logs at window creation
// and the close note when a window closes. Called once at start-up.
void InstallLogging();

// Appends one assembled line (time stamp and line end included) to the window's log. Does nothing
// for a missing window or when the window is not logging. True when written. The first
// `stamp_length` bytes are the display's time stamp: a log that writes its own time or date prefix
// leaves them out, so a line carries one time stamp.
bool WriteLog(int window, std::string_view text, std::size_t stamp_length = 0);

// Writes bytes to an open file: as they are, or as one protected record. True when all was written.
bool WritePiece(int fd, std::string_view bytes, bool protect);
// The bytes WritePiece writes for a piece (appended to out).
void AppendPiece(std::string& out, std::string_view bytes, bool protect);
// CRC-32 as in IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final complement all
// ones); the key of a protected record is its decimal text.
uint32_t Crc32(std::string_view bytes);

// A log file name as it is opened: every "|" becomes "-"; with "MoreLog"/"205" set the date
// variables ($year, $month, $day, $_hour, $hour, $minute, $second) are replaced by the local time.
std::string ExpandLogFileName(std::string_view name);

// What starting or stopping a log came to. The values are fixed: they are the numbers these calls
// have always given.
enum LogOutcome : int {
  kLogNoWindow = -1,  // no such window
  kLogUnchanged = 0,  // nothing was started or stopped (each function says when)
  kLogDone = 1,       // logging started (for a stop: it ended)
};

// Automatic start at window creation: the file is the log directory, the network's folder (the
// server-list record's name, else the server's address and a port other than 6667; none for DCC
// chats) and the kind's name pattern ("MoreOptions"/"LogChannelFile" ...) with "*" replaced by the
// window name, each made safe for a file name; the flags come from "MoreLog". No header is written.
// kLogUnchanged for a window that is never logged (transfers).
LogOutcome StartAutoLog(int window);

// "/logging window file flags": flags 1 keep codes, 2 time prefix, 4 date prefix, 8 write the
// window's current text, 16 protected. A file of "*" stops logging without a note. The file name is
// used as given. kLogDone when logging (or stopped), kLogUnchanged when the file could not be opened.
LogOutcome StartLogCommand(int window, std::string_view file, int flags);

// The six boxes of the logging dialog, "MoreLog" "201" to "206".
struct LogDialogBoxes {
  bool keep_codes = false;    // 201
  bool time_prefix = true;    // 202
  bool date_prefix = false;   // 203
  bool write_text = true;     // 204: write the window's current text after the header
  bool expand_dates = false;  // 205
  bool protect = false;       // 206
};
// What the dialog shows when it opens: the saved boxes and "<log directory>/<network>/<window name>.log".
LogDialogBoxes DialogBoxes();
std::string DialogLogFile(int window);
// The dialog's start action. kLogUnchanged when the window was logging already, the user kept the
// old protected file (logging is then on but nothing was written) or the file could not be opened.
LogOutcome StartLogFromDialog(int window, const LogDialogBoxes& boxes, std::string_view file);
// The dialog's stop action: writes "[Log file closed]", ends logging and reports it in the window.
// kLogUnchanged when the window was not logging.
LogOutcome StopLogFromDialog(int window);
// A window closes: writes "[Log file closed]" when it is logging and closes its file.
void LogWindowClosed(int window);

// Test support: forgets the process-wide date of the last log write.
void ResetLoggingForTests();

}  // namespace vanta::output
