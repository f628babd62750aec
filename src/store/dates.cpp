#include "src/store/dates.h"

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "src/store/zone-from-tz.h"

namespace tamsa {

struct TimeZone::Impl {
  std::unique_ptr<icu::TimeZone> zone;
};

namespace {

constexpr double kMillisPerDay = 86400000.0;
// Years 1 to 9999, where day arithmetic may skip ICU's calendar.
constexpr double kFirstFastDate = -62135596800000.0;
constexpr double kLastFastDate = 253402300799000.0;

// The most fields a pattern may have for the fast path; stamps are short.
constexpr size_t kMaxFastFields = 32;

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

// A zone's offsets, looked up once for each span between two transitions.
// A calendar's events fall in a few of them, in any order: the last few
// spans are kept.
class OffsetCache {
 public:
  void reset(const icu::TimeZone& zone) {
    basic_ = dynamic_cast<const icu::BasicTimeZone*>(&zone);
    spans_.fill(OffsetSpan{});
    next_ = hit_ = 0;
  }
  // The span that holds `date`; none for a zone that cannot tell its
  // transitions.
  const OffsetSpan* at(double date) {
    if (date >= spans_[hit_].from && date < spans_[hit_].to) return &spans_[hit_];
    for (size_t i = 0; i < spans_.size(); ++i) {
      if (date >= spans_[i].from && date < spans_[i].to) {
        hit_ = i;
        return &spans_[i];
      }
    }
    if (!basic_) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    basic_->getOffset(date, false, raw, dst, status);
    if (U_FAILURE(status)) return nullptr;
    icu::TimeZoneTransition transition;
    const double infinity = std::numeric_limits<double>::infinity();
    hit_ = next_;
    OffsetSpan& span = spans_[next_];
    next_ = (next_ + 1) % spans_.size();
    span.from = basic_->getPreviousTransition(date, true, transition) ? transition.getTime() : -infinity;
    span.to = basic_->getNextTransition(date, false, transition) ? transition.getTime() : infinity;
    span.offset = raw + dst;
    return &span;
  }

 private:
  const icu::BasicTimeZone* basic_ = nullptr;
  std::array<OffsetSpan, 4> spans_{};
  size_t next_ = 0;  // the span to replace next
  size_t hit_ = 0;   // the span found last
};

}  // namespace

struct Calendar::Impl {
  TimeZone zone;
  bool gregorian;
  std::unique_ptr<icu::Calendar> calendar;  // built on first need; set, then read
  OffsetCache offsets;

  icu::Calendar& icu();
};

// Stamps go through ICU's formatter only where it is needed: for the patterns
// and calendars of iCalendar stamps (Gregorian, ASCII digits, fixed-width
// numeric fields) the fields are written directly, from the zone's offset
// kept for the span between two of its transitions. ICU stays the reference.
struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
  bool fast = false;  // false: every stamp goes through ICU
  // The stamp's shape: its literals in place, and where each numeric field
  // goes in it (-1 for a field the pattern lacks), by Field::Kind.
  std::array<char, kMaxFastFields * 4> shape{};
  size_t length = 0;
  std::array<int, 6> offset_of{};
  std::int64_t first_fast_day = 0;  // local day numbers that the fast path may write
  std::int64_t last_fast_day = 0;
  mutable OffsetCache offsets;
  // The date fields of the last day written, which the next stamp most
  // often shares: an event mostly ends on the day it starts.
  mutable std::int64_t cached_day = std::numeric_limits<std::int64_t>::min();
  mutable std::int64_t cached_year = 0;
  mutable unsigned cached_month = 0, cached_day_of_month = 0;

  void refresh();
  bool append_fast(Instant instant, TextBuffer& out) const;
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
    current.zone = wrap(icu::TimeZone::createDefault());
  }
  return *current.zone;
}

TimeZone TimeZone::from_tz(const char* tz) {
  std::unique_ptr<icu::TimeZone> zone = zone_from_tz(tz);
  return wrap(zone ? zone.release() : icu::TimeZone::detectHostTimeZone());
}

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

UtcOffset TimeZone::offset_at(Instant instant) const {
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, dst = 0;
  impl_->zone->getOffset(to_udate(instant), false, raw, dst, status);
  return UtcOffset(U_SUCCESS(status) ? raw + dst : 0);
}

