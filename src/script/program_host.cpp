/*
 * Implements the script engine's Host interface over the program's window table, command
 * interpreter, output, settings and user-interface loop, and installs it together with the script
 * commands. Calls that touch the front end go to the user-interface thread through CallSync, or
 * run directly when already on it, so the engine may call from any thread. ProgramConsole does the
 * same for the debugger console and polls for typed commands. Per-session statics are kept in a
 * map under their own mutex. Delayed runs become one-shot timers on the main window, numbered from
 * an atomic counter.
 */
#include "script/program_host.h"

#include <arpa/inet.h>

#include <atomic>
#include <map>
#include <vector>

#include "commands/execute_line.h"
#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "config/catalogue.h"
#include "config/file_set.h"
#include "config/format.h"
#include "core/debug_console.h"
#include "core/frontend.h"
#include "dispatch/address_book.h"
#include "output/show_text.h"
#include "platform/ini.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui_loop.h"
#include "script/commands.h"
#include "script/host.h"
#include "script/settings.h"
#include "script/variables.h"
#include "sessions/connection.h"
#include "sessions/send_queue.h"
#include "sessions/server_session.h"
#include "sessions/window_table.h"

namespace vanta::script {

namespace {

using sessions::WindowTable;

// Timer numbers of delayed runs on the main window: far from the numbers the program itself uses.
constexpr int kFirstLaterTimer = 0x5C000000;

// The debugger console of the running front end. The session calls it from the stopped script's
// thread; the front end is reached on the user-interface thread, and its user's commands come back
// through core/debug_console.
class ProgramConsole final : public DebugConsole {
 public:
  // The console is cleared only when the front end reports that it created one.
  bool Open(std::string_view title) override {
    bool created = false;
    const std::string copy(title);
    platform::UiLoop::Get().CallSync([&] { created = core::Current().DebugConsoleOpen(copy); });
    if (created) core::DebugConsoleClear();
    return created;
  }
  void Print(std::string_view text) override {
    const std::string copy(text);
    platform::UiLoop::Get().CallSync([&] { core::Current().DebugConsolePrint(copy); });
  }
  // Polls until a command arrives or the loop stops; the Done guard clears the waiting flag on
  // every return path.
  std::optional<std::string> ReadCommand() override {
    auto& loop = platform::UiLoop::Get();
    core::SetDebugConsoleWaiting(true);
    struct Done {
      ~Done() { core::SetDebugConsoleWaiting(false); }
    } done;
    for (;;) {
      if (auto next = core::DebugConsoleTake()) return *next;
      if (loop.stopped()) return std::nullopt;  // the program is ending: nobody will answer
      // On the user-interface thread the loop itself brings the command in.
      if (loop.OnUiThread()) loop.RunOnce(50);
      else core::DebugConsoleWaitFor(100);
    }
  }
  // Pending commands are cleared here, on the calling thread, before the front end closes the
  // console.
  void Close() override {
    core::DebugConsoleClear();
    platform::UiLoop::Get().CallSync([] { core::Current().DebugConsoleClose(); });
  }
};

// An IPv4 address in network order as dotted text.
std::string Dotted(uint32_t network_order) {
  // DottedText takes an in_addr; the value is already in network order, so it is stored unchanged.
  struct in_addr a;
  a.s_addr = network_order;
  return platform::net::DottedText(a);
}

class ProgramHost final : public Host {
 public:
  bool Valid(int window) const override { return WindowTable::Get().Valid(window); }
  int Kind(int window) const override { return WindowTable::Get().Kind(window); }
  std::string Name(int window) const override {
    auto slot = WindowTable::Get().Slot(window);
    return slot ? slot->Name() : std::string();
  }
  int OwningServer(int window) const override { return WindowTable::Get().OwningServer(window); }
  int AssociatedServer(int window) const override {
    auto& table = WindowTable::Get();
    // A DCC window answers with the server it was started from, read atomically, and an unknown
    // DCC slot gives -1; any other window answers with its owning server.
    if (table.Kind(window) == sessions::kDccWindow) {
      auto slot = table.Slot(window);
      return slot ? slot->dcc_started_from.load() : -1;
    }
    return table.OwningServer(window);
  }
  // The window a "/display "-style command runs the current line in, else the user's active window.
  int Active() const override { return commands::ActiveWindowHere(); }
  uint64_t WindowId(int window) const override {
    auto slot = WindowTable::Get().Slot(window);
    return slot ? slot->id : 0;
  }
  int WindowById(uint64_t id) const override { return id == 0 ? -1 : WindowTable::Get().FindById(id); }
  int WindowCount() const override { return WindowTable::Get().Count(); }
  // Reads the front end directly on the user-interface thread and through CallSync elsewhere; this
  // host always returns a value.
  std::optional<bool> InForeground() override {
    bool foreground = false;
    auto& loop = platform::UiLoop::Get();
    if (loop.OnUiThread()) foreground = core::Current().InForeground();
    else loop.CallSync([&foreground] { foreground = core::Current().InForeground(); });
    return foreground;
  }
  // Stays nullopt for an unknown window; otherwise holds what the front end returns.
  std::optional<std::string> SelectedNick(int window, bool deselect) override {
    std::optional<std::string> nick;
    auto read = [&] {
      auto slot = WindowTable::Get().Slot(window);
      if (slot) nick = core::Current().SelectedNick(slot->Info(window), deselect);
    };
    auto& loop = platform::UiLoop::Get();
    if (loop.OnUiThread()) read();
    else loop.CallSync(read);
    return nick;
  }
  // The four address kinds are answered before any session lookup, so they do not need a live
  // session; the other kinds need one and give nullopt without it.
  std::optional<std::string> Session(int server_window, SessionText which) const override {
    switch (which) {
      // A bind to any address tells nothing: the address is the one the connection has.
      case SessionText::kAddress4: {
        const uint32_t own = sessions::OwnBindAddress(server_window);
        return Dotted(own != 0 ? own : sessions::ConnectionAddress(server_window));
      }
      case SessionText::kNotifyAddress4: return Dotted(sessions::OwnNotifyAddress(server_window));
      case SessionText::kAddress6: {
        const std::string own = sessions::OwnIPv6BindAddress(server_window);
        // An own bind of "0" counts as unset; when there is no connection address either, "0"
        // itself is returned.
        if (own != "0") return own;
        const std::string connection = sessions::ConnectionAddress6(server_window);
        return connection.empty() ? own : connection;
      }
      case SessionText::kNotifyAddress6: return sessions::OwnIPv6NotifyAddress(server_window);
      default: break;
    }
    auto session = WindowTable::Get().Session(server_window);
    if (!session) return std::nullopt;
    using S = sessions::ServerSession;
    switch (which) {
      // Sums both queues and the automatic byte count under the send mutex, so all three are read
      // together; lines of 10 and 20 bytes plus 5 automatic bytes give "35".
      case SessionText::kQueuedBytes: {
        std::size_t bytes = 0;
        platform::MutexLock lock(session->send_mutex);
        for (const std::string& line : session->send_queue) bytes += line.size();
        for (const std::string& line : session->query_queue) bytes += line.size();
        bytes += session->auto_queue_bytes;
        return std::to_string(bytes);
      }
      case SessionText::kOwnNick: return session->Get(&S::nick);
      case SessionText::kUserModes: return session->Get(&S::own_user_mode_text);
      case SessionText::kSeenAddress: return session->Get(&S::seen_address);
      case SessionText::kMail: return session->Get(&S::email);
      case SessionText::kConnectedHost: return session->Get(&S::current_host);
      case SessionText::kOwnIdent: return dispatch::OwnIdent(server_window);
      default: break;
    }
    return std::nullopt;
  }

