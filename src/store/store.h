// The calendar store boundary: the records the run reads and the few store
// operations it calls. Each backend is a folder of its own (src/eds,
// src/akonadi, src/macos), a module loaded at run time on Linux and linked
// in on macOS; the in-memory store (store-memory.h, in the testing library)
// serves the tests.
#ifndef TAMSA_STORE_STORE_H_
#define TAMSA_STORE_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/base/dates.h"
#include "src/base/text.h"

namespace tamsa {

// Event statuses, as the store numbers them.
inline constexpr std::int64_t kStatusNone = 0;
inline constexpr std::int64_t kStatusConfirmed = 1;
inline constexpr std::int64_t kStatusTentative = 2;
inline constexpr std::int64_t kStatusCanceled = 3;

// Rule frequencies, as the store numbers them.
inline constexpr std::int64_t kFrequencyDaily = 0;
inline constexpr std::int64_t kFrequencyWeekly = 1;
inline constexpr std::int64_t kFrequencyMonthly = 2;
inline constexpr std::int64_t kFrequencyYearly = 3;

// A number object of a rule's lists; used only through its text.
class Number {
 public:
  explicit Number(std::int64_t value) : value_(value) {}
  std::int64_t value() const { return value_; }
  // The decimal text of the number.
  std::string description() const { return decimal_text(value_); }

 private:
  std::int64_t value_;
};

struct RecurrenceDayOfWeek {
  std::int64_t day_of_the_week = 1;  // 1 Sunday to 7 Saturday
  std::int64_t week_number = 0;      // 0: no week number
};

struct RecurrenceEnd {
  std::optional<Instant> end_date;
  std::int64_t occurrence_count = 0;  // meaningful only without an end date
};

struct RecurrenceRule {
  std::int64_t frequency = kFrequencyDaily;
  std::int64_t interval = 1;
  std::optional<std::vector<RecurrenceDayOfWeek>> days_of_the_week;
  std::optional<std::vector<Number>> days_of_the_month;
  std::optional<std::vector<Number>> months_of_the_year;
  std::optional<std::vector<Number>> set_positions;
  std::optional<RecurrenceEnd> recurrence_end;
};

// One event item, or one occurrence of a recurring one. Start and end are
// always present: a backend drops an item that lacks either.
struct Event {
  std::int64_t status = kStatusNone;
  std::optional<std::string> calendar_item_identifier;
  std::optional<std::string> title;
  bool is_all_day = false;
  bool has_recurrence_rules = false;
  Instant start_date;
  Instant end_date;
  std::optional<std::vector<RecurrenceRule>> recurrence_rules;
  std::optional<std::string> location;
  // The start that the series gave an occurrence since moved (its
  // RECURRENCE-ID); none where the occurrence starts where its series puts
  // it, or the event is no series'. With the identifier, it tells one
  // occurrence from another whatever a copy says of its times.
  std::optional<Instant> original_start;
};

// The order of a document whose store gives its items in no order of its own
// (one that merges calendars, say): by start, then end, then identifier;
// items alike in all three keep the order they came in.
void sort_in_export_order(std::vector<Event>& events);

enum class EntityType : std::int64_t { event = 0, reminder = 1 };

// Called exactly once per request, on a thread of the store's choosing.
using AccessHandler = std::function<void(bool granted, const std::optional<std::string>& error)>;

// A query over every calendar, for the items that overlap [start, end).
struct EventQuery {
  Instant start;
  Instant end;
};

// What a query gives: the items in the store's order (absent counts as
// none), or why some calendar could not be read. The run shows no message,
// but the tools that test the store do.
struct Matches {
  std::optional<std::vector<Event>> events;
  std::optional<std::string> error;
  // The error is a refusal: a calendar's server rejects the credentials the
  // session holds for it, or asks for some that the session cannot give.
  bool refused = false;
};

class Store {
 public:
  // The platform's own store.
  static std::unique_ptr<Store> create();

  virtual ~Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Whether the operating system is at least this version; it decides which
  // access request the run makes.
  virtual bool operating_system_at_least(int major, int minor, int patch) const = 0;
  virtual void request_full_access_to_events(AccessHandler completion) = 0;
  virtual void request_access(EntityType type, AccessHandler completion) = 0;
  virtual EventQuery predicate_for_events(Instant start, Instant end) = 0;
  virtual Matches events_matching(const EventQuery& query) = 0;

 protected:
  Store() = default;
};

}  // namespace tamsa

#endif  // TAMSA_STORE_STORE_H_
