// The calendar store of the Linux desktop: Evolution Data Server, read
// through libecal. Access is granted when the session's source registry
// answers; the query reads every enabled calendar, expands the recurring
// series itself and gives one item per occurrence in the window.
#include "src/store/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <libecal/libecal.h>
#include <libical/ical.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/store/dates.h"
#include "src/store/fast-dates.h"
#include "src/store/text.h"

namespace tamsa {
namespace {

using Clock = std::chrono::steady_clock;

// The registry is started by the session bus on demand and answers in well
// under a second; a bus that accepts the connection but never answers must
// not hold the run any longer than this. Both bounds count running time
// alone: a run stopped meanwhile (Ctrl-Z, a debugger) resumes its wait.
constexpr std::chrono::seconds kAccessBound{5};
// The calendars are read from the service's local copies, remote ones too,
// but a remote server that takes the connection and never answers holds
// the reading of its calendar, and a service that stops answering holds
// every one: neither may hold the run forever.
constexpr std::chrono::seconds kReadBound{30};
// Any wait for a backend to reach its remote data store makes a local
// calendar block for the whole wait, and does not spare the reading of a
// remote calendar its wait on a silent server; -1 asks for no wait at all.
constexpr guint32 kNoConnectWait = static_cast<guint32>(-1);

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

template <typename T>
Ref<T> share(T* object) {
  return Ref<T>(static_cast<T*>(g_object_ref(object)));
}

// libecal hands libical's structures over in GObject wrappers, and the
// wrappers' getters make a new object for every property, parameter and
// time they give: the reading of every item looks beneath them.
template <typename Native, typename Wrapper>
Native* native(Wrapper* object) {
  return static_cast<Native*>(i_cal_object_get_native(I_CAL_OBJECT(object)));
}

// A failure of a GLib or libecal call, on its way to the one place of each
// operation where it becomes the run's outcome: refused or failed.
class StoreError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every fallible GLib or libecal call goes through here: on failure its
// error is freed and its message travels on as a StoreError. The error is
// taken by reference so that it is read after the call that sets it.
void check(bool ok, GError*& error) {
  if (ok) {
    g_clear_error(&error);
    return;
  }
  std::string message = error && error->message ? error->message : "the calendar service failed";
  g_clear_error(&error);
  throw StoreError(message);
}

template <typename T>
Ref<T> owned(T* object, GError*& error) {
  check(object != nullptr, error);
  return Ref<T>(object);
}

// A time bound that counts the time the process runs, not the time it
// spends stopped (Ctrl-Z, a debugger): it is waited in short slices, each
// counted as no more than a little over its length, so that a stop of any
// length counts as one slice.
class Bound {
 public:
  explicit Bound(Clock::duration length) : left_(length) {}

  // Waits on `changed` until `done()` holds, true, or the bound is spent,
  // false. `lock` holds the mutex that `done` reads under.
  template <typename Done>
  bool wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Done done) {
    while (!done()) {
      if (left_ <= Clock::duration::zero()) return false;
      const Clock::duration slice = std::min(left_, kSlice);
      const Clock::time_point start = Clock::now();
      changed.wait_for(lock, slice, done);
      left_ -= std::min(Clock::now() - start, slice + kSlack);
    }
    return true;
  }

