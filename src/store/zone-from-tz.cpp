#include "src/store/zone-from-tz.h"

#include <sys/stat.h>
#include <unicode/basictz.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/store/fast-dates.h"

namespace tamsa {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecondsPerDay = 86400;
// The system's database, which ICU holds under the same names.
constexpr const char* kDatabase = "/usr/share/zoneinfo";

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

std::unique_ptr<icu::TimeZone> utc() { return database_zone("UTC"); }

bool is_leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

std::int64_t utc_year(std::int64_t seconds) {
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(floor_div(seconds, kSecondsPerDay), year, month, day);
  return year;
}

std::int64_t start_of_year(std::int64_t year) {
  return days_from_civil(year, 1, 1) * kSecondsPerDay;
}

// One change of a POSIX rule, with the values the C library keeps for it:
// a rule it gives up on midway keeps what it had read, and the rest stays
// zero (day 0, at midnight).
struct Change {
  enum Kind { zero_based, julian, weekday } kind = zero_based;
  int month = 0, week = 0, day = 0;
  std::int64_t seconds = 0;  // the local time of that day: may lie past it or before it
  std::int64_t offset = 0;   // seconds east, in force after the change
  bool operator==(const Change&) const = default;
};

// The instant of a change in a year, as the C library counts it: from
// January 1st of that year in UTC (of 1970 for every year before), the
// day's time read in the offset that the change brings.
std::optional<std::int64_t> change_in(const Change& change, std::int64_t year) {
  std::int64_t t = year > 1970 ? start_of_year(year) : 0;
  switch (change.kind) {
    case Change::julian:
      t += (change.day - 1) * kSecondsPerDay;
      if (change.day >= 60 && is_leap(year)) t += kSecondsPerDay;
      break;
    case Change::zero_based:
      t += change.day * kSecondsPerDay;
      break;
    case Change::weekday: {
      // Past these months the C library reads outside its table.
      if (change.month < 1 || change.month > 12) return std::nullopt;
      static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int before = 0;
      for (int m = 1; m < change.month; ++m) before += kDays[m - 1] + (m == 2 && is_leap(year));
      const int length = kDays[change.month - 1] + (change.month == 2 && is_leap(year));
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
      t += (before + day) * kSecondsPerDay;
      break;
    }
  }
  return t - change.offset + change.seconds;
}

// A POSIX rule as the C library reads it: changes[0] holds standard time and
// the change to summer time, changes[1] summer time and the change back.
struct Rule {
  std::array<Change, 2> changes;

  std::int64_t offset_at(std::int64_t t) const {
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
  bool fixed() const { return changes[0].offset == changes[1].offset; }
  bool operator==(const Rule&) const = default;
};

// A zone's offsets as the C library reads them: a table of changes from a
// TZif file, and past its last change the file's rule; a POSIX rule alone
// has no table.
struct Reading {
  std::vector<std::int64_t> times;
  std::vector<std::int64_t> offsets;  // in force from each time on
  std::int64_t initial = 0;           // before the first
  std::optional<Rule> rule;

  std::int64_t offset_at(std::int64_t t) const {
    if (times.empty()) return rule ? rule->offset_at(t) : initial;
    if (t < times.front()) return initial;
    if (t >= times.back()) return rule ? rule->offset_at(t) : offsets.back();
    const auto next = std::upper_bound(times.begin(), times.end(), t);
    return offsets[static_cast<size_t>(next - times.begin()) - 1];
  }

  // The instants of the rule's year `year` where the offset may change, in
  // order: the new year, where that year's changes take over, and the
  // year's changes.
  std::array<std::int64_t, 3> rule_candidates(std::int64_t year) const {
    const std::int64_t begin = start_of_year(year), end = start_of_year(year + 1);
    std::array<std::int64_t, 3> at = {begin, begin, begin};
    for (size_t i = 0; i < 2; ++i)
      if (const std::optional<std::int64_t> c = change_in(rule->changes[i], year))
        if (*c > begin && *c < end) at[i + 1] = *c;
    std::sort(at.begin(), at.end());
    return at;
  }
  bool changes_at(std::int64_t t) const { return offset_at(t) != offset_at(t - 1); }

