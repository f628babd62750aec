// A store held in memory, for tests: it answers the access request as it is
// told, from another thread unless told otherwise, holds a scripted list of items and records what
// the run asked of it.
#ifndef TAMSA_STORE_STORE_MEMORY_H_
#define TAMSA_STORE_STORE_MEMORY_H_

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/store/store.h"

namespace tamsa {

class MemoryStore final : public Store {
 public:
  enum class Timing {
    // The handler has run before the request call returns, so before the
    // caller can start waiting.
    before_wait,
    // The handler runs a little after the request call returns.
    after_wait,
    // The handler runs on the caller's own thread, inside the request call:
    // no thread is started, for the fuzzer's thousands of runs a second.
    on_the_caller,
  };

  struct Script {
    bool granted = true;
    std::optional<std::string> error;
    Timing timing = Timing::after_wait;
    int major = 14, minor = 0, patch = 0;  // the system version it reports
    std::optional<std::vector<Event>> events = std::vector<Event>{};
    bool query_fails = false;
    // The failed query is a refusal of the credentials the session holds.
    bool query_refused = false;
  };

  enum class Request { none, full_access, entity_type };

  explicit MemoryStore(Script script);
  ~MemoryStore() override;  // waits for the handler's thread

  bool operating_system_at_least(int major, int minor, int patch) const override;
  void request_full_access_to_events(AccessHandler completion) override;
  void request_access(EntityType type, AccessHandler completion) override;
  EventQuery predicate_for_events(Instant start, Instant end) override;
  Matches events_matching(const EventQuery& query) override;

  // What the run asked, for the tests to check afterwards.
  Request request() const { return request_; }
  int requests() const { return requests_; }
  std::optional<EntityType> entity_type() const { return entity_type_; }
  std::optional<EventQuery> predicate() const { return predicate_; }
  std::optional<EventQuery> query() const { return query_; }
  // The thread the handler ran on; valid once the handler has run.
  std::thread::id handler_thread() const { return handler_thread_; }

 private:
  void answer(AccessHandler completion);

  Script script_;
  Request request_ = Request::none;
  int requests_ = 0;
  std::optional<EntityType> entity_type_;
  std::optional<EventQuery> predicate_;
  std::optional<EventQuery> query_;
  std::thread::id handler_thread_;
  std::thread answerer_;
};

}  // namespace tamsa

#endif  // TAMSA_STORE_STORE_MEMORY_H_
