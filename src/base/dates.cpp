#include "src/base/dates.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>

#include "src/base/fast-dates.h"
#include "src/base/zone-from-tz.h"

namespace tamsa {

struct TimeZone::Impl {
  std::unique_ptr<icu::TimeZone> zone;

  // The one way to a TimeZone: from the ICU zone it takes over.
  static TimeZone wrap(icu::TimeZone* zone) {
    return TimeZone(std::make_shared<const Impl>(Impl{std::unique_ptr<icu::TimeZone>(zone)}));
  }
};

struct Calendar::Impl {
  TimeZone zone;
  bool gregorian;
  std::unique_ptr<icu::Calendar> calendar;  // built on first need; set, then read
  OffsetCache offsets;

  icu::Calendar& icu();
};

// Stamps go through ICU's formatter only where the fast path cannot write
// them, which it tells again after every change of the formatter.
struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
  bool fast = false;  // false: every stamp goes through ICU
  FastStamp stamp;

  void refresh() { fast = stamp.prepare(*format); }
};

namespace {

// The instants ICU's calendars hold, some 5.8 million years either way.
constexpr double kFirstCalendarMillis = -184'303'902'528'000'000.0;
constexpr double kLastCalendarMillis = 183'882'168'921'600'000.0;

std::function<Instant()>& clock_override() {
  static std::function<Instant()> clock;
  return clock;
}

UDate to_udate(Instant instant) { return instant.time_since_epoch().count(); }
Instant from_udate(UDate date) { return Instant(Instant::duration(date)); }

icu::UnicodeString unicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

}  // namespace

Instant current_instant() {
  if (clock_override()) return clock_override()();
  // system_clock counts nanoseconds in 64 bits, which overflow in April 2262;
  // the seconds and nanoseconds of the C clock hold any date a calendar can.
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  return Instant(Instant::duration(static_cast<double>(now.tv_sec) * 1000.0 +
                                   static_cast<double>(now.tv_nsec) / 1e6));
}

void set_clock(std::function<Instant()> clock) { clock_override() = std::move(clock); }

namespace {

// ICU settles the default zone once and changes it only when told to, which
// only set_current_zone does: one object serves until then, and comparing
// zones by identity tells whether the current one changed.
struct CurrentZone {
  std::mutex mutex;
  std::optional<TimeZone> zone;
};

CurrentZone& current_zone() {
  static CurrentZone current;
  return current;
}

}  // namespace

TimeZone TimeZone::current() {
  CurrentZone& current = current_zone();
  const std::lock_guard lock(current.mutex);
  if (!current.zone) {
    // ICU reads TZ its own way (a rule or a path it cannot take falls back
    // elsewhere); the C library's reading becomes ICU's default, so that
    // every formatter and calendar takes the zone that `date` shows.
    if (std::unique_ptr<icu::TimeZone> zone = zone_from_tz(std::getenv("TZ")))
      icu::TimeZone::adoptDefault(zone.release());
    current.zone = TimeZone::Impl::wrap(icu::TimeZone::createDefault());
  }
  return *current.zone;
}

TimeZone TimeZone::from_tz(const char* tz) {
  std::unique_ptr<icu::TimeZone> zone = zone_from_tz(tz);
  return TimeZone::Impl::wrap(zone ? zone.release() : icu::TimeZone::detectHostTimeZone());
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  // ICU answers an identifier it does not know with its "Etc/Unknown" zone.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone::Impl::wrap(zone.release());
}

