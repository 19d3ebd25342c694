/*
 * Sends protocol lines to a server session and reports problems to the user. SendLine and
 * SendSplit build lines with ProtocolLine and check them against kMaxProtocolLine; both end in
 * SendLines, which walks the CR LF-separated text and hands each line to the flood-controlled send
 * path. SendSplit subtracts RelayRoom's prefix allowance before splitting. SendDccText writes
 * straight to a DCC chat window, framing secure text with a length. Report shows text in a window
 * or in a UI-thread message box, and the *OnUi helpers run their work synchronously on the
 * user-interface loop.
 */
#include "commands/outgoing.h"

#include "commands/command_text.h"
#include "commands/secure_text.h"
#include "config/format.h"
#include "core/frontend.h"
#include "output/show_text.h"
#include "platform/ui_loop.h"
#include "sessions/send_queue.h"
#include "sessions/talk_state.h"
#include "sessions/window_table.h"
#include "text/trim.h"

namespace vanta::commands {

using sessions::WindowTable;
using text::StripLineEnd;
using text::UpToNul;

namespace {

// The message carries the measured length and the protocol bound as its two numbers.
void TooLong(std::size_t length, int server, int report_window) {
  Report(report_window, server,
         config::Msg(1150, {static_cast<unsigned>(length), static_cast<unsigned>(kMaxProtocolLine)}),
         config::Colours().error);
}

}  // namespace

bool SendLines(int server, std::string_view lines, int report_window) {
  // Only a server window has a session here; any other kind of window yields none, and the result
  // is false without a report.
  auto session = WindowTable::Get().Kind(server) == sessions::kServerWindow ? WindowTable::Get().Session(server)
                                                                              : nullptr;
  if (!session) return false;
  if (!session->connected.load()) {
    Report(report_window, server, config::Msg(1171), config::Colours().error);
    return false;
  }
  bool any = false;
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    // Each piece keeps its own CR LF; a last piece without one is sent as it is.
    const std::size_t len = end == std::string_view::npos ? lines.size() : end + 2;
    const sessions::SendResult result = sessions::Send(server, lines.substr(0, len));
    if (result.status == sessions::SendStatus::kRefused) {
      // The number reported is the bytes still unsent, counting the line that was refused.
      Report(report_window, server, config::Msg(1154, {static_cast<unsigned>(lines.size())}),
             config::Colours().error);
      return any;
    }
    // Automatic output beyond its source's bound: the send path has told the server window once.
    if (result.status == sessions::SendStatus::kDropped) return any;
    // Any accepted line makes the result true, even if a later line is refused or dropped.
    any = any || result.accepted();
    lines.remove_prefix(len);
  }
  return any;
}

bool SendLine(int server, std::string_view body, int report_window) {
  std::string line = ProtocolLine(body);
  // The two bytes subtracted are the CR LF that ProtocolLine ends the line with, so only the body
  // is measured.
  if (line.size() - 2 > kMaxProtocolLine) {
    TooLong(line.size() - 2, server, report_window);
    return false;
  }
  return SendLines(server, line, report_window);
}

std::size_t RelayRoom(int server) {
  std::string nick, user_host;
  if (WindowTable::Get().Kind(server) == sessions::kServerWindow)
    if (auto s = WindowTable::Get().Session(server)) {
      nick = s->Get(&sessions::ServerSession::nick);
      user_host = s->Get(&sessions::ServerSession::own_user_host);
    }
  // Example: nick "ann" before the server has shown the user and host gives 1 + 3 + 1 + 75 + 1 =
  // 81 bytes.
  const std::size_t user_host_size = user_host.empty() ? kUnknownUserHost : user_host.size();
  return 1 + nick.size() + 1 + user_host_size + 1;
}