 private:
  static constexpr Clock::duration kSlice = std::chrono::milliseconds(100);
  // A busy machine may be late to wake a waiter, by less than this.
  static constexpr Clock::duration kSlack = std::chrono::milliseconds(50);
  Clock::duration left_;
};

// Starts `work` on a detached thread of its own; false when the system has
// no thread to give (a process limit, or an address-space limit that leaves
// no room for its stack). `work` is then left to its caller.
template <typename Work>
bool start_thread(const Work& work) {
  try {
    std::thread(work).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Runs `work` on a thread of its own, so that its caller can stop waiting
// for it. Not every libecal call can be cancelled (the registry's start is
// one), and a call that never returns is then left behind on its thread,
// which holds everything the work uses and releases it if it ever ends.
// Without a thread to be had the work runs at once on the calling thread,
// bounded by nothing but the service's own replies: a slower run, not a
// failed one. Work that throws gives no result.
template <typename Result>
class Detached {
 public:
  template <typename Work>
  explicit Detached(Work work) : slot_(std::make_shared<Slot>()) {
    auto job = std::make_shared<std::optional<Work>>(std::move(work));
    const auto body = [slot = slot_, job] {
      std::optional<Result> result;
      try {
        result.emplace((**job)());
      } catch (...) {
      }
      // What the work holds goes before its waiter is woken, which may end
      // the process.
      job->reset();
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
      slot->ended = true;
      slot->done.notify_all();
    };
    if (!start_thread(body)) body();
  }

  // The result, or none when the work has not ended within `bound` or
  // ended in an exception.
  std::optional<Result> wait(Bound& bound) {
    std::unique_lock lock(slot_->mutex);
    bound.wait(slot_->done, lock, [this] { return slot_->ended; });
    std::optional<Result> result = std::move(slot_->result);
    return result;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    std::optional<Result> result;
  };
  std::shared_ptr<Slot> slot_;
};

std::int64_t to_seconds(Instant instant) {
  return static_cast<std::int64_t>(std::floor(instant.time_since_epoch().count() / 1000.0));
}

// The zones an item's times are read in.
struct Zones {
  // The process's current zone in libical (a stand-in where libical does
  // not know it), for the service's own reading of floating times as it
  // selects and expands items; never freed.
  ICalTimezone* current;
  icaltimezone* current_native;  // the same, beneath its wrapper
  // The current zone itself, in which floating times and dates are placed.
  TimeZone local;
  // The database's zone for each zone identifier met, none for a zone that
  // only its calendar defines.
  mutable std::map<std::string, std::optional<TimeZone>, std::less<>> database;
};

// A zone for libical where it has no copy of the current zone (a rule from
// TZ, a zoneinfo file of the user's own): UTC's offsets under a name of its
// own. libecal hands floating times back in it, unchanged, and they are then
// placed in the current zone. Made once and kept, as libical keeps its own.
ICalTimezone* stand_in_zone() {
  static ICalTimezone* const zone = [] {
    ICalTimezone* made = i_cal_timezone_new();
    ICalComponent* rules = i_cal_component_new_from_string(
        "BEGIN:VTIMEZONE\r\nTZID:/tamsa/current\r\nBEGIN:STANDARD\r\n"
        "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0000\r\n"
        "END:STANDARD\r\nEND:VTIMEZONE\r\n");
    if (!rules || !i_cal_timezone_set_component(made, rules)) {
      g_object_unref(made);
      made = i_cal_timezone_get_utc_timezone();
    }
    if (rules) g_object_unref(rules);
    return made;
  }();
  return zone;
}

Zones current_zones() {
  Zones zones{nullptr, nullptr, TimeZone::current(), {}};
  zones.current = i_cal_timezone_get_builtin_timezone(zones.local.identifier().c_str());
  if (!zones.current) zones.current = stand_in_zone();
  zones.current_native = native<icaltimezone>(zones.current);
  return zones;
}

CivilTime civil_of(const icaltimetype& time) {
  return CivilTime{time.year, time.month, time.day, time.hour, time.minute, time.second};
}

// The database's zone that a libical zone stands for: the location libical
// gives its own copies of the database's zones, else the identifier, bare of
// any prefix such as libical's "/freeassociation.sourceforge.net/". The
// database knows the history of a zone better than the few rules a calendar
// usually carries; a name it lacks ("W. Europe Standard Time") is the
// calendar's alone.
const std::optional<TimeZone>& database_zone(icaltimezone* zone, const Zones& zones) {
  // Asked for its identifier, a zone of libical's own that is not loaded
  // yet loads, and replaces the location it gave before.
  const char* tzid = icaltimezone_get_tzid(zone);
  const char* location = icaltimezone_get_location(zone);
  const std::string_view key = location && *location ? location : tzid ? tzid : "";
  if (const auto found = zones.database.find(key); found != zones.database.end())
    return found->second;
  std::optional<TimeZone> named;
  for (std::string_view name = key; !named && !name.empty();) {
    named = TimeZone::named(name);
    if (name.front() != '/') break;
    const size_t next = name.find('/', 1);
    name = next == std::string_view::npos ? std::string_view() : name.substr(next);
    if (!name.empty()) name.remove_prefix(1);
  }
  return zones.database.emplace(std::string(key), std::move(named)).first->second;
}

bool same_zone(const icaltimezone* zone, const icaltimezone* other) {
  if (zone == other) return true;
  const char* tzid = icaltimezone_get_tzid(const_cast<icaltimezone*>(zone));
  const char* other_tzid = icaltimezone_get_tzid(const_cast<icaltimezone*>(other));
  return tzid && other_tzid && std::string_view(tzid) == other_tzid;
}

constexpr std::int64_t kDay = 24 * 3600;

// The day that `seconds` after 1970-01-01 00:00 fall on, counted from then.
std::int64_t day_of(std::int64_t seconds) {
  return seconds >= 0 ? seconds / kDay : -((kDay - 1 - seconds) / kDay);
}

// The seconds from 1970-01-01 00:00 to a wall-clock time, on a clock that
// never changes.
std::int64_t wall_seconds(const CivilTime& time) {
  return days_from_civil(time.year, time.month, time.day) * kDay +
         (time.hour * 60 + time.minute) * 60 + time.second;
}

// The wall-clock time `seconds` after 1970-01-01 00:00.
CivilTime civil_at(std::int64_t seconds) {
  const std::int64_t days = day_of(seconds);
  const std::int64_t time = seconds - days * kDay;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  return CivilTime{
      static_cast<int>(year),        static_cast<int>(month),          static_cast<int>(day),
      static_cast<int>(time / 3600), static_cast<int>(time / 60 % 60), static_cast<int>(time % 60)};
}

// The wall-clock times of one zone that libical resolved, made instants:
// in UTC, in the current zone, in the database's zone that it stands for,
// or by the calendar's own rules for it. The choice is made once, for the
// thousands of times a series may have there.
class WallClock {
 public:
  // None stands for the current zone.
  WallClock(icaltimezone* zone, const Zones& zones) : zone_(zone), zones_(zones) {
    if (zone == icaltimezone_get_utc_timezone()) {
      kind_ = Kind::utc;
    } else if (!zone || same_zone(zone, zones.current_native)) {
      // libecal hands floating times back in a copy of the zone it was
      // given for them, which may be the stand-in: the current zone places
      // those.
      kind_ = Kind::local;
    } else if (const std::optional<TimeZone>& known = database_zone(zone, zones)) {
      kind_ = Kind::database;
      database_ = &*known;
    }
  }

  UtcOffset offset_at(Instant instant) const {
    switch (kind_) {
      case Kind::utc:
        return UtcOffset(0);
      case Kind::local:
        return zones_.local.offset_at(instant);
      case Kind::database:
        return database_->offset_at(instant);
      case Kind::own:
        break;
    }
    // A zone of the calendar's own: its VTIMEZONE's offsets, which libical
    // gives for instants.
    icaltimetype moment = icaltime_from_timet_with_zone(static_cast<time_t>(to_seconds(instant)), 0,
                                                        icaltimezone_get_utc_timezone());
    int daylight = 0;
    return UtcOffset(
        std::chrono::seconds(icaltimezone_get_utc_offset_of_utc_time(zone_, &moment, &daylight)));
  }

  Instant instant_of(const CivilTime& time) const {
    return tamsa::instant_of(time, [this](Instant at) { return offset_at(at); });
  }

  // The wall-clock time of an instant, in seconds after 1970-01-01 00:00.
  std::int64_t reading(Instant instant) const {
    return to_seconds(instant) +
           std::chrono::duration_cast<std::chrono::seconds>(offset_at(instant)).count();
  }

  // Whether the zone's rules are the database's, which libical's steps
  // through a series go by where the database knows the zone's name.
  bool in_database() const {
    return kind_ == Kind::database || (kind_ == Kind::local && !stand_in());
  }

  // Whether these are floating times that libical holds in the stand-in
  // for the current zone, and so compares as UTC times.
  bool stand_in() const {
    return kind_ == Kind::local && !database_zone(zones_.current_native, zones_).has_value();
  }

 private:
  enum class Kind { utc, local, database, own };
  Kind kind_ = Kind::own;
  icaltimezone* zone_;
  const Zones& zones_;
  const TimeZone* database_ = nullptr;
};

// The zone a date-time is read in: UTC for a "Z" time, its own when libical
// resolved one, and otherwise (floating, or a zone identifier that the
// calendar does not define) `fallback`.
icaltimezone* zone_of(const icaltimetype& time, icaltimezone* fallback) {
  if (icaltime_is_utc(time)) return icaltimezone_get_utc_timezone();
  auto* zone = const_cast<icaltimezone*>(time.zone);
  return zone ? zone : fallback;
}

// A date counts from its first instant in the current zone; a date-time is
// read in the zone that zone_of gives it.
Instant instant_of(const icaltimetype& time, icaltimezone* fallback, const Zones& zones) {
  const CivilTime civil = civil_of(time);
  if (time.is_date) return zones.local.first_instant_of(civil);
  return WallClock(zone_of(time, fallback), zones).instant_of(civil);
}

Instant instant_of(const ICalTime* time, ICalTimezone* fallback, const Zones& zones) {
  return instant_of(*native<icaltimetype>(time),
                    fallback ? native<icaltimezone>(fallback) : nullptr, zones);
}

// Reads a BY list of libical, which ends at the first unused slot.
template <typename Read>
std::vector<short> by_list(ICalRecurrence* recurrence, int size, Read read) {
  std::vector<short> values;
  for (int i = 0; i < size; ++i) {
    const short value = read(recurrence, static_cast<guint>(i));
    if (value == I_CAL_RECURRENCE_ARRAY_MAX) break;
    values.push_back(value);
  }
  return values;
}

std::optional<std::vector<Number>> numbers(const std::vector<short>& values) {
  if (values.empty()) return std::nullopt;
  std::vector<Number> list;
  for (short value : values) list.emplace_back(value);
  return list;
}

// The store's record of a rule, or none for a rule it cannot hold: one of
// a frequency under a day, or with parts that it has no field for. Writing
// such a rule as another would state a wrong recurrence; its occurrences
// are exported all the same.
std::optional<RecurrenceRule> rule_of(ICalRecurrence* recurrence, const Zones& zones) {
  RecurrenceRule rule;
  switch (i_cal_recurrence_get_freq(recurrence)) {
    case I_CAL_DAILY_RECURRENCE:
      rule.frequency = kFrequencyDaily;
      break;
    case I_CAL_WEEKLY_RECURRENCE:
      rule.frequency = kFrequencyWeekly;
      break;
    case I_CAL_MONTHLY_RECURRENCE:
      rule.frequency = kFrequencyMonthly;
      break;
    case I_CAL_YEARLY_RECURRENCE:
      rule.frequency = kFrequencyYearly;
      break;
    default:
      return std::nullopt;
  }
  if (!by_list(recurrence, I_CAL_BY_SECOND_SIZE, i_cal_recurrence_get_by_second).empty() ||
      !by_list(recurrence, I_CAL_BY_MINUTE_SIZE, i_cal_recurrence_get_by_minute).empty() ||
      !by_list(recurrence, I_CAL_BY_HOUR_SIZE, i_cal_recurrence_get_by_hour).empty() ||
      !by_list(recurrence, I_CAL_BY_WEEKNO_SIZE, i_cal_recurrence_get_by_week_no).empty() ||
      !by_list(recurrence, I_CAL_BY_YEARDAY_SIZE, i_cal_recurrence_get_by_year_day).empty())
    return std::nullopt;

  rule.interval = i_cal_recurrence_get_interval(recurrence);
  const std::vector<short> days =
      by_list(recurrence, I_CAL_BY_DAY_SIZE, i_cal_recurrence_get_by_day);
  if (!days.empty()) {
    std::vector<RecurrenceDayOfWeek> list;
    // libical numbers the weekdays from Sunday = 1, as the store does.
    for (short day : days)
      list.push_back({i_cal_recurrence_day_day_of_week(day), i_cal_recurrence_day_position(day)});
    rule.days_of_the_week = std::move(list);
  }
  rule.days_of_the_month =
      numbers(by_list(recurrence, I_CAL_BY_MONTHDAY_SIZE, i_cal_recurrence_get_by_month_day));
  std::vector<short> months =
      by_list(recurrence, I_CAL_BY_MONTH_SIZE, i_cal_recurrence_get_by_month);
  for (short& month : months) month = static_cast<short>(i_cal_recurrence_month_month(month));
  rule.months_of_the_year = numbers(months);
  rule.set_positions =
      numbers(by_list(recurrence, I_CAL_BY_SETPOS_SIZE, i_cal_recurrence_get_by_set_pos));

  const Ref<ICalTime> until(i_cal_recurrence_get_until(recurrence));
  if (until && !i_cal_time_is_null_time(until.get()))
    rule.recurrence_end = RecurrenceEnd{instant_of(until.get(), zones.current, zones), 0};
  else if (i_cal_recurrence_get_count(recurrence) > 0)
    rule.recurrence_end = RecurrenceEnd{std::nullopt, i_cal_recurrence_get_count(recurrence)};
  return rule;
}

std::vector<RecurrenceRule> rules_of(ICalComponent* series, const Zones& zones) {
  std::vector<RecurrenceRule> rules;
  for (Ref<ICalProperty> property(i_cal_component_get_first_property(series, I_CAL_RRULE_PROPERTY));
       property; property.reset(i_cal_component_get_next_property(series, I_CAL_RRULE_PROPERTY))) {
    const Ref<ICalRecurrence> recurrence(i_cal_property_get_rrule(property.get()));
    if (!recurrence) continue;
    if (std::optional<RecurrenceRule> rule = rule_of(recurrence.get(), zones))
      rules.push_back(*rule);
  }
  return rules;
}

std::optional<std::string> text(const char* value) {
  if (!value) return std::nullopt;
  return normalized_text(value);
}

std::int64_t status_of(icalcomponent* item) {
  switch (icalcomponent_get_status(item)) {
    case ICAL_STATUS_CONFIRMED:
      return kStatusConfirmed;
    case ICAL_STATUS_TENTATIVE:
      return kStatusTentative;
    case ICAL_STATUS_CANCELLED:
      return kStatusCanceled;
    default:
      return kStatusNone;
  }
}

// Two days of margin on each side for what the service selects and expands;
// the exact overlap is decided on the instants read here.
constexpr std::int64_t kMargin = 2 * 24 * 3600;
// The first span of days whose single events are asked for, the longest,
// and the number of them past which a window counts as dense.
constexpr std::int64_t kFirstSpan = 2 * 24 * 3600;
constexpr std::int64_t kLongestSpan = 16 * 24 * 3600;
constexpr double kDense = 3000;
// Wider than any zone's offset from UTC.
constexpr std::int64_t kZoneSpread = 24 * 3600;
// Room for any zone's offset and a date's extra day, when a series' dates
// are compared as if in UTC.
constexpr std::int64_t kSpare = 3 * 24 * 3600;

std::string utc_stamp(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  return stamp;
}

// What a fetch hands the reader of one calendar: its open client first,
// then its stored items that concern the window, a batch at a time, and
// last its end.
struct Delivery {
  size_t calendar = 0;
  Ref<EClient> client;
  std::vector<Ref<ICalComponent>> items;
  bool last = false;
};
using Deliver = std::function<void(Delivery)>;
// Takes a batch of a calendar's items.
using Take = std::function<void(std::vector<Ref<ICalComponent>>)>;

// The items of a query, in the service's order.
std::vector<Ref<ICalComponent>> query(ECalClient* calendar, const std::string& expression,
                                      GCancellable* cancellable) {
  GError* error = nullptr;
  GSList* found = nullptr;
  check(
      e_cal_client_get_object_list_sync(calendar, expression.c_str(), &found, cancellable, &error),
      error);
  std::vector<Ref<ICalComponent>> items;
  for (GSList* link = found; link; link = link->next)
    items.emplace_back(static_cast<ICalComponent*>(link->data));
  g_slist_free(found);
  return items;
}

gboolean woken(GCancellable*, gpointer) { return G_SOURCE_REMOVE; }

// The items of a query, holding no more than their `fields`, as the service
// sends them through a view of the calendar: a few dozen at a time, each
// batch handed to `take` as it comes, where the plain query's whole answer
// is parsed at once, some 3 KB an item. The view's signals come in
// `context`, the thread's own, in which the client was made.
void stream(ECalClient* calendar, const std::string& expression,
            std::span<const char* const> fields, GMainContext* context, GCancellable* cancellable,
            const Take& take) {
  GError* error = nullptr;
  ECalClientView* made = nullptr;
  check(e_cal_client_get_view_sync(calendar, expression.c_str(), &made, cancellable, &error),
        error);
  const Ref<ECalClientView> view(made);
  GSList* interest = nullptr;
  for (const char* field : fields) interest = g_slist_prepend(interest, const_cast<char*>(field));
  e_cal_client_view_set_fields_of_interest(view.get(), interest, &error);
  g_slist_free(interest);
  check(error == nullptr, error);
  struct State {
    const Take& take;
    bool complete = false;
    std::optional<std::string> error;
    std::exception_ptr failure;
  } state{take};
  const auto added = +[](ECalClientView*, const GSList* objects, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->failure) return;
    try {
      std::vector<Ref<ICalComponent>> items;
      for (const GSList* link = objects; link; link = link->next)
        items.push_back(share(static_cast<ICalComponent*>(link->data)));
      state->take(std::move(items));
    } catch (...) {
      state->failure = std::current_exception();
    }
  };
  const auto complete = +[](ECalClientView*, const GError* failed, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->complete = true;
    if (failed) state->error = failed->message ? failed->message : "the calendar view failed";
  };
  const gulong on_added = g_signal_connect(view.get(), "objects-added", G_CALLBACK(added), &state);
  const gulong on_complete = g_signal_connect(view.get(), "complete", G_CALLBACK(complete), &state);
  // A service that stops sends no end to its view.
  const auto died = +[](EClient*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->complete = true;
    state->error = "the calendar service stopped";
  };
  const gulong on_died = g_signal_connect(calendar, "backend-died", G_CALLBACK(died), &state);
  // Calling the reading off wakes the loop below.
  GSource* wake = g_cancellable_source_new(cancellable);
  g_source_set_callback(wake, G_SOURCE_FUNC(woken), nullptr, nullptr);
  g_source_attach(wake, context);
  e_cal_client_view_start(view.get(), &error);
  if (!error)
    while (!state.complete && !state.failure && !g_cancellable_is_cancelled(cancellable))
      g_main_context_iteration(context, TRUE);
  g_source_destroy(wake);
  g_source_unref(wake);
  g_signal_handler_disconnect(view.get(), on_added);
  g_signal_handler_disconnect(view.get(), on_complete);
  g_signal_handler_disconnect(calendar, on_died);
  e_cal_client_view_stop(view.get(), nullptr);
  check(error == nullptr, error);
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.error) throw StoreError(*state.error);
  if (!state.complete) throw StoreError("the reading was called off");
}

// The query for the single items that overlap [start, end). The service
// places a zoned time in its index as if it were UTC, and would miss an
// item near the edge of a short span: the range that its index is searched
// by is wider by a day on each side, as the always false due date test
// beside the time test makes it, while the time test itself decides on the
// span alone.
std::string singles_between(std::int64_t start, std::int64_t end) {
  const auto time = [](std::int64_t seconds) {
    return "(make-time \"" + utc_stamp(seconds) + "\")";
  };
  return "(and (not (has-recurrences?)) (or (occur-in-time-range? " + time(start) + " " +
         time(end) + ") (due-in-time-range? " + time(start - kZoneSpread) + " " +
         time(end + kZoneSpread) + ")))";
}

// What the reading of a single item looks at: the service leaves the rest
// out of what it streams (descriptions, attendees, alarms), which is most
// of what a calendar written by a mail program holds.
// clang-format off
constexpr const char* kSingleFields[] = {
    "UID", "SUMMARY", "LOCATION", "STATUS", "DTSTART", "DTEND", "DUE", "DURATION",
    "RECURRENCE-ID", "RRULE", "RDATE", "EXDATE", "EXRULE"};
// clang-format on

// The single events of [from, to), each once, handed to `take`. The
// service's time test costs it tens of microseconds an item, and the list
// it gathers them in grows by walking to its end, so that one answer of n
// items costs it n squared: the days are asked for a few at a time, in
// spans that grow while they are sparse. Where they are dense, every single
// item it holds is cheaper to take whole, streamed, and place on this side;
// what the spans found until then comes again in that stream. An event
// that spans several spans comes in each of them.
void fetch_singles(ECalClient* calendar, std::int64_t from, std::int64_t to, GMainContext* context,
                   GCancellable* cancellable, const Take& take) {
  const auto take_all = [&] {
    stream(calendar, "(not (has-recurrences?))", kSingleFields, context, cancellable, take);
  };
  // The service's time index holds 32-bit times: past January 2038 it
  // finds nothing, and every single item is taken whole instead.
  if (to > std::numeric_limits<std::int32_t>::max()) {
    take_all();
    return;
  }
  std::vector<Ref<ICalComponent>> sparse;
  std::unordered_set<std::string> seen;
  std::int64_t span = kFirstSpan;
  for (std::int64_t at = from; at < to;) {
    const std::int64_t until = std::min(at + span, to);
    std::vector<Ref<ICalComponent>> found =
        query(calendar, singles_between(at, until), cancellable);
    // What the rest of the window would hold as densely.
    const double ahead = static_cast<double>(found.size()) * static_cast<double>(to - until) /
                         static_cast<double>(until - at);
    if (found.size() > kDense || ahead > kDense) {
      take_all();
      return;
    }
    for (Ref<ICalComponent>& item : found) {
      const char* uid = i_cal_component_get_uid(item.get());
      // The rare item without an identifier is known by its whole text.
      std::string key = uid ? uid : "\n";
      if (!uid) {
        char* whole = i_cal_component_as_ical_string(item.get());
        key += whole;
        g_free(whole);
      }
      if (seen.insert(std::move(key)).second) sparse.push_back(std::move(item));
    }
    at = until;
    span = std::min(2 * span, kLongestSpan);
  }
  if (!sparse.empty()) take(std::move(sparse));
}

// A main context of the calling thread's own while it lives: a client and
// its views deliver their signals in the context that was the thread's
// default when they were made, and only this thread runs it.
class OwnContext {
 public:
  OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OwnContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

// Opens one calendar and hands its items to `deliver` as they come. It
// touches no zone beyond handing the client its default one, so that
// several calendars can be fetched at once while their times are read on a
// single thread. A failure is thrown.
void fetch(ESource* source, size_t index, EventQuery window, ICalTimezone* current,
           GCancellable* cancellable, const Deliver& deliver) {
  const OwnContext context;
  GError* error = nullptr;
  Ref<EClient> client = owned(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                        kNoConnectWait, cancellable, &error),
                              error);
  ECalClient* calendar = E_CAL_CLIENT(client.get());
  // Floating times and dates then fall on the days that `jour` writes.
  e_cal_client_set_default_timezone(calendar, current);

