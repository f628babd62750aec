#include "src/recurrence/recurrence.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "src/base/civil.h"
#include "src/recurrence/recurrence-testing.h"

namespace tamsa::recurrence {

namespace {

// The periods and candidates walked by every walk of the process, which the
// bounds on a series hold down: a bound that grows shows in the count before
// it shows in the output, which stays the same first occurrences.
std::atomic<std::int64_t> steps_walked{0};

}  // namespace

std::int64_t walked_steps() { return steps_walked.load(std::memory_order_relaxed); }

namespace {

constexpr std::int64_t kFirstDay = days_from_civil(1, 1, 1);
constexpr std::int64_t kLastDay = days_from_civil(9999, 12, 31);
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// Walls and instants are held within the years the walk knows, and a few
// days more, so that no sum of them overflows.
constexpr std::int64_t kFirstSecond = (kFirstDay - 10) * kDay;
constexpr std::int64_t kLastSecond = (kLastDay + 10) * kDay;
// Longer than any series may last: ten thousand years.
constexpr std::int64_t kLongestDays = 3'660'000;

// 1970-01-01 was a Thursday.
int weekday_of(std::int64_t day) { return static_cast<int>(floor_mod(day + thursday, 7)); }

struct Date {
  std::int64_t year;
  int month, day;
};

Date date_of(std::int64_t day) {
  std::int64_t year = 0;
  unsigned month = 0, mday = 0;
  civil_from_days(day, year, month, mday);
  return Date{year, static_cast<int>(month), static_cast<int>(mday)};
}

std::int64_t seconds_of(Instant instant) {
  const double seconds = std::floor(instant.time_since_epoch().count() / 1000.0);
  if (!(seconds > static_cast<double>(kFirstSecond))) return kFirstSecond;
  if (!(seconds < static_cast<double>(kLastSecond))) return kLastSecond;
  return static_cast<std::int64_t>(seconds);
}

Instant instant_at(std::int64_t seconds) {
  return Instant(Instant::duration(static_cast<double>(seconds) * 1000.0));
}

bool within(int value, int low, int high) { return value >= low && value <= high; }

// A value or its count from the end (-1 the last of `length`) is listed.
bool listed(const std::vector<int>& values, std::int64_t value, std::int64_t length) {
  for (const int listed_value : values)
    if (listed_value == value || listed_value == value - length - 1) return true;
  return false;
}

bool contains(const std::vector<int>& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

bool real_time(const CivilTime& time) {
  return within(time.year, 1, 9999) && within(time.month, 1, 12) &&
         within(time.day, 1, month_length(time.year, time.month)) && within(time.hour, 0, 23) &&
         within(time.minute, 0, 59) && within(time.second, 0, 59);
}

std::vector<int> sorted(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The first day of week 1 of a year: the first week, starting on
// `week_start`, with at least four of its days in the year.
std::int64_t first_week(std::int64_t year, int week_start) {
  const std::int64_t january = days_from_civil(year, 1, 1);
  const std::int64_t back = floor_mod(weekday_of(january) - week_start, 7);
  return 7 - back >= 4 ? january - back : january - back + 7;
}

// A rule ready to walk: its lists sorted, the parts it leaves out taken
// from its start, its end as a bound on walls or on instants.
struct Plan {
  Frequency frequency;
  std::int64_t interval;
  std::optional<std::int64_t> count;
  std::int64_t last_wall = kNever;           // UNTIL as a date or a local time
  std::optional<std::int64_t> last_second;   // UNTIL in UTC
  std::vector<int> seconds, minutes, hours;  // expanded, or limits at and above the unit
  std::vector<WeekdayNum> weekdays;
  bool ordinals = false;  // BYDAY counts places
  bool in_month = false;  // …in the month, else in the year
  std::vector<int> month_days, year_days, week_numbers, months, set_positions;
  int week_start;

  Plan(const Rule& rule, const CivilTime& start, bool dated)
      : frequency(rule.frequency),
        interval(rule.interval),
        count(rule.count),
        seconds(sorted(rule.by_second)),
        minutes(sorted(rule.by_minute)),
        hours(sorted(rule.by_hour)),
        weekdays(rule.by_day),
        month_days(sorted(rule.by_month_day)),
        year_days(sorted(rule.by_year_day)),
        week_numbers(sorted(rule.by_week_no)),
        months(sorted(rule.by_month)),
        set_positions(sorted(rule.by_set_pos)),
        week_start(rule.week_start) {
    if (rule.until) {
      const CivilTime& until = rule.until->time;
      switch (rule.until->form) {
        case Until::Form::date:
          last_wall = (days_from_civil(until.year, until.month, until.day) + 1) * kDay - 1;
          break;
        case Until::Form::local:
          last_wall = wall_seconds(until);
          break;
        case Until::Form::utc:
          last_second = wall_seconds(until);
          break;
      }
    }
    std::sort(weekdays.begin(), weekdays.end(), [](const WeekdayNum& a, const WeekdayNum& b) {
      return std::pair(a.weekday, a.position) < std::pair(b.weekday, b.position);
    });
    ordinals = frequency == Frequency::monthly || frequency == Frequency::yearly;
    in_month = frequency == Frequency::monthly || !months.empty();
    if (weekdays.empty() && month_days.empty() && year_days.empty() && week_numbers.empty()) {
      if (frequency == Frequency::yearly) {
        if (months.empty()) months = {start.month};
        month_days = {start.day};
      } else if (frequency == Frequency::monthly) {
        month_days = {start.day};
      } else if (frequency == Frequency::weekly) {
        weekdays = {{0, weekday_of(days_from_civil(start.year, start.month, start.day))}};
      }
    }
    // The parts above the unit of the frequency expand it, from the start's
    // own time where they are not given; at and below it they limit.
    const auto expanded = [&](std::vector<int>& values, Frequency below, int own) {
      if (values.empty() && frequency > below) values = {dated ? 0 : own};
    };
    expanded(seconds, Frequency::secondly, start.second);
    expanded(minutes, Frequency::minutely, start.minute);
    expanded(hours, Frequency::hourly, start.hour);
  }

  bool day_level() const { return frequency >= Frequency::daily; }

  // Whether the BY parts of the day keep a day of the calendar.
  bool keeps(std::int64_t day, std::int64_t year, int month, int mday) const {
    if (!months.empty() && !contains(months, month)) return false;
    const int days_in_month = month_length(year, month);
    if (!month_days.empty() && !listed(month_days, mday, days_in_month)) return false;
    const std::int64_t year_day = day - days_from_civil(year, 1, 1) + 1;
    const std::int64_t days_in_year = leap(year) ? 366 : 365;
    if (!year_days.empty() && !listed(year_days, year_day, days_in_year)) return false;
    if (!week_numbers.empty() && !in_listed_week(day, year)) return false;
    if (weekdays.empty()) return true;
    const int weekday = weekday_of(day);
    for (const WeekdayNum& entry : weekdays) {
      if (entry.weekday != weekday) continue;
      if (entry.position == 0 || !ordinals) return true;
      const std::int64_t place = in_month ? mday : year_day;
      const std::int64_t length = in_month ? days_in_month : days_in_year;
      if (entry.position == (place - 1) / 7 + 1 || entry.position == -((length - place) / 7 + 1))
        return true;
    }
    return false;
  }

  bool keeps(std::int64_t day) const {
    const Date date = date_of(day);
    return keeps(day, date.year, date.month, date.day);
  }

  // Whether the week a day lies in (counted in the year that holds most of
  // it) is listed, from the start of that year or from its end.
  bool in_listed_week(std::int64_t day, std::int64_t year) const {
    std::int64_t first = first_week(year, week_start);
    std::int64_t next = first_week(year + 1, week_start);
    if (day < first) {
      next = first;
      first = first_week(year - 1, week_start);
    } else if (day >= next) {
      first = next;
      next = first_week(year + 2, week_start);
    }
    return listed(week_numbers, (day - first) / 7 + 1, (next - first) / 7);
  }
};

// The periods of a rule, each with its candidates: its days (sorted) times
// its times of day (sorted), of which BYSETPOS picks some. The candidates
// are never all built: the j-th one is worked out from the two lists.
class Periods {
 public:
  Periods(const Plan& plan, const CivilTime& start) : plan_(plan) {
    const std::int64_t day = days_from_civil(start.year, start.month, start.day);
    switch (plan.frequency) {
      case Frequency::yearly:
        origin_ = start.year;
        break;
      case Frequency::monthly:
        origin_ = std::int64_t{start.year} * 12 + start.month - 1;
        break;
      case Frequency::weekly:
        origin_ = day - floor_mod(weekday_of(day) - plan.week_start, 7);
        break;
      case Frequency::daily:
        origin_ = day;
        break;
      default:
        unit_ = plan.frequency == Frequency::hourly     ? 3600
                : plan.frequency == Frequency::minutely ? 60
                                                        : 1;
        origin_ = floor_div(wall_seconds(start), unit_);
        break;
    }
    if (plan.day_level())
      for (int hour : plan.hours)
        for (int minute : plan.minutes)
          for (int second : plan.seconds)
            if (second < 60) times_.push_back((hour * 60 + minute) * 60 + second);
  }

  // The first period that may hold a candidate at or after `wall`: every
  // earlier one lies wholly before it.
  std::int64_t first_reaching(std::int64_t wall) const {
    const std::int64_t day = floor_div(wall, kDay);
    std::int64_t at = 0;
    switch (plan_.frequency) {
      case Frequency::yearly:
        at = date_of(day).year;
        break;
      case Frequency::monthly: {
        const Date date = date_of(day);
        at = date.year * 12 + date.month - 1;
        break;
      }
      case Frequency::weekly:
        return std::max<std::int64_t>(
            0, ceil_div(day - floor_mod(weekday_of(day) - plan_.week_start, 7) - origin_,
                        7 * plan_.interval));
      case Frequency::daily:
        at = day;
        break;
      default:
        at = floor_div(wall, unit_);
        break;
    }
    return std::max<std::int64_t>(0, ceil_div(at - origin_, plan_.interval));
  }

  // The first wall-clock time of period k; kNever past the year 9999.
  std::int64_t first_wall(std::int64_t k) const {
    const std::int64_t at = origin_ + k * plan_.interval;
    switch (plan_.frequency) {
      case Frequency::yearly:
        return at > 9999 ? kNever : days_from_civil(at, 1, 1) * kDay;
      case Frequency::monthly:
        return at / 12 > 9999 ? kNever
                              : days_from_civil(at / 12, static_cast<int>(at % 12) + 1, 1) * kDay;
      case Frequency::weekly:
      case Frequency::daily: {
        const std::int64_t day =
            plan_.frequency == Frequency::weekly ? origin_ + 7 * k * plan_.interval : at;
        return day > kLastDay ? kNever : day * kDay;
      }
      default:
        return at > (kLastDay + 1) * kDay / unit_ - 1 ? kNever : at * unit_;
    }
  }

  // Builds the candidates of period k (which first_wall places before the
  // year 10000); false when it has none.
  bool build(std::int64_t k) {
    days_.clear();
    skip_to_.reset();
    const std::int64_t at = origin_ + k * plan_.interval;
    switch (plan_.frequency) {
      case Frequency::yearly:
        for (int month = 1; month <= 12; ++month)
          if (plan_.months.empty() || contains(plan_.months, month)) add_month(at, month);
        break;
      case Frequency::monthly:
        add_month(at / 12, static_cast<int>(at % 12) + 1);
        break;
      case Frequency::weekly:
        for (std::int64_t day = first_wall(k) / kDay, end = day + 7; day < end && day <= kLastDay;
             ++day)
          if (plan_.keeps(day)) days_.push_back(day);
        break;
      case Frequency::daily:
        if (plan_.keeps(at)) days_.push_back(at);
        break;
      default:
        if (!build_time(at * unit_)) return false;
        break;
    }
    select();
    return size() > 0;
  }

  // The period after k: the next one, or past a stretch that cannot hold a
  // candidate (a day that the rule leaves out, for a rule of hours).
  std::int64_t next(std::int64_t k) const {
    if (!skip_to_) return k + 1;
    const std::int64_t unit = floor_div(*skip_to_, unit_);
    return std::max(k + 1, ceil_div(unit - origin_, plan_.interval));
  }

  // How many candidates every period after the first has, where it is the
  // same for each: a rule of days or weeks with no part that leaves out
  // days but BYDAY in a weekly one, or of hours, minutes or seconds with
  // none that leaves out any of them; no BYSETPOS.
  std::optional<std::int64_t> fixed_size() {
    const Plan& p = plan_;
    if (!p.set_positions.empty() || !p.months.empty() || !p.month_days.empty() ||
        !p.year_days.empty() || !p.week_numbers.empty())
      return std::nullopt;
    switch (p.frequency) {
      case Frequency::yearly:
      case Frequency::monthly:
        return std::nullopt;
      case Frequency::weekly:
        break;
      case Frequency::daily:
        if (!p.weekdays.empty()) return std::nullopt;
        break;
      case Frequency::secondly:
        if (!p.seconds.empty()) return std::nullopt;
        [[fallthrough]];
      case Frequency::minutely:
        if (!p.minutes.empty()) return std::nullopt;
        [[fallthrough]];
      case Frequency::hourly:
        if (!p.hours.empty() || !p.weekdays.empty()) return std::nullopt;
        break;
    }
    if (first_wall(1) == kNever || !build(1)) return std::nullopt;
    return size();
  }

  std::int64_t size() const {
    return plan_.set_positions.empty() ? static_cast<std::int64_t>(days_.size() * times().size())
                                       : static_cast<std::int64_t>(picked_.size());
  }

  std::int64_t wall(std::int64_t j) const {
    const std::int64_t index = plan_.set_positions.empty() ? j : picked_[j];
    const auto count = static_cast<std::int64_t>(times().size());
    return days_[index / count] * kDay + times()[index % count];
  }

  // The first candidate at or after `wall`, or size().
  std::int64_t first_at_least(std::int64_t wall) const {
    std::int64_t low = 0, high = size();
    while (low < high) {
      const std::int64_t middle = low + (high - low) / 2;
      if (this->wall(middle) < wall)
        low = middle + 1;
      else
        high = middle;
    }
    return low;
  }

 private:
  const std::vector<int>& times() const { return plan_.day_level() ? times_ : unit_times_; }

  void add_month(std::int64_t year, int month) {
    const std::int64_t first = days_from_civil(year, month, 1);
    for (int mday = 1, length = month_length(year, month); mday <= length; ++mday)
      if (plan_.keeps(first + mday - 1, year, month, mday)) days_.push_back(first + mday - 1);
  }

  // The next listed value after `value` of the part at `level`, as the wall
  // at which it begins, or the start of the next unit above.
  static std::int64_t next_listed(const std::vector<int>& values, int value, std::int64_t base,
                                  std::int64_t step, std::int64_t above) {
    const auto found = std::upper_bound(values.begin(), values.end(), value);
    return found == values.end() ? above : base + *found * step;
  }

  // The candidates of a period of an hour, a minute or a second that
  // begins at `wall`; where a part leaves it out, the wall to go on from.
  bool build_time(std::int64_t wall) {
    const std::int64_t day = floor_div(wall, kDay);
    const std::int64_t time = wall - day * kDay;
    const int hour = static_cast<int>(time / 3600), minute = static_cast<int>(time / 60 % 60),
              second = static_cast<int>(time % 60);
    const std::int64_t hour_wall = day * kDay + hour * 3600, minute_wall = hour_wall + minute * 60;
    const Frequency frequency = plan_.frequency;
    if (!plan_.keeps(day)) {
      skip_to_ = (day + 1) * kDay;
    } else if (!plan_.hours.empty() && !contains(plan_.hours, hour)) {
      skip_to_ = next_listed(plan_.hours, hour, day * kDay, 3600, (day + 1) * kDay);
    } else if (frequency <= Frequency::minutely && !plan_.minutes.empty() &&
               !contains(plan_.minutes, minute)) {
      skip_to_ = next_listed(plan_.minutes, minute, hour_wall, 60, hour_wall + 3600);
    } else if (frequency == Frequency::secondly && !plan_.seconds.empty() &&
               !contains(plan_.seconds, second)) {
      skip_to_ = next_listed(plan_.seconds, second, minute_wall, 1, minute_wall + 60);
    }
    if (skip_to_) return false;
    unit_times_.clear();
    if (frequency == Frequency::secondly) {
      unit_times_.push_back(static_cast<int>(time));
    } else {
      const std::vector<int> own_minute{minute};
      for (int each : frequency == Frequency::hourly ? plan_.minutes : own_minute)
        for (int seconds : plan_.seconds)
          if (seconds < 60) unit_times_.push_back((hour * 60 + each) * 60 + seconds);
    }
    days_.push_back(day);
    return true;
  }

  // BYSETPOS: the listed places in the period's whole set, each once.
  void select() {
    if (plan_.set_positions.empty()) return;
    picked_.clear();
    const auto total = static_cast<std::int64_t>(days_.size() * times().size());
    for (int position : plan_.set_positions) {
      const std::int64_t index = position > 0 ? position - 1 : total + position;
      if (index >= 0 && index < total) picked_.push_back(index);
    }
    std::sort(picked_.begin(), picked_.end());
    picked_.erase(std::unique(picked_.begin(), picked_.end()), picked_.end());
  }

  const Plan& plan_;
  std::int64_t origin_ = 0;  // the period of the start: a year, month, day, or unit
  std::int64_t unit_ = kDay;
  std::vector<int> times_;       // of every period of days
  std::vector<int> unit_times_;  // of the period of an hour, a minute or a second
  std::vector<std::int64_t> days_;
  std::vector<std::int64_t> picked_;
  std::optional<std::int64_t> skip_to_;
};

// An occurrence, with the wall-clock time it was placed from; a period's
// end is its own.
struct Member {
  Instant start, end;
  std::int64_t wall;
  bool period = false;
};

// What every rule of one series is walked with.
struct Reach {
  const Series& series;
  CivilTime start;
  std::int64_t start_wall;
  Instant from, to;
  std::int64_t days, seconds;  // the length, held to ten thousand years
  Path path;
  // No occurrence whose wall-clock start is before from_wall can reach the
  // window, nor any after to_wall: no zone is a day off UTC.
  std::int64_t from_wall = seconds_of(from) - kDay - std::max<std::int64_t>(days, 0) * kDay -
                           std::max<std::int64_t>(seconds, 0);
  std::int64_t to_wall = seconds_of(to) + kDay;

  Instant place(std::int64_t wall) const {
    return instant_of_wall(civil_at(wall), series.offset_at);
  }

  // Days on the wall clock, then exact seconds; never before the start.
  Member member(std::int64_t wall, Instant begins) const {
    return member(wall, begins, days, seconds);
  }
  Member member(std::int64_t wall, Instant begins, std::int64_t length_days,
                std::int64_t length_seconds) const {
    Instant ends = length_days == 0 ? begins : place(wall + length_days * kDay);
    ends += std::chrono::seconds(length_seconds);
    return Member{begins, std::max(ends, begins), wall};
  }

  bool overlaps(const Member& member) const { return member.start < to && member.end > from; }
};

// The occurrences that one rule gives in the window, in wall-clock order.
// A rule of the series counts its start as its first time; an exclusion
// rule counts only the times it gives.
void walk(const Plan& plan, const Reach& reach, bool counts_start, std::vector<Member>& out) {
  Periods periods(plan, reach.start);
  const std::int64_t lowest = reach.start_wall + (counts_start ? 1 : 0);
  const std::int64_t limit = plan.count.value_or(kNever);
  std::int64_t counted = counts_start ? 1 : 0;
  std::int64_t k = 0;
  const bool jump = reach.path == Path::from_window;
  if (jump) {
    if (const std::int64_t first = periods.first_reaching(reach.from_wall); first > 1) {
      if (!plan.count) {
        k = first;
      } else if (const std::optional<std::int64_t> each = periods.fixed_size()) {
        if (!periods.build(0)) return;
        counted += periods.size() - periods.first_at_least(lowest);
        // The periods between hold `each` apiece, past any count once it
        // would overflow.
        const std::int64_t between = first - 1;
        counted =
            *each > 0 && between > (kNever - counted) / *each ? kNever : counted + between * *each;
        if (counted >= limit) return;
        k = first;
      }
    }
  }
  const Instant until = plan.last_second ? instant_at(*plan.last_second) : Instant();
  const std::int64_t last = std::min(
      {reach.to_wall, plan.last_wall, plan.last_second ? *plan.last_second + 2 * kDay : kNever});
  std::size_t given = 0;
  // Added up once, on whichever path the walk ends.
  struct Tally {
    std::int64_t steps = 0;
    ~Tally() { steps_walked.fetch_add(steps, std::memory_order_relaxed); }
  } tally;
  for (std::int64_t walked = 0; walked < kMaxPeriods; ++walked, k = periods.next(k)) {
    ++tally.steps;
    if (periods.first_wall(k) > last) return;
    if (!periods.build(k)) continue;
    std::int64_t j = periods.first_at_least(lowest);
    if (jump) {
      // What lies before the window is counted, never placed.
      const std::int64_t near = periods.first_at_least(std::max(lowest, reach.from_wall));
      if (plan.count) {
        if (near - j >= limit - counted) return;
        counted += near - j;
      }
      j = near;
    }
    for (; j < periods.size(); ++j) {
      ++tally.steps;
      const std::int64_t wall = periods.wall(j);
      if (wall > last || counted >= limit) return;
      std::optional<Instant> placed;
      if (plan.last_second) {
        placed = reach.place(wall);
        if (*placed > until) continue;
      }
      ++counted;
      if (wall < reach.from_wall) continue;
      const Member member = reach.member(wall, placed ? *placed : reach.place(wall));
      if (!reach.overlaps(member)) continue;
      out.push_back(member);
      if (++given >= kMaxOccurrences) return;
    }
  }
}

// A value held to [-limit, limit].
std::int64_t held(std::int64_t value, std::int64_t limit) {
  return std::clamp(value, -limit, limit);
}

// How far any range may move an occurrence, and past its start make it last.
std::int64_t spread_of(const std::vector<Range>& ranges) {
  std::int64_t spread = 0;
  for (const Range& range : ranges)
    spread = std::max(spread, std::abs(held(range.shift, kLongestDays * kDay)) +
                                  std::abs(held(range.length.days, kLongestDays)) * kDay +
                                  std::abs(held(range.length.seconds, kLongestDays * kDay)) + kDay);
  return spread;
}

// An occurrence moved by range `index` of its series, and lasting as that
// range's occurrence does.
Occurrence moved(const Reach& reach, const Member& member, std::size_t index) {
  const Range& range = reach.series.ranges[index];
  const std::int64_t shift = held(range.shift, kLongestDays * kDay);
  std::int64_t wall = 0;
  Instant begins;
  if (range.on_wall) {
    wall = std::clamp(member.wall + shift, kFirstSecond, kLastSecond);
    begins = reach.place(wall);
  } else {
    begins = member.start + std::chrono::seconds(shift);
    wall = seconds_of(begins) +
           std::chrono::duration_cast<std::chrono::seconds>(reach.series.offset_at(begins)).count();
  }
  const Member made = reach.member(wall, begins, held(range.length.days, kLongestDays),
                                   held(range.length.seconds, kLongestDays * kDay));
  return Occurrence{made.start, made.end, index};
}

}  // namespace

bool readable(const Rule& rule, bool dated) {
  const auto all = [](const std::vector<int>& values, auto good) {
    return std::all_of(values.begin(), values.end(), good);
  };
  const auto range = [](int low, int high) {
    return [low, high](int value) { return within(value, low, high); };
  };
  const auto either_way = [](int high) {
    return [high](int value) { return value != 0 && within(value, -high, high); };
  };
  const bool frequency =
      within(static_cast<int>(rule.frequency), static_cast<int>(Frequency::secondly),
             static_cast<int>(Frequency::yearly));
  const bool until =
      !rule.until ||
      (within(rule.until->time.year, 1, 9999) && within(rule.until->time.month, 1, 12) &&
       within(rule.until->time.day, 1, 31) && within(rule.until->time.hour, 0, 23) &&
       within(rule.until->time.minute, 0, 59) && within(rule.until->time.second, 0, 60));
  const bool days = std::all_of(rule.by_day.begin(), rule.by_day.end(), [](const WeekdayNum& d) {
    return within(d.weekday, monday, sunday) && within(d.position, -53, 53);
  });
  const bool times = rule.by_second.empty() && rule.by_minute.empty() && rule.by_hour.empty() &&
                     rule.frequency >= Frequency::daily;
  return frequency && rule.interval >= 1 && (!rule.count || *rule.count >= 1) && until && days &&
         within(rule.week_start, monday, sunday) && all(rule.by_second, range(0, 60)) &&
         all(rule.by_minute, range(0, 59)) && all(rule.by_hour, range(0, 23)) &&
         all(rule.by_month_day, either_way(31)) && all(rule.by_year_day, either_way(366)) &&
         all(rule.by_week_no, either_way(53)) && all(rule.by_month, range(1, 12)) &&
         all(rule.by_set_pos, either_way(366)) && (!dated || times);
}

std::vector<Occurrence> occurrences(const Series& series, Instant from, Instant to, Path path) {
  std::vector<Occurrence> result;
  if (!series.offset_at || !(from < to)) return result;
  CivilTime start = series.start;
  if (series.dated) start.hour = start.minute = start.second = 0;
  const std::int64_t days = held(series.length.days, kLongestDays);
  const std::int64_t seconds = held(series.length.seconds, kLongestDays * kDay);
  // A range moves occurrences from outside the window into it: the walk
  // reaches that much further on either side.
  const std::chrono::seconds spread(spread_of(series.ranges));
  const Reach reach{series,  start, wall_seconds(start), from - spread, to + spread, days,
                    seconds, path};

  std::vector<Member> members{reach.member(reach.start_wall, reach.place(reach.start_wall))};
  std::vector<Instant> removed = series.excluded;
  removed.insert(removed.end(), series.replaced.begin(), series.replaced.end());
  if (real_time(start)) {
    for (const Rule& rule : series.rules)
      if (readable(rule, series.dated)) walk(Plan(rule, start, series.dated), reach, true, members);
    std::vector<Member> excluded;
    for (const Rule& rule : series.exclusion_rules)
      if (readable(rule, series.dated))
        walk(Plan(rule, start, series.dated), reach, false, excluded);
    for (const Member& member : excluded) removed.push_back(member.start);
  }
  for (const Added& added : series.added) {
    const std::int64_t wall =
        added.wall
            ? std::clamp(wall_seconds(*added.wall), kFirstSecond, kLastSecond)
            : seconds_of(added.start) +
                  std::chrono::duration_cast<std::chrono::seconds>(series.offset_at(added.start))
                      .count();
    Member made = reach.member(wall, added.start);
    if (added.end && *added.end >= added.start) {
      made.end = *added.end;
      made.period = true;
    }
    members.push_back(made);
  }

  // Of the members on one start, a period comes first and stays.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return a.start < b.start || (a.start == b.start && a.period && !b.period);
  });
  members.erase(std::unique(members.begin(), members.end(),
                            [](const Member& a, const Member& b) { return a.start == b.start; }),
                members.end());
  std::sort(removed.begin(), removed.end());
  std::vector<std::int64_t> removed_days;
  for (const CivilTime& day : series.excluded_days)
    removed_days.push_back(days_from_civil(day.year, day.month, day.day));
  std::sort(removed_days.begin(), removed_days.end());
  // The ranges in order of their RECURRENCE-IDs: each holds up to the next.
  std::vector<std::size_t> ranges(series.ranges.size());
  std::iota(ranges.begin(), ranges.end(), std::size_t{0});
  std::stable_sort(ranges.begin(), ranges.end(), [&](std::size_t a, std::size_t b) {
    return series.ranges[a].from < series.ranges[b].from;
  });
  for (const Member& each : members) {
    if (std::binary_search(removed.begin(), removed.end(), each.start) ||
        std::binary_search(removed_days.begin(), removed_days.end(), floor_div(each.wall, kDay)))
      continue;
    Occurrence occurrence{each.start, each.end};
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), each.start,
        [&](Instant at, std::size_t range) { return at < series.ranges[range].from; });
    if (after != ranges.begin()) occurrence = moved(reach, each, *std::prev(after));
    if (!(occurrence.start < to && occurrence.end > from)) continue;
    result.push_back(occurrence);
    if (result.size() >= kMaxOccurrences) break;
  }
  if (!ranges.empty()) {
    std::stable_sort(result.begin(), result.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    result.erase(
        std::unique(result.begin(), result.end(),
                    [](const Occurrence& a, const Occurrence& b) { return a.start == b.start; }),
        result.end());
  }
  return result;
}

}  // namespace tamsa::recurrence