std::string TimeZone::identifier() const {
  icu::UnicodeString id;
  impl_->zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

UtcOffset TimeZone::offset_at(Instant instant) const {
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, dst = 0;
  impl_->zone->getOffset(to_udate(instant), false, raw, dst, status);
  return UtcOffset(U_SUCCESS(status) ? raw + dst : 0);
}

Instant TimeZone::instant_of(const CivilTime& time) const {
  return tamsa::instant_of_wall(time, [this](Instant at) { return offset_at(at); });
}

namespace {

// The instant a wall-clock time would be in UTC.
double wall_date(const CivilTime& time) {
  return static_cast<double>(days_from_civil(time.year, time.month, time.day)) * kMillisPerDay +
         ((time.hour * 60.0 + time.minute) * 60.0 + time.second) * 1000.0;
}

// The two readings of a wall-clock time: the offsets in force a day before
// and a day after it, each checked against the instant it gives. A change of
// offset lies between them when they differ; the zone never changes twice in
// two days.
struct Readings {
  double wall, before, after;
  bool before_holds, after_holds;
};

Readings readings(const CivilTime& time, const std::function<UtcOffset(Instant)>& offset_at) {
  const auto at = [&](double date) {
    return static_cast<double>(offset_at(from_udate(date)).count());
  };
  Readings r;
  r.wall = wall_date(time);
  r.before = at(r.wall - kMillisPerDay);
  r.after = at(r.wall + kMillisPerDay);
  r.before_holds = at(r.wall - r.before) == r.before;
  r.after_holds = at(r.wall - r.after) == r.after;
  return r;
}

Instant placed(const Readings& r) {
  // Twice: the first of the two, which the larger offset gives.
  if (r.before_holds && r.after_holds) return from_udate(r.wall - std::max(r.before, r.after));
  if (r.after_holds) return from_udate(r.wall - r.after);
  // Once with the offset before, or skipped: then too the offset before.
  return from_udate(r.wall - r.before);
}

}  // namespace

Instant instant_of_wall(const CivilTime& time, const std::function<UtcOffset(Instant)>& offset_at) {
  return placed(readings(time, offset_at));
}

Instant TimeZone::first_instant_of(const CivilTime& date) const {
  const CivilTime midnight{date.year, date.month, date.day, 0, 0, 0};
  const auto offset = [this](Instant at) { return offset_at(at); };
  const Readings r = readings(midnight, offset);
  if (r.before_holds || r.after_holds) return placed(r);
  // Midnight is skipped: the day begins where the clock jumps, which lies
  // between the two readings; the offset before holds up to there.
  double holds = r.wall - r.after, jumped = r.wall - r.before;
  while (jumped - holds > 1) {
    const double middle = std::floor((holds + jumped) / 2);
    if (static_cast<double>(offset_at(from_udate(middle)).count()) == r.before)
      holds = middle;
    else
      jumped = middle;
  }
  return from_udate(jumped);
}

void set_current_zone(const TimeZone& zone) {
  CurrentZone& current = current_zone();
  const std::lock_guard lock(current.mutex);
  icu::TimeZone::setDefault(*zone.impl().zone);
  current.zone = TimeZone::Impl::wrap(icu::TimeZone::createDefault());
}

Calendar::Calendar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

icu::Calendar& Calendar::Impl::icu() {
  if (!calendar) {
    UErrorCode status = U_ZERO_ERROR;
    if (!gregorian)
      calendar.reset(icu::Calendar::createInstance(zone.impl().zone->clone(), status));
    if (U_FAILURE(status) || !calendar) {
      // Without the user's calendar system, days still add up the same way.
      status = U_ZERO_ERROR;
      calendar = std::make_unique<icu::GregorianCalendar>(zone.impl().zone->clone(), status);
    }
    // A lenient calendar pins an instant past its range to the range's end, a
    // wrong date given as a right one; a strict one fails instead.
    calendar->setLenient(false);
    // A sum that lands on a wall-clock time a clock change skips or repeats
    // reads it as instant_of_wall does: the offset before, the first of the two.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  }
  return *calendar;
}

Calendar Calendar::current() {
  return Calendar(std::make_unique<Impl>(Impl{TimeZone::current(), false, nullptr, {}}));
}

Calendar Calendar::gregorian() {
  auto impl = std::make_unique<Impl>(Impl{TimeZone::current(), true, nullptr, {}});
  impl->offsets.reset(*impl->zone.impl().zone);
  return Calendar(std::move(impl));
}

const TimeZone& Calendar::time_zone() const { return impl_->zone; }

// Day arithmetic skips ICU's calendar where the zone's offset stays the same
// for a whole day around both ends: there a day is exactly 86,400 s and
// midnight exists once. Near a transition, ICU's calendar settles a sum and
// the zone's first_instant_of a start of day.
std::optional<Instant> Calendar::adding_days(Instant instant, std::int64_t days) const {
  if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  const double date = to_udate(instant);
  if (std::isnan(date)) return std::nullopt;
  if (impl_->gregorian)
    if (const std::optional<double> fast = fast_adding_days(impl_->offsets, date, days))
      return from_udate(*fast);
  icu::Calendar& calendar = impl_->icu();
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(date, status);
  calendar.add(UCAL_DATE, static_cast<int32_t>(days), status);
  const UDate result = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return from_udate(result);
}

Instant Calendar::start_of_day(Instant instant) const {
  const double date = to_udate(instant);
  if (impl_->gregorian)
    if (const std::optional<double> fast = fast_start_of_day(impl_->offsets, date))
      return from_udate(*fast);
  // Past the range of ICU's calendars there is no day to begin.
  if (!(date >= kFirstCalendarMillis && date <= kLastCalendarMillis)) return instant;
  const double local = date + static_cast<double>(impl_->zone.offset_at(instant).count());
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(static_cast<std::int64_t>(std::floor(local / kMillisPerDay)), year, month, day);
  return impl_->zone.first_instant_of(
      CivilTime{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)});
}

DateFormatter::DateFormatter() {
  // The default zone it takes is the current one once that is settled.
  TimeZone::current();
  UErrorCode status = U_ZERO_ERROR;
  impl_ = std::make_unique<Impl>(Impl{std::make_unique<icu::SimpleDateFormat>(status)});
  impl_->refresh();
}
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

void DateFormatter::set_locale(std::string_view locale) {
  icu::UnicodeString pattern;
  impl_->format->toPattern(pattern);
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(
      pattern, icu::Locale(std::string(locale).c_str()), status);
  if (U_FAILURE(status)) return;
  format->setTimeZone(impl_->format->getTimeZone());
  impl_->format = std::move(format);
  impl_->refresh();
}

void DateFormatter::set_date_format(std::string_view pattern) {
  impl_->format->applyPattern(unicode(pattern));
  impl_->refresh();
}

void DateFormatter::set_time_zone(const std::optional<TimeZone>& zone) {
  if (!zone) return;
  impl_->format->setTimeZone(*zone->impl().zone);
  impl_->refresh();
}

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->refresh();
}