  // Every recurring series with its detached occurrences wherever they
  // lie: one moved out of the window still removes its series' original
  // occurrence. This test alone costs the service little per item; had it
  // a time range beside it, the service would expand every series from its
  // first date to decide, before this side does the same. A series is read
  // with all its occurrences at once: this batch comes whole.
  Delivery first{index, std::move(client), query(calendar, "(has-recurrences?)", cancellable)};
  deliver(std::move(first));
  fetch_singles(calendar, to_seconds(window.start) - kMargin, to_seconds(window.end) + kMargin,
                context.get(), cancellable, [&](std::vector<Ref<ICalComponent>> items) {
                  deliver(Delivery{index, nullptr, std::move(items)});
                });
  deliver(Delivery{index, nullptr, {}, true});
}

// One fetched calendar, and what its items are read with.
class CalendarReader {
 public:
  CalendarReader(Ref<EClient> client, EventQuery window, const Zones& zones,
                 GCancellable* cancellable)
      : window_(window),
        from_(to_seconds(window.start) - kMargin),
        to_(to_seconds(window.end) + kMargin),
        cancellable_(cancellable),
        zones_(zones),
        client_(std::move(client)) {}

  // The occurrences of a batch's series, then its single events. A series
  // comes whole in one batch; the items go once read.
  std::vector<Event> events(std::vector<Ref<ICalComponent>> items) {
    // A series is its master and the occurrences detached from it, which
    // share its identifier; an item without one stands alone.
    std::vector<Series> series;
    std::map<std::string, size_t> by_uid;
    std::vector<ICalComponent*> singles;
    for (Ref<ICalComponent>& item : items) {
      if (i_cal_component_isa(item.get()) != I_CAL_VEVENT_COMPONENT) continue;
      const char* uid = i_cal_component_get_uid(item.get());
      const bool detached = e_cal_util_component_is_instance(item.get());
      if (!detached && !e_cal_util_component_has_recurrences(item.get())) {
        singles.push_back(item.get());
        continue;
      }
      Series* entry = nullptr;
      if (uid) {
        const auto [at, added] = by_uid.try_emplace(uid, series.size());
        if (!added) entry = &series[at->second];
      }
      // A second master under one identifier is exported as it stands.
      if (!entry || (!detached && entry->master)) entry = &series.emplace_back();
      if (detached)
        entry->detached.push_back(std::move(item));
      else
        entry->master = std::move(item);
    }

    std::vector<Event> events;
    for (const Series& entry : series) expand(entry, events);
    const std::vector<RecurrenceRule> none_rules;
    const std::vector<Instant> none;
    for (ICalComponent* item : singles) single(item, Expansion{this, &none_rules, &none, &events});
    return events;
  }

