#include "commands/execute_line.h"

#include <atomic>
#include <map>
#include <optional>

#include "commands/command_text.h"
#include "commands/macros.h"
#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "commands/secure_text.h"
#include "commands/settings.h"
#include "config/format.h"
#include "config/options.h"
#include "core/parsed_line.h"
#include "core/special_occasions.h"
#include "dispatch/dispatch_channels.h"
#include "dispatch/dispatcher.h"
#include "dispatch/numerics.h"
#include "output/appearance.h"
#include "output/settings.h"
#include "output/text_codes.h"
#include "output/show_text.h"
#include "platform/threads.h"
#include "sessions/attachments.h"
#include "sessions/dcc_window.h"
#include "sessions/hooks.h"
#include "sessions/protocol_text.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::commands {

using sessions::WindowTable;
using text::StripLineEnd;
using text::WithLineEnd;

namespace {

// The window the window-set commands made this thread's active window for the line it runs (-1:
// none, the user's active window counts).
thread_local int t_temporary_active = -1;

// An alias that keeps rewriting itself must not keep its thread busy for ever.
constexpr int kMaxAliasRounds = 100;

// The input lock: the flag is read by any thread without a lock; the password is under a leaf lock,
// released before the password prompt.
std::atomic<bool> g_locked{false};
platform::Mutex g_lock_mutex;
std::string g_lock_password VANTA_GUARDED_BY(g_lock_mutex);

// Whether the line this thread runs was typed by the user (LineOriginScope).
thread_local bool t_line_typed = false;

// The chain of script runs this thread's lines belong to (RunChainScope).
thread_local RunChain t_chain;

platform::Mutex g_targets_mutex;  // a leaf
// The message targets of a window: an attachment of its slot, gone with it.
struct MessageTargetList {
  std::string targets VANTA_GUARDED_BY(g_targets_mutex);  // empty: none
};

bool IsDccChat(int n) {
  auto slot = WindowTable::Get().Slot(n);
  return slot && slot->kind == sessions::kDccWindow && !slot->transfer;
}

// The echo of a line said: the text as it was sent, its escapes decoded already (the window text
// output decodes nothing, since it also shows what others send).
void Echo(int window, int fallback, int kind, std::string_view nick, std::string_view target, std::string_view text,
          uint32_t colour, int alignment) {
  core::ParsedLine rec;
  rec.kind = core::ParsedLine::kCommand;
  rec.command = "PRIVMSG";
  rec.prefix = std::string(nick);
  rec.nick = std::string(nick);
  rec.target = std::string(target);
  // What the user sent is in the codes that travel ("CommonCodes"): shown as received text is.
  if (output::HasReceivedCodes(text) && config::Cached(output::settings::kCommonCodes) == 1)
    output::ReceivedCodesToOwn(rec.parameters, text, config::Colours().text,
                               static_cast<uint32_t>(config::Cached(output::settings::kEditBackground)));
  else rec.parameters = std::string(text);
  std::string out;
  output::FormatAppearance(window, kind, out, rec, {}, {}, {}, {}, alignment);
  output::ShowText(window, out, fallback, colour, {.mention = output::Mention::kNone});  // the user's own line
}

}  // namespace

void ShowOwnMessage(int window, int server, std::string_view text) {
  auto slot = WindowTable::Get().Slot(window);
  if (!slot) return;
  const std::string nick = OwnNickOf(server);
  const bool channel = slot->kind == sessions::kChannelWindow;
  if (channel && dispatch::ChannelPlainText(window)) return;
  Echo(window, server, output::kAppearOwnMessage, nick, slot->Name(), text, config::Colours().text,
       channel ? output::AlignmentCount(nick, window) : 0);
}

void ShowOwnAction(int window, int server, std::string_view own_nick, std::string_view target, std::string_view text) {
  Echo(window, server, output::kAppearAction, own_nick, target, "\x01" "ACTION " + std::string(text),
       config::Colours().ok, 0);
}