  // The statics of a session live as long as the session: kept here by the session's address, checked
  // against a weak reference so a new session at a freed address starts empty.
  std::shared_ptr<StaticStore> Statics(int server_window) override {
    auto session = WindowTable::Get().Session(server_window);
    if (!session) return nullptr;
    platform::MutexLock lock(statics_mutex_);
    // Pruning runs on every call and before the lookup; because the map keys are raw pointers,
    // this order is what keeps a reused address from finding a stale store.
    for (auto it = statics_.begin(); it != statics_.end();) {
      if (it->second.session.expired()) it = statics_.erase(it);
      else ++it;
    }
    Attached& a = statics_[session.get()];
    // A new entry has no store yet, so it gets the weak reference and an empty store; every later
    // call for the same session returns that same shared store.
    if (!a.store) {
      a.session = session;
      a.store = std::make_shared<StaticStore>();
    }
    return a.store;
  }

  // Runs on the user-interface thread and waits for it there, unlike ExecuteLine, which runs on
  // the calling thread.
  void ExecuteTyped(int window, std::string_view line) override {
    const std::string copy(line);
    platform::UiLoop::Get().CallSync([&] { RunInWindow(copy, window); });
  }
  void ExecuteLine(std::string_view line, int target_window) override { RunInWindow(line, target_window); }
  void ExecuteLineWithServer(std::string_view line, int server_window) override {
    commands::ExecuteLine(line, server_window, -1);
  }
  int RunCommand(std::string_view line, int window) override {
    int handled = 0;
    // The line runs with window as the context window; a DCC chat window passes -1 as its server.
    commands::WithContextWindow(window, [&] { handled = commands::RunCommand(line, ServerOf(window)); });
    return handled;
  }
  bool SendToServer(int server_window, std::string_view line) override {
    return commands::SendLine(server_window, line, server_window);
  }

