#include "src/base/fast-dates.h"

#include <unicode/gregocal.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tamsa {
namespace {

// A stamp whose fields all differ, so that a digit, a field or a calendar
// other than the fast path's shows in it: 2001-02-03T04:05:06Z.
constexpr double kProbeMillis = 981'173'106'000.0;

}  // namespace

std::vector<FastStamp::Field> FastStamp::fields_of(const icu::UnicodeString& pattern) {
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

void OffsetCache::reset(const icu::TimeZone& zone) {
  basic_ = dynamic_cast<const icu::BasicTimeZone*>(&zone);
  spans_.fill(OffsetSpan{});
  next_ = hit_ = 0;
}

const OffsetSpan* OffsetCache::find(double date) {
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

bool FastStamp::prepare(const icu::SimpleDateFormat& format) {
  offsets_.reset(format.getTimeZone());
  const auto* calendar = dynamic_cast<const icu::GregorianCalendar*>(format.getCalendar());
  if (!calendar || std::strcmp(calendar->getType(), "gregorian") != 0) return false;
  icu::UnicodeString pattern;
  format.toPattern(pattern);
  const std::vector<Field> fields = fields_of(pattern);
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

}  // namespace tamsa
