// The date service's fast paths: stamps and day arithmetic written without
// ICU's calendar or formatter where their answer is known in advance, from a
// zone's offset over the span between two of its transitions. Each one says
// when it cannot answer, and ICU then answers instead; it stays the reference.
#ifndef TAMSA_BASE_FAST_DATES_H_
#define TAMSA_BASE_FAST_DATES_H_

#include <unicode/basictz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "src/base/civil.h"
#include "src/base/text.h"

namespace tamsa {

inline constexpr double kMillisPerDay = kDay * 1000.0;

// Years 1 to 9999 hold the instants the fast paths take: past them a year
// is no longer four digits, and nothing there is worth the speed.
inline constexpr std::int64_t kLastFastDay = days_from_civil(9999, 12, 31);
inline constexpr double kFirstFastMillis =
    static_cast<double>(days_from_civil(1, 1, 1)) * kMillisPerDay;
inline constexpr double kLastFastMillis =
    static_cast<double>(kLastFastDay + 1) * kMillisPerDay - 1000;  // 23:59:59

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
  void reset(const icu::TimeZone& zone);
  // The span that holds `date`; none for a zone that cannot tell its
  // transitions. Inline, like the paths below: they run for every stamp.
  const OffsetSpan* at(double date) {
    if (date >= spans_[hit_].from && date < spans_[hit_].to) return &spans_[hit_];
    return find(date);
  }

 private:
  const OffsetSpan* find(double date);

  const icu::BasicTimeZone* basic_ = nullptr;
  std::array<OffsetSpan, 4> spans_{};
  size_t next_ = 0;  // the span to replace next
  size_t hit_ = 0;   // the span found last
};

// The fast day arithmetic takes fewer days than this either way: more than
// the run ever adds, and the counts its test covers.
inline constexpr std::int64_t kMaxFastDays = 400;

// `days` calendar days after `date`, where the zone's offset stays the same
// for a whole day around both ends: there a day is exactly 86,400 s.
inline std::optional<double> fast_adding_days(OffsetCache& offsets, double date,
                                              std::int64_t days) {
  if (!(date >= kFirstFastMillis && date <= kLastFastMillis)) return std::nullopt;
  if (days <= -kMaxFastDays || days >= kMaxFastDays) return std::nullopt;
  const double result = date + static_cast<double>(days) * kMillisPerDay;
  const OffsetSpan* span = offsets.at(date);
  if (span && std::min(date, result) - kMillisPerDay >= span->from &&
      std::max(date, result) + kMillisPerDay < span->to)
    return result;
  return std::nullopt;
}

// The local midnight before `date`, where the offset holds from a day before
// it: there midnight exists once.
inline std::optional<double> fast_start_of_day(OffsetCache& offsets, double date) {
  if (!(date >= kFirstFastMillis && date <= kLastFastMillis)) return std::nullopt;
  const OffsetSpan* span = offsets.at(date);
  if (!span) return std::nullopt;
  const double midnight =
      std::floor((date + span->offset) / kMillisPerDay) * kMillisPerDay - span->offset;
  if (midnight - kMillisPerDay >= span->from) return midnight;
  return std::nullopt;
}

// Stamps of the patterns and calendars of iCalendar (Gregorian, ASCII
// digits, fixed-width numeric fields), with their fields written directly.
class FastStamp {
 public:
  // Whether this formatter's stamps can be written here: its calendar, its
  // pattern and its digits allow it. Until asked again it follows this
  // formatter's zone, which must outlive it.
  bool prepare(const icu::SimpleDateFormat& format);
  // Appends the stamp of `date`; false, with nothing appended, for a date
  // the fast path leaves to ICU.
  bool append(double date, TextBuffer& out) const;

 private:
  // The most fields a pattern may have; stamps are short.
  static constexpr size_t kMaxFields = 32;
  static constexpr std::int64_t kMillisPerWholeDay = kDay * 1000;

  // One element of a pattern that the fast path writes itself.
  struct Field {
    enum Kind : char { year, month, day, hour, minute, second, literal } kind;
    char text;  // the character, for a literal
  };
  // The fields of a pattern if the fast path can write every one of them.
  static std::vector<Field> fields_of(const icu::UnicodeString& pattern);
  // Writes the `width` last decimal digits of a value, zero-padded.
  static void write_digits(char* out, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  }

  // The stamp's shape: its literals in place, and where each numeric field
  // goes in it (-1 for a field the pattern lacks), by Field::Kind.
  std::array<char, kMaxFields * 4> shape_{};
  size_t length_ = 0;
  std::array<int, 6> offset_of_{};
  std::int64_t first_day_ = 0;  // the local day numbers it may write
  std::int64_t last_day_ = 0;
  mutable OffsetCache offsets_;
  // The date fields of the last day written, which the next stamp most
  // often shares: an event mostly ends on the day it starts.
  mutable std::int64_t cached_day_ = std::numeric_limits<std::int64_t>::min();
  mutable std::int64_t cached_year_ = 0;
  mutable unsigned cached_month_ = 0, cached_day_of_month_ = 0;
};

inline bool FastStamp::append(double date, TextBuffer& out) const {
  date = std::floor(date);
  // Far instants (and NaN) stay with ICU before any integer conversion.
  if (!(date >= kFirstFastMillis && date <= kLastFastMillis)) return false;
  const OffsetSpan* span = offsets_.at(date);
  if (!span) return false;
  const auto local = static_cast<std::int64_t>(date + span->offset);
  const std::int64_t day =
      (local >= 0 ? local : local - (kMillisPerWholeDay - 1)) / kMillisPerWholeDay;
  if (!(day >= first_day_ && day <= last_day_)) return false;
  const auto seconds = static_cast<unsigned>((local - day * kMillisPerWholeDay) / 1000);
  if (day != cached_day_) {
    civil_from_days(day, cached_year_, cached_month_, cached_day_of_month_);
    cached_day_ = day;
  }
  std::array<char, kMaxFields* 4> stamp = shape_;
  const auto put = [&](Field::Kind kind, unsigned value, int width = 2) {
    if (offset_of_[kind] >= 0) write_digits(stamp.data() + offset_of_[kind], value, width);
  };
  put(Field::year, static_cast<unsigned>(cached_year_), 4);
  put(Field::month, cached_month_);
  put(Field::day, cached_day_of_month_);
  put(Field::hour, seconds / 3600);
  put(Field::minute, seconds / 60 % 60);
  put(Field::second, seconds % 60);
  out += std::string_view(stamp.data(), length_);
  return true;
}

}  // namespace tamsa

#endif  // TAMSA_BASE_FAST_DATES_H_