bool ShowSentMessage(int server, std::string_view target, std::string_view text, bool action) {
  auto& table = WindowTable::Get();
  const int window = target.empty() ? -1 : table.FindByName(target, server);
  const int kind = table.Kind(window);
  if ((kind != sessions::kChannelWindow && kind != sessions::kQueryWindow) || table.OwningServer(window) != server)
    return false;
  if (action) ShowOwnAction(window, server, OwnNickOf(server), target, text);
  else ShowOwnMessage(window, server, text);
  return true;
}

bool AskToUnlock(int target) {
  if (!g_locked.load()) return true;
  auto answer = AskTextOnUi(kProductName, config::Msg(1152), "", true);
  if (!answer) return !g_locked.load();
  bool right = false;
  {
    platform::MutexLock lock(g_lock_mutex);
    // Unlocked meanwhile (another prompt, the program): nothing to compare.
    if (!g_locked.load()) return true;
    right = *answer == g_lock_password;
    if (right) {
      g_lock_password.clear();
      g_locked.store(false);
    }
  }
  if (right) {
    Report(target, -1, config::Msg(329), config::Colours().info);
    return true;
  }
  Report(target, -1, config::Msg(330), config::Colours().error);
  return false;
}

namespace {

void SayInServerContext(std::string_view text, int server, int target) {
  auto slot = WindowTable::Get().Slot(target);
  if (!slot) return;
  // Text that cannot reach anyone is not echoed as if it had: the window says why instead.
  if ((slot->kind == sessions::kChannelWindow || slot->kind == sessions::kQueryWindow) && !CanTalkIn(target, server))
    return;
  const std::string prefix = config::Cached(settings::kPrefix);
  switch (slot->kind) {
    case sessions::kServerWindow:
      SendLine(server, text, target);
      break;
    case sessions::kChannelWindow: {
      const std::string channel = slot->Name();
      const std::string nick = OwnNickOf(server);
      const std::string targets = MessageTargets(target);
      std::string head = "PRIVMSG " + channel;
      if (!targets.empty()) head += " " + targets;
      head += " :" + prefix;
      // Shown as said only when it goes out: a refusal has been reported instead. A channel in
      // plain-text mode shows lines unformatted, its own included: no echo. The flag is the one
      // incoming lines are shown by, so both sides of the talk look alike.
      if (SendSplit(server, head, text, "", target) && !dispatch::ChannelPlainText(target))
        Echo(target, server, output::kAppearOwnMessage, nick, channel, text, config::Colours().text,
             output::AlignmentCount(nick, target));
      break;
    }
    case sessions::kQueryWindow: {
      const std::string nick = slot->Name();
      const bool marker = text.substr(0, kSecureMessageMarker.size()) == kSecureMessageMarker;
      if (slot->secure_message.load() && text.find_first_of("\r\n\x01") == std::string_view::npos) {
        std::string key;
        {
          platform::MutexLock lock(slot->mutex);
          key = slot->secure_key;
        }
        // A cut ciphertext cannot be read: a long text becomes several messages, each enciphered on
        // its own. The cipher text is twice as long as the text. Shown as said only when it goes out.
        const std::string head = "PRIVMSG " + sessions::CleanProtocolText(nick) + " :";
        const std::size_t relay = RelayRoom(server);
        const std::size_t room =
            head.size() + relay < kMaxProtocolLine ? (kMaxProtocolLine - head.size() - relay) / 2 : 0;
        const auto pieces = SplitToFit("", text, "", room);
        bool sent = false;
        if (pieces.empty()) SendLine(server, head + EncryptQueryText(text, key), target);  // refused as too long
        for (const std::string& piece : pieces) {
          if (!SendLine(server, head + EncryptQueryText(piece, key), target)) break;
          sent = true;
        }
        if (sent && !marker)
          Echo(target, server, output::kAppearSecureOwn, OwnNickOf(server), nick, text, config::Colours().text, 0);
      } else {
        // A key offer must start with its marker: no prefix in front of it.
        if (SendSplit(server, "PRIVMSG " + nick + " :" + (marker ? std::string() : prefix), text, "", target) &&
            !marker)
          Echo(target, server, output::kAppearOwnMessage, OwnNickOf(server), nick, text, config::Colours().text, 0);
      }
      break;
    }
    default:
      break;
  }
}

void SayInDccChat(std::string_view text, int target) {
  auto slot = WindowTable::Get().Slot(target);
  if (!slot || slot->kind != sessions::kDccWindow) return;
  std::string own;
  own = sessions::DccOf(*slot)->OwnNick();
  if (own.empty()) own = "-Me-";
  const bool secure = slot->secure_message.load();
  if (secure) {
    SendDccText(target, text);
  } else {
    const std::string bracketed = "<" + own + "> " + std::string(text) + "\r\n";
    bool relayed = false;
    auto& table = WindowTable::Get();
    for (int m = 0; m < table.Count(); ++m) {
      if (m == target || !IsDccChat(m) || !table.Valid(m)) continue;
      auto other = table.Slot(m);
      if (!other || other->secure_message.load()) continue;
      auto dcc = sessions::FindDcc(*other);
      if (!dcc || !dcc->linked.load() || dcc->file_server.load()) continue;
      if (sessions::SendToDcc(m, bracketed.data(), bracketed.size()) > 0) relayed = true;
    }
    SendDccText(target, relayed ? std::string_view(bracketed) : text);
  }
  if (text.substr(0, kSecureDccMarker.size()) != kSecureDccMarker)
    Echo(target, -1, secure ? output::kAppearSecureOwn : output::kAppearOwnMessage, own, slot->Name(), text, 0, 0);
}

// A raw "PRIVMSG target :text" line the user sent shows in the target's window as "/msg" does: an
// action as an action, other CTCP requests not at all.
void ShowRawMessage(std::string_view body, int server) {
  if (!text::StartsWithNoCase(body, "PRIVMSG ")) return;
  const std::string target = text::TokenAt(body, 1);
  std::string said = text::RestFrom(body, 2);
  if (said.empty()) return;
  said = said[0] == ':' ? said.substr(1) : text::TokenAt(body, 2);
  constexpr std::string_view kAction = "\x01" "ACTION ";
  if (said.size() > kAction.size() && said.compare(0, kAction.size(), kAction) == 0 && said.back() == '\x01') {
    ShowSentMessage(server, target, said.substr(kAction.size(), said.size() - kAction.size() - 1), true);
    return;
  }
  if (!said.empty() && said[0] == '\x01') return;
  ShowSentMessage(server, target, said, false);
}

// A slash line no command and no alias took goes to the server without its slash, decoded as the
// commands' lines are.
void SendRawSlashLine(std::string_view line, int server) {
  const std::string body = DecodeLine(StripLineEnd(line.substr(1)));
  if (!body.empty() && SendLine(server, body, server)) ShowRawMessage(body, server);
}

// The alias step: expands aliases until none applies; what is still a slash line goes to the
// server raw (or, from a DCC chat, runs in the server window the chat was started from).
void AliasStep(std::string line, int server, int target) {
  line = WithLineEnd(line);
  const bool dcc = IsDccChat(target);
  const AliasExpanders& expanders = Aliases();
  if (!expanders.empty()) {
    const std::string typed(StripLineEnd(line));
    int round = 0;
    while (round < kMaxAliasRounds && expanders.CallUntilTrue(line, dcc ? -1 : server)) ++round;
    if (round == kMaxAliasRounds) {
      // Still expanding: an alias that names itself (directly or through others) again.
      Report(target, -1,
             "Alias expansion stopped after " + std::to_string(kMaxAliasRounds) + " rounds: " +
                 std::string(typed.substr(0, typed.find(' '))) + " keeps naming an alias",
             config::Colours().error);
      // What the last round left is one more use of the alias, not a line for the server.
      return;
    }
  }
  if (line.empty() || line[0] != '/') return;
  if (dcc) {
    auto slot = WindowTable::Get().Slot(target);
    const int from = slot ? slot->dcc_started_from.load() : -1;
    if (WindowTable::Get().Kind(from) == sessions::kServerWindow) ExecuteLine(line, from, from);
    return;
  }
  SendRawSlashLine(line, server);
}

}  // namespace

