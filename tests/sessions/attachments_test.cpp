/*
 * Tests for per-window records keyed by type, which are made on first use. Counted tallies its
 * constructions in a global counter, and the tests compare that count with the pointers handed
 * out. Together they show that each type gets one record per slot, even when threads race for it.
 * The tests also show that a record lives with its slot and not with the window number, and that a
 * holder keeps a dropped record alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sessions/attachments.h"
#include "sessions/window_table.h"
#include "support/core_fixture.h"

namespace vanta::sessions {
namespace {

using test::CoreTest;

// Atomic because the threaded test constructs from several threads at once.
std::atomic<int> g_made{0};
struct Counted {
  Counted() { g_made.fetch_add(1); }
  int value = 0;
};
struct Other {
  int value = 7;
};

class AttachmentsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The counter outlives tests, so it is reset after the base setup.
    g_made.store(0);
  }
};

TEST_F(AttachmentsTest, OneRecordPerTypeMadeOnFirstUse) {
  const int w = MakeWindow("#chan", kChannelWindow, -1);
  auto slot = WindowTable::Get().Slot(w);
  ASSERT_TRUE(slot);
  EXPECT_EQ(FindAttachment<Counted>(*slot), nullptr);  // a look-up makes nothing
  auto a = Attachment<Counted>(*slot);
  a->value = 5;
  EXPECT_EQ(Attachment<Counted>(*slot), a);
  EXPECT_EQ(FindAttachment<Counted>(*slot), a);
  EXPECT_EQ(Attachment<Other>(*slot)->value, 7);  // types do not share a record
  EXPECT_EQ(g_made.load(), 1);

  DropAttachment<Counted>(*slot);
  EXPECT_EQ(FindAttachment<Counted>(*slot), nullptr);
  EXPECT_EQ(a->value, 5);  // a holder keeps the dropped record
  EXPECT_EQ(Attachment<Counted>(*slot)->value, 0);
}

TEST_F(AttachmentsTest, EveryThreadGetsTheSameRecord) {
  const int w = MakeWindow("#chan", kChannelWindow, -1);
  auto slot = WindowTable::Get().Slot(w);
  ASSERT_TRUE(slot);
  std::vector<Counted*> seen(8, nullptr);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // All eight threads are released together so their first uses race; equal pointers and a
      // count of 1 show only one record was made.
      seen[i] = Attachment<Counted>(*slot).get();
    });
  go.store(true);
  for (auto& t : threads) t.join();
  for (Counted* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(g_made.load(), 1);
}

TEST_F(AttachmentsTest, RecordsGoWithTheSlotNotWithTheNumber) {
  const int s = MakeServerWindow("irc.example.invalid", 6667);
  // A weak_ptr observes when the table lets the record go without keeping it alive itself.
  std::weak_ptr<Other> session_record = Attachment<Other>(*WindowTable::Get().Session(s));
  const int w = MakeWindow("#one", kChannelWindow, -1);
  std::weak_ptr<Counted> record = Attachment<Counted>(*WindowTable::Get().Slot(w));
  EXPECT_FALSE(record.expired());

  WindowTable::Get().Close(w, true);
  EXPECT_TRUE(record.expired());
  // A window that takes the number starts without the old window's record.
  const int again = MakeWindow("#two", kChannelWindow, -1);
  ASSERT_EQ(again, w);
  auto slot = WindowTable::Get().Slot(again);
  ASSERT_TRUE(slot);
  EXPECT_EQ(FindAttachment<Counted>(*slot), nullptr);

  EXPECT_FALSE(session_record.expired());
  // Resetting the table releases the session's records too.
  WindowTable::Get().ResetForTests();
  EXPECT_TRUE(session_record.expired());
}

}  // namespace
}  // namespace vanta::sessions