DateFormatter stamp_formatter(std::string_view pattern, const std::optional<TimeZone>& zone) {
  // Made once with all three settings: each setter makes the ICU formatter
  // or probes its fast path anew, and that is most of what a formatter costs.
  // The zone it starts with is the current one once that is settled.
  TimeZone::current();
  UErrorCode status = U_ZERO_ERROR;
  auto format =
      std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale("en_US_POSIX"), status);
  if (U_SUCCESS(status)) {
    if (zone) format->setTimeZone(*zone->impl().zone);
    return DateFormatter(
        std::make_unique<DateFormatter::Impl>(DateFormatter::Impl{.format = std::move(format)}));
  }
  // A pattern ICU refuses in that locale is kept as the setters keep it.
  DateFormatter formatter;
  formatter.set_date_format(pattern);
  formatter.set_time_zone(zone);
  formatter.set_locale("en_US_POSIX");
  return formatter;
}

void DateFormatter::append_string_from_date(Instant instant, TextBuffer& out) const {
  if (impl_->fast && impl_->stamp.append(to_udate(instant), out)) return;
  icu::UnicodeString stamp;
  impl_->format->format(to_udate(instant), stamp);
  std::string text;
  stamp.toUTF8String(text);
  out += text;
}

}  // namespace tamsa
