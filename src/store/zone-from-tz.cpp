#include "src/store/zone-from-tz.h"

#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace tamsa {
namespace {

namespace fs = std::filesystem;

constexpr int kSecondsPerDay = 86400;
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

icu::UnicodeString unicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// The zone with this database identifier, when ICU has it.
std::unique_ptr<icu::TimeZone> database_zone(std::string_view identifier) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

// A change of a POSIX rule: the day it falls on, and the local time of
// that day, in the offset in force before it.
struct Change {
  enum Kind { julian, zero_based, weekday } kind = weekday;
  int day = 0;                              // Jn: 1 to 365, Feb 29 never counted; n: 0 to 365
  int month = 0, week = 0, weekday_of = 0;  // Mm.w.d
  int seconds = 2 * 3600;
};

// A reader of a POSIX TZ rule, with the bounds glibc applies.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool next_is_digit() const {
    return at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]));
  }

  // "CET", or quoted with letters, digits and signs: "<+0530>".
  bool name() {
    size_t length = 0;
    if (take('<')) {
      while (at_ + length < text_.size() && text_[at_ + length] != '>') {
        const char c = text_[at_ + length];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
        ++length;
      }
      if (at_ + length == text_.size() || length < 3) return false;
      at_ += length + 1;
      return true;
    }
    while (at_ + length < text_.size() &&
           std::isalpha(static_cast<unsigned char>(text_[at_ + length])))
      ++length;
    at_ += length;
    return length >= 3;
  }

  // [+-]hh[:mm[:ss]], in seconds.
  std::optional<int> clock(int max_hours) {
    int sign = 1;
    if (take('-'))
      sign = -1;
    else
      take('+');
    const std::optional<int> hours = number(max_hours);
    if (!hours) return std::nullopt;
    int seconds = *hours * 3600;
    for (int unit : {60, 1}) {
      if (!take(':')) break;
      const std::optional<int> part = number(59);
      if (!part) return std::nullopt;
      seconds += *part * unit;
    }
    return sign * seconds;
  }

  std::optional<Change> change() {
    Change change;
    if (take('J')) {
      const std::optional<int> day = number(365);
      if (!day || *day < 1) return std::nullopt;
      change.kind = Change::julian;
      change.day = *day;
    } else if (take('M')) {
      const std::optional<int> month = number(12);
      if (!month || *month < 1 || !take('.')) return std::nullopt;
      const std::optional<int> week = number(5);
      if (!week || *week < 1 || !take('.')) return std::nullopt;
      const std::optional<int> weekday = number(6);
      if (!weekday) return std::nullopt;
      change.kind = Change::weekday;
      change.month = *month;
      change.week = *week;
      change.weekday_of = *weekday;
    } else {
      const std::optional<int> day = number(365);
      if (!day) return std::nullopt;
      change.kind = Change::zero_based;
      change.day = *day;
    }
    if (take('/')) {
      // Past or before the day's own hours: a change at 25:00 or at -1:00.
      const std::optional<int> seconds = clock(167);
      if (!seconds) return std::nullopt;
      change.seconds = *seconds;
    }
    return change;
  }

 private:
  std::optional<int> number(int max) {
    if (!next_is_digit()) return std::nullopt;
    int value = 0;
    while (next_is_digit()) {
      value = value * 10 + (text_[at_++] - '0');
      if (value > max) return std::nullopt;
    }
    return value;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// The month (0-based), day and day of week of a change in ICU's encoding
// of SimpleTimeZone rules, and its time within that day. A change whose
// time lies outside its day moves to the day it falls on; where that cannot
// be written the time is held to its own day.
struct IcuChange {
  int8_t month = 0, day = 0, weekday = 0;
  int32_t millis = 0;
};

IcuChange icu_change(Change change) {
  int shift = change.seconds >= 0 ? change.seconds / kSecondsPerDay
                                  : -((-change.seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  int seconds = change.seconds - shift * kSecondsPerDay;
  // Day counts in a common year: the zero-based count also counts Feb 29,
  // which moves its changes after February a day earlier in a leap year,
  // a rule ICU cannot write.
  if (change.kind == Change::zero_based) {
    change.kind = Change::julian;
    change.day = std::min(change.day + 1, 365);
  }
  if (change.kind == Change::julian) {
    int day = change.day + shift;
    if (day < 1 || day > 365) {
      day = change.day;
      seconds = std::clamp(change.seconds, 0, kSecondsPerDay);
    }
    int month = 0;
    while (day > kDaysInMonth[month]) day -= kDaysInMonth[month++];
    return {static_cast<int8_t>(month), static_cast<int8_t>(day), 0, seconds * 1000};
  }
  const int length = kDaysInMonth[change.month - 1];
  const auto weekday = static_cast<int8_t>((change.weekday_of + shift % 7 + 7) % 7 + 1);
  const auto month = static_cast<int8_t>(change.month - 1);
  if (shift != 0) {
    if (change.week < 5) {
      // The first such weekday on or after a day of the month.
      const int first = 7 * (change.week - 1) + 1 + shift;
      if (first >= 1 && first + 6 <= length)
        return {month, static_cast<int8_t>(first), static_cast<int8_t>(-weekday), seconds * 1000};
    } else if (change.month != 2 && shift < 0 && length - 6 + shift >= 1) {
      // The last such weekday on or before a day of the month.
      return {month, static_cast<int8_t>(-(length + shift)), static_cast<int8_t>(-weekday),
              seconds * 1000};
    }
    seconds = std::clamp(change.seconds, 0, kSecondsPerDay);
  }
  const auto week = static_cast<int8_t>(change.week == 5 ? -1 : change.week);
  return {month, week, static_cast<int8_t>(change.weekday_of + 1), seconds * 1000};
}

// The rule a TZif file ends with, for the times past its table.
std::optional<std::string> tzif_rule(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.resize(4 << 20);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() < 6 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2' ||
      bytes.back() != '\n')
    return std::nullopt;
  const size_t open = bytes.rfind('\n', bytes.size() - 2);
  if (open == std::string::npos) return std::nullopt;
  return bytes.substr(open + 1, bytes.size() - open - 2);
}

bool is_tzif(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

std::unique_ptr<icu::TimeZone> utc() { return database_zone("UTC"); }

// The zone of a TZif file: the database's zone where the file is one of the
// database's (as ICU holds it), else the file's own rule.
std::unique_ptr<icu::TimeZone> zone_of_file(const fs::path& file, std::string_view name,
                                            const fs::path& database) {
  if (!name.empty() && name.front() != '/')
    if (std::unique_ptr<icu::TimeZone> zone = database_zone(name)) return zone;
  std::error_code error;
  const fs::path real = fs::canonical(file, error);
  const fs::path root = fs::canonical(database, error);
  if (!real.empty() && !root.empty()) {
    const fs::path relative = real.lexically_relative(root);
    if (!relative.empty() && *relative.begin() != "..")
      if (std::unique_ptr<icu::TimeZone> zone = database_zone(relative.string())) return zone;
  }
  if (const std::optional<std::string> rule = tzif_rule(file))
    if (std::unique_ptr<icu::TimeZone> zone = zone_of_rule(*rule)) return zone;
  return utc();
}

}  // namespace

std::unique_ptr<icu::TimeZone> zone_of_rule(std::string_view rule) {
  RuleReader reader(rule);
  if (!reader.name()) return nullptr;
  // POSIX counts hours west of Greenwich; ICU, east.
  const std::optional<int> standard = reader.clock(24);
  if (!standard) return nullptr;
  const int raw = -*standard * 1000;
  const icu::UnicodeString id = unicode(rule);
  const auto fixed = [&] { return std::make_unique<icu::SimpleTimeZone>(raw, id); };
  // Whatever cannot be read of the summer part leaves standard time alone.
  if (reader.done() || !reader.name()) return fixed();

  // Summer time is an hour ahead unless it says otherwise, and follows the
  // US dates when it gives none, as glibc's default rule does.
  int summer = raw + 3600 * 1000;
  if (!reader.done() && !reader.take(',')) {
    const std::optional<int> offset = reader.clock(24);
    if (!offset) return fixed();
    summer = -*offset * 1000;
    if (!reader.done() && !reader.take(',')) return fixed();
  }
  Change start{Change::weekday, 0, 3, 2, 0}, end{Change::weekday, 0, 11, 1, 0};
  if (!reader.done()) {
    // glibc takes the default end when the rule stops after its start, puts
    // a change it cannot read at midnight of January 1st (and one it cannot
    // read first at the same moment as the next: summer time all year), and
    // ignores what follows the last change.
    const Change unread{Change::zero_based, 0, 0, 0, 0, 0};
    const std::optional<Change> from = reader.change();
    if (!from) return std::make_unique<icu::SimpleTimeZone>(summer, id);
    start = *from;
    if (!reader.done()) {
      const std::optional<Change> to = reader.take(',') ? reader.change() : std::nullopt;
      end = to.value_or(unread);
    }
  }
  if (summer == raw) return fixed();
  // ICU wants summer time ahead of standard time: one behind (as Dublin's
  // winter time is written) is the same rule with the two seasons swapped.
  int standard_offset = raw;
  if (summer < raw) {
    std::swap(start, end);
    std::swap(standard_offset, summer);
  }
  const IcuChange from = icu_change(start), to = icu_change(end);
  UErrorCode status = U_ZERO_ERROR;
  auto zone = std::make_unique<icu::SimpleTimeZone>(
      standard_offset, id, from.month, from.day, from.weekday, from.millis,
      icu::SimpleTimeZone::WALL_TIME, to.month, to.day, to.weekday, to.millis,
      icu::SimpleTimeZone::WALL_TIME, summer - standard_offset, status);
  if (U_FAILURE(status)) return fixed();
  return zone;
}

std::unique_ptr<icu::TimeZone> zone_from_tz(const char* tz) {
  if (!tz) return nullptr;
  std::string_view value(tz);
  // An empty TZ is UTC; a bare colon names the system's zone.
  if (value.empty()) return utc();
  if (value.front() == ':') value.remove_prefix(1);
  if (value.empty()) return nullptr;

  const char* folder = std::getenv("TZDIR");
  const fs::path database = folder && *folder ? folder : "/usr/share/zoneinfo";
  const fs::path file = value.front() == '/' ? fs::path(value) : database / fs::path(value);
  if (is_tzif(file)) return zone_of_file(file, value, database);
  // What is no file is a rule; what is neither is UTC.
  if (std::unique_ptr<icu::TimeZone> zone = zone_of_rule(value)) return zone;
  return utc();
}

}  // namespace tamsa
