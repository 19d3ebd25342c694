#include "platform/token_bucket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vanta::platform {
namespace {

// Takes at the given ticks with a burst of 3 and one more earned every 1000 ms; the answers in order.
std::string Takes(const std::vector<uint32_t>& ticks) {
  TokenBucket bucket;
  std::string out;
  for (uint32_t t : ticks) out += bucket.Take(t, 3, 1000) ? '1' : '0';
  return out;
}

TEST(TokenBucket, BurstThenOneEarnedPerPeriod) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ticks;
    const char* want;
  } const cases[] = {
      {"burst at once", {5, 5, 5, 5, 5}, "11100"},
      {"one earned after a period", {0, 0, 0, 999, 1000, 1000}, "111010"},
      {"a long pause refills to the burst only", {0, 0, 0, 100000, 100000, 100000, 100000}, "1111110"},
      {"part of a period is kept", {0, 0, 0, 1500, 1999, 2000}, "111101"},
      {"ticks that wrap", {UINT32_MAX - 10, UINT32_MAX - 10, UINT32_MAX - 10, UINT32_MAX - 10, 990, 990},
       "111010"},
  };
  for (const Case& c : cases) EXPECT_EQ(Takes(c.ticks), c.want) << c.name;
}

}  // namespace
}  // namespace vanta::platform
