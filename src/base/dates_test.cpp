#include "src/base/dates.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/base/dates-testing.h"

namespace tamsa {
namespace {

using std::chrono::sys_days;
using std::chrono::year;
using namespace std::chrono_literals;

using CalendarDays = CurrentZoneTest;

TEST_F(CalendarDays, AddingDaysKeepsWallClockTimeAndCarries) {
  use_zone("Europe/Paris");
  struct {
    Instant from;
    std::int64_t days;
    Instant expected;
  } const cases[] = {
      // Across the end of summer time: 10:00 stays 10:00, one hour more in UTC.
      {sys_days{year{2024} / 10 / 1} + 8h, 90, sys_days{year{2024} / 12 / 30} + 9h},
      {sys_days{year{2024} / 12 / 31} + 11h, 1, sys_days{year{2025} / 1 / 1} + 11h},
      {sys_days{year{2024} / 2 / 28} + 11h, 1, sys_days{year{2024} / 2 / 29} + 11h},
      {sys_days{year{2024} / 3 / 30} + 11.5h, 1, sys_days{year{2024} / 3 / 31} + 10.5h},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utc_text(Calendar::current().adding_days(c.from, c.days)), utc_text(c.expected))
        << utc_text(c.from) << " + " << c.days;
  EXPECT_EQ(Calendar::current().adding_days(cases[0].from, std::int64_t{1} << 40), std::nullopt);
}

// A wall-clock time that a clock change skips is read with the offset before
// the change, as instant_of_wall reads it, whatever the calendar did before.
TEST_F(CalendarDays, AddingDaysDoesNotDependOnEarlierCalls) {
  use_zone("Europe/Paris");
  // 02:30 on 29 March 2015 is skipped: one day after 28 March 02:30 is 03:30.
  const Instant from = local_instant(1, 2015, 3, 28, 2, 30);
  const Instant expected = local_instant(2, 2015, 3, 29, 3, 30);
  for (const bool gregorian : {false, true}) {
    const Calendar calendar = gregorian ? Calendar::gregorian() : Calendar::current();
    EXPECT_EQ(utc_text(calendar.adding_days(from, 1)), utc_text(expected))
        << "gregorian " << gregorian;
    // The start of a day that the change shortens, then the same sum again.
    EXPECT_EQ(utc_text(calendar.start_of_day(utc_instant(2015, 3, 29, 12))),
              utc_text(utc_instant(2015, 3, 28, 23)));
    EXPECT_EQ(utc_text(calendar.adding_days(from, 1)), utc_text(expected))
        << "gregorian " << gregorian << ", after a start of day";
  }
}

TEST_F(CalendarDays, UserCalendarOfAnotherSystemStillAddsDays) {
  use_zone("Asia/Bangkok");
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  const Instant from = sys_days{year{2024} / 11 / 20} + 3h;
  for (const char* locale : {"th_TH", "ar_SA@calendar=islamic", "he_IL@calendar=hebrew"}) {
    icu::Locale::setDefault(icu::Locale(locale), status);
    EXPECT_EQ(Calendar::current().adding_days(from, 90), from + 90 * 24h) << locale;
  }
  icu::Locale::setDefault(saved, status);
}

TEST_F(CalendarDays, StartOfDayIsTheFirstInstantThatExists) {
  struct {
    const char* zone;
    Instant at;
    Instant expected;
  } const cases[] = {
      {"Europe/Paris", sys_days{year{2024} / 7 / 14} + 20h, sys_days{year{2024} / 7 / 13} + 22h},
      {"Europe/Paris", sys_days{year{2024} / 10 / 27} + 22h, sys_days{year{2024} / 10 / 26} + 22h},
      // Summer time begins at midnight: the day begins at 01:00 local.
      {"America/Santiago", sys_days{year{2024} / 9 / 8} + 15h, sys_days{year{2024} / 9 / 8} + 4h},
      // Summer time ends at 01:00, so 00:00 comes twice: the first one counts,
      // also from an instant in the second one.
      {"America/Havana", sys_days{year{2024} / 11 / 3} + 15h, sys_days{year{2024} / 11 / 3} + 4h},
      {"America/Havana", sys_days{year{2024} / 11 / 3} + 5.5h, sys_days{year{2024} / 11 / 3} + 4h},
  };
  for (const auto& c : cases) {
    use_zone(c.zone);
    EXPECT_EQ(utc_text(Calendar::gregorian().start_of_day(c.at)), utc_text(c.expected))
        << c.zone << " " << utc_text(c.at);
  }
}

TEST(Clock, TestsCanFixIt) {
  const Instant fixed{1234.5ms};
  set_clock([=] { return fixed; });
  EXPECT_EQ(current_instant(), fixed);
  set_clock(nullptr);
  EXPECT_GT(current_instant(), Instant{1.7e12ms});
}

class TimeZoneNamed : public CurrentZoneTest {};

TEST_F(TimeZoneNamed, UnknownIdentifierGivesNone) {
  EXPECT_FALSE(TimeZone::named("Not/AZone"));
  ASSERT_TRUE(TimeZone::named("Europe/Paris"));
  EXPECT_EQ(TimeZone::named("Europe/Paris")->identifier(), "Europe/Paris");
}

TEST_F(TimeZoneNamed, FormatterGivenNoZoneKeepsTheCurrentOne) {
  use_zone("America/New_York");
  DateFormatter formatter;
  formatter.set_date_format("yyyyMMdd'T'HHmmss");
  formatter.set_time_zone(TimeZone::named("Not/AZone"));
  EXPECT_EQ(string_from_date(formatter, utc_instant(2024, 7, 14, 22, 30)), "20240714T183000");
}

TEST(StampFormatter, WritesGregorianAsciiStampsInEveryLocale) {
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  // Thai brings a Buddhist-era year, Arabic and Persian their own digits.
  for (const char* locale : {"th_TH", "ar_EG", "fa_IR"}) {
    icu::Locale::setDefault(icu::Locale(locale), status);
    const DateFormatter formatter =
        stamp_formatter("yyyyMMdd'T'HHmmss", TimeZone::named("Europe/Paris"));
    EXPECT_EQ(string_from_date(formatter, utc_instant(2024, 7, 14, 22, 30)), "20240715T003000")
        << locale;
  }
  icu::Locale::setDefault(saved, status);
}

TEST(TimeZoneInstantOf, SkippedTimesTakeTheOffsetBeforeAndRepeatedOnesTheFirst) {
  struct {
    const char* zone;
    CivilTime wall;
    Instant expected;
  } const cases[] = {
      {"Europe/Paris", {2015, 7, 1, 12, 0, 0}, utc_instant(2015, 7, 1, 10)},
      // 02:00 becomes 03:00: 02:30 is read at +01:00, so 03:30 summer time.
      {"Europe/Paris", {2015, 3, 29, 2, 30, 0}, utc_instant(2015, 3, 29, 1, 30)},
      {"Europe/Paris", {2015, 3, 29, 3, 0, 0}, utc_instant(2015, 3, 29, 1)},
      // 03:00 becomes 02:00: 02:30 is the first one, at +02:00.
      {"Europe/Paris", {2015, 10, 25, 2, 30, 0}, utc_instant(2015, 10, 25, 0, 30)},
      {"America/New_York", {2015, 3, 8, 2, 30, 0}, utc_instant(2015, 3, 8, 7, 30)},
      {"America/New_York", {1996, 4, 7, 2, 0, 0}, utc_instant(1996, 4, 7, 7)},
      {"America/New_York", {2015, 11, 1, 1, 30, 0}, utc_instant(2015, 11, 1, 5, 30)},
      // Half an hour of summer time.
      {"Australia/Lord_Howe", {2015, 10, 4, 2, 15, 0}, utc_instant(2015, 10, 3, 15, 45)},
      {"Australia/Lord_Howe", {2015, 4, 5, 1, 45, 0}, utc_instant(2015, 4, 4, 14, 45)},
      // A whole day skipped, across the date line.
      {"Pacific/Apia", {2011, 12, 30, 12, 0, 0}, utc_instant(2011, 12, 30, 22)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeZone::named(c.zone)->instant_of(c.wall), c.expected)
        << c.zone << " " << c.wall.year << "-" << c.wall.month << "-" << c.wall.day << " "
        << c.wall.hour << ":" << c.wall.minute;
}

TEST(TimeZoneFirstInstantOf, IsMidnightOrWhereTheDayBegins) {
  struct {
    const char* zone;
    CivilTime date;
    Instant expected;
  } const cases[] = {
      {"Europe/Paris", {2024, 7, 14}, utc_instant(2024, 7, 13, 22)},
      {"Europe/Paris", {2015, 3, 29}, utc_instant(2015, 3, 28, 23)},
      // Summer time begins at midnight: the day begins at 01:00.
      {"America/Santiago", {2024, 9, 8}, utc_instant(2024, 9, 8, 4)},
      // Summer time ends at 01:00, so 00:00 comes twice: the first counts.
      {"America/Havana", {2024, 11, 3}, utc_instant(2024, 11, 3, 4)},
      // The clock jumps from 23:30 to 00:30: the day begins at the jump.
      {"AAA-1BBB,M3.5.0/23:30,M10.5.0/3", {2015, 3, 30}, utc_instant(2015, 3, 29, 22, 30)},
      // A day that is skipped begins where the next one does.
      {"Pacific/Apia", {2011, 12, 30}, utc_instant(2011, 12, 30, 10)},
  };
  for (const auto& c : cases) {
    const TimeZone zone = TimeZone::from_tz(c.zone);
    EXPECT_EQ(zone.first_instant_of(c.date), c.expected)
        << c.zone << " " << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(TimeZoneIdentifier, NamesDatabaseZonesAsTheDatabaseDoes) {
  struct {
    const char* tz;
    const char* identifier;
  } const cases[] = {
      {"America/New_York", "America/New_York"},
      {":America/New_York", "America/New_York"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {":/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {"US/Eastern", "US/Eastern"},
      {"", "UTC"},
      {"Not/AZone", "UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeZone::from_tz(c.tz).identifier(), c.identifier) << c.tz;
}

// Days are added on the Gregorian calendar, which spans some five million
// years either way; past that there is no date to give.
TEST(CalendarAddingDays, NoneBeyondTheCalendarsRange) {
  const Calendar calendar = Calendar::gregorian();
  const auto at = [](double milliseconds) { return Instant(Instant::duration(milliseconds)); };
  const double day = 86'400'000;
  EXPECT_EQ(calendar.adding_days(at(1e17), 1), at(1e17 + day));
  EXPECT_EQ(calendar.adding_days(at(1e17), 2'000'000'000), std::nullopt);
  EXPECT_EQ(calendar.adding_days(at(4e17), 1), std::nullopt);
  EXPECT_EQ(calendar.adding_days(at(-4e17), 1), std::nullopt);
  EXPECT_EQ(calendar.adding_days(at(std::nan("")), 1), std::nullopt);
}

}  // namespace
}  // namespace tamsa
