#include "src/store/store-merged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "src/store/store-memory.h"

namespace tamsa {
namespace {

using namespace std::chrono_literals;

Event item(const char* uid, double start_hour, double end_hour, const char* title = "") {
  Event event;
  event.calendar_item_identifier = uid;
  event.title = title;
  event.start_date = Instant(start_hour * 3600'000.0 * 1ms);
  event.end_date = Instant(end_hour * 3600'000.0 * 1ms);
  return event;
}

// Whether access was granted, asked as the run asks.
bool granted(Store& store) {
  std::binary_semaphore answered(0);
  bool yes = false;
  store.request_full_access_to_events([&](bool granted, const std::optional<std::string>&) {
    yes = granted;
    answered.release();
  });
  answered.acquire();
  return yes;
}

Matches read(Store& store) { return store.events_matching(store.predicate_for_events({}, {})); }

std::unique_ptr<Store> merged(std::vector<MemoryStore::Script> scripts) {
  std::vector<std::unique_ptr<Store>> stores;
  for (MemoryStore::Script& script : scripts)
    stores.push_back(std::make_unique<MemoryStore>(std::move(script)));
  return merged_store(std::move(stores));
}

std::vector<std::string> titles(const Matches& matches) {
  std::vector<std::string> list;
  for (const Event& event : matches.events.value_or(std::vector<Event>{}))
    list.push_back(event.title.value_or(""));
  return list;
}

TEST(MergedStore, RefusesAtOnceWithoutAnyStore) {
  const std::unique_ptr<Store> store = merged_store({});
  int calls = 0;
  store->request_full_access_to_events([&](bool granted, const std::optional<std::string>&) {
    EXPECT_FALSE(granted);
    ++calls;
  });
  EXPECT_EQ(calls, 1) << "the answer did not come inside the request";
}

TEST(MergedStore, GrantsOnlyWhenEveryStoreGrants) {
  struct Case {
    bool first, second, merged;
  };
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << c.second);
    const std::unique_ptr<Store> store = merged(
        {{.granted = c.first}, {.granted = c.second, .timing = MemoryStore::Timing::before_wait}});
    EXPECT_EQ(granted(*store), c.merged);
  }
}

TEST(MergedStore, GivesBothStoresItemsInExportOrderEachOccurrenceOnce) {
  const auto moved = [](const char* uid, double start_hour, double end_hour, double from_hour,
                        const char* title) {
    Event event = item(uid, start_hour, end_hour, title);
    event.original_start = Instant(from_hour * 3600'000.0 * 1ms);
    return event;
  };
  const std::unique_ptr<Store> store = merged({
      {.events = std::vector<Event>{item("b", 10, 11, "b at 10, first"), item("a", 9, 10, "a at 9"),
                                    item("s", 8, 9, "s, first"), item("s", 8, 9, "s, first again"),
                                    moved("m", 15, 16, 14, "m moved from 14, first"),
                                    item("w", 20, 21, "w at 20, first")}},
      {.events = std::vector<Event>{item("b", 10, 11, "b at 10, second"),
                                    item("b", 12, 13, "b at 12"), item("s", 8, 9, "s, second"),
                                    item("b", 10, 12, "b at 10 to 12, second"),
                                    item("c", 7, 8, "c at 7"), item("m", 14, 15, "m at 14, second"),
                                    moved("w", 22, 23, 20, "w moved from 20, second"),
                                    item("a", 9.5, 10, "a at 9:30")}},
  });
  ASSERT_TRUE(granted(*store));
  const Matches matches = read(*store);
  ASSERT_FALSE(matches.error);
  // An occurrence is its UID and the start its series gave it: the second
  // store's copy of one the first gave is dropped, whatever its times; two
  // alike in one store stay two, as that store alone gives them.
  EXPECT_EQ(titles(matches),
            (std::vector<std::string>{"c at 7", "s, first", "s, first again", "a at 9", "a at 9:30",
                                      "b at 10, first", "b at 12", "m moved from 14, first",
                                      "w at 20, first"}));
}

TEST(MergedStore, FailsWholeWhenEitherStoreCannotBeRead) {
  for (int failing : {0, 1})
    for (bool refused : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "store " << failing << (refused ? ", refused" : ""));
      std::vector<MemoryStore::Script> scripts(2);
      scripts[0].events = std::vector<Event>{item("a", 9, 10)};
      scripts[1].events = std::vector<Event>{item("b", 9, 10)};
      scripts[static_cast<size_t>(failing)].query_fails = true;
      scripts[static_cast<size_t>(failing)].query_refused = refused;
      const std::unique_ptr<Store> store = merged(std::move(scripts));
      ASSERT_TRUE(granted(*store));
      const Matches matches = read(*store);
      EXPECT_TRUE(matches.error);
      EXPECT_FALSE(matches.events);
      // A refused calendar ends the run as a refusal, not a failed read.
      EXPECT_EQ(matches.refused, refused);
    }
}

}  // namespace
}  // namespace tamsa
