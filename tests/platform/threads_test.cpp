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

// Each test gets a program folder of its own for the thread registry file.
class ThreadRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    SetProgramDir(dir_);
    ini::FlushCache();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ini::FlushCache();
  }

 private:
  char dir_[32] = "/tmp/vanta-threads-XXXXXX";
};

TEST_F(ThreadRegistry, ListsARunningThreadUnderItsRoleAndForgetsItWhenItEnds) {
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
}

// Whoever waits for the running count to drop (shutdown, the leak check of a test run) must find
// nothing still held by a thread on its way out: neither what its function captured nor its handle.
TEST_F(ThreadRegistry, AThreadReleasesWhatItOwnsBeforeItCountsAsFinished) {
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
}

}  // namespace
}  // namespace vanta::platform
