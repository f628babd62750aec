#include "src/store/eds/stepper.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "src/store/eds/glib.h"
#include "src/store/eds/records.h"
#include "src/store/eds/zones.h"
#include "src/store/fast-dates.h"

namespace tamsa::eds {

namespace {

// Room for any zone's offset and a date's extra day, when a series' dates
// are compared as if in UTC.
constexpr std::int64_t kSpare = 3 * 24 * 3600;

// The days between the occurrences of a daily or weekly rule with no
// other part, or 0 for any other rule.
int step_days(ICalRecurrence* rule) {
  const ICalRecurrenceFrequency frequency = i_cal_recurrence_get_freq(rule);
  const int interval = i_cal_recurrence_get_interval(rule);
  if ((frequency != I_CAL_DAILY_RECURRENCE && frequency != I_CAL_WEEKLY_RECURRENCE) || interval < 1)
    return 0;
  for (const auto& [size, read] : {std::pair{I_CAL_BY_SECOND_SIZE, &i_cal_recurrence_get_by_second},
                                   {I_CAL_BY_MINUTE_SIZE, i_cal_recurrence_get_by_minute},
                                   {I_CAL_BY_HOUR_SIZE, i_cal_recurrence_get_by_hour},
                                   {I_CAL_BY_DAY_SIZE, i_cal_recurrence_get_by_day},
                                   {I_CAL_BY_MONTHDAY_SIZE, i_cal_recurrence_get_by_month_day},
                                   {I_CAL_BY_YEARDAY_SIZE, i_cal_recurrence_get_by_year_day},
                                   {I_CAL_BY_WEEKNO_SIZE, i_cal_recurrence_get_by_week_no},
                                   {I_CAL_BY_MONTH_SIZE, i_cal_recurrence_get_by_month},
                                   {I_CAL_BY_SETPOS_SIZE, i_cal_recurrence_get_by_set_pos}})
    if (!by_list(rule, size, read).empty()) return 0;
  return interval * (frequency == I_CAL_WEEKLY_RECURRENCE ? 7 : 1);
}

// The dates of a series' exclusions, as libecal matches them against
// its occurrences: a date-time by its instant, its zone the series' own
// where it names none; a date, against a date-time, by the day the
// occurrence falls on in UTC, and a date-time, against a date, by its
// own day in UTC, or as written where it has no zone.
struct Exclusions {
  std::vector<Instant> instants;
  std::vector<std::int64_t> days;

