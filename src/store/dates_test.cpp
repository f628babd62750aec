#include "src/store/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "src/store/dates-testing.h"

namespace tamsa {
namespace {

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
  EXPECT_EQ(formatter.string_from_date(utc_instant(2024, 7, 14, 22, 30)), "20240714T183000");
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