  void Show(int window, std::string_view text, Colour colour) override {
    const auto& c = config::Colours();
    // Any colour other than error, ok and info falls back to the plain text colour.
    const uint32_t value = colour == Colour::kError ? c.error
                           : colour == Colour::kOk  ? c.ok
                           : colour == Colour::kInfo ? c.info
                                                     : c.text;
    output::ShowText(window, text, -1, value);
  }
  std::string Message(int n, std::initializer_list<MsgArg> args) const override {
    const auto text = config::Message(n);
    if (!text) return {};
    std::vector<config::FmtArg> fmt;
    fmt.reserve(args.size());
    // Each argument is converted to the formatter's type by its kind, text or number, keeping its
    // order.
    for (const MsgArg& a : args) {
      if (a.is_text()) fmt.emplace_back(a.text());
      else fmt.emplace_back(a.number());
    }
    return config::FormatText(*text, fmt);
  }
  void MessageBox(std::string_view text) override {
    const std::string copy(text);
    platform::UiLoop::Get().CallSync([&] { core::Current().MessageBox(commands::kProductName, copy); });
  }
  void SetInputText(int window, std::string_view text) override {
    auto slot = WindowTable::Get().Slot(window);
    if (!slot) return;
    const core::WindowInfo info = slot->Info(window);
    const std::string copy(text);
    auto set = [&] { core::Current().SetInputText(info, copy); };
    auto& loop = platform::UiLoop::Get();
    if (loop.OnUiThread()) set();
    else loop.CallSync(set);
  }
  std::optional<std::string> AskPassword(std::string_view title, std::string_view prompt) override {
    return commands::AskTextOnUi(title, prompt, "", true);
  }
  void Diagnostic(std::string_view key, std::string_view text) override {
    // Keeps at most 900 bytes of the text, stored under the given key in the Debug section of the
    // preferences file.
    platform::ini::WriteString(config::PrefIni(), "Debug", key, text.substr(0, 900));
  }

  int FloodDelaySetting() override { return flood_delay_.Get(); }
  // Only the stored value 1 turns these on; any other value counts as off.
  bool ShowDebuggerSetting() override { return show_debugger_.Get() == 1; }
  bool HiliteSpaceSetting() override { return hilite_space_.Get() == 1; }
  void SetScriptFloodDelay(int ms) override { sessions::g_script_flood_delay.store(ms); }

