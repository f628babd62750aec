// Reads arbitrary bytes as a calendar's iCalendar text through the Linux
// store's reading, its items handed over as the service hands them, in a
// current zone and at a time that the input picks; then sorts and renders
// the events as the run does, and checks what comes out. An input is one
// byte for the zone, one for the clock, and the text.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/reader/calendar-reader.h"
#include "src/reader/text-calendar.h"
#include "src/reader/zones.h"
#include "src/recurrence/recurrence.h"
#include "src/run/event-block.h"
#include "src/run/formatters.h"
#include "src/run/run.h"
#include "src/run/state.h"
#include "tests/fuzz/well-formed.h"

namespace tamsa {
namespace {

using reader::Ref;

// The zones a user may have: the database's with their odd offsets and
// changes, POSIX rules of TZ (one with summer time from 26:00), and zones
// that ICU knows and libical does not, which libical reads in a stand-in.
std::vector<TimeZone> current_zones() {
  std::vector<TimeZone> zones;
  for (const char* name :
       {"Europe/Paris", "America/New_York", "America/Santiago", "Australia/Lord_Howe",
        "Asia/Kathmandu", "Pacific/Kiritimati", "Pacific/Apia", "Europe/Dublin",
        "Africa/Casablanca", "America/St_Johns", "UTC", "AET"})
    zones.push_back(*TimeZone::named(name));
  for (const char* rule :
       {"CET-1CEST,M3.5.0,M10.5.0/3", "IST-2IDT,M2.4.4/26,M10.5.0", "<+0545>-5:45", "EST5EDT"})
    zones.push_back(TimeZone::from_tz(rule));
  return zones;
}

Instant utc(int year, unsigned month, unsigned day, int hour, int minute, double second = 0) {
  namespace chrono = std::chrono;
  return Instant(chrono::sys_days(
             chrono::year_month_day{chrono::year{year}, chrono::month{month}, chrono::day{day}})) +
         chrono::hours(hour) + chrono::minutes(minute) + chrono::duration<double>(second);
}

// The times a run may start at: ordinary days, the days of clock changes
// here and there, the ends of 32-bit times and years far past them.
const std::vector<Instant> kClocks = {
    utc(2025, 3, 1, 0, 0),
    utc(2025, 3, 30, 0, 30),
    utc(2025, 10, 26, 0, 30),
    utc(2025, 3, 9, 7, 30),
    utc(2025, 11, 2, 6, 30),
    utc(2025, 4, 5, 13, 0),
    utc(2025, 12, 31, 23, 59, 59.9995),
    utc(2037, 12, 1, 0, 0),
    utc(2038, 1, 19, 3, 14, 7),
    utc(2040, 3, 25, 0, 30),
    utc(2100, 10, 31, 1, 0),
    utc(2999, 3, 30, 0, 30),
    utc(9999, 6, 1, 0, 0),
    utc(1970, 1, 1, 0, 0),
    utc(1969, 12, 31, 12, 0),
    utc(2011, 12, 28, 12, 0),
};

// The work of reading one input, in the processor time of the thread that
// reads it: three seconds beyond what rendering its events costs, for an
// occurrence may cost no more to read than its block costs to write. Thread
// time still grows on a busy machine (shared caches and cores): the slowest
// seed, a zone of its own read in 2999, reads in 0.65 s alone and in 0.9 s
// beside a build, and one second was too close to hold.
constexpr double kSecondsPerInput = 3.0;

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool finite(Instant instant) { return std::isfinite(instant.time_since_epoch().count()); }

// Each event lies in the window, start before end, at finite instants; a
// series, each of its items, gives no more than the engine's bound.
void check_events(const std::vector<Event>& events, EventQuery window,
                  const std::map<std::string, size_t>& items_by_uid) {
  std::map<std::string, size_t> occurrences;
  for (const Event& event : events) {
    const std::string uid = event.calendar_item_identifier.value_or("");
    if (!finite(event.start_date) || !finite(event.end_date)) fail("an instant is not finite", uid);
    if (event.end_date < event.start_date) fail("an event ends before it starts", uid);
    if (!(event.start_date < window.end && event.end_date > window.start))
      fail("an event outside the window", uid);
    if (event.recurrence_rules)
      for (const RecurrenceRule& rule : *event.recurrence_rules)
        if (rule.recurrence_end && rule.recurrence_end->end_date &&
            !finite(*rule.recurrence_end->end_date))
          fail("a rule's end is not finite", uid);
    const auto items = items_by_uid.find(uid);
    if (++occurrences[uid] >
        recurrence::kMaxOccurrences * (items == items_by_uid.end() ? 1 : items->second))
      fail("a series gives more occurrences than its bound", uid);
  }
}

// Whether `text` is a whole number with an optional sign, its magnitude in
// [low, high].
bool number_in(std::string_view text, int low, int high) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + (digit - '0');
  }
  return value >= low && value <= high;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Each RRULE line states a rule that iCalendar allows: its parts and values
// in their ranges, and none where its frequency forbids it. A reader may
// drop a whole event for a rule it cannot read.
void check_rules(std::string_view document) {
  // The occurrences of a series share their rule: each is checked once.
  std::set<std::string_view> checked;
  for (size_t at = document.find("\r\nRRULE:"); at != std::string_view::npos;
       at = document.find("\r\nRRULE:", at + 2)) {
    const size_t from = at + 8;
    const std::string_view line = document.substr(from, document.find("\r\n", from) - from);
    if (!checked.insert(line).second) continue;
    std::map<std::string_view, std::string_view> parts;
    for (size_t start = 0; start <= line.size();) {
      const size_t end = std::min(line.find(';', start), line.size());
      const std::string_view part = line.substr(start, end - start);
      const size_t equals = part.find('=');
      if (equals == std::string_view::npos ||
          !parts.emplace(part.substr(0, equals), part.substr(equals + 1)).second)
        fail("a rule part that is not NAME=VALUE once", line);
      start = end + 1;
    }
    const std::string_view frequency = parts["FREQ"];
    const bool weekly = frequency == "WEEKLY";
    const bool counted = frequency == "MONTHLY" || frequency == "YEARLY";
    if (!weekly && !counted && frequency != "DAILY") fail("a rule's frequency", line);
    const auto each = [&](std::string_view name, auto valid) {
      const auto found = parts.find(name);
      if (found == parts.end()) return;
      std::string_view list = found->second;
      for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(',', start), list.size());
        if (!valid(list.substr(start, end - start))) fail("a rule's value out of range", line);
        start = end + 1;
      }
    };
    for (const auto& [name, value] : parts) {
      static constexpr std::string_view kNames[] = {"FREQ",    "INTERVAL", "BYDAY", "BYMONTHDAY",
                                                    "BYMONTH", "BYSETPOS", "UNTIL", "COUNT"};
      if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames))
        fail("a rule part the tool never writes", line);
    }
    each("INTERVAL", [](std::string_view value) { return all_digits(value) && value != "0"; });
    each("COUNT", [](std::string_view value) { return all_digits(value) && value != "0"; });
    each("UNTIL", [](std::string_view value) {
      return (value.size() == 8 && all_digits(value)) ||
             (value.size() == 16 && all_digits(value.substr(0, 8)) && value[8] == 'T' &&
              all_digits(value.substr(9, 6)) && value[15] == 'Z');
    });
    each("BYDAY", [&](std::string_view value) {
      static constexpr std::string_view kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
      if (value.size() < 2 || std::find(std::begin(kDays), std::end(kDays),
                                        value.substr(value.size() - 2)) == std::end(kDays))
        return false;
      value.remove_suffix(2);
      return value.empty() || (counted && number_in(value, 1, 53));
    });
    each("BYMONTHDAY", [&](std::string_view value) { return !weekly && number_in(value, 1, 31); });
    each("BYMONTH",
         [](std::string_view value) { return all_digits(value) && number_in(value, 1, 12); });
    each("BYSETPOS", [](std::string_view value) { return number_in(value, 1, 366); });
    if (parts.count("BYSETPOS") &&
        !(parts.count("BYDAY") || parts.count("BYMONTHDAY") || parts.count("BYMONTH")))
      fail("BYSETPOS with no other BY part", line);
    if (parts.count("UNTIL") && parts.count("COUNT")) fail("both UNTIL and COUNT", line);
  }
}

}  // namespace
}  // namespace tamsa

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamsa;
  static const std::vector<TimeZone> kZones = current_zones();
  if (size < 2) return 0;
  set_current_zone(kZones[data[0] % kZones.size()]);
  const Instant now = kClocks[data[1] % kClocks.size()];
  set_clock([now] { return now; });
  const reader::TextCalendar calendar(
      std::string(reinterpret_cast<const char*>(data) + 2, size - 2));

  const double began = thread_seconds();
  // The window of a run, as the run sets it.
  debut = current_instant();
  const std::optional<Instant> end = Calendar::current().adding_days(debut, JOURS);
  if (!end) fail("no window", "");
  fin = *end;
  setup_formatters();
  std::vector<std::vector<Ref<ICalComponent>>> batches = calendar.batches();
  std::map<std::string, size_t> items_by_uid;
  for (const auto& batch : batches)
    for (const Ref<ICalComponent>& item : batch) {
      const char* uid = i_cal_component_get_uid(item.get());
      ++items_by_uid[uid ? normalized_text(uid) : ""];
    }
  const EventQuery window{debut, fin};
  std::vector<Event> events;
  try {
    events = reader::read_batches(std::move(batches), window, reader::current_zones(),
                                  calendar.resolver());
  } catch (const std::exception& failure) {
    // The run would then export nothing: one item would deny the others.
    fail("the reading failed", failure.what());
  }
  const double read = thread_seconds();
  // The calendars of a reading come one after the other: the store merges them.
  sort_in_export_order(events);
  open_document();
  size_t exported = 0;
  bool written = true;
  for (const Event& event : events) {
    if (!append_event_block(event)) {
      // An event that reaches the year 10000 ends the run with no date and
      // nothing written, as no stamp can hold it; any other is a fault.
      if (std::max(event.start_date, event.end_date) > kYear10000InParis - std::chrono::days(2)) {
        written = false;
        break;
      }
      fail("no end day for an event", event.calendar_item_identifier.value_or(""));
    }
    exported += event.status != kStatusCanceled;
  }
  close_document();
  const double ended = thread_seconds();
  if (read - began > kSecondsPerInput + (ended - read))
    fail("one input took too long", std::to_string(read - began) + " s reading, " +
                                        std::to_string(ended - read) + " s rendering " +
                                        std::to_string(events.size()) + " events");

  check_events(events, window, items_by_uid);
  if (written) {
    check(lignes.document(), exported);
    check_rules(lignes.document());
  }
  // libical keeps its temporary strings for thousands of calls: freed here,
  // they are not taken for what an input leaves behind.
  icalmemory_free_ring();
  return 0;
}
