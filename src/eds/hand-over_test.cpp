/*
 * Exercises the hand-over with two threads where one side must wait for the other: the test body
 * plays one side, a thread or an asynchronous task the other. A call that should block shows as a
 * future still not ready after 50 or 100 ms. Its release shows as the same future becoming ready
 * within the far longer patience.
 */
#include "src/eds/hand-over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace tamsa::eds {
namespace {

using namespace std::chrono_literals;

// Far longer than any wake-up takes on a busy machine.
constexpr auto kPatience = 10s;

TEST(HandOver, KeepsAMakerAheadOfASlowTakerWithinTheBound) {
  constexpr size_t kCapacity = 4;
  constexpr int kValues = 40;
  HandOver<int> handed(kCapacity);
  std::atomic<int> made = 0;
  std::thread maker([&] {
    for (int value = 0; value < kValues; ++value) {
      ASSERT_TRUE(handed.put(value, 1));
      ++made;
    }
  });
  for (int expected = 0; expected < kValues; ++expected) {
    Bound bound(kPatience);
    ASSERT_TRUE(handed.wait(bound)) << "nothing came after " << expected;
    // The count rises only after a put returns, so it never runs ahead of the queue: once value 0
    // is taken, at most 5 are made, and 5 - 1 is the capacity of 4.
    EXPECT_EQ(handed.take(), expected);
    // What the maker has put and this side has not yet taken.
    EXPECT_LE(made - (expected + 1), static_cast<int>(kCapacity)) << "after " << expected;
    // Slows the taker, so that the maker runs into the bound.
    std::this_thread::sleep_for(1ms);
  }
  maker.join();
  EXPECT_EQ(handed.take(), std::nullopt);
}

TEST(HandOver, HoldsAMakerUntilThereIsRoom) {
  HandOver<std::string> handed(3);
  // A batch larger than the bound still goes in where nothing waits.
  ASSERT_TRUE(handed.put("large", 5));
  std::future<bool> second =
      std::async(std::launch::async, [&] { return handed.put("second", 1); });
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout)
      << "the second batch went in while the first held more than the bound";
  // Taking it drops the waiting items from 5 to 0, below 3, which lets the second put through.
  EXPECT_EQ(handed.take(), "large");
  ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(second.get());
  EXPECT_EQ(handed.take(), "second");
}

TEST(HandOver, CallingOffFreesAWaitingMakerAndTurnsLaterValuesAway) {
  HandOver<int> handed(1);
  ASSERT_TRUE(handed.put(1, 1));
  std::future<bool> waiting = std::async(std::launch::async, [&] { return handed.put(2, 1); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  handed.call_off();
  ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  // Even a value of no items is refused, while the one already waiting can still be taken.
  EXPECT_FALSE(handed.put(3, 0));
  EXPECT_EQ(handed.take(), 1);
  EXPECT_EQ(handed.take(), std::nullopt);
}

TEST(HandOver, WakesTheTakerWithTheFirstFailure) {
  HandOver<int> handed(2);
  std::future<bool> taker = std::async(std::launch::async, [&] {
    Bound bound(kPatience);
    return handed.wait(bound);
  });
  EXPECT_EQ(taker.wait_for(50ms), std::future_status::timeout);
  handed.fail("the first");
  handed.fail("the second");
  ASSERT_EQ(taker.wait_for(kPatience), std::future_status::ready);
  // True with nothing to take: a failure alone ends the wait.
  EXPECT_TRUE(taker.get());
  EXPECT_EQ(handed.failure(), "the first");
}

TEST(HandOver, GivesUpWaitingWhenTheBoundIsSpent) {
  HandOver<int> handed(2);
  Bound bound(200ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(handed.wait(bound));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

}  // namespace
}  // namespace tamsa::eds