  // The first change of offset at `from` or after it.
  std::optional<std::int64_t> next_change(std::int64_t from) const {
    for (auto i = std::lower_bound(times.begin(), times.end(), from); i != times.end(); ++i)
      if (changes_at(*i)) return *i;
    if (!rule || rule->fixed()) return std::nullopt;
    const std::int64_t start = times.empty() ? from : std::max(from, times.back() + 1);
    // The days of a year repeat every 400 years.
    for (std::int64_t year = utc_year(start), last = year + 401; year <= last; ++year)
      for (std::int64_t c : rule_candidates(year))
        if (c >= start && changes_at(c)) return c;
    return std::nullopt;
  }

  // The last change of offset at `to` or before it.
  std::optional<std::int64_t> previous_change(std::int64_t to) const {
    if (rule && !rule->fixed() && (times.empty() || to > times.back())) {
      const std::int64_t floor =
          times.empty() ? std::numeric_limits<std::int64_t>::min() : times.back();
      for (std::int64_t year = utc_year(to), last = year - 401; year >= last; --year) {
        const std::array<std::int64_t, 3> at = rule_candidates(year);
        for (auto c = at.rbegin(); c != at.rend(); ++c)
          if (*c <= to && *c > floor && changes_at(*c)) return *c;
        if (at[0] <= floor) break;
      }
    }
    for (auto i = std::upper_bound(times.begin(), times.end(), to); i != times.begin();)
      if (changes_at(*--i)) return *i;
    return std::nullopt;
  }

  bool constant() const {
    return times.empty() && (!rule || rule->fixed()) &&
           (rule ? rule->changes[0].offset : initial) == 0;
  }
  bool operator==(const Reading&) const = default;
};

std::optional<Reading> default_dates(std::int64_t standard, std::int64_t summer);

// A reader of a POSIX TZ rule that stops where the C library stops and
// keeps what it keeps. Numbers are read by the C library's own sscanf, so
// that signs, spaces and overflowing digits are taken as it takes them.
class RuleReader {
 public:
  // The C library reads up to a NUL.
  explicit RuleReader(std::string text) : text_(std::move(text)) {
    text_.resize(std::strlen(text_.c_str()));
  }