AliasExpanders& Aliases() {
  static AliasExpanders expanders;
  return expanders;
}

CommandHooks& GetCommandHooks() {
  static CommandHooks hooks;
  return hooks;
}

bool SetInputLock(bool on, std::string_view password) {
  if (password.size() > kMaxLockPassword) return false;
  platform::MutexLock lock(g_lock_mutex);
  g_lock_password.assign(on ? password : std::string_view());
  g_locked.store(on);
  return true;
}

bool InputLocked() { return g_locked.load(); }

bool LineTypedByUser() { return t_line_typed; }

LineOriginScope::LineOriginScope(bool typed) : saved_(t_line_typed) { t_line_typed = typed; }
LineOriginScope::~LineOriginScope() { t_line_typed = saved_; }

RunChain CurrentRunChain() { return t_chain; }

RunChainScope::RunChainScope(RunChain chain) : saved_(t_chain) { t_chain = chain; }
RunChainScope::~RunChainScope() { t_chain = saved_; }

std::string MessageTargets(int window) {
  auto slot = WindowTable::Get().Slot(window);
  if (!slot) return {};
  auto list = sessions::FindAttachment<MessageTargetList>(*slot);
  if (!list) return {};
  platform::MutexLock lock(g_targets_mutex);
  return list->targets;
}

