// The feature tables of numeric handlers together: a number has one handler, so none is shadowed
// by a table that comes earlier.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dispatch/numerics/numeric_reply.h"

namespace vanta::dispatch::numeric {
namespace {

TEST(NumericTables, EveryNumberHasOneHandler) {
  const struct {
    const char* feature;
    std::span<const Entry> entries;
  } features[] = {{"welcome", WelcomeReplies()},
                  {"whois", WhoisReplies()},
                  {"views", ViewReplies()},
                  {"channels", ChannelReplies()},
                  {"errors", ErrorReplies()}};
  std::map<int, std::string> owner;
  for (const auto& f : features) {
    EXPECT_FALSE(f.entries.empty()) << f.feature;
    for (const Entry& e : f.entries) {
      EXPECT_NE(e.handler, nullptr) << f.feature << " " << e.numeric;
      EXPECT_TRUE(e.numeric > 0 && e.numeric < 1000) << f.feature << " " << e.numeric;
      auto [it, fresh] = owner.emplace(e.numeric, f.feature);
      EXPECT_TRUE(fresh) << e.numeric << " is in " << it->second << " and in " << f.feature;
    }
  }
}

}  // namespace
}  // namespace vanta::dispatch::numeric