  // The rule; a TZ value with a summer time and no dates takes those of
  // TZDIR's "posixrules" file where `dates_file` allows and the file reads.
  std::variant<Rule, Reading> read(bool dates_file) {
    Rule rule;
    std::array<Change, 2>& c = rule.changes;
    if (!name() || !standard_offset(c[0].offset)) return rule;
    if (at_end()) {
      c[1].offset = c[0].offset;
      return rule;
    }
    if (name()) {
      summer_offset(c[1].offset, c[0].offset);
      if (dates_file && (at_end() || (here() == ',' && text_[at_ + 1] == '\0')))
        if (std::optional<Reading> dates = default_dates(c[0].offset, c[1].offset)) return *dates;
    }
    if (change(c[0], true)) change(c[1], false);
    return rule;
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

// A file's own rule; with no dates, the US ones (the C library would read
// another file there, and from then on that file's rule for every instant).
Rule rule_of(std::string text) { return std::get<Rule>(RuleReader(std::move(text)).read(false)); }

// ----- TZif files, read as the C library reads them.

struct File {
  FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
  bool bytes(void* to, size_t n) { return std::fread(to, 1, n, f) == n; }
  bool skip(std::uint64_t n) {
    char buffer[4096];
    for (; n > 0; n -= std::min<std::uint64_t>(n, sizeof buffer))
      if (!bytes(buffer, static_cast<size_t>(std::min<std::uint64_t>(n, sizeof buffer))))
        return false;
    return true;
  }
  std::optional<std::int64_t> big_endian(size_t width) {
    unsigned char b[8];
    if (!bytes(b, width)) return std::nullopt;
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | b[i];
    if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
  }
};

struct TzifType {
  std::int64_t offset = 0;
  bool summer = false, standard_times = false, utc_times = false;
};

struct Tzif {
  std::vector<std::int64_t> times;
  std::vector<unsigned char> kinds;
  std::vector<TzifType> types;
  std::optional<std::string> rule;
};

std::optional<Tzif> tzif_of(const std::string& path) {
  File file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return std::nullopt;
  struct stat status {};
  if (fstat(fileno(file.f), &status) != 0) return std::nullopt;
  int width = 4;
  std::uint64_t counts[6];  // UT flags, standard flags, leaps, times, types, characters
  for (;;) {
    char header[20];
    if (!file.bytes(header, sizeof header) || std::memcmp(header, "TZif", 4) != 0)
      return std::nullopt;
    for (std::uint64_t& count : counts) {
      const std::optional<std::int64_t> read = file.big_endian(4);
      if (!read) return std::nullopt;
      count = static_cast<std::uint64_t>(*read);  // a negative count is huge, as there
    }
    if (counts[1] > counts[4] || counts[0] > counts[4]) return std::nullopt;
    if (width == 8 || header[4] == '\0') break;
    // The 64-bit data follows the 32-bit data: skip it, counting as the C
    // library counts (with wrapping).
    width = 8;
    const std::uint64_t skip =
        counts[3] * 5 + counts[4] * 6 + counts[5] + counts[2] * 8 + counts[1] + counts[0];
    if (std::fseek(file.f, static_cast<long>(skip), SEEK_CUR) != 0) return std::nullopt;
  }
  const std::uint64_t utc_flags = counts[0], standard_flags = counts[1], leaps = counts[2],
                      times = counts[3], types = counts[4], characters = counts[5];
  // A negative count: the C library cannot allocate for it and gives up.
  constexpr std::uint64_t kMost = std::uint64_t{1} << 31;
  if (times >= kMost || types >= kMost || characters >= kMost || leaps >= kMost)
    return std::nullopt;
  std::uint64_t rule_length = 0;
  if (width == 8) {
    const long at = std::ftell(file.f);
    const std::int64_t left = static_cast<std::int64_t>(status.st_size) - at;
    const std::uint64_t data = times * 9 + types * 6 + characters + leaps * 12 + standard_flags;
    if (at < 0 || left < 0 || static_cast<std::uint64_t>(left) < data + utc_flags + 1 ||
        static_cast<std::uint64_t>(left) == data + utc_flags + 1)
      return std::nullopt;
    rule_length = static_cast<std::uint64_t>(left) - data - utc_flags - 1;
  }
  // Read one by one, so that a count past what the file holds costs no memory.
  Tzif tzif;
  for (std::uint64_t i = 0; i < times; ++i) {
    const std::optional<std::int64_t> read = file.big_endian(static_cast<size_t>(width));
    if (!read) return std::nullopt;
    tzif.times.push_back(*read);
  }
  for (std::uint64_t i = 0; i < times; ++i) {
    const int kind = std::fgetc(file.f);
    if (kind == EOF || static_cast<std::uint64_t>(kind) >= types) return std::nullopt;
    tzif.kinds.push_back(static_cast<unsigned char>(kind));
  }
  for (std::uint64_t i = 0; i < types; ++i) {
    const std::optional<std::int64_t> offset = file.big_endian(4);
    if (!offset) return std::nullopt;
    const int summer = std::fgetc(file.f), name = std::fgetc(file.f);
    if (summer != 0 && summer != 1) return std::nullopt;
    if (name < 0 || static_cast<std::uint64_t>(name) > characters) return std::nullopt;
    tzif.types.push_back({*offset, summer == 1});
  }
  // The names and leap seconds must be there, though no offset depends on them.
  if (!file.skip(characters + leaps * static_cast<std::uint64_t>(width + 4))) return std::nullopt;
  for (std::uint64_t i = 0; i < standard_flags + utc_flags; ++i) {
    const int flag = std::fgetc(file.f);
    if (flag == EOF) return std::nullopt;
    TzifType& type = tzif.types[i < standard_flags ? i : i - standard_flags];
    (i < standard_flags ? type.standard_times : type.utc_times) = flag != 0;
  }
  if (width == 8) {
    // The rule sits between a newline and the file's last byte, whatever it is.
    std::string rule(rule_length, '\0');
    if (std::fgetc(file.f) == '\n' &&
        std::fread(rule.data(), 1, rule.size() - 1, file.f) == rule.size() - 1) {
      rule.resize(std::strlen(rule.c_str()));
      if (!rule.empty()) tzif.rule = rule;
    }
  }
  return tzif;
}

// The reading of a TZif file's table and rule. A file with no types of
// offset, with changes out of order or with an offset of more than a day
// is no zone: the C library would read past its table, search the changes
// in an order of its own, or give an offset no clock shows.
std::optional<Reading> reading_of(const Tzif& tzif) {
  if (tzif.types.empty() || !std::is_sorted(tzif.times.begin(), tzif.times.end()))
    return std::nullopt;
  for (const TzifType& type : tzif.types)
    if (type.offset <= -90000 || type.offset >= 93600) return std::nullopt;
  Reading reading;
  reading.times = tzif.times;
  for (unsigned char kind : tzif.kinds) reading.offsets.push_back(tzif.types[kind].offset);
  // Before the first change: the first type of standard time, else the first.
  const auto standard = std::find_if(tzif.types.begin(), tzif.types.end(),
                                     [](const TzifType& t) { return !t.summer; });
  reading.initial = (standard == tzif.types.end() ? tzif.types.front() : *standard).offset;
  // The rule covers what lies past the last change: with none, nothing.
  if (tzif.rule && !tzif.times.empty()) reading.rule = rule_of(*tzif.rule);
  return reading;
}

std::optional<Reading> read_tzif(const std::string& path) {
  const std::optional<Tzif> tzif = tzif_of(path);
  if (!tzif) return std::nullopt;
  return reading_of(*tzif);
}

std::string tzdir() {
  const char* folder = std::getenv("TZDIR");
  return folder && *folder ? folder : kDatabase;
}

// The dates of TZDIR's "posixrules" file, moved as the C library moves
// them: by the difference between the given offsets and those of the file,
// the wrong way (adding it where it should take it off); for a change out
// of summer time the file's summer offset counts as 0, which is what a
// process that has read no such rule before holds (`date`, for one). Past
// its table the file's own rule applies, with its own offsets.
std::optional<Reading> default_dates(std::int64_t standard, std::int64_t summer) {
  std::optional<Tzif> tzif = tzif_of(tzdir() + "/posixrules");
  if (!tzif || tzif->types.size() < 2) return std::nullopt;
  // The file's standard offset: that of the last standard type its changes
  // go to.
  std::int64_t rule_standard = tzif->kinds.empty() ? tzif->types.front().offset : 0;
  for (size_t i = tzif->kinds.size(); i-- > 0;)
    if (!tzif->types[tzif->kinds[i]].summer) {
      rule_standard = tzif->types[tzif->kinds[i]].offset;
      break;
    }
  const std::int64_t rule_summer = 0;
  bool was_summer = false;
  for (size_t i = 0; i < tzif->times.size(); ++i) {
    const TzifType type = tzif->types[tzif->kinds[i]];
    tzif->kinds[i] = type.summer;
    if (!type.utc_times)
      tzif->times[i] +=
          was_summer && !type.standard_times ? summer - rule_summer : standard - rule_standard;
    was_summer = type.summer;
  }
  tzif->types.resize(2);
  tzif->types[0] = {standard, false};
  tzif->types[1] = {summer, true};
  return reading_of(*tzif);
}

// ----- The ICU zone over a reading.

UDate udate(std::int64_t seconds) { return static_cast<double>(seconds) * 1000.0; }

// Instants past this many seconds either way hold the offset there.
constexpr std::int64_t kFarthest = std::int64_t{1} << 45;

std::int64_t seconds_of(UDate date) {
  if (std::isnan(date)) return 0;
  const double seconds = std::floor(date / 1000.0);
  return static_cast<std::int64_t>(std::clamp(seconds, -double(kFarthest), double(kFarthest)));
}

class CLibraryZone final : public icu::BasicTimeZone {
 public:
  CLibraryZone(const icu::UnicodeString& id, Reading reading)
      : icu::BasicTimeZone(id), reading_(std::move(reading)) {}

  CLibraryZone* clone() const override { return new CLibraryZone(*this); }
  bool operator==(const icu::TimeZone& other) const override {
    const auto* zone = dynamic_cast<const CLibraryZone*>(&other);
    return zone && icu::TimeZone::operator==(other) && zone->reading_ == reading_;
  }
  UBool hasSameRules(const icu::TimeZone& other) const override {
    const auto* zone = dynamic_cast<const CLibraryZone*>(&other);
    return zone && zone->reading_ == reading_;
  }
  UClassID getDynamicClassID() const override { return &class_id; }

  // Every offset is given whole, as its raw part.
  void getOffset(UDate date, UBool local, int32_t& raw, int32_t& dst,
                 UErrorCode& status) const override {
    if (U_FAILURE(status)) return;
    if (local) {
      getOffsetFromLocal(date, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_LATTER, raw, dst, status);
      return;
    }
    raw = millis(reading_.offset_at(seconds_of(date)));
    dst = 0;
  }
  void getOffsetFromLocal(UDate date, UTimeZoneLocalOption skipped, UTimeZoneLocalOption repeated,
                          int32_t& raw, int32_t& dst, UErrorCode& status) const override {
    if (U_FAILURE(status)) return;
    const std::int64_t wall = seconds_of(date);
    const std::int64_t before = reading_.offset_at(wall - kSecondsPerDay);
    const std::int64_t after = reading_.offset_at(wall + kSecondsPerDay);
    const bool before_holds = reading_.offset_at(wall - before) == before;
    const bool after_holds = reading_.offset_at(wall - after) == after;
    const auto latter = [](UTimeZoneLocalOption option) { return (option & 0x0C) == 0x0C; };
    std::int64_t offset = before;
    if (before_holds && after_holds)
      offset = latter(repeated) ? std::min(before, after) : std::max(before, after);
    else if (after_holds)
      offset = after;
    else if (!before_holds)
      offset = latter(skipped) ? after : before;
    raw = millis(offset);
    dst = 0;
  }
  // Fields of local standard time, as the oldest of ICU's interfaces gives them.
  int32_t getOffset(uint8_t, int32_t year, int32_t month, int32_t day, uint8_t, int32_t time,
                    UErrorCode& status) const override {
    if (U_FAILURE(status)) return 0;
    const std::int64_t wall = days_from_civil(year, month + 1, day) * kSecondsPerDay + time / 1000;
    return CLibraryZone::millis(reading_.offset_at(wall - reading_.offset_at(wall)));
  }
  int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t weekday,
                    int32_t millis, int32_t, UErrorCode& status) const override {
    return getOffset(era, year, month, day, weekday, millis, status);
  }
  void setRawOffset(int32_t) override {}
  int32_t getRawOffset() const override {
    const Reading& r = reading_;
    return millis(r.rule              ? r.rule->changes[0].offset
                  : r.offsets.empty() ? r.initial
                                      : r.offsets.back());
  }
  UBool useDaylightTime() const override { return false; }
  UBool inDaylightTime(UDate, UErrorCode&) const override { return false; }

  UBool getNextTransition(UDate base, UBool inclusive,
                          icu::TimeZoneTransition& result) const override {
    if (std::isnan(base)) return false;
    std::int64_t from = seconds_of(base);
    if (!(inclusive && udate(from) == base)) ++from;
    const std::optional<std::int64_t> at = reading_.next_change(from);
    if (!at || *at > kFarthest) return false;
    return transition(*at, result);
  }
  UBool getPreviousTransition(UDate base, UBool inclusive,
                              icu::TimeZoneTransition& result) const override {
    if (std::isnan(base)) return false;
    std::int64_t to = seconds_of(base);
    if (!inclusive && udate(to) == base) --to;
    const std::optional<std::int64_t> at = reading_.previous_change(to);
    if (!at || *at < -kFarthest) return false;
    return transition(*at, result);
  }
  int32_t countTransitionRules(UErrorCode&) const override { return 0; }
  void getTimeZoneRules(const icu::InitialTimeZoneRule*& initial, const icu::TimeZoneRule* rules[],
                        int32_t& count, UErrorCode& status) const override {
    (void)rules;
    initial = nullptr;
    count = 0;
    if (U_SUCCESS(status)) status = U_UNSUPPORTED_ERROR;
  }

 private:
  static int32_t millis(std::int64_t seconds) { return static_cast<int32_t>(seconds * 1000); }

  bool transition(std::int64_t at, icu::TimeZoneTransition& result) const {
    const icu::InitialTimeZoneRule from(u"before", millis(reading_.offset_at(at - 1)), 0);
    const icu::InitialTimeZoneRule to(u"after", millis(reading_.offset_at(at)), 0);
    result.setTime(udate(at));
    result.setFrom(from);
    result.setTo(to);
    return true;
  }

  static char class_id;  // its address tells the class
  Reading reading_;
};

char CLibraryZone::class_id = 0;

std::unique_ptr<icu::TimeZone> zone_of(std::string_view id, Reading reading) {
  // A zone at UTC all the time is UTC, by the name the database gives it.
  if (reading.constant()) return utc();
  return std::make_unique<CLibraryZone>(unicode(id), std::move(reading));
}

Reading reading_of_rule(std::string_view text) {
  std::variant<Rule, Reading> read = RuleReader(std::string(text)).read(true);
  if (Reading* dates = std::get_if<Reading>(&read)) return std::move(*dates);
  Reading reading;
  reading.rule = std::get<Rule>(read);
  return reading;
}

// The name ICU knows a zoneinfo file of the system's database by: the name
// given, or that of the file it resolves to.
std::optional<std::string> database_name(const fs::path& file, std::string_view name) {
  const char* folder = std::getenv("TZDIR");
  if (!name.empty() && name.front() != '/' && (!folder || !*folder) && database_zone(name))
    return std::string(name);
  std::error_code error;
  const fs::path real = fs::canonical(file, error);
  const fs::path root = fs::canonical(kDatabase, error);
  if (real.empty() || root.empty()) return std::nullopt;
  const fs::path relative = real.lexically_relative(root);
  if (relative.empty() || *relative.begin() == ".." || !database_zone(relative.string()))
    return std::nullopt;
  return relative.string();
}

// The zone of a zoneinfo file as the C library reads it, under its
// database name where it has one: ICU's own copy of the database may be
// older than the system's (Almaty left +06 in 2024).
std::unique_ptr<icu::TimeZone> zone_of_file(const std::string& file, std::string_view name,
                                            Reading reading) {
  if (const std::optional<std::string> known = database_name(file, name))
    return std::make_unique<CLibraryZone>(unicode(*known), std::move(reading));
  return zone_of(name, std::move(reading));
}

}  // namespace

std::unique_ptr<icu::TimeZone> zone_of_rule(std::string_view rule) {
  return zone_of(rule, reading_of_rule(rule));
}

std::unique_ptr<icu::TimeZone> zone_from_tz(const char* tz) {
  // Unset: the system's zone, named as ICU names the host's; UTC without one.
  if (!tz) {
    constexpr const char* kSystem = "/etc/localtime";
    std::optional<Reading> reading = read_tzif(kSystem);
    if (!reading) return utc();
    const std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (host && *host != icu::TimeZone::getUnknown()) host->getID(id);
    std::string name;
    id.toUTF8String(name);
    return zone_of_file(kSystem, name.empty() ? kSystem : name, std::move(*reading));
  }
  std::string_view value(tz);
  // An empty TZ is UTC; so is a bare colon.
  if (value.empty()) return utc();
  if (value.front() == ':') value.remove_prefix(1);
  if (value.empty()) return utc();

  const std::string file =
      value.front() == '/' ? std::string(value) : tzdir() + "/" + std::string(value);
  if (std::optional<Reading> reading = read_tzif(file))
    return zone_of_file(file, value, std::move(*reading));
  // What is no zoneinfo file is a rule; what reads as no rule is UTC.
  return zone_of_rule(value);
}

}  // namespace tamsa
