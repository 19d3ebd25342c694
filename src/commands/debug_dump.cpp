/*
 * Builds a text snapshot of one window's slot, of what is attached to it, or of its server
 * session, as key=value lines under a heading with the local time. DebugDump picks the record from
 * the kind and the window number and fills it through Dump, which escapes control bytes and hides
 * secrets. DebugCommand parses "/debug kind [window]", appends the dump to a file named after the
 * kind in the program directory, and reports the outcome in the context window.
 */
#include "commands/debug_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>

#include "commands/execute_line.h"
#include "commands/help.h"
#include "commands/outgoing.h"
#include "config/status_colours.h"
#include "output/logging.h"
#include "output/show_text.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "sessions/dcc_window.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/words.h"

namespace vanta::commands {

namespace {

using sessions::ServerSession;
using sessions::WindowTable;

// One "key=value" line: bytes below 0x20, 0x7f and the backslash as "\xNN", so a value never breaks
// the dump's lines.
class Dump {
 public:
  // For example, key "name" with value "a\tb\\" gives "name=a\x09b\x5C" and a newline. Bytes from
  // 0x80 up, as in UTF-8 text, pass unchanged, and escaping the backslash keeps a literal "\x" in
  // a value apart from the escapes.
  void Text(std::string_view key, std::string_view value) {
    out_ += key;
    out_ += '=';
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : value) {
      if (c < 0x20 || c == 0x7f || c == '\\') {
        out_ += "\\x";
        // High nibble first, then the low one: 0x09 becomes '0' then '9'.
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '\n';
  }
  void Number(std::string_view key, long long value) { Text(key, std::to_string(value)); }
  // A password or a key: only whether there is one.
  void Secret(std::string_view key, std::string_view value) { Text(key, value.empty() ? "" : "********"); }
  // Moves the text out, leaving out_ valid but unspecified; DebugDump calls it once, after the
  // record is complete.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// localtime_r fills the local tm instead of a shared buffer. The 32-byte buffer holds the 19
// characters of the format with room to spare.
std::string Heading(std::string_view what, int n) {
  char when[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  return "---- " + std::string(what) + " of window " + std::to_string(n) + ", " + when + "\n";
}

// The strings are copied under the slot's mutex, and the lock ends before the atomic flags are
// read one by one. The flags therefore need not form one consistent moment.
void WindowRecord(Dump& d, const sessions::WindowSlot& s) {
  d.Number("id", static_cast<long long>(s.id));
  d.Number("kind", s.kind);
  {
    platform::MutexLock lock(s.mutex);
    d.Text("name", s.name);
    d.Text("mode_text", s.mode_text);
    d.Secret("secure_key", s.secure_key);
  }
  d.Number("owning_server", s.owning_server.load());
  d.Number("dcc_started_from", s.dcc_started_from.load());
  d.Number("transfer", s.transfer);
  d.Number("alternate_font", s.alternate_font);
  d.Number("alive", s.alive.load());
  d.Number("creating", s.creating.load());
  d.Number("has_window", s.has_window.load());
  d.Number("active", s.active.load());
  d.Number("save_placement", s.save_placement.load());
  d.Number("closing", s.closing.load());
  d.Number("ipv6", s.ipv6.load());
  d.Number("channel_flag1", s.channel_flag1.load());
  d.Number("channel_flag2", s.channel_flag2.load());
  d.Number("secure_message", s.secure_message.load());
  d.Number("has_session", s.has_session.load());
}

// Each attachment is written only when the slot has it, so a window without DCC gives no dcc_
// lines; message_targets is always written.
void WindowContents(Dump& d, const sessions::WindowSlot& s, int n) {
  if (auto out = sessions::FindAttachment<output::WindowOutput>(s)) {
    d.Number("new_text", out->new_text.load());
    d.Number("mention", out->mention.load());
    d.Number("attention", out->attention.load());
    d.Number("notification_mode", out->notification_mode.load());
  }
  if (auto log = sessions::FindAttachment<output::WindowLog>(s)) {
    d.Number("log_open", log->open.load());
    d.Number("log_protect", log->protect.load());
    d.Number("log_keep_codes", log->keep_codes.load());
    d.Number("log_time_prefix", log->time_prefix.load());
    d.Number("log_date_prefix", log->date_prefix.load());
    // Held to the end of the block, so only the log file name is read under it.
    platform::MutexLock lock(log->name_mutex);
    d.Text("log_file", log->file);
  }
  if (auto dcc = sessions::FindDcc(s)) {
    d.Text("dcc_own_nick", dcc->OwnNick());
    d.Text("dcc_peer_name", dcc->PeerName());
    d.Number("dcc_socket", dcc->socket_number.load());
    d.Number("dcc_secure", dcc->secure.load());
    d.Number("dcc_secure_handle", dcc->secure_handle.load());
    d.Number("dcc_linked", dcc->linked.load());
    d.Number("dcc_linked_window", dcc->linked_window.load());
    d.Number("dcc_file_server", dcc->file_server.load());
    d.Number("dcc_raw_mode", dcc->raw_mode.load());
  }
  d.Text("message_targets", MessageTargets(n));
}

// The string fields come from a table of pointers to members, read through s.Get in table order.
// Those marked secret show only "********" or "", telling whether they are set.
void SessionRecord(Dump& d, const ServerSession& s) {
  struct Field {
    const char* key;
    std::string ServerSession::*field;
    bool secret;
  };
  static const Field kFields[] = {
      {"list_entry_name", &ServerSession::list_entry_name, false},
      {"full_name", &ServerSession::full_name, false},
      {"quoted_local_host", &ServerSession::quoted_local_host, false},
      {"quoted_server_address", &ServerSession::quoted_server_address, false},
      {"user_name", &ServerSession::user_name, false},
      {"email", &ServerSession::email, false},
      {"nick", &ServerSession::nick, false},
      {"own_user_mode_text", &ServerSession::own_user_mode_text, false},
      {"password", &ServerSession::password, true},
      {"user_modes", &ServerSession::user_modes, false},
      {"perform", &ServerSession::perform, true},  // may hold identification passwords
      {"oper_name", &ServerSession::oper_name, false},
      {"oper_password", &ServerSession::oper_password, true},
      {"admin_oper_name", &ServerSession::admin_oper_name, false},
      {"admin_oper_password", &ServerSession::admin_oper_password, true},
      {"current_host", &ServerSession::current_host, false},
      {"address_as_entered", &ServerSession::address_as_entered, false},
      {"address_list", &ServerSession::address_list, false},
      {"seen_address", &ServerSession::seen_address, false},
      {"own_user_host", &ServerSession::own_user_host, false},
      {"last_invitation", &ServerSession::last_invitation, false},
      {"bind6_override", &ServerSession::bind6_override, false},
      {"notify6_override", &ServerSession::notify6_override, false},
      {"entered_host", &ServerSession::entered_host, false},
  };
  for (const Field& f : kFields) {
    const std::string v = s.Get(f.field);
    if (f.secret) d.Secret(f.key, v);
    else d.Text(f.key, v);
  }
  // The flags and counters follow as single atomic loads each.
  d.Number("reconnect", s.reconnect.load());
  d.Number("registered", s.registered.load());
  d.Number("ircx", s.ircx.load());
  d.Number("oper", s.oper.load());
  d.Number("admin_oper", s.admin_oper.load());
  d.Number("connection_method", s.connection_method.load());
  d.Number("secure_requested", s.secure_requested.load());
  d.Number("secure", s.secure.load());
  d.Number("secure_handle", s.secure_handle.load());
  d.Number("ipv6", s.ipv6.load());
  d.Number("connected", s.connected.load());
  d.Number("port", s.port.load());
  d.Number("show_numerics", s.show_numerics.load());
  d.Number("away", s.away.load());
  d.Number("startup_done", s.startup_done.load());
  d.Number("bind4_override", s.bind4_override.load());
  d.Number("notify4_override", s.notify4_override.load());
  d.Number("socket_number", s.socket_number.load());
  d.Number("connect_tick", s.connect_tick.load());
  d.Number("welcome_tick", s.welcome_tick.load());
  d.Number("receive_tick", s.receive_tick.load());
  d.Number("lag_ms", s.lag_ms.load());
  d.Number("failed_attempts", s.failed_attempts.load());
}

// A whole non-negative window number, or -1.
int WindowNumber(std::string_view text) {
  // At most six digits keeps the value below 1,000,000, so int cannot overflow. "12a", "-3" and ""
  // give -1, and "007" gives 7.
  if (text.empty() || text.size() > 6) return -1;
  int v = 0;
  for (char c : text) {
    if (!text::IsAsciiDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// Gives "" when the window has no slot, when the kind is unknown, or for "soptions" when the slot
// has no session; the caller reads "" as no such window. The kind is compared without case and
// lowercased in the heading.
std::string DebugDump(std::string_view what, int n) {
  auto& table = WindowTable::Get();
  auto slot = table.Slot(n);
  if (!slot) return {};
  Dump d;
  if (text::EqualsNoCase(what, "woptions")) {
    WindowRecord(d, *slot);
  } else if (text::EqualsNoCase(what, "wccoptions")) {
    WindowContents(d, *slot, n);
  } else if (text::EqualsNoCase(what, "soptions")) {
    auto session = slot->Session();
    if (!session) return {};
    SessionRecord(d, *session);
  } else {
    return {};
  }
  return Heading(text::LowerAscii(what), n) + d.Take();
}

int DebugCommand(std::string_view line, int server_window, int context_window) {
  // Lowercased before the checks, so "/debug WOptions" is accepted and the file name is always
  // lower case.
  const std::string what = text::LowerAscii(text::TokenAt(line, 1));
  if (what != "woptions" && what != "wccoptions" && what != "soptions")
    return ShowUsage("/debug", server_window, context_window);
  const auto& colours = config::Colours();
  const std::string number = text::TokenAt(line, 2);
  // Without a number the context window is dumped. A malformed number becomes -1 and is passed on
  // as is.
  const int n = number.empty() ? context_window : WindowNumber(number);
  const std::string dump = DebugDump(what, n);
  if (dump.empty()) {
    Report(context_window, server_window, "/debug " + what + ": no such window" +
                                              (what == "soptions" ? " with a server session" : ""),
           colours.error);
    return 1;
  }
  // For example, the "woptions" kind writes to woptions.dbg in the program directory.
  const std::string path = platform::SafeJoin(platform::ProgramDir(), what + ".dbg");
  // O_APPEND puts each dump after the last one, and O_NOFOLLOW makes the open fail when the final
  // path component is a symbolic link. O_NONBLOCK keeps the open from waiting on a FIFO, which the
  // S_ISREG check then turns down. A newly created file gets mode 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st{};
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A file at or over kMaxDebugFile bytes is left untouched and the user is told to remove it. The
  // size is checked before writing, so the last dump accepted may end past the limit.
  if (ok && st.st_size >= kMaxDebugFile) {
    ::close(fd);
    Report(context_window, server_window, "/debug: " + path + " is full; remove it to start afresh", colours.error);
    return 1;
  }
  // ok is already false after a failed open or for a non-regular file, so WriteAll is skipped. The
  // descriptor is closed whenever the open succeeded, including the non-regular case.
  ok = ok && platform::WriteAll(fd, dump);
  if (fd >= 0) ::close(fd);
  Report(context_window, server_window, ok ? "/debug: appended to " + path : "/debug: cannot write " + path,
         ok ? colours.info : colours.error);
  return 1;
}

}  // namespace vanta::commands
