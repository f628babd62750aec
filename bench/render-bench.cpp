// Renders synthetic calendars through the real event blocks and document, and
// the same events through libical's serialiser, and prints the cost of each
// per event; then the memory the rendering of the largest one takes.
#include <libical/ical.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "src/run/event-block.h"
#include "src/run/formatters.h"
#include "src/run/run.h"
#include "src/run/state.h"
#include "src/store/store.h"

namespace tamsa {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kHour = 3600e3;
constexpr double kDay = 24 * kHour;
constexpr double kStart = 1767571200000.0;  // 2026-01-05T00:00:00Z, a Monday

// A realistic mix: mostly timed, some all-day, a quarter with rules, titles
// of 10 to 200 characters, a quarter of them with characters to escape.
std::vector<Event> synthetic_events(size_t count) {
  static const char* const kWords[] = {"réunion", "budget", "revue",  "équipe", "Lyon",  "vote",
                                       "suite",   "point",  "client", "dîner",  "train", "atelier"};
  static const char* const kSpecial[] = {", ", ", ", "; ", "\\", "\n"};
  std::mt19937_64 random(90);
  std::vector<Event> events;
  events.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Event item;
    item.status = static_cast<std::int64_t>(random() % 3);
    char uid[40];
    std::snprintf(uid, sizeof uid, "%08llx-%04x-4%03x-a%03x-%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffff),
                  static_cast<unsigned>(random() & 0xffff), static_cast<unsigned>(random() & 0xfff),
                  static_cast<unsigned>(random() & 0xfff),
                  static_cast<unsigned long long>(random() & 0xffffffffffff));
    item.calendar_item_identifier = uid;
    // One title in four holds a character to escape, most often a comma.
    std::string title;
    const size_t length = 10 + random() % 191;
    const bool escapes = random() % 4 == 0;
    while (title.size() < length) {
      title += kWords[random() % std::size(kWords)];
      title += escapes && random() % 6 == 0 ? kSpecial[random() % std::size(kSpecial)] : " ";
    }
    title.resize(length);
    while (!title.empty() && (static_cast<unsigned char>(title.back()) & 0xC0) == 0x80)
      title.pop_back();
    if (!title.empty() && static_cast<unsigned char>(title.back()) >= 0xC0) title.pop_back();
    item.title = title;
    if (random() % 10 < 6) item.location = random() % 2 ? "Salle B, 3e étage" : "Visio";
    const double day = kStart + static_cast<double>(random() % 90) * kDay;
    item.is_all_day = random() % 5 == 0;
    if (item.is_all_day) {
      item.start_date = Instant(Instant::duration(day - kHour));  // Paris midnight in winter
      item.end_date = item.start_date + std::chrono::milliseconds(
                                            static_cast<long>((1 + random() % 3) * kDay - 1000));
    } else {
      item.start_date =
          Instant(Instant::duration(day + static_cast<double>(7 * 4 + random() % 48) * kHour / 4));
      item.end_date = item.start_date + std::chrono::minutes(30 * (1 + random() % 6));
    }
    if (random() % 4 == 0) {
      RecurrenceRule rule;
      switch (random() % 4) {
        case 0:
          rule.frequency = kFrequencyWeekly;
          rule.days_of_the_week = std::vector<RecurrenceDayOfWeek>{{2, 0}, {4, 0}};
          rule.recurrence_end = RecurrenceEnd{std::nullopt, 10};
          break;
        case 1:
          rule.frequency = kFrequencyMonthly;
          rule.interval = 2;
          rule.days_of_the_week = std::vector<RecurrenceDayOfWeek>{{6, -1}};
          break;
        case 2:
          rule.frequency = kFrequencyDaily;
          rule.recurrence_end = RecurrenceEnd{item.start_date + std::chrono::hours(24 * 30), 0};
          break;
        default:
          rule.frequency = kFrequencyYearly;
          rule.months_of_the_year = std::vector<Number>{Number(3)};
          rule.days_of_the_month = std::vector<Number>{Number(1), Number(-1)};
      }
      item.has_recurrence_rules = true;
      item.recurrence_rules = std::vector<RecurrenceRule>{rule};
    }
    events.push_back(std::move(item));
  }
  return events;
}

// The run's own steps from the header lines to the joined document.
size_t render(const std::vector<Event>& events) {
  open_document();
  for (const Event& item : events) append_event_block(item);
  close_document();
  return lignes.document().size();
}

icaltimetype ical_time(Instant instant, bool is_date, icaltimezone* zone) {
  const auto seconds = static_cast<time_t>(instant.time_since_epoch().count() / 1000);
  return icaltime_from_timet_with_zone(seconds, is_date, zone);
}

short ical_day(const RecurrenceDayOfWeek& day) {
  const auto week = static_cast<short>(day.week_number),
             weekday = static_cast<short>(day.day_of_the_week);
  return static_cast<short>(week >= 0 ? week * 8 + weekday : -(-week * 8 + weekday));
}

