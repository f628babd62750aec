#include "src/base/tz-rule.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "src/base/civil.h"

namespace tamsa::tz {
namespace {

// The instant of a change in a year, as the C library counts it: from
// January 1st of that year in UTC (of 1970 for every year before), the
// day's time read in the offset that the change brings.
std::optional<std::int64_t> change_in(const Change& change, std::int64_t year) {
  std::int64_t t = year > 1970 ? start_of_year(year) : 0;
  switch (change.kind) {
    case Change::julian:
      t += (change.day - 1) * kDay;
      if (change.day >= 60 && leap(year)) t += kDay;
      break;
    case Change::zero_based:
      t += change.day * kDay;
      break;
    case Change::weekday: {
      // Past these months the C library reads outside its table.
      if (change.month < 1 || change.month > 12) return std::nullopt;
      int before = 0;
      for (int m = 1; m < change.month; ++m) before += month_length(year, m);
      const int length = month_length(year, change.month);
      // The weekday of the month's first day (0 for Sunday), by Zeller's
      // congruence, which also takes the year itself before 1970.
      const std::int64_t shifted = (change.month + 9) % 12 + 1;
      const std::int64_t y = change.month <= 2 ? year - 1 : year;
      std::int64_t first =
          ((26 * shifted - 2) / 10 + 1 + y % 100 + y % 100 / 4 + y / 100 / 4 - 2 * (y / 100)) % 7;
      if (first < 0) first += 7;
      std::int64_t day = change.day - first;
      if (day < 0) day += 7;
      for (int week = 1; week < change.week && day + 7 < length; ++week) day += 7;
      t += (before + day) * kDay;
      break;
    }
  }
  return t - change.offset + change.seconds;
}

// A reader of a POSIX TZ rule that stops where the C library stops and
// keeps what it keeps. Numbers are read by the C library's own sscanf, so
// that signs, spaces and overflowing digits are taken as it takes them.
class RuleReader {
 public:
  // The C library reads up to a NUL.
  explicit RuleReader(std::string text) : text_(std::move(text)) {
    text_.resize(std::strlen(text_.c_str()));
  }

  ReadRule read() {
    ReadRule read;
    std::array<Change, 2>& c = read.rule.changes;
    if (!name() || !standard_offset(c[0].offset)) return read;
    if (at_end()) {
      c[1].offset = c[0].offset;
      return read;
    }
    if (name()) {
      summer_offset(c[1].offset, c[0].offset);
      read.without_dates = at_end() || (here() == ',' && text_[at_ + 1] == '\0');
    }
    if (change(c[0], true)) change(c[1], false);
    return read;
  }

 private:
  char here() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool at_end() const { return here() == '\0'; }
  static bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  const char* rest() const { return text_.c_str() + std::min(at_, text_.size()); }

  // "CET", or quoted with letters, digits and signs: "<+0530>".
  bool name() {
    size_t end = at_;
    while (letter(text_.c_str()[end])) ++end;
    if (end - at_ >= 3) {
      at_ = end;
      return true;
    }
    if (here() != '<') return false;
    end = at_ + 1;
    while (letter(text_.c_str()[end]) || digit(text_.c_str()[end]) || text_.c_str()[end] == '+' ||
           text_.c_str()[end] == '-')
      ++end;
    if (text_.c_str()[end] != '>' || end - at_ - 1 < 3) return false;
    at_ = end + 1;
    return true;
  }

  // [+-]hh[:mm[:ss]], hours west, each part held to 24, 59 and 59.
  std::optional<std::int64_t> clock() {
    std::int64_t sign = -1;
    if (here() == '-' || here() == '+') sign = text_[at_++] == '-' ? 1 : -1;
    unsigned short hours = 0, minutes = 0, seconds = 0;
    int used = 0;
    if (std::sscanf(rest(), "%hu%n:%hu%n:%hu%n", &hours, &used, &minutes, &used, &seconds, &used) <=
        0)
      return std::nullopt;
    at_ += static_cast<size_t>(used);
    return sign * (std::min<std::int64_t>(seconds, 59) + std::min<std::int64_t>(minutes, 59) * 60 +
                   std::min<std::int64_t>(hours, 24) * 3600);
  }
  bool standard_offset(std::int64_t& offset) {
    if (here() != '+' && here() != '-' && !digit(here())) return false;
    const std::optional<std::int64_t> read = clock();
    if (!read) return false;
    offset = *read;
    return true;
  }
  // Summer time is an hour ahead unless it says otherwise.
  void summer_offset(std::int64_t& offset, std::int64_t standard) {
    offset = clock().value_or(standard + 3600);
  }

