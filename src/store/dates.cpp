#include "src/store/dates.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <utility>

namespace tamsa {

struct TimeZone::Impl {
  std::unique_ptr<icu::TimeZone> zone;
};

struct Calendar::Impl {
  std::unique_ptr<icu::Calendar> calendar;  // mutable state: set, then read
};

struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
};

namespace {

std::function<Instant()>& clock_override() {
  static std::function<Instant()> clock;
  return clock;
}

UDate to_udate(Instant instant) { return instant.time_since_epoch().count(); }
Instant from_udate(UDate date) { return Instant(Instant::duration(date)); }

TimeZone wrap(icu::TimeZone* zone) {
  return TimeZone(std::make_shared<const TimeZone::Impl>(
      TimeZone::Impl{std::unique_ptr<icu::TimeZone>(zone)}));
}

icu::UnicodeString unicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

}  // namespace

Instant current_instant() {
  if (clock_override()) return clock_override()();
  return std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now());
}

void set_clock(std::function<Instant()> clock) { clock_override() = std::move(clock); }

TimeZone TimeZone::current() { return wrap(icu::TimeZone::createDefault()); }

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  // ICU answers an identifier it does not know with its "Etc/Unknown" zone.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return wrap(zone.release());
}

std::string TimeZone::identifier() const {
  icu::UnicodeString id;
  impl_->zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

void set_current_zone(const TimeZone& zone) { icu::TimeZone::setDefault(*zone.impl().zone); }

Calendar::Calendar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

Calendar Calendar::current() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !calendar) {
    // Without the user's calendar system, days still add up the same way.
    status = U_ZERO_ERROR;
    calendar = std::make_unique<icu::GregorianCalendar>(status);
  }
  return Calendar(std::make_unique<Impl>(Impl{std::move(calendar)}));
}

Calendar Calendar::gregorian() {
  UErrorCode status = U_ZERO_ERROR;
  return Calendar(std::make_unique<Impl>(Impl{std::make_unique<icu::GregorianCalendar>(status)}));
}

void Calendar::set_time_zone(const TimeZone& zone) { impl_->calendar->setTimeZone(*zone.impl().zone); }

std::optional<Instant> Calendar::adding_days(Instant instant, std::int64_t days) const {
  if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  if (std::isnan(to_udate(instant))) return std::nullopt;
  icu::Calendar& calendar = *impl_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  // A lenient calendar pins an instant past its range to the range's end, a
  // wrong date given as a right one; a strict one fails instead.
  calendar.setLenient(false);
  calendar.setTime(to_udate(instant), status);
  calendar.add(UCAL_DATE, static_cast<int32_t>(days), status);
  const UDate result = calendar.getTime(status);
  calendar.setLenient(true);
  if (U_FAILURE(status)) return std::nullopt;
  return from_udate(result);
}

Instant Calendar::start_of_day(Instant instant) const {
  icu::Calendar& calendar = *impl_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(to_udate(instant), status);
  // Midnight may not exist (a clock change at midnight) or exist twice: the
  // day begins at the first instant it has.
  calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
  const UDate result = calendar.getTime(status);
  return U_FAILURE(status) ? instant : from_udate(result);
}

DateFormatter::DateFormatter() {
  UErrorCode status = U_ZERO_ERROR;
  impl_ = std::make_unique<Impl>(Impl{std::make_unique<icu::SimpleDateFormat>(status)});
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
}

void DateFormatter::set_date_format(std::string_view pattern) {
  impl_->format->applyPattern(unicode(pattern));
}

void DateFormatter::set_time_zone(const std::optional<TimeZone>& zone) {
  if (zone) impl_->format->setTimeZone(*zone->impl().zone);
}

std::string DateFormatter::string_from_date(Instant instant) const {
  icu::UnicodeString stamp;
  impl_->format->format(to_udate(instant), stamp);
  std::string text;
  stamp.toUTF8String(text);
  return text;
}

}  // namespace tamsa
