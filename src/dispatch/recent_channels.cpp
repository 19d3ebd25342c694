/*
 * A page model over the recent-channels list, which the preferences file stores under keys Ch0 to
 * Ch9 of the LastChannels section. Records re-reads the list and keeps a snapshot, and Fields,
 * Delete and Act index into that snapshot by record number. Delete rewrites all ten keys in one
 * update, so the names after the deleted one move up. Act sends JOIN to the server window, which
 * it finds again by its stable id. PostRecentChannelsPage opens the page on the user-interface
 * loop only when the list has names.
 */
#include "dispatch/recent_channels.h"

#include <cstdint>

#include "config/file_set.h"
#include "core/frontend.h"
#include "platform/ini.h"
#include "platform/ui_loop.h"
#include "sessions/send_queue.h"
#include "sessions/window_table.h"
#include "text/ascii.h"

namespace vanta::dispatch {

namespace {

constexpr int kKeys = 10;
constexpr std::string_view kSection = "LastChannels";

// KeyName(3) gives "Ch3".
std::string KeyName(int i) { return "Ch" + std::to_string(i); }

class RecentChannelsPage : public core::PageModel {
 public:
  // server_id_ is the window slot's stable id rather than its index, so a window that moves in the
  // table is still found. It is 0 when the slot was missing at creation.
  explicit RecentChannelsPage(uint64_t server_id) : server_id_(server_id) {}

  std::string Title() const override { return "Recent channels"; }
  std::string Hint() const override { return "Join joins the selected channel; Delete takes it off the list."; }

  std::vector<core::PageRecord> Records() override {
    // Each call replaces the snapshot. A record number passed to the other methods refers to the
    // list as of the last Records call.
    names_ = RecentChannels();
    std::vector<core::PageRecord> out;
    for (const std::string& name : names_) out.push_back({name, {}});
    return out;
  }

  std::vector<core::PageField> Fields(std::size_t record) override {
    if (record >= names_.size()) return {};
    // The page shows one read-only field, which is why Save has nothing to store.
    return {{"channel", "Channel", core::PageFieldKind::kReadOnly, names_[record], {}, 0}};
  }

  core::PageResult Save(std::size_t, const std::vector<core::PageField>&) override { return {}; }

  bool CanDelete() const override { return true; }
  core::PageResult Delete(std::size_t record) override {
    if (record >= names_.size()) return {false, "No such channel."};
    const std::string gone = names_[record];
    // The later entries move up one key, in one step of the file.
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(KeyName(i));
    // The callback works on the values it is given for the ten keys, not on names_. An entry
    // written to the file since Records is therefore kept.
    const bool ok = platform::ini::UpdateKeys(
        config::PrefIni(), kSection, keys, [&](const std::vector<std::optional<std::string>>& values) {
          std::vector<std::string> kept;
          for (const auto& v : values)
            if (v && !v->empty() && !text::EqualsNoCase(*v, gone)) kept.push_back(*v);
          std::vector<platform::ini::KeyEdit> edits;
          for (int i = 0; i < kKeys; ++i) {
            // Each key past the kept names gets nullopt. With three names kept, Ch0 to Ch2 get
            // them and Ch3 to Ch9 get nullopt.
            platform::ini::KeyEdit e{KeyName(i), std::nullopt};
            if (static_cast<std::size_t>(i) < kept.size()) e.value = kept[static_cast<std::size_t>(i)];
            edits.push_back(std::move(e));
          }
          return edits;
        });
    if (!ok) return {false, "The preferences file could not be written."};
    return {true, gone + " is no longer listed."};
  }

  std::vector<std::string> Actions() const override { return {"Join"}; }
  core::PageResult Act(std::size_t action, std::size_t record) override {
    // Index 0 is the only action, "Join".
    if (action != 0 || record >= names_.size()) return {false, "No such action."};
    const std::string& name = names_[record];
    // A name from the file goes out as one parameter of one line.
    if (name.find_first_of(" \r\n") != std::string::npos) return {false, "Not a channel name: " + name};
    auto& table = sessions::WindowTable::Get();
    // The window is looked up again by id at each action, because its index can change while the
    // page is open.
    const int server = table.FindById(server_id_);
    // Only a server window yields a session. Any other kind, or a window that is gone, leads to
    // the "Not connected" result.
    auto session = table.Kind(server) == sessions::kServerWindow ? table.Session(server) : nullptr;
    if (!session || !session->connected.load()) return {false, "Not connected to a server."};
    if (!sessions::Send(server, "JOIN " + name + "\r\n").accepted()) return {false, "The line could not be sent."};
    return {true, "Joining " + name};
  }

 private:
  uint64_t server_id_;
  std::vector<std::string> names_;  // as last read, for the record numbers
};

}  // namespace

std::vector<std::string> RecentChannels() {
  std::vector<std::string> out;
  const std::string pref = config::PrefIni();
  for (int i = 0; i < kKeys; ++i) {
    // A missing key reads as "" and is skipped, so a gap does not end the list. With Ch0 and Ch2
    // set and Ch1 absent, two names are returned.
    std::string name = platform::ini::ReadString(pref, kSection, KeyName(i), "");
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

std::shared_ptr<core::PageModel> MakeRecentChannelsPage(int server_window) {
  auto slot = sessions::WindowTable::Get().Slot(server_window);
  // A slot that is gone gives id 0.
  return std::make_shared<RecentChannelsPage>(slot ? slot->id : 0);
}

void PostRecentChannelsPage(int server_window) {
  // This reads the file once here, and the page reads it again in Records when shown.
  if (RecentChannels().empty()) return;  // nothing to offer
  auto page = MakeRecentChannelsPage(server_window);
  // The lambda holds its own copy of the shared pointer, so the page lives until the UI thread has
  // opened it.
  platform::UiLoop::Get().Post([page] { core::Current().OpenPage(page); });
}

}  // namespace vanta::dispatch