  bool contains(std::int64_t day, Instant start, bool dated) const {
    if (!dated) {
      if (std::find(instants.begin(), instants.end(), start) != instants.end()) return true;
      day = day_of(to_seconds(start));
    }
    return std::find(days.begin(), days.end(), day) != days.end();
  }
};

// None where an exclusion is one this side cannot match as libecal
// would: no date, a zone that neither the calendar nor the database
// knows, or with `floating_only` any but a floating date-time.
std::optional<Exclusions> exclusions_of(const CalendarContext& context, ICalComponent* series,
                                        bool dated, const WallClock& clock, bool floating_only) {
  Exclusions exclusions;
  for (Ref<ICalProperty> property(
           i_cal_component_get_first_property(series, I_CAL_EXDATE_PROPERTY));
       property; property.reset(i_cal_component_get_next_property(series, I_CAL_EXDATE_PROPERTY))) {
    const Ref<ICalTime> date(i_cal_property_get_exdate(property.get()));
    if (!date || i_cal_time_is_null_time(date.get())) return std::nullopt;
    const CivilTime civil = civil_of(*native<icaltimetype>(date.get()));
    const std::int64_t day = days_from_civil(civil.year, civil.month, civil.day);
    const Ref<ICalParameter> tzid(
        i_cal_property_get_first_parameter(property.get(), I_CAL_TZID_PARAMETER));
    if (floating_only && (i_cal_time_is_date(date.get()) || i_cal_time_is_utc(date.get()) || tzid))
      return std::nullopt;
    if (i_cal_time_is_date(date.get())) {
      exclusions.days.push_back(day);
      continue;
    }
    icaltimezone* zone =
        context.calendar_zones.named(native<icalproperty>(property.get()), context.cancellable);
    if (tzid && !zone) return std::nullopt;
    if (i_cal_time_is_utc(date.get())) zone = icaltimezone_get_utc_timezone();
    if (!zone && dated) {
      exclusions.days.push_back(day);
      continue;
    }
    const Instant at =
        zone ? WallClock(zone, context.zones).instant_of(civil) : clock.instant_of(civil);
    if (dated)
      exclusions.days.push_back(day_of(to_seconds(at)));
    else
      exclusions.instants.push_back(at);
  }
  return exclusions;
}

}  // namespace

bool ends_before_window(const CalendarContext& context, ICalComponent* series) {
  if (e_cal_util_component_has_rdates(series)) return false;
  ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
  const Ref<ICalTime> start(i_cal_component_get_dtstart(series));
  if (!start || i_cal_time_is_null_time(start.get())) return false;
  const std::int64_t first = i_cal_time_as_timet_with_zone(start.get(), utc);
  std::int64_t length = 24 * 3600;
  const Ref<ICalTime> end(i_cal_component_get_dtend(series));
  if (end && !i_cal_time_is_null_time(end.get()))
    length = std::max(length, i_cal_time_as_timet_with_zone(end.get(), utc) - first);
  // The start is an occurrence whatever the rules say.
  std::int64_t last = first;
  bool bounded = false;
  for (Ref<ICalProperty> property(i_cal_component_get_first_property(series, I_CAL_RRULE_PROPERTY));
       property; property.reset(i_cal_component_get_next_property(series, I_CAL_RRULE_PROPERTY))) {
    const Ref<ICalRecurrence> rule(i_cal_property_get_rrule(property.get()));
    if (!rule) return false;
    const Ref<ICalTime> until(i_cal_recurrence_get_until(rule.get()));
    if (until && !i_cal_time_is_null_time(until.get())) {
      last = std::max<std::int64_t>(last, i_cal_time_as_timet_with_zone(until.get(), utc));
    } else {
      const int count = i_cal_recurrence_get_count(rule.get());
      if (count <= 0) return false;
      // A count of plain steps ends where they do; any other rule is
      // left to the expansion, for its own walk may search far ahead
      // for days that never come.
      const int days = step_days(rule.get());
      if (!days) return false;
      last = std::max(last, first + std::int64_t{count - 1} * days * 24 * 3600);
    }
    bounded = true;
  }
  return bounded && last + length + kSpare < context.from;
}

bool step_through(const CalendarContext& context, ICalComponent* series, Expansion& expansion) {
  if (i_cal_component_count_properties(series, I_CAL_RRULE_PROPERTY) != 1 ||
      i_cal_component_count_properties(series, I_CAL_RDATE_PROPERTY) > 0 ||
      i_cal_component_count_properties(series, I_CAL_EXRULE_PROPERTY) > 0)
    return false;
  const Ref<ICalProperty> property(
      i_cal_component_get_first_property(series, I_CAL_RRULE_PROPERTY));
  const Ref<ICalRecurrence> rule(property ? i_cal_property_get_rrule(property.get()) : nullptr);
  const std::int64_t step = rule ? step_days(rule.get()) : 0;  // days
  if (!step) return false;
  const int count = i_cal_recurrence_get_count(rule.get());
  Ref<ICalTime> until(i_cal_recurrence_get_until(rule.get()));
  if (until && i_cal_time_is_null_time(until.get())) until.reset();
  if (count > 0 && until) return false;
  const Ref<ICalProperty> dtstart(
      i_cal_component_get_first_property(series, I_CAL_DTSTART_PROPERTY));
  const Ref<ICalTime> start(dtstart ? i_cal_property_get_dtstart(dtstart.get()) : nullptr);
  if (!start || i_cal_time_is_null_time(start.get())) return false;
  icaltimetype& first_start = *native<icaltimetype>(start.get());
  place(context, native<icalcomponent>(series), first_start, ICAL_DTSTART_PROPERTY);
  const bool dated = first_start.is_date;
  // A date's zone is the current one, which places an end made a date-time.
  const WallClock clock(zone_of(first_start, context.zones.current_native), context.zones);
  // libecal compares the stand-in's times with others as if they were
  // UTC ones: a bound or an exclusion other than a wall-clock time is
  // left to it.
  const bool as_utc = !dated && clock.stand_in();
  if (as_utc && until && i_cal_time_is_utc(until.get())) return false;
  const std::optional<Exclusions> excluded = exclusions_of(context, series, dated, clock, as_utc);
  if (!excluded) return false;
  const std::int64_t length = length_of(context, native<icalcomponent>(series), first_start);
  // A duration lasts what it says from each occurrence's start, as it does
  // for a single item.
  std::optional<icaldurationtype> duration;
  if (!dated && i_cal_component_count_properties(series, I_CAL_DTEND_PROPERTY) == 0 &&
      i_cal_component_count_properties(series, I_CAL_DURATION_PROPERTY) > 0)
    duration = icalcomponent_get_duration(native<icalcomponent>(series));

  const CivilTime first = civil_of(first_start);
  // The first occurrence's wall-clock time, in seconds from 1970.
  const std::int64_t origin = wall_seconds(first);
  const auto placed = [&](std::int64_t wall, bool date) {
    return date ? context.zones.local.first_instant_of(civil_at(wall))
                : clock.instant_of(civil_at(wall));
  };
  // libical steps through the database's copy of a zone it knows by
  // name, which turns a time that the clock skips into the one the clock
  // reads: the end of every occurrence after the first is laid from there.
  const bool read_back = !dated && clock.in_database();
  // The last wall-clock day, or for a date-time the last instant, that an
  // occurrence may start on. A date-time rule reads a date as its whole
  // day, a time with no zone in the series' zone; a date rule reads the
  // date alone.
  std::int64_t last_day = std::numeric_limits<std::int64_t>::max();
  std::optional<Instant> last_start;
  if (until) {
    const CivilTime end = civil_of(*native<icaltimetype>(until.get()));
    if (dated || i_cal_time_is_date(until.get()))
      last_day = days_from_civil(end.year, end.month, end.day);
    else if (i_cal_time_is_utc(until.get()))
      last_start = WallClock(icaltimezone_get_utc_timezone(), context.zones).instant_of(end);
    else
      last_start = clock.instant_of(end);
  }

  // No occurrence before the k-th can reach the window, whatever the
  // zone's offsets do meanwhile; the count still counts from the first.
  const std::int64_t before =
      to_seconds(context.window.start) - to_seconds(placed(origin, dated)) - length - kSpare;
  const std::int64_t days = day_of(origin);
  for (std::int64_t k = before > 0 ? before / (step * kDay) : 0; count <= 0 || k < count; ++k) {
    const std::int64_t wall = origin + k * step * kDay;
    const Instant begins = placed(wall, dated);
    if (!(begins < context.window.end)) break;
    // The first date is an occurrence however early the rule ends.
    const std::int64_t day = days + k * step;
    if (k > 0 && (day > last_day || (last_start && begins > *last_start))) break;
    if (excluded->contains(day, begins, dated)) continue;
    // Laid on the occurrence's own clock; a date that gains a time of
    // day becomes a date-time.
    const Instant ends = duration
                             ? std::max(after(wall, *duration, clock), begins)
                             : placed((read_back && k > 0 ? clock.reading(begins) : wall) + length,
                                      dated && length % kDay == 0);
    keep(context, native<icalcomponent>(series), begins, ends, dated, expansion);
  }
  return true;
}

}  // namespace tamsa::eds