Instant TimeZone::instant_of(const CivilTime& time) const {
  return tamsa::instant_of(time, [this](Instant at) { return offset_at(at); });
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = static_cast<unsigned>((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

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

Instant instant_of(const CivilTime& time, const std::function<UtcOffset(Instant)>& offset_at) {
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
  current.zone = wrap(icu::TimeZone::createDefault());
}

Calendar::Calendar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

icu::Calendar& Calendar::Impl::icu() {
  if (!calendar) {
    UErrorCode status = U_ZERO_ERROR;
    if (!gregorian) calendar.reset(icu::Calendar::createInstance(zone.impl().zone->clone(), status));
    if (U_FAILURE(status) || !calendar) {
      // Without the user's calendar system, days still add up the same way.
      status = U_ZERO_ERROR;
      calendar = std::make_unique<icu::GregorianCalendar>(zone.impl().zone->clone(), status);
    }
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

void Calendar::set_time_zone(const TimeZone& zone) {
  impl_->zone = zone;
  impl_->offsets.reset(*zone.impl().zone);
  if (impl_->calendar) impl_->calendar->setTimeZone(*zone.impl().zone);
}

const TimeZone& Calendar::time_zone() const { return impl_->zone; }

// Day arithmetic skips ICU's calendar where the zone's offset stays the same
// for a whole day around both ends: there a day is exactly 86,400 s and
// midnight exists once. Near a transition, ICU settles it.
std::optional<Instant> Calendar::adding_days(Instant instant, std::int64_t days) const {
  if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  const double date = to_udate(instant);
  if (std::isnan(date)) return std::nullopt;
  if (impl_->gregorian && date >= kFirstFastDate && date <= kLastFastDate && days > -400 && days < 400) {
    const double result = date + static_cast<double>(days) * kMillisPerDay;
    const OffsetSpan* span = impl_->offsets.at(date);
    if (span && std::min(date, result) - kMillisPerDay >= span->from &&
        std::max(date, result) + kMillisPerDay < span->to)
      return from_udate(result);
  }
  icu::Calendar& calendar = impl_->icu();
  UErrorCode status = U_ZERO_ERROR;
  // A lenient calendar pins an instant past its range to the range's end, a
  // wrong date given as a right one; a strict one fails instead.
  calendar.setLenient(false);
  calendar.setTime(date, status);
  calendar.add(UCAL_DATE, static_cast<int32_t>(days), status);
  const UDate result = calendar.getTime(status);
  calendar.setLenient(true);
  if (U_FAILURE(status)) return std::nullopt;
  return from_udate(result);
}

Instant Calendar::start_of_day(Instant instant) const {
  const double date = to_udate(instant);
  if (impl_->gregorian && date >= kFirstFastDate && date <= kLastFastDate) {
    if (const OffsetSpan* span = impl_->offsets.at(date)) {
      const double midnight =
          std::floor((date + span->offset) / kMillisPerDay) * kMillisPerDay - span->offset;
      if (midnight - kMillisPerDay >= span->from) return from_udate(midnight);
    }
  }
  icu::Calendar& calendar = impl_->icu();
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(date, status);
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
        // A field written twice is rare enough to leave to ICU.
        for (const Field& field : fields)
          if (field.kind == k.kind) return {};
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

// The `width` last decimal digits of a value, zero-padded.
void write_digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

void DateFormatter::Impl::refresh() {
  fast = false;
  offsets.reset(format->getTimeZone());
  const auto* calendar = dynamic_cast<const icu::GregorianCalendar*>(format->getCalendar());
  if (!calendar || std::strcmp(calendar->getType(), "gregorian") != 0) return;
  icu::UnicodeString pattern;
  format->toPattern(pattern);
  const std::vector<Field> fields = fast_fields(pattern);
  if (fields.empty() || fields.size() > kMaxFastFields) return;
  // Before the change to the Gregorian calendar ICU writes Julian dates, and
  // past year 9999 "yyyy" grows: both stay with ICU.
  first_fast_day = static_cast<std::int64_t>(std::floor(calendar->getGregorianChange() / kMillisPerDay)) + 2;
  last_fast_day = 2932896;  // 9999-12-31
  offset_of.fill(-1);
  length = 0;
  for (const Field& field : fields) {
    if (field.kind == Field::literal) {
      shape[length++] = field.text;
    } else {
      offset_of[field.kind] = static_cast<int>(length);
      length += field.kind == Field::year ? 4 : 2;
    }
  }
  // The digits and the calendar come from the locale: one probe shows that
  // the fast path writes what ICU writes.
  const Instant probe(Instant::duration(981173106000.0));  // 2001-02-03T04:05:06Z
  std::string reference;
  append_icu(probe, reference);
  TextBuffer probed;
  fast = append_fast(probe, probed) && probed.view() == reference;
}

bool DateFormatter::Impl::append_fast(Instant instant, TextBuffer& out) const {
  const double date = std::floor(to_udate(instant));
  // Far instants (and NaN) stay with ICU before any integer conversion.
  if (!(date >= kFirstFastDate && date <= kLastFastDate)) return false;
  const OffsetSpan* span = offsets.at(date);
  if (!span) return false;
  const auto local = static_cast<std::int64_t>(date + span->offset);
  const std::int64_t day = (local >= 0 ? local : local - 86399999) / 86400000;
  if (!(day >= first_fast_day && day <= last_fast_day)) return false;
  const auto seconds = static_cast<unsigned>((local - day * 86400000) / 1000);
  if (day != cached_day) {
    civil_from_days(day, cached_year, cached_month, cached_day_of_month);
    cached_day = day;
  }
  const std::int64_t year = cached_year;
  const unsigned month = cached_month, day_of_month = cached_day_of_month;
  std::array<char, kMaxFastFields * 4> stamp = shape;
  const auto put = [&](Field::Kind kind, unsigned value, int width = 2) {
    if (offset_of[kind] >= 0) write_digits(stamp.data() + offset_of[kind], value, width);
  };
  put(Field::year, static_cast<unsigned>(year), 4);
  put(Field::month, month);
  put(Field::day, day_of_month);
  put(Field::hour, seconds / 3600);
  put(Field::minute, seconds / 60 % 60);
  put(Field::second, seconds % 60);
  out += std::string_view(stamp.data(), length);
  return true;
}

void DateFormatter::Impl::append_icu(Instant instant, std::string& out) const {
  icu::UnicodeString stamp;
  format->format(to_udate(instant), stamp);
  stamp.toUTF8String(out);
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

std::string DateFormatter::string_from_date(Instant instant) const {
  TextBuffer text;
  append_string_from_date(instant, text);
  return std::string(text.view());
}

void DateFormatter::append_string_from_date(Instant instant, TextBuffer& out) const {
  if (impl_->fast && impl_->append_fast(instant, out)) return;
  std::string stamp;
  impl_->append_icu(instant, stamp);
  out += stamp;
}

bool DateFormatter::has_fast_path() const { return impl_->fast; }

std::string DateFormatter::icu_string_from_date(Instant instant) const {
  std::string text;
  impl_->append_icu(instant, text);
  return text;
}

}  // namespace tamsa
