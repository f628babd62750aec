#include "src/store/store-memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

namespace tamsa {
namespace {

using namespace std::chrono_literals;

TEST(MemoryStore, AnswersOnceFromAnotherThreadAtTheScriptedTime) {
  for (auto timing : {MemoryStore::Timing::before_wait, MemoryStore::Timing::after_wait}) {
    MemoryStore store({.granted = false, .error = "no", .timing = timing});
    std::atomic<int> calls = 0;
    std::binary_semaphore done(0);
    std::thread::id thread;
    std::optional<std::string> error;
    bool granted = true;
    store.request_full_access_to_events([&](bool g, const std::optional<std::string>& e) {
      granted = g, error = e, thread = std::this_thread::get_id();
      ++calls;
      done.release();
    });
    if (timing == MemoryStore::Timing::before_wait) {
      EXPECT_EQ(calls, 1) << "the handler had not run when the request returned";
    }
    done.acquire();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(granted);
    EXPECT_EQ(error, "no");
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(store.handler_thread(), thread);
  }
}

TEST(MemoryStore, AnswersInsideTheRequestOnTheCallersThreadWhenTold) {
  MemoryStore store({.error = "no", .timing = MemoryStore::Timing::on_the_caller});
  int calls = 0;
  std::thread::id thread;
  store.request_full_access_to_events([&](bool granted, const std::optional<std::string>& error) {
    EXPECT_TRUE(granted);
    EXPECT_EQ(error, "no");
    thread = std::this_thread::get_id();
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(store.handler_thread(), thread);
}

TEST(MemoryStore, RecordsWhatWasAsked) {
  const Instant start{1000.0ms}, end{2000.0ms};
  Event item;
  item.title = "x";
  MemoryStore store({.events = std::vector<Event>{item}});
  EXPECT_EQ(store.request(), MemoryStore::Request::none);
  EXPECT_FALSE(store.query());

  std::binary_semaphore done(0);
  store.request_access(EntityType::event,
                       [&](bool, const std::optional<std::string>&) { done.release(); });
  done.acquire();
  EXPECT_EQ(store.request(), MemoryStore::Request::entity_type);
  EXPECT_EQ(store.entity_type(), EntityType::event);
  EXPECT_EQ(store.requests(), 1);

  const Matches matches = store.events_matching(store.predicate_for_events(start, end));
  ASSERT_TRUE(store.predicate() && store.query());
  EXPECT_EQ(store.query()->start, start);
  EXPECT_EQ(store.query()->end, end);
  EXPECT_FALSE(matches.error);
  ASSERT_TRUE(matches.events);
  ASSERT_EQ(matches.events->size(), 1u);
  EXPECT_EQ(matches.events->front().title, "x");

  MemoryStore failing({.query_fails = true});
  EXPECT_TRUE(failing.events_matching(failing.predicate_for_events(start, end)).error);
}

TEST(MemoryStore, ComparesTheSystemVersionPartByPart) {
  const MemoryStore store({.major = 14, .minor = 2, .patch = 1});
  struct {
    int major, minor, patch;
    bool expected;
  } const cases[] = {
      {14, 0, 0, true},  {14, 2, 1, true}, {14, 2, 2, false},
      {14, 3, 0, false}, {13, 9, 9, true}, {15, 0, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(store.operating_system_at_least(c.major, c.minor, c.patch), c.expected)
        << c.major << "." << c.minor << "." << c.patch;
}

}  // namespace
}  // namespace tamsa
