#include "script/identifiers.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "config/file_set.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "script/context.h"
#include "script/state.h"
#include "script/value.h"
#include "text/ascii.h"

namespace vanta::script {

namespace {

// What a value is made of: numbers go in as they are; texts from the run's argument string are
// escaped already; other texts (window names, paths) are escaped on the way in, so nothing in them
// can become a call, a reference, another identifier or the end of a quoted string.
enum class Form : uint8_t { kNumber, kText, kArgumentText };

struct Value {
  Form form;
  std::string text;
};

// The state one line's identifiers share: the clock is read once, on the first clock identifier.
struct LineState {
  ScriptContext& ctx;
  std::optional<platform::LocalTime> now;
  const std::tm& Tm() {
    if (!now) now = platform::Local();
    return now->tm;
  }
};

using Getter = std::optional<Value> (*)(LineState&);

std::optional<Value> Number(long long n) { return Value{Form::kNumber, std::to_string(n)}; }
std::optional<Value> Text(std::string s) { return Value{Form::kText, std::move(s)}; }
std::optional<Value> TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return Value{Form::kNumber, buf};
}

// Word 0 of the argument string (the prefix of an event's line, the alias's name), its ":" removed.
// A user function has no argument string: nothing.
std::string_view WordZero(const ScriptContext& ctx) {
  if (ctx.call_depth > 0) return {};
  std::string_view w = ctx.arguments;
  w = w.substr(0, w.find(' '));
  if (!w.empty() && w[0] == ':') w.remove_prefix(1);
  return w;
}

std::optional<Value> Nick(LineState& s) {
  const std::string_view w = WordZero(s.ctx);
  return Value{Form::kArgumentText, std::string(w.substr(0, w.find_first_of("!@")))};
}
std::optional<Value> Ident(LineState& s) {
  const std::string_view w = WordZero(s.ctx);
  const std::size_t bang = w.find('!'), at = w.find('@');
  if (bang == std::string_view::npos || (at != std::string_view::npos && at < bang)) return Value{Form::kArgumentText, ""};
  const std::size_t end = at == std::string_view::npos ? w.size() : at;
  return Value{Form::kArgumentText, std::string(w.substr(bang + 1, end - bang - 1))};
}
std::optional<Value> Address(LineState& s) {
  const std::string_view w = WordZero(s.ctx);
  const std::size_t at = w.find('@');
  return Value{Form::kArgumentText, at == std::string_view::npos ? "" : std::string(w.substr(at + 1))};
}
// A user function has no channel window: nothing.
std::optional<Value> Channel(LineState& s) {
  Host& host = s.ctx.host();
  if (s.ctx.call_depth > 0) return Text("");
  return Text(host.Valid(s.ctx.channel_window) ? host.Name(s.ctx.channel_window) : std::string());
}
std::optional<Value> Server(LineState& s) { return Text(s.ctx.host().Name(s.ctx.window)); }
std::optional<Value> ServerNumber(LineState& s) { return Number(s.ctx.window); }
std::optional<Value> ActiveWindow(LineState& s) { return Number(s.ctx.host().Active()); }
std::optional<Value> Overload(LineState&) { return Number(RunsInProgress()); }
std::optional<Value> Build(LineState&) { return Number(11); }
std::optional<Value> Version(LineState&) { return Number(6); }
std::optional<Value> PrefIni(LineState& s) {
  std::string out;
  for (char c : platform::ResolvePath(s.ctx.host().ProgramDir() + "/" + config::PrefIni())) {
    if (c == '\\' || c == '!') out += "\\\\";
    else out += c;
  }
  return Text(out);
}
std::optional<Value> LocalHost(LineState&) {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return Text("");
  return Text(name);
}
std::optional<Value> File(LineState& s) { return Text(s.ctx.extra); }
std::optional<Value> Name(LineState& s) {
  std::string_view e = s.ctx.extra;
  const std::size_t sep = e.find_last_of("/\\");
  if (sep != std::string_view::npos) e = e.substr(sep + 1);
  if (!e.empty()) e.remove_prefix(1);  // the kind letter
  return Text(std::string(e.substr(0, e.find('.'))));
}
std::optional<Value> CrLf(LineState&) { return Text("\r\n"); }
std::optional<Value> Dir(LineState& s) { return Text(s.ctx.host().ProgramDir()); }
std::optional<Value> Year(LineState& s) { return Number(s.Tm().tm_year + 1900); }
std::optional<Value> Month(LineState& s) { return TwoDigits(s.Tm().tm_mon + 1); }
std::optional<Value> Day(LineState& s) { return TwoDigits(s.Tm().tm_mday); }
std::optional<Value> Hour(LineState& s) { return TwoDigits(s.Tm().tm_hour); }
std::optional<Value> Minute(LineState& s) { return TwoDigits(s.Tm().tm_min); }
std::optional<Value> Second(LineState& s) { return TwoDigits(s.Tm().tm_sec); }
std::optional<Value> Millisecond(LineState& s) {
  s.Tm();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", s.now->millis);
  return Value{Form::kNumber, buf};
}
std::optional<Value> Zero(LineState&) { return Number(0); }
// Failures caught by the crash handler and survived, in all and on the user-interface thread: on
// Linux a fault is not survived (the handler writes the crash report, platform/crash_report.h, and
// the process dies of the signal), so there are none.
std::optional<Value> CaughtFailures(LineState&) { return Number(0); }
std::optional<Value> Foreground(LineState& s) {
  const std::optional<bool> foreground = s.ctx.host().InForeground();
  return foreground ? std::optional<Value>(Number(*foreground ? 1 : 0)) : std::nullopt;
}
std::optional<Value> WindowCount(LineState& s) {
  const int n = s.ctx.host().WindowCount();
  return n < 0 ? std::nullopt : Number(n);
}
// Windows of a kind whose owning server window is the script's window.
std::optional<Value> CountOwned(LineState& s, int kind) {
  Host& host = s.ctx.host();
  const int n = host.WindowCount();
  if (n < 0) return std::nullopt;
  int count = 0;
  for (int w = 0; w < n; ++w)
    if (host.Kind(w) == kind && host.OwningServer(w) == s.ctx.window) ++count;
  return Number(count);
}
std::optional<Value> Channels(LineState& s) { return CountOwned(s, 2); }
std::optional<Value> Queries(LineState& s) { return CountOwned(s, 3); }
std::optional<Value> SessionValue(LineState& s, Host::SessionText which) {
  Host& host = s.ctx.host();
  auto v = host.Session(host.AssociatedServer(s.ctx.window), which);
  if (!v) return std::nullopt;
  return Text(std::move(*v));
}
std::optional<Value> OwnNick(LineState& s) { return SessionValue(s, Host::SessionText::kOwnNick); }
std::optional<Value> UserModes(LineState& s) { return SessionValue(s, Host::SessionText::kUserModes); }
std::optional<Value> SeenAddress(LineState& s) { return SessionValue(s, Host::SessionText::kSeenAddress); }
std::optional<Value> Mail(LineState& s) { return SessionValue(s, Host::SessionText::kMail); }
std::optional<Value> ConnectedHost(LineState& s) { return SessionValue(s, Host::SessionText::kConnectedHost); }
std::optional<Value> Remain(LineState& s) {
  auto v = SessionValue(s, Host::SessionText::kQueuedBytes);
  if (v) v->form = Form::kNumber;
  return v;
}
std::optional<Value> Address4(LineState& s) { return SessionValue(s, Host::SessionText::kAddress4); }
std::optional<Value> NotifyAddress4(LineState& s) { return SessionValue(s, Host::SessionText::kNotifyAddress4); }
std::optional<Value> Address6(LineState& s) { return SessionValue(s, Host::SessionText::kAddress6); }
std::optional<Value> NotifyAddress6(LineState& s) { return SessionValue(s, Host::SessionText::kNotifyAddress6); }
// The nick list selection the front end keeps: in a channel window its first selected nick ("" when
// none is selected, and from front ends without a selection), in a query or DCC window the window's
// name, in a server window the server as entered (its name); left as written without a valid window.
std::optional<Value> SelectedNick(LineState& s, bool deselect) {
  Host& host = s.ctx.host();
  const int w = s.ctx.window;
  if (!host.Valid(w)) return std::nullopt;
  if (host.Kind(w) == 2) return Text(host.SelectedNick(w, deselect).value_or(std::string()));
  // A server window takes the server's own name once registered: the address as entered is the
  // host the session connected to.
  if (host.Kind(w) == 1)
    if (auto entered = host.Session(w, Host::SessionText::kConnectedHost); entered && !entered->empty())
      return Text(std::move(*entered));
  return Text(host.Name(w));
}
std::optional<Value> FirstSelectedNick(LineState& s) { return SelectedNick(s, false); }
std::optional<Value> TakeSelectedNick(LineState& s) { return SelectedNick(s, true); }
std::optional<Value> OwnIdent(LineState& s) { return SessionValue(s, Host::SessionText::kOwnIdent); }

struct Identifier {
  std::string_view name;  // with its "$"
  bool needs_window;
  Getter get;
};

// The order matters: each is tried as a prefix, so "$me" takes the start of "$message" and "$server"
// comes after "$servernumber" and "$serveraddr".
constexpr Identifier kIdentifiers[] = {
    {"$totalwindowsactive", true, WindowCount},
    {"$activatedwindow", true, ActiveWindow},
    {"$apparative", true, Foreground},
    {"$totalchannels", true, Channels},
    {"$totalqueries", true, Queries},
    {"$overload", false, Overload},
    {"$remain", true, Remain},
    {"$build", false, Build},
    {"$version", false, Version},
    {"$prefini", false, PrefIni},
    {"$crashnum", false, CaughtFailures},
    {"$mcrashnum", false, CaughtFailures},
    {"$usermode", true, UserModes},
    {"$me", true, OwnNick},
    {"$mynick", true, OwnNick},
    {"$myident", true, OwnIdent},
    {"$mydomain", true, SeenAddress},
    {"$myip6", false, Address6},
    {"$mynotifyip6", false, NotifyAddress6},
    {"$myip", false, Address4},
    {"$mynotifyip", false, NotifyAddress4},
    {"$mymail", true, Mail},
    {"$mylocalhost", false, LocalHost},
    {"$servernumber", false, ServerNumber},
    {"$serveraddr", true, ConnectedHost},
    {"$server", true, Server},
    {"$channel", true, Channel},
    {"$nick", false, Nick},
    {"$snick", false, FirstSelectedNick},
    {"$ssnick", false, TakeSelectedNick},
    {"$ident", false, Ident},
    {"$IP", false, Address},
    {"$file", true, File},
    {"$name", true, Name},
    {"$CRLF", true, CrLf},
    {"$dir", false, Dir},
    {"$year", false, Year},
    {"$month", false, Month},
    {"$day", false, Day},
    {"$hour", false, Hour},
    {"$_hour", false, Hour},
    {"$minute", false, Minute},
    {"$second", false, Second},
    {"$msecond", false, Millisecond},
    {"$argc", false, Zero},
};

void Append(std::string& out, const Value& v, bool command_line) {
  if (v.form == Form::kNumber) {
    out += v.text;
    return;
  }
  if (!command_line) out += '"';
  if (v.form == Form::kArgumentText) out += v.text;
  else if (command_line && v.text == "\r\n") out += v.text;  // $CRLF ends a command line's line as it stands
  else AppendEscapedValue(out, v.text);
  if (!command_line) out += '"';
}

}  // namespace

void SubstituteIdentifiers(ScriptContext& ctx, std::string& line) {
  if (line.find('$') == std::string::npos) return;
  // Command lines take their values bare, and so does a command line a RETURN gives back.
  bool command_line = !line.empty() && (line[0] == '/' || line[0] == '\\');
  if (!command_line && text::StartsWithNoCase(line, "RETURN ")) {
    const std::size_t value = line.find_first_not_of(' ', 7);
    command_line = value != std::string::npos && (line[value] == '/' || line[value] == '\\');
  }
  const bool no_window = ctx.separate_server;
  LineState state{ctx, std::nullopt};
  std::string out;
  out.reserve(line.size() + 32);
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '$') {
      out += line[i++];
      continue;
    }
    bool matched = false;
    for (const Identifier& id : kIdentifiers) {
      if (!text::StartsWithNoCase(std::string_view(line).substr(i), id.name)) continue;
      std::optional<Value> v = no_window && id.needs_window ? std::nullopt : id.get(state);
      if (v) Append(out, *v, command_line);
      else out.append(line, i, id.name.size());
      i += id.name.size();
      matched = true;
      break;
    }
    if (!matched) out += line[i++];
  }
  line = std::move(out);
}

}  // namespace vanta::script