 private:
  struct Series {
    Ref<ICalComponent> master;
    std::vector<Ref<ICalComponent>> detached;
  };

  // What the occurrences of one item are read with and added to.
  struct Expansion {
    CalendarReader* reader;
    const std::vector<RecurrenceRule>* rules;  // the series', on every occurrence
    const std::vector<Instant>* replaced;      // the master's occurrences to pass over
    std::vector<Event>* events;
    // Whether the item recurs, which decides how an occurrence's end is
    // read: asked once for the item, not for each occurrence.
    bool recurs = false;
    // What every occurrence shares, read once at the first one kept.
    std::optional<Event> fields;
    std::exception_ptr failure;
  };

  ECalClient* calendar() const { return E_CAL_CLIENT(client_.get()); }

  void expand(const Series& entry, std::vector<Event>& events) {
    // Only the master holds the rules; the service returns every recurring
    // master, so a detached occurrence without one belongs to no rule.
    const std::vector<RecurrenceRule> rules =
        entry.master ? rules_of(entry.master.get(), zones_) : std::vector<RecurrenceRule>{};
    // The master's occurrences that detached ones replace, by the original
    // start that each RECURRENCE-ID names.
    std::vector<Instant> replaced;
    for (const Ref<ICalComponent>& detached : entry.detached)
      replaced.push_back(recurrence_id(detached.get()));
    const std::vector<Instant> none;

    if (entry.master) {
      Expansion expansion{this, &rules, &replaced, &events};
      if (!step_through(entry.master.get(), expansion) && !ends_before_window(entry.master.get()))
        generate(entry.master.get(), std::move(expansion));
    }
    for (const Ref<ICalComponent>& detached : entry.detached)
      single(detached.get(), Expansion{this, &rules, &none, &events});
  }

  // Whether every occurrence of a series ends days before the window, so
  // that expanding it from its first date would find nothing. Its dates
  // are compared as if in UTC, with days to spare for any zone's offset; a
  // series with extra dates or an unbounded rule is always expanded.
  bool ends_before_window(ICalComponent* series) {
    if (e_cal_util_component_has_rdates(series)) return false;
    ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
    const Ref<ICalTime> start(i_cal_component_get_dtstart(series));
    if (!start || i_cal_time_is_null_time(start.get())) return false;
    const std::int64_t first = i_cal_time_as_timet_with_zone(start.get(), utc);
    std::int64_t length = 24 * 3600;
    const Ref<ICalTime> end(i_cal_component_get_dtend(series));
    if (end && !i_cal_time_is_null_time(end.get()))
      length = std::max(length, i_cal_time_as_timet_with_zone(end.get(), utc) - first);
    // The start is an occurrence whatever the rules say.
    std::int64_t last = first;
    bool bounded = false;
    for (Ref<ICalProperty> property(
             i_cal_component_get_first_property(series, I_CAL_RRULE_PROPERTY));
         property;
         property.reset(i_cal_component_get_next_property(series, I_CAL_RRULE_PROPERTY))) {
      const Ref<ICalRecurrence> rule(i_cal_property_get_rrule(property.get()));
      if (!rule) return false;
      const Ref<ICalTime> until(i_cal_recurrence_get_until(rule.get()));
      if (until && !i_cal_time_is_null_time(until.get())) {
        last = std::max<std::int64_t>(last, i_cal_time_as_timet_with_zone(until.get(), utc));
      } else {
        const int count = i_cal_recurrence_get_count(rule.get());
        if (count <= 0) return false;
        // A count of plain steps ends where they do; any other rule is
        // left to the expansion, for its own walk may search far ahead
        // for days that never come.
        const int days = step_days(rule.get());
        if (!days) return false;
        last = std::max(last, first + std::int64_t{count - 1} * days * 24 * 3600);
      }
      bounded = true;
    }
    return bounded && last + length + kSpare < from_;
  }

