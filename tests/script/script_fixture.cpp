/*
 * Prepares each script test and reads back its errors. The language library and catalogue load
 * once per process. Then every test gets a fresh temporary program directory and a fake host with
 * a server, a channel and a query window; that host is installed and global macros are cleared,
 * and TearDown undoes both. MakeContext and the error readers work against that host.
 */
#include "script_fixture.h"

#include <stdlib.h>

#include <mutex>

#include "config/catalogue.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "script/state.h"

namespace vanta::script::test {

void ScriptTest::SetUp() {
  static std::once_flag catalogue;
  // call_once keeps the library and catalogue loads to the first test; VANTA_BIN must set the
  // library directory before the language library loads.
  std::call_once(catalogue, [] {
    if (const char* bin = getenv("VANTA_BIN")) platform::SetLibraryDir(bin);
    config::LoadLanguageLibrary();
    config::LoadCatalogue();
  });
  home = std::make_unique<vanta::test::TempDir>();
  platform::SetProgramDir(home->path());
  host = std::make_shared<FakeHost>();
  host->program_dir = home->path();
  server = host->AddWindow(1, "irc.test");
  channel = host->AddWindow(2, "#chan", server);
  query = host->AddWindow(3, "bob", server);
  host->active = channel;
  InstallHost(host);
  ClearGlobalMacros();
}

void ScriptTest::TearDown() {
  InstallHost(nullptr);
  ClearGlobalMacros();
}

std::unique_ptr<ScriptContext> ScriptTest::MakeContext(int window) {
  auto ctx = std::make_unique<ScriptContext>(host);
  // -2 is the default and picks the channel window; any other number is used as given, so
  // MakeContext(3) runs in the query.
  ctx->window = window == -2 ? channel : window;
  ctx->channel_window = ctx->window;
  ctx->statics = host->Statics(host->AssociatedServer(ctx->window));
  return ctx;
}

std::vector<std::string> ScriptTest::Errors() const {
  std::vector<std::string> out;
  for (const auto& s : host->shown())
    if (s.colour == Colour::kError) out.push_back(s.text);
  return out;
}

std::vector<int> ScriptTest::ErrorCodes() const {
  std::vector<int> out;
  for (const auto& text : Errors()) {
    const std::string prefix = "Script error ";
    // "Script error 8 in ..." yields 8; shown error texts without the prefix are skipped.
    if (text.compare(0, prefix.size(), prefix) == 0) out.push_back(atoi(text.c_str() + prefix.size()));
  }
  return out;
}

}  // namespace vanta::script::test