// The same events built as libical components and written as text.
size_t render_with_libical(const std::vector<Event>& events, icaltimezone* paris) {
  size_t bytes = 0;
  for (const Event& item : events) {
    if (item.status == kStatusCanceled) continue;
    icalcomponent* event = icalcomponent_new_vevent();
    icalcomponent_add_property(event, icalproperty_new_uid(item.calendar_item_identifier->c_str()));
    icalcomponent_add_property(event, icalproperty_new_summary(item.title->c_str()));
    icalproperty* start =
        icalproperty_new_dtstart(ical_time(item.start_date, item.is_all_day, paris));
    icalproperty* end = icalproperty_new_dtend(ical_time(item.end_date, item.is_all_day, paris));
    if (!item.is_all_day) {
      icalproperty_add_parameter(start, icalparameter_new_tzid("Europe/Paris"));
      icalproperty_add_parameter(end, icalparameter_new_tzid("Europe/Paris"));
    }
    icalcomponent_add_property(event, start);
    icalcomponent_add_property(event, end);
    if (item.recurrence_rules) {
      const RecurrenceRule& rule = item.recurrence_rules->front();
      icalrecurrencetype recurrence;
      icalrecurrencetype_clear(&recurrence);
      static const icalrecurrencetype_frequency kFrequencies[] = {
          ICAL_DAILY_RECURRENCE, ICAL_WEEKLY_RECURRENCE, ICAL_MONTHLY_RECURRENCE,
          ICAL_YEARLY_RECURRENCE};
      recurrence.freq = kFrequencies[rule.frequency];
      recurrence.interval = static_cast<short>(rule.interval);
      if (rule.days_of_the_week) {
        size_t n = 0;
        for (const RecurrenceDayOfWeek& day : *rule.days_of_the_week)
          recurrence.by_day[n++] = ical_day(day);
      }
      if (rule.months_of_the_year)
        recurrence.by_month[0] = static_cast<short>(rule.months_of_the_year->front().value());
      if (rule.days_of_the_month) {
        size_t n = 0;
        for (const Number& day : *rule.days_of_the_month)
          recurrence.by_month_day[n++] = static_cast<short>(day.value());
      }
      if (rule.recurrence_end && rule.recurrence_end->end_date)
        recurrence.until =
            ical_time(*rule.recurrence_end->end_date, false, icaltimezone_get_utc_timezone());
      else if (rule.recurrence_end)
        recurrence.count = static_cast<int>(rule.recurrence_end->occurrence_count);
      icalcomponent_add_property(event, icalproperty_new_rrule(recurrence));
    }
    if (item.location)
      icalcomponent_add_property(event, icalproperty_new_location(item.location->c_str()));
    char* text = icalcomponent_as_ical_string_r(event);
    bytes += std::strlen(text);
    std::free(text);
    icalcomponent_free(event);
  }
  return bytes;
}

// The best of five timings of enough rounds for 200,000 events or three,
// after a warm-up long enough for the processor to reach its speed: the
// machine is shared, and the best run is the one least disturbed.
template <typename Render>
double nanoseconds_per_event(size_t count, Render render_once) {
  const size_t rounds = std::max<size_t>(3, 200000 / count);
  for (const auto warm = Clock::now(); Clock::now() - warm < std::chrono::milliseconds(200);)
    render_once();
  double best = std::numeric_limits<double>::infinity();
  for (int timing = 0; timing < 5; ++timing) {
    const auto start = Clock::now();
    for (size_t i = 0; i < rounds; ++i) render_once();
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    best = std::min(best, elapsed.count() / static_cast<double>(rounds * count));
  }
  return best;
}

long resident_kilobytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// In a child of its own, so that nothing else has raised its high-water mark:
// the memory that rendering adds to the items it renders.
void report_memory(size_t count) {
  int results[2];
  if (pipe(results) != 0) return;
  if (fork() == 0) {
    setup_formatters();
    const std::vector<Event> events = synthetic_events(count);
    const long before = resident_kilobytes();
    const size_t document = render(events);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long figures[2] = {usage.ru_maxrss - before, static_cast<long>(document)};
    if (write(results[1], figures, sizeof figures) != sizeof figures) _exit(1);
    _exit(0);
  }
  long figures[2] = {0, 0};
  if (read(results[0], figures, sizeof figures) != sizeof figures) std::perror("memory figures");
  wait(nullptr);
  const double document_mb = static_cast<double>(figures[1]) / 1e6;
  const double peak_mb = static_cast<double>(figures[0]) * 1024 / 1e6;
  std::printf("memory N=%zu document_mb=%.1f render_peak_mb=%.1f limit_mb=%.1f\n", count,
              document_mb, peak_mb, 2 * document_mb + 10);
}

}  // namespace
}  // namespace tamsa

// With the argument "tamsa", libical is left out: for profiling our own path.
int main(int argc, char** argv) {
  using namespace tamsa;
  const bool ours_only = argc > 1 && std::string_view(argv[1]) == "tamsa";
  set_current_zone(*TimeZone::named("Europe/Paris"));
  report_memory(100000);
  setup_formatters();
  icaltimezone* paris = icaltimezone_get_builtin_timezone("Europe/Paris");
  for (size_t count : {1000, 10000, 100000}) {
    const std::vector<Event> events = synthetic_events(count);
    size_t sink = 0;
    const double ours = nanoseconds_per_event(count, [&] { sink += render(events); });
    const double theirs = ours_only ? 0 : nanoseconds_per_event(count, [&] {
      sink += render_with_libical(events, paris);
    });
    std::printf("N=%zu tamsa_ns_per_event=%.1f libical_ns_per_event=%.1f ratio=%.1f%s\n", count,
                ours, theirs, theirs / ours, sink == 0 ? " (nothing rendered)" : "");
  }
  return 0;
}