  bool OnUiThread() const override { return platform::UiLoop::Get().OnUiThread(); }
  void Yield(int max_ms) override {
    auto& loop = platform::UiLoop::Get();
    // Off the user-interface thread, or once the loop has stopped, there is nothing to pump, so it
    // returns at once.
    if (!loop.OnUiThread() || loop.stopped()) return;
    // What the loop runs meanwhile (a timer, a typed line) belongs to no chain of the waiting script.
    const commands::RunChainScope no_chain(commands::RunChain{});
    // Nor to its place in the send queue: a timer's lines are automatic even while a typed line waits.
    const sessions::SendOriginScope no_origin(sessions::SendOrigin{});
    loop.RunOnce(max_ms);
  }
  void RunLater(uint32_t delay_ms, std::function<void()> fn) override {
    auto& loop = platform::UiLoop::Get();
    // Only the low 24 bits of the counter are added to the base, so timer numbers repeat only
    // after 16777216 runs.
    const int number = kFirstLaterTimer + static_cast<int>(next_timer_.fetch_add(1) & 0xFFFFFF);
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    // The callback kills its own timer before running fn, so each delayed run fires once; fn is
    // held through a shared pointer captured by value.
    loop.SetTimer(platform::kMainWindowTarget, number, delay_ms, [number, shared] {
      platform::UiLoop::Get().KillTimer(platform::kMainWindowTarget, number);
      (*shared)();
    });
  }

  DebugConsole* Console() override {
    bool has = false;
    // Asks the front end on its own thread; the pointer returned points to this host's console
    // member.
    platform::UiLoop::Get().CallSync([&] { has = core::Current().HasDebugConsole(); });
    return has ? &console_ : nullptr;
  }

  int RunProcess(const std::vector<std::string>& argv) override { return platform::RunAndWait(argv); }
  std::string ProgramDir() const override { return platform::ProgramDir(); }

 private:
  // A DCC window with no transfer is a chat, which belongs to no server.
  static bool IsDccChat(int window) {
    auto slot = WindowTable::Get().Slot(window);
    return slot && slot->kind == sessions::kDccWindow && !slot->transfer;
  }
  static int ServerOf(int window) { return IsDccChat(window) ? -1 : WindowTable::Get().OwningServer(window); }
  // A line in `window`, with its connection, as the window's own input would run it.
  static void RunInWindow(std::string_view line, int window) {
    // ServerOf gives -1 for a DCC chat window, so such a line runs with no connection.
    commands::WithContextWindow(window, [&] { commands::ExecuteLine(line, ServerOf(window), window); });
  }

  // A session's store, paired with a weak reference that tells whether the session still lives.
  struct Attached {
    std::weak_ptr<sessions::ServerSession> session;
    std::shared_ptr<StaticStore> store;
  };
  platform::Mutex statics_mutex_;
  // Keyed by session address; an entry is valid only while its weak reference has not expired.
  std::map<const sessions::ServerSession*, Attached> statics_ VANTA_GUARDED_BY(statics_mutex_);
  config::HotPrefInt flood_delay_{settings::kFloodDelay};
  config::HotPrefInt show_debugger_{settings::kShowDebugger};
  config::HotPrefInt hilite_space_{settings::kHiliteSpace};
  // Atomic, so calls to RunLater on different threads draw distinct timer numbers.
  std::atomic<uint32_t> next_timer_{0};
  ProgramConsole console_;
};

}  // namespace

// Installs the host before binding the commands; both "// " and "/eval " lead to EvalCommand.
void InstallProgramHost() {
  InstallHost(std::make_shared<ProgramHost>());
  commands::BindCommand("/firescript ", FireScriptCommand);
  commands::BindCommand("/killscripts", KillScriptsCommand);
  commands::BindCommand("/define ", DefineCommand);
  commands::BindCommand("/undefine ", UndefineCommand);
  commands::BindCommand("/destroystaticvariable ", DestroyStaticCommand);
  commands::BindCommand("// ", EvalCommand);
  commands::BindCommand("/eval ", EvalCommand);
}

}  // namespace vanta::script
