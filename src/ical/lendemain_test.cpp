#include "src/ical/lendemain.h"

#include <gtest/gtest.h>

#include <string>

#include "src/base/dates-testing.h"

namespace tamsa {
namespace {

class Lendemain : public CurrentZoneTest {
 protected:
  // The result as local time in the current zone, offset included, or
  // "none".
  static std::string shown(const std::optional<Instant>& instant,
                           std::string_view pattern = "yyyy-MM-dd HH:mm:ss xxx") {
    if (!instant) return "none";
    return string_from_date(stamp_formatter(pattern, TimeZone::current()), *instant);
  }
};

TEST_F(Lendemain, GivesTheStartOfTheDayAfterTheLastDay) {
  use_zone("Europe/Paris");
  const struct {
    Instant start, end;
    const char* result;
  } cases[] = {
      {local_instant(2, 2024, 7, 14), local_instant(2, 2024, 7, 14, 23, 59, 59),
       "2024-07-15 00:00:00 +02:00"},
      {local_instant(2, 2024, 7, 14), local_instant(2, 2024, 7, 15), "2024-07-15 00:00:00 +02:00"},
      {local_instant(2, 2024, 7, 14), local_instant(2, 2024, 7, 16, 23, 59, 59),
       "2024-07-17 00:00:00 +02:00"},
      {local_instant(2, 2024, 7, 14), local_instant(2, 2024, 7, 14), "2024-07-15 00:00:00 +02:00"},
      // 25 hours from midnight to midnight, then 23.
      {local_instant(2, 2024, 10, 27), local_instant(1, 2024, 10, 27, 23, 59, 59),
       "2024-10-28 00:00:00 +01:00"},
      {local_instant(1, 2024, 3, 31), local_instant(2, 2024, 3, 31, 23, 59, 59),
       "2024-04-01 00:00:00 +02:00"},
      {local_instant(1, 2024, 12, 31), local_instant(1, 2024, 12, 31, 23, 59, 59),
       "2025-01-01 00:00:00 +01:00"},
      {local_instant(1, 2024, 2, 29), local_instant(1, 2024, 3, 1), "2024-03-01 00:00:00 +01:00"},
      {local_instant(2, 2024, 6, 30), local_instant(2, 2024, 6, 30, 23, 59, 59),
       "2024-07-01 00:00:00 +02:00"},
      // One second long: the shifted end is the start itself.
      {local_instant(2, 2024, 7, 14), local_instant(2, 2024, 7, 14, 0, 0, 1),
       "2024-07-15 00:00:00 +02:00"},
      // An end days before the start counts as the start.
      {local_instant(2, 2024, 7, 14), local_instant(2, 2024, 7, 10, 12),
       "2024-07-15 00:00:00 +02:00"},
      // Hours do not count, only days.
      {local_instant(2, 2024, 7, 14, 8), local_instant(2, 2024, 7, 14, 8),
       "2024-07-15 00:00:00 +02:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(lendemain(c.start, c.end)), c.result)
        << shown(c.start) << " to " << shown(c.end);
}

TEST_F(Lendemain, FollowsTheZoneCurrentAtTheCall) {
  // The end lies at 04:00 on 15 July in Paris, at 22:00 on 14 July in New York.
  const Instant start = utc_instant(2024, 7, 14, 4), end = utc_instant(2024, 7, 15, 2);
  use_zone("Europe/Paris");
  EXPECT_EQ(shown(lendemain(start, end)), "2024-07-16 00:00:00 +02:00");
  use_zone("America/New_York");
  EXPECT_EQ(shown(lendemain(start, end)), "2024-07-15 00:00:00 -04:00");
}

TEST_F(Lendemain, DayWithoutMidnightBeginsAtItsFirstInstant) {
  // Santiago's clocks went from 00:00 straight to 01:00 on 8 September 2024.
  use_zone("America/Santiago");
  EXPECT_EQ(lendemain(local_instant(-4, 2024, 9, 7), utc_instant(2024, 9, 8, 4)),
            utc_instant(2024, 9, 8, 4));
  // A day taken from a start of day found at the wrong hour would be 8 September.
  EXPECT_EQ(shown(lendemain(utc_instant(2024, 9, 8, 4), local_instant(-3, 2024, 9, 9)), "yyyyMMdd"),
            "20240909");
}

TEST_F(Lendemain, NoneWhenTheCalendarCannotAddTheDay) {
  use_zone("Europe/Paris");
  const Instant far = Instant(Instant::duration(4e17));  // some twelve million years on
  EXPECT_EQ(lendemain(far, far), std::nullopt);
}

}  // namespace
}  // namespace tamsa
