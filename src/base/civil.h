// Proleptic Gregorian dates and wall-clock times counted in seconds from
// 1970-01-01 00:00 on a clock that never changes: the day arithmetic that
// the date services, the TZ rules, the recurrence engine and the readers
// share, constexpr and free of ICU so that every layer counts days alike.
#ifndef TAMSA_BASE_CIVIL_H_
#define TAMSA_BASE_CIVIL_H_

#include <cstdint>

namespace tamsa {

// A date and a wall-clock time with no zone, as a calendar writes them.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds in a day of the wall clock.
inline constexpr std::int64_t kDay = 86'400;

// Division rounded down, and up, for a divisor above zero; defined for
// every dividend, the ends of time included.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && a < 0);
}
constexpr std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
  return a / b + (a % b != 0 && a > 0);
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  return a % b < 0 ? a % b + b : a % b;
}

constexpr bool leap(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The days of a month, 1 to 12, of a year.
constexpr int month_length(std::int64_t year, int month) {
  constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kLengths[month - 1];
}

// H. Hinnant's day numbering counts 400-year eras from 0000-03-01, which
// lies this many days before 1970-01-01.
inline constexpr std::int64_t kDaysPerEra = 146'097;
inline constexpr std::int64_t kEraDayOfEpoch = 719'468;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const auto day_of_year =
      static_cast<unsigned>((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1);
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * kDaysPerEra + static_cast<std::int64_t>(day_of_era) - kEraDayOfEpoch;
}

// The proleptic Gregorian date of a day counted from 1970-01-01.
constexpr void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month,
                               unsigned& day) {
  days += kEraDayOfEpoch;
  const std::int64_t era = (days >= 0 ? days : days - (kDaysPerEra - 1)) / kDaysPerEra;
  const auto day_of_era = static_cast<unsigned>(days - era * kDaysPerEra);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;  // 0 for March
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
}

// A wall-clock time as seconds from 1970-01-01 00:00, and back.
constexpr std::int64_t wall_seconds(const CivilTime& time) {
  return days_from_civil(time.year, time.month, time.day) * kDay +
         (time.hour * 60 + time.minute) * 60 + time.second;
}

constexpr CivilTime civil_at(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, kDay);
  const std::int64_t time = seconds - days * kDay;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  return CivilTime{
      static_cast<int>(year),        static_cast<int>(month),          static_cast<int>(day),
      static_cast<int>(time / 3600), static_cast<int>(time / 60 % 60), static_cast<int>(time % 60)};
}

}  // namespace tamsa

#endif  // TAMSA_BASE_CIVIL_H_
