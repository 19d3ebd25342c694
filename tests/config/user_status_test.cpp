// The status presets a fresh profile is seeded with are the ones a profile without the keys gets,
// so neither can drift from the other unnoticed; a preset's nick puts the base nick for every "*".
#include <gtest/gtest.h>

#include <string>

#include "config/config_fixture.h"
#include "config/file_set.h"
#include "config/user_status.h"
#include "platform/ini.h"

namespace vanta::config {
namespace {

class UserStatusPresets : public test::ConfigTest {};

bool Same(const StatusPreset& a, const StatusPreset& b) {
  return a.number == b.number && a.set_server_message == b.set_server_message &&
         a.server_message == b.server_message && a.set_nick_change == b.set_nick_change &&
         a.nick_change == b.nick_change && a.set_command == b.set_command && a.command == b.command &&
         a.query_opening_mode == b.query_opening_mode && a.dcc_reception_mode == b.dcc_reception_mode &&
         a.tray_mode == b.tray_mode;
}

TEST_F(UserStatusPresets, SeededAndBuiltInAgree) {
  PrepareFileSet();
  for (int n = kFirstStatus; n <= kLastStatus; ++n) {
    const auto seeded = ReadStatusPreset(n);
    ASSERT_TRUE(seeded) << n;
    ASSERT_TRUE(platform::ini::DeleteSection(PrefIni(), "status-" + std::to_string(n)));
    const auto built_in = ReadStatusPreset(n);
    ASSERT_TRUE(built_in) << n;
    EXPECT_TRUE(Same(*seeded, *built_in)) << n;
  }
  EXPECT_FALSE(ReadStatusPreset(kFirstStatus - 1));
  EXPECT_FALSE(ReadStatusPreset(kLastStatus + 1));
  EXPECT_EQ(StatusNick(*ReadStatusPreset(673), "bob"), "bob_away");
  StatusPreset twice;
  twice.nick_change = "*|*";
  EXPECT_EQ(StatusNick(twice, "bob"), "bob|bob");
}

}  // namespace
}  // namespace vanta::config
