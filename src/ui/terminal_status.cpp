// The terminal's status line (ui/status_line.h draws it from what it gathers), the menu of the user
// statuses, and the keys that reach windows the number keys do not: a prompt for any window number
// and the jump to the next window with activity.
#include <cstdio>

#include "commands/user_status.h"
#include "config/format.h"
#include "config/status_colours.h"
#include "config/user_status.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "sessions/window_table.h"
#include "ui/status_line.h"
#include "ui/term_text.h"
#include "ui/terminal_impl.h"

namespace vanta::ui {

namespace {
constexpr uint32_t kStatusCheckMs = 1000;

// Runs the status command for a place in the list (1..5) in window w.
void ApplyPlace(int w, int place) {
  auto& table = sessions::WindowTable::Get();
  const int server = table.OwningServer(w);
  commands::StatusCommand("/status " + std::to_string(place) + "\r\n", server, w);
}
}  // namespace

void Terminal::Impl::DrawStatus() {
  if (!w_status) {
    status_shown.clear();
    return;
  }
  const int width = getmaxx(w_status);
  const auto parts = BuildStatusLine(GatherStatus(Active()), width, depth);
  status_shown = StatusLineText(parts);
  werase(w_status);
  wmove(w_status, 0, 0);
  FillLine(w_status, 0, A_REVERSE, 0);
  for (const auto& p : parts) {
    wmove(w_status, 0, p.x);
    PutPlain(w_status, p.text, A_REVERSE | (p.style.bold ? A_BOLD : A_NORMAL), Pair(p.style.fg, -1), width);
  }
  wnoutrefresh(w_status);
}

void Terminal::Impl::CheckStatus() {
  if (!open || !w_status) return;
  const auto parts = BuildStatusLine(GatherStatus(Active()), getmaxx(w_status), depth);
  if (StatusLineText(parts) == status_shown) return;
  d_list = true;
  Schedule();
}

void Terminal::Impl::StartStatusTimer() {
  std::weak_ptr<Impl> weak = weak_from_this();
  loop().SetTimer(platform::kMainWindowTarget, kStatusTimer, kStatusCheckMs, [weak] {
    if (auto self = weak.lock()) self->CheckStatus();
  });
}

void Terminal::Impl::OpenStatusMenu(int window) {
  for (auto& o : overlays)
    if (o->kind == Overlay::kMenu) return;  // one menu at a time
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kMenu;
  o->modal = false;
  o->title = "Status (1-5, Up, Down, Enter; Esc closes)";
  const auto current = config::CurrentStatus();
  for (int n = config::kFirstStatus; n <= config::kLastStatus; ++n) {
    const int place = n - config::kFirstStatus + 1;
    std::string row = std::to_string(place) + "  " + config::StatusName(n);
    if (const auto preset = config::ReadStatusPreset(n)) {
      if (preset->set_nick_change && !preset->nick_change.empty()) row += "  nick " + preset->nick_change;
      if (preset->set_server_message)
        row += preset->server_message.empty() ? "  (back)" : "  \"" + preset->server_message + "\"";
    }
    if (current && current->number == n) {
      row += "  *";
      o->selected = static_cast<std::size_t>(place - 1);
    }
    o->lines.push_back(DisplayText(row));
  }
  const uint64_t id = sessions::WindowTable::Get().Slot(window) ? sessions::WindowTable::Get().Slot(window)->id : 0;
  o->on_accept = [this, id](Overlay& menu) {
    auto& table = sessions::WindowTable::Get();
    int w = table.FindById(id);
    if (w < 0) w = Active();
    ApplyPlace(w, static_cast<int>(menu.selected) + 1);
    d_list = true;
  };
  overlays.push_back(o);
  InvalidateAll();
}

void Terminal::Impl::ApplyStatusKey(int place) {
  ApplyPlace(Active(), place);
  d_list = true;
}

void Terminal::Impl::OpenJumpPrompt() {
  for (auto& o : overlays)
    if (o->kind == Overlay::kText && !o->modal) return;
  auto o = std::make_shared<Overlay>();
  o->kind = Overlay::kText;
  o->modal = false;
  o->title = "Go to window";
  o->prompt = "Window number (1-" + std::to_string(sessions::WindowTable::Get().Count()) + "):";
  o->on_accept = [this](Overlay& prompt) {
    const std::string text = prompt.edit.text();
    int n = 0;
    bool ok = !text.empty() && text.size() <= 4;
    for (char c : text) {
      if (c < '0' || c > '9') ok = false;
      else n = n * 10 + (c - '0');
    }
    auto& table = sessions::WindowTable::Get();
    if (ok && table.Valid(n - 1)) {
      Switch(n - 1);
      return;
    }
    Beep();
    // Said in the window the user stays in, so a mistyped number is not a silent nothing.
    const std::string count = std::to_string(table.Count());
    output::ShowText(Active(),
                     (ok ? "There is no window " + text + ": the windows are numbered 1 to " + count + "."
                         : "Go to window: type a window number, 1 to " + count + "."),
                     -1, config::Colours().error);
  };
  overlays.push_back(o);
  InvalidateAll();
}

void Terminal::Impl::NextActivity() {
  auto& table = sessions::WindowTable::Get();
  const int count = table.Count();
  const int a = Active();
  int best = -1, best_rank = 0;
  // Private messages and mentions first (and windows the user asked to be notified of), then any
  // other new text; among equals the next one after the active window.
  for (int step = 1; step <= count; ++step) {
    const int i = ((a < 0 ? -1 : a) + step) % count;
    if (i == a) continue;
    const int indicator = output::ActivityIndicator(i);
    const int kind = table.Kind(i);
    const bool private_chat = kind == sessions::kQueryWindow || kind == sessions::kDccWindow;
    const bool urgent = indicator == 3 || indicator == 2 || (indicator == 1 && private_chat);
    const int rank = urgent ? 2 : indicator == 1 ? 1 : 0;
    if (rank > best_rank) {
      best_rank = rank;
      best = i;
    }
  }
  if (best >= 0) Switch(best);
  else Beep();
}

// ---- the front end's operations ----

void Terminal::UserStatusChanged(int status, int tray_mode) {
  // Tray mode 2: a notice of the status and the time it was set stays on the window list line for
  // an hour, or until another status replaces it (mode 1 is the red status and no beeps, see Beep).
  if (tray_mode == 2) {
    const platform::LocalTime now = platform::Local();
    char since[16];
    std::snprintf(since, sizeof since, "%02d:%02d", now.tm.tm_hour % 100, now.tm.tm_min % 100);
    TrayNotify(config::StatusName(status), std::string("since ") + since, 3600);
    impl_->status_notice = impl_->notice;
  } else if (!impl_->status_notice.empty()) {
    if (impl_->notice == impl_->status_notice) {
      impl_->notice.clear();
      impl_->loop().KillTimer(platform::kMainWindowTarget, kNoticeTimer);
    }
    impl_->status_notice.clear();
  }
  impl_->d_list = true;
  impl_->Schedule();
}

bool Terminal::OpenStatusMenu(const core::WindowInfo& window) {
  if (!impl_->open) return false;
  impl_->OpenStatusMenu(window.number);
  return true;
}

}  // namespace vanta::ui