  // Jn, n or Mm.w.d, then /time; with nothing, the US dates.
  bool change(Change& change, bool first) {
    if (here() == ',') ++at_;
    if (here() == 'J' || digit(here())) {
      change.kind = here() == 'J' ? Change::julian : Change::zero_based;
      if (change.kind == Change::julian && !digit(text_.c_str()[++at_])) return false;
      char* end = nullptr;
      const unsigned long day = std::strtoul(rest(), &end, 10);
      if (end == rest() || day > 365 || (change.kind == Change::julian && day == 0)) return false;
      change.day = static_cast<int>(day);
      at_ = static_cast<size_t>(end - text_.c_str());
    } else if (here() == 'M') {
      change.kind = Change::weekday;
      unsigned short month = 0, week = 0, day = 0;
      int used = 0;
      const int read = std::sscanf(rest(), "M%hu.%hu.%hu%n", &month, &week, &day, &used);
      change.month = month;
      change.week = week;
      change.day = day;
      if (read != 3 || month < 1 || month > 12 || week < 1 || week > 5 || day > 6) return false;
      at_ += static_cast<size_t>(used);
    } else if (at_end()) {
      change.kind = Change::weekday;
      change.month = first ? 3 : 11;
      change.week = first ? 2 : 1;
      change.day = 0;
    } else {
      return false;
    }
    if (!at_end() && here() != '/' && here() != ',') return false;
    change.seconds = 2 * 3600;
    if (here() == '/') {
      ++at_;
      if (at_end()) {
        change.seconds = 0;
        return false;
      }
      const bool negative = here() == '-';
      at_ += negative;
      unsigned short hours = 2, minutes = 0, seconds = 0;
      int used = 0;
      std::sscanf(rest(), "%hu%n:%hu%n:%hu%n", &hours, &used, &minutes, &used, &seconds, &used);
      at_ += static_cast<size_t>(used);
      change.seconds = (negative ? -1 : 1) * (hours * 3600 + minutes * 60 + seconds);
    }
    return true;
  }

  std::string text_;
  size_t at_ = 0;
};

}  // namespace

std::int64_t utc_year(std::int64_t seconds) {
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(floor_div(seconds, kDay), year, month, day);
  return year;
}

std::int64_t start_of_year(std::int64_t year) { return days_from_civil(year, 1, 1) * kDay; }

std::int64_t Rule::offset_at(std::int64_t t) const {
  const std::int64_t year = utc_year(t);
  const std::optional<std::int64_t> to_summer = change_in(changes[0], year);
  const std::optional<std::int64_t> to_standard = change_in(changes[1], year);
  if (!to_summer || !to_standard) return changes[0].offset;
  // The year's changes alone decide: summer time spans the new year when
  // its start comes after its end.
  const bool summer = *to_summer > *to_standard ? t < *to_standard || t >= *to_summer
                                                : t >= *to_summer && t < *to_standard;
  return changes[summer].offset;
}

std::array<std::int64_t, 3> Rule::candidates(std::int64_t year) const {
  const std::int64_t begin = start_of_year(year), end = start_of_year(year + 1);
  std::array<std::int64_t, 3> at = {begin, begin, begin};
  for (size_t i = 0; i < 2; ++i)
    if (const std::optional<std::int64_t> c = change_in(changes[i], year))
      if (*c > begin && *c < end) at[i + 1] = *c;
  std::sort(at.begin(), at.end());
  return at;
}

ReadRule read_rule(std::string text) { return RuleReader(std::move(text)).read(); }

}  // namespace tamsa::tz
