// The one reading of a recurring series: its rules walked in wall-clock time,
// each occurrence placed once by instant_of_wall, as a single item's time is
// placed. Plain records in, plain instants out: every store reads its own
// format into a Series and takes the same occurrences back.
// Threads: occurrences() keeps no state; any thread may call it at once.
#ifndef TAMSA_RECURRENCE_RECURRENCE_H_
#define TAMSA_RECURRENCE_RECURRENCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "src/base/civil.h"
#include "src/base/dates.h"

namespace tamsa::recurrence {

enum class Frequency { secondly, minutely, hourly, daily, weekly, monthly, yearly };

// Days of the week, Monday first.
enum Weekday : int { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

// A BYDAY entry: its weekday, and for a monthly or yearly rule its place in
// the month or year (1 the first, -1 the last); 0 is every such day. Other
// frequencies have no place to count in, and read every such day.
struct WeekdayNum {
  int position = 0;
  int weekday = monday;
};

// The end of a rule as written: a date (the occurrence's wall date is at
// most it), a UTC time (the placed instant is at most it) or a time of the
// series' own wall clock (the occurrence's wall-clock time is at most it).
struct Until {
  enum class Form { date, utc, local };
  CivilTime time;
  Form form = Form::date;
};

// One RRULE or EXRULE, as parsed. A BY part the frequency has no use for
// limits the candidates like any other.
struct Rule {
  Frequency frequency = Frequency::daily;
  int interval = 1;
  std::optional<std::int64_t> count;
  std::optional<Until> until;
  std::vector<int> by_second, by_minute, by_hour;
  std::vector<WeekdayNum> by_day;
  std::vector<int> by_month_day, by_year_day, by_week_no, by_month, by_set_pos;
  int week_start = monday;
};

// Whether the engine can read a rule: an interval of at least 1, a count
// of at least 1, every BY value in its range, BYSETPOS never 0, and for a
// series of dates no part below the day. A rule it cannot read is left out
// of its series, which keeps its start and its added dates.
bool readable(const Rule& rule, bool dated);

// How long each occurrence lasts: whole days on the wall clock (a DURATION's
// days and weeks), then exact seconds. From a DTEND the caller gives exact
// seconds alone, DTEND placed minus DTSTART placed, so that every member of
// the set lasts the same.
struct Length {
  std::int64_t days = 0;
  std::int64_t seconds = 0;
};

// An RDATE, placed by the caller. A PERIOD has its own end, which holds for
// its start even where a rule gives that start too; one that ends before it
// starts has no end to give, and its start lasts as every other member.
struct Added {
  Instant start;
  std::optional<Instant> end;
  // The wall-clock time as written, where it is written on the series' own
  // clock: a DURATION's days go on from it, as from DTSTART, even in an hour
  // that the clock skips. Without it, the wall clock of the placed start.
  std::optional<CivilTime> wall;
};

// A detached occurrence whose RECURRENCE-ID has RANGE=THISANDFUTURE: every
// later occurrence of the set, up to the next range, is moved as the user
// moved this one and lasts as long. The set is decided before the move:
// EXDATEs and RECURRENCE-IDs name the times the master gives.
struct Range {
  Instant from;  // the RECURRENCE-ID, placed
  // The move, in seconds of the series' wall clock (whole days across a
  // clock change keep their time of day), or else exact.
  std::int64_t shift = 0;
  bool on_wall = true;
  Length length;
};

struct Series {
  CivilTime start;  // DTSTART as written; its time is ignored for a date
  bool dated = false;
  // The series' zone: the current one for dates and floating times.
  std::function<UtcOffset(Instant)> offset_at;
  Length length;
  std::vector<Rule> rules, exclusion_rules;
  std::vector<Added> added;
  // EXDATEs: date-times placed by the caller, and dates, which remove the
  // occurrences whose wall date (the series' clock) they are.
  std::vector<Instant> excluded;
  std::vector<CivilTime> excluded_days;
  // The RECURRENCE-IDs of the detached occurrences, placed.
  std::vector<Instant> replaced;
  std::vector<Range> ranges;
};

struct Occurrence {
  Instant start, end;
  // The index in the series' ranges of the one that moved it, if any.
  std::optional<std::size_t> range;
};

// A rule walks at most this many of its periods (years, months, weeks, days,
// hours…), counting a jump over periods that cannot hold a candidate as
// one. A real rule walks a few thousand to reach a window; one that gets
// nothing out of its periods (BYMONTH=2;BYMONTHDAY=30 daily) would walk to
// the year 9999. Past the bound the rule gives nothing more: the
// occurrences it gave stand, the series keeps its other members.
inline constexpr std::int64_t kMaxPeriods = 1'000'000;
// A series gives at most this many occurrences in one window, its first
// ones; an unbounded FREQ=SECONDLY would give 7.8 million in 90 days. A
// rule stops once it has given this many near the window.
inline constexpr std::size_t kMaxOccurrences = 100'000;
// Walks end at the last day of the year 9999, and a series that starts
// outside the years 1 to 9999 keeps its start and added dates alone.

// How a rule reaches the window: from_window jumps over the periods before
// it (counting a counted rule's past occurrences in closed form where every
// period gives as many); from_start walks and counts every period from the
// series' start, the reference that the jumps are proven against.
enum class Path { from_window, from_start };

// Every occurrence of `series` that overlaps [from, to), in order of start,
// each start once. The start of the series is always its first occurrence,
// and counts toward each rule's COUNT; an exclusion rule removes only the
// times it gives itself. COUNT counts a rule's wall-clock times: two that
// are placed on one instant (02:30 and 03:30 on the night the clocks skip
// from 02:00 to 03:00) count twice and are one occurrence. An occurrence
// never ends before it starts. Ranges move the occurrences after them; a
// moved one that lands on a start already given is given once.
std::vector<Occurrence> occurrences(const Series& series, Instant from, Instant to,
                                    Path path = Path::from_window);

}  // namespace tamsa::recurrence

#endif  // TAMSA_RECURRENCE_RECURRENCE_H_
