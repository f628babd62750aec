#include "src/ical/rrule.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/base/dates-testing.h"

namespace tamsa {
namespace {

std::vector<Number> numbers(std::initializer_list<std::int64_t> values) {
  std::vector<Number> list;
  for (const std::int64_t value : values) list.emplace_back(value);
  return list;
}

TEST(Rrule, RendersEachPartInItsOrder) {
  // Late on 14 July in UTC, already 15 July in Paris: shows which
  // formatter stamped the end, and that the instant went in unchanged.
  const Instant until = utc_instant(2024, 7, 14, 22, 30);
  const DateFormatter jour = stamp_formatter("yyyyMMdd", TimeZone::named("Europe/Paris"));
  const DateFormatter utc = stamp_formatter("yyyyMMdd'T'HHmmss'Z'", TimeZone::named("UTC"));
  using Days = std::vector<RecurrenceDayOfWeek>;
  const RecurrenceDayOfWeek mo{2, 0}, we{4, 0};
  const std::vector<Number> none;
  const RecurrenceEnd until_and_count{until, 5};
  // {} is an absent list or end.
  const struct {
    std::int64_t frequency, interval;
    std::optional<Days> days;
    std::optional<std::vector<Number>> month_days, months, positions;
    std::optional<RecurrenceEnd> end;
    bool journee;
    const char* line;
    // clang-format off
  } cases[] = {
      {1, 1, {}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY"},
      {0, 1, {}, {}, {}, {}, {}, false, "RRULE:FREQ=DAILY"},
      {2, 1, {}, {}, {}, {}, {}, false, "RRULE:FREQ=MONTHLY"},
      {3, 1, {}, {}, {}, {}, {}, false, "RRULE:FREQ=YEARLY"},
      {4, 1, {}, {}, {}, {}, {}, false, "RRULE:FREQ=DAILY"},
      {-1, 1, {}, {}, {}, {}, {}, false, "RRULE:FREQ=DAILY"},
      {1, 0, {}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY"},
      {1, -2, {}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY"},
      {1, 2, {}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY;INTERVAL=2"},
      // Present but empty lists add no part at all.
      {1, 1, Days{}, none, none, none, {}, false, "RRULE:FREQ=WEEKLY"},
      {1, 1, Days{{6, -1}, {2, 0}, {4, 2}}, {}, {}, {}, {}, false,
       "RRULE:FREQ=WEEKLY;BYDAY=-1FR,MO,2WE"},
      // The store's order and repeats pass through.
      {1, 1, Days{mo, we}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY;BYDAY=MO,WE"},
      {1, 1, Days{we, mo, we}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY;BYDAY=WE,MO,WE"},
      // A day of the week with no code is left out, and BYDAY with it when
      // nothing else remains.
      {1, 1, Days{{0, 0}, {8, 1}, {1, 0}}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY;BYDAY=SU"},
      {1, 1, Days{{0, 0}, {8, 1}}, {}, {}, {}, {}, false, "RRULE:FREQ=WEEKLY"},
      {3, 3, Days{{7, 0}}, numbers({1, -1}), numbers({12, 3}), numbers({-1}), {}, false,
       "RRULE:FREQ=YEARLY;INTERVAL=3;BYDAY=SA;BYMONTHDAY=1,-1;BYMONTH=12,3;BYSETPOS=-1"},
      // An end date wins over a count.
      {0, 1, {}, {}, {}, {}, until_and_count, true, "RRULE:FREQ=DAILY;UNTIL=20240715"},
      {0, 1, {}, {}, {}, {}, until_and_count, false, "RRULE:FREQ=DAILY;UNTIL=20240714T223000Z"},
      {0, 1, {}, {}, {}, {}, RecurrenceEnd{{}, 5}, false, "RRULE:FREQ=DAILY;COUNT=5"},
      {0, 1, {}, {}, {}, {}, RecurrenceEnd{{}, 0}, false, "RRULE:FREQ=DAILY"},
      {0, 1, {}, {}, {}, {}, RecurrenceEnd{{}, -3}, true, "RRULE:FREQ=DAILY"},
      {2, 2, Days{{6, -1}}, {}, {}, {}, RecurrenceEnd{{}, 5}, false,
       "RRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=-1FR;COUNT=5"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const RecurrenceRule rule{c.frequency, c.interval,  c.days, c.month_days,
                              c.months,    c.positions, c.end};
    // The expected line names the rule the case builds.
    EXPECT_EQ(rrule(rule, c.journee, jour, utc), c.line) << "the rule of " << c.line;
  }
}

}  // namespace
}  // namespace tamsa
