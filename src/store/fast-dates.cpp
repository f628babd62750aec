#include "src/store/fast-dates.h"

#include <unicode/gregocal.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tamsa {
namespace {

constexpr std::int64_t kMillisPerWholeDay = 86'400'000;

// The fast day arithmetic takes fewer days than this either way: more than
// the run ever adds, and the counts its test covers.
constexpr std::int64_t kMaxFastDays = 400;

// A stamp whose fields all differ, so that a digit, a field or a calendar
// other than the fast path's shows in it: 2001-02-03T04:05:06Z.
constexpr double kProbeMillis = 981'173'106'000.0;

// One element of a pattern that the fast path writes itself.
struct Field {
  enum Kind : char { year, month, day, hour, minute, second, literal } kind;
  char text;  // the character, for a literal
};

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
    } kKnown[] = {{'y', 4, Field::year}, {'M', 2, Field::month},  {'d', 2, Field::day},
                  {'H', 2, Field::hour}, {'m', 2, Field::minute}, {'s', 2, Field::second}};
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

// The `width` last decimal digits of a value, zero-padded.
void write_digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

void OffsetCache::reset(const icu::TimeZone& zone) {
  basic_ = dynamic_cast<const icu::BasicTimeZone*>(&zone);
  spans_.fill(OffsetSpan{});
  next_ = hit_ = 0;
}

const OffsetSpan* OffsetCache::at(double date) {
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
  span.from =
      basic_->getPreviousTransition(date, true, transition) ? transition.getTime() : -infinity;
  span.to = basic_->getNextTransition(date, false, transition) ? transition.getTime() : infinity;
  span.offset = raw + dst;
  return &span;
}

std::optional<double> fast_adding_days(OffsetCache& offsets, double date, std::int64_t days) {
  if (!(date >= kFirstFastMillis && date <= kLastFastMillis)) return std::nullopt;
  if (days <= -kMaxFastDays || days >= kMaxFastDays) return std::nullopt;
  const double result = date + static_cast<double>(days) * kMillisPerDay;
  const OffsetSpan* span = offsets.at(date);
  if (span && std::min(date, result) - kMillisPerDay >= span->from &&
      std::max(date, result) + kMillisPerDay < span->to)
    return result;
  return std::nullopt;
}

std::optional<double> fast_start_of_day(OffsetCache& offsets, double date) {
  if (!(date >= kFirstFastMillis && date <= kLastFastMillis)) return std::nullopt;
  const OffsetSpan* span = offsets.at(date);
  if (!span) return std::nullopt;
  const double midnight =
      std::floor((date + span->offset) / kMillisPerDay) * kMillisPerDay - span->offset;
  if (midnight - kMillisPerDay >= span->from) return midnight;
  return std::nullopt;
}

bool FastStamp::prepare(const icu::SimpleDateFormat& format) {
  offsets_.reset(format.getTimeZone());
  const auto* calendar = dynamic_cast<const icu::GregorianCalendar*>(format.getCalendar());
  if (!calendar || std::strcmp(calendar->getType(), "gregorian") != 0) return false;
  icu::UnicodeString pattern;
  format.toPattern(pattern);
  const std::vector<Field> fields = fast_fields(pattern);
  if (fields.empty() || fields.size() > kMaxFields) return false;
  // Before the change to the Gregorian calendar ICU writes Julian dates (two
  // days' margin for the zone's offset), and past year 9999 "yyyy" grows:
  // both stay with ICU.
  first_day_ =
      static_cast<std::int64_t>(std::floor(calendar->getGregorianChange() / kMillisPerDay)) + 2;
  last_day_ = kLastFastDay;
  offset_of_.fill(-1);
  length_ = 0;
  for (const Field& field : fields) {
    if (field.kind == Field::literal) {
      shape_[length_++] = field.text;
    } else {
      offset_of_[field.kind] = static_cast<int>(length_);
      length_ += field.kind == Field::year ? 4 : 2;
    }
  }
  // The digits come from the locale too, whatever its calendar: one probe
  // shows that the fast path writes what ICU writes.
  icu::UnicodeString reference;
  format.format(kProbeMillis, reference);
  std::string expected;
  reference.toUTF8String(expected);
  TextBuffer probed;
  return append(kProbeMillis, probed) && probed.view() == expected;
}

bool FastStamp::append(double date, TextBuffer& out) const {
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
  std::array<char, kMaxFields * 4> stamp = shape_;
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
