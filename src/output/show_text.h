// Showing text in a window: any thread asks, the user-interface thread appends.
//
// ShowText is a synchronous request to the user-interface thread (the calling thread runs it in that
// thread's turn: docs/threads.md). It first applies the hold-while-selecting rule and then appends
// the line with AppendLine: time stamp, line end, logging, plug-ins, activity and notification
// state, trimming, and the code walker that turns the line into styled runs of the window's text
// view. The text is shown as it is given: escapes are decoded where local text enters the program,
// so nothing received can be decoded into codes or line breaks here.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/status_colours.h"
#include "core/listener_list.h"
#include "output/strip_codes.h"
#include "output/text_codes.h"
#include "output/text_view.h"

namespace vanta::sessions {
struct WindowSlot;
}

namespace vanta::output {

// Whether a line may mark its window as a mention (the window list's mention indicator).
enum class Mention : uint8_t {
  kByNick = 0,    // the text is searched for the user's nick (lines whose author is not known)
  kNone,          // the user's own doings, the server's replies: never a mention
  kAddressed,     // someone else's words addressed to the user ("nick: ..."): a mention, and the
                  // line is drawn on the mention background ("Metrics"/"MentionBG")
};

// The request handed to the user-interface thread. `text` is owned by the caller and stays alive
// until ShowText returns. A NUL byte ends the text.
struct ShowTextRequest {
  int32_t window = -1;
  std::string_view text;
  int32_t fallback_window = -1;  // used when `window` is not valid; its session gives the nick for mentions
  uint32_t colour = 0;           // 0x00BBGGRR
  int32_t mode = 0;              // 0 normal line; 1 continuation (no time stamp, no line end added);
                                 // any non-zero mode: the view does not follow and the caret stays
  uint8_t no_hold = 0;           // bypass the hold-while-selecting rule
  uint8_t no_timestamp = 0;
  uint8_t reserved = 0;
  uint8_t utf8 = 0;              // the text is UTF-8
  TextView* target_view = nullptr;  // another text view to write into (pop-up message windows)
  Mention mention = Mention::kByNick;
};

// Full form: hands the request to the user-interface thread and returns once the line is appended
// (at once when the loop has stopped).
void ShowText(const ShowTextRequest& request);
// The request's remaining fields for the common form; the default shows an ordinary line.
struct ShowOptions {
  int32_t mode = 0;  // as ShowTextRequest::mode
  bool no_hold = false;
  bool no_timestamp = false;
  TextView* target_view = nullptr;
  Mention mention = Mention::kByNick;
};
// Common form: the UTF-8 byte comes from the Unicode display mode.
void ShowText(int32_t window, std::string_view text, int32_t fallback_window, uint32_t colour,
              const ShowOptions& options = {});

// Runs on the user-interface thread: appends the request's text to its window (no hold rule).
void AppendLine(const ShowTextRequest& request);

// A request held while the user was selecting text, with its own copy of the text.
struct HeldOutput {
  ShowTextRequest request;  // request.text is not used; see text
  std::string text;
};

// What a window slot keeps for its text output.
struct WindowOutput {
  TextView view;
  // Activity: the new-text flag, the mention flag, and whether the line that set them carried the
  // attention marker.
  std::atomic<int32_t> new_text{0};
  std::atomic<uint8_t> mention{0};
  std::atomic<uint8_t> attention{0};
  // Notification mode: 0 off, 1 or 2 on, 3 notified and not yet looked at (set by the user interface).
  std::atomic<int32_t> notification_mode{0};
  // User-interface thread only:
  std::vector<HeldOutput> pending;  // the pending-output list, in arrival order
  std::string notification_text;    // the latest stripped lines, under 256 bytes
};

// The output state of a slot, made on first use (any thread).
WindowOutput& OutputOf(sessions::WindowSlot& slot);
// The output state of a valid window, else nullptr.
std::shared_ptr<WindowOutput> OutputOf(int window);
// The window list's indicator: 0 nothing, 1 new text, 2 mention, 3 notified; 0 for a missing window.
int ActivityIndicator(int window);
// Shows a window's held requests now, in order (user-interface thread).
void FlushPending(int window);
// The stable id of the window a notification was last shown for (0: none).
uint64_t LastNotifiedWindow();

// Points where later subsystems take part in showing a line. Installed at start-up before any
// worker thread runs.
struct OutputHooks {
  // The logging subsystem: every assembled line (time stamp and line end included) of a window;
  // the line's first `stamp_length` bytes are the time stamp prefix.
  std::function<void(int window, std::string_view line, std::size_t stamp_length)> log_line;
};
OutputHooks& GetOutputHooks();

// Listeners to the lines shown (plug-ins): each gets the text as received, after the line was
// logged; the first that answers true stops the line there (it is not shown).
using TextShownListeners = core::ListenerList<bool(int window, uint64_t window_id, std::string_view text)>;
TextShownListeners& TextShown();

// The output suppression flag ("/addoff"): while set, AppendLine shows nothing.
void SetOutputSuppressed(bool on);
bool OutputSuppressed();

// The preferences AppendLine uses are cached and re-read when "pref.ini" changes on disk; this
// forces a re-read at the next line.
void ReloadTextSettings();
// The scrollback limit of every window's view in characters, from the "ScrollbackChars" setting:
// values below kMinScrollback (a mistyped or zero setting among them) give kMinScrollback, values
// above kMaxScrollback give kMaxScrollback.
inline constexpr std::size_t kMinScrollback = 3000, kMaxScrollback = 100000000;
std::size_t ScrollbackLimit(int setting);
// The clear clock of "MinutesBeforeClear" (seconds of local time, 0 when unarmed).
int64_t ClearClock();
void ResetClearClock();

// The Unicode display mode (the text mode that also selects the Unicode catalogue).
void SetUnicodeDisplay(bool on);
bool UnicodeDisplay();

// Lets the layers below show their lines through ShowText (core/display_port.h). Start-up calls it
// before any other thread runs.
void InstallDisplayPort();

// Text with every formatting code removed (StripCodes with all flags).
std::string StripCodesSimple(std::string_view text);

}  // namespace vanta::output
