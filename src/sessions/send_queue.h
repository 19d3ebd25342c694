// The one way protocol text leaves for a server: at most one line per flood delay, the rest queued
// and released by the server window's flood timer. And the unthrottled path to DCC connections.
//
// No call waits for a socket: what the socket does not take at once stays queued (a line half
// written included, so lines never interleave) and the flood timer tries again shortly. A connection
// whose socket takes nothing for a long time ("MoreOptions"/"SendStallTimeout" seconds, default 120)
// is given up with a message, and the reconnect rules apply.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace vanta::sessions {

inline constexpr int kFloodTimer = 107;

// How a line goes out.
enum class LineKind {
  kNormal,  // typed, scripted and other lines: flood-controlled, in arrival order
  kReply,   // a reply the protocol owes the server (PONG): passes every queued line, never refused
  kQuery,   // an automatic query ("MODE #chan"): after every normal line, and pending at most once
};

enum class SendStatus {
  kSent,      // the first line went to the connection now
  kQueued,    // held back by the flood delay or behind lines the socket has not taken yet
  kRefused,   // the queue had no room: nothing of the text will be sent
  kDropped,   // automatic output beyond its source's bound: not sent; the server window was told
  kFailed,    // the connection failed (or there is none): the queue was discarded
  kNoWindow,  // not a valid server window
};

struct SendResult {
  SendStatus status = SendStatus::kNoWindow;
  int bytes = 0;  // bytes of the text that went to the connection now
  // The text will go out (now or later).
  bool accepted() const { return status == SendStatus::kSent || status == SendStatus::kQueued; }
  // The number the send path gives scripts and other programs: -1 when the window is not valid or
  // the text was queued, 0 after a write error or a refusal, else the bytes that went out now.
  int Code() const {
    switch (status) {
      case SendStatus::kSent: return bytes;
      case SendStatus::kRefused:
      case SendStatus::kDropped:
      case SendStatus::kFailed: return 0;
      default: return -1;
    }
  }
};

// Whose lines the calling thread queues. Ordinary lines of the user (a typed line and everything it
// runs) and the program's own protocol lines (registration, joins) go ahead of the lines of
// automatic sources: scripts that events, timers and alarms run, automatic answers, watch lists.
// Each automatic source waits in its own bound, so a flood of automatic output neither delays nor
// refuses what the user types. The lines of one source keep their order.
struct SendOrigin {
  bool user = false;   // the user's own line and what it runs, and the user's connection set-up
  std::string source;  // the automatic source's name; empty: the program's own lines
  bool automatic() const { return !user && !source.empty(); }
};
// This thread's origin (the default: the program's own lines).
SendOrigin CurrentSendOrigin();
// The origin of `source`'s automatic output as this thread sees it: a thread that runs the user's
// line, or is already some source's, keeps its origin.
SendOrigin AutomaticOrigin(std::string_view source);
// Makes `origin` this thread's origin while it lives, and puts the previous one back.
class SendOriginScope {
 public:
  explicit SendOriginScope(SendOrigin origin);
  ~SendOriginScope();
  SendOriginScope(const SendOriginScope&) = delete;
  SendOriginScope& operator=(const SendOriginScope&) = delete;

 private:
  SendOrigin saved_;
};

// Sends one or more lines (each ending CR LF, the last may lack it) of the given kind to server
// window n. Every line is cut to what a server accepts (kMaxLineBytes). Ordinary lines queue by the
// thread's SendOrigin.
SendResult Send(int n, std::string_view text, LineKind kind = LineKind::kNormal);

// Send(n, text).Code(): the send path as scripts, plug-ins and other programs see it, where -1 stands
// for both "queued" and "no window". Code inside the program calls Send and looks at its SendResult.
int SendToServer(std::string_view text, int n);

// Puts a line ahead of every queued one and writes what the socket takes now: used for QUIT right
// before the socket closes, so the quit message is not lost behind queued lines. Returns the bytes
// written, 0 when the socket did not take the whole line at once.
int SendImmediately(std::string_view text, int n);

// Timer 107 of server window n fired (user-interface thread).
void FloodTimerFired(int n);

// Writes data to DCC window m's connection. Unless the window is in raw or secure-message mode the
// length is the text length of data (up to its first NUL). Returns bytes written, or 0 after an error
// (which closes that DCC connection).
long SendToDcc(int m, const char* data, std::size_t length);

// While a script runs its own flood delay applies (set by the script engine; -1 = none running).
extern std::atomic<int> g_script_flood_delay;

// The flood delay in milliseconds now in force.
int CurrentFloodDelay();

// Counts texts refused because the queue was full.
int QueueOverflows();

}  // namespace vanta::sessions
