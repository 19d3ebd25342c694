/*
 * Starts secure transport on a server session's connected socket and handles certificates the
 * trust list refuses. StartServerTls checks the peer against the host's trust-list entry; on
 * failure it closes the socket and keeps the refused certificate in the session under its mutex,
 * and the terminal front end may ask the user at once. TrustRefusedCertificate, called from that
 * question or from a command, stores the kept certificate and reconnects the window through
 * ConnectWhenIdle, which waits by window timer on the user-interface thread until the previous
 * connection thread has ended.
 */
#include "sessions/server_tls.h"

#include <memory>
#include <mutex>

#include "config/file_set.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "core/display_port.h"
#include "core/frontend.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/certificate_trust.h"
#include "sessions/connection.h"
#include "sessions/error_echo.h"
#include "sessions/secure_transport.h"
#include "sessions/server_session.h"
#include "sessions/settings.h"
#include "sessions/window_table.h"

namespace vanta::sessions {

namespace net = platform::net;

namespace {

// Catalogue messages of secure server connections.
constexpr int kMsgFailed = 1190, kMsgUntrusted = 1191, kMsgChanged = 1192, kMsgAcceptedByChoice = 1193,
              kMsgPinnedNow = 1194, kMsgTrusted = 1195, kMsgNothingRefused = 1196, kMsgNotThatOne = 1197,
              kMsgAsk = 1198, kMsgCannotStore = 1199;

// Window timer that waits for a connection attempt still under way to end before /sslaccept
// connects again.
constexpr int kTrustRetryTimer = 190;
constexpr uint32_t kTrustRetryMs = 200;
// 300 tries of 200 ms give 60 seconds of waiting before the retry is dropped.
constexpr int kTrustRetryTries = 300;  // one minute: longer than any attempt takes to give up

void Show(int n, std::string_view text, uint32_t colour) { core::ShowLine(n, text, colour); }

void SetDisconnected(int n) {
  auto slot = WindowTable::Get().Slot(n);
  if (!slot || core::Headless()) return;
  core::WindowInfo info = slot->Info(n);
  platform::UiLoop::Get().Post(
      [info] { core::Current().SetConnectionState(info, core::ConnectionState::Disconnected); });
}

// The terminal front end asks at once whether to trust the refused certificate: once per
// certificate and window (retries refuse the same certificate again), one question at a time.
void OfferTrust(int n, ServerSession& s, const std::string& host, const std::string& reason,
                const std::string& fingerprint) {
  auto slot = WindowTable::Get().Slot(n);
  auto session = slot ? slot->Session() : nullptr;
  // Asks only when the window still holds this very session; exchange(1) lets one question be open
  // at a time and leaves the flag set if one already is.
  if (!session || session.get() != &s || s.trust_prompt_open.exchange(1)) return;
  {
    platform::MutexLock lock(s.mutex);
    s.refused_certificate.offered = true;
  }
  // The window is tracked by id because its number is looked up again after the question, which
  // may take long; if the window is no longer found, nothing is trusted.
  const uint64_t id = slot->id;
  std::string text = config::Msg(kMsgAsk, {host, reason, fingerprint});
  platform::UiLoop::Get().Post([id, session, text = std::move(text), fingerprint] {
    auto& table = WindowTable::Get();
    int now = table.FindById(id);
    bool yes = false;
    if (auto w = table.Slot(now)) yes = core::Current().AskTrustCertificate(w->Info(now), text);
    session->trust_prompt_open.store(0);
    now = table.FindById(id);
    if (yes && now >= 0) TrustRefusedCertificate(now, fingerprint);
  });
}

// Connects server window `id` to host:port as soon as its connection thread has ended, unless an
// attempt got through meanwhile. Runs on the user-interface thread.
void ConnectWhenIdle(uint64_t id, std::string host, uint16_t port, int tries_left) {
  auto& table = WindowTable::Get();
  const int n = table.FindById(id);
  auto slot = table.Slot(n);
  auto s = slot ? slot->Session() : nullptr;
  if (!s || slot->closing.load() || s->connected.load()) return;
  bool running;
  {
    platform::MutexLock lock(slot->mutex);
    running = slot->connection_thread && !slot->connection_thread->finished();
  }
  if (!running) {
    StartConnection(n, host, port);
    return;
  }
  // Out of tries: the reconnect is dropped without a message.
  if (tries_left <= 0) return;
  auto& loop = platform::UiLoop::Get();
  loop.SetTimer(id, kTrustRetryTimer, kTrustRetryMs, [id, host = std::move(host), port, tries_left] {
    // The timer is killed at once so it fires a single time; the next wait, if any, sets it again
    // with one try fewer.
    platform::UiLoop::Get().KillTimer(id, kTrustRetryTimer);
    ConnectWhenIdle(id, host, port, tries_left - 1);
  });
}

}  // namespace

bool StartServerTls(int n, ServerSession& s, const std::string& host, uint16_t port) {
  const auto& colours = config::Colours();
  s.secure.store(1);
  // A handle already set returns true at once; `secure` is set before that check either way.
  if (s.secure_handle.load() != 0) return true;
  // A failed start leaves nothing behind that could carry text in clear.
  auto fail = [&] {
    s.secure.store(0);
    if (auto old = s.ExchangeSocket(nullptr)) old->Close();
    s.connected.store(0);
    SetDisconnected(n);
    net::SetLastError(0);
    return false;
  };
  if (!tls::LibraryAvailable()) {
    ShowConnectionError(n, config::Msg(kMsgFailed, {host, "the secure transport library is not available"}), colours.error);
    std::string help = platform::ResolvePath("HELP/SSL.HTM");
    platform::UiLoop::Get().Post([help] { core::Current().OpenDocument(help); });
    return fail();
  }
  const TrustedCertificate trusted = TrustedCertificateFor(host);
  // The older trust-list form names the host alone: whatever it shows now is accepted this once and
  // written in below.
  const bool by_name_only = trusted.listed && trusted.fingerprint.empty();
  auto sock = s.Socket();
  tls::ClientStart r;
  if (sock) {
    r = tls::StartClient(sock->fd(), config::Read(settings::kUseSsl3), host, trusted.fingerprint,
                         by_name_only);
  } else {
    r.reason = "the connection was closed";
  }
  if (r.handle == 0) {
    ShowConnectionError(n, config::Msg(kMsgFailed, {host, r.reason}), colours.error);
    // Only certificate refusals with a known fingerprint are kept; other failures just close the
    // connection.
    if ((r.check == tls::PeerCheck::kUntrusted || r.check == tls::PeerCheck::kChanged) && !r.fingerprint.empty()) {
      bool asked_before;
      {
        platform::MutexLock lock(s.mutex);
        auto& refused = s.refused_certificate;
        // `offered` survives only for the same host and fingerprint, so a new or different
        // certificate is asked about again.
        asked_before = refused.offered && refused.host == host && refused.fingerprint == r.fingerprint;
        refused = {host, port, r.fingerprint, refused.offered && asked_before};
      }
      if (r.check == tls::PeerCheck::kUntrusted) {
        ShowConnectionError(n, config::Msg(kMsgUntrusted, {host, r.fingerprint, host}), colours.error);
        // A changed certificate is reported with its old and new fingerprints but is never offered
        // for trust here.
        if (!asked_before) OfferTrust(n, s, host, r.reason, r.fingerprint);
      } else {
        ShowConnectionError(n, config::Msg(kMsgChanged, {host, trusted.fingerprint, r.fingerprint}), colours.error);
      }
    }
    return fail();
  }
  s.secure_handle.store(r.handle);
  {
    platform::MutexLock lock(s.mutex);
    // A successful start forgets any earlier refusal, so a later trust command finds nothing to
    // accept.
    s.refused_certificate = {};
  }
  if (r.check == tls::PeerCheck::kAccepted) {
    // Only the name-only trust form is upgraded to the fingerprint just shown, and the message
    // appears only when storing it succeeded.
    if (by_name_only && TrustCertificate(host, r.fingerprint))
      Show(n, config::Msg(kMsgPinnedNow, {host, r.fingerprint}), colours.info);
    Show(n, config::Msg(kMsgAcceptedByChoice, {host, r.reason, r.fingerprint}), colours.info);
  }
  std::string cipher, subject, issuer;
  if (tls::Info(r.handle, &cipher, &subject, &issuer)) {
    Show(n, "SSL Cipher: " + cipher, colours.ok);
    Show(n, "SSL Subject: " + subject, colours.ok);
    Show(n, "SSL Issuer: " + issuer, colours.ok);
  }
  return true;
}

void TrustRefusedCertificate(int n, std::string_view fingerprint) {
  auto& table = WindowTable::Get();
  auto slot = table.Slot(n);
  if (!slot || slot->kind != kServerWindow) return;
  auto s = slot->Session();
  if (!s) return;
  const auto& colours = config::Colours();
  ServerSession::RefusedCertificate refused;
  {
    platform::MutexLock lock(s->mutex);
    refused = s->refused_certificate;
  }
  if (refused.fingerprint.empty()) {
    Show(n, config::Msg(kMsgNothingRefused), colours.error);
    return;
  }
  // An empty fingerprint accepts whatever was refused; otherwise the given one, once normalised,
  // must equal it.
  if (!fingerprint.empty() && NormaliseFingerprint(fingerprint) != refused.fingerprint) {
    Show(n, config::Msg(kMsgNotThatOne, {fingerprint, refused.fingerprint}), colours.error);
    return;
  }
  if (!TrustCertificate(refused.host, refused.fingerprint)) {
    Show(n, config::Msg(kMsgCannotStore, {refused.host}), colours.error);
    return;
  }
  {
    platform::MutexLock lock(s->mutex);
    // Cleared only if no other refusal replaced it while the trust list was being written.
    if (s->refused_certificate.fingerprint == refused.fingerprint) s->refused_certificate = {};
  }
  Show(n, config::Msg(kMsgTrusted, {refused.host, refused.fingerprint}), colours.ok);
  // ConnectWhenIdle works with window timers, so it runs on the user-interface thread and is
  // posted there when called from elsewhere.
  if (platform::UiLoop::Get().OnUiThread()) {
    ConnectWhenIdle(slot->id, refused.host, refused.port, kTrustRetryTries);
  } else {
    platform::UiLoop::Get().Post([id = slot->id, refused] { ConnectWhenIdle(id, refused.host, refused.port, kTrustRetryTries); });
  }
}

}  // namespace vanta::sessions