  // The days between the occurrences of a daily or weekly rule with no
  // other part, or 0 for any other rule.
  static int step_days(ICalRecurrence* rule) {
    const ICalRecurrenceFrequency frequency = i_cal_recurrence_get_freq(rule);
    const int interval = i_cal_recurrence_get_interval(rule);
    if ((frequency != I_CAL_DAILY_RECURRENCE && frequency != I_CAL_WEEKLY_RECURRENCE) ||
        interval < 1)
      return 0;
    for (const auto& [size, read] :
         {std::pair{I_CAL_BY_SECOND_SIZE, &i_cal_recurrence_get_by_second},
          {I_CAL_BY_MINUTE_SIZE, i_cal_recurrence_get_by_minute},
          {I_CAL_BY_HOUR_SIZE, i_cal_recurrence_get_by_hour},
          {I_CAL_BY_DAY_SIZE, i_cal_recurrence_get_by_day},
          {I_CAL_BY_MONTHDAY_SIZE, i_cal_recurrence_get_by_month_day},
          {I_CAL_BY_YEARDAY_SIZE, i_cal_recurrence_get_by_year_day},
          {I_CAL_BY_WEEKNO_SIZE, i_cal_recurrence_get_by_week_no},
          {I_CAL_BY_MONTH_SIZE, i_cal_recurrence_get_by_month},
          {I_CAL_BY_SETPOS_SIZE, i_cal_recurrence_get_by_set_pos}})
      if (!by_list(rule, size, read).empty()) return 0;
    return interval * (frequency == I_CAL_WEEKLY_RECURRENCE ? 7 : 1);
  }

  // The seconds from one placed time to another.
  static std::int64_t seconds_between(const icaltimetype& start, const icaltimetype& end) {
    return static_cast<std::int64_t>(icaltime_as_timet_with_zone(end, end.zone)) -
           static_cast<std::int64_t>(icaltime_as_timet_with_zone(start, start.zone));
  }

  // The one occurrence of an item that has no rules, or of a detached one,
  // read as libecal's expansion reads it, step for step, without the sets
  // and sorting it needs for a series: most of a calendar is such items.
  void single(ICalComponent* item, Expansion expansion) {
    icalcomponent* own = native<icalcomponent>(item);
    const auto has = [own](icalproperty_kind kind) {
      return icalcomponent_count_properties(own, kind) > 0;
    };
    const bool detached = has(ICAL_RECURRENCEID_PROPERTY);
    // The times as written: the zone that libical would look up for them
    // gives way to the calendar's below, as in the expansion.
    icalproperty* dtstart = icalcomponent_get_first_property(own, ICAL_DTSTART_PROPERTY);
    icaltimetype start = dtstart ? icalproperty_get_dtstart(dtstart) : icaltime_null_time();
    // What removes the occurrence, and a missing start, are the expansion's.
    if (icaltime_is_null_time(start) ||
        (!detached && (has(ICAL_EXDATE_PROPERTY) || has(ICAL_EXRULE_PROPERTY) ||
                       has(ICAL_RRULE_PROPERTY) || has(ICAL_RDATE_PROPERTY)))) {
      generate(item, std::move(expansion));
      return;
    }
    place(own, start, ICAL_DTSTART_PROPERTY);
    const std::int64_t length = length_of(own, start);

    // The end is the start moved by that length on its own clock.
    icaltimetype until = start;
    const int seconds = static_cast<int>(length % (24 * 3600));
    if (seconds != 0) until.is_date = 0;
    icaltime_adjust(&until, static_cast<int>(length / (24 * 3600)), 0, 0, seconds);

    const Instant from = instant_of(start, zones_.current_native, zones_);
    // Only a detached occurrence may carry rules of its own.
    const bool recurs = has(ICAL_RRULE_PROPERTY) || has(ICAL_RDATE_PROPERTY);
    const Instant to = !has(ICAL_DTEND_PROPERTY) && !start.is_date && has(ICAL_DURATION_PROPERTY)
                           ? std::max(after(start, icalcomponent_get_duration(own)), from)
                           : end_of(own, until, from, recurs);
    keep(own, from, to, start.is_date, expansion);
  }

  // The seconds that each occurrence of an item lasts, read as libecal's
  // expansion reads them: from its start, placed, to its end, its due date,
  // its start moved by its duration, or else its start (the day, for a
  // date), placed in turn; never less than none.
  std::int64_t length_of(icalcomponent* own, const icaltimetype& start) {
    icalproperty* dtend = icalcomponent_get_first_property(own, ICAL_DTEND_PROPERTY);
    icaltimetype end = dtend ? icalproperty_get_dtend(dtend) : icalcomponent_get_dtend(own);
    if (icaltime_is_null_time(end)) {
      end = icalcomponent_get_due(own);
      if (icaltime_is_null_time(end)) {
        const icaldurationtype duration = icalcomponent_get_duration(own);
        if (!icaldurationtype_is_null_duration(duration)) {
          end = start;
          lengthen(end, duration);
        }
      }
      // No end: an instant for a date-time, the day for a date.
      if (icaltime_is_null_time(end)) {
        end = start;
        if (end.is_date) icaltime_adjust(&end, 1, 0, 0, 0);
      }
    } else if (start.is_date && end.is_date && icaltime_compare_date_only(start, end) == 0) {
      // Dates that end on their start day take that day.
      icaltime_adjust(&end, 1, 0, 0, 0);
    }
    place(own, end, ICAL_DTEND_PROPERTY);
    return std::max<std::int64_t>(seconds_between(start, end), 0);
  }

  // The occurrences in the window of a series of plain steps: one rule of
  // days or weeks, however many, with no other part, ended by a count, a
  // date or nothing; no extra dates, no rule of exclusions. libecal's
  // expansion takes tens of microseconds an occurrence, walks from the
  // first date however long ago, and on the day after a clock change skips
  // the series' time it keeps the hour the change gave the day before. Here
  // the k-th occurrence is the first date plus k steps at the same wall
  // time, placed by the rules of local time. False, and nothing added, for
  // any other series, which libecal expands.
  bool step_through(ICalComponent* series, Expansion& expansion) {
    if (i_cal_component_count_properties(series, I_CAL_RRULE_PROPERTY) != 1 ||
        i_cal_component_count_properties(series, I_CAL_RDATE_PROPERTY) > 0 ||
        i_cal_component_count_properties(series, I_CAL_EXRULE_PROPERTY) > 0)
      return false;
    const Ref<ICalProperty> property(
        i_cal_component_get_first_property(series, I_CAL_RRULE_PROPERTY));
    const Ref<ICalRecurrence> rule(property ? i_cal_property_get_rrule(property.get()) : nullptr);
    const std::int64_t step = rule ? step_days(rule.get()) : 0;  // days
    if (!step) return false;
    const int count = i_cal_recurrence_get_count(rule.get());
    Ref<ICalTime> until(i_cal_recurrence_get_until(rule.get()));
    if (until && i_cal_time_is_null_time(until.get())) until.reset();
    if (count > 0 && until) return false;
    const Ref<ICalProperty> dtstart(
        i_cal_component_get_first_property(series, I_CAL_DTSTART_PROPERTY));
    const Ref<ICalTime> start(dtstart ? i_cal_property_get_dtstart(dtstart.get()) : nullptr);
    if (!start || i_cal_time_is_null_time(start.get())) return false;
    icaltimetype& first_start = *native<icaltimetype>(start.get());
    place(native<icalcomponent>(series), first_start, ICAL_DTSTART_PROPERTY);
    const bool dated = first_start.is_date;
    // A date's zone is the current one, which places an end made a date-time.
    const WallClock clock(zone_of(first_start, zones_.current_native), zones_);
    // libecal compares the stand-in's times with others as if they were
    // UTC ones: a bound or an exclusion other than a wall-clock time is
    // left to it.
    const bool as_utc = !dated && clock.stand_in();
    if (as_utc && until && i_cal_time_is_utc(until.get())) return false;
    const std::optional<Exclusions> excluded = exclusions_of(series, dated, clock, as_utc);
    if (!excluded) return false;
    const std::int64_t length = length_of(native<icalcomponent>(series), first_start);
    // A duration lasts what it says from each occurrence's start, as it does
    // for a single item.
    std::optional<icaldurationtype> duration;
    if (!dated && i_cal_component_count_properties(series, I_CAL_DTEND_PROPERTY) == 0 &&
        i_cal_component_count_properties(series, I_CAL_DURATION_PROPERTY) > 0)
      duration = icalcomponent_get_duration(native<icalcomponent>(series));

    const CivilTime first = civil_of(first_start);
    // The first occurrence's wall-clock time, in seconds from 1970.
    const std::int64_t origin = wall_seconds(first);
    const auto placed = [&](std::int64_t wall, bool date) {
      return date ? zones_.local.first_instant_of(civil_at(wall))
                  : clock.instant_of(civil_at(wall));
    };
    // libical steps through the database's copy of a zone it knows by
    // name, which turns a time that the clock skips into the one the clock
    // reads: the end of every occurrence after the first is laid from there.
    const bool read_back = !dated && clock.in_database();
    // The last wall-clock day, or for a date-time the last instant, that an
    // occurrence may start on. A date-time rule reads a date as its whole
    // day, a time with no zone in the series' zone; a date rule reads the
    // date alone.
    std::int64_t last_day = std::numeric_limits<std::int64_t>::max();
    std::optional<Instant> last_start;
    if (until) {
      const CivilTime end = civil_of(*native<icaltimetype>(until.get()));
      if (dated || i_cal_time_is_date(until.get()))
        last_day = days_from_civil(end.year, end.month, end.day);
      else if (i_cal_time_is_utc(until.get()))
        last_start = WallClock(icaltimezone_get_utc_timezone(), zones_).instant_of(end);
      else
        last_start = clock.instant_of(end);
    }

    // No occurrence before the k-th can reach the window, whatever the
    // zone's offsets do meanwhile; the count still counts from the first.
    const std::int64_t before =
        to_seconds(window_.start) - to_seconds(placed(origin, dated)) - length - kSpare;
    const std::int64_t days = day_of(origin);
    for (std::int64_t k = before > 0 ? before / (step * kDay) : 0; count <= 0 || k < count; ++k) {
      const std::int64_t wall = origin + k * step * kDay;
      const Instant begins = placed(wall, dated);
      if (!(begins < window_.end)) break;
      // The first date is an occurrence however early the rule ends.
      const std::int64_t day = days + k * step;
      if (k > 0 && (day > last_day || (last_start && begins > *last_start))) break;
      if (excluded->contains(day, begins, dated)) continue;
      // Laid on the occurrence's own clock; a date that gains a time of
      // day becomes a date-time.
      const Instant ends =
          duration ? std::max(after(wall, *duration, clock), begins)
                   : placed((read_back && k > 0 ? clock.reading(begins) : wall) + length,
                            dated && length % kDay == 0);
      keep(native<icalcomponent>(series), begins, ends, dated, expansion);
    }
    return true;
  }