bool SendSplit(int server, std::string_view head, std::string_view text, std::string_view tail, int report_window) {
  const std::string h = ProtocolLine(head), t = ProtocolLine(tail), x = ProtocolLine(text);
  const std::string_view hv = StripLineEnd(h), tv = std::string_view(t).substr(0, t.size() - 2),
                         xv = std::string_view(x).substr(0, x.size() - 2);
  const std::size_t relay = RelayRoom(server);
  // The comparison keeps the unsigned subtraction from wrapping when the relay prefix alone would
  // fill a line; in that case no pieces are made.
  auto pieces = relay < kMaxProtocolLine ? SplitToFit(hv, xv, tv, kMaxProtocolLine - relay)
                                         : std::vector<std::string>();
  if (pieces.empty()) {
    TooLong(hv.size() + xv.size() + tv.size(), server, report_window);
    return false;
  }
  std::string lines;
  // Every piece is wrapped in the same head and tail and ended with CR LF, so SendLines sends them
  // as separate lines.
  for (auto& p : pieces) {
    lines.append(hv);
    lines += p;
    lines.append(tv);
    lines += "\r\n";
  }
  return SendLines(server, lines, report_window);
}

bool CanTalkIn(int window, int server) {
  switch (sessions::WindowTalkState(window)) {
    case sessions::TalkState::kDisconnected:
      Report(window, server, config::Msg(1171), config::Colours().error);
      return false;
    case sessions::TalkState::kNotJoined: {
      auto slot = WindowTable::Get().Slot(window);
      Report(window, server, config::Msg(1172, {slot ? slot->Name() : std::string()}), config::Colours().error);
      return false;
    }
    default:
      return true;
  }
}

long SendDccText(int m, std::string_view text) {
  auto slot = WindowTable::Get().Slot(m);
  if (!slot || slot->kind != sessions::kDccWindow) return 0;
  text = StripLineEnd(UpToNul(text));
  if (slot->secure_message.load()) {
    std::string key;
    {
      // The key is copied under the window's lock, so the lock is not held while encrypting or
      // sending.
      platform::MutexLock lock(slot->mutex);
      key = slot->secure_key;
    }
    std::string cipher = CipherEncrypt(text, key);
    if (cipher.size() > 0xFFFF) cipher.resize(0xFFFF);  // what the 16-bit length can carry
    std::string frame;
    // Example: 300 bytes of ciphertext give the length bytes 0x2C then 0x01.
    frame += static_cast<char>(cipher.size() & 0xFF);
    frame += static_cast<char>((cipher.size() >> 8) & 0xFF);
    frame += cipher;
    return sessions::SendToDcc(m, frame.data(), frame.size());
  }
  const std::string line = std::string(text) + "\r\n";
  return sessions::SendToDcc(m, line.data(), line.size());
}

void Report(int window, int fallback, std::string_view text, uint32_t colour) {
  if (sessions::Valid(window) || sessions::Valid(fallback)) {
    output::ShowText(window, text, fallback, colour);
    return;
  }
  std::string copy(StripLineEnd(text));
  // The copy is captured by reference, so the call must be finished by the time CallSync returns.
  platform::UiLoop::Get().CallSync([&] { core::Current().MessageBox(kProductName, copy); });
}

std::string OwnNickOf(int server) {
  if (WindowTable::Get().Kind(server) == sessions::kServerWindow)
    if (auto s = WindowTable::Get().Session(server)) {
      // An empty nick also falls back to "-Me-".
      std::string nick = s->Get(&sessions::ServerSession::nick);
      if (!nick.empty()) return nick;
    }
  return "-Me-";
}

std::optional<std::string> AskTextOnUi(std::string_view title, std::string_view prompt, std::string_view initial,
                                       bool password) {
  std::optional<std::string> answer;
  // The views are copied into owned strings before the lambda reads them on the user-interface
  // thread.
  const std::string t(title), p(prompt), i(initial);
  platform::UiLoop::Get().CallSync([&] { answer = core::Current().AskText(t, p, i, password); });
  return answer;
}

void ActivateOnUi(int n) {
  platform::UiLoop::Get().CallSync([n] { WindowTable::Get().Activate(n); });
}

}  // namespace vanta::commands
