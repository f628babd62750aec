#include "src/base/fast-dates.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/tztrans.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/base/dates-testing.h"

namespace tamsa {
namespace {

// A formatter as DateFormatter builds one for this locale, pattern and zone.
std::unique_ptr<icu::SimpleDateFormat> icu_format(const char* locale, const char* pattern,
                                                  const char* zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                        icu::Locale(locale), status);
  format->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
  EXPECT_TRUE(U_SUCCESS(status)) << locale << " " << pattern;
  return format;
}

std::string icu_stamp(const icu::SimpleDateFormat& format, double date) {
  icu::UnicodeString stamp;
  format.format(date, stamp);
  std::string text;
  stamp.toUTF8String(text);
  return text;
}

// The stamps written without ICU's formatter must be ICU's, to the byte.
TEST(FastStamp, MatchesIcuEverywhere) {
  const char* const zones[] = {"Europe/Paris",        "UTC",
                               "America/New_York",    "America/Santiago",
                               "America/Havana",      "Asia/Kathmandu",
                               "Australia/Lord_Howe", "Pacific/Kiritimati",
                               "Africa/Casablanca"};
  const char* const patterns[] = {"yyyyMMdd", "yyyyMMdd'T'HHmmss", "yyyyMMdd'T'HHmmss'Z'"};
  // From here on ICU's calendar is Gregorian, and every stamp must be fast.
  const double gregorian_everywhere =
      static_cast<double>(days_from_civil(1583, 1, 1)) * kMillisPerDay;

  std::mt19937_64 random(20241027);
  std::uniform_real_distribution<double> anywhen(kFirstFastMillis, kLastFastMillis);
  std::vector<double> instants;
  for (int i = 0; i < 20000; ++i) instants.push_back(anywhen(random));
  for (double fraction : {0.0, 0.25, 999.75}) instants.push_back(1720996200000.0 + fraction);

  for (const char* zone_name : zones) {
    std::vector<double> moments = instants;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zone_name));
    const auto& basic = dynamic_cast<const icu::BasicTimeZone&>(*zone);
    icu::TimeZoneTransition transition;
    // Past 2200 the transitions only repeat the zone's last rule.
    for (double t = kFirstFastMillis;
         basic.getNextTransition(t, false, transition) && t < 7258118400000.0;) {
      t = transition.getTime();
      for (double delta : {-1000.0, -0.5, 0.0, 0.5, 1000.0}) moments.push_back(t + delta);
    }
    for (const char* pattern : patterns) {
      const auto format = icu_format("en_US_POSIX", pattern, zone_name);
      FastStamp stamp;
      ASSERT_TRUE(stamp.prepare(*format)) << pattern;
      for (double ms : moments) {
        TextBuffer out;
        const bool taken = stamp.append(ms, out);
        if (!taken) {
          ASSERT_LT(ms, gregorian_everywhere) << zone_name << " " << std::fixed << ms;
          continue;
        }
        ASSERT_EQ(out.view(), icu_stamp(*format, ms))
            << zone_name << " " << pattern << " " << std::fixed << ms;
      }
    }
  }
}

// A locale brings its calendar and its digits: the fast path writes neither
// another era nor other digits, and such stamps are ICU's.
TEST(FastStamp, LeavesOtherCalendarsAndDigitsToIcu) {
  const char* const locales[] = {
      "th_TH",  // a Buddhist-era year
      "ar_EG",  // Gregorian, in Arabic-Indic digits
      "bn_BD",  // Gregorian, in Bengali digits
  };
  const Instant instants[] = {utc_instant(2024, 7, 14, 22, 30, 5),
                              utc_instant(1999, 12, 31, 23, 59, 59)};
  for (const char* locale : locales) {
    const auto format = icu_format(locale, "yyyyMMdd'T'HHmmss", "Europe/Paris");
    EXPECT_FALSE(FastStamp().prepare(*format)) << locale;

    DateFormatter formatter;
    formatter.set_date_format("yyyyMMdd'T'HHmmss");
    formatter.set_time_zone(TimeZone::named("Europe/Paris"));
    formatter.set_locale(locale);
    for (const Instant instant : instants)
      EXPECT_EQ(string_from_date(formatter, instant),
                icu_stamp(*format, instant.time_since_epoch().count()))
          << locale << " " << utc_text(instant);
  }
}

using FastDays = CurrentZoneTest;

// Where the fast day arithmetic answers, it gives what ICU's arithmetic
// gives: that of the user's calendar, which never takes the fast paths.
TEST_F(FastDays, MatchTheCalendarsOwnArithmetic) {
  const char* const zones[] = {"Europe/Paris",        "America/Santiago", "America/Havana",
                               "Australia/Lord_Howe", "Pacific/Apia",     "Asia/Kathmandu"};
  // The fast path takes fewer than 400 days either way.
  const std::int64_t counts[] = {-399, -90, -1, 0, 1, 90, 399};
  std::mt19937_64 random(86400);
  std::uniform_real_distribution<double> anywhen(kFirstFastMillis, kLastFastMillis);
  for (const char* zone_name : zones) {
    use_zone(zone_name);
    const Calendar reference = Calendar::current();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zone_name));
    OffsetCache offsets;
    offsets.reset(*zone);
    std::vector<double> moments;
    for (int i = 0; i < 3000; ++i) moments.push_back(anywhen(random));
    const auto& basic = dynamic_cast<const icu::BasicTimeZone&>(*zone);
    icu::TimeZoneTransition transition;
    for (double t = 0; basic.getNextTransition(t, false, transition) && t < 2e12;) {
      t = transition.getTime();
      for (double delta : {-90000e3, -3600e3, -1.0, 0.0, 1.0, 3600e3, 90000e3})
        moments.push_back(t + delta);
    }
    size_t fast_starts = 0;
    for (double ms : moments) {
      const Instant instant{Instant::duration(ms)};
      if (const std::optional<double> start = fast_start_of_day(offsets, ms)) {
        ++fast_starts;
        ASSERT_EQ(*start, reference.start_of_day(instant).time_since_epoch().count())
            << zone_name << " " << std::fixed << ms;
      }
      for (const std::int64_t days : counts) {
        const std::optional<double> later = fast_adding_days(offsets, ms, days);
        if (!later) continue;
        const std::optional<Instant> expected = reference.adding_days(instant, days);
        ASSERT_TRUE(expected) << zone_name << " " << days << " " << std::fixed << ms;
        ASSERT_EQ(*later, expected->time_since_epoch().count())
            << zone_name << " " << days << " " << std::fixed << ms;
      }
    }
    // Most instants lie far from a transition: the fast path must take them.
    EXPECT_GT(fast_starts, moments.size() / 2) << zone_name;
    const double noon =
        static_cast<double>(days_from_civil(2024, 7, 14)) * kMillisPerDay + 12 * 3600e3;
    EXPECT_FALSE(fast_adding_days(offsets, noon, 400)) << "the counts above no longer cover it";
    EXPECT_FALSE(fast_adding_days(offsets, noon, -400)) << "the counts above no longer cover it";
  }
}

}  // namespace
}  // namespace tamsa