  // The dates of a series' exclusions, as libecal matches them against
  // its occurrences: a date-time by its instant, its zone the series' own
  // where it names none; a date, against a date-time, by the day the
  // occurrence falls on in UTC, and a date-time, against a date, by its
  // own day in UTC, or as written where it has no zone.
  struct Exclusions {
    std::vector<Instant> instants;
    std::vector<std::int64_t> days;

    bool contains(std::int64_t day, Instant start, bool dated) const {
      if (!dated) {
        if (std::find(instants.begin(), instants.end(), start) != instants.end()) return true;
        day = day_of(to_seconds(start));
      }
      return std::find(days.begin(), days.end(), day) != days.end();
    }
  };

  // None where an exclusion is one this side cannot match as libecal
  // would: no date, a zone that neither the calendar nor the database
  // knows, or with `floating_only` any but a floating date-time.
  std::optional<Exclusions> exclusions_of(ICalComponent* series, bool dated, const WallClock& clock,
                                          bool floating_only) {
    Exclusions exclusions;
    for (Ref<ICalProperty> property(
             i_cal_component_get_first_property(series, I_CAL_EXDATE_PROPERTY));
         property;
         property.reset(i_cal_component_get_next_property(series, I_CAL_EXDATE_PROPERTY))) {
      const Ref<ICalTime> date(i_cal_property_get_exdate(property.get()));
      if (!date || i_cal_time_is_null_time(date.get())) return std::nullopt;
      const CivilTime civil = civil_of(*native<icaltimetype>(date.get()));
      const std::int64_t day = days_from_civil(civil.year, civil.month, civil.day);
      const Ref<ICalParameter> tzid(
          i_cal_property_get_first_parameter(property.get(), I_CAL_TZID_PARAMETER));
      if (floating_only &&
          (i_cal_time_is_date(date.get()) || i_cal_time_is_utc(date.get()) || tzid))
        return std::nullopt;
      if (i_cal_time_is_date(date.get())) {
        exclusions.days.push_back(day);
        continue;
      }
      icaltimezone* zone = zone_named(native<icalproperty>(property.get()));
      if (tzid && !zone) return std::nullopt;
      if (i_cal_time_is_utc(date.get())) zone = icaltimezone_get_utc_timezone();
      if (!zone && dated) {
        exclusions.days.push_back(day);
        continue;
      }
      const Instant at = zone ? WallClock(zone, zones_).instant_of(civil) : clock.instant_of(civil);
      if (dated)
        exclusions.days.push_back(day_of(to_seconds(at)));
      else
        exclusions.instants.push_back(at);
    }
    return exclusions;
  }

  // Gives a time of `item` the zone that the expansion would: UTC for a "Z"
  // time, the zone its TZID names, else the current one.
  void place(icalcomponent* item, icaltimetype& time, icalproperty_kind kind) {
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    if (time.zone != utc) icaltime_set_timezone(&time, nullptr);
    if (icaltime_is_utc(time)) return;
    icaltime_set_timezone(&time, zones_.current_native);
    if (time.is_date) return;
    icalproperty* property = icalcomponent_get_first_property(item, kind);
    // An end made from a duration takes the start's zone.
    if (!property && kind == ICAL_DTEND_PROPERTY)
      property = icalcomponent_get_first_property(item, ICAL_DTSTART_PROPERTY);
    if (!property) return;
    if (icaltimezone* zone = zone_named(property)) icaltime_set_timezone(&time, zone);
  }

  // The zone that a property's TZID names in this calendar, or none for no
  // parameter and for a zone that neither the calendar nor the database
  // knows. A calendar names few zones, each for thousands of times.
  icaltimezone* zone_named(icalproperty* property) {
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* id = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    if (!id || !*id) return nullptr;
    auto known = zones_by_id_.find(std::string_view(id));
    if (known == zones_by_id_.end()) {
      GError* error = nullptr;
      ICalTimezone* zone = resolve(id, this, cancellable_, &error);
      check(error == nullptr, error);
      known = zones_by_id_.emplace(id, zone ? native<icaltimezone>(zone) : nullptr).first;
    }
    return known->second;
  }

  // The instant a duration after a placed date-time: its days and weeks are
  // days of the wall clock, its hours, minutes and seconds exact, so that
  // across a clock change it lasts what it says.
  Instant after(const icaltimetype& start, const icaldurationtype& duration) {
    return after(wall_seconds(civil_of(start)), duration,
                 WallClock(zone_of(start, zones_.current_native), zones_));
  }

  // The same for a wall-clock time, in seconds from 1970, on `clock`.
  static Instant after(std::int64_t wall, const icaldurationtype& duration,
                       const WallClock& clock) {
    const int sign = duration.is_neg ? -1 : 1;
    const std::int64_t days = std::int64_t{duration.days} + 7 * std::int64_t{duration.weeks};
    const std::int64_t exact = std::int64_t{duration.hours} * 3600 +
                               std::int64_t{duration.minutes} * 60 + duration.seconds;
    return clock.instant_of(civil_at(wall + sign * days * kDay)) +
           std::chrono::seconds(sign * exact);
  }

  // Moves a time by a duration, in whole days and then seconds on its clock.
  static void lengthen(icaltimetype& time, const icaldurationtype& duration) {
    std::int64_t days = static_cast<std::int64_t>(duration.days) + 7 * std::int64_t{duration.weeks};
    std::int64_t seconds = std::int64_t{duration.hours} * 3600 +
                           std::int64_t{duration.minutes} * 60 + duration.seconds;
    days += seconds / (24 * 3600);
    seconds %= 24 * 3600;
    if (seconds != 0) time.is_date = 0;
    const int sign = duration.is_neg ? -1 : 1;
    icaltime_adjust(&time, sign * static_cast<int>(days), 0, 0, sign * static_cast<int>(seconds));
  }

  // The instant of a date-time property of an item, its TZID resolved
  // through the calendar: the service hands items over without the zones
  // they name.
  Instant instant_of_property(icalproperty* property, const icaltimetype& time) {
    icaltimezone* zone = zone_named(property);
    return instant_of(time, zone ? zone : zones_.current_native, zones_);
  }

  Instant instant_of_property(ICalProperty* property, const ICalTime* time) {
    return instant_of_property(native<icalproperty>(property), *native<icaltimetype>(time));
  }

  Instant recurrence_id(ICalComponent* detached) {
    const Ref<ICalTime> id(i_cal_component_get_recurrenceid(detached));
    const Ref<ICalProperty> property(
        i_cal_component_get_first_property(detached, I_CAL_RECURRENCEID_PROPERTY));
    return property ? instant_of_property(property.get(), id.get())
                    : instant_of(id.get(), zones_.current, zones_);
  }

