#include "src/store/store-merged.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tamsa {
namespace {

// The answers of every store to one access request, told once all are in.
class Answers {
 public:
  Answers(std::size_t expected, AccessHandler completion)
      : expected_(expected), completion_(std::move(completion)) {}

  void add(bool granted, const std::optional<std::string>& error) {
    std::unique_lock lock(mutex_);
    if (!granted && granted_) error_ = error;
    granted_ = granted_ && granted;
    if (++received_ < expected_) return;
    lock.unlock();
    completion_(granted_, error_);
  }

 private:
  std::mutex mutex_;
  std::size_t expected_;
  std::size_t received_ = 0;
  bool granted_ = true;
  std::optional<std::string> error_;
  AccessHandler completion_;
};

// What tells one occurrence of one event: its UID and the start its series
// gave it, whatever a copy says of its times now. Two stores' copies of one
// event differ where one has synced a change the other has not.
using Occurrence = std::pair<std::string, Instant>;

class MergedStore final : public Store {
 public:
  explicit MergedStore(std::vector<std::unique_ptr<Store>> stores) : stores_(std::move(stores)) {}

  bool operating_system_at_least(int, int, int) const override { return true; }

  void request_full_access_to_events(AccessHandler completion) override {
    ask(std::move(completion), [](Store& store, AccessHandler handler) {
      if (store.operating_system_at_least(14, 0, 0))
        store.request_full_access_to_events(std::move(handler));
      else
        store.request_access(EntityType::event, std::move(handler));
    });
  }
  void request_access(EntityType type, AccessHandler completion) override {
    ask(std::move(completion), [type](Store& store, AccessHandler handler) {
      store.request_access(type, std::move(handler));
    });
  }

  EventQuery predicate_for_events(Instant start, Instant end) override {
    return EventQuery{start, end};
  }

  Matches events_matching(const EventQuery& query) override {
    std::vector<Event> events;
    // The occurrences the stores before gave. Two items alike in one store
    // stay two, as that store alone would give them.
    std::set<Occurrence> earlier;
    for (const std::unique_ptr<Store>& store : stores_) {
      Matches matches = store->events_matching(store->predicate_for_events(query.start, query.end));
      // Half of the calendars would pass for all of them.
      if (matches.error) return Matches{std::nullopt, matches.error, matches.refused};
      if (!matches.events) continue;
      std::set<Occurrence> given;
      for (Event& event : *matches.events) {
        if (event.calendar_item_identifier) {
          Occurrence occurrence{*event.calendar_item_identifier,
                                event.original_start.value_or(event.start_date)};
          if (earlier.contains(occurrence)) continue;
          given.insert(std::move(occurrence));
        }
        events.push_back(std::move(event));
      }
      earlier.merge(given);
    }
    // Each store gives its own order; the document has one.
    sort_in_export_order(events);
    return Matches{std::move(events), std::nullopt};
  }

 private:
  // Asks every store with `request`; `completion` hears once all answered.
  template <typename Request>
  void ask(AccessHandler completion, Request request) {
    if (stores_.empty()) {
      completion(false, "no calendar store runs in this session");
      return;
    }
    auto answers = std::make_shared<Answers>(stores_.size(), std::move(completion));
    for (const std::unique_ptr<Store>& store : stores_)
      request(*store, [answers](bool granted, const std::optional<std::string>& error) {
        answers->add(granted, error);
      });
  }

  std::vector<std::unique_ptr<Store>> stores_;
};

}  // namespace

std::unique_ptr<Store> merged_store(std::vector<std::unique_ptr<Store>> stores) {
  return std::make_unique<MergedStore>(std::move(stores));
}

}  // namespace tamsa
