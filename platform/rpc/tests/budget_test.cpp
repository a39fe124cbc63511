// The process's budget for large blocks: who waits, in which order, and who never waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/rpc/BlockBudget.h"

namespace quor::rpc {
namespace {

using namespace std::chrono_literals;

// Waits until the budget has n waiters; false when the guard ran out.
bool Waiters(const BlockBudget& b, size_t n) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (b.Waiting() != n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BlockBudgetTest, WishesAreServedInTurnAndABlockLargerThanTheBudgetGoesAlone) {
  BlockBudget budget(100);
  std::atomic<bool> open{true};
  auto first = budget.Acquire(60, open);
  EXPECT_EQ(budget.InUse(), 60u);
  std::atomic<int> order{0};
  int hugeTurn = 0, smallTurn = 0;
  // Larger than the whole budget: waits for everything held to go, then takes all of it.
  std::thread huge([&] {
    auto l = budget.Acquire(500, open);
    hugeTurn = ++order;
    EXPECT_EQ(budget.InUse(), 100u);
  });
  ASSERT_TRUE(Waiters(budget, 1));
  // Would fit beside the first, but comes after the huge one: no overtaking.
  std::thread small([&] {
    auto l = budget.Acquire(10, open);
    smallTurn = ++order;
  });
  ASSERT_TRUE(Waiters(budget, 2));
  EXPECT_EQ(order.load(), 0);
  first.Reset();
  huge.join();
  small.join();
  EXPECT_EQ(hugeTurn, 1);
  EXPECT_EQ(smallTurn, 2);
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(BlockBudgetTest, AClosedWaiterLeavesEmptyHandedAndAnUrgentOneNeverWaits) {
  BlockBudget budget(100);
  std::atomic<bool> open{true};
  auto all = budget.Acquire(100, open);
  std::atomic<bool> waiterOpen{true};
  std::thread waiter([&] {
    auto l = budget.Acquire(50, waiterOpen);
    EXPECT_EQ(budget.InUse(), 100u) << "took nothing";
  });
  ASSERT_TRUE(Waiters(budget, 1));
  // A reply read inside a call takes its bytes at once, past the budget.
  {
    auto urgent = budget.AcquireNow(30);
    EXPECT_EQ(budget.InUse(), 130u);
  }
  waiterOpen = false;
  budget.Wake();
  waiter.join();
  EXPECT_EQ(budget.Waiting(), 0u);
  all.Reset();
  EXPECT_EQ(budget.InUse(), 0u);
}

}  // namespace
}  // namespace quor::rpc
