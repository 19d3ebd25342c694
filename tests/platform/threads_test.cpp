#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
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

// Whoever waits for the running count to drop (shutdown, the leak check of a test run) must find
// nothing still held by a thread on its way out: neither what its function captured nor its handle.
TEST(ThreadRegistry, AThreadReleasesWhatItOwnsBeforeItCountsAsFinished) {
  char tmpl[] = "/tmp/vanta-threads-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  SetProgramDir(tmpl);
  ini::FlushCache();

  for (int round = 0; round < 50; ++round) {
    auto captured = std::make_shared<int>(round);
    auto handle = StartThread("AliasThread", kSmallStack, [captured] { (void)*captured; });
    ASSERT_NE(handle, nullptr);
    std::weak_ptr<ThreadHandle> watch = handle;
    handle.reset();
    ASSERT_TRUE(WaitForThreads(5000));
    EXPECT_EQ(captured.use_count(), 1) << "round " << round;
    EXPECT_TRUE(watch.expired()) << "round " << round;
  }

  std::filesystem::remove_all(tmpl);
  ini::FlushCache();
}

}  // namespace
}  // namespace vanta::platform
