#include "src/reader/series.h"

#include <chrono>
#include <cstdint>

#include "src/base/civil.h"
#include "src/reader/records.h"
#include "src/reader/zones.h"

namespace tamsa::reader {

namespace {

// How long each occurrence of a series lasts. From a DTEND, the exact time
// between the start and the end, each placed, so that every member of the
// set lasts the same; for dates, the days between them, a date that ends on
// its start day taking that day. From a DURATION, its days on the wall
// clock, then its exact time. Without either, a date's day or a time's
// instant.
recurrence::Length length_of_series(const CalendarContext& context, icalcomponent* item,
                                    const icaltimetype& start) {
  icalproperty* dtend = icalcomponent_get_first_property(item, ICAL_DTEND_PROPERTY);
  icaltimetype end = dtend ? icalproperty_get_dtend(dtend) : icaltime_null_time();
  if (!icaltime_is_null_time(end)) {
    if (start.is_date && end.is_date) {
      const std::int64_t days = days_from_civil(end.year, end.month, end.day) -
                                days_from_civil(start.year, start.month, start.day);
      return {days == 0 ? 1 : days, 0};
    }
    place(context, item, end, ICAL_DTEND_PROPERTY);
    const Zones& zones = context.zones;
    return {0, to_seconds(instant_of_ical(end, zones.current_native, zones)) -
                   to_seconds(instant_of_ical(start, zones.current_native, zones))};
  }
  if (icalcomponent_count_properties(item, ICAL_DURATION_PROPERTY) > 0)
    return length_of(icalcomponent_get_duration(item));
  return {start.is_date ? 1 : 0, 0};
}

template <typename Read>
void each(icalcomponent* item, icalproperty_kind kind, const Read& read) {
  for (icalproperty* property = icalcomponent_get_first_property(item, kind); property;
       property = icalcomponent_get_next_property(item, kind))
    read(property);
}

// What an override with a range does to the later occurrences: moves them
// as it was moved, by the difference of the two wall-clock times on its
// RECURRENCE-ID's clock (on the series' own clock, or exactly for another
// clock such as UTC), and makes them last as it does. None for an override
// without a start, or whose times are not of its series' kind.
std::optional<recurrence::Range> range_of(const CalendarContext& context, icaltimezone* series_zone,
                                          bool dated, const Override& override) {
  icalcomponent* item = native<icalcomponent>(override.item);
  icalproperty* id_property = icalcomponent_get_first_property(item, ICAL_RECURRENCEID_PROPERTY);
  icalproperty* dtstart = icalcomponent_get_first_property(item, ICAL_DTSTART_PROPERTY);
  if (!id_property || !dtstart) return std::nullopt;
  const icaltimetype id = icalproperty_get_recurrenceid(id_property);
  icaltimetype start = icalproperty_get_dtstart(dtstart);
  if (icaltime_is_null_time(id) || icaltime_is_null_time(start) || !id.is_date != !dated ||
      !start.is_date != !dated)
    return std::nullopt;
  place(context, item, start, ICAL_DTSTART_PROPERTY);
  recurrence::Range range{override.replaces};
  range.length = length_of_series(context, item, start);
  if (dated) {
    range.shift = (days_from_civil(start.year, start.month, start.day) -
                   days_from_civil(id.year, id.month, id.day)) *
                  kDay;
    return range;
  }
  icaltimezone* id_zone = icaltime_is_utc(id)
                              ? icaltimezone_get_utc_timezone()
                              : context.calendar_zones.named(id_property, context.cancellable);
  if (!id_zone) id_zone = context.zones.current_native;
  const Instant moved_to = instant_of_ical(start, context.zones.current_native, context.zones);
  const auto offset = std::chrono::duration_cast<std::chrono::seconds>(
      WallClock(id_zone, context.zones).offset_at(moved_to));
  range.shift = to_seconds(moved_to) + offset.count() - wall_seconds(civil_of(id));
  range.on_wall = same_zone(id_zone, series_zone);
  return range;
}

}  // namespace

void recur(const CalendarContext& context, icalcomponent* item, const SeriesRules& rules,
           const std::vector<Override>& overrides, Expansion& expansion) {
  icalproperty* dtstart = icalcomponent_get_first_property(item, ICAL_DTSTART_PROPERTY);
  icaltimetype start = dtstart ? icalproperty_get_dtstart(dtstart) : icaltime_null_time();
  // Without a start there is no first occurrence to begin the set with.
  if (icaltime_is_null_time(start)) return;
  place(context, item, start, ICAL_DTSTART_PROPERTY);
  const Zones& zones = context.zones;
  // A date's zone is the current one.
  icaltimezone* series_zone = zone_of(start, zones.current_native);
  const WallClock clock(series_zone, zones);
  recurrence::Series series{civil_of(start), start.is_date != 0};
  series.offset_at = [&clock](Instant at) { return clock.offset_at(at); };
  series.length = length_of_series(context, item, start);
  series.rules = rules.rules;
  series.exclusion_rules = rules.exclusion_rules;
  // A time written on the series' own clock keeps its wall-clock time, which
  // placing loses in an hour that the clock skips.
  const auto written = [&](icalproperty* property,
                           const icaltimetype& time) -> std::optional<CivilTime> {
    if (time.is_date) return std::nullopt;
    icaltimezone* zone = icaltime_is_utc(time)
                             ? icaltimezone_get_utc_timezone()
                             : context.calendar_zones.named(property, context.cancellable);
    if (!same_zone(zone ? zone : zones.current_native, series_zone)) return std::nullopt;
    return civil_of(time);
  };
  each(item, ICAL_RDATE_PROPERTY, [&](icalproperty* property) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(property);
    const icalperiodtype& period = value.period;
    if (icalperiodtype_is_null_period(period)) {
      if (!icaltime_is_null_time(value.time))
        series.added.push_back({instant_of_property(context, property, value.time), std::nullopt,
                                written(property, value.time)});
      return;
    }
    const Instant begins = instant_of_property(context, property, period.start);
    series.added.push_back({begins,
                            icaltime_is_null_time(period.end)
                                ? after(context, property, period.start, period.duration)
                                : instant_of_property(context, property, period.end),
                            written(property, period.start)});
  });
  each(item, ICAL_EXDATE_PROPERTY, [&](icalproperty* property) {
    const icaltimetype date = icalproperty_get_exdate(property);
    if (icaltime_is_null_time(date)) return;
    // A date, or any exclusion of a series of dates, names a day.
    if (date.is_date || series.dated) {
      series.excluded_days.push_back(civil_of(date));
      return;
    }
    // A time without a zone is on the series' own clock.
    icaltimezone* zone = icaltime_is_utc(date)
                             ? icaltimezone_get_utc_timezone()
                             : context.calendar_zones.named(property, context.cancellable);
    series.excluded.push_back(zone ? WallClock(zone, zones).instant_of(civil_of(date))
                                   : clock.instant_of(civil_of(date)));
  });
  // Each range's occurrences carry its override's properties, read once.
  std::vector<icalcomponent*> movers;
  for (const Override& override : overrides) {
    series.replaced.push_back(override.replaces);
    if (!override.onward) continue;
    if (std::optional<recurrence::Range> range =
            range_of(context, series_zone, series.dated, override)) {
      series.ranges.push_back(*range);
      movers.push_back(native<icalcomponent>(override.item));
    }
  }
  std::vector<Expansion> moved(movers.size(), Expansion{expansion.rules, expansion.events});
  for (const recurrence::Occurrence& occurrence :
       recurrence::occurrences(series, context.window.start, context.window.end)) {
    if (occurrence.range)
      keep(context, movers[*occurrence.range], occurrence.start, occurrence.end, series.dated,
           moved[*occurrence.range]);
    else
      keep(context, item, occurrence.start, occurrence.end, series.dated, expansion);
  }
}

}  // namespace tamsa::reader
