// A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3") as the C library reads it:
// read as far as it reads, with what it keeps of a rule it gives up on, and
// its offsets from each UTC year's changes on their own.
#ifndef TAMSA_BASE_TZ_RULE_H_
#define TAMSA_BASE_TZ_RULE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tamsa::tz {

// The UTC year of an instant, and the instant that year begins.
std::int64_t utc_year(std::int64_t seconds);
std::int64_t start_of_year(std::int64_t year);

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

// A POSIX rule as the C library reads it: changes[0] holds standard time and
// the change to summer time, changes[1] summer time and the change back.
struct Rule {
  std::array<Change, 2> changes;

  std::int64_t offset_at(std::int64_t t) const;
  // The instants of the UTC year `year` where the offset may change, in
  // order: the new year, where that year's changes take over, and the
  // year's changes.
  std::array<std::int64_t, 3> candidates(std::int64_t year) const;
  bool fixed() const { return changes[0].offset == changes[1].offset; }
  bool operator==(const Rule&) const = default;
};

// A rule as read from TZ's text, which the C library reads up to a NUL.
// `without_dates` tells a rule that names a summer time and no dates: the
// C library takes those of TZDIR's "posixrules" file where it reads one,
// and the rule holds the US dates it takes otherwise.
struct ReadRule {
  Rule rule;
  bool without_dates = false;
};
ReadRule read_rule(std::string text);

}  // namespace tamsa::tz

#endif  // TAMSA_BASE_TZ_RULE_H_
