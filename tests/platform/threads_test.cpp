#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace vanta::platform {
namespace {

TEST(ThreadRegistry, ListsARunningThreadUnderItsRoleAndForgetsItWhenItEnds) {
  char tmpl[] = "/tmp/vanta-threads-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  SetProgramDir(tmpl);
  ini::FlushCache();

  std::atomic<bool> release{false};
  std::atomic<unsigned long> id{0};
  auto handle = StartThread("ServerThread", kSmallStack, [&] {
    id = CurrentThreadId();
    while (!release) std::this_thread::yield();
  });
  ASSERT_NE(handle, nullptr);
  while (id == 0) std::this_thread::yield();
  EXPECT_EQ(ini::ReadString("dyn/thread.ini", "ids", std::to_string(id.load())), "ServerThread");

  release = true;
  ASSERT_TRUE(handle->JoinFor(5000));
  EXPECT_EQ(ini::ReadString("dyn/thread.ini", "ids", std::to_string(id.load()), "gone"), "gone");
  EXPECT_TRUE(ini::SectionEntries("dyn/thread.ini", "ids").empty());

  std::filesystem::remove_all(tmpl);
  ini::FlushCache();
}

}  // namespace
}  // namespace vanta::platform
