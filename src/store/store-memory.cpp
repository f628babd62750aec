#include "src/store/store-memory.h"

#include <tuple>
#include <utility>

namespace tamsa {

MemoryStore::MemoryStore(Script script) : script_(std::move(script)) {}

MemoryStore::~MemoryStore() {
  if (answerer_.joinable()) answerer_.join();
}

bool MemoryStore::operating_system_at_least(int major, int minor, int patch) const {
  return std::tie(script_.major, script_.minor, script_.patch) >= std::tie(major, minor, patch);
}

void MemoryStore::request_full_access_to_events(AccessHandler completion) {
  request_ = Request::full_access;
  answer(std::move(completion));
}

void MemoryStore::request_access(EntityType type, AccessHandler completion) {
  request_ = Request::entity_type;
  entity_type_ = type;
  answer(std::move(completion));
}

void MemoryStore::answer(AccessHandler completion) {
  ++requests_;
  if (answerer_.joinable()) answerer_.join();
  const Timing timing = script_.timing;
  if (timing == Timing::on_the_caller) {
    handler_thread_ = std::this_thread::get_id();
    completion(script_.granted, script_.error);
    return;
  }
  answerer_ = std::thread([this, completion = std::move(completion), timing] {
    if (timing == Timing::after_wait) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handler_thread_ = std::this_thread::get_id();
    completion(script_.granted, script_.error);
  });
  if (timing == Timing::before_wait) answerer_.join();
}

EventQuery MemoryStore::predicate_for_events(Instant start, Instant end) {
  predicate_ = EventQuery{start, end};
  return *predicate_;
}

Matches MemoryStore::events_matching(const EventQuery& query) {
  query_ = query;
  if (script_.query_fails)
    return Matches{std::nullopt, "the script has the query fail", script_.query_refused};
  return Matches{script_.events, std::nullopt};
}

}  // namespace tamsa
