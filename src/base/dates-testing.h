// Test support for code that reads instants and the current zone.
#ifndef TAMSA_BASE_DATES_TESTING_H_
#define TAMSA_BASE_DATES_TESTING_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/dates.h"

namespace tamsa {

// The instant of a UTC wall-clock time, in the proleptic Gregorian calendar.
inline Instant utc_instant(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                           double second = 0) {
  namespace chrono = std::chrono;
  const chrono::sys_days date =
      chrono::year_month_day{chrono::year{year}, chrono::month{month}, chrono::day{day}};
  return Instant(date) + chrono::hours(hour) + chrono::minutes(minute) +
         chrono::duration<double>(second);
}

// The instant of a wall-clock time `offset` hours ahead of UTC.
inline Instant local_instant(int offset, int year, unsigned month, unsigned day, int hour = 0,
                             int minute = 0, double second = 0) {
  return utc_instant(year, month, day, hour, minute, second) - std::chrono::hours(offset);
}

// An instant as its UTC date and time to the millisecond, or "none": what
// a failing comparison of instants shows.
inline std::string utc_text(const std::optional<Instant>& instant) {
  namespace chrono = std::chrono;
  if (!instant) return "none";
  const double millis = std::floor(instant->time_since_epoch().count());
  if (!std::isfinite(millis)) return std::to_string(millis);
  const auto since_epoch = chrono::milliseconds(static_cast<long long>(millis));
  const auto day = chrono::floor<chrono::days>(since_epoch);
  const chrono::year_month_day date{chrono::sys_days(day)};
  const chrono::hh_mm_ss time(since_epoch - day);
  char text[48];
  std::snprintf(text, sizeof text, "%d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

// The stamp of `instant`, as a string of its own.
inline std::string string_from_date(const DateFormatter& formatter, Instant instant) {
  TextBuffer text;
  formatter.append_string_from_date(instant, text);
  return std::string(text.view());
}

// A fixture for tests that change the process's current zone: it puts the
// zone it found back afterwards, so no other test depends on the order.
class CurrentZoneTest : public ::testing::Test {
 protected:
  void TearDown() override { set_current_zone(saved_); }

  // Makes the zone with this identifier current; the database must have it.
  static void use_zone(std::string_view identifier) {
    const std::optional<TimeZone> zone = TimeZone::named(identifier);
    ASSERT_TRUE(zone) << identifier;
    set_current_zone(*zone);
  }

 private:
  TimeZone saved_ = TimeZone::current();
};

}  // namespace tamsa

#endif  // TAMSA_BASE_DATES_TESTING_H_
