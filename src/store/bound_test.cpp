#include "src/store/bound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace tamsa {
namespace {

using namespace std::chrono_literals;

// Far longer than any wake-up takes on a busy machine.
constexpr auto kPatience = 10s;

Clock::duration since(Clock::time_point start) { return Clock::now() - start; }

TEST(Bound, EndsAWaitForWhatNeverComes) {
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_lock lock(mutex);
  Bound bound(300ms);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(bound.wait(changed, lock, [] { return false; }));
  EXPECT_GE(since(start), 300ms);
  EXPECT_LT(since(start), kPatience);
}

// A process stopped in the middle of a wait (Ctrl-Z, a debugger) finds its
// clock moved on by the whole stop when it resumes: the stop, played here
// by a test that holds the waiter for 1.5 s, counts as no more than a slice
// and its slack, 350 ms, and the wait goes on for the rest of its bound.
TEST(Bound, CountsAStopAsOneSlice) {
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_lock lock(mutex);
  Bound bound(800ms);
  int asked = 0;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(bound.wait(changed, lock, [&] {
    // The first question inside a slice.
    if (++asked == 2) std::this_thread::sleep_for(1500ms);
    return false;
  }));
  // Counted as wall-clock time, the stop would spend the whole bound.
  EXPECT_GE(since(start), 1500ms + 400ms);
}

TEST(Detached, GivesUpOnWorkThatNeverEnds) {
  const auto release = std::make_shared<std::binary_semaphore>(0);
  Detached<int> work([release] {
    release->acquire();
    return 1;
  });
  Bound bound(200ms);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(work.wait(bound), std::nullopt);
  EXPECT_GE(since(start), 200ms);
  EXPECT_LT(since(start), kPatience);
  // The work ends after all, on its own thread, with nobody waiting.
  release->release();
}

TEST(Detached, GivesTheResultOfWorkAndNoneForWorkThatThrows) {
  Bound bound(kPatience);
  EXPECT_EQ(Detached<int>([] { return 42; }).wait(bound), 42);
  EXPECT_EQ(Detached<int>([]() -> int { throw std::runtime_error("no"); }).wait(bound),
            std::nullopt);
}

}  // namespace
}  // namespace tamsa
