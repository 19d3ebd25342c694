/*
 * Gives each test a fresh temporary program directory, loads configuration, installs a recording
 * front end and binds the user-interface loop either to the test's own thread or to a background
 * thread. SetUp must run before any helper: Shown, WaitShown and AllShown read the lines the
 * installed recorder captured through fe, and MakeServerWindow and MakeWindow create windows
 * through the shared window table. TearDown resets that table, waits for connection threads to
 * end, stops any background loop and rebinds the loop to the calling thread, then clears process
 * state and removes the temporary directory.
 */
#include "support/core_fixture.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "app/test_reset.h"
#include "config/catalogue.h"
#include "config/file_set.h"
#include "output/show_text.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/ini.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/ui_loop.h"
#include "sessions/connection.h"
#include "sessions/hooks.h"
#include "sessions/window_table.h"

namespace vanta::test {

TempDir::TempDir() {
  // mkdtemp rewrites the six X's in place, so the template has to be a writable array; if it
  // fails, path_ falls back to /tmp, which the destructor then leaves alone.
  char tmpl[] = "/tmp/vanta-test-XXXXXX";
  const char* p = mkdtemp(tmpl);
  path_ = p ? p : "/tmp";
}

TempDir::~TempDir() {
  if (path_ == "/tmp" || path_.empty()) return;
  // FTW_DEPTH visits a folder's contents before the folder, so each folder is already empty when
  // removed; FTW_PHYS removes symbolic links instead of following them; 16 caps the descriptors
  // nftw keeps open.
  nftw(path_.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return ::remove(f); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

namespace {
// Recorder that reports itself as headless; SetUp picks it when the fixture's headless flag is
// set.
class HeadlessRecorder : public RecordingFrontEnd {
 public:
  bool headless() const override { return true; }
};
}  // namespace

void CoreTest::SetUp() {
  platform::net::InitProcess();
  home = std::make_unique<TempDir>();
  platform::SetProgramDir(home->path());
  // The ini cache is flushed after the program directory moves, so no preference read by an
  // earlier test survives into this one.
  platform::ini::FlushCache();
  config::SetProfileName("Administrator");
  if (const char* bin = getenv("VANTA_BIN")) platform::SetLibraryDir(bin);
  config::LoadLanguageLibrary();
  config::LoadCatalogue();
  config::LoadStatusColours();
  app::ResetProcessStateForTests();
  output::InstallDisplayPort();
  auto rec = headless ? std::make_unique<HeadlessRecorder>() : std::make_unique<RecordingFrontEnd>();
  // fe is a borrowed pointer: ownership passes to core::Install, and TearDown clears fe again.
  fe = rec.get();
  core::Install(std::move(rec));
  if (background_ui) {
    // SetUp only returns once the background thread has bound the loop, so nothing the test posts
    // reaches an unbound loop; bound lives on this stack frame, and the thread stops touching it
    // once it is set.
    std::atomic<bool> bound{false};
    ui_thread_ = std::thread([&bound] {
      platform::UiLoop::Get().BindToCurrentThread();
      bound = true;
      platform::UiLoop::Get().Run();
    });
    while (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    platform::UiLoop::Get().BindToCurrentThread();
  }
}

void CoreTest::TearDown() {
  auto& table = sessions::WindowTable::Get();
  if (background_ui) {
    // With the loop on its own thread, the table is reset on that thread through CallSync, which
    // waits for it to finish.
    platform::UiLoop::Get().CallSync([&] { table.ResetForTests(); });
    // Let connection threads see their windows gone and end, serving their last requests meanwhile.
    for (int i = 0; i < 500 && platform::RunningThreads() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::UiLoop::Get().Quit(0);
    ui_thread_.join();
    // Rebinding here keeps the shared loop from staying bound to the thread just joined.
    platform::UiLoop::Get().BindToCurrentThread();
  } else {
    table.ResetForTests();
    // Without a background thread nothing else runs the loop, so it is pumped here until
    // connection threads end, for at most 5000 ms.
    platform::UiLoop::Get().PumpUntil([] { return platform::RunningThreads() == 0; }, 5000);
  }
  app::ResetProcessStateForTests();
  fe = nullptr;
  home.reset();
}

bool CoreTest::PumpUntil(const std::function<bool()>& pred, int timeout_ms) {
  auto& loop = platform::UiLoop::Get();
  const uint32_t start = platform::Ticks();
  while (!pred()) {
    // The unsigned difference cast to signed keeps elapsed time right across a wrap of the 32-bit
    // tick count: start 0xFFFFFFF0 and now 0x10 give 32. On timeout pred() gets one last look.
    if (static_cast<int32_t>(platform::Ticks() - start) >= timeout_ms) return pred();
    // A background loop runs by itself, so this thread only sleeps; otherwise each pass runs the
    // loop for up to 10 ms.
    if (background_ui)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    else
      loop.RunOnce(10);
  }
  return true;
}

std::vector<ShownLine> CoreTest::Shown(const std::string& needle) const {
  std::vector<ShownLine> out;
  for (auto& l : fe->lines())
    if (l.text.find(needle) != std::string::npos) out.push_back(l);
  return out;
}

bool CoreTest::WaitShown(const std::string& needle, const std::string& window, int timeout_ms) {
  return PumpUntil(
      [&] {
        // An empty window name accepts the text in any window.
        for (auto& l : Shown(needle))
          if (window.empty() || l.window_name == window) return true;
        return false;
      },
      timeout_ms);
}

std::string CoreTest::AllShown() const {
  std::string out;
  // Each line reads like "[irc.example] text", one per captured line.
  for (auto& l : fe->lines()) out += "[" + l.window_name + "] " + l.text + "\n";
  return out;
}

void CoreTest::SetPref(const std::string& section, const std::string& key, const std::string& value) {
  platform::ini::WriteString(config::PrefIni(), section, key, value);
}

int CoreTest::MakeServerWindow(const std::string& host, uint16_t port, const std::string& nick) {
  sessions::CreateRequest r;
  // (Create crosses to the user-interface thread itself, wherever that runs.)
  r.name = host;
  r.kind = sessions::kServerWindow;
  r.session = sessions::MakeSession(host, port, nick, nick + "@example.invalid", "Test User");
  return sessions::WindowTable::Get().Create(r);
}

int CoreTest::MakeWindow(const std::string& name, int kind, int owning_server, bool joined) {
  sessions::CreateRequest r;
  r.name = name;
  r.kind = kind;
  r.owning_server = owning_server;
  r.joined = joined;
  return sessions::WindowTable::Get().Create(r);
}

}  // namespace vanta::test
