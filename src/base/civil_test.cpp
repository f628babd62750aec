/*
 * Checks the calendar arithmetic in two independent ways. Rounding division is held to a table of
 * worked results that reaches both ends of the 64-bit range, since civil_at relies on floor_div
 * for times before 1970. Conversions are then compared with outside answers and turned back, so
 * neither direction vouches for itself alone.
 */
#include "src/base/civil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <random>

namespace tamsa {
namespace {

TEST(Civil, DividesDownAndUpAtEveryDividend) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // For -7 and 2, C++ truncates to -3 with remainder -1: floor takes one off for -4, ceil keeps
  // -3, mod adds 2 for 1.
  struct Case {
    std::int64_t a, b, floor, ceil, mod;
  } cases[] = {
      {7, 2, 3, 4, 1},
      {-7, 2, -4, -3, 1},
      {-8, 2, -4, -4, 0},
      {0, 7, 0, 0, 0},
      {-1, kDay, -1, 0, kDay - 1},
      {kMin, kDay, kMin / kDay - 1, kMin / kDay, kMin % kDay + kDay},
      {kMax, kDay, kMax / kDay, kMax / kDay + 1, kMax % kDay},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floor_div(c.a, c.b), c.floor) << c.a << " / " << c.b;
    EXPECT_EQ(ceil_div(c.a, c.b), c.ceil) << c.a << " / " << c.b;
    EXPECT_EQ(floor_mod(c.a, c.b), c.mod) << c.a << " % " << c.b;
  }
}

// The C library's own reading of UTC seconds is the reference, over years
// before 1970 and far past it, and each month's length is the distance to
// the next month's first day.
TEST(Civil, ReadsWallSecondsAsTheCLibraryReadsUtc) {
  // The fixed seed repeats the same draws on each run with a given standard library.
  std::mt19937_64 random(1970);
  std::uniform_int_distribution<std::int64_t> seconds(-62'135'596'800, 253'402'300'799);
  for (int i = 0; i < 20'000; ++i) {
    const std::int64_t t = seconds(random);
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm parts{};
    ASSERT_TRUE(gmtime_r(&at, &parts));
    const CivilTime civil = civil_at(t);
    EXPECT_EQ(civil.year, parts.tm_year + 1900) << t;
    EXPECT_EQ(civil.month, parts.tm_mon + 1) << t;
    EXPECT_EQ(civil.day, parts.tm_mday) << t;
    EXPECT_EQ(civil.hour * 3600 + civil.minute * 60 + civil.second,
              parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec)
        << t;
    // The round trip must return the exact second, negative ones included.
    EXPECT_EQ(wall_seconds(civil), t);
  }
  // The span holds leap centuries (1600, 2000, 2400) and common ones such as 1900, where February
  // has 28 days.
  for (std::int64_t year = 1596; year <= 2404; ++year)
    for (int month = 1; month <= 12; ++month) {
      const std::int64_t next =
          month == 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, month + 1, 1);
      EXPECT_EQ(month_length(year, month), next - days_from_civil(year, month, 1))
          << year << "-" << month;
    }
}

}  // namespace
}  // namespace tamsa
