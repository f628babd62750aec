#include "src/run/formatters.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>
#include <string_view>

#include "src/base/dates-testing.h"
#include "src/run/state.h"

namespace tamsa {
namespace {

// Each test may change the user's locale and zone; both come back after it.
class SetupFormatters : public CurrentZoneTest {
 protected:
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_locale_, status);
    CurrentZoneTest::TearDown();
  }

  static void use_locale(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
    ASSERT_TRUE(U_SUCCESS(status)) << name;
  }

 private:
  icu::Locale saved_locale_ = icu::Locale::getDefault();
};

TEST_F(SetupFormatters, StampsAreTheSameInEveryZoneAndLocale) {
  struct Case {
    Instant instant;
    const char* jour_paris;
    const char* jour_new_york;
    const char* heure;
    const char* utc;
  };
  const Case cases[] = {
      {utc_instant(2024, 7, 14, 22, 30), "20240715", "20240714", "20240715T003000",
       "20240714T223000Z"},
      {utc_instant(2024, 1, 15, 8, 5, 9), "20240115", "20240115", "20240115T090509",
       "20240115T080509Z"},
      // The hour repeated when summer time ends: two instants, one wall-clock time.
      {utc_instant(2024, 10, 27, 0, 30), "20241027", "20241026", "20241027T023000",
       "20241027T003000Z"},
      {utc_instant(2024, 10, 27, 1, 30), "20241027", "20241026", "20241027T023000",
       "20241027T013000Z"},
      // A fraction of a second is dropped, not rounded.
      {utc_instant(2024, 1, 15, 8, 5, 9.75), "20240115", "20240115", "20240115T090509",
       "20240115T080509Z"},
  };
  // Thai brings a Buddhist-era year, Arabic and Persian their own digits.
  for (const char* locale : {"en_US", "th_TH", "ar_EG", "fa_IR"}) {
    use_locale(locale);
    for (const std::string_view zone : {"Europe/Paris", "America/New_York"}) {
      use_zone(zone);
      setup_formatters();
      for (const Case& c : cases) {
        const std::string where = utc_text(c.instant) + ", " + locale + ", " + std::string(zone);
        EXPECT_EQ(string_from_date(jour, c.instant),
                  zone == "Europe/Paris" ? c.jour_paris : c.jour_new_york)
            << where;
        EXPECT_EQ(string_from_date(heure, c.instant), c.heure) << where;
        EXPECT_EQ(string_from_date(utc, c.instant), c.utc) << where;
      }
    }
  }
}

TEST_F(SetupFormatters, JourKeepsTheZoneOfItsSetUp) {
  use_zone("Europe/Paris");
  setup_formatters();
  use_zone("America/New_York");
  EXPECT_EQ(string_from_date(jour, utc_instant(2024, 7, 14, 22, 30)), "20240715");
}

TEST_F(SetupFormatters, YearBelowAThousandIsPaddedToFourDigits) {
  use_zone("Europe/Paris");
  setup_formatters();
  // Mid-month, and only year and month checked: before 1582 the calendar
  // counts its days the Julian way, some days off the proleptic Gregorian.
  const Instant instant = utc_instant(999, 7, 15, 12);
  for (const DateFormatter* formatter : {&jour, &heure, &utc})
    EXPECT_EQ(string_from_date(*formatter, instant).substr(0, 6), "099907");
}

}  // namespace
}  // namespace tamsa