  // libecal derives an end from its own reading of both times, which in an
  // hour that the clock skips or repeats is not iCalendar's (an end in a
  // skipped hour comes back equal to the start): an item that does not
  // recur ends at its own DTEND, or at its start if that is earlier, as
  // libecal ends it.
  Instant end_of(icalcomponent* item, const icaltimetype& end, Instant start, bool recurs) {
    if (!recurs) {
      icalproperty* property = icalcomponent_get_first_property(item, ICAL_DTEND_PROPERTY);
      const icaltimetype own = property ? icalproperty_get_dtend(property) : icaltime_null_time();
      if (!icaltime_is_null_time(own) && !own.is_date == !end.is_date)
        return std::max(instant_of_property(property, own), start);
    }
    return instant_of(end, zones_.current_native, zones_);
  }

  void generate(ICalComponent* item, Expansion expansion) {
    ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
    const Ref<ICalTime> from(
        i_cal_time_new_from_timet_with_zone(static_cast<time_t>(from_), FALSE, utc));
    const Ref<ICalTime> to(
        i_cal_time_new_from_timet_with_zone(static_cast<time_t>(to_), FALSE, utc));
    expansion.recurs = e_cal_util_component_has_recurrences(item);
    GError* error = nullptr;
    const gboolean ok =
        e_cal_recur_generate_instances_sync(item, from.get(), to.get(), occurrence, &expansion,
                                            resolve, this, zones_.current, cancellable_, &error);
    if (expansion.failure) {
      g_clear_error(&error);
      std::rethrow_exception(expansion.failure);
    }
    check(ok, error);
  }

  // Resolves a TZID through the calendar: its own VTIMEZONE, else the zone
  // database. An identifier that neither knows is no failure: such times
  // are then read as floating ones.
  static ICalTimezone* resolve(const char* tzid, gpointer reader, GCancellable* cancellable,
                               GError** error) {
    auto* self = static_cast<CalendarReader*>(reader);
    GError* local = nullptr;
    ICalTimezone* zone = e_cal_client_tzlookup_cb(tzid, self->calendar(), cancellable, &local);
    if (g_error_matches(local, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND) ||
        g_error_matches(local, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_INVALID_OBJECT))
      g_clear_error(&local);
    if (local) g_propagate_error(error, local);
    return zone;
  }

  // Called by libecal for each occurrence; what goes wrong here waits in
  // the expansion until libecal has returned.
  static gboolean occurrence(ICalComponent* item, ICalTime* start, ICalTime* end, gpointer data,
                             GCancellable*, GError**) {
    auto* expansion = static_cast<Expansion*>(data);
    try {
      expansion->reader->add(item, start, end, *expansion);
    } catch (...) {
      expansion->failure = std::current_exception();
      return FALSE;
    }
    return TRUE;
  }

  // Adds the occurrence [start, end) of `item` to the expansion's events
  // if it overlaps the window and no detached occurrence replaces it.
  void keep(icalcomponent* item, Instant start, Instant end, bool all_day, Expansion& expansion) {
    // Only what overlaps the window: it starts before its end and ends
    // after its start.
    if (!(start < window_.end && end > window_.start)) return;
    const std::vector<Instant>& replaced = *expansion.replaced;
    if (std::find(replaced.begin(), replaced.end(), start) != replaced.end()) return;
    if (!expansion.fields) {
      Event& fields = expansion.fields.emplace();
      fields.status = status_of(item);
      fields.calendar_item_identifier = text(icalcomponent_get_uid(item));
      fields.title = text(icalcomponent_get_summary(item));
      fields.location = text(icalcomponent_get_location(item));
      if (!expansion.rules->empty()) {
        fields.has_recurrence_rules = true;
        fields.recurrence_rules = *expansion.rules;
      }
    }
    Event& event = expansion.events->emplace_back(*expansion.fields);
    event.is_all_day = all_day;
    event.start_date = start;
    event.end_date = end;
  }

  void add(ICalComponent* item, ICalTime* start, ICalTime* end, Expansion& expansion) {
    const Instant from = instant_of(start, zones_.current, zones_);
    icalcomponent* own = native<icalcomponent>(item);
    keep(own, from, end_of(own, *native<icaltimetype>(end), from, expansion.recurs),
         i_cal_time_is_date(start), expansion);
  }

  EventQuery window_;
  std::int64_t from_;
  std::int64_t to_;
  GCancellable* cancellable_;
  const Zones& zones_;
  Ref<EClient> client_;
  // The zones that TZIDs resolved to, none for an unknown one.
  std::map<std::string, icaltimezone*, std::less<>> zones_by_id_;
};

// What reading the calendars gave.
struct Reading {
  std::vector<Event> events;
  std::optional<std::string> error;
};

// Whether a local calendar's file, when there is one, can be read. The local
// backend keeps a calendar in the file its source names, else in
// calendar.ics of the calendar's own folder; a file there that it cannot
// read it takes for no file, and replaces with an empty calendar.
bool readable(ESource* source) {
  auto* calendar =
      static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
  if (g_strcmp0(e_source_backend_get_backend_name(calendar), "local") != 0) return true;
  std::string path;
  // Asked for an extension that it lacks, a source would gain one.
  auto* local = e_source_has_extension(source, E_SOURCE_EXTENSION_LOCAL_BACKEND)
                    ? static_cast<ESourceLocal*>(
                          e_source_get_extension(source, E_SOURCE_EXTENSION_LOCAL_BACKEND))
                    : nullptr;
  if (const Ref<GFile> custom{local ? e_source_local_dup_custom_file(local) : nullptr}) {
    char* custom_path = g_file_get_path(custom.get());
    if (custom_path) path = custom_path;
    g_free(custom_path);
  }
  if (path.empty()) {
    // The built-in calendar's folder keeps the older name of its source.
    const char* uid = e_source_get_uid(source);
    if (g_strcmp0(uid, "system-calendar") == 0) uid = "system";
    char* own = g_build_filename(e_get_user_data_dir(), "calendar", uid, "calendar.ics", nullptr);
    path = own;
    g_free(own);
  }
  // Opening it is the one sure test, whatever modes, owners or ACLs say; a
  // pipe in its place must not hold the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // No file yet is a new calendar, which the backend starts empty.
  return errno == ENOENT || errno == ENOTDIR;
}

// The calendars of one reading, taken in order by the fetching threads,
// and what they have fetched, waiting for the reader; shared with threads
// that may outlive the reading.
struct Fetches {
  std::vector<Ref<ESource>> sources;
  EventQuery window;
  ICalTimezone* current;
  Ref<GCancellable> cancellable;