void SetMessageTargets(int window, std::string_view targets) {
  auto slot = WindowTable::Get().Slot(window);
  if (!slot) return;
  auto list = targets.empty() ? sessions::FindAttachment<MessageTargetList>(*slot)
                              : sessions::Attachment<MessageTargetList>(*slot);
  if (!list) return;
  platform::MutexLock lock(g_targets_mutex);
  list->targets.assign(targets);
}

int ActiveWindowHere() {
  return t_temporary_active >= 0 ? t_temporary_active : WindowTable::Get().Active();
}

void RunAsActiveWindow(int window, const std::function<void()>& fn) {
  struct Restore {
    int saved = t_temporary_active;
    ~Restore() { t_temporary_active = saved; }
  } restore;
  t_temporary_active = window;
  WithContextWindow(window, fn);
}

std::vector<std::string> SplitInput(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!current.empty()) lines.push_back(current + "\r\n");
      current.clear();
    } else if (c != '\0') {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current + "\r\n");
  return lines;
}

void ExecuteLine(std::string_view line, int server_window, int target_window, LineOptions options) {
  // A NUL ends the line, as it ends every text handed around as a C string.
  line = text::UpToNul(line);
  if (line.empty()) return;
  auto& table = WindowTable::Get();
  const int target = target_window == -1 ? ActiveWindowHere() : target_window;
  const LineOriginScope origin(options.typed_by_user);
  // A line the user typed starts a chain of its own, even when it is typed while a script of the
  // user-interface thread sleeps.
  std::optional<RunChainScope> fresh_chain;
  if (options.typed_by_user) fresh_chain.emplace(RunChain{});
  // What the user typed, and what it runs, is the user's own voice: it goes ahead of automatic output.
  std::optional<sessions::SendOriginScope> users_voice;
  if (options.typed_by_user) users_voice.emplace(sessions::SendOrigin{.user = true, .source = {}});

  if (g_locked.load()) {
    if (!AskToUnlock(target)) return;
    // "/locking" typed to unlock has done its work with the password: it does not go on to ask for
    // a new one.
    if (!options.as_text && MatchCommand(line) == "/locking" && text::RestFrom(WithLineEnd(line), 1).empty()) return;
  }

  if (target != -1 && table.Kind(server_window) == sessions::kServerWindow) {
    auto session = table.Session(server_window);
    if (session && session->away.load() && config::Cached(settings::kKeyPressAway) != 0) {
      // Back from away: said once, not before every later line too.
      session->away.store(0);
      sessions::Send(server_window, "AWAY\r\n");
    }
  }

  if (target != -1 && options.run_on_input) {
    const std::string copy = WithLineEnd(line);
    if (core::RaiseSpecial("OnInput", server_window, copy, target) == core::SpecialLock::kLocked) return;
  }

  if (!options.as_text) {
    const int handled = RunCommand(line, server_window);
    if (handled == 1) return;
  }

  if (line[0] != '/' || options.as_text) {
    if (!table.Valid(target)) return;
    // Said as it is sent: decoded once, here, as a command line is by the interpreter.
    const std::string text = DecodeLine(StripLineEnd(line));
    if (text.empty()) return;
    if (server_window != -1) SayInServerContext(text, server_window, target);
    else SayInDccChat(text, target);
    return;
  }

  // A slash line that names no alias goes to the server from here, in order with the lines around it
  // (a script's "/MODE" before its "/kick"); only an alias's script runs on a thread of its own.
  const auto& names_alias = GetCommandHooks().names_alias;
  if (names_alias && !IsDccChat(target) && !names_alias(line)) {
    SendRawSlashLine(line, server_window);
    return;
  }

  std::string copy(line);
  // The alias step's scripts see the active window this line runs with, and belong to the chain of
  // the script that runs it.
  const int active_here = t_temporary_active;
  const RunChain chain = t_chain;
  sessions::SendOrigin send_origin = sessions::CurrentSendOrigin();
  auto thread = platform::StartThread("AliasFormatInput", platform::kScriptStack,
                                      [copy, server_window, target, active_here, chain, send_origin] {
                                        t_temporary_active = active_here;
                                        t_chain = chain;
                                        const sessions::SendOriginScope origin(send_origin);
                                        AliasStep(copy, server_window, target);
                                      });
  if (!thread) AliasStep(std::move(copy), server_window, target);
}

