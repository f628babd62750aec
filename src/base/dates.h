// The date services the run relies on: instants, the clock, time zones,
// calendars with day arithmetic and date-stamp formatters. Implemented over
// ICU on every platform, so that every stamp is the same everywhere.
// Threads: any thread may call the free functions and a TimeZone at once
// (set_clock only while none reads the clock); a Calendar or a DateFormatter
// serves one thread at a time.
#ifndef TAMSA_BASE_DATES_H_
#define TAMSA_BASE_DATES_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/civil.h"
#include "src/base/text.h"

namespace tamsa {

// An absolute moment: milliseconds since 1970-01-01 00:00 UTC, kept as a
// double so that fractions of a second survive (ICU's UDate is the same).
using Instant =
    std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double, std::milli>>;

// The clock. Tests fix it with set_clock; an empty function restores the
// system clock.
Instant current_instant();
void set_clock(std::function<Instant()> clock);

// A zone's offset from UTC at an instant, east of Greenwich positive.
using UtcOffset = std::chrono::milliseconds;

// The instant of a wall-clock time in a zone, known by its offset at each
// instant. A time that a clock change skips is read with the offset in force
// before the change (02:30 of a night that jumps from 02:00 to 03:00 is
// 03:30), and a time that comes twice is the first of the two: the way
// iCalendar reads local times.
Instant instant_of_wall(const CivilTime& time, const std::function<UtcOffset(Instant)>& offset_at);

// A time zone: one of the IANA database, or a rule of its own (a POSIX TZ
// rule). Cheap to copy; never changes.
class TimeZone {
 public:
  // The system's current zone (or the one a test set with set_current_zone):
  // the one the C library reads from TZ.
  static TimeZone current();
  // The zone with this IANA identifier, or none when the database lacks it.
  static std::optional<TimeZone> named(std::string_view identifier);
  // The zone the C library takes for this value of TZ: a database name or
  // file (with or without a leading colon), a POSIX rule, UTC for an empty
  // value and for one it cannot read; for none (TZ unset), the system's zone
  // of /etc/localtime.
  static TimeZone from_tz(const char* tz);

  // The database identifier, or for a zone of its own rule that rule.
  std::string identifier() const;
  UtcOffset offset_at(Instant instant) const;
  // The instant of a wall-clock time in this zone, read as instant_of_wall does.
  Instant instant_of(const CivilTime& time) const;
  // The first instant of a date in this zone: its midnight, or where a clock
  // change skips midnight, the moment the day begins.
  Instant first_instant_of(const CivilTime& date) const;
  // The same zone object: what TimeZone::current() gives stays the same
  // object until set_current_zone changes it.
  bool operator==(const TimeZone& other) const { return impl_ == other.impl_; }

  // The ICU zone inside, for the rest of the date service.
  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// Replaces the process's current zone, as a user changing it would.
void set_current_zone(const TimeZone& zone);

// A calendar with day arithmetic in one zone. Days are calendar days: across
// a daylight-saving change a day is 23 or 25 hours long.
class Calendar {
 public:
  // The user's current calendar (whatever system it follows), current zone.
  static Calendar current();
  // The Gregorian calendar, current zone.
  static Calendar gregorian();

  Calendar(Calendar&&) noexcept;
  Calendar& operator=(Calendar&&) noexcept;
  Calendar(const Calendar&) = delete;
  Calendar& operator=(const Calendar&) = delete;
  ~Calendar();

  const TimeZone& time_zone() const;

  // `days` calendar days after `instant`, keeping its wall-clock time, read
  // as instant_of_wall reads one; none when the calendar cannot represent the
  // result.
  std::optional<Instant> adding_days(Instant instant, std::int64_t days) const;
  // The first instant of the day holding `instant`, as first_instant_of
  // gives it; past the calendar's range, `instant` itself.
  Instant start_of_day(Instant instant) const;

  struct Impl;

 private:
  explicit Calendar(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Writes instants by a Unicode date pattern (UTS #35) in one zone.
class DateFormatter {
 public:
  // A formatter with the defaults of the user's settings: their locale,
  // calendar and current zone.
  DateFormatter();
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;
  ~DateFormatter();

  // Replaces the locale, and with it the calendar and the digits; the pattern
  // and the zone stay.
  void set_locale(std::string_view locale);
  void set_date_format(std::string_view pattern);
  // With none the formatter keeps the zone it has.
  void set_time_zone(const std::optional<TimeZone>& zone);

  // Appends the stamp of `instant`; never fails: every instant has one.
  void append_string_from_date(Instant instant, TextBuffer& out) const;

  struct Impl;

 private:
  friend DateFormatter stamp_formatter(std::string_view pattern,
                                       const std::optional<TimeZone>& zone);
  explicit DateFormatter(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

// A formatter of stamps that programs read, by this pattern in this zone
// (none keeps the current one). The user's locale could bring another
// calendar (a Buddhist-era year) or other digits; this one gives Gregorian
// dates in ASCII digits in every setting.
DateFormatter stamp_formatter(std::string_view pattern, const std::optional<TimeZone>& zone);

}  // namespace tamsa

#endif  // TAMSA_BASE_DATES_H_
