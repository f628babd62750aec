#include "src/store/dates.h"

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace tamsa {

struct TimeZone::Impl {
  std::unique_ptr<icu::TimeZone> zone;
};

struct Calendar::Impl {
  std::unique_ptr<icu::Calendar> calendar;  // mutable state: set, then read
};

namespace {

constexpr double kMillisPerDay = 86400000.0;

// One element of a pattern that the fast path writes itself.
struct Field {
  enum Kind : char { year, month, day, hour, minute, second, literal } kind;
  char text;  // the character, for a literal
};

// The zone's total offset over a span of time with no transition in it.
struct OffsetSpan {
  double from = 0, to = 0;  // [from, to), UDate
  double offset = 0;        // milliseconds east of UTC
};

}  // namespace

// Stamps go through ICU's formatter only where it is needed: for the patterns
// and calendars of iCalendar stamps (Gregorian, ASCII digits, fixed-width
// numeric fields) the fields are written directly, from the zone's offset
// kept for the span between two of its transitions. ICU stays the reference.
struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::vector<Field> fields;  // empty: every stamp goes through ICU
  double first_fast_day = 0;  // local day numbers that the fast path may write
  double last_fast_day = 0;
  mutable OffsetSpan span;

  void refresh();
  bool append_fast(Instant instant, std::string& out) const;
  void append_icu(Instant instant, std::string& out) const;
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

namespace {

// The fields of a pattern if the fast path can write every one of them.
std::vector<Field> fast_fields(const icu::UnicodeString& pattern) {
  std::string text;
  pattern.toUTF8String(text);
  std::vector<Field> fields;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string::npos || close == i + 1) return {};  // '' is a quote: rare
      for (size_t j = i + 1; j < close; ++j) fields.push_back({Field::literal, text[j]});
      i = close + 1;
      continue;
    }
    size_t run = i;
    while (run < text.size() && text[run] == c) ++run;
    const size_t width = run - i;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      if (static_cast<unsigned char>(c) >= 0x80) return {};
      for (; i < run; ++i) fields.push_back({Field::literal, c});
      continue;
    }
    static constexpr struct {
      char letter;
      size_t width;
      Field::Kind kind;
    } kKnown[] = {{'y', 4, Field::year},   {'M', 2, Field::month},  {'d', 2, Field::day},
                  {'H', 2, Field::hour},   {'m', 2, Field::minute}, {'s', 2, Field::second}};
    bool known = false;
    for (const auto& k : kKnown) {
      if (k.letter == c && k.width == width) {
        fields.push_back({k.kind, 0});
        known = true;
      }
    }
    if (!known) return {};
    i = run;
  }
  return fields;
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's method).
void civil_from_days(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

void append_digits(std::string& out, unsigned value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<size_t>(width));
}

}  // namespace

void DateFormatter::Impl::refresh() {
  fields.clear();
  span = OffsetSpan{};
  const auto* calendar = dynamic_cast<const icu::GregorianCalendar*>(format->getCalendar());
  if (!calendar || std::strcmp(calendar->getType(), "gregorian") != 0) return;
  if (!dynamic_cast<const icu::BasicTimeZone*>(&format->getTimeZone())) return;
  icu::UnicodeString pattern;
  format->toPattern(pattern);
  std::vector<Field> candidate = fast_fields(pattern);
  if (candidate.empty()) return;
  // Before the change to the Gregorian calendar ICU writes Julian dates, and
  // past year 9999 "yyyy" grows: both stay with ICU.
  first_fast_day = std::floor(calendar->getGregorianChange() / kMillisPerDay) + 2;
  last_fast_day = 2932896;  // 9999-12-31
  fields = std::move(candidate);
  // The digits and the calendar come from the locale: one probe shows that
  // the fast path writes what ICU writes.
  const Instant probe(Instant::duration(981173106000.0));  // 2001-02-03T04:05:06Z
  std::string fast, reference;
  append_icu(probe, reference);
  if (!append_fast(probe, fast) || fast != reference) fields.clear();
  span = OffsetSpan{};
}

bool DateFormatter::Impl::append_fast(Instant instant, std::string& out) const {
  const double date = std::floor(to_udate(instant));
  if (!(date >= span.from && date < span.to)) {
    const icu::TimeZone& zone = format->getTimeZone();
    const auto& basic = static_cast<const icu::BasicTimeZone&>(zone);
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    zone.getOffset(date, false, raw, dst, status);
    if (U_FAILURE(status)) return false;
    icu::TimeZoneTransition transition;
    const double infinity = std::numeric_limits<double>::infinity();
    span.from = basic.getPreviousTransition(date, true, transition) ? transition.getTime() : -infinity;
    span.to = basic.getNextTransition(date, false, transition) ? transition.getTime() : infinity;
    span.offset = raw + dst;
  }
  const double local = date + span.offset;
  const double day = std::floor(local / kMillisPerDay);
  if (!(day >= first_fast_day && day <= last_fast_day)) return false;
  const auto millis_in_day = static_cast<std::int64_t>(local - day * kMillisPerDay);
  std::int64_t year;
  unsigned month, day_of_month;
  civil_from_days(static_cast<std::int64_t>(day), year, month, day_of_month);
  const auto seconds = static_cast<unsigned>(millis_in_day / 1000);
  for (const Field& field : fields) {
    switch (field.kind) {
      case Field::year: append_digits(out, static_cast<unsigned>(year), 4); break;
      case Field::month: append_digits(out, month, 2); break;
      case Field::day: append_digits(out, day_of_month, 2); break;
      case Field::hour: append_digits(out, seconds / 3600, 2); break;
      case Field::minute: append_digits(out, seconds / 60 % 60, 2); break;
      case Field::second: append_digits(out, seconds % 60, 2); break;
      case Field::literal: out += field.text; break;
    }
  }
  return true;
}

void DateFormatter::Impl::append_icu(Instant instant, std::string& out) const {
  icu::UnicodeString stamp;
  format->format(to_udate(instant), stamp);
  stamp.toUTF8String(out);
}

DateFormatter::DateFormatter() {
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

std::string DateFormatter::string_from_date(Instant instant) const {
  std::string text;
  append_string_from_date(instant, text);
  return text;
}

void DateFormatter::append_string_from_date(Instant instant, std::string& out) const {
  if (impl_->fields.empty() || !impl_->append_fast(instant, out)) impl_->append_icu(instant, out);
}

bool DateFormatter::has_fast_path() const { return !impl_->fields.empty(); }

std::string DateFormatter::icu_string_from_date(Instant instant) const {
  std::string text;
  impl_->append_icu(instant, text);
  return text;
}

}  // namespace tamsa
