#include "src/store/dates.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tamsa