  std::mutex mutex;
  std::condition_variable changed;
  size_t taken = 0;  // sources[0, taken) are fetched or being fetched
  size_t busy = 0;   // fetches under way
  std::deque<Delivery> waiting;
  size_t waiting_items = 0;
  std::optional<std::string> error;  // the first failure of a fetch
};

// The parsed items that may wait for the reader, some 3 KB each: a fetch
// that is ahead of it waits in turn.
constexpr size_t kWaitingItems = 2048;

// Fetches the next calendar that nobody has taken; false when none is left,
// or the reading was called off. Its items go to `deliver` on this thread.
// `lock` holds the fetches' mutex, released during the fetch itself.
bool fetch_next(Fetches& fetches, std::unique_lock<std::mutex>& lock, const Deliver& deliver) {
  if (fetches.taken == fetches.sources.size() ||
      g_cancellable_is_cancelled(fetches.cancellable.get()))
    return false;
  const size_t index = fetches.taken++;
  ++fetches.busy;
  lock.unlock();
  std::optional<std::string> error;
  try {
    fetch(fetches.sources[index].get(), index, fetches.window, fetches.current,
          fetches.cancellable.get(), deliver);
  } catch (const std::exception& failure) {
    // Out of memory on the way, too: a calendar that could not be read.
    error = failure.what();
  }
  lock.lock();
  if (error && !fetches.error) fetches.error = std::move(error);
  --fetches.busy;
  fetches.changed.notify_all();
  return true;
}

// Hands a fetched batch to the reader, once it has room for it.
void hand_over(Fetches& fetches, Delivery delivery) {
  std::unique_lock lock(fetches.mutex);
  fetches.changed.wait(lock, [&] {
    return fetches.waiting_items < kWaitingItems ||
           g_cancellable_is_cancelled(fetches.cancellable.get());
  });
  if (g_cancellable_is_cancelled(fetches.cancellable.get()))
    throw StoreError("the reading was called off");
  fetches.waiting_items += delivery.items.size();
  fetches.waiting.push_back(std::move(delivery));
  fetches.changed.notify_all();
}

// Moves `more` to the end of `events`, and frees its room: whole, where
// `events` has none for it yet.
void append(std::vector<Event>& events, std::vector<Event> more) {
  if (events.empty() && events.capacity() < more.size())
    events.swap(more);
  else
    events.insert(events.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
}

// Each fetching thread holds a stack and, in glibc, a malloc arena of its
// own: tens of MiB of address space apiece. The fetches mostly wait on the
// calendar factory, which opens calendars no faster for being asked for
// hundreds at once; a few threads keep it busy.
constexpr size_t kFetchThreads = 4;

// Fetches the calendars on a few threads, for most of a reading is waiting
// on the service, and reads their times as they come, on this thread alone:
// libical's zones are shared by every calendar and are not safe to expand
// in from two threads at once. With no thread to be had the calendars are
// fetched here, one after the other, and read as they come.
Reading read_calendars(const std::vector<Ref<ESource>>& sources, EventQuery window,
                       GCancellable* cancellable, Bound bound) {
  // Before any calendar is opened, so that a refused file is not only left
  // out but left as it is.
  for (const Ref<ESource>& source : sources)
    if (!readable(source.get())) return Reading{{}, "a calendar file that cannot be read"};
  const Zones zones = current_zones();
  const auto fetches = std::make_shared<Fetches>();
  for (const Ref<ESource>& source : sources) fetches->sources.push_back(share(source.get()));
  fetches->window = window;
  fetches->current = zones.current;
  fetches->cancellable = share(cancellable);
  const auto fetch_all = [fetches] {
    const Deliver deliver = [&fetches = *fetches](Delivery delivery) {
      hand_over(fetches, std::move(delivery));
    };
    std::unique_lock lock(fetches->mutex);
    while (fetch_next(*fetches, lock, deliver)) {
    }
  };
  size_t threads = 0;
  while (threads < std::min(kFetchThreads, sources.size()) && start_thread(fetch_all)) ++threads;

  // Each calendar's events in the order read, the calendars in the sources'
  // order.
  std::vector<std::unique_ptr<CalendarReader>> readers(sources.size());
  std::vector<std::vector<Event>> events(sources.size());
  size_t ended = 0;
  const auto read = [&](Delivery delivery) {
    if (delivery.client)
      readers[delivery.calendar] =
          std::make_unique<CalendarReader>(std::move(delivery.client), window, zones, cancellable);
    append(events[delivery.calendar],
           readers[delivery.calendar]->events(std::move(delivery.items)));
    if (delivery.last) ++ended;
  };

  std::unique_lock lock(fetches->mutex);
  try {
    while (ended < sources.size()) {
      if (fetches->error) throw StoreError(*fetches->error);
      if (fetches->waiting.empty()) {
        // Without a fetching thread the calendars are fetched here.
        if (threads == 0 && fetch_next(*fetches, lock, read)) continue;
        if (!bound.wait(fetches->changed, lock,
                        [&] { return !fetches->waiting.empty() || fetches->error; }))
          throw StoreError("a calendar did not answer in time");
        continue;
      }
      Delivery delivery = std::move(fetches->waiting.front());
      fetches->waiting.pop_front();
      fetches->waiting_items -= delivery.items.size();
      fetches->changed.notify_all();
      lock.unlock();
      read(std::move(delivery));
      lock.lock();
    }
    Reading reading;
    size_t total = 0;
    for (const std::vector<Event>& calendar : events) total += calendar.size();
    reading.events.reserve(total);
    for (std::vector<Event>& calendar : events) append(reading.events, std::move(calendar));
    return reading;
  } catch (const std::exception& failure) {
    // The calendars still being fetched are called off and, within the
    // bound, waited for: the run then ends with no call to the service
    // under way.
    if (!lock.owns_lock()) lock.lock();
    g_cancellable_cancel(cancellable);
    fetches->changed.notify_all();
    bound.wait(fetches->changed, lock, [&] { return fetches->busy == 0; });
    return Reading{{}, failure.what()};
  }
}

// What connecting to the registry gave.
struct Connection {
  Ref<ESourceRegistry> registry;
  std::string error;
};

Connection connect_registry(GCancellable* cancellable) {
  try {
    GError* error = nullptr;
    Ref<ESourceRegistry> registry = owned(e_source_registry_new_sync(cancellable, &error), error);
    // Without its service the registry still comes up, empty: the session
    // bus has nobody to start. A working one always lists its own sources.
    GList* sources = e_source_registry_list_sources(registry.get(), nullptr);
    const bool answered = sources != nullptr;
    g_list_free_full(sources, g_object_unref);
    if (!answered) throw StoreError("the calendar service is not there");
    return Connection{std::move(registry), {}};
  } catch (const std::exception& failure) {
    return Connection{nullptr, failure.what()};
  }
}

class EdsStore final : public Store {
 public:
  EdsStore() = default;
  ~EdsStore() override {
    if (answerer_.joinable()) answerer_.join();
  }

  // There is one kind of request here, whatever the system's version.
  bool operating_system_at_least(int, int, int) const override { return true; }

  void request_full_access_to_events(AccessHandler completion) override {
    request(std::move(completion));
  }
  void request_access(EntityType, AccessHandler completion) override {
    request(std::move(completion));
  }

  EventQuery predicate_for_events(Instant start, Instant end) override {
    return EventQuery{start, end};
  }

  Matches events_matching(const EventQuery& query) override {
    if (!registry_) return Matches{std::nullopt, "no access to the calendars was granted"};
    try {
      return read(query);
    } catch (const std::exception& failure) {
      // Out of memory on the way: the calendars could not be read.
      return Matches{std::nullopt, failure.what()};
    }
  }

 private:
  Matches read(const EventQuery& query) {
    const Ref<GCancellable> cancellable(g_cancellable_new());

    GList* enabled = e_source_registry_list_enabled(registry_.get(), E_SOURCE_EXTENSION_CALENDAR);
    std::vector<Ref<ESource>> sources;
    for (GList* link = enabled; link; link = link->next)
      sources.emplace_back(static_cast<ESource*>(link->data));
    g_list_free(enabled);

    Detached<Reading> reading(
        [sources = std::move(sources), cancellable = share(cancellable.get()), query] {
          return read_calendars(sources, query, cancellable.get(), Bound(kReadBound));
        });
    Bound bound(kReadBound);
    std::optional<Reading> read = reading.wait(bound);
    if (!read || read->error) {
      // Whatever is still waiting for the service may give up now.
      g_cancellable_cancel(cancellable.get());
      return Matches{std::nullopt, read ? *read->error : "the calendars were not read in time"};
    }
    std::vector<Event> events = std::move(read->events);
    // The calendars come one after the other: the document merges them.
    sort_in_export_order(events);
    return Matches{std::move(events), std::nullopt};
  }

  void request(AccessHandler completion) {
    if (answerer_.joinable()) answerer_.join();
    auto answer = [this, completion = std::move(completion)] {
      bool granted = false;
      std::optional<std::string> error;
      try {
        const Ref<GCancellable> cancellable(g_cancellable_new());
        Detached<Connection> connecting([cancellable = share(cancellable.get())] {
          return connect_registry(cancellable.get());
        });
        Bound bound(kAccessBound);
        std::optional<Connection> connection = connecting.wait(bound);
        if (!connection) g_cancellable_cancel(cancellable.get());
        granted = connection && connection->registry;
        if (granted)
          registry_ = std::move(connection->registry);
        else
          error = connection ? connection->error : "the calendar service did not answer in time";
      } catch (...) {
        // Out of memory on the way: access could not be had.
        granted = false;
        error.reset();
      }
      completion(granted, error);
    };
    // Without a thread to be had, the caller answers itself.
    try {
      answerer_ = std::thread(answer);
    } catch (const std::exception&) {
      answer();
    }
  }

  std::thread answerer_;
  Ref<ESourceRegistry> registry_;  // set before the handler says granted
};

// The tool writes nothing but the document: GLib's messages would go to
// standard error, its prints to standard output, inside the document.
GLogWriterOutput discard(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}
void discard_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
void discard_print(const gchar*) {}

}  // namespace

std::unique_ptr<Store> Store::create() {
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    g_log_set_writer_func(discard, nullptr, nullptr);
    g_log_set_default_handler(discard_message, nullptr);
    g_set_print_handler(discard_print);
    g_set_printerr_handler(discard_print);
  });
  return std::make_unique<EdsStore>();
}

}  // namespace tamsa