void TypeInput(int window, std::string_view text, bool say_literally) {
  auto& table = WindowTable::Get();
  int server = -1;
  if (table.Valid(window)) {
    table.Activate(window);
    server = IsDccChat(window) ? -1 : table.OwningServer(window);
  } else {
    for (int n = 0; n < table.Count() && server < 0; ++n)
      if (table.Kind(n) == sessions::kServerWindow) server = n;
  }
  for (const std::string& line : SplitInput(text)) {
    RecordTypedLine(window, StripLineEnd(line));
    ExecuteLine(line, server, -1, {.run_on_input = true, .as_text = say_literally, .typed_by_user = true});
  }
}

void ExecuteCommandLine(std::string_view line) {
  auto& table = WindowTable::Get();
  int server = table.OwningServer(table.Active());
  for (int n = 0; n < table.Count() && server < 0; ++n)
    if (table.Kind(n) == sessions::kServerWindow) server = n;
  ExecuteLine(WithLineEnd(line), server, -1);
}

void InstallCommandHooks() {
  // The wall notices, "/reset" and "/target" with "*" go by the channel's nick list as the server
  // line dispatcher keeps it.
  GetCommandHooks().channel_members = [](int channel_window) { return dispatch::NickListEntries(channel_window); };
  // Secure queries: the dispatcher deciphers what the partner sends with this side's cipher.
  dispatch::GetDispatcherHooks().cipher = [](std::string_view key, std::string_view data,
                                             bool decrypt) -> std::optional<std::string> {
    return decrypt ? CipherDecrypt(data, key) : CipherEncrypt(data, key);
  };
  sessions::GetHooks().execute_line = [](int window, std::string_view line) {
    auto& table = WindowTable::Get();
    const int server = IsDccChat(window) ? -1 : table.OwningServer(window);
    const std::string copy = WithLineEnd(line);
    WithContextWindow(window, [&] { ExecuteLine(copy, server, window); });
  };
}

}  // namespace vanta::commands
